#pragma once
// The one way a failed Windows call becomes an exception: the message is the
// text the caller's rule fixes, the code travels beside it for logs and tests.
//
// Every checker takes either fixed text or a message builder called with the
// code, for the few messages that show the code to the player. The code is
// read before the builder runs, so building the text cannot overwrite it.
#include <windows.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace lc {

class WindowsError : public std::runtime_error {
public:
    WindowsError(const std::string& message, unsigned long code);
    unsigned long code() const noexcept { return code_; }

private:
    unsigned long code_;
};

namespace win_error_detail {

template <class Message>
std::string textOf(const Message& message, unsigned long code)
{
    if constexpr (std::is_invocable_v<const Message&, unsigned long>)
        return std::string(message(code));
    else
        return std::string(std::string_view(message));
}

unsigned long lastSocketError() noexcept;

}  // namespace win_error_detail

// Throws WindowsError(message, code): the single place the type is thrown.
template <class Message>
[[noreturn]] void throwWindowsError(unsigned long code, const Message& message)
{
    throw WindowsError(win_error_detail::textOf(message, code), code);
}

// A Win32 call that reports through GetLastError.
template <class Message>
[[noreturn]] void throwLastError(const Message& message)
{
    throwWindowsError(GetLastError(), message);
}

// Returns value when it is truthy (a BOOL, a handle, a pointer); otherwise
// throws the last error with message.
template <class T, class Message>
T checkWin(T value, const Message& message)
{
    if (!value) throwLastError(message);
    return value;
}

// A call that returns its Win32 error code (registry LSTATUS, WSAStartup).
template <class Message>
void checkStatus(long status, const Message& message)
{
    if (status != ERROR_SUCCESS) throwWindowsError(static_cast<unsigned long>(status), message);
}

// A COM or graphics call's HRESULT.
template <class Message>
void checkHr(HRESULT hr, const Message& message)
{
    if (FAILED(hr)) throwWindowsError(static_cast<unsigned long>(hr), message);
}

// A bcrypt call's NTSTATUS (negative means failure).
template <class Message>
void checkNt(LONG status, const Message& message)
{
    if (status < 0) throwWindowsError(static_cast<unsigned long>(status), message);
}

// A Winsock call that reports through WSAGetLastError.
template <class Message>
[[noreturn]] void throwSocketError(const Message& message)
{
    throwWindowsError(win_error_detail::lastSocketError(), message);
}

// Every failing graphics or COM call becomes "Windows graphics error <hr>".
std::string graphicsErrorText(HRESULT hr);
void checkHr(HRESULT hr);

}  // namespace lc
