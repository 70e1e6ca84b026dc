#include "core/http_get.h"

#include <ws2tcpip.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include "core/transfer_errors.h"
#include "core/win_error.h"

namespace lc {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

enum class SessionChoice { General, Strict, Own };

struct Timeouts {
    int resolve, connect, send, receive;
};

struct KindSettings {
    bool httpsOnly;
    SessionChoice session;
    Timeouts sessionTimeouts;
    bool requestTimeouts;  // manifest kinds also set (and check) time-outs on the request
    Timeouts request;
    // Wine's session time-outs do not cover the wait for the response
    // headers, so every kind sets this on the request as well.
    int receiveResponse;
    bool http2;
    bool followRedirects;
    bool gzip;
    const wchar_t* extraHeaders;  // added after any Range header
    Clock::duration deadline;     // zero: none
};

constexpr Timeouts kNoTimeouts{0, 0, 0, 0};
constexpr Timeouts kManifestRequest{8000, 8000, 8000, 12000};

// Indexed by the kind's value.
constexpr KindSettings kKinds[] = {
    // Standard
    {false,
     SessionChoice::General,
     {8000, 8000, 15000, 15000},
     false,
     kNoTimeouts,
     15000,
     true,
     true,
     false,
     nullptr,
     Clock::duration::zero()},
    // Probe
    {false,
     SessionChoice::General,
     {4500, 4500, 4500, 4500},
     false,
     kNoTimeouts,
     4500,
     true,
     true,
     false,
     L"Cache-Control: no-cache\r\n",
     Clock::duration::zero()},
    // Manifest
    {false,
     SessionChoice::Own,
     {8000, 8000, 8000, 8000},
     true,
     kManifestRequest,
     12000,
     false,
     true,
     true,
     nullptr,
     300s},
    // ManifestPatient
    {false,
     SessionChoice::Own,
     {15000, 15000, 15000, 15000},
     true,
     {15000, 15000, 15000, 25000},
     25000,
     false,
     true,
     true,
     nullptr,
     300s},
    // ManifestIdentity
    {false,
     SessionChoice::Own,
     {8000, 8000, 8000, 8000},
     true,
     kManifestRequest,
     12000,
     false,
     true,
     false,
     L"Accept-Encoding: identity\r\nCache-Control: no-cache\r\n",
     300s},
    // Segment
    {false,
     SessionChoice::General,
     {8000, 8000, 15000, 15000},
     false,
     kNoTimeouts,
     15000,
     true,
     true,
     false,
     nullptr,
     Clock::duration::zero()},
    // StrictHttps
    {true,
     SessionChoice::Strict,
     {3000, 5000, 5000, 5000},
     false,
     kNoTimeouts,
     5000,
     false,
     false,
     false,
     nullptr,
     12s},
};

const KindSettings& settingsOf(RequestKind kind)
{
    return kKinds[static_cast<int>(kind)];
}

constexpr wchar_t kThreadAgent[] = L"TREVALON-Quillard/1.8";
constexpr wchar_t kManifestAgent[] = L"TREVALON-Quillard/2.0";
constexpr DWORD kChunk = 65536;

WinHttpHandle openSession(const wchar_t* agent)
{
    return WinHttpHandle(
        WinHttpOpen(agent, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
}

// Opened on the thread's first request and kept for its life, so requests
// of one thread reuse their connections; no handle crosses threads, so
// nothing is locked. A failed open stays missing for the thread's life.
struct ThreadSessions {
    WinHttpHandle general;
    WinHttpHandle strict;
};

void NTAPI closeThreadSessions(void* sessions)
{
    delete static_cast<ThreadSessions*>(sessions);
}

// The sessions live in a fiber-local slot whose callback closes them when
// the thread ends. A thread_local owner is not safe here: with MinGW's
// emulated TLS the owner's storage is freed before its destructor runs at
// thread exit, and the destructor's nulling of its handles then landed in
// blocks the heap had already handed to other threads (download workers
// died on a body sink whose progress pointer had turned null).
ThreadSessions& threadSessions()
{
    static const DWORD slot = FlsAlloc(closeThreadSessions);
    if (slot == FLS_OUT_OF_INDEXES) throwLastError("Cannot open network");
    if (void* sessions = FlsGetValue(slot)) return *static_cast<ThreadSessions*>(sessions);
    auto sessions = std::make_unique<ThreadSessions>();
    sessions->general = openSession(kThreadAgent);
    sessions->strict = openSession(kThreadAgent);
    if (!FlsSetValue(slot, sessions.get())) throwLastError("Cannot open network");
    return *sessions.release();
}

[[noreturn]] void throwNetworkFailure()
{
    throw NetworkFailure(static_cast<int>(normalizedWinHttpError(GetLastError())), false);
}

// False when WinHTTP refused; GetLastError says why.
[[nodiscard]] bool setOption(HINTERNET handle, DWORD option, DWORD value)
{
    return WinHttpSetOption(handle, option, &value, sizeof value) != FALSE;
}

[[nodiscard]] bool setTimeouts(HINTERNET handle, const Timeouts& t)
{
    return WinHttpSetTimeouts(handle, t.resolve, t.connect, t.send, t.receive) != FALSE;
}

// For the options a refusal of which the request survives unchanged: Wine
// refuses the HTTP protocol option, and without gzip decoding WinHTTP does
// not ask for gzip, so the body simply comes uncompressed.
void offerOption(HINTERNET handle, DWORD option, DWORD value)
{
    static_cast<void>(setOption(handle, option, value));
}

struct CrackedUrl {
    bool https;
    std::wstring host;
    INTERNET_PORT port;
    std::wstring object;  // path followed by the query
};

CrackedUrl crackUrl(const std::wstring& url, bool httpsOnly)
{
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength =
        parts.dwUserNameLength = parts.dwPasswordLength = static_cast<DWORD>(-1);
    const bool cracked = !url.empty() && WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts);
    const bool schemeAllowed =
        cracked && (parts.nScheme == INTERNET_SCHEME_HTTPS || (!httpsOnly && parts.nScheme == INTERNET_SCHEME_HTTP));
    // Credentials in a URL would travel to wherever the URL came from.
    if (!schemeAllowed || parts.dwUserNameLength > 0 || parts.dwPasswordLength > 0)
        throw std::runtime_error("Invalid HTTP(S) URL");
    CrackedUrl result{parts.nScheme == INTERNET_SCHEME_HTTPS, std::wstring(parts.lpszHostName, parts.dwHostNameLength),
                      parts.nPort, std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength)};
    if (parts.lpszExtraInfo) result.object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    return result;
}

DWORD queryStatus(HINTERNET request)
{
    DWORD status = 0;
    DWORD length = sizeof status;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &length, WINHTTP_NO_HEADER_INDEX))
        throwNetworkFailure();
    return status;
}

// Empty when the header is missing (or longer than any valid one).
std::wstring queryContentRange(HINTERNET request)
{
    wchar_t buffer[256] = {};
    DWORD bytes = sizeof buffer;
    // Queried as a custom header: Wine does not map the predefined index.
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CUSTOM, L"Content-Range", buffer, &bytes, WINHTTP_NO_HEADER_INDEX))
        return {};
    return std::wstring(buffer, bytes / sizeof(wchar_t));
}

// The byte positions the options stand for on the wire.
struct Span {
    std::uint64_t start;  // the first byte asked for
    std::uint64_t end;    // exclusive; the body may not reach past it
    std::uint64_t total;  // the whole file's size, as a Content-Range names it
    bool bounded;         // Probe and Segment: the Range header names the end and the body stops there
};

Span spanOf(const HttpGetOptions& o)
{
    const bool bounded = o.kind == RequestKind::Probe || o.kind == RequestKind::Segment;
    const std::uint64_t total = o.fileSize.value_or(o.maxBytes);
    return {o.rangeStart, bounded ? o.rangeEnd : total, total, bounded};
}

void checkStatusAndRange(HINTERNET request, RequestKind kind, const Span& span)
{
    const DWORD status = queryStatus(request);
    const bool segment = kind == RequestKind::Segment;
    const bool resumed = !segment && span.start > 0;
    if (segment && (status == 200 || status == 416)) throw DownloadRangeUnavailable();
    if (resumed && (status == 200 || status == 416)) throw ResumeRejected{};
    const DWORD expected = segment || resumed ? 206 : 200;
    if (status != expected && !(kind == RequestKind::Probe && status == 206))
        throw HttpFailure(static_cast<int>(status));

    if (segment || resumed) {
        const std::wstring wanted = L"bytes " + std::to_wstring(span.start) + L"-" + std::to_wstring(span.end - 1) +
                                    L"/" + std::to_wstring(span.total);
        if (queryContentRange(request) != wanted) {
            if (segment) throw SegmentRangeMismatch();
            throw ResumeRejected{};
        }
    } else if (kind == RequestKind::Probe && status == 206) {
        if (!queryContentRange(request).starts_with(L"bytes 0-"))
            throw std::runtime_error("Не удалось получить версию сборки");
    }
}

// Opens the per-request handles and applies every setting of the kind.
struct Request {
    WinHttpHandle ownSession;  // manifest kinds only
    WinHttpHandle connection;
    WinHttpHandle request;
};

Request openRequest(const CrackedUrl& target, const KindSettings& k, RequestKind kind, const Span& span)
{
    Request r;
    const ThreadSessions& sessions = threadSessions();
    if (!sessions.general) throw std::runtime_error("Cannot open network");
    if (k.session == SessionChoice::Own) r.ownSession = openSession(kManifestAgent);
    const HINTERNET session = k.session == SessionChoice::Own      ? r.ownSession.get()
                              : k.session == SessionChoice::Strict ? sessions.strict.get()
                                                                   : sessions.general.get();
    if (!session) throwNetworkFailure();
    const bool strict = kind == RequestKind::StrictHttps;

    if (!setOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS,
                   WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3) &&
        !setOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2))
        throwNetworkFailure();
    if (!setTimeouts(session, k.sessionTimeouts) && strict) throwNetworkFailure();
    offerOption(session, WINHTTP_OPTION_ENABLE_HTTP_PROTOCOL, k.http2 ? WINHTTP_PROTOCOL_FLAG_HTTP2 : 0);

    r.connection.reset(WinHttpConnect(session, target.host.c_str(), target.port, 0));
    if (r.connection)
        r.request.reset(WinHttpOpenRequest(r.connection.get(), L"GET", target.object.c_str(), nullptr,
                                           WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                           target.https ? WINHTTP_FLAG_SECURE : 0));
    if (!r.request) throwLastError("Cannot create request");
    const HINTERNET request = r.request.get();

    if (k.requestTimeouts) {
        offerOption(request, WINHTTP_OPTION_ENABLE_HTTP_PROTOCOL, 0);
        if (!setTimeouts(request, k.request) ||
            !setOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, k.receiveResponse) ||
            !setOption(request, WINHTTP_OPTION_RECEIVE_TIMEOUT, k.request.receive))
            throwNetworkFailure();
    } else if (!setOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, k.receiveResponse) && strict) {
        throwNetworkFailure();
    }

    if (!setOption(request, WINHTTP_OPTION_REDIRECT_POLICY,
                   k.followRedirects ? WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP
                                     : WINHTTP_OPTION_REDIRECT_POLICY_NEVER) &&
        strict)
        throwNetworkFailure();
    if (k.gzip) offerOption(request, WINHTTP_OPTION_DECOMPRESSION, WINHTTP_DECOMPRESSION_FLAG_GZIP);

    if (span.bounded || span.start > 0) {
        std::wstring range = L"Range: bytes=" + std::to_wstring(span.start) + L"-";
        if (span.bounded) range += std::to_wstring(span.end - 1);
        range += L"\r\n";
        checkWin(WinHttpAddRequestHeaders(request, range.c_str(), static_cast<DWORD>(-1), WINHTTP_ADDREQ_FLAG_ADD),
                 "Не удалось запросить часть файла");
    }
    if (k.extraHeaders)
        WinHttpAddRequestHeaders(request, k.extraHeaders, static_cast<DWORD>(-1),
                                 WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE);
    return r;
}

// The announced body length, when there is one to trust. With gzip decoding
// the header counts compressed bytes, so it bounds nothing then. Read as
// text: Wine refuses the 64-bit number flag.
std::optional<std::uint64_t> announcedLength(HINTERNET request, const KindSettings& k)
{
    if (k.gzip) return std::nullopt;
    wchar_t buffer[32] = {};
    DWORD bytes = sizeof buffer;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, buffer, &bytes,
                             WINHTTP_NO_HEADER_INDEX))
        return std::nullopt;
    std::uint64_t value = 0;
    const std::wstring_view text(buffer, bytes / sizeof(wchar_t));
    if (text.empty()) return std::nullopt;
    for (const wchar_t c : text) {
        if (c < L'0' || c > L'9' || value > (UINT64_MAX - 9) / 10) return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - L'0');
    }
    return value;
}

struct alignas(32) ReadBuffer {
    char bytes[kChunk];
};

}  // namespace

unsigned long normalizedWinHttpError(unsigned long code)
{
    struct Mapping {
        unsigned long from, to;
    };
    static constexpr Mapping kMappings[] = {
        {WSAETIMEDOUT, ERROR_WINHTTP_TIMEOUT},
        {WSAECONNABORTED, ERROR_WINHTTP_CONNECTION_ERROR},
        {WSAECONNRESET, ERROR_WINHTTP_CONNECTION_ERROR},
    };
    for (const auto& m : kMappings)
        if (m.from == code) return m.to;
    return code;
}

void checkRequestDeadline(const std::atomic<bool>* cancel, RequestKind kind, Clock::time_point requestStart)
{
    if (cancel && cancel->load()) throw std::runtime_error("Cancelled");
    const auto deadline = settingsOf(kind).deadline;
    if (deadline != Clock::duration::zero() && Clock::now() - requestStart >= deadline)
        throw NetworkFailure(ERROR_WINHTTP_TIMEOUT, true);
}

int responseTimeFromTicks(std::uint64_t t1, std::uint64_t t2, std::int64_t frequency)
{
    if (frequency <= 0 || t1 == 0 || t2 <= t1) return -1;
    const std::uint64_t ticks = t2 - t1;
    const auto f = static_cast<std::uint64_t>(frequency);
    if (ticks > 5 * f) return -1;
    return static_cast<int>((ticks * 1000 + f / 2) / f);
}

int responseTimeMs(HINTERNET request, std::wstring_view expectedAddress)
{
    WINHTTP_CONNECTION_INFO info{};
    DWORD length = sizeof info;
    info.cbSize = sizeof info;
    if (!WinHttpQueryOption(request, WINHTTP_OPTION_CONNECTION_INFO, &info, &length)) return -1;
    if (info.RemoteAddress.ss_family != AF_INET) return -1;
    const auto& remote = reinterpret_cast<const sockaddr_in&>(info.RemoteAddress);
    if (ntohs(remote.sin_port) != 443) return -1;
    wchar_t text[INET_ADDRSTRLEN] = {};
    if (!InetNtopW(AF_INET, &remote.sin_addr, text, INET_ADDRSTRLEN) || std::wstring_view(text) != expectedAddress)
        return -1;

    static_assert(WinHttpSendRequestHeadersEnd == 20 && WinHttpReceiveResponseHeadersEnd == 25);
    WINHTTP_REQUEST_TIMES times{};
    length = sizeof times;
    // Wine has no request times: this fails there and the answer is -1.
    if (!WinHttpQueryOption(request, WINHTTP_OPTION_REQUEST_TIMES, &times, &length) || times.cTimes <= 25) return -1;
    LARGE_INTEGER frequency{};
    if (!QueryPerformanceFrequency(&frequency)) return -1;
    return responseTimeFromTicks(times.rgullTimes[WinHttpSendRequestHeadersEnd],
                                 times.rgullTimes[WinHttpReceiveResponseHeadersEnd], frequency.QuadPart);
}

void httpGet(const std::wstring& url, const BodySink& sink, const HttpGetOptions& options)
{
    const RequestKind kind = options.kind;
    const std::atomic<bool>* const cancel = options.cancel;
    const auto requestStart = Clock::now();
    checkRequestDeadline(cancel, kind, requestStart);
    const KindSettings& k = settingsOf(kind);
    const CrackedUrl target = crackUrl(url, k.httpsOnly);

    const Span span = spanOf(options);
    const std::uint64_t start = span.start;
    const std::uint64_t end = span.end;
    const bool bounded = span.bounded;
    // An empty range has nothing to fetch, and its Range header would need
    // a last byte before the first.
    if (bounded && end <= start) return;

    Request r = openRequest(target, k, kind, span);
    const HINTERNET request = r.request.get();

    if (!WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
        throwNetworkFailure();
    checkRequestDeadline(cancel, kind, requestStart);
    if (!WinHttpReceiveResponse(request, nullptr)) throwNetworkFailure();
    if (options.responseMs && target.https) *options.responseMs = responseTimeMs(request, options.expectedAddress);
    checkRequestDeadline(cancel, kind, requestStart);
    checkStatusAndRange(request, kind, span);

    // Windows ends the body at the announced length; Wine hands over
    // whatever else the server sends before closing, so the routine stops
    // there itself.
    const std::optional<std::uint64_t> announced = announcedLength(request, k);
    const auto bodyStart = Clock::now();
    auto buffer = std::make_unique<ReadBuffer>();
    std::uint64_t position = start;
    for (;;) {
        if (bounded && position >= end) break;
        if (announced && position - start >= *announced) break;
        DWORD wanted = kChunk;
        if (bounded && end - position < wanted) wanted = static_cast<DWORD>(end - position);
        if (announced && *announced - (position - start) < wanted)
            wanted = static_cast<DWORD>(*announced - (position - start));
        DWORD read = 0;
        checkRequestDeadline(cancel, kind, requestStart);
        if (!WinHttpReadData(request, buffer->bytes, wanted, &read)) throwNetworkFailure();
        checkRequestDeadline(cancel, kind, requestStart);
        // Also how a cut connection ends under Wine: a clean zero-byte read.
        if (read == 0) break;
        if (read > end - position || position > end) throw std::runtime_error("Download exceeds expected size");
        sink(std::string_view(buffer->bytes, read));
        position += read;
        if (options.speedLimit > 0) {
            const auto due = std::chrono::milliseconds((position - start) * 1000 / options.speedLimit);
            while (Clock::now() - bodyStart < due) {
                if (cancel && cancel->load()) throw std::runtime_error("Cancelled");
                std::this_thread::sleep_for(10ms);
            }
        }
    }
}

}  // namespace lc
