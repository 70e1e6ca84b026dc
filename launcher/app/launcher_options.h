#pragma once
// The launcher's command line: the elements of CommandLineToArgvW after the
// program name, read by one loop over a table of options. Names match
// exactly and case-sensitively; an option with a value takes the next
// element whatever it looks like, and one standing last is ignored;
// unrecognised elements are ignored; a repeated option's last use wins.
#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lc {

// Sizes of the self-check picture, in pixels; the height follows the width
// at 3:2 (remainder dropped).
inline constexpr int kRenderWidthDefault = 1392;
inline constexpr int kRenderWidthMin = 720;
inline constexpr int kRenderWidthMax = 3840;
inline constexpr int kEffectMsDefault = 800;
inline constexpr int kEffectMsMax = 16000;

struct LauncherOptions {
    bool isolatedSwitch = false;

    // Report paths of the self-check modes (the picture's for render);
    // empty: the mode was not asked for.
    std::wstring renderPath;
    std::wstring uiSmokePath;
    std::wstring windowSmokePath;
    std::wstring queryServerPath;
    std::wstring queryRosterPath;
    std::wstring launchCheckPath;
    std::wstring apiCheckPath;
    // Once "--query-server-http" has been seen the single server query
    // uses the public status only, whichever of the two options set the path.
    bool queryHttpsOnly = false;
    std::wstring queryHost;
    int queryPort = 0;
    std::wstring view = L"main";
    int effectMs = kEffectMsDefault;
    int renderWidth = kRenderWidthDefault;

    int renderHeight() const { return renderWidth * 2 / 3; }
    // The App keeps off the player's settings, registry and shell: asked
    // for, or implied by every self-check mode but the launch check, which
    // reports what the player's own settings would start.
    bool isolated() const
    {
        return isolatedSwitch || !renderPath.empty() || !uiSmokePath.empty() || !windowSmokePath.empty() ||
               !queryServerPath.empty() || !queryRosterPath.empty() || !apiCheckPath.empty();
    }
};

// A decimal option's number: leading blanks, an optional sign, the digits up
// to the first other character; no digits read as 0, and a number beyond the
// 32-bit range as its nearest end.
int parseDecimalOption(std::wstring_view text);

template <class Options>
struct OptionRow {
    std::wstring_view name;
    bool takesValue;
    // value is empty for an option without one.
    void (*apply)(Options& options, const std::wstring& value);
};

template <class Options>
void applyOptionTable(std::span<const std::wstring> arguments, std::span<const OptionRow<Options>> table,
                      Options& options)
{
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        const auto row = std::find_if(table.begin(), table.end(),
                                      [&](const OptionRow<Options>& r) { return r.name == arguments[at]; });
        if (row == table.end()) continue;
        if (!row->takesValue) {
            row->apply(options, std::wstring());
        } else if (at + 1 < arguments.size()) {
            row->apply(options, arguments[++at]);
        }
    }
}

LauncherOptions parseLauncherOptions(std::span<const std::wstring> arguments);

// The elements of a command line after the program name. Throws
// "Не удалось прочитать параметры запуска." when it cannot be split.
std::vector<std::wstring> commandLineArguments(const wchar_t* commandLine);

}  // namespace lc
