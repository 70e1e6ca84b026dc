#pragma once
// The start-up backup folder (".launcher-backups\startup" of the game folder)
// where the tweaks keep the previous content of the files they replace. The
// tweaks never delete these backups.
#include <filesystem>
#include <string>
#include <string_view>

namespace lc {

// Full path under which a backup of that name is kept; creates the folder on
// the way and refuses links on its path, a long-path form that does not lead
// to the same folder, and an entry of that name that is a folder or link.
std::filesystem::path startupBackupFolder(const std::filesystem::path& gameFolder, const std::wstring& fileName);

// prefix + SHA-256 of content + extension: one backup per distinct content.
std::wstring startupBackupName(std::wstring_view prefix, std::string_view content, std::wstring_view extension);

// Keeps the previous content of source at backup: an existing regular file of
// that name is reused, otherwise source is copied without overwriting
// (failure: FileSystemError "copy_file"). True only when the backup now holds
// exactly content; a backup that does not verify must never stand in for the
// original, and the caller refuses its change with its own message.
[[nodiscard]] bool keepVerifiedBackup(const std::filesystem::path& source, const std::filesystem::path& backup,
                                      std::string_view content);

}  // namespace lc
