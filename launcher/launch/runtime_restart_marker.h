#pragma once
// An installer that asks for a Windows restart leaves its package unusable
// until then; a small marker in the per-user data folder keeps every later
// run from installing anything until Windows has really restarted. The
// marker is never deleted: a restart is recognised by a new boot time, or by
// a tick count that started again from zero.
#include <cstdint>
#include <filesystem>

namespace lc {

// The time Windows started, in whole seconds since 1601-01-01 UTC.
std::uint64_t bootSeconds();

// Writes {"bootSeconds", "uptimeMillis"} for this moment.
void writeRestartMarker(const std::filesystem::path& markerPath);

// True while the marker names this boot: both members unsigned integers, the
// tick count not below "uptimeMillis", the boot time within 6 s of now's. A
// missing, unreadable or malformed marker counts as none.
bool restartStillPending(const std::filesystem::path& markerPath);

}  // namespace lc
