#include "install/install_transaction.h"

#include <windows.h>

#include <chrono>
#include <exception>
#include <memory>
#include <stdexcept>

#include "builddata/pinned_resource_variant.h"
#include "core/files.h"
#include "core/fs_error.h"
#include "core/launcher_log.h"
#include "core/path_forms.h"
#include "core/paths_under_root.h"
#include "core/sha256.h"
#include "core/text.h"
#include "install/canonical_path.h"
#include "install/game_folder_lock.h"
#include "install/installed_state.h"
#include "install/manifest_mirrors.h"
#include "install/object_bundles.h"
#include "install/removal_plan.h"
#include "install/startup_catalog.h"
#include "install/transfer_slots.h"
#include "install/withdrawn_cache.h"

namespace fs = std::filesystem;

namespace lc {
namespace {

constexpr char kCancelled[] = "Cancelled";
constexpr std::string_view kPinnedResourcePath = "data/brenova_resources.dat";
constexpr std::uint64_t kPinnedLocalVariantSize = 3583;
constexpr std::string_view kIncompatibleHandlerPath = "_qrdhandling.asi";
constexpr auto kVerifyReportInterval = std::chrono::milliseconds(50);

// A failure that is no standard exception has no text of its own; the player
// still needs a sentence before the backup folder's path.
constexpr char kUnknownFailure[] = "Установка прервана";

void report(const StageProgress& stage, std::string_view name, std::string_view path, std::uint64_t done,
            std::uint64_t total, std::uint64_t bytes = 0, std::uint64_t totalBytes = 0)
{
    if (stage) stage(InstallProgress{std::string(name), std::string(path), done, total, bytes, totalBytes});
}

void throwIfCancelled(const std::atomic_bool& cancel)
{
    if (cancel.load()) throw std::runtime_error(kCancelled);
}

// An answer that cannot be had counts as running: the folder is left alone.
bool gameRunning(const InstallEnvironment& environment, const fs::path& folder)
{
    return !environment.isGameRunning || environment.isGameRunning(folder);
}

void notify(const InstallEnvironment& environment, TransactionPoint point, const fs::path& target)
{
    if (environment.hook) environment.hook(point, target);
}

// The live file's kind before it is replaced: absent, a file, or something
// that must not be replaced.
enum class LiveKind { Absent, File, Folder };

LiveKind liveKind(const fs::path& target, const char* operation)
{
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return LiveKind::Absent;
        throw FileSystemError(operation, target, error);
    }
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return LiveKind::Folder;
    return LiveKind::File;
}

std::string failureText(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return kUnknownFailure;
    }
}

// The "verify" reports of an install: the first and the last file always,
// the ones between at most once per 50 ms.
VerifyProgress verifyRelay(const StageProgress& stage, const Manifest& manifest)
{
    if (!stage) return {};
    auto last = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    return [&stage, &manifest, last](std::uint64_t done, std::uint64_t total, std::uint64_t index) {
        const auto now = std::chrono::steady_clock::now();
        if (done != 1 && done != total && now - *last < kVerifyReportInterval) return;
        *last = now;
        report(stage, "verify", manifest.files.at(index).path, done, total);
    };
}

// The replace phase of one install: runs on the install's thread alone,
// after every worker has joined.
class Transaction {
public:
    Transaction(const fs::path& game, const fs::path& backupFolder, const std::atomic_bool& cancel,
                const StageProgress& stage, const InstallEnvironment& environment, std::size_t steps)
        : game_(game),
          backupFolder_(backupFolder),
          cancel_(cancel),
          stage_(stage),
          environment_(environment),
          total_(steps)
    {
        log_.reserve(steps);
    }

    // Runs body; on any failure the recorded steps are undone and the
    // failure passes on, or, when the undo was incomplete, a failure naming
    // the backup folder that still holds the saved files.
    template <class Body>
    void run(Body&& body)
    {
        try {
            body(*this);
        } catch (...) {
            undo(std::current_exception());
        }
    }

    // The state file goes into the backup folder just before the first game
    // file changes, so that a folder left half-changed by a kill no longer
    // claims the old build. A run that changes no game file keeps it in
    // place and creates no backup folder: nothing would ever delete one.
    void saveStateFileBeforeFirstChange(const fs::path& stateFile) { stateFile_ = stateFile; }

    void reportInstallStep(const std::string& path)
    {
        throwIfCancelled(cancel_);
        report(stage_, "install", path, step_, total_);
        ++step_;
    }

    void replace(const PendingFile& file)
    {
        reportInstallStep(file.entry.path);
        saveStateFile();
        RollbackEntry& entry = log_.emplace_back();
        entry.target = safePathUnder(game_, file.entry.path);
        entry.ready = file.readyPath;
        notify(environment_, TransactionPoint::BeforeFile, entry.target);
        createDirectories(entry.target.parent_path());
        switch (liveKind(entry.target, "exists")) {
            case LiveKind::Absent:
                break;
            case LiveKind::File:
                // The checked join costs a few file-system calls per path
                // component: made only for the files that are actually saved.
                entry.backup = safePathUnder(backupFolder_, file.entry.path);
                moveToBackup(entry);
                notify(environment_, TransactionPoint::BackedUp, entry.target);
                break;
            case LiveKind::Folder:
                throw std::runtime_error("Путь занят папкой: " + file.entry.path);
        }
        moveFileRetrying(entry.ready, entry.target);
        entry.installed = true;
        notify(environment_, TransactionPoint::Installed, entry.target);
    }

    // Only a regular file carrying one of the removal's digests goes; any
    // other file of that name is the player's and stays.
    void remove(const ManifestRemoval& removal)
    {
        throwIfCancelled(cancel_);
        report(stage_, "install", removal.path, step_, total_);
        ++step_;
        const fs::path target = safePathUnder(game_, removal.path);
        if (liveKind(target, "status") != LiveKind::File) return;
        const std::string digest = hashFile(target, &cancel_);
        bool listed = false;
        for (const auto& hash : removal.hashes) listed = listed || hash == digest;
        if (!listed) return;
        saveStateFile();
        RollbackEntry& entry = log_.emplace_back();
        entry.target = target;
        entry.backup = safePathUnder(backupFolder_, removal.path);
        moveToBackup(entry);
        notify(environment_, TransactionPoint::Removed, target);
    }

private:
    void saveStateFile()
    {
        if (stateFile_.empty() || stateMoved_) return;
        createDirectories(backupFolder_);
        moveFileRetrying(stateFile_, backupFolder_ / kInstalledStateFile);
        stateMoved_ = true;
        notify(environment_, TransactionPoint::StateMoved, stateFile_);
    }

    void undo(const std::exception_ptr& failure)
    {
        bool complete = rollBack(log_);
        if (stateMoved_ && complete) {
            try {
                moveFileRetrying(backupFolder_ / kInstalledStateFile, game_ / kInstalledStateFile);
            } catch (...) {
                complete = false;
            }
        }
        if (complete) std::rethrow_exception(failure);
        logLine("Install rollback incomplete, saved files remain in " + wideToUtf8(backupFolder_.native()));
        throw std::runtime_error(failureText(failure) + ". Резервная копия: " + wideToUtf8(backupFolder_.native()));
    }

    const fs::path& game_;
    const fs::path& backupFolder_;
    const std::atomic_bool& cancel_;
    const StageProgress& stage_;
    const InstallEnvironment& environment_;
    std::vector<RollbackEntry> log_;
    std::size_t step_ = 0;
    std::size_t total_;
    fs::path stateFile_;  // empty: the state file stays where it is
    bool stateMoved_ = false;
};

// Refuses an official install while an unknown copy of the incompatible
// handler module sits in the folder: its version cannot be told, so it is
// neither replaced nor removed, and the player is asked to move it.
void refuseUnknownHandler(const fs::path& game, const Manifest& manifest)
{
    for (const auto& removal : manifest.removed) {
        if (startFileKey(removal.path) != kIncompatibleHandlerPath) continue;
        const fs::path target = safePathUnder(game, removal.path);
        if (!cacheFileStatus(target)) continue;
        const std::string digest = sha256File(target);
        bool known = false;
        for (const auto& hash : removal.hashes) known = known || hash == digest;
        if (!known)
            throw std::runtime_error("В папке игры остался несовместимый файл " + wideToUtf8(target.native()) +
                                     ". Его версия неизвестна, поэтому файл сохранён. Переместите его из папки игры "
                                     "и повторите проверку.");
    }
}

}  // namespace

bool isFolderRoot(const fs::path& path)
{
    return path.has_root_path() && path.relative_path().empty();
}

std::wstring backupFolderName(std::uint64_t tick, std::uint32_t processId)
{
    return std::to_wstring(tick) + L"-" + std::to_wstring(processId);
}

void moveToBackup(RollbackEntry& entry)
{
    createDirectories(entry.backup.parent_path());
    moveFileRetrying(entry.target, entry.backup);
    entry.movedToBackup = true;
}

bool rollBack(std::vector<RollbackEntry>& entries) noexcept
{
    bool complete = true;
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        try {
            if (entry->installed) {
                moveFileRetrying(entry->target, entry->ready);
                entry->installed = false;
            }
            if (entry->movedToBackup) {
                moveFileRetrying(entry->backup, entry->target);
                entry->movedToBackup = false;
            }
        } catch (const std::exception& e) {
            complete = false;
            logLine("Install rollback step failed: " + std::string(e.what()));
        } catch (...) {
            complete = false;
        }
    }
    return complete;
}

std::size_t dropPinnedVariant(std::vector<ManifestFile>& toFetch, const fs::path& gameFolder)
{
    const PinnedResourceVariant& pinned = pinnedResourceVariant.get();
    const auto before = toFetch.size();
    std::erase_if(toFetch, [&](const ManifestFile& entry) {
        if (startFileKey(entry.path) != kPinnedResourcePath || entry.sha256 != pinned.publishedSha256) return false;
        const fs::path local = safePathUnder(gameFolder, entry.path);
        const auto size = cacheFileStatus(local);
        return size && *size == kPinnedLocalVariantSize && sha256File(local) == pinned.acceptedLocalSha256;
    });
    return before - toFetch.size();
}

namespace {

// installLocked with the source and mode install hands down in place of the
// options' own, so that the caller's callbacks are used, never copies.
void installHeld(const fs::path& game, const Manifest& manifest, const std::atomic_bool& cancel,
                 const InstallOptions& options, std::string_view source, bool startupMode)
{
    const FileCountProgress& progress = options.progress;
    const std::uint64_t speedLimit = options.speedLimit;
    const StageProgress& stage = options.stage;
    const InstallEnvironment& environment = options.environment;
    const fs::path cacheFolder = downloadCacheFolder(game, startupMode);
    const fs::path backupRoot = game / kBackupFolder;
    requireServiceFolder(cacheFolder);
    requireServiceFolder(backupRoot);

    const fs::path stateFile = game / kInstalledStateFile;
    const bool stateExisted = probeInstalledStateFile(stateFile).has_value();
    if (!source.empty()) {
        if (manifest.version.empty()) throw std::runtime_error("Не удалось определить версию сборки");
        probeInstalledStateFile(game / kInstalledStateTemporary);
    }

    report(stage, "verify", "", 0, manifest.files.size());
    VerifyResult verified = verifyFiles(game, manifest, cancel, verifyRelay(stage, manifest), environment.acceptedFile);

    if (startupMode) {
        dropPinnedVariant(verified.toFetch, game);
        if (verified.toFetch.empty()) return;
    }

    CachePlanRequest request;
    request.gameFolder = game;
    request.manifest = &manifest;
    request.toFetch = &verified.toFetch;
    request.startupMode = startupMode;
    request.speedLimit = speedLimit;
    request.cancel = &cancel;
    request.stage = stage;
    request.freeSpace = environment.freeSpace;
    CachePlan plan = planDownloadCache(request);

    TransferSlots slots;
    if (speedLimit == 0) {
        // Nothing stops the bundle phase but the cancel flag: the worker pool
        // that could fail beside it has not started yet.
        const std::atomic_bool bundleStop{false};
        prefetchDownloadBundles(manifest, plan, slots, cancel, bundleStop, stage, environment.freeSpace);
    }
    downloadPlannedFiles(manifest, plan, slots, cancel, speedLimit, progress, stage);

    if (gameRunning(environment, game))
        throw std::runtime_error(
            "Игра или её браузер CEF ещё работают. Файлы подготовлены. Закройте их и повторите установку");

    const std::uint64_t tick = environment.tick ? environment.tick() : GetTickCount64();
    const fs::path backupFolder = backupRoot / backupFolderName(tick, GetCurrentProcessId());
    if (GetFileAttributesW(backupFolder.c_str()) != INVALID_FILE_ATTRIBUTES)
        throw std::runtime_error("Папка резервной копии уже существует");

    const bool official = isOfficialManifestUrl(source);
    const std::vector<ManifestRemoval> removals = official ? removalPlan(manifest, false) : manifest.removed;
    const std::size_t pendingCount = plan.pending.size();

    Transaction transaction(game, backupFolder, cancel, stage, environment, pendingCount + removals.size());
    transaction.run([&](Transaction& t) {
        if (stateExisted && !startupMode) t.saveStateFileBeforeFirstChange(stateFile);
        for (const auto& file : plan.pending) t.replace(file);
        for (const auto& removal : removals) t.remove(removal);
        throwIfCancelled(cancel);
        if (!startupMode && official) removeWithdrawnCache(game);
        throwIfCancelled(cancel);
        notify(environment, TransactionPoint::BeforeState, stateFile);
        if (!source.empty())
            writeInstalledState(
                game, makeInstalledState(game, source, manifest.version, !startupMode && !manifest.files.empty()));
    });

    if (progress) progress(pendingCount, pendingCount, plan.totalBytes, plan.totalBytes);
    report(stage, "done", "", pendingCount, pendingCount, plan.totalBytes, plan.totalBytes);
}

}  // namespace

void installLocked(const fs::path& game, const Manifest& manifest, const std::atomic_bool& cancel,
                   const InstallOptions& options)
{
    installHeld(game, manifest, cancel, options, options.source, options.startupMode);
}

void install(const fs::path& gameFolder, const Manifest& manifest, const std::atomic_bool& cancel,
             const InstallOptions& options)
{
    const InstallEnvironment& environment = options.environment;
    const std::string_view source = options.source;
    if (gameFolder.empty()) throw std::runtime_error("Укажите папку игры");
    // As Windows itself resolves a path the player typed, a network share kept.
    const fs::path requested = absoluteNormalPath(gameFolder);
    if (isFolderRoot(requested)) throw std::runtime_error("Выберите отдельную папку для игры");
    if (gameRunning(environment, requested))
        throw std::runtime_error("Закройте игру и её браузер CEF перед установкой обновления");
    try {
        createDirectories(requested);
    } catch (const std::exception&) {
        throw std::runtime_error("Не удалось создать папку игры " + wideToUtf8(requested.native()) +
                                 ". Проверьте права записи или выберите другую папку.");
    }
    const fs::path game = canonicalPath(requested);
    if (isFolderRoot(game)) throw std::runtime_error("Выберите отдельную папку для игры");

    GameFolderLock lock(game);
    if (options.sweepWithdrawnCache) removeWithdrawnCache(game);

    const bool official = isOfficialManifestUrl(source);
    if (official) refuseUnknownHandler(game, manifest);
    const std::string recorded = official ? wideToUtf8(canonicalManifestUrl()) : std::string(source);

    installHeld(game, manifest, cancel, options, recorded, false);
    if (official) writeStartupCatalog(game, manifest);
}

}  // namespace lc
