#include "bench/support/raw_winhttp.h"

namespace lc::bench {

RawWinHttpLoop::RawWinHttpLoop(unsigned short httpsPort)
    : session_(WinHttpOpen(L"bench", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)),
      buffer_(65536)
{
    // The same TLS versions as the routine, so both negotiate alike.
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
    if (session_) WinHttpSetOption(session_.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
    if (session_) connection_.reset(WinHttpConnect(session_.get(), L"localhost", httpsPort, 0));
}

std::uint64_t RawWinHttpLoop::get(const std::wstring& path, std::string& memory)
{
    memory.clear();
    WinHttpHandle request(WinHttpOpenRequest(connection_.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                             WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
    if (!request || !WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, nullptr, 0, 0, 0) ||
        !WinHttpReceiveResponse(request.get(), nullptr))
        return 0;
    DWORD read = 0;
    while (WinHttpReadData(request.get(), buffer_.data(), static_cast<DWORD>(buffer_.size()), &read) && read > 0)
        memory.append(buffer_.data(), read);
    return memory.size();
}

}  // namespace lc::bench
