#pragma once
// The last step of every Play request: a model copy prepared for the starter,
// the executable and the game folder checked, every game-folder change made
// in its fixed order, the command line built and the process started,
// directly or elevated through the shell. Of the game-folder changes only
// the ENB rename is undone when the start fails after it.
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "launcher/config/launcher_model.h"
#include "launcher/launch/enb_switch.h"
#include "launcher/launch/local_udp_port.h"
#include "launcher/launch/started_process.h"
#include "launcher/launch/starter_profile.h"
#include "launcher/launch/tweak_files.h"

namespace lc {

struct LaunchOptions {
    // The folder is the one where the last start crashed in D3D9On12.
    bool recoverD3d9On12Crash = false;
    // Give the starter the UI-status option when its build understands it.
    bool requestUiStatus = false;
    std::function<void(const std::wstring&)> progress;  // may be empty
};

inline constexpr std::wstring_view kUiStatusOption = L" --trevalon-ui-status-v1";

void reportProgress(const LaunchOptions& options, const std::wstring& text);

// The game-folder changes of a start, each empty member the real step.
struct GameFolderSteps {
    std::function<void(const std::filesystem::path&)> withdrawnSweep;           // removeWithdrawnCache
    std::function<LauncherModel(const LauncherModel&)> limitAdjuster;           // applyLimitAdjusterConfig
    std::function<void(const LauncherModel&)> damagedGraphicsSettings;          // setAsideInvalidGraphicsSettings
    std::function<int(const LauncherModel&)> helpOverlay;                       // applyHelpOverlay
    std::function<int(const LauncherModel&)> interfaceProfile;                  // applyInterfaceProfile
    std::function<bool(const LauncherModel&, bool recoverD3d9On12Crash)> dxvk;  // applyDxvkSwitch
    std::function<EnbSwitch(const LauncherModel&, const std::filesystem::path&)> enb;  // switchEnb
    std::function<void(const LauncherModel&)> crowdProfile;                            // applyCrowdProfile
    std::function<void(const LauncherModel&)> crowdRenderProfile;                      // applyCrowdRenderProfile
    std::function<void(const LauncherModel&)> foliage;                                 // applyFoliageSwitch
    std::function<void(const LauncherModel&)> referenceTimecycle;                      // applyReferenceTimecycle
};

// The two ways a process is started; false with the error in GetLastError.
using ShellExecuteCall = std::function<BOOL(SHELLEXECUTEINFOW& info)>;
using CreateProcessCall = std::function<BOOL(const wchar_t* application, wchar_t* commandLine, const wchar_t* folder,
                                             STARTUPINFOW& startup, PROCESS_INFORMATION& started)>;

// Where the tests step in; each empty member is the real call.
struct StartSeams {
    OfficialManifestTest isOfficialManifestUrl;  // lc::isOfficialManifestUrl
    GameRunningTest gameRunning;                 // lc::isGameRunningIn, before any change
    GameFolderSteps steps;
    // The starter's port is fixed; tests of this shared machine use one of
    // their own so that two of them never wait on each other.
    std::uint16_t starterUdpPort = kStarterUdpPort;
    ShellExecuteCall shellExecute;    // ShellExecuteExW
    CreateProcessCall createProcess;  // CreateProcessW
};

// Whether the player asked for the elevated start: "runAs" true and marked
// as the player's own in "userOverrides". A "runAs" that came with the
// project's defaults never elevates.
bool playerAskedForElevation(const nlohmann::json& settings);

// Starts the game for model. enbBackupFolder empty: the ENB switch's default.
// dxvkActive, when given, receives on success whether DXVK is on for this
// start. Raises a runtime error with the player's message on every failure.
StartedProcess startGameProcess(const LauncherModel& model, const std::filesystem::path& enbBackupFolder,
                                bool* dxvkActive, const std::atomic<bool>* cancel, LaunchOptions options,
                                const StartSeams& seams = {});

}  // namespace lc
