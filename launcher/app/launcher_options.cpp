#include "launcher/app/launcher_options.h"

#include <windows.h>

#include <shellapi.h>

#include <array>

#include "core/unique_resource.h"
#include "core/win_error.h"

namespace lc {
namespace {

constexpr std::array<OptionRow<LauncherOptions>, 1> kLauncherOptionTable{{
    {L"--isolated", false, [](LauncherOptions& o, const std::wstring&) { o.isolatedSwitch = true; }},
}};

}  // namespace

LauncherOptions parseLauncherOptions(std::span<const std::wstring> arguments)
{
    LauncherOptions options;
    applyOptionTable<LauncherOptions>(arguments, kLauncherOptionTable, options);
    return options;
}

std::vector<std::wstring> commandLineArguments(const wchar_t* commandLine)
{
    int count = 0;
    const UniqueLocalMemory<LPWSTR> elements(
        checkWin(CommandLineToArgvW(commandLine, &count), "Не удалось прочитать параметры запуска."));
    std::vector<std::wstring> arguments;
    for (int at = 1; at < count; ++at) arguments.emplace_back(elements.get()[at]);
    return arguments;
}

}  // namespace lc
