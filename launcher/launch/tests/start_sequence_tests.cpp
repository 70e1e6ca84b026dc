#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "builddata/game_host.h"
#include "builddata/starter_builds.h"
#include "core/text.h"
#include "launcher/launch/start_sequence.h"
#include "launcher/launch/starter_command_line.h"
#include "launcher/launch/starter_transport.h"
#include "launcher/launch/tests/fake_program_support.h"
#include "testing/error_message.h"
#include "testing/helper_process.h"
#include "testing/log_watch.h"
#include "testing/loopback.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using lc::testing::FakePlan;
using lc::testing::messageOf;
using lc::testing::TempFolder;
using lc::testing::utf8;
using lc::testing::writeFile;
using nlohmann::json;
using Steps = std::vector<std::string>;

// The model carries this address and seams() accepts no other as official, so both must change
// together.
const std::string kOfficialUrl = "https://manifest.example.invalid/game/manifest.json";
const std::wstring kChecking = L"Проверяем подключение к игровому серверу…";
const std::wstring kStarting = L"Запускаем клиент игры…";
// Switching ENB on or off is a rename between these two names, so a test can read the state from
// which file exists.
const std::wstring kInactiveEnb = L"_enbseries.not_use_asi";
const std::wstring kActiveEnb = L"_enbseries.asi";

// Windows returns 0 for a missing variable and the needed size, terminator included, when the
// buffer is too small. A value of 511 characters still fits, while one of 600 returns 601 and
// gives the same text as a missing variable.
std::wstring environmentValue(const wchar_t* name)
{
    wchar_t buffer[512] = {};
    const DWORD length = GetEnvironmentVariableW(name, buffer, 512);
    return length > 0 && length < 512 ? std::wstring(buffer, length) : L"(unset)";
}

// Looks at this test process, which plays the launcher, and not at the started program, whose
// environment is in its record.
bool transportVariablesUnset()
{
    for (const wchar_t* name : lc::kStarterTransportVariables)
        if (environmentValue(name) != L"(unset)") return false;
    return true;
}

// A game folder with the stand-in as the project's starter and as the game,
// the F1 help image the help step expects, and a private ENB backup folder.
struct StartGame {
    TempFolder folder;
    TempFolder enbBackups;
    FakePlan plan;

    StartGame()
    {
        // Both names are copies of one executable, so the recorded program path is what tells
        // which of them was started.
        fs::copy_file(lc::testing::fakeProgram(), folder / L"tvlstarter.exe");
        fs::copy_file(lc::testing::fakeProgram(), folder / L"gta_sa.exe");
        writeFile(folder / L"trevalon" / L"f1_help_overlay.png", "game help image");
    }

    fs::path starter() const { return folder / L"tvlstarter.exe"; }

    // Builds a model that falls under the starter profile unless the passed settings say
    // otherwise.
    lc::LauncherModel model(json settings = json::object()) const
    {
        lc::LauncherModel m;
        m.settings = {{"launchProfile", "qrdstarter-vorn-v1"}, {"gameManifestUrl", kOfficialUrl}};
        // Merges by top-level key: passing a launchProfile of "custom" replaces that entry and
        // keeps the manifest address. A nested object such as userOverrides is replaced as a
        // whole.
        m.settings.update(settings);
        m.gamePath = folder.path().native();
        lc::Server server;
        server.host = L"127.0.0.1";
        server.port = 7777;
        m.servers = {server};
        m.nickname = L"maxim_orlov";
        return m;
    }

    // Seams not set here keep their defaults, so a test replaces just the ones it needs after this
    // call.
    lc::StartSeams seams() const
    {
        lc::StartSeams s;
        s.isOfficialManifestUrl = [](const std::string& url) { return url == kOfficialUrl; };
        return s;
    }

    // Starts, waits for the started stand-in to end and returns its record.
    json startAndRecord(const lc::LauncherModel& m, const lc::StartSeams& s, lc::LaunchOptions options = {},
                        bool* dxvk = nullptr, lc::StartedProcess* kept = nullptr) const
    {
        lc::StartedProcess started = lc::startGameProcess(m, enbBackups.path(), dxvk, nullptr, std::move(options), s);
        // EXPECT rather than ASSERT, because the fatal form cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(started);
        EXPECT_EQ(WaitForSingleObject(started.handle.get(), 30000), WAIT_OBJECT_0);
        json run = json::object();
        for (const json& line : plan.runs())
            if (line["pid"] == started.processId) run = line;
        EXPECT_FALSE(run.empty()) << "the started program recorded no run";
        // Moved out last, since the wait and the lookup above still need the handle and the id.
        if (kept) *kept = std::move(started);
        return run;
    }

    // Both halves matter: a file left under both names counts as still switched on.
    bool enbInactive() const { return fs::exists(folder / kInactiveEnb) && !fs::exists(folder / kActiveEnb); }
};

// Every game-folder step replaced by one that only notes its name.
lc::GameFolderSteps recordingSteps(const std::shared_ptr<Steps>& log)
{
    lc::GameFolderSteps steps;
    steps.withdrawnSweep = [log](const fs::path& folder) { log->push_back("withdrawn " + utf8(folder)); };
    steps.limitAdjuster = [log](const lc::LauncherModel& m) {
        log->push_back("limit adjuster");
        return m;
    };
    steps.damagedGraphicsSettings = [log](const lc::LauncherModel&) { log->push_back("damaged graphics settings"); };
    steps.helpOverlay = [log](const lc::LauncherModel&) {
        log->push_back("help image");
        // This 0 and the interface step's 1 let the start go on. A 2 from either step would end it
        // with a request to close the game.
        return 0;
    };
    steps.interfaceProfile = [log](const lc::LauncherModel&) {
        log->push_back("interface profile");
        return 1;
    };
    steps.dxvk = [log](const lc::LauncherModel&, bool recover) {
        log->push_back(recover ? "dxvk recovering" : "dxvk");
        // Reports DXVK as off, so the ENB setting reaches the next step as the model has it.
        return false;
    };
    steps.enb = [log](const lc::LauncherModel&, const fs::path&) {
        log->push_back("enb");
        // No file was renamed, so this switch has nothing to put back when a start fails.
        return lc::EnbSwitch();
    };
    steps.crowdProfile = [log](const lc::LauncherModel&) { log->push_back("crowd profile"); };
    steps.crowdRenderProfile = [log](const lc::LauncherModel&) { log->push_back("crowd render profile"); };
    steps.foliage = [log](const lc::LauncherModel&) { log->push_back("foliage"); };
    steps.referenceTimecycle = [log](const lc::LauncherModel&) { log->push_back("reference timecycle"); };
    return steps;
}

// Collects the texts shown to the player in the order they arrive. The list is shared with the
// closure, which is moved into the start.
lc::LaunchOptions recordingProgress(const std::shared_ptr<std::vector<std::wstring>>& texts)
{
    lc::LaunchOptions options;
    options.progress = [texts](const std::wstring& text) { texts->push_back(text); };
    return options;
}

TEST(StartSequence, TheStarterProfileStartsTheStarterInTheGameFolderWithTheTransportVariables)
{
    StartGame game;
    const lc::LauncherModel model = game.model();
    // Used for the expected command line alone. The start is given the plain model and has to
    // apply the profile itself.
    const lc::LauncherModel prepared = lc::applyStarterProfile(model, game.seams().isOfficialManifestUrl);
    auto progress = std::make_shared<std::vector<std::wstring>>();
    // Starts as true so that the false expected below proves the start wrote the flag.
    bool dxvk = true;
    // The log is shared by the whole run: a host of this test's own.
    const lc::BuildValue<std::wstring>::Override ownHost(
        lc::gameHostName, lc::utf8ToWide(lc::testing::uniqueName("game") + ".example.invalid"));
    lc::testing::LogWatch log;

    // The real game-folder steps: a plain game folder passes every one.
    lc::StartedProcess started;
    const json run = game.startAndRecord(model, game.seams(), recordingProgress(progress), &dxvk, &started);

    EXPECT_EQ(run["commandLine"], lc::wideToUtf8(lc::buildGameCommandLine(prepared)));
    EXPECT_EQ(lc::utf8ToWide(run["program"].get<std::string>()), game.starter().native());
    EXPECT_EQ(lc::utf8ToWide(run["folder"].get<std::string>()), game.folder.path().native());
    const std::string host = lc::wideToUtf8(lc::gameHostName.get());
    // The whole object is compared, so a missing variable, a different host or one more recorded
    // variable fails. All three names carry the same host.
    EXPECT_EQ(run["environment"],
              json({{"TVL_GAME_DOMAIN", host}, {"TVL_AUTH_DOMAIN", host}, {"TVL_UPDATE_DOMAIN", host}}));
    // The connection text comes before the starting text. A model outside the starter profile
    // shows the second alone.
    EXPECT_EQ(*progress, (std::vector<std::wstring>{kChecking, kStarting}));
    EXPECT_EQ(log.count("Play: starter transport configured for " + host), 1u);
    EXPECT_FALSE(dxvk);
    EXPECT_FALSE(started.uiStatus);
    // Later children of the launcher do not inherit the variables.
    EXPECT_TRUE(transportVariablesUnset());
}

TEST(StartSequence, GameFolderStepsRunInTheirFixedOrder)
{
    StartGame game;
    auto steps = std::make_shared<Steps>();
    lc::StartSeams seams = game.seams();
    seams.steps = recordingSteps(steps);
    lc::LaunchOptions options;
    // Must arrive at the DXVK step as its recover argument, which is why the expected list says
    // "dxvk recovering".
    options.recoverD3d9On12Crash = true;
    game.startAndRecord(game.model(), seams, options);
    // Compares the full list, so a step that is missing, repeated or moved fails. The sweep for
    // withdrawn files appears once, because the starter lies in the game folder itself.
    EXPECT_EQ(*steps, (Steps{"withdrawn " + utf8(game.folder.path()), "limit adjuster", "damaged graphics settings",
                             "help image", "interface profile", "dxvk recovering", "enb", "crowd profile",
                             "crowd render profile", "foliage", "reference timecycle"}));
}

TEST(StartSequence, AModelOutsideTheStarterProfileStartsItsOwnProgramAsConfigured)
{
    StartGame game;
    TempFolder elsewhere;
    // The blank in the name means the program path needs quoting on the command line.
    fs::copy_file(lc::testing::fakeProgram(), elsewhere / L"own game.exe");
    lc::LauncherModel model = game.model({{"launchProfile", "custom"}});
    model.executable = (elsewhere / L"own game.exe").native();
    // The expected line below comes from buildGameCommandLine as well, so this test shows that the
    // start uses that function's result unchanged, not how the placeholders are filled.
    model.arguments = L"-connect {host}:{port} -name {nickname}";
    auto steps = std::make_shared<Steps>();
    lc::StartSeams seams = game.seams();
    seams.steps = recordingSteps(steps);
    auto progress = std::make_shared<std::vector<std::wstring>>();
    // A name of this test's own lets the log be searched for it: finding it nowhere shows that no
    // transport was set up for this model.
    const std::string host = lc::testing::uniqueName("game") + ".example.invalid";
    const lc::BuildValue<std::wstring>::Override ownHost(lc::gameHostName, lc::utf8ToWide(host));
    lc::testing::LogWatch log;

    const json run = game.startAndRecord(model, seams, recordingProgress(progress));

    EXPECT_EQ(run["commandLine"], lc::wideToUtf8(lc::buildGameCommandLine(model)));
    // Outside the starter profile the transport variables are not passed on to the program.
    EXPECT_EQ(run["environment"], json::object());
    EXPECT_EQ(*progress, std::vector<std::wstring>{kStarting});
    EXPECT_EQ(log.count(host), 0u);
    // Both folders are swept for withdrawn files; no help image or interface step.
    EXPECT_EQ(*steps, (Steps{"withdrawn " + utf8(game.folder.path()), "withdrawn " + utf8(elsewhere.path()),
                             "limit adjuster", "damaged graphics settings", "dxvk", "enb", "crowd profile",
                             "crowd render profile", "foliage", "reference timecycle"}));
}

// Each case spoils one precondition of a start that would otherwise work. The empty step log then
// proves that the refusal came before the first step, the sweep for withdrawn files.
TEST(StartSequence, RefusalsBeforeTheGameFolderStepsChangeNothing)
{
    struct Case {
        const char* name;
        std::function<void(StartGame&, lc::LauncherModel&, lc::StartSeams&, std::atomic<bool>&)> arrange;
        std::string message;
    };
    const Case cases[] = {
        {"cancelled", [](StartGame&, lc::LauncherModel&, lc::StartSeams&, std::atomic<bool>& c) { c = true; },
         "Запуск отменён"},
        {"starter missing",
         [](StartGame& g, lc::LauncherModel&, lc::StartSeams&, std::atomic<bool>&) { fs::remove(g.starter()); },
         "Исполняемый файл клиента не найден"},
        {"starter is a folder",
         [](StartGame& g, lc::LauncherModel&, lc::StartSeams&, std::atomic<bool>&) {
             fs::remove(g.starter());
             // The path exists but is not a file, so a check for mere existence would let it
             // through.
             fs::create_directory(g.starter());
         },
         "Исполняемый файл клиента не найден"},
        {"own program missing",
         [](StartGame& g, lc::LauncherModel& m, lc::StartSeams&, std::atomic<bool>&) {
             // Without the change of profile the start would take the starter from the game folder
             // and never look at this path.
             m.settings["launchProfile"] = "custom";
             m.executable = (g.folder / L"missing" / L"game.exe").native();
         },
         "Исполняемый файл клиента не найден"},
        {"game runs",
         [](StartGame&, lc::LauncherModel&, lc::StartSeams& s, std::atomic<bool>&) {
             s.gameRunning = [](const fs::path&) { return true; };
         },
         "Игра уже запущена. Закройте её перед новым запуском."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartGame game;
        lc::LauncherModel model = game.model();
        auto steps = std::make_shared<Steps>();
        lc::StartSeams seams = game.seams();
        seams.steps = recordingSteps(steps);
        std::atomic<bool> cancel{false};
        // Runs after the defaults are in place, so that what the case changes is what the start
        // sees.
        c.arrange(game, model, seams, cancel);
        EXPECT_EQ(messageOf([&] { lc::startGameProcess(model, game.enbBackups.path(), nullptr, &cancel, {}, seams); }),
                  c.message);
        EXPECT_TRUE(steps->empty());
        EXPECT_TRUE(game.plan.runs().empty());
        EXPECT_TRUE(transportVariablesUnset());
    }
}

// Steps that a case leaves alone are the defaults, not recorders, so the start really passes
// through the earlier ones before it stops.
TEST(StartSequence, AStepThatMustWaitForTheGameEndsTheStartWithItsMessage)
{
    struct Case {
        const char* name;
        std::function<void(lc::GameFolderSteps&)> arrange;
        std::string message;
    };
    const Case cases[] = {
        {"help image", [](lc::GameFolderSteps& s) { s.helpOverlay = [](const lc::LauncherModel&) { return 2; }; },
         "Закройте игру перед применением подсказки F1"},
        {"interface", [](lc::GameFolderSteps& s) { s.interfaceProfile = [](const lc::LauncherModel&) { return 2; }; },
         "Закройте игру перед сменой интерфейса"},
        {"enb",
         [](lc::GameFolderSteps& s) {
             // Calls the real switchEnb with a check that claims the game is running. Its own
             // error has to reach the caller with the text unchanged.
             s.enb = [](const lc::LauncherModel& m, const fs::path& backups) {
                 lc::EnbSeams running;
                 running.gameRunning = [](const fs::path&) { return true; };
                 return lc::switchEnb(m, backups, running);
             };
         },
         "Игра уже запущена. Закройте её перед новым запуском и применением ENB."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartGame game;
        // Gives the ENB step a file to switch on, so finding it still under the inactive name
        // means something.
        writeFile(game.folder / kInactiveEnb, "enb");
        lc::StartSeams seams = game.seams();
        c.arrange(seams.steps);
        EXPECT_EQ(messageOf([&] {
                      lc::startGameProcess(game.model({{"useEnb", true}}), game.enbBackups.path(), nullptr, nullptr, {},
                                           seams);
                  }),
                  c.message);
        EXPECT_TRUE(game.plan.runs().empty());
        EXPECT_TRUE(game.enbInactive());
    }
}

TEST(StartSequence, OptionalGraphicsErrorsAreLoggedAndTheGameStillStarts)
{
    StartGame game;
    auto steps = std::make_shared<Steps>();
    lc::StartSeams seams = game.seams();
    seams.steps = recordingSteps(steps);
    // Replaces two of the recorders, so these steps throw instead of noting their names. An error
    // from the crowd profile step, by contrast, ends the start, as a later test shows.
    seams.steps.crowdRenderProfile = [](const lc::LauncherModel&) { throw std::runtime_error("render file odd"); };
    seams.steps.referenceTimecycle = [](const lc::LauncherModel&) { throw std::runtime_error("timecycle odd"); };
    lc::testing::LogWatch log;
    game.startAndRecord(game.model(), seams);
    EXPECT_EQ(log.count("Optional graphics settings: render file odd"), 1u);
    // This line also shows that the timecycle step still runs after the render profile has failed.
    EXPECT_EQ(log.count("Reference timecycle: timecycle odd"), 1u);
    // The foliage step follows the render profile and is skipped with it.
    EXPECT_EQ(std::count(steps->begin(), steps->end(), "foliage"), 0);
}

TEST(StartSequence, WithDxvkOnTheEnbSwitchSeesEnbOff)
{
    StartGame game;
    lc::StartSeams seams = game.seams();
    // Starts as true, and the lookup below falls back to true as well, so false can come only from
    // a model in which useEnb was explicitly switched off.
    bool enbAsked = true;
    // The step's answer has two effects to check: the caller's flag becomes true, and the model
    // handed to the ENB step loses useEnb.
    seams.steps.dxvk = [](const lc::LauncherModel&, bool) { return true; };
    seams.steps.enb = [&](const lc::LauncherModel& m, const fs::path&) {
        enbAsked = m.settings.value("useEnb", true);
        return lc::EnbSwitch();
    };
    bool dxvk = false;
    game.startAndRecord(game.model({{"useEnb", true}}), seams, {}, &dxvk);
    EXPECT_FALSE(enbAsked);
    EXPECT_TRUE(dxvk);
}

TEST(StartSequence, EveryFailureAfterTheEnbSwitchPutsTheEnbFileBack)
{
    // Acts like a refused elevation prompt: the call returns FALSE and leaves its reason in the
    // last error, where the launcher has to read it.
    const auto declined = [](SHELLEXECUTEINFOW&) {
        SetLastError(ERROR_CANCELLED);
        return FALSE;
    };
    // Builds a process creation that fails with the given code, for refusals that cannot be
    // provoked with an ordinary file.
    const auto refusedWith = [](DWORD error) {
        return [error](const wchar_t*, wchar_t*, const wchar_t*, STARTUPINFOW&, PROCESS_INFORMATION&) {
            SetLastError(error);
            return FALSE;
        };
    };
    // Both parts are needed: the setting itself and the mark that the player chose it.
    const json elevated = {{"runAs", true}, {"userOverrides", {{"runAs", true}}}};
    struct Case {
        const char* name;
        json settings;
        std::function<void(StartGame&, lc::StartSeams&, std::atomic<bool>&)> arrange;
        std::string message;
        // The Windows code beside the message when a Windows call refused.
        std::optional<unsigned long> code;
    };
    // The first two cases keep the real Windows calls and fail because the starter holds plain
    // text. Rows without a code are failures in which no Windows call reported an error, so the
    // exception must not carry one.
    const Case cases[] = {
        {"starter is no program", json::object(),
         [](StartGame& g, lc::StartSeams&, std::atomic<bool>&) { writeFile(g.starter(), "not a program"); },
         "Не удалось запустить клиент (193)", 193},
        {"elevated starter is no program", elevated,
         [](StartGame& g, lc::StartSeams&, std::atomic<bool>&) { writeFile(g.starter(), "not a program"); },
         "Не удалось запустить клиент от администратора (193)", 193},
        {"player declines elevation", elevated,
         [&](StartGame&, lc::StartSeams& s, std::atomic<bool>&) { s.shellExecute = declined; },
         "Запуск от администратора отменён пользователем", ERROR_CANCELLED},
        {"shell returns no process", elevated,
         [](StartGame&, lc::StartSeams& s, std::atomic<bool>&) {
             s.shellExecute = [](SHELLEXECUTEINFOW& info) {
                 // Success without a process handle: the launcher has nothing to watch and must
                 // treat the start as failed.
                 info.hProcess = nullptr;
                 return TRUE;
             };
         },
         "Windows не вернула процесс клиента; запуск не подтверждён"},
        {"signature refused", json::object(),
         [&](StartGame&, lc::StartSeams& s, std::atomic<bool>&) { s.createProcess = refusedWith(577); },
         "Windows отклонила цифровую подпись файла игры (0xC0000428). Проверьте файлы игры. Если ошибка повторится, "
         "сообщите в поддержку имя файла.",
         577},
        {"integrity policy", json::object(),
         [&](StartGame&, lc::StartSeams& s, std::atomic<bool>&) { s.createProcess = refusedWith(4551); },
         "Windows заблокировала файл игры политикой целостности (0xC0E90002). Пришлите в поддержку код и имя файла "
         "из окна Windows.",
         4551},
        {"elevated integrity policy", elevated,
         [](StartGame&, lc::StartSeams& s, std::atomic<bool>&) {
             s.shellExecute = [](SHELLEXECUTEINFOW&) {
                 SetLastError(4551);
                 return FALSE;
             };
         },
         "Windows заблокировала файл игры политикой целостности (0xC0E90002). Пришлите в поддержку код и имя файла "
         "из окна Windows.",
         4551},
        {"access denied", json::object(),
         [&](StartGame&, lc::StartSeams& s, std::atomic<bool>&) { s.createProcess = refusedWith(5); },
         "Не удалось запустить клиент (5)", 5},
        {"crowd profile fails", json::object(),
         [](StartGame&, lc::StartSeams& s, std::atomic<bool>&) {
             // This step is not optional, so its message ends the start and arrives without any
             // addition.
             s.steps.crowdProfile = [](const lc::LauncherModel&) { throw std::runtime_error("crowd refused"); };
         },
         "crowd refused"},
        {"cancelled during the tweaks", json::object(),
         [](StartGame&, lc::StartSeams& s, std::atomic<bool>& cancel) {
             // Raises the flag in the last folder step, after ENB was switched on. The start
             // therefore has to look at the flag again once the steps are done.
             s.steps.referenceTimecycle = [&cancel](const lc::LauncherModel&) { cancel = true; };
         },
         "Запуск отменён"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartGame game;
        writeFile(game.folder / kInactiveEnb, "enb module");
        json settings = c.settings;
        // Makes the real ENB step rename the module before the failure. Without it the check for
        // the inactive name would hold even if nothing were undone.
        settings["useEnb"] = true;
        lc::StartSeams seams = game.seams();
        std::atomic<bool> cancel{false};
        c.arrange(game, seams, cancel);
        std::string message = "no error";
        std::optional<unsigned long> code;
        // Catches by hand because the code is wanted beside the text. The handler for WindowsError
        // stands first, and any other exception leaves the code empty.
        try {
            lc::startGameProcess(game.model(settings), game.enbBackups.path(), nullptr, &cancel, {}, seams);
        } catch (const lc::WindowsError& error) {
            message = error.what();
            code = error.code();
        } catch (const std::exception& error) {
            message = error.what();
        }
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(code, c.code);
        EXPECT_TRUE(game.enbInactive());
        EXPECT_TRUE(game.plan.runs().empty());
        EXPECT_TRUE(transportVariablesUnset());
    }
}

// The start fails because the starter is plain text, and then the undo fails too. The message must
// keep the first error and add where the backup lies.
TEST(StartSequence, AnEnbRenameThatCannotBeUndoneNamesItsBackup)
{
    StartGame game;
    writeFile(game.folder / kInactiveEnb, "enb module");
    writeFile(game.starter(), "not a program");
    lc::StartSeams seams = game.seams();
    fs::path backup;
    seams.steps.enb = [&backup](const lc::LauncherModel& m, const fs::path& backups) {
        lc::EnbSeams failingUndo;
        // The counter is shared because the rename function is called again for the undo, after
        // this step has returned.
        auto renames = std::make_shared<int>(0);
        failingUndo.rename = [renames](const fs::path& from, const fs::path& to) {
            // The first call makes the count 1 and really moves the file to its active name. The
            // second, which is the undo, makes it 2 and fails.
            if (++*renames > 1) {
                SetLastError(ERROR_SHARING_VIOLATION);
                return false;
            }
            return lc::moveWithoutReplacing(from, to);
        };
        lc::EnbSwitch guard = lc::switchEnb(m, backups, failingUndo);
        // Read while the guard is still here, since the step hands it over to the start on return.
        backup = guard.backup();
        return guard;
    };
    const std::string message = messageOf([&] {
        lc::startGameProcess(game.model({{"useEnb", true}}), game.enbBackups.path(), nullptr, nullptr, {}, seams);
    });
    // Fatal, because an empty path would make the expected message below meaningless.
    ASSERT_FALSE(backup.empty());
    EXPECT_EQ(message, "Не удалось запустить клиент (193). ENB не удалось вернуть; резерв: " + utf8(backup));
    EXPECT_TRUE(fs::exists(game.folder / kActiveEnb));
}

TEST(StartSequence, OnlyTheRunAsThePlayerChoseStartsElevated)
{
    struct Case {
        const char* name;
        json settings;
        bool elevated;
    };
    // Elevation needs runAs set to true and also marked with a boolean true under userOverrides.
    // Either one alone is not enough, and the text "true" does not count as a mark.
    const Case cases[] = {
        {"the player's own choice", {{"runAs", true}, {"userOverrides", {{"runAs", true}}}}, true},
        {"the project's default only", {{"runAs", true}}, false},
        {"default, other options marked", {{"runAs", true}, {"userOverrides", {{"useEnb", true}}}}, false},
        {"marked but not set", {{"runAs", false}, {"userOverrides", {{"runAs", true}}}}, false},
        {"marked as a text", {{"runAs", true}, {"userOverrides", {{"runAs", "true"}}}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartGame game;
        const lc::LauncherModel model = game.model(c.settings);
        const std::wstring commandLine =
            lc::buildGameCommandLine(lc::applyStarterProfile(model, game.seams().isOfficialManifestUrl));
        lc::StartSeams seams = game.seams();
        std::vector<std::wstring> shellCalls;
        // Joins the fields into one text so that a single comparison covers them all and also
        // shows the number of calls. The last part is 1 when no owner window was given.
        seams.shellExecute = [&](SHELLEXECUTEINFOW& info) {
            shellCalls.push_back(std::wstring(info.lpVerb) + L"|" + info.lpFile + L"|" + info.lpParameters + L"|" +
                                 info.lpDirectory + L"|" + std::to_wstring(info.nShow) + L"|" +
                                 std::to_wstring(info.fMask) + L"|" + std::to_wstring(info.hwnd == nullptr));
            // Under Wine "runas" starts the program without a prompt.
            return ShellExecuteExW(&info);
        };
        const json run = game.startAndRecord(model, seams);
        if (!c.elevated) {
            EXPECT_TRUE(shellCalls.empty());
            EXPECT_EQ(run["commandLine"], lc::wideToUtf8(commandLine));
            continue;
        }
        // The shell takes the program and its parameters apart, so the quoted program and one
        // blank are cut off. With a quoted path of 12 characters the parameters begin at index 13.
        const std::wstring parameters = commandLine.substr(lc::quoteArgument(game.starter().native()).size() + 1);
        EXPECT_EQ(shellCalls, std::vector<std::wstring>{L"runas|" + game.starter().native() + L"|" + parameters + L"|" +
                                                        game.folder.path().native() + L"|1|1344|1"});
        // Just the end is compared, because the shell puts the program part in front itself.
        EXPECT_TRUE(run["commandLine"].get<std::string>().ends_with(lc::wideToUtf8(parameters))) << run["commandLine"];
        EXPECT_EQ(lc::utf8ToWide(run["folder"].get<std::string>()), game.folder.path().native());
    }
}

TEST(StartSequence, TheUiStatusOptionGoesOnlyToBuildsThatUnderstandIt)
{
    struct Case {
        const char* name;
        bool known;
        bool requested;
        bool expected;
    };
    const Case cases[] = {
        {"known build, requested", true, true, true},
        {"known build, not requested", true, false, false},
        {"other build, requested", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartGame game;
        lc::StarterBuilds builds = lc::starterBuilds.get();
        if (c.known) builds.uiStatus[1] = lc::testing::knownFileOf(game.starter());
        // Lives for one pass of the loop, so the next case starts again from the unchanged list.
        const lc::BuildValue<lc::StarterBuilds>::Override known(lc::starterBuilds, builds);
        lc::LaunchOptions options;
        options.requestUiStatus = c.requested;
        lc::StartedProcess started;
        const json run = game.startAndRecord(game.model(), game.seams(), options, nullptr, &started);
        const std::string commandLine = run["commandLine"];
        EXPECT_EQ(commandLine.ends_with("--launcher --trevalon-ui-status-v1 --stream"), c.expected) << commandLine;
        // The check above would also fail to match if the option merely stood elsewhere. This one
        // makes sure that it is entirely absent when not expected.
        EXPECT_EQ(commandLine.find("--trevalon-ui-status-v1") != std::string::npos, c.expected);
        EXPECT_EQ(started.uiStatus, c.expected);
    }
}

// A previous starter instance: the stand-in holding the port on 127.0.0.1,
// started from outside the game folder so that no game counts as running.
struct PortHolder {
    // Must stay declared before process: members are built in this order, and starting the process
    // needs the event's name.
    lc::testing::ReadyEvent bound;
    lc::testing::HelperProcess process;

    // The comma expression writes the plan before the helper starts, since the helper takes its
    // behaviour from it. The entry is tied to the --hold-port argument, which the starter is not
    // given.
    PortHolder(const FakePlan& plan, std::uint16_t port, unsigned holdMs)
        : process(
              (plan.write(json::array(
                   {{{"when", "--hold-port"}, {"bindUdp", port}, {"readyEvent", bound.name()}, {"sleepMs", holdMs}}})),
               lc::testing::HelperProcess(lc::testing::fakeProgram(), {L"--hold-port"})))
    {
        // Without this wait the start under test could look at the port before the helper has
        // taken it.
        if (!bound.wait(20000)) throw std::runtime_error("the port holder did not bind its port");
    }
    // A timeout of 0 only asks for the current state and does not wait.
    bool ended() const { return WaitForSingleObject(process.handle(), 0) == WAIT_OBJECT_0; }
};

TEST(StartSequence, ThePortWaitBuildStartsOnceThePreviousInstanceHasFreedItsPort)
{
    StartGame game;
    lc::StarterBuilds builds = lc::starterBuilds.get();
    builds.portWait = lc::testing::knownFileOf(game.starter());
    const lc::BuildValue<lc::StarterBuilds>::Override known(lc::starterBuilds, builds);
    lc::StartSeams seams = game.seams();
    // A port found free at run time replaces the default, so a program already using that one
    // cannot disturb the test.
    seams.starterUdpPort = lc::testing::unusedLoopbackPort(SOCK_DGRAM);
    PortHolder holder(game.plan, seams.starterUdpPort, 600);

    game.startAndRecord(game.model(), seams);
    // The holder keeps the port for about 600 ms. Finding it gone after the start fits a start
    // that waited for the port.
    EXPECT_TRUE(holder.ended());
}

TEST(StartSequence, ThePortWaitBuildGivesUpOnAPortThatStaysTaken)
{
    StartGame game;
    lc::StarterBuilds builds = lc::starterBuilds.get();
    builds.portWait = lc::testing::knownFileOf(game.starter());
    const lc::BuildValue<lc::StarterBuilds>::Override known(lc::starterBuilds, builds);
    lc::StartSeams seams = game.seams();
    seams.starterUdpPort = lc::testing::unusedLoopbackPort(SOCK_DGRAM);
    // Holds for 30 seconds, longer than the start is expected to wait.
    PortHolder holder(game.plan, seams.starterUdpPort, 30000);

    EXPECT_EQ(
        messageOf([&] { lc::startGameProcess(game.model(), game.enbBackups.path(), nullptr, nullptr, {}, seams); }),
        "Локальный UDP-порт " + std::to_string(seams.starterUdpPort) +
            " уже занят. Закройте второй экземпляр игры или приложение, использующее этот порт, и повторите "
            "вход.");
    // The holder is still there, so the refusal came while the port was really taken.
    EXPECT_FALSE(holder.ended());
    EXPECT_EQ(game.plan.runs().size(), 1u);  // the holder's own run only
}

TEST(StartSequence, OtherStarterBuildsStartAtOnceWhileThePortIsTaken)
{
    StartGame game;
    lc::StartSeams seams = game.seams();
    seams.starterUdpPort = lc::testing::unusedLoopbackPort(SOCK_DGRAM);
    PortHolder holder(game.plan, seams.starterUdpPort, 30000);

    lc::StartedProcess started =
        lc::startGameProcess(game.model(), game.enbBackups.path(), nullptr, nullptr, {}, seams);
    EXPECT_EQ(WaitForSingleObject(started.handle.get(), 30000), WAIT_OBJECT_0);
    // Checked after the started program has ended: the whole run fitted into the time the port was
    // held.
    EXPECT_FALSE(holder.ended());
}

}  // namespace
