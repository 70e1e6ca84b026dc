/*
 * Checks how install progress reports become the overlay's title, detail text and bar, and how the
 * download rate and time left are worded. Most tests feed reports with chosen times to
 * showInstallReport and compare the whole text. InstallReportState carries the rate meter from one
 * report to the next, so a fresh state has no rate to show and the order of reports matters. The
 * wording helpers are also called directly at their rounding limits.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.h"
#include "launcher/app/install_report_view.h"

namespace {

using lc::InstallProgress;

// Amounts shown as МБ are counted in these units: 1572864 bytes read as 1.5.
constexpr std::uint64_t kMiB = 1048576;

// The byte counts default to zero because the stages that count files leave them unused.
InstallProgress report(const char* stage, std::string path, std::uint64_t done, std::uint64_t total,
                       std::uint64_t bytes = 0, std::uint64_t totalBytes = 0)
{
    return {stage, std::move(path), done, total, bytes, totalBytes};
}

// The overlay after one report on a fresh sink, starting from known old values.
struct Shown {
    // These values show what a stage leaves alone: "done" moves only the bar, and "state" changes
    // nothing.
    std::wstring title = L"old title";
    std::wstring detail = L"old detail";
    double progress = 0.25;
    lc::InstallReportState state;

    void show(const InstallProgress& r, std::uint64_t nowMs = 1000)
    {
        // The overlay writes through to the members above, and state outlives the call, so several
        // calls on one Shown act as one running install.
        lc::InstallOverlay overlay{title, detail, progress};
        lc::showInstallReport(state, r, nowMs, overlay);
    }
};

TEST(InstallReportView, EachStageSetsItsTitleDetailAndBar)
{
    struct Case {
        InstallProgress report;
        std::wstring title;
        std::wstring detail;
        double progress;
    };
    // A single report gives the meter nothing to compare with, so each first download report shows
    // a zero rate and no time.
    const std::wstring waiting = L"0.0 МБ/с  ·  Считаем время…";
    // Verify, cache and install fill the bar by done / total, such as 3 / 4 = 0.75, while
    // unpacking 1 of 2 shows 0.25. A total of zero counts as complete. Downloads go by bytes
    // instead. A bundle's number is done + 1, so 2 of 7 reads as 3 / 7, and an empty path gives
    // the general archive text.
    const std::vector<Case> cases = {
        {report("verify", "data/a.txt", 3, 4), L"Проверяем файлы", L"data/a.txt\nПроверено 3 / 4", 0.75},
        {report("verify", "", 0, 0), L"Проверяем файлы", L"\nПроверено 0 / 0", 1.0},
        {report("cache", "objects/x.bin", 1, 4), L"Проверяем загруженные файлы", L"objects/x.bin", 0.25},
        {report("cache", "x", 0, 0), L"Проверяем загруженные файлы", L"x", 1.0},
        {report("unpack", "data/b.img", 1, 2), L"Распаковываем файлы", L"data/b.img", 0.25},
        {report("install", "gta_sa.exe", 1, 8), L"Устанавливаем файлы",
         L"gta_sa.exe\nФайлы проверены. Сохраняем резервные копии.", 0.125},
        {report("install", "", 0, 0), L"Устанавливаем файлы", L"\nФайлы проверены. Сохраняем резервные копии.", 1.0},
        {report("done", "", 0, 0), L"old title", L"old detail", 1.0},
        {report("state", "", 5, 9), L"old title", L"old detail", 0.25},
        // Nothing announced yet: a full bar and zero of zero, never a division by zero.
        {report("download", "data/c.bin", 0, 1, 0, 0), L"Скачиваем файлы",
         L"data/c.bin\n0.0 / 0.0 МБ  ·  " + waiting, 1.0},
        {report("download", "data/c.bin", 0, 1, kMiB, 4 * kMiB), L"Скачиваем файлы",
         L"data/c.bin\n1.0 / 4.0 МБ  ·  " + waiting, 0.25},
        {report("bundle_download", "bundle-2", 2, 7, kMiB, 2 * kMiB), L"Скачиваем файлы",
         L"Пакет 3 / 7\n1.0 / 2.0 МБ  ·  " + waiting, 0.5},
        {report("bundle_download", "", 0, 7, 0, 2 * kMiB), L"Скачиваем файлы",
         L"Архивы игры\n0.0 / 2.0 МБ  ·  " + waiting, 0.0},
        // More bytes than announced keep the bar at its end.
        {report("download", "d", 0, 1, 3 * kMiB, 2 * kMiB), L"Скачиваем файлы",
         L"d\n3.0 / 2.0 МБ  ·  " + waiting, 1.0},
    };
    for (const Case& c : cases) {
        // A new Shown for each case keeps one row's meter and texts out of the next.
        Shown shown;
        shown.show(c.report);
        const std::string label = c.report.stage + " " + c.report.path;
        EXPECT_EQ(lc::wideToUtf8(shown.title), lc::wideToUtf8(c.title)) << label;
        EXPECT_EQ(lc::wideToUtf8(shown.detail), lc::wideToUtf8(c.detail)) << label;
        EXPECT_DOUBLE_EQ(shown.progress, c.progress) << label;
    }
}

TEST(InstallReportView, RateLineShowsMegabytesRateAndTimeLeft)
{
    struct Case {
        std::uint64_t bytes;
        std::uint64_t totalBytes;
        double rate;
        std::wstring line;
    };
    // With a rate of zero no time can be worked out, so the waiting text stays. Half a mebibyte at
    // 0.3 a second takes 1.67 s and reads as 2. When more has arrived than was announced, the rest
    // counts as zero, which still reads as one second.
    const std::vector<Case> cases = {
        // 120.4 of 950.0 MiB at 8.3 MiB/s: 99.9 s left, shown as whole minutes rounded up.
        {126248550, 996147200, 8.3 * kMiB, L"120.4 / 950.0 МБ  ·  8.3 МБ/с  ·  ≈ 2 мин"},
        {0, 0, 0, L"0.0 / 0.0 МБ  ·  0.0 МБ/с  ·  Считаем время…"},
        {kMiB / 2, kMiB, 0.3 * kMiB, L"0.5 / 1.0 МБ  ·  0.3 МБ/с  ·  ≈ 2 сек"},
        // More than announced: nothing left, not a wrapped-round eternity.
        {2 * kMiB, kMiB, kMiB, L"2.0 / 1.0 МБ  ·  1.0 МБ/с  ·  ≈ 1 сек"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lc::wideToUtf8(lc::downloadRateLine(c.bytes, c.totalBytes, c.rate)), lc::wideToUtf8(c.line))
            << c.bytes << " of " << c.totalBytes;
}

TEST(InstallReportView, TimeLeftTurnsIntoMinutesFromTheSixtiethSecond)
{
    // Up to 59 s the text is the whole seconds plus one, so 0 reads as 1 and 59 as 60. From 60 s
    // on it is minutes rounded up: 60 gives 1, 61 gives 2 and 121 gives 3.
    const std::pair<std::uint64_t, const wchar_t*> cases[] = {
        {0, L"1 сек"},   {58, L"59 сек"},  {59, L"60 сек"},  {60, L"1 мин"},
        {61, L"2 мин"},  {120, L"2 мин"},  {121, L"3 мин"},  {3600, L"60 мин"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(lc::wideToUtf8(lc::timeLeftText(seconds * 1000, 1000.0)), lc::wideToUtf8(text)) << seconds;
    // A rate far below one byte a second must not overflow the count.
    EXPECT_FALSE(lc::timeLeftText(~0ull, 1e-300).empty());
}

TEST(InstallReportView, ManifestFetchDetailNamesMirrorOrReceivedMegabytes)
{
    // The second argument matters only while nothing has arrived: 1 names the server, 2 and above
    // the reserve mirror. From the first byte on the amount is shown instead, even if 100 bytes
    // round to 0.0.
    EXPECT_EQ(lc::wideToUtf8(lc::manifestFetchDetail(0, 1)), "Подключаемся к серверу…");
    EXPECT_EQ(lc::wideToUtf8(lc::manifestFetchDetail(0, 2)), "Подключаемся к резервной раздаче…");
    EXPECT_EQ(lc::wideToUtf8(lc::manifestFetchDetail(0, 3)), "Подключаемся к резервной раздаче…");
    EXPECT_EQ(lc::wideToUtf8(lc::manifestFetchDetail(1572864, 2)), "Получено 1.5 МБ");
    EXPECT_EQ(lc::wideToUtf8(lc::manifestFetchDetail(100, 1)), "Получено 0.0 МБ");
}

// Tests only that the waiting text is absent, so a detail with no rate line at all also counts as
// showing one.
bool showsRate(const std::wstring& detail)
{
    return detail.find(L"Считаем время") == std::wstring::npos;
}

TEST(InstallReportView, MeterRestartsOnStageChangeNextBundleAndUnpack)
{
    struct Step {
        InstallProgress report;
        std::uint64_t nowMs;
        bool rate;  // whether a rate is shown after this report
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // A rate needs two reports in the same window, so each step that opens a window expects none.
    // In the last case both downloads share a stage, and it is the unpack report between them that
    // empties the window.
    const std::vector<Case> cases = {
        {"one stage measures across reports",
         {{report("download", "a", 0, 1, 0, 10 * kMiB), 0, false},
          {report("download", "b", 0, 1, kMiB, 10 * kMiB), 1000, true}}},
        {"another stage starts from zero",
         {{report("download", "a", 0, 1, 0, 10 * kMiB), 0, false},
          {report("download", "a", 0, 1, kMiB, 10 * kMiB), 1000, true},
          {report("bundle_download", "p", 0, 2, 2 * kMiB, 10 * kMiB), 1500, false}}},
        {"the next bundle starts from zero",
         {{report("bundle_download", "p1", 0, 2, 0, 10 * kMiB), 0, false},
          {report("bundle_download", "p1", 0, 2, kMiB, 10 * kMiB), 1000, true},
          {report("bundle_download", "p2", 1, 2, 2 * kMiB, 10 * kMiB), 1500, false}}},
        {"unpacking clears the window",
         {{report("download", "a", 0, 1, 0, 10 * kMiB), 0, false},
          {report("download", "a", 0, 1, kMiB, 10 * kMiB), 1000, true},
          {report("unpack", "a", 0, 1), 1100, true},
          {report("download", "b", 0, 1, 2 * kMiB, 10 * kMiB), 1200, false}}},
    };
    for (const Case& c : cases) {
        Shown shown;
        for (std::size_t n = 0; n < c.steps.size(); ++n) {
            const Step& step = c.steps[n];
            shown.show(step.report, step.nowMs);
            // The unpack detail has no rate line, so showsRate would say nothing about the meter
            // here; the step is there for its effect on the next one.
            if (step.report.stage == "unpack") continue;
            EXPECT_EQ(showsRate(shown.detail), step.rate) << c.name << ", report " << n;
        }
    }
    // One mebibyte in a second reads as one a second, nine to go.
    Shown shown;
    shown.show(report("download", "a", 0, 1, 0, 10 * kMiB), 0);
    // Nine mebibytes left at one a second are 9 s, and the added second makes the text read 10.
    shown.show(report("download", "a", 0, 1, kMiB, 10 * kMiB), 1000);
    EXPECT_EQ(lc::wideToUtf8(shown.detail), "a\n1.0 / 10.0 МБ  ·  1.0 МБ/с  ·  ≈ 10 сек");
}

}  // namespace
