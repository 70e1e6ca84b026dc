#pragma once
// DXVK, the Direct3D 9 implementation on Vulkan, ships in the game build as
// "d3d9.not_use_dll", which the game ignores. Switching it on places a copy
// as "d3d9.dll" beside the game; switching it off deletes that copy. Only the
// known build is ever copied, kept or deleted: any other "d3d9.dll" belongs to
// the player.
#include <windows.h>

#include <filesystem>
#include <functional>

#include "launcher/config/launcher_model.h"
#include "launcher/launch/damaged_graphics_settings.h"
#include "launcher/launch/tweak_files.h"

namespace lc {

// Fills buffer with the 32-bit system folder of a 64-bit Windows, as
// GetSystemWow64DirectoryW does: the length, 0 on failure (a 32-bit Windows).
using Wow64FolderQuery = std::function<UINT(wchar_t* buffer, UINT size)>;
UINT querySystemWow64Folder(wchar_t* buffer, UINT size);

// Whether "vulkan-1.dll" in the 32-bit system folder is a regular file (links
// followed). A folder name that does not fit 260 characters counts as none.
bool hasVulkanLoader32(const Wow64FolderQuery& query = querySystemWow64Folder);

// Where the tests step in; each empty member is the real call.
struct DxvkSeams {
    GameRunningTest gameRunning;         // lc::isGameRunningIn
    std::function<bool()> vulkanLoader;  // hasVulkanLoader32
    AsideMove move;                      // moveWithoutReplacing
    // Deletes a file; false on failure with the error in GetLastError.
    std::function<bool(const std::filesystem::path&)> remove;  // DeleteFileW
};

// True when the path is the known DXVK build (a regular file of its exact size
// and digest); raises the regular-file errors for a link or folder.
bool isKnownDxvkBuild(const std::filesystem::path& path);

// Switches DXVK on or off for one start with the project's starter profile:
// on when the player asked for it ("directXWrapper"), or after a start that
// crashed in D3D9On12 unless the player switched it off by hand. True when
// DXVK is active for this start; refusals raise a runtime error with a
// message and leave the game folder as it was.
bool applyDxvkSwitch(const LauncherModel& model, bool recoverD3d9On12Crash, const DxvkSeams& seams = {});

}  // namespace lc
