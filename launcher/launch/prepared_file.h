#pragma once
// A file a tweak prepares beside a live one (a temporary or pending copy)
// that must not outlive a change that did not take it to its target.
#include <filesystem>

namespace lc {

// Removes the file on destruction unless commit() was called, so that every
// way out of a failed change (a refusal, an error, an exception) leaves
// nothing behind. The removal clears the read-only attribute first: Windows
// refuses to delete a read-only file, and a copy that took the attribute
// over from its game file would otherwise stay for good. A missing file and
// errors of the removal are ignored: it runs on the way out of a failed
// change, whose own error is the one to report.
class PreparedFile {
public:
    explicit PreparedFile(std::filesystem::path path) noexcept;
    ~PreparedFile();
    PreparedFile(const PreparedFile&) = delete;
    PreparedFile& operator=(const PreparedFile&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }
    // The file has become its target; nothing is left to remove.
    void commit() noexcept { committed_ = true; }

private:
    std::filesystem::path path_;
    bool committed_ = false;
};

}  // namespace lc
