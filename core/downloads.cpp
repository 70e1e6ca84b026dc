/*
 * Each function here wraps httpGet with a sink that either appends the body to a string or writes
 * it to a file. The file downloads open the file, let the sink write and count chunk by chunk, and
 * flush before returning, so a late write error still surfaces as an exception. Counting starts at
 * the bytes already on disk, which keeps progress continuous across a resume. downloadFile itself
 * restarts from zero when a resume is rejected, while downloadRange reports a lost connection to
 * its caller.
 */
#include "core/downloads.h"

#include <share.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <utility>

#include "core/files.h"
#include "core/http_get.h"
#include "core/transfer_errors.h"
#include "core/unique_resource.h"

namespace fs = std::filesystem;

namespace lc {
namespace {

// Binary, deny-none: a verifier or another program may read the file while
// it grows.
UniqueFile openForWriting(const fs::path& path, bool append, const char* failure)
{
    UniqueFile file(_wfsopen(path.c_str(), append ? L"ab" : L"wb", _SH_DENYNO));
    if (!file) throw std::runtime_error(failure);
    return file;
}

// Writes each chunk to the file, shows it to written, counts the bytes in the
// file and reports them.
BodySink fileSink(FILE* file, std::uint64_t& counter, const ByteProgress& progress, const char* failure,
                  WrittenChunk written = {})
{
    // counter and progress are captured by reference, so both must outlive the httpGet call that
    // uses the sink.
    return [file, &counter, &progress, failure, written = std::move(written)](std::string_view chunk) {
        if (std::fwrite(chunk.data(), 1, chunk.size(), file) != chunk.size()) throw std::runtime_error(failure);
        // Runs before the counter moves: with 100 bytes in the file and a 50-byte chunk, written
        // gets offset 100 and progress then gets 150.
        if (written) written(counter, chunk);
        counter += chunk.size();
        if (progress) progress(counter);
    };
}

void flushOrThrow(FILE* file, const char* failure)
{
    if (std::fflush(file) != 0 || std::ferror(file)) throw std::runtime_error(failure);
}

BodySink textSink(std::string& text)
{
    return [&text](std::string_view chunk) { text.append(chunk); };
}

}  // namespace

void downloadFileOnce(const std::wstring& url, const fs::path& path, const std::atomic<bool>& cancel,
                      const ByteProgress& progress, std::uint64_t size, std::uint64_t speedLimit, std::uint64_t offset,
                      const WrittenChunk& written)
{
    UniqueFile file = openForWriting(path, offset > 0, "Не удалось открыть временный файл загрузки");
    std::uint64_t counter = offset;
    httpGet(url, fileSink(file.get(), counter, progress, "Не удалось записать загружаемый файл", written),
            {.cancel = &cancel, .fileSize = size, .rangeStart = offset, .speedLimit = speedLimit});
    flushOrThrow(file.get(), "Не удалось сохранить загруженный файл");
}

void downloadFile(const std::wstring& url, const fs::path& path, const std::atomic<bool>& cancel,
                  const ByteProgress& progress, std::uint64_t size, std::uint64_t speedLimit, std::uint64_t offset,
                  const WrittenChunk& written)
{
    if (offset > 0 && offset >= size) throw std::runtime_error("Invalid download offset");
    createDirectories(path.parent_path());
    try {
        downloadFileOnce(url, path, cancel, progress, size, speedLimit, offset, written);
    } catch (const ResumeRejected&) {
        // A cancel that arrived during the refused request must stop here, before the restart
        // truncates the bytes already saved.
        if (cancel.load()) throw std::runtime_error("Cancelled");
        if (progress) progress(0);
        // From byte zero there is no Range header, so no second rejection.
        downloadFileOnce(url, path, cancel, progress, size, speedLimit, 0, written);
    }
}

void downloadRange(const std::wstring& url, const fs::path& partPath, const std::atomic<bool>* cancel,
                   const ByteProgress& progress, std::uint64_t totalSize, std::uint64_t begin, std::uint64_t end,
                   std::uint64_t done, std::uint64_t speedLimit)
{
    // begin < end is tested first so that the unsigned subtraction cannot wrap.
    if (!(begin < end && end <= totalSize && done < end - begin))
        throw std::runtime_error("Некорректный диапазон загрузки");
    UniqueFile file = openForWriting(partPath, done > 0, "Не удалось открыть часть загрузки");
    std::uint64_t counter = done;
    try {
        // For a part from 1000 to 2000 with 300 bytes done, this requests bytes 1300-1999, as
        // rangeEnd is exclusive, and the counter runs from 300 to 1000.
        httpGet(url, fileSink(file.get(), counter, progress, "Не удалось записать часть загрузки"),
                {.kind = RequestKind::Segment,
                 .cancel = cancel,
                 .fileSize = totalSize,
                 .rangeStart = begin + done,
                 .rangeEnd = end,
                 .speedLimit = speedLimit});
    } catch (const NetworkFailure& e) {
        if (e.code == ERROR_WINHTTP_CONNECTION_ERROR || e.code == ERROR_WINHTTP_TIMEOUT)
            throw SegmentConnectionLost(e.what());
        throw;
    }
    flushOrThrow(file.get(), "Не удалось сохранить часть загрузки");
    // httpGet returns normally on a zero-byte read, even after a cut connection, so only the count
    // reveals a short body. The flush comes first, leaving the received bytes in the part file.
    if (counter != end - begin) throw SegmentConnectionLost("Соединение прервалось до окончания части файла");
}

std::string httpGetText(const std::wstring& url, std::uint64_t cap)
{
    std::string text;
    httpGet(url, textSink(text), {.maxBytes = cap});
    return text;
}

std::string probeUrl(const std::wstring& url, std::uint64_t count, std::wstring_view expectedAddress, int* responseMs)
{
    // Set before the early return and the request, so no stale time survives either.
    if (responseMs) *responseMs = -1;
    if (count == 0) return {};
    std::string text;
    // A server that ignores the Range header and answers 200 is accepted too, because httpGet
    // stops reading after count bytes.
    httpGet(
        url, textSink(text),
        {.kind = RequestKind::Probe, .rangeEnd = count, .expectedAddress = expectedAddress, .responseMs = responseMs});
    return text;
}

std::string httpsGetStrict(const std::wstring& url, std::uint64_t cap)
{
    std::string text;
    httpGet(url, textSink(text), {.kind = RequestKind::StrictHttps, .maxBytes = cap});
    return text;
}

}  // namespace lc
