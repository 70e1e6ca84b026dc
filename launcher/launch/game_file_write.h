#pragma once
// Writing the new content of a game file the tweaks prepare beside its
// target before the final move.
#include <filesystem>
#include <string_view>

#include "launcher/launch/prepared_file.h"
#include "launcher/launch/tweak_files.h"

namespace lc {

// Creates or truncates path, writes bytes and flushes them; false when any of
// that failed (the error in GetLastError).
[[nodiscard]] bool writeFileBytes(const std::filesystem::path& path, std::string_view bytes);

// Whether the file can be read and holds exactly bytes; a file of another
// size is never read whole.
bool fileHoldsExactly(const std::filesystem::path& path, std::string_view bytes);

// The last steps of replacing a game file through a prepared copy: writes
// after into prepared, and moves it over target only once it reads back
// right, no game runs from folder and target still holds before; the move
// commits prepared. False when any of that failed; the guard then removes
// the file, as it does when this throws.
[[nodiscard]] bool commitPreparedFile(const std::filesystem::path& folder, const std::filesystem::path& target,
                                      PreparedFile& prepared, std::string_view before, std::string_view after,
                                      const TweakSeams& seams);

}  // namespace lc
