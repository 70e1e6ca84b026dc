#pragma once
// The temporary folder of one runtime-package run in the per-user data
// folder: the downloaded installers ("package-<n>.exe") and the unpacked
// DirectX set-up ("directx"). The installers run elevated from here, and an
// elevated installer loads libraries from its own folder, so the folder must
// hold nothing but what the run put there.
#include <filesystem>
#include <vector>

namespace lc {

class RuntimePackageFolder {
public:
    explicit RuntimePackageFolder(std::filesystem::path folder) noexcept : folder_(std::move(folder)) {}
    // Deletes the DirectX folder's entries and itself, each package file and
    // the folder, best effort, never through a link.
    ~RuntimePackageFolder();
    RuntimePackageFolder(const RuntimePackageFolder&) = delete;
    RuntimePackageFolder& operator=(const RuntimePackageFolder&) = delete;
    RuntimePackageFolder(RuntimePackageFolder&& other) noexcept;
    RuntimePackageFolder& operator=(RuntimePackageFolder&&) = delete;

    const std::filesystem::path& path() const noexcept { return folder_; }
    const std::filesystem::path& directX() const noexcept { return directX_; }
    const std::vector<std::filesystem::path>& packages() const noexcept { return packages_; }

    std::filesystem::path addPackage(size_t index);
    void setDirectX(std::filesystem::path folder) { directX_ = std::move(folder); }

    // Removes every entry of the folder that is neither a package file nor
    // the DirectX folder; a link is removed itself, never followed. Raises
    // "Не удалось очистить папку установки пакетов" when one stays.
    void removeForeignEntries() const;

private:
    std::filesystem::path folder_;
    std::filesystem::path directX_;
    std::vector<std::filesystem::path> packages_;
};

// "runtime-" + a new GUID in registry form, created in userData; raises
// "Не удалось подготовить загрузку пакетов" without a GUID and "Не удалось
// создать папку для пакетов" when the folder existed already.
RuntimePackageFolder makeRuntimePackageFolder(const std::filesystem::path& userData);

// Removes one entry: a file, a link (as itself) or a folder with its
// content, never following a link; false when something stays.
bool removeEntryNoFollow(const std::filesystem::path& path) noexcept;

// The direct entries of a folder (without "." and ".."); none when it cannot
// be listed.
std::vector<std::filesystem::path> directEntries(const std::filesystem::path& folder);

}  // namespace lc
