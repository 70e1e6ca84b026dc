/*
 * Resolves a path after checking that it is not empty and that it exists.
 */
#include "install/canonical_path.h"

#include <windows.h>

#include "core/fs_error.h"
#include "core/paths_under_root.h"

namespace lc {

std::filesystem::path canonicalPath(const std::filesystem::path& path)
{
    if (path.empty()) throw FileSystemError("canonical", path, ERROR_PATH_NOT_FOUND);
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) throwFileSystemError("canonical", path);
    try {
        return weaklyCanonicalPath(path);
    } catch (const FileSystemError& e) {
        // Reported again under this function's operation name and the caller's own path, with the
        // original code kept.
        throw FileSystemError("canonical", path, e.code());
    }
}

}  // namespace lc
