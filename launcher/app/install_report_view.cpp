/*
 * Turns each engine report into overlay text and a bar position, choosing by the stage name.
 * Download stages also feed the speed meter in InstallReportState, whose rate gives the speed and
 * the time left; the other stages show only paths and counts. State and overlay are changed
 * without a lock here, so the caller must serialise reports, as installSink does by holding the
 * task mutex. A stage that is not recognised leaves the overlay as it was.
 */
#include "launcher/app/install_report_view.h"

#include <array>
#include <charconv>
#include <limits>
#include <string_view>

#include "core/text.h"

namespace lc {
namespace {

constexpr double kMebibyte = 1048576.0;

// One decimal, always a point: the overlay must not follow the user's locale.
std::wstring oneDecimal(double value)
{
    // Byte counts fit easily: 2^64 bytes are 17592186044416.0 MiB, 16 characters of the 64.
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, 1);
    return std::wstring(buffer.data(), result.ptr);
}

double fraction(std::uint64_t part, std::uint64_t whole)
{
    // Nothing to do counts as finished, which also avoids dividing by zero.
    if (whole == 0) return 1.0;
    // An engine that reports more than it announced still shows a full bar,
    // never one past its end.
    if (part >= whole) return 1.0;
    return static_cast<double>(part) / static_cast<double>(whole);
}

bool isDownloadStage(std::string_view stage)
{
    return stage == "download" || stage == "bundle_download";
}

std::wstring pathText(const InstallProgress& report)
{
    return utf8ToWide(report.path);
}

std::wstring firstDownloadLine(const InstallProgress& report)
{
    if (report.stage == "download") return pathText(report);
    if (report.path.empty()) return L"Архивы игры";
    // The done count starts at zero, so done 0 of 3 reads as package 1 / 3.
    return L"Пакет " + std::to_wstring(report.done + 1) + L" / " + std::to_wstring(report.total);
}

void showDownload(InstallReportState& state, const InstallProgress& report, std::uint64_t nowMs,
                  InstallOverlay& overlay)
{
    // A new stage, or the next bundle, counts its bytes from zero again; a
    // window spanning both would show a rate that never happened.
    if (report.stage != state.lastStage || (report.stage == "bundle_download" && report.path != state.lastPath))
        state.meter.clear();
    // Stored only after the comparison above, and only for download reports. A new path within the
    // plain "download" stage therefore keeps the meter's window.
    state.lastStage = report.stage;
    state.lastPath = report.path;
    const double rate = downloadSpeed(state.meter, nowMs, report.bytes);
    overlay.title = L"Скачиваем файлы";
    overlay.detail = firstDownloadLine(report) + L"\n" + downloadRateLine(report.bytes, report.totalBytes, rate);
    overlay.progress = fraction(report.bytes, report.totalBytes);
}

}  // namespace

std::wstring timeLeftText(std::uint64_t bytesLeft, double rate)
{
    const double seconds = static_cast<double>(bytesLeft) / rate;
    // The margin of 60 keeps s + 59 from wrapping round. As a double the limit rounds to 2^64, so
    // any smaller value of seconds fits the cast.
    constexpr auto kLongest = std::numeric_limits<std::uint64_t>::max() - 60;
    const std::uint64_t s =
        seconds >= static_cast<double>(kLongest) ? kLongest : static_cast<std::uint64_t>(seconds);
    // Both branches round up: 61 seconds give 2 minutes, 45.0 seconds give "46 сек", and zero
    // bytes left still give "1 сек".
    if (s >= 60) return std::to_wstring((s + 59) / 60) + L" мин";
    return std::to_wstring(s + 1) + L" сек";
}

std::wstring downloadRateLine(std::uint64_t bytes, std::uint64_t totalBytes, double rate)
{
    std::wstring line = oneDecimal(static_cast<double>(bytes) / kMebibyte) + L" / " +
                        oneDecimal(static_cast<double>(totalBytes) / kMebibyte) + L" МБ  \u00B7  " +
                        oneDecimal(rate / kMebibyte) + L" МБ/с";
    // Returning here also keeps a zero rate out of the division in timeLeftText. With 10 of 100
    // MiB done at 2 MiB/s, 90 MiB remain and the line ends in "46 сек".
    if (rate <= 0) return line + L"  \u00B7  Считаем время…";
    // More bytes than announced leave nothing to wait for; the difference
    // must not wrap round to centuries.
    const std::uint64_t left = totalBytes > bytes ? totalBytes - bytes : 0;
    return line + L"  \u00B7  ≈ " + timeLeftText(left, rate);
}

std::wstring manifestFetchDetail(std::uint64_t bytes, std::uint32_t mirror)
{
    // Once bytes have arrived the mirror number no longer matters, even for a backup mirror.
    if (bytes > 0) return L"Получено " + oneDecimal(static_cast<double>(bytes) / kMebibyte) + L" МБ";
    return mirror == 1 ? L"Подключаемся к серверу…" : L"Подключаемся к резервной раздаче…";
}

void showInstallReport(InstallReportState& state, const InstallProgress& report, std::uint64_t nowMs,
                       InstallOverlay& overlay)
{
    const std::string& stage = report.stage;
    if (isDownloadStage(stage)) {
        showDownload(state, report, nowMs, overlay);
    } else if (stage == "verify") {
        overlay.title = L"Проверяем файлы";
        overlay.detail = pathText(report) + L"\nПроверено " + std::to_wstring(report.done) + L" / " +
                         std::to_wstring(report.total);
        overlay.progress = fraction(report.done, report.total);
    } else if (stage == "cache") {
        overlay.title = L"Проверяем загруженные файлы";
        overlay.detail = pathText(report);
        overlay.progress = fraction(report.done, report.total);
    } else if (stage == "unpack") {
        // Unpacking does not update lastStage, so a later download report of the same stage and
        // path would otherwise continue the old window and count the unpacking time in its rate.
        // The bar keeps its last position.
        state.meter.clear();
        overlay.title = L"Распаковываем файлы";
        overlay.detail = pathText(report);
    } else if (stage == "install") {
        overlay.title = L"Устанавливаем файлы";
        overlay.detail = pathText(report) + L"\nФайлы проверены. Сохраняем резервные копии.";
        overlay.progress = fraction(report.done, report.total);
    } else if (stage == "done") {
        // The title and detail of the previous stage stay; only the bar is filled.
        overlay.progress = 1.0;
    }
}

}  // namespace lc
