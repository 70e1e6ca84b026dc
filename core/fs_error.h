#pragma once
// File-system failures named by the operation that failed. libstdc++'s own
// filesystem errors carry POSIX texts that differ from Windows, so every
// folder and file operation the rules name reports through this one type.
#include <filesystem>
#include <stdexcept>
#include <string>

namespace lc {

class FileSystemError : public std::runtime_error {
public:
    FileSystemError(std::string operation, std::filesystem::path path, unsigned long code);

    const std::string& operation() const noexcept { return operation_; }
    const std::filesystem::path& path() const noexcept { return path_; }
    unsigned long code() const noexcept { return code_; }

private:
    std::string operation_;
    std::filesystem::path path_;
    unsigned long code_;
};

// Whether a Windows error says the file or a folder on its way does not exist.
inline bool isMissingPathError(unsigned long error) noexcept
{
    return error == 2 /* ERROR_FILE_NOT_FOUND */ || error == 3 /* ERROR_PATH_NOT_FOUND */;
}

// Throws FileSystemError(operation, path, GetLastError()).
[[noreturn]] void throwFileSystemError(const std::string& operation, const std::filesystem::path& path);

}  // namespace lc
