#pragma once
// The selected server and the player's nickname for every server, kept in
// the current user's registry by server id (so that a nickname follows its
// server when the roster order changes). Read last at start-up, so it wins
// over the settings file and the content document.
#include <windows.h>

#include <string>
#include <string_view>

namespace lc {

// The key under HKEY_CURRENT_USER that the launcher uses.
inline constexpr std::wstring_view kLauncherRegistryKey = L"Software\\TREVALON\\pvl\\Online\\Saves";

// Reads one stored nickname: REG_SZ, NUL-terminated, no embedded NUL, at most
// 24 UTF-16 units, normalised on the way in. False (and nickname untouched)
// for anything else.
[[nodiscard]] bool readRegistryNickname(HKEY key, const wchar_t* valueName, std::wstring& nickname);

// Throws lc::WindowsError "Cannot save launcher nickname registry (<status>)"
// unless status is 0.
void throwIfRegistryError(LSTATUS status);

// The value name a server's nickname is stored under: its id in decimal.
std::wstring registryNicknameName(int32_t serverId);

}  // namespace lc
