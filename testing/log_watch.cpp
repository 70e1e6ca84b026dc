/*
 * Remembers the size of the launcher log at construction and later reads back only what lies
 * beyond it. A missing log counts as size zero, so a log created afterwards is reported whole.
 */
#include "testing/log_watch.h"

#include <windows.h>

#include "core/folders.h"
#include "testing/temp_folder.h"

namespace lc::testing {
namespace {

std::filesystem::path logPath()
{
    return lc::userDataFolder() / L"launcher.log";
}

std::size_t logSize()
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(logPath().c_str(), GetFileExInfoStandard, &data)) return 0;
    return static_cast<std::size_t>((static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

}  // namespace

LogWatch::LogWatch() : start_(logSize())
{
}

std::string LogWatch::added() const
{
    if (logSize() <= start_) return {};
    const std::string all = readFile(logPath());
    return all.size() > start_ ? all.substr(start_) : std::string();
}

std::size_t LogWatch::count(std::string_view needle) const
{
    const std::string text = added();
    std::size_t n = 0;
    // Stepping by one character counts overlapping matches too: "aa" occurs twice in "aaa".
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

}  // namespace lc::testing
