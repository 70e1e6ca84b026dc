#pragma once
// Every HTTP(S) GET of the programs: one synchronous WinHTTP routine whose
// request kind fixes time-outs, session, redirects, headers, accepted
// statuses and a total deadline. The body goes to a sink chunk by chunk;
// failures are the typed transfer errors or runtime errors.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/unique_resource.h"

namespace lc {

enum class RequestKind : int {
    Standard = 0,          // documents and whole files, with resume
    Probe = 1,             // the first bytes of a document
    Manifest = 2,          // first manifest attempt
    ManifestPatient = 3,   // manifest attempt after a receive time-out
    ManifestIdentity = 4,  // last manifest attempt, uncompressed and uncached
    Segment = 5,           // one byte range of a large file
    StrictHttps = 6,       // small HTTPS documents: no redirects, 12 s in all
};

// Receives each chunk of the body as it arrives; an exception it throws ends
// the request unchanged.
using BodySink = std::function<void(std::string_view chunk)>;

// What one GET asks for. Each kind reads the fields that concern it:
//   a document (Standard, the manifest kinds, StrictHttps): maxBytes;
//   a whole file (Standard, resumed when rangeStart is above 0): fileSize;
//   one range of a file (Segment): fileSize, rangeStart and rangeEnd;
//   the first bytes of a document (Probe): rangeEnd, and the response-time pair.
struct HttpGetOptions {
    RequestKind kind = RequestKind::Standard;
    const std::atomic<bool>* cancel = nullptr;  // "Cancelled" once set; may be null
    // A document's body may be at most this long.
    std::uint64_t maxBytes = 0;
    // The whole file's size, when a file is fetched: the body may not reach
    // past it (it takes the place of maxBytes), and a resumed or Segment
    // answer must name it in its Content-Range.
    std::optional<std::uint64_t> fileSize{};
    // The first byte wanted; above 0 a Standard request resumes the file.
    std::uint64_t rangeStart = 0;
    // Probe and Segment: the exclusive end of the bytes wanted.
    std::uint64_t rangeEnd = 0;
    std::uint64_t speedLimit = 0;  // bytes per second, 0 for none
    // Probe over https: the response time goes to *responseMs when the
    // connection went to this IPv4 address, else -1; for http it is left.
    std::wstring_view expectedAddress{};
    int* responseMs = nullptr;
};

void httpGet(const std::wstring& url, const BodySink& sink, const HttpGetOptions& options);

// "Cancelled" when the flag is set; NetworkFailure(12002, timed out) once the
// kind's total deadline has passed since requestStart.
void checkRequestDeadline(const std::atomic<bool>* cancel, RequestKind kind,
                          std::chrono::steady_clock::time_point requestStart);

// The server's response time of a received https request in ms, or -1.
int responseTimeMs(HINTERNET request, std::wstring_view expectedAddress);

// The arithmetic of responseTimeMs on performance-counter ticks: send end t1,
// header end t2; -1 unless t1 > 0, t2 > t1 and the gap is at most 5 s.
int responseTimeFromTicks(std::uint64_t t1, std::uint64_t t2, std::int64_t frequency);

// Wine reports time-outs and resets as Winsock codes where Windows reports
// WinHTTP codes; callers branch on the WinHTTP ones.
unsigned long normalizedWinHttpError(unsigned long code);

}  // namespace lc
