#pragma once
// New GUIDs in registry text form ("{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}",
// 38 characters, upper-case) for the names of temporary and backup files: a
// fresh name never meets a file left by an earlier run.
#include <string>

namespace lc {

// Raises a runtime error with failureMessage when no GUID can be made (a
// WindowsError with the HRESULT when Windows refused one).
std::wstring newGuidText(const char* failureMessage);

}  // namespace lc
