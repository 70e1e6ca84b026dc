#pragma once
// Small decisions of the folder job that tests feed directly.
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

namespace lc {

// The log line for a process to wait for that could not be opened, or none
// when the error says there is no such process (it has ended already).
std::optional<std::string> waitRefusalNote(DWORD processId, DWORD error);

// Whether path names a regular file, links followed. Missing counts as no;
// any other failure of the query throws FileSystemError "status".
bool isRegularFile(const std::filesystem::path& path);

// The verification report of a --verify run, as written into the target.
inline constexpr const wchar_t* kVerificationReportName = L".launcher-verification.json";
inline constexpr const wchar_t* kBundleManifestName = L"build-manifest.json";

}  // namespace lc
