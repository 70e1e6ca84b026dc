/*
 * Hashes a file's bytes as the download writes them, with a full read of the file as the fallback
 * when the stream could not be followed. downloadHashed sets the order: the constructor hashes the
 * bytes already on disk, the observer hands each written chunk to add, and finish checks the
 * total. hashed_ is both the count of bytes taken and the offset the next chunk must have.
 */
#include "install/streamed_digest.h"

#include <share.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "core/unique_resource.h"

namespace fs = std::filesystem;

namespace lc {

StreamedDigest::StreamedDigest(const fs::path& path, std::uint64_t bytes, const std::atomic<bool>* cancel)
{
    hash_.emplace();
    if (bytes == 0) return;
    const UniqueFile file(_wfsopen(path.c_str(), L"rb", _SH_DENYNO));
    if (!file) throw std::runtime_error("Не удалось открыть файл для проверки");
    std::vector<char> buffer(std::min<std::uint64_t>(bytes, kHashChunk));
    while (hashed_ < bytes) {
        if (cancel && cancel->load()) throw std::runtime_error("Cancelled");
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(bytes - hashed_, buffer.size()));
        const std::size_t read = std::fread(buffer.data(), 1, wanted, file.get());
        if (std::ferror(file.get())) throw std::runtime_error("Ошибка чтения при проверке файла");
        hash_->update(buffer.data(), read);
        hashed_ += read;
        if (read < wanted) {
            // Shorter than it was a moment ago: only a full read can tell.
            lost_ = true;
            return;
        }
    }
}

void StreamedDigest::add(std::uint64_t offset, std::string_view bytes)
{
    // A digest resumed at 100 that receives a chunk at offset 0 discards those 100 bytes; with
    // nothing hashed yet, offset 0 is simply the next position.
    if (offset == 0 && hashed_ != 0) {
        hash_.emplace();
        hashed_ = 0;
        lost_ = false;
    }
    if (lost_ || offset != hashed_) {
        lost_ = true;
        return;
    }
    hash_->update(bytes.data(), bytes.size());
    hashed_ += bytes.size();
}

WrittenChunk StreamedDigest::observer()
{
    // The callback holds a bare this, so the digest must outlive the download.
    return [this](std::uint64_t offset, std::string_view bytes) { add(offset, bytes); };
}

std::optional<std::string> StreamedDigest::finish(std::uint64_t size)
{
    // With 90 of 100 bytes taken this yields nothing, not the digest of a part.
    if (lost_ || hashed_ != size) return std::nullopt;
    return hash_->finish();
}

std::optional<std::string> downloadHashed(const std::wstring& url, const fs::path& path,
                                          const std::atomic<bool>& cancel, const ByteProgress& progress,
                                          std::uint64_t size, std::uint64_t offset)
{
    StreamedDigest digest(path, offset, &cancel);
    downloadFile(url, path, cancel, progress, size, 0, offset, digest.observer());
    return digest.finish(size);
}

std::string digestOrRead(const std::optional<std::string>& streamed, const fs::path& path,
                         const std::atomic<bool>* cancel)
{
    return streamed ? *streamed : hashFile(path, cancel);
}

}  // namespace lc
