// The job of an updater process: wait for a process, verify or install a
// folder from a manifest or check the program's own folder, then start the
// next program. Everything it reports reaches the screen through the status
// fields; failures end in the status texts and the log, never as a throw.
#include "updater/folder_job.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

#include "core/files.h"
#include "core/fs_error.h"
#include "core/launcher_log.h"
#include "core/text.h"
#include "core/unique_handle.h"
#include "core/win_error.h"
#include "install/folder_verification.h"
#include "install/install_transaction.h"
#include "install/manifest.h"
#include "launcher/launch/game_folder_verification.h"
#include "launcher/session/game_process.h"
#include "updater/updater.h"

namespace lc {

namespace fs = std::filesystem;

namespace {

// Also the longest a cancel request goes unnoticed while waiting for a process.
constexpr DWORD kWaitSliceMs = 100;
// Keeps the finished status on screen for a moment before the next program starts.
constexpr DWORD kResultPauseMs = 600;
constexpr DWORD kBundlePauseMs = 1000;

// Read, parse and format errors are not caught here; they travel up to execute, which turns them
// into the failure status.
Manifest readManifest(const fs::path& path)
{
    return parseManifest(nlohmann::json::parse(readFileText(path)));
}

// Any kind of entry counts; a failure other than "not there" is the job's error.
bool pathExists(const fs::path& path)
{
    // Asks for the attributes of the entry itself, so a link whose target is gone still exists
    // here, unlike in isRegularFile.
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    const DWORD error = GetLastError();
    if (isMissingPathError(error)) return false;
    throw FileSystemError("exists", path, error);
}

}  // namespace

// Kept apart from the OpenProcess call so that the choice depends on the two numbers alone. For
// process 42 and error 5 the note names both; for ERROR_INVALID_PARAMETER there is nothing to log.
std::optional<std::string> waitRefusalNote(DWORD processId, DWORD error)
{
    // OpenProcess names a process id that is not in use with this error.
    if (error == ERROR_INVALID_PARAMETER) return std::nullopt;
    return "Cannot open process " + std::to_string(processId) + " to wait for it (error " + std::to_string(error) +
           "); continuing without waiting";
}

// Decides from the path's own attributes where it can and opens the file just for reparse points,
// where those attributes describe the link and not its target.
bool isRegularFile(const fs::path& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (isMissingPathError(error)) return false;
        throw FileSystemError("status", path, error);
    }
    // A link to a folder normally carries the directory attribute itself, so it ends here without
    // being opened.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return false;
    // The open below leaves out FILE_FLAG_OPEN_REPARSE_POINT, so it follows the link.
    // FILE_FLAG_BACKUP_SEMANTICS lets it succeed on a folder too, and access 0 is enough to query
    // attributes without asking to read the content.
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
    // A link: what counts is the file it leads to.
    const UniqueHandle target(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    // A link whose target is missing counts as no file, like a missing path; other failures are
    // thrown.
    if (!target) {
        const DWORD error = GetLastError();
        if (isMissingPathError(error)) return false;
        throw FileSystemError("status", path, error);
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(target.get(), &information)) throwFileSystemError("status", path);
    return !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Returns when the process has ended or could not be opened; a refused open is logged and does not
// fail the job. Cancelling throws, which makes execute skip the remaining steps.
void Updater::waitForProcess()
{
    // 0 means there is nothing to wait for. Waiting for the own process would not end until it was
    // cancelled.
    if (waitPid == 0 || waitPid == GetCurrentProcessId()) return;
    const UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, waitPid));
    if (!process) {
        if (const auto note = waitRefusalNote(waitPid, GetLastError())) logLine(*note);
        return;
    }
    // Waits in short slices instead of without limit, so that the cancel flag is looked at between
    // them.
    while (WaitForSingleObject(process.get(), kWaitSliceMs) == WAIT_TIMEOUT) {
        if (cancelRequested.load()) throw std::runtime_error("Cancelled");
    }
}

// Either checks the target against the manifest or installs it from there, depending on verify.
// Both paths pass the same cancel flag and accept the files the game launcher rewrites on purpose;
// problems leave as exceptions.
void Updater::runManifestJob()
{
    const Manifest manifest = readManifest(manifestPath);
    if (targetDir.empty()) throw std::runtime_error("--target is required with --manifest");
    const fs::path target(targetDir);
    if (verify) {
        const VerifyProgress progressSink = [this](std::uint64_t checked, std::uint64_t total, std::uint64_t) {
            onVerifyProgress(checked, total);
        };
        // The third progress value is ignored, since the status shows checked against total.
        const VerifyResult result =
            verifyFiles(target, manifest, cancelRequested, progressSink, rewrittenGameFileAccepted);
        // Written before the counts are judged, so a failed verification leaves its report behind
        // as well.
        writeJsonAtomic(target / kVerificationReportName, {{"checked", result.checked},
                                                           {"good", result.good},
                                                           {"missing", result.missing},
                                                           {"damaged", result.damaged}});
        if (result.missing != 0 || result.damaged != 0) throw std::runtime_error("File verification failed");
    } else {
        InstallOptions options;
        options.progress = [this](std::uint64_t done, std::uint64_t count, std::uint64_t bytes, std::uint64_t total) {
            onInstallProgress(done, count, bytes, total);
        };
        // The folder belongs to the game: the launcher's own judgement of a
        // running game and of the files it rewrites on purpose applies.
        options.environment.isGameRunning = isGameRunningIn;
        options.environment.acceptedFile = rewrittenGameFileAccepted;
        install(target, manifest, cancelRequested, options);
    }
    // A headless run has nobody to read the result, so it skips both the text and the pause.
    if (!headless) {
        setStatus(L"Готово", L"Файлы проверены", 1.0);
        Sleep(kResultPauseMs);
    }
}

// Checks the program's own folder against its bundle manifest when there is one; without the
// manifest the check is skipped and the job goes on.
void Updater::checkOwnFolder()
{
    {
        // The lock covers just the two texts, so it is not held during the long verification
        // below.
        std::lock_guard lock(mutex);
        statusTitle = L"Запуск TREVALON...";
        statusDetail = L"Проверяем TREVALON...";
    }
    const fs::path bundleManifest = fs::path(baseDir) / kBundleManifestName;
    if (pathExists(bundleManifest)) {
        const Manifest manifest = readManifest(bundleManifest);
        const VerifyProgress progressSink = [this](std::uint64_t checked, std::uint64_t total, std::uint64_t) {
            onBundleProgress(checked, total);
        };
        // No accepted-file rule is passed here, unlike for a game folder, so rewritten files get
        // no exception.
        const VerifyResult result = verifyFiles(fs::path(baseDir), manifest, cancelRequested, progressSink);
        if (result.missing != 0 || result.damaged != 0)
            throw std::runtime_error("TREVALON bundle was modified or is incomplete");
    }
    Sleep(kBundlePauseMs);
}

// An explicit restart path wins over the preset's program in the base folder. The program is
// started in its own folder and not waited for.
void Updater::startNextProgram()
{
    const fs::path program = restartPath.empty() ? fs::path(baseDir) / preset.nextProgram : fs::path(restartPath);
    if (!isRegularFile(program)) throw std::runtime_error("Next launcher executable is missing");
    // CreateProcessW may write into its command line buffer, so this has to be a modifiable
    // string. Quoting keeps a path with spaces together as the first argument.
    std::wstring commandLine = quoteArgument(program.native());
    const std::wstring folder = program.parent_path().native();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    checkWin(CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            folder.empty() ? nullptr : folder.c_str(), &startup, &started),
             "Cannot start next launcher");
    // The new process keeps running after its handles close; owning both here just prevents a
    // leak.
    const UniqueHandle process(started.hProcess);
    const UniqueHandle thread(started.hThread);
}

// Runs the steps in order: wait, do the folder work, start the next program. A throw from one step
// skips those after it, so a failed check or install starts nothing. Returns 0 on success and 1 on
// failure.
int Updater::execute()
{
    try {
        waitForProcess();
        // A manifest job takes the place of the own-folder check, and a headless run without a
        // manifest does neither.
        if (!manifestPath.empty())
            runManifestJob();
        else if (!headless)
            checkOwnFolder();
        if (!noLaunch && !headless) startNextProgram();
        // Set after the work is over, and in the failure branch after the texts, so whoever sees
        // it finds the final status in place.
        finished.exchange(true);
        return 0;
    } catch (const std::exception& error) {
        // Title, detail and failed change under one lock, so a reader holding the mutex does not
        // see half of a failure.
        std::lock_guard lock(mutex);
        failed = true;
        statusTitle = cancelRequested.load() ? L"Отменено" : L"Ошибка обновления";
        statusDetail = utf8ToWideLenient(error.what());
        logLine(error.what());
        finished.exchange(true);
        return 1;
    }
}

}  // namespace lc
