#pragma once
// How the install engine's reports read in the progress overlay: the title,
// the detail lines and the bar of each stage, and the rate line of a
// download. Pure text and arithmetic over the reports, so that the task's
// progress sink only adds the lock and the pause around it.
#include <cstdint>
#include <deque>
#include <string>

#include "install/download_speed.h"
#include "install/install_progress.h"

namespace lc {

// What the sink remembers between the reports of one task.
struct InstallReportState {
    std::deque<SpeedSample> meter;  // the transfer-rate window
    std::string lastStage;          // of the last download report
    std::string lastPath;
};

// The overlay slots a report may change: the task's own, or a test's.
struct InstallOverlay {
    std::wstring& title;
    std::wstring& detail;
    double& progress;
};

// Applies one report at nowMs (steady clock) to the overlay.
void showInstallReport(InstallReportState& state, const InstallProgress& report, std::uint64_t nowMs,
                       InstallOverlay& overlay);

// "120.4 / 950.0 МБ  ·  8.3 МБ/с  ·  ≈ 2 мин"; rate in bytes per second.
std::wstring downloadRateLine(std::uint64_t bytes, std::uint64_t totalBytes, double rate);

// "≈"-less time left of bytesLeft at rate (> 0): "N сек" below a minute,
// else whole minutes rounded up.
std::wstring timeLeftText(std::uint64_t bytesLeft, double rate);

// The detail line while the manifest is fetched: received megabytes, or
// which mirror is being reached (mirror 1 is the main one).
std::wstring manifestFetchDetail(std::uint64_t bytes, std::uint32_t mirror);

}  // namespace lc
