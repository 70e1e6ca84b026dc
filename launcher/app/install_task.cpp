// The one road that installs, verifies and updates the game folder: the
// refusals and preparations on the UI thread, then the manifest, the engine
// and the interface profile on the task thread, with the engine's reports
// shown in the progress overlay.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/files.h"
#include "core/paths_under_root.h"
#include "core/text.h"
#include "core/transfer_errors.h"
#include "install/install_transaction.h"
#include "install/manifest_mirrors.h"
#include "install/release_revision.h"
#include "install/withdrawn_cache.h"
#include "launcher/app/app.h"
#include "launcher/app/enb_manifest_entries.h"
#include "launcher/app/install_report_view.h"
#include "launcher/launch/enb_switch.h"
#include "launcher/launch/interface_profile.h"
#include "launcher/session/game_process.h"

namespace fs = std::filesystem;

namespace lc {
namespace {

constexpr wchar_t kListTitle[] = L"Получаем список файлов";
constexpr wchar_t kRequiredCheckTitle[] = L"Проверяем файлы после обновления лаунчера";
constexpr wchar_t kReadyResult[] = L"Файлы игры готовы.";
constexpr wchar_t kVerifyNoteTail[] = L" Проверка файлов игры не очищает Windows и автозагрузку.";
constexpr std::uint64_t kBytesPerMegabit = 125000;

// What the task takes with it from the UI thread; nothing of it changes
// while the task runs.
struct InstallJob {
    std::string source;
    std::string newest;
    fs::path folder;
    std::int32_t speedLimitMbit = 0;
    bool useEnb = false;
    std::uint64_t sequence = 0;
    LauncherModel model;
    std::optional<PlayRepair> repair;
    bool userVerify = false;
    std::wstring note;
    bool requiredCheck = false;
};

std::int32_t speedLimitSetting(const nlohmann::json& settings)
{
    const auto it = settings.find("speedLimit");
    if (it == settings.end() || !it->is_number_integer()) return 0;
    const std::int64_t value = it->get<std::int64_t>();
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, 0, INT32_MAX));
}

bool useEnbSetting(const nlohmann::json& settings)
{
    const auto it = settings.find("useEnb");
    return it != settings.end() && it->is_boolean() && it->get<bool>();
}

// A drive root, the launcher's own assets or a folder holding them would
// have the engine remove or replace files that are not the game's.
void requireSeparateFolder(const fs::path& folder, const fs::path& assetsRoot)
{
    const bool unsafe = folder.empty() || folder.relative_path().empty() ||
                        weaklyCanonicalPath(folder) == weaklyCanonicalPath(assetsRoot) ||
                        isPathInside(folder, assetsRoot);
    if (unsafe) throw std::runtime_error("Выберите отдельную папку для игры");
}

std::uint64_t steadyMs()
{
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The engine's reports, possibly from its worker threads: each one holds the
// task lock throughout, so the meter and the last texts are never touched by
// two reports at once, and a pause waits inside the gate.
StageProgress installSink(App& app)
{
    auto state = std::make_shared<InstallReportState>();
    return [&app, state](const InstallProgress& report) {
        std::unique_lock lock(app.taskMutex);
        // Bytes counted before a pause would make the first rate after it
        // far too low.
        if (app.pauseGate(lock, report, app.cancel)) state->meter.clear();
        InstallOverlay overlay{app.taskTitle, app.taskDetail, app.progress};
        showInstallReport(*state, report, steadyMs(), overlay);
    };
}

std::wstring runInstall(App& app, InstallJob& job)
{
    Manifest manifest = app.loadGameManifest(job.source, job.newest);
    if (job.repair && !revisionAtLeast(manifest.version, job.repair->version))
        throw std::runtime_error(
            "Зеркало предлагает сборку старее установленной. Повторите запуск после обновления раздачи.");
    {
        // Kept even when a later step fails: the mirror did publish it.
        std::lock_guard lock(app.taskMutex);
        app.polledRelease = GameRelease{job.source, manifest.version, job.sequence};
    }
    adaptEnbEntries(manifest, job.useEnb);

    InstallOptions options;
    options.speedLimit = static_cast<std::uint64_t>(job.speedLimitMbit) * kBytesPerMegabit;
    options.stage = installSink(app);
    options.source = job.source;
    // The required check must not change the folder before it has been
    // verified, and an explicit verify has swept already on the UI thread.
    options.sweepWithdrawnCache = !job.requiredCheck && (!job.userVerify || job.repair.has_value());
    options.environment = app.installEnvironment();
    install(job.folder, manifest, app.cancel, options);

    {
        GameFolderLock lock(job.folder);
        removeWithdrawnCache(job.folder);
        if (applyInterfaceProfile(job.model) == 2)
            throw std::runtime_error("Интерфейс применится после закрытия игры");
    }
    {
        std::lock_guard lock(app.taskMutex);
        app.verifiedFolder = job.folder;
        app.repairRequest = std::move(job.repair);
    }
    if (job.note.empty()) return kReadyResult;
    return job.note + kVerifyNoteTail;
}

}  // namespace

void App::installFiles(std::optional<PlayRepair> repair, bool userVerify)
{
    {
        // A second request would sweep and switch the folder under the
        // running task before startTask dropped it.
        std::lock_guard lock(taskMutex);
        if (busy) return;
    }
    const bool requiredCheck = verificationRequired;
    // An empty folder is refused by the folder rule below instead of being
    // told to close a game.
    if (gameCountsAsRunning()) throw std::runtime_error("Закройте игру перед обновлением файлов");

    auto job = std::make_shared<InstallJob>();
    job->source = manifestSource();
    job->newest = newestKnownVersion(job->source);
    job->folder = fs::path(model.gamePath);
    requireSeparateFolder(job->folder, assetsRoot);

    if (!requiredCheck) {
        try {
            removeWithdrawnCache(job->folder);
        } catch (const WithdrawnGameFileError& error) {
            // An explicit verify still runs and reports the file; a Play
            // flow or an automatic check must not go on past it.
            if (!userVerify || repair) throw;
            job->note = utf8ToWide(error.what());
        }
    }
    if (!isolated && fs::exists(job->folder)) applyEnbSetting(model);

    job->useEnb = useEnbSetting(model.settings);
    job->speedLimitMbit = speedLimitSetting(model.settings);
    job->sequence = ++releasePollSequence;
    job->model = model;
    job->repair = std::move(repair);
    job->userVerify = userVerify;
    job->requiredCheck = requiredCheck;

    startTask(requiredCheck ? kRequiredCheckTitle : kListTitle, [this, job] { return runInstall(*this, *job); },
              true);
    requiredCheckRunning = requiredCheck;
}

Manifest App::loadGameManifest(const std::string& source, std::string_view requiredRevision)
{
    if (source.empty()) throw std::runtime_error("Не задан адрес сборки игры");
    if (source.size() > 7 && source.starts_with("https://")) {
        const MirrorProgress fetchProgress = [this](std::uint64_t bytes, std::uint32_t mirror) {
            std::lock_guard lock(taskMutex);
            progress = -1.0;
            taskTitle = kListTitle;
            taskDetail = manifestFetchDetail(bytes, mirror);
        };
        return remoteManifest(utf8ToWide(source), cancel, fetchProgress, requiredRevision);
    }
    return parseManifestText(readFileText(fs::path(utf8ToWide(source))));
}

}  // namespace lc
