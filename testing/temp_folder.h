#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace lc::testing {

// A fresh folder under the run's temp folder, removed with its content on
// destruction. Removal never follows a link out of the folder.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

private:
    std::filesystem::path path_;
};

// Writes bytes to path (parents created), replacing any file there.
void writeFile(const std::filesystem::path& path, std::string_view bytes);
std::string readFile(const std::filesystem::path& path);

// Deletes a tree; a reparse point is removed itself, never entered.
void removeTree(const std::filesystem::path& path);

// The folder that holds the running test program (and the helper programs).
std::filesystem::path programFolder();

}  // namespace lc::testing
