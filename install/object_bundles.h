#pragma once
// Object bundles during an install: before the per-file workers start, the
// bundles whose objects the install mostly wants are downloaded whole, the
// wanted objects cut out, checked and left in the cache as the complete part
// files of their pending files, so that the workers only check, unpack and
// rename them. Bundles only save requests: any trouble with one (other than a
// cancel) leaves its files to the per-file download.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "install/download_cache.h"
#include "install/install_progress.h"
#include "install/manifest.h"
#include "install/transfer_slots.h"

namespace lc {

inline constexpr wchar_t kBundleFolder[] = L"bundles";
// Bundles from this size on are fetched in four ranges.
inline constexpr std::uint64_t kRangedBundleMinimum = 1048576;

// Fetches, cuts and hands over the worthwhile bundles of the manifest's plan.
// A file served by a bundle counts as downloaded: its bytesDone becomes its
// expected size and bytesDone (the install's counter) grows by the
// difference. Returns normally when bundles were fetched, skipped or given
// up; throws "Cancelled" on a cancel or stop, or an error of the bundles
// folder itself. freeSpace is a seam (empty: the volume's real free space).
void prefetchDownloadBundles(const Manifest& manifest, std::vector<PendingFile>& pending,
                             const std::filesystem::path& cacheFolder, TransferSlots& slots,
                             const std::atomic<bool>& cancel, const std::atomic<bool>& stop, std::uint64_t reserve,
                             std::uint64_t& bytesDone, const StageProgress& stage,
                             const FreeSpaceQuery& freeSpace = {});

// The same over a cache plan (its folder, pending list, reserve and bytes done).
void prefetchDownloadBundles(const Manifest& manifest, CachePlan& plan, TransferSlots& slots,
                             const std::atomic<bool>& cancel, const std::atomic<bool>& stop, const StageProgress& stage,
                             const FreeSpaceQuery& freeSpace = {});

// B + "-0" + suffix, the names of bundle B's files in the bundles folder.
std::filesystem::path bundleFilePath(const std::filesystem::path& bundlesFolder, const std::string& digest,
                                     const wchar_t* suffix);

}  // namespace lc
