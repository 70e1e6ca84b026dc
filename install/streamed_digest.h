#pragma once
// The SHA-256 of a downloaded object taken while its file is written, so that
// the digest check after a download reads nothing again. A resumed file's
// bytes from earlier attempts are hashed once, before the transfer appends to
// them; the check always covers the whole file.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/downloads.h"
#include "core/sha256.h"

namespace lc {

class StreamedDigest {
public:
    // Hashes the first `bytes` bytes already in path, reading each once; with
    // 0 nothing is read.
    StreamedDigest(const std::filesystem::path& path, std::uint64_t bytes, const std::atomic<bool>* cancel);
    StreamedDigest(const StreamedDigest&) = delete;
    StreamedDigest& operator=(const StreamedDigest&) = delete;

    // Bytes written at offset: where the digest stands they continue it; at
    // 0 it starts afresh (a download restarted from byte zero); anywhere else
    // the digest no longer describes the file.
    void add(std::uint64_t offset, std::string_view bytes);
    // The chunk observer of a download that feeds this digest.
    WrittenChunk observer();

    // The digest when exactly `size` bytes were taken in file order, else
    // nothing (the caller then reads the file). The object is spent.
    std::optional<std::string> finish(std::uint64_t size);

private:
    std::optional<Sha256> hash_;
    std::uint64_t hashed_ = 0;
    bool lost_ = false;
};

// downloadFile resuming at offset, hashing the file as it goes: the digest of
// the whole file, or nothing when the digest could not follow it.
std::optional<std::string> downloadHashed(const std::wstring& url, const std::filesystem::path& path,
                                          const std::atomic<bool>& cancel, const ByteProgress& progress,
                                          std::uint64_t size, std::uint64_t offset);

// The streamed digest when there is one, else the digest read from path.
std::string digestOrRead(const std::optional<std::string>& streamed, const std::filesystem::path& path,
                         const std::atomic<bool>* cancel);

}  // namespace lc
