/*
 * Ties an installer on disk to a signed record. verifyLauncherRelease turns the record into a
 * Release, which includes checking its signature, and passes it to verifyReleaseInstaller, which
 * opens the file, has checkPlainFileHandle inspect the handle and then compares the contents.
 * Failures leave as exceptions.
 */
#include "updater/release_installer.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/file_version.h"
#include "core/files.h"
#include "core/sha256.h"
#include "core/win_error.h"

namespace lc {

void checkPlainFileHandle(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION info{};
    checkWin(GetFileInformationByHandle(file, &info), "Invalid launcher update file");
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
        throw std::runtime_error("Invalid launcher update file");
}

UniqueHandle verifyReleaseInstaller(const std::filesystem::path& installer, const Release& release)
{
    UniqueHandle file(CreateFileW(installer.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) throwLastError("Cannot open launcher installer");
    // The open did not follow a link, so a reparse point shows up here as itself and is refused
    // before its contents are compared.
    checkPlainFileHandle(file.get());

    // The file cannot change while the handle is held (no write or delete
    // sharing), so reading it again by its path reads these same bytes.
    LARGE_INTEGER size{};
    checkWin(GetFileSizeEx(file.get(), &size), "Launcher installer does not match its signed release");
    // && stops at a wrong size, so no hashing is spent on such a file.
    const bool matches = static_cast<std::uint64_t>(size.QuadPart) == release.size &&
                         sha256File(installer) == release.sha256 && fileVersion(installer) == release.version;
    if (!matches) throw std::runtime_error("Launcher installer does not match its signed release");
    return file;
}

void verifyLauncherRelease(const std::filesystem::path& record, const std::filesystem::path& installer)
{
    if (std::filesystem::file_size(record) > kReleaseRecordCap)
        throw std::runtime_error("Launcher update manifest is too large");
    const Release release = releaseFromJson(nlohmann::json::parse(readFileText(record), nullptr, true, false));
    // The returned handle is dropped at once; here the absence of an exception is the whole
    // result.
    verifyReleaseInstaller(installer, release);
}

}  // namespace lc
