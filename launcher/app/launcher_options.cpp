/*
 * Turns the process command line into a filled options structure in two steps. The raw line is
 * first split into owned strings without the program name, then the shared table loop matches each
 * element against the rows here and lets the matching row write its member. Members no row touches
 * keep their defaults. Numeric values pass through one tolerant parser that never throws, so bad
 * digits end up as a number in range and not as an error.
 */
#include "launcher/app/launcher_options.h"

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "core/unique_resource.h"
#include "core/win_error.h"

namespace lc {
namespace {

using Row = OptionRow<LauncherOptions>;

// Each path option sets its own member; the table stays one row per option.
template <std::wstring LauncherOptions::*member>
void setText(LauncherOptions& options, const std::wstring& value)
{
    options.*member = value;
}

// The lookup takes the first row with an equal name, so a second row of the same name would never
// run.
constexpr std::array kLauncherOptionTable{
    Row{L"--render", true, setText<&LauncherOptions::renderPath>},
    Row{L"--ui-smoke", true, setText<&LauncherOptions::uiSmokePath>},
    Row{L"--window-smoke", true, setText<&LauncherOptions::windowSmokePath>},
    Row{L"--query-server", true, setText<&LauncherOptions::queryServerPath>},
    Row{L"--query-server-http", true,
        [](LauncherOptions& o, const std::wstring& value) {
            o.queryServerPath = value;
            o.queryHttpsOnly = true;
        }},
    Row{L"--query-roster", true, setText<&LauncherOptions::queryRosterPath>},
    Row{L"--query-host", true, setText<&LauncherOptions::queryHost>},
    Row{L"--query-port", true, [](LauncherOptions& o, const std::wstring& value) { o.queryPort = parseDecimalOption(value); }},
    Row{L"--launch-check", true, setText<&LauncherOptions::launchCheckPath>},
    Row{L"--api-check", true, setText<&LauncherOptions::apiCheckPath>},
    Row{L"--view", true, setText<&LauncherOptions::view>},
    Row{L"--effect-ms", true,
        [](LauncherOptions& o, const std::wstring& value) {
            // Text without digits becomes 0 here, not the default of 800; 20000 becomes 16000.
            o.effectMs = std::clamp(parseDecimalOption(value), 0, kEffectMsMax);
        }},
    Row{L"--width", true,
        [](LauncherOptions& o, const std::wstring& value) {
            // "abc" parses as 0 and is raised to 720, so a malformed width does not fall back to
            // 1392.
            o.renderWidth = std::clamp(parseDecimalOption(value), kRenderWidthMin, kRenderWidthMax);
        }},
    Row{L"--isolated", false, [](LauncherOptions& o, const std::wstring&) { o.isolatedSwitch = true; }},
};

bool isBlank(wchar_t unit)
{
    return unit == L' ' || (unit >= L'\t' && unit <= L'\r');
}

}  // namespace

int parseDecimalOption(std::wstring_view text)
{
    std::size_t at = 0;
    while (at < text.size() && isBlank(text[at])) ++at;
    bool negative = false;
    // Just one sign is consumed: "+-5" stops at the minus and yields 0.
    if (at < text.size() && (text[at] == L'+' || text[at] == L'-')) negative = text[at++] == L'-';
    // Accumulated past the 32-bit range only far enough to saturate.
    constexpr std::int64_t kBeyond = std::int64_t{1} << 32;
    std::int64_t value = 0;
    // The cap keeps value at 2^32 or less, so the next multiplication by ten cannot overflow 64
    // bits however many digits follow. "99999999999" stops at 4294967296 and leaves as 2147483647.
    for (; at < text.size() && text[at] >= L'0' && text[at] <= L'9'; ++at)
        value = std::min(value * 10 + (text[at] - L'0'), kBeyond);
    if (negative) value = -value;
    return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(),
                                                      std::numeric_limits<int>::max()));
}

LauncherOptions parseLauncherOptions(std::span<const std::wstring> arguments)
{
    LauncherOptions options;
    applyOptionTable<LauncherOptions>(arguments, kLauncherOptionTable, options);
    return options;
}

std::vector<std::wstring> commandLineArguments(const wchar_t* commandLine)
{
    int count = 0;
    // The returned array and its strings share one allocation, which must stay alive until the
    // copies below are made.
    const UniqueLocalMemory<LPWSTR> elements(
        checkWin(CommandLineToArgvW(commandLine, &count), "Не удалось прочитать параметры запуска."));
    std::vector<std::wstring> arguments;
    for (int at = 1; at < count; ++at) arguments.emplace_back(elements.get()[at]);
    return arguments;
}

}  // namespace lc
