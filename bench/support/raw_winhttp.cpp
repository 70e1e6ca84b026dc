/*
 * Fetches objects from localhost over HTTPS into memory with plain WinHTTP calls and counts the
 * bytes. fetchesLikeEngine turns objects into whole or ranged requests by the engine's own split
 * functions; rawFetchAll shares that list among threads, each with its own RawWinHttpSession and
 * one reused string. The session checks status and length per request, and the total is compared
 * with totalBytes once the threads have joined. The threads share an atomic index, a byte counter,
 * a stop flag and the first exception.
 */
#include "bench/support/raw_winhttp.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/text.h"
#include "core/win_error.h"
#include "install/download_cache.h"
#include "install/ranged_download.h"

namespace lc::bench {
namespace {

// WINHTTP_QUERY_FLAG_NUMBER has the status written as a DWORD instead of text, so get can compare
// it directly with 200 or 206.
DWORD statusOf(HINTERNET request, const std::string& what)
{
    DWORD status = 0;
    DWORD length = sizeof status;
    checkWin(WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &status, &length, WINHTTP_NO_HEADER_INDEX),
             "raw loop: no status for " + what);
    return status;
}

}  // namespace

std::vector<RawFetch> fetchesLikeEngine(const std::vector<RawObject>& objects)
{
    std::vector<RawFetch> fetches;
    for (const RawObject& object : objects) {
        if (!usesRanges(object.size, 0)) {
            fetches.push_back({object.path, 0, object.size, false});
            continue;
        }
        for (int j = 0; j < kRangeSegments; ++j) {
            const RangeSegment s = rangeSegment(object.size, j);
            fetches.push_back({object.path, s.start, s.end, true});
        }
    }
    return fetches;
}

std::uint64_t totalBytes(const std::vector<RawFetch>& fetches)
{
    std::uint64_t total = 0;
    for (const RawFetch& f : fetches) total += f.bytes();
    return total;
}

RawWinHttpSession::RawWinHttpSession(unsigned short httpsPort)
    : session_(checkWin(
          WinHttpOpen(L"bench", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0),
          "raw loop: no WinHTTP session")),
      buffer_(65536)  // the engine's read size
{
    // The same TLS versions as the engine, so both negotiate alike.
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
    checkWin(WinHttpSetOption(session_.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols),
             "raw loop: TLS versions refused");
    connection_.reset(checkWin(WinHttpConnect(session_.get(), L"localhost", httpsPort, 0), "raw loop: no connection"));
}

// buffer_ is reused by each call, so one session must not run two gets at once. When a read or the
// length check fails, memory is left holding the partial body.
void RawWinHttpSession::get(const RawFetch& fetch, std::string& memory)
{
    const std::string what =
        wideToUtf8(fetch.path) +
        (fetch.ranged ? " bytes " + std::to_string(fetch.begin) + "-" + std::to_string(fetch.end) : "");
    memory.clear();
    memory.reserve(fetch.bytes());
    WinHttpHandle request(
        checkWin(WinHttpOpenRequest(connection_.get(), L"GET", fetch.path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                    WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE),
                 "raw loop: no request for " + what));
    std::wstring range;
    // RawFetch::end is exclusive but the header's last byte is inclusive: begin 0 and end 100 ask
    // for bytes=0-99.
    if (fetch.ranged)
        range = L"Range: bytes=" + std::to_wstring(fetch.begin) + L"-" + std::to_wstring(fetch.end - 1) + L"\r\n";
    // A header length of -1 makes WinHTTP measure the null-terminated string itself.
    checkWin(WinHttpSendRequest(request.get(), fetch.ranged ? range.c_str() : WINHTTP_NO_ADDITIONAL_HEADERS,
                                fetch.ranged ? static_cast<DWORD>(-1) : 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0),
             "raw loop: send failed for " + what);
    checkWin(WinHttpReceiveResponse(request.get(), nullptr), "raw loop: no response for " + what);
    const DWORD status = statusOf(request.get(), what);
    // A 200 to a ranged request would mean the server ignored the range and is sending the whole
    // object.
    const DWORD expected = fetch.ranged ? 206 : 200;
    if (status != expected)
        throw std::runtime_error("raw loop: status " + std::to_string(status) + " (not " + std::to_string(expected) +
                                 ") for " + what);
    for (;;) {
        DWORD read = 0;
        checkWin(WinHttpReadData(request.get(), buffer_.data(), static_cast<DWORD>(buffer_.size()), &read),
                 "raw loop: read failed for " + what);
        if (read == 0) break;  // the end of the body, or a cut connection under Wine: the count tells
        memory.append(buffer_.data(), read);
    }
    if (memory.size() != fetch.bytes())
        throw std::runtime_error("raw loop: " + std::to_string(memory.size()) + " of " + std::to_string(fetch.bytes()) +
                                 " bytes for " + what);
}

std::uint64_t rawFetchAll(unsigned short httpsPort, const std::vector<RawFetch>& fetches, int connections)
{
    std::atomic<std::size_t> next{0};
    std::atomic<std::uint64_t> received{0};
    std::atomic<bool> stop{false};
    std::mutex errorMutex;
    std::exception_ptr firstError;
    {
        // jthread joins on destruction, so leaving this block waits for the workers; firstError
        // can then be read without the mutex.
        std::vector<std::jthread> workers;
        for (int t = 0; t < connections; ++t)
            workers.emplace_back([&] {
                try {
                    RawWinHttpSession session(httpsPort);
                    std::string memory;
                    // fetch_add hands each index to one thread only. The index runs past the end
                    // as threads finish: 3 fetches on 2 threads leave next at 5 when nothing
                    // fails.
                    for (std::size_t i; !stop.load() && (i = next.fetch_add(1)) < fetches.size();) {
                        session.get(fetches[i], memory);
                        received += memory.size();
                    }
                } catch (...) {
                    // An exception leaving the thread function would terminate the process, so it
                    // is stored here. stop only prevents new fetches; one already in progress runs
                    // to its end, and later exceptions are dropped.
                    stop = true;
                    std::lock_guard lock(errorMutex);
                    if (!firstError) firstError = std::current_exception();
                }
            });
    }
    if (firstError) std::rethrow_exception(firstError);
    // Each get has checked its own length, so this catches fetches that never ran, as with zero
    // connections.
    if (received != totalBytes(fetches))
        throw std::runtime_error("raw loop: received " + std::to_string(received.load()) + " of " +
                                 std::to_string(totalBytes(fetches)) + " bytes");
    return received;
}

}  // namespace lc::bench
