#include "launcher/app/app.h"

#include <algorithm>
#include <system_error>

#include "core/folders.h"
#include "core/release_folder.h"
#include "install/startup_catalog.h"
#include "launcher/config/nickname.h"

namespace fs = std::filesystem;

namespace lc {
namespace {

bool hasAssets(const fs::path& folder)
{
    std::error_code error;
    return fs::is_regular_file(folder / L"assets" / L"brand" / L"trevalon-wordmark.png", error);
}

bool sameFolder(const fs::path& a, const fs::path& b)
{
    std::error_code error;
    const bool same = fs::equivalent(a, b, error);
    return !error && same;
}

// The program's folder keeps the assets unless it has none, or it is the
// install folder itself (the installed launcher keeps its files per release).
// Isolated copies never move away from their own folder.
fs::path resolveAssetsRoot(const fs::path& root, bool isolated, const KnownFolderLookup& folders)
{
    const bool ownFolderWithout = !hasAssets(root);
    if (!ownFolderWithout && (isolated || !sameFolder(root, defaultInstallFolder(folders)))) return root;
    fs::path candidate = currentReleaseFolder(folders);
    if (!hasAssets(candidate)) candidate = defaultInstallFolder(folders);
    return hasAssets(candidate) ? candidate : root;
}

bool settingFlag(const nlohmann::json& settings, const char* key)
{
    const auto found = settings.find(key);
    return found != settings.end() && found->is_boolean() && found->get<bool>();
}

}  // namespace

App::App(const fs::path& root, bool isolatedMode, AppSeams seams)
    : assetsRoot(root), effect(GetTickCount(), specialNicknameKind), isolated(isolatedMode), seams_(std::move(seams))
{
    if (!seams_.knownFolders) seams_.knownFolders = shellKnownFolder;
    // The loader sees the program's own folder as the launcher root: the
    // assets root is resolved only afterwards.
    if (isolated || !seams_.places)
        loadLauncherConfiguration(model, assetsRoot, isolated, nlohmann::json::object());
    else
        loadLauncherConfiguration(model, assetsRoot, isolated, nlohmann::json::object(), *seams_.places);

    assetsRoot = resolveAssetsRoot(root, isolated, seams_.knownFolders);
    carouselSwitchMs = nowMs();
    savedNickname = model.nickname;
    lastCommittedNickname = model.nickname;
    graphicsPending = settingFlag(model.settings, "graphicsPending");
    interfacePending = settingFlag(model.settings, "interfacePending");
    packagedVersionFloor = std::max(startupCatalogVersion(assetsRoot / L"assets" / L"runtime" / L"game-startup.json"),
                                    std::string(kPublishedVersionFloor));
    recomputeInstallation();
}

App::~App()
{
    cancel.exchange(true);
    pollsStopping.exchange(true);
    {
        std::lock_guard lock(taskMutex);
        if (paused) {
            paused = false;
            pauseCondition.notify_all();
        }
    }
    // A running task ends at its next cancel check; a poll thread runs one
    // bounded network pass and ends by itself.
    for (std::thread* thread : {&taskThread, &queryThread, &apiThread})
        if (thread->joinable()) thread->join();
}

std::uint64_t App::nowMs() const
{
    return seams_.clock ? seams_.clock() : GetTickCount64();
}

std::thread App::startThread(std::function<void()> body)
{
    if (seams_.startThread) return seams_.startThread(std::move(body));
    return std::thread(std::move(body));
}

// Every repaint is this one call: the whole client area, no erase (the
// frame paints every pixel).
void App::invalidate() const
{
    if (window) InvalidateRect(window, nullptr, FALSE);
}

}  // namespace lc
