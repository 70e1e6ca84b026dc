#include "launcher/app/quick_play.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "core/launcher_log.h"
#include "core/path_forms.h"
#include "core/paths_under_root.h"
#include "core/text.h"
#include "install/manifest_mirrors.h"
#include "launcher/app/app.h"
#include "launcher/app/poll_settings.h"
#include "launcher/config/launcher_api_sources.h"
#include "launcher/config/launcher_document.h"
#include "launcher/config/nickname.h"
#include "launcher/launch/starter_profile.h"
#include "launcher/session/game_process.h"

namespace fs = std::filesystem;

namespace lc {
namespace {

constexpr std::wstring_view kQuickPlaySwitch = L"--quick-play";
constexpr std::wstring_view kGamePathOption = L"--game-path";
constexpr std::wstring_view kNicknameOption = L"--nickname";

constexpr wchar_t kConfirmFolderCaption[] = L"Быстрый вход на SELTIS";
constexpr wchar_t kConfirmFolderText[] =
    L"Ссылка быстрого входа выбрала другую папку игры, не ту, что сохранена в лаунчере:\n\n{folder}\n\n"
    L"В этой папке будут проверены и скачаны файлы игры. Продолжить?";

[[noreturn]] void usageError()
{
    throw std::runtime_error(kQuickPlayUsageMessage);
}

// What the walk over the command line has taken so far.
struct Taken {
    bool quickPlay = false;
    std::optional<std::wstring> folder;
    std::optional<std::wstring> nickname;
};

struct ValueOption {
    std::wstring_view name;
    std::optional<std::wstring> Taken::*slot;
};

constexpr std::array<ValueOption, 2> kValueOptions{{
    {kGamePathOption, &Taken::folder},
    {kNicknameOption, &Taken::nickname},
}};

// Each option exactly once and nothing else: a link must not be able to add
// an endpoint override or a mode switch behind the quick play.
Taken walkArguments(std::span<const std::wstring> arguments)
{
    Taken taken;
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        const std::wstring& element = arguments[at];
        if (element == kQuickPlaySwitch && !taken.quickPlay) {
            taken.quickPlay = true;
            continue;
        }
        const auto option = std::find_if(kValueOptions.begin(), kValueOptions.end(),
                                         [&](const ValueOption& o) { return o.name == element; });
        if (option == kValueOptions.end() || (taken.*option->slot) || at + 1 >= arguments.size()) usageError();
        taken.*option->slot = arguments[++at];
    }
    return taken;
}

// A folder below the root of a local drive, canonical, never a file. Only
// "X:\..." counts: a path relative to the current folder or drive, a share
// or a device path could name something other than what the link shows.
fs::path localGameFolder(const std::wstring& text, const DriveTypeQuery& driveType)
{
    if (splitPathRoot(text).kind != PathRootKind::Drive) usageError();
    fs::path folder(text);
    if (!folder.has_filename()) folder = folder.parent_path();
    const std::wstring root = text.substr(0, 2) + L"\\";
    const fs::path rest = folder.relative_path();
    const UINT type = driveType(root);
    if ((type != DRIVE_REMOVABLE && type != DRIVE_FIXED) || rest.empty())
        throw std::runtime_error(kQuickPlayFolderMessage);
    fs::path resolved = safePathUnder(fs::path(root), wideToUtf8(rest.native()));
    std::error_code error;
    if (fs::exists(resolved, error) && !fs::is_directory(resolved, error)) usageError();
    return resolved;
}

}  // namespace

std::optional<QuickPlayRequest> parseQuickPlayArguments(std::span<const std::wstring> arguments,
                                                        const DriveTypeQuery& driveType)
{
    const bool named = std::any_of(arguments.begin(), arguments.end(), [](const std::wstring& element) {
        return element == kQuickPlaySwitch || element == kGamePathOption || element == kNicknameOption;
    });
    if (!named) return std::nullopt;
    if (arguments.size() != 5) usageError();
    const Taken taken = walkArguments(arguments);
    // The rule is checked on the text as given, before normalising quietly
    // rewrites what the link asked for.
    if (!taken.quickPlay || !taken.folder || !taken.nickname || !isValidNickname(*taken.nickname)) usageError();
    return QuickPlayRequest{localGameFolder(*taken.folder, driveType), normalizeNickname(*taken.nickname)};
}

void beginQuickPlay(App& app, const QuickPlayRequest& request)
{
    try {
        app.quickPlay(request);
    } catch (const std::exception& error) {
        app.showMessage(kQuickPlayFailedTitle, utf8ToWideLenient(error.what()));
    }
}

bool App::quickPlayFolderConfirmed(const fs::path& folder)
{
    if (!model.gamePath.empty() && normalizedPathKey(fs::path(model.gamePath)) == normalizedPathKey(folder))
        return true;
    std::wstring text = kConfirmFolderText;
    replaceAll(text, L"{folder}", folder.native());
    return ui().messageBox(window, text, kConfirmFolderCaption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

void App::quickPlay(const QuickPlayRequest& request)
{
    const Server* server = findServerById(model.servers, kMainServerId);
    if (!server) throw std::runtime_error("Сервер SELTIS отсутствует в списке лаунчера.");
    const std::size_t index = static_cast<std::size_t>(server - model.servers.data());
    // A request that did not come through the parser (the self-check builds
    // its own) must not carry a nickname onto the starter's command line
    // that the rule refuses.
    if (!isValidNickname(request.nickname)) throw std::runtime_error(kQuickPlayUsageMessage);

    if (!isolated) {
        const auto snapshot = [&] {
            return seams_.preLaunchSnapshot ? seams_.preLaunchSnapshot(request.gamePath)
                                            : takePreLaunchSnapshot(request.gamePath);
        };
        std::error_code error;
        const bool folderExists = fs::is_directory(request.gamePath, error);
        if (session.live() || (folderExists ? snapshot().otherSessionRunning() : isGameRunningIn(request.gamePath)))
            throw std::runtime_error("Перед быстрым входом завершите текущую игровую сессию.");
        // A link can name any folder; nothing is downloaded into or swept
        // from one the player did not choose until they agree.
        if (!quickPlayFolderConfirmed(request.gamePath)) {
            logLine("Quick play: the player declined the game folder of the link");
            return;
        }
    }

    pendingModel = model;
    model.selectedServer = static_cast<std::int32_t>(index);
    model.nickname = request.nickname;
    if (model.nicknames.size() <= index) model.nicknames.resize(model.servers.size(), pendingModel->nickname);
    model.nicknames[index] = request.nickname;
    model.settings["selectedServerId"] = kMainServerId;
    model.gamePath = request.gamePath.native();
    model.executable = (request.gamePath / kStarterFileName).native();

    if (!isolated && (!starterProfileApplies(model, isOfficialManifestUrl) ||
                      !isOfficialLauncherApiUrl(textSetting(model.settings, "launcherApiUrl"))))
        throw std::runtime_error("Для быстрого входа нужен актуальный профиль клиента TREVALON.");

    recomputeInstallation();
    if (installState() == kPlay) {
        startPlay(false, false, true, false);
        return;
    }
    installFiles(selectionRepair(true), false);
}

}  // namespace lc
