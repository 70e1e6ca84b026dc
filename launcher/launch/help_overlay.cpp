#include "launcher/launch/help_overlay.h"

#include <stdexcept>

#include "core/files.h"
#include "core/sha256.h"
#include "core/text.h"
#include "core/win_error.h"
#include "launcher/launch/game_file_guards.h"
#include "launcher/launch/user_png.h"
#include "core/path_forms.h"

namespace lc {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kBaseDamaged = "Резерв стандартной подсказки F1 повреждён";
constexpr const char* kBaseDamagedVerify = "Резерв стандартной подсказки F1 повреждён. Выполните проверку игры.";
constexpr const char* kPendingHash = "pendingHash";

struct HelpPaths {
    fs::path live;
    fs::path overrides;
    fs::path base;
    fs::path state;
};

HelpPaths helpPaths(const fs::path& folder)
{
    HelpPaths paths;
    paths.live = (folder / utf8ToWide(kHelpImagePath)).make_preferred();
    paths.overrides = folder / L".launcher-overrides";
    paths.base = paths.overrides / L"f1-help-base.png";
    paths.state = paths.overrides / L"f1-help.json";
    return paths;
}

void requireBase(const HelpPaths& paths, const json& state, const char* message)
{
    checkHelpImagePath(paths.base, false);
    if (sha256File(paths.base) != state.value("baseHash", std::string())) throw std::runtime_error(message);
}

}  // namespace

void copyHelpImage(const fs::path& source, const fs::path& target, const TweakSeams& seams)
{
    checkHelpImagePath(source, false);
    checkHelpImagePath(target, true);
    const fs::path temp = target.native() + L".new";
    checkHelpImagePath(temp, true);
    copyFileOverwriting(source, temp);
    // The temporary file stays behind on a failed move; the next copy
    // overwrites it.
    if (!seams.replace(temp, target)) throwLastError("Не удалось сохранить изображение F1");
}

json readHelpOverlayState(const fs::path& path)
{
    checkHelpImagePath(path, false);
    if (fileStatus(path).size > kMaxHelpStateBytes) throw std::runtime_error("Некорректные настройки изображения F1");
    return json::parse(readFileText(path));
}

int applyHelpOverlay(const LauncherModel& model, const TweakSeams& seams)
{
    if (model.gamePath.empty()) return 0;
    const fs::path folder = absoluteNormalPath(model.gamePath);
    if (seams.gameRunsIn(folder)) return 2;

    const HelpPaths paths = helpPaths(folder);
    checkHelpImagePath(paths.live, false);
    checkHelpImagePath(paths.overrides, true);
    const bool hadState = pathExists(paths.state);
    json state = hadState ? readHelpOverlayState(paths.state) : json::object();
    const json stateBefore = state;
    const std::string liveHash = sha256File(paths.live);
    const bool active = state.value("active", false);
    const std::string appliedHash = state.value("appliedHash", std::string());
    // The image a run was placing when it stopped before it could record the
    // result: when it is the live image, the launcher put it there.
    const std::string pendingHash = state.value(kPendingHash, std::string());
    const bool pendingLive = !pendingHash.empty() && pendingHash == liveHash;

    if (!model.settings.value("replaceHelp", false)) {
        if (!active && !pendingLive) return 0;
        if (appliedHash == liveHash || pendingLive) {
            requireBase(paths, state, kBaseDamagedVerify);
            if (seams.gameRunsIn(folder)) return 2;
            copyHelpImage(paths.base, paths.live, seams);
        }
        // Otherwise the live image is no longer the one the launcher placed
        // and stays as it is.
        state["active"] = false;
        state.erase(kPendingHash);
        writeJsonAtomic(paths.state, state);
        return 1;
    }

    const std::string imageText = model.settings.value("helpImage", std::string());
    if (imageText.empty()) throw std::runtime_error("Сначала выберите PNG для подсказки F1");
    const fs::path image(utf8ToWide(imageText));
    validateUserPng(image);
    const std::string imageHash = sha256File(image);

    if (active && appliedHash == liveHash && liveHash == imageHash) {
        requireBase(paths, state, kBaseDamaged);
        return 0;
    }

    createDirectories(paths.overrides);
    checkHelpImagePath(paths.overrides, false);
    const bool launcherPlacedLive =
        (appliedHash == liveHash || pendingLive) && liveHash != state.value("baseHash", std::string());
    if (!launcherPlacedLive) {
        copyHelpImage(paths.live, paths.base, seams);
        state["baseHash"] = liveHash;
    } else if (!pathExists(paths.base)) {
        // The live image is the player's one placed earlier: saving it as the
        // game's original would lose the game's image for good. A
        // verification puts the game's image back, which then becomes the base.
        throw std::runtime_error(kBaseDamagedVerify);
    } else {
        requireBase(paths, state, kBaseDamaged);
    }

    if (seams.gameRunsIn(folder)) return 2;
    // Recorded before the copy: after a run stopped between the copy and the
    // state, the next one must not save the player's image as the game's.
    state[kPendingHash] = imageHash;
    writeJsonAtomic(paths.state, state);
    try {
        copyHelpImage(image, paths.live, seams);
        if (sha256File(paths.live) != imageHash)
            throw std::runtime_error("Изображение F1 изменилось во время копирования");
        validateUserPng(paths.live);
        state["active"] = true;
        state["appliedHash"] = imageHash;
        state.erase(kPendingHash);
        writeJsonAtomic(paths.state, state);
    } catch (...) {
        // The game's image first: should this fail, the pending record still
        // tells the next run whose image is in place.
        copyHelpImage(paths.base, paths.live, seams);
        if (hadState)
            writeJsonAtomic(paths.state, stateBefore);
        else
            removeFileIfPresent(paths.state);
        throw;
    }
    return 1;
}

bool helpOverlayFileAccepted(const fs::path& gameFolder, const ManifestFile& entry) noexcept
{
    try {
        if (entry.path != kHelpImagePath) return false;
        const HelpPaths paths = helpPaths(gameFolder);
        const json state = readHelpOverlayState(paths.state);
        if (!state.value("active", false) || state.value("baseHash", std::string()) != entry.sha256) return false;
        checkHelpImagePath(paths.base, false);
        checkHelpImagePath(paths.live, false);
        return sha256File(paths.base) == entry.sha256 &&
               sha256File(paths.live) == state.value("appliedHash", std::string());
    } catch (...) {
        return false;
    }
}

}  // namespace lc
