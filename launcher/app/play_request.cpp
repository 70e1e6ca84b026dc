// One Play attempt: the road is chosen on the UI thread from what the launcher
// already knows; whatever needs the network or the game folder runs as the
// one background task, which leaves its outcome in the task slots for the
// completion on the UI thread to continue from.
#include <windows.h>

#include <algorithm>
#include <stdexcept>

#include "core/files.h"
#include "core/launcher_log.h"
#include "core/text.h"
#include "install/installed_state.h"
#include "install/manifest.h"
#include "install/manifest_mirrors.h"
#include "install/release_revision.h"
#include "install/startup_check.h"
#include "install/withdrawn_cache.h"
#include "launcher/app/app.h"
#include "launcher/config/launcher_api_fetch.h"
#include "launcher/config/launcher_api_sources.h"
#include "launcher/config/launcher_document.h"
#include "launcher/launch/starter_profile.h"
#include "launcher/session/previous_session.h"

namespace fs = std::filesystem;

namespace lc {
namespace {

// Turns one press of Play into an immediate installFiles call, a privacy prompt or a background
// task. App::startPlay tests the roads in a fixed order and takes the first that fits; LookupTask
// fetches the launcher document, PreparationTask checks the game folder. The tasks work on values
// copied when they start and write their outcome to App fields under taskMutex. The afterRepair
// flag travels through every road, so an attempt that already follows a repair fails with an error
// instead of asking for another one.
constexpr std::int64_t kBytesPerMegabit = 125000;

constexpr wchar_t kLookupTitle[] = L"Получаем адрес SELTIS";
constexpr wchar_t kPreparationTitle[] = L"Подготавливаем запуск";
constexpr wchar_t kReadyResult[] = L"Игра готова к запуску.";

std::string stringSetting(const nlohmann::json& settings, const char* key)
{
    const auto found = settings.find(key);
    return found != settings.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The setting is in megabits per second; anything but a whole number, and
// anything below zero, means no limit.
std::int64_t speedLimitOf(const nlohmann::json& settings)
{
    const auto found = settings.find("speedLimit");
    if (found == settings.end() || !found->is_number_integer()) return 0;
    // The JSON library keeps unsigned and signed integers apart. A huge unsigned value is cut to
    // the cap before the cast, since it could otherwise turn negative and read as no limit.
    const std::int64_t megabits = found->is_number_unsigned()
                                      ? static_cast<std::int64_t>(std::min<std::uint64_t>(
                                            found->get<std::uint64_t>(), INT64_MAX / kBytesPerMegabit))
                                      : found->get<std::int64_t>();
    // The cap is INT64_MAX divided by the factor, so the product cannot overflow. A setting of 20
    // gives 2500000 bytes per second, and -5 is clamped to 0.
    return std::clamp<std::int64_t>(megabits, 0, INT64_MAX / kBytesPerMegabit) * kBytesPerMegabit;
}

// The result refers into model.servers, so it is valid only while that list stays unchanged. The
// tasks therefore get the server's id and not this reference.
const Server& selectedServerOf(const LauncherModel& model)
{
    // The negative test comes first because -1 cast to size_t would be a huge index.
    if (model.selectedServer < 0 || static_cast<std::size_t>(model.selectedServer) >= model.servers.size())
        throw std::runtime_error("Выберите сервер для входа в игру.");
    return model.servers[static_cast<std::size_t>(model.selectedServer)];
}

// The same range check as selectedServerOf, but a missing selection answers false instead of
// throwing.
bool selectedIsMainRoster(const LauncherModel& model)
{
    return model.selectedServer >= 0 && static_cast<std::size_t>(model.selectedServer) < model.servers.size() &&
           model.servers[static_cast<std::size_t>(model.selectedServer)].mainRoster;
}

// Waits up to a second before the one retry of the document fetch, in steps
// short enough that a cancel is seen at once.
void pauseBeforeRetry(const std::atomic_bool& cancel)
{
    for (int step = 0; step < 10 && !cancel; ++step) Sleep(100);
}

// Fetches a fresh launcher document before the game is prepared. It holds its own copy of the
// model, so the worker thread never touches the live one.
struct LookupTask {
    App* app;
    LauncherModel model;
    std::string launcherApiUrl;
    bool quickPlay;
    bool retryEntry;
    bool afterRepair;

    std::wstring operator()()
    {
        if (app->cancel) throw std::runtime_error("Запуск отменён");
        nlohmann::json document;
        try {
            document = loadLauncherDocument(model, launcherApiUrl, true, &app->cancel);
        } catch (const std::exception&) {
            // A failure that follows a cancel is passed on at once; neither the fallback nor the
            // second fetch may run then.
            if (app->cancel) throw;
            // On a retry entry with a main-roster server selected, the attempt goes on without a
            // new document: the variable stays a JSON null and is handed over as such.
            if (retryEntry && selectedIsMainRoster(model)) {
                logLine("Play retry: keeping the accepted VORN route after roster refresh failed");
            } else {
                pauseBeforeRetry(app->cancel);
                if (app->cancel) throw;
                // The second fetch has no handler of its own, so its error ends the task.
                document = loadLauncherDocument(model, launcherApiUrl, true, &app->cancel);
            }
        }
        if (!selectedIsMainRoster(model))
            throw std::runtime_error("SELTIS отсутствует в актуальном списке серверов. Попробуйте позже.");
        // The lock is taken only after the network work, so the UI thread never waits on a
        // download to read the task fields.
        std::lock_guard lock(app->taskMutex);
        app->fetchedLauncherDocument = std::move(document);
        app->lookupArgB = afterRepair;
        app->lookupArgC = quickPlay;
        return {};
    }
};

// Decides on the worker thread whether the installed game can start as it is. A run ends in one of
// three ways: repairRequest is filled and the result text is empty, playRequest is filled together
// with the folder lock, or an exception carries the reason.
struct PreparationTask {
    App* app;
    fs::path folder;
    std::string source;
    std::string newest;
    std::string installed;
    fs::path startupCatalogPath;
    bool profile;
    bool legacyProbe;
    std::int64_t speedLimit;
    std::uint64_t sequence;
    std::int32_t serverId;
    bool afterRepair;
    bool quickPlay;

    PlayRepair request(std::string version) const { return {folder, source, serverId, std::move(version), quickPlay}; }

    // Runs with taskMutex held.
    void requestRepair(const std::string& version) const
    {
        // A repair has just run for this attempt, so asking for another could go round forever.
        // The throw leaves the caller's lock guard to release taskMutex.
        if (afterRepair)
            throw std::runtime_error("Во время проверки появилась другая версия игры. Запустите обновление.");
        // Both versions are compared as plain strings, and the one that sorts higher is requested,
        // so the repair never names a version sorting below the installed one.
        app->repairRequest = request(std::max(version, installed));
    }

    // An empty result means the published version is unknown, and the caller then goes on to the
    // folder checks. Only the legacy probe asks the network here; a source that is not https is
    // read as a local manifest file.
    std::string publishedVersion() const
    {
        if (legacyProbe) {
            if (app->cancel) throw std::runtime_error("Cancelled");
            return remoteReleaseVersion(utf8ToWide(source), newest);
        }
        if (source.starts_with("https://")) return {};
        try {
            return parseManifestText(readFileText(utf8ToWide(source))).version;
        } catch (const std::exception&) {
            // An unreadable local manifest only leaves the published build
            // unknown; the start-up check still decides on the folder.
            return {};
        }
    }

    void closePreviousSession() const
    {
        // Quick play has no session to close here: App::quickPlay already refuses to begin while a
        // game is running in the folder.
        if (!app->isolated && !quickPlay) closePreviousGameSession(folder, app->cancel);
    }

    std::wstring operator()()
    {
        const std::string published = publishedVersion();
        if (!published.empty()) {
            std::lock_guard lock(app->taskMutex);
            // The release is recorded before the comparison, so it stays known even when
            // requestRepair throws on the next step.
            app->polledRelease = GameRelease{source, published, sequence};
            if (published != installed) {
                requestRepair(published);
                return {};
            }
        }
        if (app->cancel) throw std::runtime_error("Cancelled");
        // Holds the game folder from the check until the completion takes it over through
        // taskLock. An early return or an exception releases it.
        std::unique_ptr<GameFolderLock> lock;
        if (profile) {
            closePreviousSession();
            // Called without taskMutex, because the progress callback locks that mutex itself. The
            // cast of the speed limit is harmless, as speedLimitOf never returns a negative
            // number.
            GameStartupCheck check = prepareGameStartup(
                folder, source, installed, startupCatalogPath, app->cancel, static_cast<std::uint64_t>(speedLimit),
                [app = app](const InstallProgress& report) { app->reportPreparationProgress(report); },
                app->installEnvironment());
            if (check.needsFullVerification) {
                if (afterRepair)
                    throw std::runtime_error(
                        "Профиль клиента остался несовместимым после полной проверки. Если в папке есть сторонние "
                        "модули, выберите отдельную папку для установки игры.");
                std::lock_guard guard(app->taskMutex);
                // Full verification targets the installed version itself, so the files are checked
                // against the build the folder already claims to hold.
                app->repairRequest = request(installed);
                return {};
            }
            if (!check.requiredVersion.empty()) {
                std::lock_guard guard(app->taskMutex);
                requestRepair(check.requiredVersion);
                app->polledRelease = GameRelease{source, check.requiredVersion, sequence};
                return {};
            }
            if (check.lock) lock = std::make_unique<GameFolderLock>(std::move(*check.lock));
        } else {
            lock = std::make_unique<GameFolderLock>(folder);
            // The version is read again under the folder lock, since the folder may have changed
            // after the UI thread copied its install record.
            if (installedVersion(folder, source) != installed)
                throw std::runtime_error("Проверьте файлы в выбранной папке игры");
            closePreviousSession();
        }
        app->prepareComponents(folder);
        std::lock_guard guard(app->taskMutex);
        // The request, its flag and the lock are set under one guard, so the UI thread cannot see
        // a play request without the lock that belongs to it.
        app->playRequest = request(installed);
        app->playAfterRepair = afterRepair;
        app->taskLock = std::move(lock);
        return kReadyResult;
    }
};

struct PreparationStage {
    const char* stage;
    const wchar_t* title;
    const wchar_t* detail;  // null: the report's path
    enum class Bar { Unknown, Files, Bytes, Full } bar;
};

// Maps a stage name from the installer to what the player sees. An empty detail clears the line,
// while a null one shows the file path of the report.
constexpr PreparationStage kPreparationStages[] = {
    {"startup_manifest", L"Получаем список файлов запуска", L"Подключаемся к раздаче игры…",
     PreparationStage::Bar::Unknown},
    {"verify", L"Проверяем запуск игры", L"Проверяем файлы подключения и окна входа.", PreparationStage::Bar::Files},
    {"download", L"Восстанавливаем файлы запуска", nullptr, PreparationStage::Bar::Bytes},
    {"bundle_download", L"Восстанавливаем файлы запуска", nullptr, PreparationStage::Bar::Bytes},
    {"cache", L"Восстанавливаем файлы запуска", nullptr, PreparationStage::Bar::Bytes},
    {"unpack", L"Восстанавливаем файлы запуска", nullptr, PreparationStage::Bar::Bytes},
    {"install", L"Устанавливаем исправленные файлы", nullptr, PreparationStage::Bar::Files},
    {"done", L"Подготавливаем запуск", L"", PreparationStage::Bar::Full},
};

// Gives a fraction of the work, or -1 when it cannot be measured. Three files of twelve give 0.25;
// a file total of zero gives 0, but a byte total of zero gives -1.
double barOf(PreparationStage::Bar bar, const InstallProgress& report)
{
    switch (bar) {
    case PreparationStage::Bar::Files:
        return report.total == 0 ? 0.0 : static_cast<double>(report.done) / static_cast<double>(report.total);
    case PreparationStage::Bar::Bytes:
        return report.totalBytes == 0 ? -1.0
                                      : static_cast<double>(report.bytes) / static_cast<double>(report.totalBytes);
    case PreparationStage::Bar::Full:
        return 1.0;
    case PreparationStage::Bar::Unknown:
        break;
    }
    return -1.0;
}

}  // namespace

// Runs on the worker thread for each installer report. A stage missing from the table leaves the
// title, detail and bar of the previous report in place.
void App::reportPreparationProgress(const InstallProgress& report)
{
    std::unique_lock lock(taskMutex);
    (void)pauseGate(lock, report, cancel);
    progressShown = true;
    for (const PreparationStage& row : kPreparationStages) {
        if (report.stage != row.stage) continue;
        taskTitle = row.title;
        taskDetail = row.detail ? std::wstring(row.detail) : utf8ToWideLenient(report.path);
        progress = barOf(row.bar, report);
        return;
    }
}

void App::startPlay(bool addressChecked, bool afterRepair, bool quickPlay, bool retryEntry)
{
    // The arguments of this attempt go along with the prompt, and nothing in the folder or on the
    // network has been touched yet.
    if (!isolated && starterProfileApplies(model, isOfficialManifestUrl) && !privacyPassed) {
        openPrivacy({addressChecked, afterRepair, quickPlay, retryEntry, true});
        return;
    }
    const fs::path folder = model.gamePath;
    // A required verification goes before the version checks, because the install record cannot be
    // relied on until the files have been checked.
    if (verificationRequired) {
        const std::string source = manifestSource();
        installFiles(PlayRepair{folder, source, selectedServerOf(model).id, newestKnownVersion(source), quickPlay},
                     false);
        return;
    }
    removeWithdrawnCache(folder);

    const std::string source = manifestSource();
    const std::string newest = newestKnownVersion(source);
    const std::string installed = installRecord.version;
    const fs::path startupCatalogPath = assetsRoot / L"assets" / L"runtime" / L"game-startup.json";
    const bool profile = starterProfileApplies(model, isOfficialManifestUrl);
    const Server& server = selectedServerOf(model);
    const std::string launcherApiUrl = stringSetting(model.settings, "launcherApiUrl");

    // The lookup runs only for the main server with an official API address, on a retry or when
    // the server differs from the built-in entry. addressChecked keeps an attempt from looking the
    // address up a second time.
    if (!isolated && !addressChecked && profile && server.id == kMainServerId &&
        isOfficialLauncherApiUrl(launcherApiUrl) && (retryEntry || server.differsFromBuiltInMain())) {
        startTask(kLookupTitle, LookupTask{this, model, launcherApiUrl, quickPlay, retryEntry, afterRepair}, true);
        return;
    }
    // An outdated client goes straight to installation without a preparation task. An empty
    // installed version does not count as outdated and is left to the preparation.
    if (profile && isOfficialManifestUrl(source) && !installed.empty() && !revisionAtLeast(installed, newest)) {
        if (afterRepair) throw std::runtime_error("Клиент остался устаревшим. Проверьте доступность обновления.");
        installFiles(PlayRepair{folder, source, server.id, newest, quickPlay}, false);
        return;
    }
    const bool legacyProbe = !isolated && profile && !server.differsFromBuiltInMain() && !isReleaseRevision(installed);
    const std::int64_t speedLimit = speedLimitOf(model.settings);
    // Raised on the UI thread, so the release this task reports carries a number of its own, later
    // than those handed out before it.
    const std::uint64_t sequence = ++releasePollSequence;
    if (!isolated) logLine("Play: preparing verified game files");
    startTask(kPreparationTitle,
              PreparationTask{this, folder, source, newest, installed, startupCatalogPath, profile, legacyProbe,
                              speedLimit, sequence, server.id, afterRepair, quickPlay},
              true);
}

}  // namespace lc
