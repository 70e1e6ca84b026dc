#pragma once
// Small records the application object keeps and hands between the UI thread
// and its background task.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "launcher/session/game_session.h"
#include "launcher/session/launch_marker.h"
#include "render/renderer.h"

namespace lc {

// A published game build of one manifest source, tagged with the number of
// the poll or task that produced it so that an older answer never replaces a
// newer one.
struct GameRelease {
    std::string source;
    std::string version;
    std::uint64_t sequence = 0;
};

// What is installed in the selected game folder, as read from its receipt.
struct InstalledGameInfo {
    std::filesystem::path gamePath;
    std::string source;
    std::string version;
};

// A game folder and nickname named on the command line for one run.
struct QuickPlayRequest {
    std::filesystem::path gamePath;
    std::wstring nickname;
};

// The request to make a game folder ready and then play.
struct PlayRepair {
    std::filesystem::path folder;
    std::string source;
    std::int32_t serverId = 0;
    std::string version;
    bool quickPlay = false;
};

// What the launch task leaves for the UI thread: the tracker of the begun
// session and the folder's ".launch" marker, taken over by the completion.
struct LaunchedSession {
    GameSession session;
    std::unique_ptr<LaunchMarker> marker;
    bool pinnedDxvkActive = false;
};

// A Play request that waits behind the privacy notice: the arguments of
// App::startPlay in its order, and whether a launch waits at all.
struct PrivacyRequest {
    bool addressChecked = false;
    bool afterRepair = false;
    bool quickPlay = false;
    bool retryEntry = false;
    bool playPending = false;
};

// One clickable area of a painted native frame.
struct HitRegion {
    Box box;
    std::string id;
};

}  // namespace lc
