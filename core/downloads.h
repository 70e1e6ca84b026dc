#pragma once
// The entry points through which the programs use httpGet: whole files with
// resume, byte ranges into part files, capped documents, probes, strict
// HTTPS documents and the manifest fetch with its ladder of request kinds.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace lc {

using ByteProgress = std::function<void(std::uint64_t bytes)>;
using AttemptProgress = std::function<void(std::uint64_t bytes, std::uint32_t attempt)>;
// Sees each chunk a download writes, with the file offset of its first byte;
// a restart from byte zero shows as a chunk at offset 0 again. Lets a caller
// hash the file as it is written instead of reading it again afterwards.
using WrittenChunk = std::function<void(std::uint64_t offset, std::string_view bytes)>;

// Downloads the rest of the file (from offset bytes already in it) into path;
// progress receives the bytes in the file. A server that refuses to resume
// restarts the file from byte zero (progress 0). The body may end short: the
// caller checks size and digest.
void downloadFile(const std::wstring& url, const std::filesystem::path& path, const std::atomic<bool>& cancel,
                  const ByteProgress& progress, std::uint64_t size, std::uint64_t speedLimit, std::uint64_t offset,
                  const WrittenChunk& written = {});

// One attempt of downloadFile: appends from offset, or truncates for 0.
void downloadFileOnce(const std::wstring& url, const std::filesystem::path& path, const std::atomic<bool>& cancel,
                      const ByteProgress& progress, std::uint64_t size, std::uint64_t speedLimit, std::uint64_t offset,
                      const WrittenChunk& written = {});

// Appends bytes [begin + done, end) of the file to partPath, which holds the
// first done bytes of the range; progress receives the bytes of the range in
// the part file. A lost connection or a short body is SegmentConnectionLost.
void downloadRange(const std::wstring& url, const std::filesystem::path& partPath, const std::atomic<bool>* cancel,
                   const ByteProgress& progress, std::uint64_t totalSize, std::uint64_t begin, std::uint64_t end,
                   std::uint64_t done, std::uint64_t speedLimit);

// The body, at most cap bytes ("Download exceeds expected size" beyond).
std::string httpGetText(const std::wstring& url, std::uint64_t cap);

// The first count bytes (fewer for a shorter document); count 0 makes no
// request. responseMs, when given, is -1 unless https measured a time.
std::string probeUrl(const std::wstring& url, std::uint64_t count, std::wstring_view expectedAddress = {},
                     int* responseMs = nullptr);

// https only, no redirects, 12 s in all.
std::string httpsGetStrict(const std::wstring& url, std::uint64_t cap);

}  // namespace lc
