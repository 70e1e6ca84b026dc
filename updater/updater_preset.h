#pragma once
// What tells the two updater builds apart beyond their release modes: the
// window title and the program that comes next in the chain service updater
// -> updater -> launcher. Plain data, so the service build links none of the
// updater's self-update code by using it.
namespace lc {

struct UpdaterPreset {
    const wchar_t* windowTitle;
    const wchar_t* nextProgram;  // file name in the program folder, started when --restart is not given
};

inline constexpr UpdaterPreset kUpdaterPreset{L"TREVALON — обновление", L"TrevalonLauncher.exe"};
inline constexpr UpdaterPreset kServiceUpdaterPreset{L"TREVALON — подготовка", L"TrevalonUpdater.exe"};

}  // namespace lc
