/*
 * Builds the exception that carries a failed operation, its path and the Windows error code.
 */
#include "fs_error.h"

#include <windows.h>

#include "text.h"

namespace lc {

namespace {

std::string describe(const std::string& operation, const std::filesystem::path& path, unsigned long code)
{
    return operation + ": \"" + wideToUtf8(path.native()) + "\" (Windows error " + std::to_string(code) + ")";
}

}  // namespace

// The base class is initialised first, so describe reads operation and path before they are moved
// from.
FileSystemError::FileSystemError(std::string operation, std::filesystem::path path, unsigned long code)
    : std::runtime_error(describe(operation, path, code)),
      operation_(std::move(operation)),
      path_(std::move(path)),
      code_(code)
{
}

void throwFileSystemError(const std::string& operation, const std::filesystem::path& path)
{
    // Read first, since building the message could overwrite it.
    const DWORD code = GetLastError();
    throw FileSystemError(operation, path, code);
}

}  // namespace lc
