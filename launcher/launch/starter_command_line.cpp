/*
 * Turns a launcher model into the text that starts the game. The model is checked first, then its
 * argument template is filled in a single pass, and the filled text is normalised before the
 * quoted executable goes in front. Normalising parses the text twice, once by Windows and once by
 * a tokenizer that keeps the written form, and the written form survives only where both agree.
 * The launch check runs the same path on a copy prepared by the starter profile and returns the
 * result as JSON.
 */
#include "launcher/launch/starter_command_line.h"

#include <windows.h>

#include <bcrypt.h>
#include <shellapi.h>

#include <array>
#include <stdexcept>
#include <string_view>

#include "core/text.h"
#include "core/unique_resource.h"
#include "core/win_error.h"
#include "launcher/config/nickname.h"

namespace lc {
namespace {

constexpr const char* kNicknameMessage =
    "Введите никнейм в формате Имя_Фамилия: две части латиницей, по 2 буквы и более, всего до 24 символов";
constexpr const char* kNoExecutableMessage =
    "Не найден tvlstarter.exe. Выберите папку игры или файл клиента в настройках запуска.";
constexpr const char* kNoServersMessage = "Список серверов ещё не получен. Проверьте соединение и нажмите F5.";
constexpr const char* kNoAddressMessage = "Адрес сервера ещё не получен. Обновите данные клавишей F5.";
constexpr const char* kBadArgumentsMessage = "Некорректная строка параметров запуска";
constexpr const char* kUnparsableMessage = "Не удалось разобрать параметры запуска";
constexpr const char* kNoRandomMessage = "Не удалось создать случайный никнейм";

// Counted on the text handed to the splitter, so after the placeholders are filled; exactly 30000
// still passes. The executable and any added quotes come on top of it.
constexpr size_t kMaxArgumentText = 30000;

// The graphics switches the template may carry, in the order they are filled.
constexpr std::array<const char*, 5> kSwitchKeys{"disableFoliage", "useEnb", "streamMode", "directXWrapper",
                                                 "replaceHelp"};

// Both name tables need exactly 16 entries, because nicknameFromRandom indexes them with four bits
// and no further check. The longest pair, Alexander_Kuznetsov, has 19 characters and stays within
// the limit of 24.
constexpr std::array<std::wstring_view, 16> kFirstNames{
    L"Alexander", L"Maxim", L"Dmitry", L"Andrey", L"Roman", L"Nikita", L"Mikhail", L"Kirill",
    L"Vladislav", L"Artem", L"Sergey", L"Denis",  L"Ivan",  L"Pavel",  L"Alexey",  L"Victor"};
constexpr std::array<std::wstring_view, 16> kSurnames{
    L"Morozov", L"Sokolov", L"Volkov",  L"Lebedev", L"Orlov",   L"Smirnov", L"Kuznetsov", L"Romanov",
    L"Belov",   L"Popov",   L"Fedorov", L"Semenov", L"Makarov", L"Novikov", L"Pavlov",    L"Karpov"};

// The name includes its braces, and the value is inserted as it stands, so any quoting must be
// done before it gets here.
struct Placeholder {
    std::wstring name;
    std::wstring value;
};

// Fills every placeholder of the template in one pass. A value comes from
// outside (the server list, the player's folder name) and may itself contain
// brace text; filling it again would let it break out of its quotes, so the
// scan always continues after an inserted value.
std::wstring fillPlaceholders(const std::wstring& text, const std::vector<Placeholder>& placeholders)
{
    std::wstring out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        const Placeholder* found = nullptr;
        if (text[at] == L'{') {
            // The first match wins, but order does not matter for the names used here: each ends
            // in a closing brace, so none can be the beginning of another.
            for (const auto& placeholder : placeholders) {
                if (std::wstring_view(text).substr(at).starts_with(placeholder.name)) {
                    found = &placeholder;
                    break;
                }
            }
        }
        if (found) {
            out += found->value;
            at += found->name.size();
        } else {
            // Brace text that matches no placeholder is copied through unchanged, one character at
            // a time.
            out.push_back(text[at++]);
        }
    }
    return out;
}

std::vector<Placeholder> starterPlaceholders(const std::wstring& nickname, const std::wstring& host, int32_t port)
{
    return {
        {L"{nickname}", quoteArgument(nickname)}, {L"{host}", quoteArgument(host)}, {L"{port}", std::to_wstring(port)}};
}

bool isBlank(wchar_t c)
{
    return c == L' ' || c == L'\t';
}

}  // namespace

// Knows only the nickname, host and port; the game path and switch placeholders stay in the text
// as written.
std::wstring substituteStarterArguments(const std::wstring& argumentTemplate, const std::wstring& nickname,
                                        const std::wstring& host, int32_t port)
{
    return fillPlaceholders(argumentTemplate, starterPlaceholders(nickname, host, port));
}

std::vector<std::wstring> splitStarterArguments(const std::wstring& text)
{
    // The parser below takes a NUL-terminated string, so an embedded NUL would silently cut off
    // all arguments after it.
    if (text.size() > kMaxArgumentText || text.find(L'\0') != std::wstring::npos)
        throw std::runtime_error(kBadArgumentsMessage);
    // The splitter reads its first element by the program-name rules; a fixed
    // name in front makes every real argument follow the argument rules.
    const std::wstring line = L"trevalon.exe " + text;
    int count = 0;
    // Windows returns the pointers and their strings in one block, so the strings are copied into
    // the vector before the block is released.
    const UniqueLocalMemory<LPWSTR> parsed(CommandLineToArgvW(line.c_str(), &count));
    if (!parsed) throwLastError(kUnparsableMessage);
    if (count < 1) throw std::runtime_error(kUnparsableMessage);
    // Leaves out the fixed program name; a count of 1 gives an empty list.
    return std::vector<std::wstring>(parsed.get() + 1, parsed.get() + count);
}

// Cuts at blanks outside quotes and keeps quotes and backslashes in the token. It does not follow
// every Windows quoting rule, so starterArguments compares its result with the real parser before
// using it.
std::vector<std::wstring> starterArgumentTokens(const std::wstring& text, bool& balanced)
{
    balanced = true;
    std::vector<std::wstring> tokens;
    size_t at = 0;
    while (true) {
        while (at < text.size() && isBlank(text[at])) ++at;
        if (at >= text.size()) break;
        const size_t start = at;
        bool inQuotes = false;
        size_t backslashes = 0;
        for (; at < text.size(); ++at) {
            const wchar_t c = text[at];
            if (!inQuotes && isBlank(c)) break;
            if (c == L'\\') {
                ++backslashes;
                continue;
            }
            // A quote after an odd run of backslashes is a literal character. In a\"b the run is 1
            // and the quote changes nothing; in a\\"b it is 2 and the quote opens or closes a
            // quoted part.
            if (c == L'"' && backslashes % 2 == 0) inQuotes = !inQuotes;
            backslashes = 0;
        }
        if (inQuotes) balanced = false;
        tokens.push_back(text.substr(start, at - start));
    }
    return tokens;
}

std::wstring starterArguments(const std::wstring& text, bool streamMode)
{
    const std::vector<std::wstring> parsed = splitStarterArguments(text);
    bool balanced = true;
    const std::vector<std::wstring> raw = starterArgumentTokens(text, balanced);

    bool useRaw = balanced && raw.size() == parsed.size();
    for (size_t i = 0; useRaw && i < raw.size(); ++i) {
        // Each written token must also parse on its own to the single argument at its position.
        // One mismatch switches the whole line to requoted arguments, so the two forms are never
        // mixed.
        const std::vector<std::wstring> alone = splitStarterArguments(raw[i]);
        useRaw = alone.size() == 1 && alone[0] == parsed[i];
    }

    std::wstring out;
    for (size_t i = 0; i < parsed.size(); ++i) {
        // Compared in parsed form, so a quoted "--stream" is dropped too. Skipping by index keeps
        // raw and parsed aligned, since raw is used only when both have the same length.
        if (parsed[i] == kStreamArgument) continue;
        if (!out.empty()) out += L' ';
        out += useRaw ? raw[i] : quoteArgument(parsed[i]);
    }
    if (streamMode) {
        if (!out.empty()) out += L' ';
        out += kStreamArgument;
    }
    return out;
}

std::wstring buildGameCommandLine(const LauncherModel& model)
{
    // The checks run before anything is built, so the first unusable field decides which message
    // the player sees.
    if (!isValidNickname(model.nickname)) throw std::runtime_error(kNicknameMessage);
    // No file name holds a double quote or NUL; a program name with one would
    // end early and turn the rest of its text into arguments.
    if (model.executable.empty() || model.executable.find_first_of(std::wstring_view(L"\"\0", 2)) != std::wstring::npos)
        throw std::runtime_error(kNoExecutableMessage);
    if (model.servers.empty()) throw std::runtime_error(kNoServersMessage);
    // A negative index turns into a huge one, -1 into 4294967295, and at() then throws instead of
    // reading outside the list.
    const Server& server = model.servers.at(static_cast<size_t>(static_cast<uint32_t>(model.selectedServer)));
    if (server.host.empty() || server.port < 1 || server.port > 65535) throw std::runtime_error(kNoAddressMessage);

    std::vector<Placeholder> placeholders =
        starterPlaceholders(normalizeNickname(model.nickname), server.host, server.port);
    placeholders.push_back({L"{gamePath}", quoteArgument(model.gamePath)});
    for (const char* key : kSwitchKeys) {
        // A switch missing from the settings counts as off and is filled in as 0.
        const bool on = model.settings.value(key, false);
        placeholders.push_back({L"{" + utf8ToWide(key) + L"}", on ? L"1" : L"0"});
    }
    const std::wstring text = fillPlaceholders(model.arguments, placeholders);
    // Stream mode acts twice: as the 0 or 1 of its placeholder, and here as the option at the end
    // of the line.
    const bool streamMode = model.settings.value("streamMode", false);
    return quoteArgument(model.executable) + L" " + starterArguments(text, streamMode);
}

// For 0x0305 the low byte gives index 5 and the next byte index 3, so the result is
// Nikita_Lebedev. There are 256 possible names, so repeats are to be expected.
std::wstring nicknameFromRandom(uint32_t value)
{
    return std::wstring(kFirstNames[value & 15]) + L"_" + std::wstring(kSurnames[(value >> 8) & 15]);
}

std::wstring randomNickname()
{
    uint32_t value = 0;
    // The null algorithm handle is valid only together with the system-preferred flag.
    checkNt(BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&value), sizeof(value), BCRYPT_USE_SYSTEM_PREFERRED_RNG),
            kNoRandomMessage);
    return nicknameFromRandom(value);
}

nlohmann::json launchCommand(const LauncherModel& model, const OfficialManifestTest& isOfficialManifestUrl)
{
    const LauncherModel prepared = applyStarterProfile(model, isOfficialManifestUrl);
    return {{"command", wideToUtf8(buildGameCommandLine(prepared))},
            {"executable", wideToUtf8(prepared.executable)},
            {"workingDirectory", wideToUtf8(prepared.gamePath)},
            {"nickname", wideToUtf8(prepared.nickname)}};
}

}  // namespace lc
