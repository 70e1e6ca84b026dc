#pragma once
// The hidden, empty ".launch" file kept open in the game folder while this
// launcher's session for that folder lasts. Only the file this launcher
// created is ever deleted, and only while its name still denotes that file.
#include <windows.h>

#include <filesystem>
#include <string>

#include "core/unique_handle.h"

namespace lc {

class LaunchMarker {
public:
    LaunchMarker() = default;
    LaunchMarker(std::wstring path, UniqueHandle handle) : path_(std::move(path)), handle_(std::move(handle)) {}
    LaunchMarker(LaunchMarker&&) noexcept = default;
    LaunchMarker& operator=(LaunchMarker&& other) noexcept;
    LaunchMarker(const LaunchMarker&) = delete;
    LaunchMarker& operator=(const LaunchMarker&) = delete;
    ~LaunchMarker() { release(); }

    const std::wstring& path() const { return path_; }
    // False for a marker that was already there and is left in place.
    bool owned() const { return static_cast<bool>(handle_); }
    HANDLE handle() const { return owned() ? handle_.get() : INVALID_HANDLE_VALUE; }

    // Deletes the file when this launcher created it and the name still
    // denotes it, then closes the handle. Never fails.
    void release() noexcept;

private:
    std::wstring path_;
    UniqueHandle handle_;
};

// Creates gameFolder\.launch, or adopts a plain file already there without
// owning it. Throws std::runtime_error "Не удалось подготовить запуск в папке
// игры (Windows <code>)" for a folder or link of that name or any other
// creation error.
LaunchMarker createLaunchMarker(const std::filesystem::path& gameFolder);

}  // namespace lc
