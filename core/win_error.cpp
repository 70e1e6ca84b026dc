/*
 * Supplies the non-template parts of the error helpers: reading the Winsock error and the default
 * text for a failed HRESULT.
 */
#include <winsock2.h>

#include "win_error.h"

namespace lc {

WindowsError::WindowsError(const std::string& message, unsigned long code) : std::runtime_error(message), code_(code)
{
}

unsigned long win_error_detail::lastSocketError() noexcept
{
    return static_cast<unsigned long>(WSAGetLastError());
}

std::string graphicsErrorText(HRESULT hr)
{
    // Printed as unsigned decimal: E_FAIL, 0x80004005, reads 2147500037.
    return "Windows graphics error " + std::to_string(static_cast<unsigned long>(hr));
}

void checkHr(HRESULT hr)
{
    checkHr(hr, [](unsigned long code) { return graphicsErrorText(static_cast<HRESULT>(code)); });
}

}  // namespace lc
