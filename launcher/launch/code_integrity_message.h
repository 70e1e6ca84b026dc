#pragma once
// Windows refuses to start a game file whose signature or integrity policy it
// rejects, reporting it as a Windows error code (CreateProcessW,
// ShellExecuteExW) or as the process's NTSTATUS exit code. Both forms get the
// player's message naming what to do.
#include <cstdint>
#include <string>

namespace lc {

// The message for a code-integrity refusal; empty for any other code.
std::wstring codeIntegrityLaunchMessage(std::uint32_t code);

}  // namespace lc
