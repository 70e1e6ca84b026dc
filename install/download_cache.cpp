/*
 * Works out what a download still has to fetch and whether the disk has room for it.
 * planDownloadCache matches the wanted files to the manifest, names their cache files by digest
 * and manifest index, deletes leftovers, counts the bytes already present and compares the space
 * needed with the space free. The names it builds must keep the form that isCacheArtifact
 * recognises and rangePartPath produces, or leftovers stay and partial data goes unfound. Planning
 * changes the disk: it may create the folder and delete files before it throws.
 */
#include "install/download_cache.h"

#include <share.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <thread>

#include "core/files.h"
#include "core/fs_error.h"
#include "core/sha256.h"
#include "core/text.h"
#include "core/unique_resource.h"
#include "core/win_error.h"
#include "install/download_in_place.h"
#include "install/game_folder_lock.h"

namespace fs = std::filesystem;

namespace lc {
namespace {

// Compared with everything from the first dot after the index. A new kind of cache file needs its
// ending here, or its leftovers are never cleaned up.
constexpr std::wstring_view kArtifactSuffixes[] = {L".part",   L".ready",  L".unpacking", L".bundling", L".ranges",
                                                   L".range0", L".range1", L".range2",    L".range3"};
constexpr std::uint64_t kMiB = 1048576;

bool isLowerHex(std::wstring_view text)
{
    return std::all_of(text.begin(), text.end(),
                       [](wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'); });
}

bool isObjectDigest(std::string_view digest)
{
    return digest.size() == 64 && std::all_of(digest.begin(), digest.end(),
                                              [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Windows gives the size in two 32-bit halves: high 1 and low 5 make 4294967301.
std::uint64_t sizeOf(const fs::path& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) throwFileSystemError("file_size", path);
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// A missing file is an error here; removeCacheFile is the variant that accepts one.
void deleteFile(const fs::path& path)
{
    if (!DeleteFileW(path.c_str())) throwFileSystemError("remove", path);
}

// The smallest slot (the first on ties) keeps the larger of its value and
// bytes: the lists end up holding the largest values of all files.
void keepLargest(std::vector<std::uint64_t>& slots, std::uint64_t bytes)
{
    // With no workers there are no slots, and min_element would return an end iterator that must
    // not be written through.
    if (slots.empty()) return;
    // Slots {5, 3} become {5, 4} when 4 arrives; a 2 after that changes nothing.
    auto smallest = std::min_element(slots.begin(), slots.end());
    *smallest = std::max(*smallest, bytes);
}

std::uint64_t sum(const std::vector<std::uint64_t>& values)
{
    std::uint64_t total = 0;
    for (auto v : values) total += v;
    return total;
}

// Bytes of the object already in the cache: what the range record counts for
// an in-place download, else per segment the larger of an earlier version's
// range file and the part file's coverage of the segment.
std::uint64_t rangedBytesDone(const PendingFile& file, std::uint64_t partSize)
{
    // A readable record decides alone; partSize and the separate range files are then not
    // consulted.
    if (const std::optional<RangeCounts> counts = readRangeRecord(file.partPath, file.expectedSize))
        return rangeBytes(*counts);
    const std::uint64_t e = file.expectedSize;
    std::uint64_t done = 0;
    for (int j = 0; j < kRangeSegments; ++j) {
        // Both ends are computed by the same division, so the segments meet exactly and add up to
        // e. With 10 bytes in 4 segments the starts are 0, 2, 5 and 7 and the lengths 2, 3, 2 and
        // 3.
        const std::uint64_t start = j * e / kRangeSegments;
        const std::uint64_t length = (j + 1) * e / kRangeSegments - start;
        std::uint64_t range = cacheFileStatus(rangePartPath(file.partPath, j)).value_or(0);
        // A range file longer than its segment cannot belong to it, so it counts as nothing.
        if (range > length) range = 0;
        // The test against start keeps the unsigned subtraction from wrapping. A part file of 6
        // bytes covers 2, 3, 1 and 0 bytes of the segments in the example above.
        const std::uint64_t fromPart = partSize > start ? std::min(partSize - start, length) : 0;
        done += std::max(range, fromPart);
    }
    return done;
}

// A null pointer means the work cannot be cancelled.
void checkCancel(const std::atomic<bool>* cancel)
{
    if (cancel && cancel->load()) throw std::runtime_error("Cancelled");
}

}  // namespace

// The digest of the bytes that are downloaded: the packed object if there is one, else the file
// itself. objectSize makes its choice by the same test, so digest and size describe the same
// object.
std::string objectDigest(const ManifestFile& entry)
{
    return entry.packedSha256.empty() ? entry.sha256 : entry.packedSha256;
}

std::uint64_t objectSize(const ManifestFile& entry)
{
    return entry.packedSha256.empty() ? entry.size : entry.packedSize;
}

// Any speed limit rules out ranges, so a changed limit can switch a half-done file between the two
// ways of downloading; planDownloadCache handles that case.
bool usesRanges(std::uint64_t expectedSize, std::uint64_t speedLimit)
{
    return speedLimit == 0 && expectedSize >= kRangedDownloadMinimum;
}

fs::path downloadCacheFolder(const fs::path& gameFolder, bool startupMode)
{
    return gameFolder / (startupMode ? kStartupDownloadCacheFolder : kDownloadCacheFolder);
}

// An empty result means only that the file is not there. Other failures throw, so a file that
// cannot be examined is not mistaken for a missing one.
std::optional<std::uint64_t> cacheFileStatus(const fs::path& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
        throwWindowsError(error, "Нет доступа к кэшу загрузки");
    }
    // A folder or a link in place of a cache file is refused, so its size is never taken for
    // download progress.
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
        throw std::runtime_error("Небезопасный файл в кэше загрузки");
    return sizeOf(path);
}

bool nothingCached(const PendingFile& file)
{
    if (file.ready || cacheFileStatus(file.partPath) || cacheFileStatus(rangeRecordPath(file.partPath))) return false;
    for (int j = 0; j < kRangeSegments; ++j)
        if (cacheFileStatus(rangePartPath(file.partPath, j))) return false;
    return true;
}

fs::path rangePartPath(const fs::path& partPath, int segment)
{
    // Swaps the last extension: "<digest>-7.part" becomes "<digest>-7.range2" for segment 2.
    fs::path path = partPath;
    path.replace_extension(L".range" + std::to_wstring(segment));
    return path;
}

void removeCacheFile(const fs::path& path)
{
    if (cacheFileStatus(path)) deleteFile(path);
}

void createEmptyCacheFile(const fs::path& path)
{
    // Mode "wb" creates the file or cuts an existing one to zero bytes; the owner closes it on
    // return.
    const UniqueFile file(_wfsopen(path.c_str(), L"wb", _SH_DENYNO));
    if (!file) throw std::runtime_error("Не удалось открыть временный файл загрузки");
}

void removeRangeFiles(const fs::path& partPath)
{
    for (int j = 0; j < kRangeSegments; ++j) removeCacheFile(rangePartPath(partPath, j));
    removeCacheFile(rangeRecordPath(partPath));
}

bool isCacheArtifact(std::wstring_view name)
{
    // 66 characters are the digest, the dash and at least one more, so reading name[64] and
    // searching from 65 stay in bounds.
    if (name.size() < 66 || name[64] != L'-') return false;
    const std::size_t dot = name.find(L'.', 65);
    // A dot at 65 means an empty index, which the all_of at the end would accept.
    if (dot == std::wstring_view::npos || dot == 65) return false;
    const std::wstring_view suffix = name.substr(dot);
    if (std::find(std::begin(kArtifactSuffixes), std::end(kArtifactSuffixes), suffix) == std::end(kArtifactSuffixes))
        return false;
    if (!isLowerHex(name.substr(0, 64))) return false;
    const std::wstring_view index = name.substr(65, dot - 65);
    return std::all_of(index.begin(), index.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

// With clusters of 4096 bytes, 0 stays 0, 1 and 4096 give 4096, and 4097 gives 8192. clusterSize
// must not be 0.
std::uint64_t roundUpToCluster(std::uint64_t clusterSize, std::uint64_t bytes)
{
    const std::uint64_t top = bytes + clusterSize - 1;
    return top - top % clusterSize;
}

void moveFileRetrying(const fs::path& from, const fs::path& to)
{
    constexpr int kAttempts = 7;
    bool askedAttributes = false;
    bool clearedReadOnly = false;
    DWORD saved = 0;
    DWORD error = 0;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // The waits are 50, 100, 200 and then three times 400 ms, about 1.5 seconds in all before
        // giving up.
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(std::min(50 << (attempt - 1), 400)));
        // No replace flag: a destination that exists is a fault of the caller.
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
            // The file now carries its name at the destination, so the read-only flag is put back
            // there.
            if (clearedReadOnly) SetFileAttributesW(to.c_str(), saved);
            return;
        }
        error = GetLastError();
        if (error == ERROR_ACCESS_DENIED) {
            if (!askedAttributes) {
                askedAttributes = true;
                const DWORD attributes = GetFileAttributesW(from.c_str());
                constexpr DWORD kKinds =
                    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
                // Only a plain read-only file has its flag cleared; folders and links are left
                // alone. The question is asked once, at the first refusal.
                if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kKinds) == FILE_ATTRIBUTE_READONLY) {
                    saved = attributes;
                    clearedReadOnly = SetFileAttributesW(from.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY) != 0;
                }
            }
            // Tried again even when no flag was cleared, because access can also be denied while
            // another program holds the file.
            continue;
        }
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) continue;
        // Waiting would not cure any other error.
        break;
    }
    // The move failed, so the source gets its attributes back. The code to report is already in
    // error, and this call cannot overwrite it.
    if (clearedReadOnly) SetFileAttributesW(from.c_str(), saved);
    const std::string name = wideToUtf8(from.filename().native());
    const bool busy = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
    throwWindowsError(error, [&](unsigned long code) {
        if (busy)
            return "Файл " + name +
                   " занят или недоступен для замены. Закройте игру и её браузер CEF, затем повторите "
                   "обновление. Загруженные файлы сохранены (Windows " +
                   std::to_string(code) + ")";
        return "Не удалось переместить файл " + name + " (Windows " + std::to_string(code) + ")";
    });
}

// The figure is what the calling user may still write, which a disk quota can make smaller than
// the free space of the volume.
std::uint64_t userFreeSpace(const fs::path& folder)
{
    ULARGE_INTEGER available{};
    checkWin(GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr),
             "Не удалось узнать свободное место в папке игры");
    return available.QuadPart;
}

// Falls back to 4096 when the volume does not answer or reports zeros, so roundUpToCluster never
// divides by zero. With 8 sectors of 512 bytes the result is also 4096.
std::uint64_t volumeClusterSize(const fs::path& folder)
{
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    const fs::path root = folder.root_path();
    if (!GetDiskFreeSpaceW(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters) ||
        sectorsPerCluster == 0 || bytesPerSector == 0)
        return 4096;
    return static_cast<std::uint64_t>(sectorsPerCluster) * bytesPerSector;
}

// Sums the final size of each unfinished file, less what its part file already occupies. Temporary
// extra space is added only for as many files as there are workers, taking the largest. partSizes
// runs parallel to pending.
std::uint64_t downloadSpaceNeed(const std::vector<PendingFile>& pending, const std::vector<std::uint64_t>& partSizes,
                                std::size_t workers, std::uint64_t clusterSize, std::uint64_t speedLimit)
{
    const auto up = [clusterSize](std::uint64_t n) { return roundUpToCluster(clusterSize, n); };
    std::vector<std::uint64_t> unpackSlots(workers, 0), rangeSlots(workers, 0);
    std::uint64_t need = 0;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        const PendingFile& file = pending[i];
        if (file.ready) continue;
        const std::uint64_t part = partSizes[i];
        need += up(file.entry.size);
        // For gzip, only the packed bytes still to come are extra: 10000 expected with 5000
        // present is 12288 - 8192 = 4096 in clusters of 4096. In the other branch, min keeps the
        // unsigned total from dropping below zero.
        if (file.entry.compression == "gzip") {
            // The packed download sits next to the unpacked file.
            const std::uint64_t packed = up(file.expectedSize);
            keepLargest(unpackSlots, packed > up(part) ? packed - up(part) : 0);
        } else {
            // The part file becomes the final file.
            need -= std::min(need, up(part));
        }
        // A ranged file is given room for a second full copy, whatever its compression.
        if (usesRanges(file.expectedSize, speedLimit)) keepLargest(rangeSlots, up(file.expectedSize));
    }
    return need + sum(unpackSlots) + sum(rangeSlots);
}

std::string notEnoughSpaceMessage(std::uint64_t reserve, std::uint64_t available)
{
    // The need is rounded up and the free space down, so the two numbers differ even when less
    // than one megabyte is lacking.
    return "Недостаточно места в папке игры. Нужно " + std::to_string((reserve + kMiB - 1) / kMiB) + " МБ, доступно " +
           std::to_string(available / kMiB) + " МБ.";
}

// manifest and toFetch must point to live objects, and toFetch must follow manifest order; stage
// and freeSpace may be empty.
CachePlan planDownloadCache(const CachePlanRequest& request)
{
    const Manifest& manifest = *request.manifest;
    const std::vector<ManifestFile>& toFetch = *request.toFetch;
    CachePlan plan;
    plan.folder = downloadCacheFolder(request.gameFolder, request.startupMode);
    requireServiceFolder(plan.folder);

    std::set<std::wstring> keep;
    std::size_t index = 0;
    for (const ManifestFile& wanted : toFetch) {
        // Manifest order: search on from the previous match.
        std::size_t found = index;
        while (found < manifest.files.size() && manifest.files[found].path != wanted.path) ++found;
        if (found == manifest.files.size()) throw std::runtime_error("Файл для загрузки отсутствует в манифесте");
        // The search never goes back, so a path out of manifest order ends in the exception above.
        index = found + 1;
        const ManifestFile& entry = manifest.files[found];
        const std::string digest = objectDigest(entry);
        // The digest becomes part of a file name, so its characters are checked before any path is
        // built from it.
        if (!isObjectDigest(digest)) throw std::runtime_error("Некорректная контрольная сумма пакета");
        // The manifest index keeps files with identical content apart, each with cache files of
        // its own.
        const std::wstring name = utf8ToWide(digest) + L"-" + std::to_wstring(found);
        plan.pending.push_back(PendingFile{entry, plan.folder / (name + L".part"), plan.folder / (name + L".ready"),
                                           digest, objectSize(entry), 0, false});
        keep.insert(name + L".part");
        keep.insert(name + L".ready");
        for (int j = 0; j < kRangeSegments; ++j) keep.insert(name + L".range" + std::to_wstring(j));
        keep.insert(name + L".ranges");
    }
    // With nothing pending no folder is made, but an existing one is still swept below.
    if (!plan.pending.empty()) createDirectories(plan.folder);

    // Leftovers of other builds and unfinished unpacking or bundling files.
    if (GetFileAttributesW(plan.folder.c_str()) != INVALID_FILE_ATTRIBUTES) {
        for (const auto& item : fs::directory_iterator(plan.folder)) {
            checkCancel(request.cancel);
            const std::wstring name = item.path().filename().native();
            // Names of any other form are left alone. Unpacking and bundling files are never in
            // keep, so they go even when their object is still wanted.
            if (!isCacheArtifact(name) || keep.count(name)) continue;
            const DWORD attributes = GetFileAttributesW(item.path().c_str());
            if (attributes == INVALID_FILE_ATTRIBUTES ||
                (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
                continue;
            deleteFile(item.path());
        }
    }

    plan.workerCount = std::min(plan.pending.size(), kMaxDownloadWorkers);
    const std::uint64_t cluster = volumeClusterSize(request.gameFolder);
    std::vector<std::uint64_t> partSizes(plan.pending.size(), 0);
    for (std::size_t i = 0; i < plan.pending.size(); ++i) {
        checkCancel(request.cancel);
        PendingFile& file = plan.pending[i];
        plan.totalBytes += file.expectedSize;
        if (cacheFileStatus(file.readyPath)) {
            if (request.stage) request.stage({"cache", file.entry.path, i, plan.pending.size(), 0, 0});
            // The size is compared first, which spares hashing a file that cannot match. Both
            // values describe the unpacked file, not the download.
            file.ready = sizeOf(file.readyPath) == file.entry.size &&
                         hashFile(file.readyPath, request.cancel) == file.entry.sha256;
            if (!file.ready) deleteFile(file.readyPath);
        }
        std::optional<std::uint64_t> part = cacheFileStatus(file.partPath);
        const bool recorded = cacheFileStatus(rangeRecordPath(file.partPath)).has_value();
        // The part file is of no use once the ready file is good, and one longer than the object
        // cannot be a piece of it. Resetting part also makes the next step remove the record that
        // went with it.
        if (part && (file.ready || *part > file.expectedSize)) {
            deleteFile(file.partPath);
            part.reset();
        }
        if (recorded && !part) {
            // Counts without their bytes.
            removeCacheFile(rangeRecordPath(file.partPath));
        } else if (recorded && !usesRanges(file.expectedSize, request.speedLimit)) {
            // An in-place download goes on as one stream (a speed limit was
            // set since): from the first range's bytes.
            part = keepStreamPrefix(file.partPath, file.expectedSize);
        }
        if (file.ready) {
            file.bytesDone = file.expectedSize;
            ++plan.finishedFiles;
        } else {
            // Ready files keep 0 here, which does no harm because downloadSpaceNeed skips them.
            partSizes[i] = part.value_or(0);
            file.bytesDone =
                usesRanges(file.expectedSize, request.speedLimit) ? rangedBytesDone(file, partSizes[i]) : partSizes[i];
        }
        plan.bytesDone += file.bytesDone;
    }

    const std::uint64_t need =
        downloadSpaceNeed(plan.pending, partSizes, plan.workerCount, cluster, request.speedLimit);
    plan.reserve = need + kFreeSpaceReserve;
    // When nothing more needs space the check is skipped, so a fully cached update is not stopped
    // here by a full disk. Otherwise the fixed reserve must be free on top of the need.
    if (need != 0) {
        const std::uint64_t available =
            request.freeSpace ? request.freeSpace(request.gameFolder) : userFreeSpace(request.gameFolder);
        if (available < plan.reserve) throw std::runtime_error(notEnoughSpaceMessage(plan.reserve, available));
    }
    return plan;
}

}  // namespace lc
