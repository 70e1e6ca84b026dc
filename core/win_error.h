#pragma once
// The one way a failed Windows call becomes an exception: the message is the
// text the caller's rule fixes, the code travels beside it for logs and tests.
#include <windows.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace lc {

class WindowsError : public std::runtime_error {
public:
    WindowsError(const std::string& message, unsigned long code);
    unsigned long code() const noexcept { return code_; }

private:
    unsigned long code_;
};

// Throws WindowsError(message, GetLastError()).
[[noreturn]] void throwLastError(std::string_view message);

// Returns value when it is truthy (a BOOL, a handle, a pointer); otherwise
// throws the last error with message.
template <class T>
T checkWin(T value, std::string_view message)
{
    if (!value) throwLastError(message);
    return value;
}

// Every failing graphics or COM call becomes "Windows graphics error <hr>".
void checkHr(HRESULT hr);
std::string graphicsErrorText(HRESULT hr);

}  // namespace lc
