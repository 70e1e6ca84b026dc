#pragma once
// The download cache inside a game folder: every fetched object lands here
// under a name made of its digest and manifest index, is checked (and
// unpacked) and becomes a ".ready" file that only the install transaction
// moves into the game. The cache outlives an interrupted install, so the next
// one reuses ready files, resumes part files and counts the bytes a range
// record (download_in_place.h) or an earlier version's range files hold.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "install/install_progress.h"
#include "install/manifest.h"

namespace lc {

inline constexpr wchar_t kDownloadCacheFolder[] = L".launcher-downloads";
inline constexpr wchar_t kStartupDownloadCacheFolder[] = L".launcher-startup-downloads";
// Objects from this size on are fetched in four ranges when no speed limit is set.
inline constexpr std::uint64_t kRangedDownloadMinimum = 4194304;
// Kept free beyond what the downloads need, also handed to the bundle download.
inline constexpr std::uint64_t kFreeSpaceReserve = 67108864;
inline constexpr std::size_t kMaxDownloadWorkers = 8;
inline constexpr int kRangeSegments = 4;

struct PendingFile {
    const ManifestFile& entry;  // owned by the manifest, which outlives the install
    std::filesystem::path partPath;
    std::filesystem::path readyPath;
    std::string objectHash;
    std::uint64_t expectedSize = 0;  // the object as downloaded
    std::uint64_t bytesDone = 0;
    bool ready = false;  // a valid ready file was found: nothing to download
};

// The object as downloaded: the packed digest and size for a packed entry.
std::string objectDigest(const ManifestFile& entry);
std::uint64_t objectSize(const ManifestFile& entry);
bool usesRanges(std::uint64_t expectedSize, std::uint64_t speedLimit);
std::filesystem::path downloadCacheFolder(const std::filesystem::path& gameFolder, bool startupMode);

// The size of a cache file, nothing when absent; "Нет доступа к кэшу
// загрузки" or "Небезопасный файл в кэше загрузки" otherwise.
std::optional<std::uint64_t> cacheFileStatus(const std::filesystem::path& path);
bool nothingCached(const PendingFile& file);
std::filesystem::path rangePartPath(const std::filesystem::path& partPath, int segment);
void removeRangeFiles(const std::filesystem::path& partPath);
// Deletes a cache file when present (same refusals as cacheFileStatus).
void removeCacheFile(const std::filesystem::path& path);
// Creates path as an empty file (truncating what is there): the whole
// download of an empty object, which needs no request.
void createEmptyCacheFile(const std::filesystem::path& path);
bool isCacheArtifact(std::wstring_view name);
std::uint64_t roundUpToCluster(std::uint64_t clusterSize, std::uint64_t bytes);

// Moves a file to a path that must not exist yet, retrying while the file is
// busy; a read-only source is moved and stays read-only.
void moveFileRetrying(const std::filesystem::path& from, const std::filesystem::path& to);

// Free space available to this user on the volume of folder. A seam: tests
// pass their own to provoke the refusal.
using FreeSpaceQuery = std::function<std::uint64_t(const std::filesystem::path& folder)>;
std::uint64_t userFreeSpace(const std::filesystem::path& folder);
// Bytes per cluster of the volume holding folder, 4096 when unknown.
std::uint64_t volumeClusterSize(const std::filesystem::path& folder);

// The space the downloads of the not-ready files need: the final files, plus
// for the worst case of `workers` workers at once the packed downloads next
// to their unpacked files and the range files next to their merged files.
// partSizes[i] is the part size found for pending[i].
std::uint64_t downloadSpaceNeed(const std::vector<PendingFile>& pending, const std::vector<std::uint64_t>& partSizes,
                                std::size_t workers, std::uint64_t clusterSize, std::uint64_t speedLimit);
std::string notEnoughSpaceMessage(std::uint64_t reserve, std::uint64_t available);

struct CachePlan {
    std::filesystem::path folder;
    std::vector<PendingFile> pending;
    std::uint64_t finishedFiles = 0;
    std::uint64_t bytesDone = 0;
    std::uint64_t totalBytes = 0;
    std::size_t workerCount = 0;
    std::uint64_t reserve = kFreeSpaceReserve;
};

struct CachePlanRequest {
    std::filesystem::path gameFolder;
    const Manifest* manifest = nullptr;
    const std::vector<ManifestFile>* toFetch = nullptr;  // manifest order
    bool startupMode = false;
    std::uint64_t speedLimit = 0;
    const std::atomic<bool>* cancel = nullptr;
    StageProgress stage;
    FreeSpaceQuery freeSpace;  // empty: userFreeSpace
};

// The planning pass before any download: pending records, the stale sweep,
// reuse of ready and part files, the bytes already done and the free-space
// rule.
CachePlan planDownloadCache(const CachePlanRequest& request);

}  // namespace lc
