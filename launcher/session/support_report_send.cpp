#include "launcher/session/support_report_send.h"

#include "core/unique_resource.h"
#include "core/win_error.h"

#include <cstdint>
#include <string_view>

#include "builddata/support_host.h"
#include "launcher/session/support_report.h"

using nlohmann::json;

namespace lc {
namespace {

constexpr wchar_t kUserAgent[] = L"TREVALON Support/1";
constexpr wchar_t kReportPath[] = L"/downloads/crash-reports";
constexpr wchar_t kJsonHeader[] = L"Content-Type: application/json\r\n";
constexpr int kResolveMs = 5000;
constexpr int kConnectMs = 5000;
constexpr int kSendMs = 5000;
constexpr int kReceiveMs = 10000;
constexpr DWORD kReadPiece = 1024;
constexpr std::size_t kReplyLimit = 4096;

// Every failed call ends the send with the one failure text; the Windows code
// travels beside it for the log.
template <class T>
T checked(T value)
{
    return checkWin(value, kCrashReportSendFailedText);
}

bool setOption(HINTERNET handle, DWORD option, DWORD value)
{
    return WinHttpSetOption(handle, option, &value, sizeof value) != FALSE;
}

DWORD statusOf(HINTERNET request)
{
    DWORD status = 0;
    DWORD length = sizeof status;
    checked(WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                WINHTTP_HEADER_NAME_BY_INDEX, &status, &length, WINHTTP_NO_HEADER_INDEX));
    return status;
}

std::string replyOf(HINTERNET request)
{
    std::string reply;
    char piece[kReadPiece];
    for (;;) {
        DWORD read = 0;
        checked(WinHttpReadData(request, piece, kReadPiece, &read));
        if (read == 0) return reply;
        reply.append(piece, read);
        if (reply.size() > kReplyLimit) crashReportSendFailed();
    }
}

// The host must name the report it stored: an object with "ok" true and the
// same "reportId" (absent counts as empty); other members are not read.
bool confirms(const std::string& reply, const std::string& reportId)
{
    const json answer = json::parse(reply, nullptr, false);
    if (!answer.is_object()) return false;
    const auto ok = answer.find("ok");
    if (ok == answer.end() || !ok->is_boolean() || !ok->get<bool>()) return false;
    const auto id = answer.find("reportId");
    if (id == answer.end()) return reportId.empty();
    return id->is_string() && id->get_ref<const std::string&>() == reportId;
}

}  // namespace

std::string sendCrashReport(const json& body)
{
    const std::string text = crashReportBodyText(body);
    if (text.size() > kCrashReportBodyLimit) crashReportSendFailed();
    const auto id = body.find("reportId");
    if (id == body.end() || !id->is_string()) crashReportSendFailed();
    const std::string reportId = id->get<std::string>();

    const WinHttpHandle session(checked(
        WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)));
    checked(WinHttpSetTimeouts(session.get(), kResolveMs, kConnectMs, kSendMs, kReceiveMs));
    if (!setOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS,
                   WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3))
        checked(setOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2));
    // Plain HTTP/1.1; Wine refuses the option, which changes nothing.
    static_cast<void>(setOption(session.get(), WINHTTP_OPTION_ENABLE_HTTP_PROTOCOL, 0));

    const SupportHost& host = supportHost.get();
    const WinHttpHandle connection(checked(WinHttpConnect(session.get(), host.name.c_str(), host.port, 0)));
    const WinHttpHandle request(checked(WinHttpOpenRequest(connection.get(), L"POST", kReportPath, nullptr,
                                                           WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                           WINHTTP_FLAG_SECURE)));
    checked(setOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, WINHTTP_OPTION_REDIRECT_POLICY_NEVER));
    // No Windows credentials are offered to the host automatically.
    static_cast<void>(
        setOption(request.get(), WINHTTP_OPTION_AUTOLOGON_POLICY, WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH));
    // Wine's time-outs do not cover the wait for the response headers; this
    // one does, so the send stays bounded there too (Windows already bounds it
    // by the receive time-out).
    static_cast<void>(setOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, kReceiveMs));

    const auto length = static_cast<DWORD>(text.size());
    checked(WinHttpSendRequest(request.get(), kJsonHeader, static_cast<DWORD>(-1L), const_cast<char*>(text.data()),
                               length, length, 0));
    checked(WinHttpReceiveResponse(request.get(), nullptr));
    const DWORD status = statusOf(request.get());
    if (status != 200 && status != 201) crashReportSendFailed();
    if (!confirms(replyOf(request.get()), reportId)) crashReportSendFailed();
    return reportId;
}

}  // namespace lc
