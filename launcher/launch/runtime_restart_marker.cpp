/*
 * Works out when Windows started by taking the tick count off the system time, stores that with
 * the tick count in a marker file, and later compares the stored pair with fresh values to tell
 * this boot from a newer one.
 */
#include "launcher/launch/runtime_restart_marker.h"

#include <windows.h>

#include <nlohmann/json.hpp>

#include "core/files.h"

namespace lc {
namespace {

constexpr std::uint64_t kBootTolerance = 6;  // seconds: the two clocks are read a moment apart

std::uint64_t systemMillisSince1601()
{
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    // FILETIME counts steps of 100 ns, so 10000 of them make one millisecond, the unit of
    // GetTickCount64.
    return (std::uint64_t{now.dwHighDateTime} << 32 | now.dwLowDateTime) / 10000;
}

}  // namespace

std::uint64_t bootSeconds()
{
    return (systemMillisSince1601() - GetTickCount64()) / 1000;
}

void writeRestartMarker(const std::filesystem::path& markerPath)
{
    writeJsonAtomic(markerPath, {{"bootSeconds", bootSeconds()}, {"uptimeMillis", GetTickCount64()}});
}

bool restartStillPending(const std::filesystem::path& markerPath)
{
    const nlohmann::json marker = readJsonFile(markerPath, nullptr);
    if (!marker.is_object()) return false;
    const auto boot = marker.find("bootSeconds");
    const auto uptime = marker.find("uptimeMillis");
    if (boot == marker.end() || uptime == marker.end() || !boot->is_number_unsigned() || !uptime->is_number_unsigned())
        return false;
    if (GetTickCount64() < uptime->get<std::uint64_t>()) return false;
    const std::uint64_t recorded = boot->get<std::uint64_t>();
    const std::uint64_t current = bootSeconds();
    const std::uint64_t difference = recorded > current ? recorded - current : current - recorded;
    // Strictly below: 5 s apart is still this boot, 6 s is another.
    return difference < kBootTolerance;
}

}  // namespace lc
