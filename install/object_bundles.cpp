/*
 * Fetches whole bundles into a subfolder of the cache and turns their contents into finished part
 * files. BundlePrefetch::run indexes the planned objects by packed digest, links pending files to
 * them, sweeps old files, selects bundles and then works through them singly or in pairs. For each
 * one, downloadBundle lets fetch produce a verified ready file and cut split it up. The plan, the
 * object map and the selection are complete before the first job starts; after that the two jobs
 * of a pair share the progress counters and the install's byte count under mutex_. A cancel or
 * stop travels as an exception up to the caller, while other failures of a single bundle normally
 * end in downloadBundle.
 */
#include "install/object_bundles.h"

#include <windows.h>

#include <exception>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "core/downloads.h"
#include "core/files.h"
#include "core/fs_error.h"
#include "core/sha256.h"
#include "core/text.h"
#include "install/bundle_list.h"
#include "install/download_in_place.h"
#include "install/game_folder_lock.h"
#include "install/manifest_mirrors.h"
#include "install/ranged_download.h"
#include "install/streamed_digest.h"

namespace fs = std::filesystem;

namespace lc {
namespace {

// A part file may be incomplete; the ready name is given only after size and digest have matched.
constexpr const wchar_t* kPartSuffix = L".part";
constexpr const wchar_t* kReadySuffix = L".ready";

struct WantedObject {
    std::uint64_t length = 0;
    std::vector<std::size_t> wanted;  // pending indexes this object serves
};

// One prefetch: the plan, the objects it can serve and the progress of the
// selected bundles. The per-file workers have not started, so the pending
// files' cache entries are touched by this phase alone.
class BundlePrefetch {
public:
    // Apart from the folder path, the arguments are kept as references, so they must outlive the
    // object.
    BundlePrefetch(const Manifest& manifest, std::vector<PendingFile>& pending, const fs::path& cacheFolder,
                   TransferSlots& slots, const std::atomic<bool>& cancel, const std::atomic<bool>& stop,
                   std::uint64_t reserve, std::uint64_t& bytesDone, const StageProgress& stage,
                   const FreeSpaceQuery& freeSpace)
        : manifest_(manifest),
          pending_(pending),
          folder_(cacheFolder / kBundleFolder),
          slots_(slots),
          cancel_(cancel),
          stop_(stop),
          reserve_(reserve),
          installBytes_(bytesDone),
          stage_(stage),
          freeSpace_(freeSpace)
    {
    }

    void run();

private:
    bool stopped() const { return cancel_.load() || stop_.load(); }
    void checkStopped() const
    {
        if (stopped()) throw std::runtime_error("Cancelled");
    }
    std::uint64_t freeSpace() const { return freeSpace_ ? freeSpace_(folder_) : userFreeSpace(folder_); }

    void sweep(const std::set<std::wstring>& keep);
    void downloadBundle(std::size_t k, bool parallel);
    void bundleJob(std::size_t k, bool parallel, std::exception_ptr& failure) noexcept;
    void fetch(const ObjectBundle& bundle, std::size_t k, const fs::path& part, const fs::path& ready);
    void cut(const ObjectBundle& bundle, const fs::path& ready, std::vector<fs::path>& bundling);
    void reportBundleProgress(std::size_t k, std::uint64_t bytes);
    void relayProgressCancellable(std::size_t k, std::uint64_t bytes);

    const Manifest& manifest_;
    std::vector<PendingFile>& pending_;
    const fs::path folder_;
    TransferSlots& slots_;
    const std::atomic<bool>& cancel_;
    const std::atomic<bool>& stop_;
    const std::uint64_t reserve_;
    std::uint64_t& installBytes_;
    const StageProgress& stage_;
    const FreeSpaceQuery& freeSpace_;

    std::vector<ObjectBundle> plan_;
    std::map<std::string, WantedObject> objects_;  // by packed digest
    // These point into plan_, which must not change once the selection has begun.
    std::vector<const ObjectBundle*> selected_;

    std::mutex mutex_;  // guards the counters below, the install's bytes and every stage report
    // The last byte count reported for each selected bundle, so that a new report replaces the old
    // one instead of adding to it.
    std::vector<std::uint64_t> counters_;
    std::uint64_t bundleBytes_ = 0;
    std::uint64_t selectedBytes_ = 0;
};

void BundlePrefetch::run()
{
    plan_ = planBundles(manifest_);
    if (plan_.empty() || pending_.empty()) return;
    requireServiceFolder(folder_);
    createDirectories(folder_);

    // Collects the file names of every planned bundle, selected or not, so the sweep spares
    // partial downloads that can still be continued.
    std::set<std::wstring> keep;
    for (const ObjectBundle& bundle : plan_) {
        // An object carried by two bundles keeps its first entry, and both bundles then share one
        // list of wanted files.
        for (const BundleObject& object : bundle.objects)
            objects_.try_emplace(object.packedSha256, WantedObject{object.length, {}});
        const fs::path part = bundleFilePath(folder_, bundle.sha256, kPartSuffix);
        keep.insert(part.filename().native());
        keep.insert(bundleFilePath(folder_, bundle.sha256, kReadySuffix).filename().native());
        for (int j = 0; j < kRangeSegments; ++j) keep.insert(rangePartPath(part, j).filename().native());
        keep.insert(rangeRecordPath(part).filename().native());
    }

    for (std::size_t i = 0; i < pending_.size(); ++i) {
        checkStopped();
        const auto it = objects_.find(pending_[i].objectHash);
        // A file is linked only when its size agrees with the plan and none of it is cached yet,
        // so a download already begun is left to the per-file workers. Several files with the same
        // digest join the same list.
        if (it != objects_.end() && it->second.length == pending_[i].expectedSize && nothingCached(pending_[i]))
            it->second.wanted.push_back(i);
    }

    // Runs before free space is measured, so the room won back here counts for the bundles below.
    sweep(keep);

    // A bundle is worth its download when the wanted objects fill at least
    // 80 % of it; otherwise its files come one by one.
    for (const ObjectBundle& bundle : plan_) {
        checkStopped();
        std::uint64_t wantedBytes = 0;
        for (const BundleObject& object : bundle.objects)
            if (!objects_.at(object.packedSha256).wanted.empty()) wantedBytes += object.length;
        // Whole-number form of the 80 % test, without rounding: for a bundle of 1000 bytes, 800
        // wanted bytes give 4000 >= 4000 and select it, while 799 give 3995 and do not.
        if (5 * wantedBytes >= 4 * bundle.size) {
            selected_.push_back(&bundle);
            selectedBytes_ += bundle.size;
        }
    }
    // Sized before any job starts, because the jobs index into it and it must not be reallocated
    // under them.
    counters_.assign(selected_.size(), 0);

    // The step is taken in the body: 2 after a pair, 1 after a single bundle.
    for (std::size_t k = 0; k < selected_.size();) {
        checkStopped();
        // Stays empty when the query fails, which rules out a pair. The bundle is then tried
        // alone, where downloadBundle asks again.
        std::optional<std::uint64_t> available;
        try {
            available = freeSpace();
        } catch (const std::exception&) {
        }
        // Two at once only when the disk holds both bundles and their cut
        // objects above the install's reserve.
        if (k + 1 < selected_.size() && available &&
            *available >= reserve_ + 2 * (selected_[k]->size + selected_[k + 1]->size)) {
            // An exception that escaped the partner thread would end the process, so each job
            // stores its own here. With a reserve of 1000 and bundles of 300 and 200, a pair needs
            // 2000 free.
            std::exception_ptr first, second;
            {
                // The inner block makes the destructor join the thread before second is read and
                // before it goes out of scope.
                std::jthread partner;
                try {
                    partner = std::jthread([this, k, &second] { bundleJob(k + 1, true, second); });
                } catch (const std::system_error&) {
                    // No thread could be started, so this bundle runs alone with its own space
                    // check, and the next one is considered afresh in the following round.
                    downloadBundle(k, false);
                    k += 1;
                    continue;
                }
                bundleJob(k, true, first);
            }
            // With both jobs finished, the first bundle's error takes precedence if both failed.
            if (first) std::rethrow_exception(first);
            if (second) std::rethrow_exception(second);
            k += 2;
        } else {
            downloadBundle(k, false);
            k += 1;
        }
    }
}

void BundlePrefetch::sweep(const std::set<std::wstring>& keep)
{
    // Bundles of earlier builds are removed; names that are not ours stay.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) {
        checkStopped();
        const std::wstring name = entry.path().filename().native();
        if (!isCacheArtifact(name) || keep.count(name)) continue;
        const DWORD attributes = GetFileAttributesW(entry.path().c_str());
        // An entry that has vanished, a folder or a reparse point such as a junction is passed
        // over; only ordinary files are deleted.
        if (attributes == INVALID_FILE_ATTRIBUTES ||
            (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
            continue;
        // Not caught in run, so an old bundle that cannot be removed ends the whole prefetch with
        // an error.
        if (!DeleteFileW(entry.path().c_str())) throwFileSystemError("remove", entry.path());
    }
}

void BundlePrefetch::bundleJob(std::size_t k, bool parallel, std::exception_ptr& failure) noexcept
{
    try {
        downloadBundle(k, parallel);
    } catch (...) {
        failure = std::current_exception();
    }
}

void BundlePrefetch::downloadBundle(std::size_t k, bool parallel)
{
    checkStopped();
    const ObjectBundle& bundle = *selected_[k];
    const fs::path part = bundleFilePath(folder_, bundle.sha256, kPartSuffix);
    const fs::path ready = bundleFilePath(folder_, bundle.sha256, kReadySuffix);
    std::vector<fs::path> bundling;
    try {
        for (int j = 0; j < kRangeSegments; ++j) cacheFileStatus(rangePartPath(part, j));
        cacheFileStatus(rangeRecordPath(part));
        // A part file longer than the bundle cannot be a beginning of it. A missing file counts as
        // 0 and is left alone.
        if (cacheFileStatus(part).value_or(0) > bundle.size) removeCacheFile(part);
        bool readyValid = false;
        if (const auto size = cacheFileStatus(ready)) {
            // The cheap size test comes first, so a file of the wrong length is never hashed.
            readyValid = *size == bundle.size && hashFile(ready, &cancel_) == bundle.sha256;
            if (!readyValid) removeCacheFile(ready);
        }
        // A pair had its space checked in run; a single bundle is checked here for itself and its
        // cut objects. Too little space is no error: the method returns and leaves the cached
        // files in place.
        if (!parallel && freeSpace() < reserve_ + 2 * bundle.size) return;
        if (!readyValid) fetch(bundle, k, part, ready);
        cut(bundle, ready, bundling);
    } catch (const std::exception&) {
        // Covers the temporary files cut has noted so far. Those already renamed no longer exist
        // under this name, so their deletion simply fails and is ignored.
        for (const fs::path& path : bundling) DeleteFileW(path.c_str());
        // After a cancel or stop the ready file stays, so a later run can check it and use it
        // without downloading again.
        if (stopped()) throw;
        // Given up: its files are left to the per-file download.
        DeleteFileW(ready.c_str());
    }
}

void BundlePrefetch::fetch(const ObjectBundle& bundle, std::size_t k, const fs::path& part, const fs::path& ready)
{
    // The digest plus ".bin" has the form objectUrls demands of an object name, which is what lets
    // a bundle have alternative addresses.
    const std::vector<std::wstring> urls = objectUrls(manifest_.multiMirror, bundle.url, bundle.sha256 + ".bin");
    // Each progress report also checks for a cancel or stop, so the exception is raised in the
    // middle of a transfer.
    const ByteProgress progress = [this, k](std::uint64_t bytes) { relayProgressCancellable(k, bytes); };
    for (std::size_t u = 0; u < urls.size(); ++u) {
        try {
            // Fresh for each address. It stays empty when the part file was already complete,
            // which is why digestOrRead is also given the file's path.
            std::optional<std::string> streamed;  // the digest taken while the bundle was written
            if (!partFileFinished(part, bundle.size)) {
                if (bundle.size >= kRangedBundleMinimum) {
                    streamed = downloadLarge(part, bundle.size, urls[u], slots_, cancel_, stop_, progress);
                } else {
                    // The length kept from an earlier attempt is handed to the download together
                    // with the full size. The slot is held only to the end of this block, so it is
                    // free again before the digest is compared.
                    const std::uint64_t have = keepStreamPrefix(part, bundle.size);
                    const TransferSlot slot = acquireTransferSlot(slots_, cancel_, stop_);
                    streamed = downloadHashed(urls[u], part, cancel_, progress, bundle.size, have);
                }
            }
            if (cacheFileStatus(part).value_or(0) != bundle.size ||
                digestOrRead(streamed, part, &cancel_) != bundle.sha256) {
                // Wrong content must not be continued, so the part, its range files and the
                // progress all go back to nothing. A transfer that merely breaks off skips this
                // and leaves its bytes for the next address.
                removeCacheFile(part);
                removeRangeFiles(part);
                reportBundleProgress(k, 0);
                throw std::runtime_error("Bundle SHA mismatch");
            }
        } catch (const std::exception&) {
            if (stopped() || u + 1 == urls.size()) throw;
            continue;
        }
        removeRangeFiles(part);
        // Only checked bytes get the ready name, and the range files are gone by then.
        moveFileRetrying(part, ready);
        return;
    }
}

void BundlePrefetch::cut(const ObjectBundle& bundle, const fs::path& ready, std::vector<fs::path>& bundling)
{
    // Works in two passes: every wanted object is checked and written under a temporary name
    // first, and only then are the files renamed. A damaged object in the middle thus leaves every
    // part file untouched.
    std::vector<std::pair<std::size_t, fs::path>> cutObjects;
    {
        // The enclosing block closes this stream before the bundle is deleted at the end; Windows
        // would refuse to delete it while it is open here.
        std::ifstream in(ready, std::ios::binary);
        if (!in) throw std::runtime_error("Bundle cache unavailable");
        std::string bytes;
        for (const BundleObject& object : bundle.objects) {
            const WantedObject& wanted = objects_.at(object.packedSha256);
            if (wanted.wanted.empty()) continue;
            checkStopped();
            bytes.assign(object.length, '\0');
            in.seekg(static_cast<std::streamoff>(object.offset));
            in.read(bytes.data(), static_cast<std::streamsize>(object.length));
            if (!in || static_cast<std::uint64_t>(in.gcount()) != object.length ||
                sha256Bytes(bytes) != object.packedSha256)
                throw std::runtime_error("Bundle object SHA mismatch");
            for (std::size_t w : wanted.wanted) {
                fs::path path = pending_[w].partPath;
                // Only the extension changes, so the temporary file lies beside the part file and
                // the later move is a plain rename.
                path.replace_extension(L".bundling");
                removeCacheFile(path);
                // Noted before the file is opened, so that downloadBundle also removes one that
                // was only half written.
                bundling.push_back(path);
                std::ofstream out(path, std::ios::binary | std::ios::trunc);
                out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
                // Forces buffered bytes out while an error can still be seen; the destructor would
                // hide it.
                out.flush();
                if (!out) throw std::runtime_error("Bundle extraction write failed");
                cutObjects.emplace_back(w, std::move(path));
            }
        }
    }
    for (const auto& [w, path] : cutObjects) {
        checkStopped();
        PendingFile& file = pending_[w];
        // Checked again because another bundle with the same object may have filled this file
        // since the plan was made.
        if (!nothingCached(file)) {
            removeCacheFile(path);
            continue;
        }
        moveFileRetrying(path, file.partPath);
        std::lock_guard lock(mutex_);
        // Adds only what was not counted before: with 500 expected and 120 already done, the
        // install grows by 380. It must come before the next line, which makes that difference
        // zero.
        installBytes_ += file.expectedSize - file.bytesDone;
        file.bytesDone = file.expectedSize;
    }
    // A cut bundle is not kept: its objects now live in the part files.
    if (!DeleteFileW(ready.c_str())) throwFileSystemError("remove", ready);
}

void BundlePrefetch::reportBundleProgress(std::size_t k, std::uint64_t bytes)
{
    std::lock_guard lock(mutex_);
    // Swaps this bundle's old share for the new one: a total of 900 with an old count of 300 and a
    // new one of 400 becomes 1000. A report of 0 takes the share out again.
    bundleBytes_ = bundleBytes_ - counters_[k] + bytes;
    counters_[k] = bytes;
    // Called with the mutex held, so reports from two jobs arrive one at a time and in step with
    // the totals. The callback must not lead back into this method.
    if (stage_) stage_({"bundle_download", "", 0, selected_.size(), bundleBytes_, selectedBytes_});
}

void BundlePrefetch::relayProgressCancellable(std::size_t k, std::uint64_t bytes)
{
    checkStopped();
    reportBundleProgress(k, bytes);
}

}  // namespace

fs::path bundleFilePath(const fs::path& bundlesFolder, const std::string& digest, const wchar_t* suffix)
{
    return bundlesFolder / (utf8ToWide(digest) + L"-0" + suffix);
}

void prefetchDownloadBundles(const Manifest& manifest, std::vector<PendingFile>& pending, const fs::path& cacheFolder,
                             TransferSlots& slots, const std::atomic<bool>& cancel, const std::atomic<bool>& stop,
                             std::uint64_t reserve, std::uint64_t& bytesDone, const StageProgress& stage,
                             const FreeSpaceQuery& freeSpace)
{
    BundlePrefetch(manifest, pending, cacheFolder, slots, cancel, stop, reserve, bytesDone, stage, freeSpace).run();
}

void prefetchDownloadBundles(const Manifest& manifest, CachePlan& plan, TransferSlots& slots,
                             const std::atomic<bool>& cancel, const std::atomic<bool>& stop, const StageProgress& stage,
                             const FreeSpaceQuery& freeSpace)
{
    // The plan's pending list and byte count are passed by reference and updated in place.
    prefetchDownloadBundles(manifest, plan.pending, plan.folder, slots, cancel, stop, plan.reserve, plan.bytesDone,
                            stage, freeSpace);
}

}  // namespace lc
