/*
 * Compares the whole argument list with two fixed forms and calls the supplied function pointers;
 * an extra or missing argument gives nullopt, which tells the caller that no release mode ran.
 */
#include "updater/release_modes.h"

#include <exception>

#include "core/launcher_log.h"

namespace lc {

std::optional<int> runReleaseMode(const std::vector<std::wstring>& arguments, const ReleaseModeCalls& calls)
{
    if (arguments.size() == 1 && arguments[0] == L"--launcher-self-update") return calls.selfUpdate();
    if (arguments.size() == 3 && arguments[0] == L"--verify-launcher-release") {
        try {
            calls.verifyRelease(arguments[1], arguments[2]);
            return 0;
        } catch (const std::exception& error) {
            logLine(error.what());
            return 1;
        }
    }
    return std::nullopt;
}

}  // namespace lc
