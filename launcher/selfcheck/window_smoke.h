#pragma once
// The window self-check: a hidden probe window on the launcher's own window
// procedure and App shows that the native window has no system frame and
// cannot get one back, that its grip sizes and its footer does not, that a
// live resize keeps 3:2, that the renderer follows the client and that the
// chosen width is remembered in DIP.
#include <filesystem>

#include "launcher/app/app.h"

namespace lc {

inline constexpr wchar_t kWindowProbeClass[] = L"TREVALON_Window_Probe";

// Runs the ten checks in order on the probe window, writes the case report
// to report and returns 1 when any failed, else 0. Throws "Cannot create
// native resize probe" when the window cannot be made (no report then).
int windowSmoke(App& app, const std::filesystem::path& report);

}  // namespace lc
