#pragma once
// Plain UTF-16 text on the Windows clipboard, for the launcher's text fields.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace lc {

// Replaces the clipboard's content by the text. False when the clipboard
// could not be opened (another program holds it); a failure after it was
// opened throws.
[[nodiscard]] bool copyToClipboard(HWND owner, std::wstring_view text);

// The clipboard's CF_UNICODETEXT; nothing when it holds none or cannot be
// opened.
std::optional<std::wstring> clipboardText(HWND owner);

}  // namespace lc
