/*
 * Checks that each helper for failed Windows calls throws an error carrying both the given text
 * and the numeric code, and that successful results raise nothing. Every case is a callable passed
 * to messageOf and windowsCodeOf, which run it and report what it threw. winsock2.h comes first
 * because windows.h may otherwise bring in the older, conflicting winsock.h.
 */
#include <winsock2.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/win_error.h"
#include "testing/error_message.h"

namespace {

using lc::testing::messageOf;
using lc::testing::windowsCodeOf;

// The value does not fit a positive LONG; the cast makes it negative, as NTSTATUS errors are.
constexpr LONG kStatusInvalidParameter = static_cast<LONG>(0xC000000D);

// One row of the failure table. The call runs twice, once for its text and once for its code, so
// it must set up its own error state every time.
struct FailedCall {
    const char* kind;
    std::function<void()> call;
    std::string message;
    // Unsigned, and holding the full value: E_ACCESSDENIED stays 0x80070005 and is not cut down to
    // Win32 code 5. E_FAIL, 0x80004005, likewise appears in its text as 2147500037.
    unsigned long code;
};

TEST(WindowsError, EveryKindOfFailedCallKeepsItsTextAndItsCode)
{
    const FailedCall cases[] = {
        {"BOOL with the last error",
         [] {
             SetLastError(ERROR_ACCESS_DENIED);
             lc::checkWin(FALSE, "Не удалось сохранить");
         },
         "Не удалось сохранить", ERROR_ACCESS_DENIED},
        {"null handle with the last error",
         [] {
             SetLastError(ERROR_FILE_NOT_FOUND);
             lc::checkWin(static_cast<HANDLE>(nullptr), std::string("no handle"));
         },
         "no handle", ERROR_FILE_NOT_FOUND},
        {"last error shown in the text",
         [] {
             SetLastError(ERROR_SHARING_VIOLATION);
             lc::throwLastError([](unsigned long code) { return "занят (" + std::to_string(code) + ")"; });
         },
         "занят (32)", ERROR_SHARING_VIOLATION},
        {"registry status", [] { lc::checkStatus(ERROR_ACCESS_DENIED, "Cannot save"); }, "Cannot save",
         ERROR_ACCESS_DENIED},
        {"HRESULT with its own text", [] { lc::checkHr(E_ACCESSDENIED, "PNG"); }, "PNG", 0x80070005ul},
        {"HRESULT of a graphics call", [] { lc::checkHr(E_FAIL); }, "Windows graphics error 2147500037", 0x80004005ul},
        {"NTSTATUS", [] { lc::checkNt(kStatusInvalidParameter, "Не удалось проверить файл"); },
         "Не удалось проверить файл", 0xC000000Dul},
        {"socket error",
         [] {
             WSASetLastError(WSAECONNREFUSED);
             lc::throwSocketError("Cannot send server query");
         },
         "Cannot send server query", WSAECONNREFUSED},
        {"code known to the caller", [] { lc::throwWindowsError(WSAVERNOTSUPPORTED, "Winsock"); }, "Winsock",
         WSAVERNOTSUPPORTED},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(messageOf(c.call), c.message) << c.kind;
        EXPECT_EQ(windowsCodeOf(c.call), c.code) << c.kind;
    }
}

TEST(WindowsError, SuccessfulResultsPassThrough)
{
    // S_FALSE is 1, a success code, so checkHr has to judge by the sign and not by comparing with
    // S_OK. STATUS_PENDING is positive in the same way.
    const std::function<void()> successes[] = {
        [] { EXPECT_EQ(lc::checkWin(7, "x"), 7); },
        [] { lc::checkStatus(ERROR_SUCCESS, "x"); },
        [] { lc::checkHr(S_FALSE, "x"); },
        [] { lc::checkHr(S_OK); },
        [] { lc::checkNt(0, "x"); },
        // Informational and warning NTSTATUS values are not failures.
        [] { lc::checkNt(0x00000103 /* STATUS_PENDING */, "x"); },
    };
    // messageOf gives "no error" when the callable returns without throwing.
    for (const auto& success : successes) EXPECT_EQ(messageOf(success), "no error");
}

TEST(WindowsError, TheCodeIsReadBeforeTheMessageIsBuilt)
{
    // Building a message may call Windows again and overwrite the last error.
    const auto call = [] {
        SetLastError(ERROR_DISK_FULL);
        lc::throwLastError([](unsigned long code) {
            // The message builder wipes the last error on purpose. Code 112 must survive in both
            // the text and the exception, which works only if it was read before the builder ran.
            SetLastError(ERROR_SUCCESS);
            return "full " + std::to_string(code);
        });
    };
    EXPECT_EQ(messageOf(call), "full 112");
    EXPECT_EQ(windowsCodeOf(call), ERROR_DISK_FULL);
}

TEST(WindowsError, ARealFailedCallCarriesWindowsOwnCode)
{
    const auto call = [] {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        // The parent folder is missing, so Windows reports ERROR_PATH_NOT_FOUND;
        // ERROR_FILE_NOT_FOUND would mean that just the last name was absent.
        lc::checkWin(GetFileAttributesExW(L"C:\\no-such-folder-here\\file.txt", GetFileExInfoStandard, &data),
                     "status");
    };
    EXPECT_EQ(windowsCodeOf(call), ERROR_PATH_NOT_FOUND);
}

}  // namespace
