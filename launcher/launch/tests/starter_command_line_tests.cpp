/*
 * Pins down how the starter's command line is built from a LauncherModel: placeholders filled,
 * values quoted, --stream placed, unusable models refused. The command line tests take a valid
 * model from commandModel, change part of it and pass it to buildGameCommandLine. The result is
 * compared as exact text, as the arguments Windows parses from it (argvOf), or as the refusal text
 * caught by messageOf. Later tests call the tokenising, splitting, substitution and nickname
 * helpers directly, and the last one checks the JSON from launchCommand.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <stdexcept>

#include "core/text.h"
#include "core/unique_resource.h"
#include "launcher/config/nickname.h"
#include "launcher/launch/starter_command_line.h"

namespace {

const std::wstring kExe = L"C:\\Games\\GTA\\tvlstarter.exe";
const std::wstring kProfileTemplate = L"-brenova -c -h {host} -p {port} -n {nickname} --launcher";

// A model that passes all the checks, so a test that spoils one field knows which check answers.
// The nickname is lower case on purpose: the command line is expected to carry Maxim_Orlov.
// Settings hold streamMode alone, which leaves the other switches absent.
lc::LauncherModel commandModel(const std::wstring& arguments, bool stream = false)
{
    lc::LauncherModel model;
    model.settings = {{"streamMode", stream}};
    model.nickname = L"maxim_orlov";
    model.gamePath = L"C:\\Games\\GTA";
    model.executable = kExe;
    model.arguments = arguments;
    lc::Server server;
    server.host = L"play.example.invalid";
    server.port = 7777;
    model.servers = {server};
    return model;
}

// Catches std::runtime_error alone. std::out_of_range and the JSON type errors are not derived
// from it, so they pass through and fail the test instead of looking like a refusal.
std::string messageOf(const lc::LauncherModel& model)
{
    try {
        lc::buildGameCommandLine(model);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "(no error)";
}

// How the started program will see its command line.
std::vector<std::wstring> argvOf(const std::wstring& commandLine)
{
    int count = 0;
    const lc::UniqueLocalMemory<LPWSTR> parsed(CommandLineToArgvW(commandLine.c_str(), &count));
    // A failed parse gives an empty vector, which matches none of the expected argument lists.
    if (!parsed) return {};
    return std::vector<std::wstring>(parsed.get(), parsed.get() + count);
}

struct CommandCase {
    const char* name;
    std::wstring arguments;
    bool stream;
    std::wstring expected;  // after the quoted executable and one blank
};

TEST(StarterCommandLine, ModelsGiveTheirExactCommandLine)
{
    // A --stream written in the template is dropped wherever it stands, and one is appended at the
    // end when the setting is on: "--stream -a --stream {port} --stream" becomes "-a 7777
    // --stream", or "-a 7777" when off. Template text otherwise keeps its own quoting, unless a
    // quote is left open; then all arguments are quoted afresh.
    const CommandCase cases[] = {
        {"profile template with stream", kProfileTemplate, true,
         L"-brenova -c -h \"play.example.invalid\" -p 7777 -n \"Maxim_Orlov\" --launcher --stream"},
        {"profile template without stream", kProfileTemplate, false,
         L"-brenova -c -h \"play.example.invalid\" -p 7777 -n \"Maxim_Orlov\" --launcher"},
        {"stream anywhere in the template, on", L"--stream -a --stream {port} --stream", true, L"-a 7777 --stream"},
        {"stream anywhere in the template, off", L"--stream -a --stream {port} --stream", false, L"-a 7777"},
        {"unterminated quote rewrites every argument", L"-a \"b c", false, L"\"-a\" \"b c\""},
        {"template quoting kept as written", L"-x \"two words\" -y", false, L"-x \"two words\" -y"},
        {"empty template", L"", false, L""},
        {"empty template with stream", L"", true, L"--stream"},
        {"game folder quoted", L"-g {gamePath}", false, L"-g \"C:\\Games\\GTA\""},
        {"every placeholder filled each time", L"{port}{port} {host}", false, L"77777777 \"play.example.invalid\""},
        {"placeholders are case-sensitive", L"{Host} {PORT}", false, L"{Host} {PORT}"},
        {"switches off", L"{disableFoliage}{useEnb}{streamMode}{directXWrapper}{replaceHelp}", false, L"00000"},
        {"blanks and tabs collapse", L"  -a\t\t-b  ", false, L"-a -b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The blank after the quoted executable is expected even when no arguments follow, so an
        // empty template gives a line that ends in a blank.
        EXPECT_EQ(lc::buildGameCommandLine(commandModel(c.arguments, c.stream)), L"\"" + kExe + L"\" " + c.expected);
    }
}

TEST(StarterCommandLine, SwitchesReadFromSettings)
{
    // The digits follow the template's order: disableFoliage 1, useEnb 0 because it is absent,
    // streamMode 1, directXWrapper 1, replaceHelp 0, hence 10110. Stream mode also adds --stream
    // at the end.
    auto model = commandModel(L"{disableFoliage}{useEnb}{streamMode}{directXWrapper}{replaceHelp}", true);
    model.settings["disableFoliage"] = true;
    model.settings["directXWrapper"] = true;
    EXPECT_EQ(lc::buildGameCommandLine(model), L"\"" + kExe + L"\" 10110 --stream");
}

TEST(StarterCommandLine, GameFolderEndingInBackslashKeepsItsQuoteClosed)
{
    auto model = commandModel(L"-g {gamePath} -x");
    model.gamePath = L"C:\\Games\\Online\\";
    const std::wstring line = lc::buildGameCommandLine(model);
    // The folder's last backslash is doubled inside the quotes. Left single, it would escape the
    // closing quote, and -x would be swallowed into the folder argument.
    EXPECT_EQ(line, L"\"" + kExe + L"\" -g \"C:\\Games\\Online\\\\\" -x");
    EXPECT_EQ(argvOf(line), (std::vector<std::wstring>{kExe, L"-g", L"C:\\Games\\Online\\", L"-x"}));
}

struct HostileCase {
    const char* name;
    std::wstring host;
    std::wstring gamePath;
};

// Whatever the server list or the folder name holds, each value reaches the
// starter as exactly one argument and no argument is added.
TEST(StarterCommandLine, HostileValuesStayOneArgumentEach)
{
    // A value may contain quotes, backslashes, blanks or text that looks like a placeholder. The
    // host "{gamePath}" must arrive as those ten characters, which fails if placeholders are
    // filled one after another over text that already holds inserted values.
    const HostileCase cases[] = {
        {"quote in the host", L"evil\" -x \"y", L"C:\\Games\\GTA"},
        {"backslashes before a quote", L"a\\\\\" -p 1 \\", L"C:\\Games\\GTA"},
        {"trailing backslashes", L"host\\\\", L"C:\\Games\\GTA\\\\"},
        {"blanks and tabs", L"a b\tc", L"C:\\My Games\\GTA San Andreas"},
        {"host names the folder placeholder", L"{gamePath}", L"C:\\My Games\\x\" -inject"},
        {"folder names a switch placeholder", L"host", L"C:\\Games\\{useEnb}\\{nickname}"},
        {"host names the port placeholder", L"{port}{nickname}", L"C:\\Games\\GTA"},
        {"stream lookalike inside a value", L"x --stream", L"C:\\--stream"},
        {"cyrillic folder", L"сервер", L"C:\\Игры\\GTA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stream mode is on so that the genuine --stream at the end can be told from one inside a
        // value such as "x --stream", which must be neither removed nor split off.
        auto model = commandModel(L"-h {host} -p {port} -g {gamePath} -n {nickname}", true);
        model.servers[0].host = c.host;
        model.gamePath = c.gamePath;
        EXPECT_EQ(argvOf(lc::buildGameCommandLine(model)),
                  (std::vector<std::wstring>{kExe, L"-h", c.host, L"-p", L"7777", L"-g", c.gamePath, L"-n",
                                             L"Maxim_Orlov", L"--stream"}));
    }
}

TEST(StarterCommandLine, ExecutableThatCannotBeAFileNameIsRefused)
{
    const std::string message = "Не найден tvlstarter.exe. Выберите папку игры или файл клиента в настройках запуска.";
    // The explicit length of 10 keeps the text after the NUL; without it the string would stop at
    // "C:\a" and the case would test nothing of the kind.
    for (const std::wstring& exe : {std::wstring(L"C:\\a\" -inject \"b.exe"), std::wstring(L"C:\\a\0b.exe", 10)}) {
        auto model = commandModel(kProfileTemplate);
        model.executable = exe;
        EXPECT_EQ(messageOf(model), message);
    }
    // Blanks in the path and a file name other than tvlstarter.exe are both accepted.
    auto model = commandModel(kProfileTemplate);
    model.executable = L"C:\\Program Files\\Game\\start.exe";
    EXPECT_EQ(argvOf(lc::buildGameCommandLine(model))[0], model.executable);
}

TEST(StarterCommandLine, UnusableModelsAreRefusedInOrder)
{
    const std::string nickname =
        "Введите никнейм в формате Имя_Фамилия: две части латиницей, по 2 буквы и более, всего до 24 символов";
    const std::string noExe = "Не найден tvlstarter.exe. Выберите папку игры или файл клиента в настройках запуска.";
    const std::string noServers = "Список серверов ещё не получен. Проверьте соединение и нажмите F5.";
    const std::string noAddress = "Адрес сервера ещё не получен. Обновите данные клавишей F5.";
    struct Case {
        const char* name;
        void (*change)(lc::LauncherModel&);
        std::string expected;
    };
    // Where two things are wrong, the expected text shows which check comes first: nickname, then
    // executable, then server list. The length cases sit on the limit: 11 letters, an underscore
    // and 12 letters make 24 and pass, one letter more is refused. The port cases do the same at
    // 65535 and 65536.
    const Case cases[] = {
        {"exempt nickname", [](lc::LauncherModel& m) { m.nickname = L"quietfern"; }, "(no error)"},
        {"exempt nickname capitalised", [](lc::LauncherModel& m) { m.nickname = L"Quietfern"; }, nickname},
        {"five units", [](lc::LauncherModel& m) { m.nickname = L"Ab_Cd"; }, "(no error)"},
        {"underscore at 1", [](lc::LauncherModel& m) { m.nickname = L"A_Bcd"; }, nickname},
        {"one unit after underscore", [](lc::LauncherModel& m) { m.nickname = L"Abc_D"; }, nickname},
        {"second underscore", [](lc::LauncherModel& m) { m.nickname = L"Ab_Cd_Ef"; }, nickname},
        {"blank in nickname", [](lc::LauncherModel& m) { m.nickname = L"Ab Cd"; }, nickname},
        {"25 units", [](lc::LauncherModel& m) { m.nickname = L"Abcdefghijkl_Mnopqrstuvwx"; }, nickname},
        {"24 units", [](lc::LauncherModel& m) { m.nickname = L"Abcdefghijk_Mnopqrstuvwx"; }, "(no error)"},
        {"bad nickname before empty executable",
         [](lc::LauncherModel& m) {
             m.nickname = L"x";
             m.executable.clear();
         },
         nickname},
        {"empty executable before empty servers",
         [](lc::LauncherModel& m) {
             m.executable.clear();
             m.servers.clear();
         },
         noExe},
        {"no servers", [](lc::LauncherModel& m) { m.servers.clear(); }, noServers},
        {"empty host", [](lc::LauncherModel& m) { m.servers[0].host.clear(); }, noAddress},
        {"port 0", [](lc::LauncherModel& m) { m.servers[0].port = 0; }, noAddress},
        {"port 65536", [](lc::LauncherModel& m) { m.servers[0].port = 65536; }, noAddress},
        {"port 65535", [](lc::LauncherModel& m) { m.servers[0].port = 65535; }, "(no error)"},
        {"NUL in the host", [](lc::LauncherModel& m) { m.servers[0].host = std::wstring(L"a\0b", 3); },
         "Некорректная строка параметров запуска"},
        {"template over 30000 units", [](lc::LauncherModel& m) { m.arguments = std::wstring(30001, L'a'); },
         "Некорректная строка параметров запуска"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh model per case, so that one change cannot leak into the next.
        auto model = commandModel(kProfileTemplate);
        c.change(model);
        EXPECT_EQ(messageOf(model), c.expected);
    }
}

TEST(StarterCommandLine, BadIndexAndSwitchTypeSurfaceAsLibraryErrors)
{
    auto model = commandModel(kProfileTemplate);
    // With one server in the list, 1 is the first index past the end.
    model.selectedServer = 1;
    EXPECT_THROW(lc::buildGameCommandLine(model), std::out_of_range);
    model.selectedServer = -1;
    EXPECT_THROW(lc::buildGameCommandLine(model), std::out_of_range);
    // Back to a valid index, so that the string given for useEnb is the sole cause of the next
    // error.
    model.selectedServer = 0;
    model.settings["useEnb"] = "yes";
    EXPECT_THROW(lc::buildGameCommandLine(model), nlohmann::json::type_error);
}

TEST(StarterCommandLine, SubstitutionFillsNicknameHostAndPort)
{
    // This helper knows three placeholders, so {gamePath} stays as written, and it does not check
    // the port's range: -5 is simply printed.
    EXPECT_EQ(lc::substituteStarterArguments(L"-n {nickname} -h {host} -p {port} {gamePath}", L"Ab_Cd", L"h", -5),
              L"-n \"Ab_Cd\" -h \"h\" -p -5 {gamePath}");
    EXPECT_EQ(lc::substituteStarterArguments(L"{host}", L"Ab_Cd", L"{port}", 1), L"\"{port}\"");
}

TEST(StarterCommandLine, TokensAreKeptExactlyAsWritten)
{
    struct Case {
        std::wstring text;
        std::vector<std::wstring> tokens;
        bool balanced;
    };
    // Blanks inside quotes do not split a token. In a\"b c the quote is escaped and opens nothing,
    // so the blank splits; in "a\\" b the two backslashes are a pair, so the quote after them
    // closes. Text that ends inside quotes still yields its last token but reports balanced as
    // false.
    const Case cases[] = {
        {L"a \"b c\" d", {L"a", L"\"b c\"", L"d"}, true},
        {L"a\\\"b c", {L"a\\\"b", L"c"}, true},
        {L"\"a\\\\\" b", {L"\"a\\\\\"", L"b"}, true},
        {L"x\"y z\"w\tq", {L"x\"y z\"w", L"q"}, true},
        {L"a \"b c", {L"a", L"\"b c"}, false},
        {L" \t ", {}, true},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected value, so the check fails if the call leaves it
        // untouched.
        bool balanced = !c.balanced;
        EXPECT_EQ(lc::starterArgumentTokens(c.text, balanced), c.tokens) << lc::wideToUtf8(c.text);
        EXPECT_EQ(balanced, c.balanced) << lc::wideToUtf8(c.text);
    }
}

TEST(StarterCommandLine, SplittingFollowsWindows)
{
    EXPECT_EQ(lc::splitStarterArguments(L"a \"b c\" d\\\"e"), (std::vector<std::wstring>{L"a", L"b c", L"d\"e"}));
    // CommandLineToArgvW answers an empty string with the running program's path, so no arguments
    // at all needs its own check.
    EXPECT_TRUE(lc::splitStarterArguments(L"").empty());
    EXPECT_EQ(lc::splitStarterArguments(std::wstring(30000, L'a')).size(), 1u);
}

TEST(StarterCommandLine, TokensThatDoNotParseBackAreQuoted)
{
    // "a""b" parses to one argument, but the token alone differs from what
    // the run of three quotes means in context: the rewrite must agree with
    // the parse either way.
    for (const std::wstring text : {L"\"a\"\"b\" c", L"a\\\\\\\"b \"c", L"-x \"\"\"y\"\"\" z"}) {
        // Compares what the two texts parse to, not the texts themselves, since the rewrite is
        // free to change the quoting.
        const std::wstring out = lc::starterArguments(text, false);
        EXPECT_EQ(lc::splitStarterArguments(out), lc::splitStarterArguments(text)) << lc::wideToUtf8(text);
    }
}

TEST(StarterCommandLine, RandomNicknamesFollowTheRule)
{
    EXPECT_EQ(lc::nicknameFromRandom(0), L"Alexander_Morozov");
    EXPECT_EQ(lc::nicknameFromRandom(0x0305), L"Nikita_Lebedev");
    EXPECT_EQ(lc::nicknameFromRandom(0xFFFFFFFF), L"Victor_Karpov");
    EXPECT_EQ(lc::nicknameFromRandom(0x1234F0F9), L"Artem_Morozov");
    // The step of 17 shares no factor with 256, so the low byte passes through all its values
    // while the second byte climbs as well. The loop makes 3856 calls and ends exactly on 0xFFFF.
    for (uint32_t value = 0; value < 0x10000; value += 0x11)
        EXPECT_TRUE(lc::isValidNickname(lc::nicknameFromRandom(value)));
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(lc::isValidNickname(lc::randomNickname()));
}

TEST(StarterCommandLine, LaunchCommandDescribesTheStarterProfileCopy)
{
    // The custom template, the empty executable and streamMode off must all give way: with this
    // profile and a manifest URL the predicate accepts, the command uses the profile's arguments,
    // tvlstarter.exe in the game folder, and --stream.
    lc::LauncherModel model = commandModel(L"-custom {host}");
    model.settings["launchProfile"] = "qrdstarter-vorn-v1";
    model.settings["gameManifestUrl"] = "https://official.invalid/m.json";
    model.executable.clear();
    model.nickname = L"maxim_orlov";
    const auto official = [](const std::string& url) { return url == "https://official.invalid/m.json"; };
    const nlohmann::json command = lc::launchCommand(model, official);
    EXPECT_EQ(command["command"],
              "\"C:\\Games\\GTA\\tvlstarter.exe\" -brenova -c -h \"play.example.invalid\" -p 7777 "
              "-n \"Maxim_Orlov\" --launcher --stream");
    EXPECT_EQ(command["executable"], "C:\\Games\\GTA\\tvlstarter.exe");
    EXPECT_EQ(command["workingDirectory"], "C:\\Games\\GTA");
    // The nickname is reported as typed, while the command itself carries the capitalised form.
    EXPECT_EQ(command["nickname"], "maxim_orlov");
    EXPECT_EQ(command.size(), 4u);
}

}  // namespace
