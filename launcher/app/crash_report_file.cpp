/*
 * Saves the failed session's report as JSON text in a file the player chose.
 * App::exportCrashReport checks the dialog and report first, then the path, and only then builds
 * the text, so a refused path costs no evidence collection. The file is written through one
 * handle, which also marks it for deletion when the write fails. The drive query and the write can
 * be replaced through ReportFileSeams.
 */
#include "launcher/app/crash_report_file.h"

#include <limits>
#include <string>

#include "core/files.h"
#include "core/launcher_log.h"
#include "core/path_forms.h"
#include "core/unique_handle.h"
#include "launcher/app/app.h"
#include "launcher/app/crash_report.h"
#include "launcher/app/dialog_ids.h"

namespace lc {
namespace {

// The size must fit a DWORD, which writeNewReportFile checks before calling. The flush lets a late
// disk error count as a failed write while the file can still be removed.
bool realWrite(HANDLE file, std::string_view text)
{
    DWORD written = 0;
    return WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size() && FlushFileBuffers(file);
}

// A long-form drive root ("\\?\C:\") asked as the plain drive root.
std::wstring driveRoot(const PathRoot& root)
{
    std::wstring text(root.text);
    if (root.kind == PathRootKind::LongDrive) text.erase(0, 4);
    return text;
}

}  // namespace

bool reportPathRefused(const std::wstring& path, const ReportFileSeams& seams)
{
    const PathRoot root = splitPathRoot(path);
    switch (root.kind) {
    case PathRootKind::None:
    case PathRootKind::Network:
    case PathRootKind::LongNetwork:
        return true;
    default:
        break;
    }
    // The conditional yields a temporary std::function, which the const reference keeps alive for
    // the call below.
    const auto& driveType = seams.driveType ? seams.driveType : windowsDriveType;
    return driveType(driveRoot(root)) == DRIVE_REMOTE;
}

bool writeNewReportFile(const std::filesystem::path& path, std::string_view text, const ReportFileSeams& seams)
{
    if (text.size() > std::numeric_limits<DWORD>::max()) return false;
    // CREATE_NEW makes the existence check and the creation one step. DELETE access is what allows
    // this same handle to set the disposition below.
    const UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    const auto& write = seams.write ? seams.write : realWrite;
    if (write(file.get(), text)) return true;
    // Delete on close: the partial file goes when the handle does, and no
    // other handle could have opened it meanwhile (no sharing).
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (!SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition, sizeof disposition))
        logLine("Cannot remove the unfinished crash report file (" + std::to_string(GetLastError()) + ")");
    return false;
}

bool App::exportCrashReport(const std::wstring& path)
{
    if (dialog != kFailedSessionDialog || !sessionReport.is_object()) return false;
    if (reportPathRefused(path, seams_.reportFile)) return false;
    std::string text;
    try {
        text = dumpJson(buildCrashReportDocument(*this));
    } catch (const std::exception&) {
        return false;
    }
    return writeNewReportFile(path, text, seams_.reportFile);
}

}  // namespace lc
