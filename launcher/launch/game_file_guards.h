#pragma once
// Checks every game-folder tweak makes before it touches a game file: no
// component of the path may be missing (unless allowed) or a link or
// junction, and a file to be replaced must be a regular file.
//
// The decisions are taken on attribute values, so that tests can feed them
// the links this machine cannot create.
#include <windows.h>

#include <filesystem>
#include <functional>
#include <string>

namespace lc {

// One attribute query: the attributes, or INVALID_FILE_ATTRIBUTES with the
// error code of the failure.
struct PathAttributes {
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    DWORD error = 0;
};
PathAttributes queryPathAttributes(const std::filesystem::path& path);
using AttributeQuery = std::function<PathAttributes(const std::filesystem::path&)>;

enum class PrefixVerdict { Passes, Unreachable, Link };
// What the attributes of one prefix of a checked path mean.
PrefixVerdict judgePathPrefix(const PathAttributes& prefix, bool allowMissing);

// The refusal texts of one member of the path-check family.
struct PathCheckMessages {
    std::string unreachable;
    bool appendPrefix;  // the unreachable text names the prefix
    std::string link;
};
extern const PathCheckMessages kGraphicsPathMessages;
extern const PathCheckMessages kHelpImagePathMessages;

// Makes the path absolute and lexically normal, then judges its root ("C:\",
// the share "\\server\share\", a long-path root) and every prefix below it;
// the first refusal raises its message.
void checkPathComponents(const std::filesystem::path& path, bool allowMissing, const PathCheckMessages& messages,
                         const AttributeQuery& query = queryPathAttributes);
void checkGraphicsPath(const std::filesystem::path& path, bool allowMissing);
void checkHelpImagePath(const std::filesystem::path& path, bool allowMissing);

// True for an existing regular file, false for a missing one; raises for a
// link, a folder or an unreadable entry.
bool isRegularGameFile(const std::filesystem::path& path);
bool isRegularGameFile(const PathAttributes& attributes);

}  // namespace lc
