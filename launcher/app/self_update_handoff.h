#pragma once
// The launcher's side of the self-update hand-off: it starts its updater's
// service in the background, notices the release that service has staged,
// and, when the player asks for it, echoes the offer back as the restart
// request before it closes. The launcher never installs anything itself.
#include <filesystem>
#include <optional>

#include "launcher/launch/installed_launcher.h"
#include "launcher/launch/started_process.h"

namespace lc {

// The offer in "ready.json": only while its file is at most 512 bytes, names
// a version newer than this build, and its process is alive and is the
// updater of this build's release folder. Never throws, never logs.
std::optional<ReadyFile> readUpdateReady(const InstalledLauncherPlaces& places = {}) noexcept;

// Writes "restart-request.json" with the offer's content when "ready.json"
// still holds that very offer; false (nothing written) for a stale offer.
// A failed write throws the atomic writer's error.
bool requestLauncherRestart(const ReadyFile& offer, const InstalledLauncherPlaces& places = {});

// Starts "TrevalonUpdater.exe --launcher-self-update" from this build's
// release folder when running (empty: this program) is an installed,
// registered launcher and that updater carries this build's version; an
// empty result otherwise. Throws when the start or a folder look-up fails.
StartedProcess startBackgroundUpdate(const InstalledLauncherPlaces& places = {},
                                     const std::filesystem::path& running = {});

}  // namespace lc
