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

struct LauncherOptions {
    bool isolatedSwitch = false;

    // The App keeps off the player's settings, registry and shell.
    bool isolated() const { return isolatedSwitch; }
};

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
