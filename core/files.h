#pragma once
// Whole-file reads, the one atomic writer of every JSON state file, opening
// with a short retry on sharing conflicts, and folder chains.
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "unique_handle.h"

namespace lc {

// The whole file as bytes. "Cannot read <path>" when it cannot be opened or
// a read fails part-way (a truncated text is never returned as whole).
std::string readFileText(const std::filesystem::path& path);

// Strict parse of the whole file; every failure answers with fallback.
nlohmann::json readJsonFile(const std::filesystem::path& path, const nlohmann::json& fallback);

// Writes path + ".tmp", flushes it to disk and moves it over path with
// replace and write-through; the target is untouched until that move.
void writeJsonAtomic(const std::filesystem::path& path, const nlohmann::json& document);

// Opens an existing file (share read only, the reparse point itself), with
// up to three attempts on sharing or lock violations. An empty owner means
// failure, with the final attempt's error readable through GetLastError.
UniqueHandle openFileRetrying(const std::filesystem::path& path, DWORD desiredAccess);

// Creates the folder and its missing parents; true when it created any.
// Failure: FileSystemError "create_directories".
bool createDirectories(const std::filesystem::path& path);

enum class CopyTarget {
    New,      // the copy fails when the target exists
    Replace,  // an existing target is overwritten, also a read-only one
};

// Copies source to target; the copy never carries the read-only attribute.
// Windows copies a source's attributes with its bytes, and a read-only copy
// can then be neither written nor deleted, and no replacing move may land
// on it. Replace is for the launcher's own temporary names: a read-only file
// left there by an earlier copy is made writable and overwritten. False on
// failure, with the Windows error in GetLastError.
[[nodiscard]] bool copyFileWritable(const std::filesystem::path& source, const std::filesystem::path& target,
                                    CopyTarget mode);

// The indent-2, unescaped-UTF-8, strict serialisation every state file uses.
std::string dumpJson(const nlohmann::json& document);

}  // namespace lc
