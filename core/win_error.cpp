#include "win_error.h"

namespace lc {

WindowsError::WindowsError(const std::string& message, unsigned long code)
    : std::runtime_error(message), code_(code)
{
}

void throwLastError(std::string_view message)
{
    const DWORD code = GetLastError();
    throw WindowsError(std::string(message), code);
}

std::string graphicsErrorText(HRESULT hr)
{
    return "Windows graphics error " + std::to_string(static_cast<unsigned long>(hr));
}

void checkHr(HRESULT hr)
{
    if (FAILED(hr)) throw WindowsError(graphicsErrorText(hr), static_cast<unsigned long>(hr));
}

}  // namespace lc
