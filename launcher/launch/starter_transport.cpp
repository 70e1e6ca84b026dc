/*
 * Sets the starter's host variables in the launcher's own environment and clears them again.
 */
#include "launcher/launch/starter_transport.h"

#include <windows.h>

#include "core/win_error.h"

namespace lc {
namespace {

void removeVariables() noexcept
{
    for (const wchar_t* name : kStarterTransportVariables) SetEnvironmentVariableW(name, nullptr);
}

}  // namespace

StarterTransport::StarterTransport(const std::wstring& host)
{
    for (const wchar_t* name : kStarterTransportVariables) {
        if (!SetEnvironmentVariableW(name, host.c_str())) {
            const DWORD error = GetLastError();
            // The destructor does not run for a constructor that throws, so the variables already
            // set are removed here; the saved error code survives those further calls.
            removeVariables();
            SetLastError(error);
            throwLastError("Windows не смогла настроить адрес игрового сервера");
        }
    }
}

StarterTransport::~StarterTransport()
{
    removeVariables();
}

}  // namespace lc
