#pragma once
// The limit adjuster module the project's game folders carry is an old ANSI
// program: it reads its configuration "fastman92limitAdjuster_BNV.ini" only
// through the ANSI profile function, under an ANSI path short enough for it.
// Before each start, when the folder holds the project's own build of the
// module, the launcher repairs that configuration from the stock copy it ships
// (keeping a verified backup of the previous file) and hands the start a
// model whose paths the module can read.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "launcher/config/launcher_model.h"
#include "launcher/launch/tweak_files.h"

namespace lc {

inline constexpr std::wstring_view kLimitAdjusterModuleName = L"fastman92limitAdjuster.asi";
inline constexpr std::wstring_view kLimitAdjusterConfigName = L"fastman92limitAdjuster_BNV.ini";

// A copy of the model prepared for the module: its game folder and executable
// in forms the module can read (short 8.3 forms where needed), with the
// configuration repaired. A plain copy when the launch profile is not the
// project's starter or the folder does not hold the known module build. Every
// failure raises a runtime error with the message the start shows.
// stockPath empty: the stock copy is looked up beside the launcher, then in
// the current release folder.
LauncherModel applyLimitAdjusterConfig(const LauncherModel& model, const TweakSeams& seams = {},
                                       const std::filesystem::path& stockPath = {});

// Repairs the configuration in the folder: a missing, empty, stub or known
// variant file is replaced by the stock copy, a wrong author entry is
// rewritten; the previous file is kept in the start-up backup folder first.
// A configuration that already reads right is left untouched. The change is
// one replacing move: on failure the file keeps its exact previous bytes.
void restoreLimitAdjusterConfig(const std::filesystem::path& gameFolder, const std::filesystem::path& stockPath,
                                const TweakSeams& seams = {});

// True when the text must be replaced by the stock copy: empty or blank, a
// bare "[MAIN]" / "[MAIN] author=fastman92" stub in any case, spacing or
// encoding, or the known variant.
bool needsStockLimitAdjusterConfig(std::string_view text);

// The first of root\runtime\assets\fastman92limitAdjuster_BNV.ini that is the
// stock copy by size and digest; candidates that cannot be checked are
// skipped. "Нет штатного конфига fastman92. ..." when neither is.
std::filesystem::path findStockLimitAdjusterConfig(const std::filesystem::path& firstRoot,
                                                   const std::filesystem::path& secondRoot);

// Whether the profile functions read "fastman92" from [MAIN] author, through
// the ANSI function on the ANSI form of the path or through the wide one.
bool limitAdjusterCanReadConfig(const std::filesystem::path& iniPath, bool throughAnsi);

// The path itself, or its short form, whose ANSI bytes plus extraLength plus
// a terminator stay below 260. "Старые модули игры не читают выбранный путь.
// ..." when neither is usable.
std::filesystem::path legacyModulePath(const std::filesystem::path& path, size_t extraLength);

// The executable re-expressed under gameFolder when it lies directly in that
// folder, else its own legacy form.
std::filesystem::path legacyExecutablePath(const std::filesystem::path& executable,
                                           const std::filesystem::path& gameFolder);

// The path's bytes in the active ANSI code page; empty when a character has
// no exact form there or the path (with its terminator) reaches 260 bytes.
std::string ansiPath(const std::filesystem::path& path);

}  // namespace lc
