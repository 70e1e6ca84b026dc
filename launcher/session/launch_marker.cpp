#include "launcher/session/launch_marker.h"

#include <stdexcept>
#include <string>

#include "core/win_error.h"

namespace lc {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kNotPlainFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;

bool sameFile(HANDLE a, HANDLE b)
{
    BY_HANDLE_FILE_INFORMATION first{}, second{};
    if (!GetFileInformationByHandle(a, &first) || !GetFileInformationByHandle(b, &second)) return false;
    return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber && first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
}

}  // namespace

LaunchMarker& LaunchMarker::operator=(LaunchMarker&& other) noexcept
{
    if (this != &other) {
        release();
        path_ = std::move(other.path_);
        handle_ = std::move(other.handle_);
    }
    return *this;
}

void LaunchMarker::release() noexcept
{
    if (handle_) {
        // Opened again by name: the file may have been deleted and another
        // ".launch" made in its place, which belongs to someone else.
        UniqueHandle current(CreateFileW(path_.c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (current && sameFile(handle_.get(), current.get())) {
            FILE_DISPOSITION_INFO disposition{};
            disposition.DeleteFile = TRUE;
            SetFileInformationByHandle(current.get(), FileDispositionInfo, &disposition, sizeof disposition);
        }
        // The file goes with the last of the two handles.
        handle_.reset();
    }
    path_.clear();
}

LaunchMarker createLaunchMarker(const std::filesystem::path& gameFolder)
{
    std::wstring path = (gameFolder / L".launch").native();
    UniqueHandle created(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, CREATE_NEW,
                                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_ATTRIBUTE_HIDDEN, nullptr));
    if (created) return LaunchMarker(std::move(path), std::move(created));

    const DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // A marker left by an earlier run (the launcher crashed) must not block
    // the start; it stays as it is and is never deleted by this launcher.
    if (error == ERROR_FILE_EXISTS && attributes != INVALID_FILE_ATTRIBUTES && !(attributes & kNotPlainFile))
        return LaunchMarker(std::move(path), UniqueHandle());
    throwWindowsError(error, [](unsigned long code) {
        return "Не удалось подготовить запуск в папке игры (Windows " + std::to_string(code) + ")";
    });
}

}  // namespace lc
