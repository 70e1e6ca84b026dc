// The launcher's start-up and the cost of its main screen.
//
// Start-up: a private copy of the built program with the fixture's
// configuration is started in isolated mode, from CreateProcess to its window
// and to its first painted frame (the header card's white fill seen on the
// screen, looked for every 2 ms), then closed. The ceiling is this program
// started as a plain Direct2D window of the same size that paints only that
// card: process start, renderer and one present, without the launcher.
//
// Frames: an isolated App with a window renderer paints the main screen with
// App::paintFrame, against an empty frame (beginFrame and endFrame with
// nothing drawn) of the same renderer and size; the sides alternate in rounds.
//
//   bench_launcher.exe                 the benchmark
//   bench_launcher.exe --blank-window  the start-up ceiling (started by the benchmark)
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/benchmark_main.h"
#include "bench/support/rounds.h"
#include "core/com_apartment.h"
#include "core/unique_resource.h"
#include "core/win_error.h"
#include "launcher/app/app.h"
#include "launcher/endtoend/launcher_copy.h"
#include "render/renderer.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kStarts = 6;
constexpr int kFrameRounds = 3;
constexpr int kFramesPerRound = 100;
constexpr int kWarmFrames = 10;
// The launcher's own window at 96 DPI: 864 DIP wide, 3:2.
constexpr int kWidth = 864;
constexpr int kHeight = 576;
constexpr const wchar_t* kBlankClass = L"TREVALON_BenchBlank";
constexpr lc::Box kHeaderCard{72, 72, 1001, 210};

double msSince(Clock::time_point began)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - began).count();
}

// ---- The start-up ceiling: a window that paints the header card only -----

struct BlankWindow {
    std::unique_ptr<lc::Renderer> renderer;
};

LRESULT CALLBACK blankWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* blank = reinterpret_cast<BlankWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        if (blank && blank->renderer) {
            blank->renderer->beginFrame();
            blank->renderer->fillBox(kHeaderCard, L"#FFFFFFFF", 20);
            blank->renderer->endFrame();
        }
        EndPaint(window, &paint);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

RECT centredInWorkArea(int width, int height)
{
    RECT work{};
    lc::checkWin(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0), "cannot read the work area");
    const int left = work.left + (work.right - work.left - width) / 2;
    const int top = work.top + (work.bottom - work.top - height) / 2;
    return {left, top, left + width, top + height};
}

int runBlankWindow()
{
    const lc::ComApartment apartment(COINIT_APARTMENTTHREADED);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = blankWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kBlankClass;
    RegisterClassExW(&windowClass);
    const RECT place = centredInWorkArea(kWidth, kHeight);
    BlankWindow blank;
    const lc::UniqueWindow window(lc::checkWin(
        CreateWindowExW(0, kBlankClass, L"blank", WS_POPUP, place.left, place.top, kWidth, kHeight, nullptr, nullptr,
                        windowClass.hInstance, nullptr),
        "cannot create the blank window"));
    blank.renderer = std::make_unique<lc::Renderer>(lc::testing::programFolder() / L"assets", window.get(),
                                                    kWidth, kHeight);
    SetWindowLongPtrW(window.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&blank));
    ShowWindow(window.get(), SW_SHOWNOACTIVATE);
    UpdateWindow(window.get());
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // WM_CLOSE went to the default procedure, which destroyed the window.
    return 0;
}

// ---- Start-up ---------------------------------------------------------------

struct StartTimes {
    double windowMs = 0;
    double frameMs = 0;
};

StartTimes timeStart(const fs::path& program, const std::vector<std::wstring>& arguments, const wchar_t* windowClass)
{
    const auto began = Clock::now();
    lc::endtoend::RunningLauncher running(program, arguments);
    StartTimes times;
    const HWND window = running.waitForWindow(60s, 2ms, windowClass);
    times.windowMs = msSince(began);
    lc::endtoend::raiseToTop(window);
    running.waitUntil(30s, 2ms, "the first painted frame", lc::endtoend::headerCardShown);
    times.frameMs = msSince(began);
    const DWORD code = running.close(20s);
    if (code != 0) throw std::runtime_error("the program ended with exit code " + std::to_string(code));
    return times;
}

double medianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void printStarts(const char* name, const std::vector<StartTimes>& starts)
{
    std::vector<double> windows, frames;
    for (std::size_t i = 1; i < starts.size(); ++i) {
        windows.push_back(starts[i].windowMs);
        frames.push_back(starts[i].frameMs);
    }
    std::printf("  %-22s first start: window %7.1f ms, first frame %7.1f ms\n", name, starts[0].windowMs,
                starts[0].frameMs);
    std::printf("  %-22s next %zu starts: window median %7.1f ms, first frame median %7.1f ms (best %.1f)\n", "",
                frames.size(), medianOf(windows), medianOf(frames), *std::min_element(frames.begin(), frames.end()));
}

void benchStart(const fs::path& program)
{
    const fs::path self = lc::testing::programFolder() / L"bench_launcher.exe";
    std::vector<StartTimes> launcher, blank;
    // The ceiling goes first in odd rounds, so neither side always meets the
    // other's warm file cache.
    for (int round = 0; round < kStarts; ++round) {
        if (round % 2 == 0) {
            launcher.push_back(timeStart(program, {L"--isolated"}, lc::endtoend::kLauncherWindowClass));
            blank.push_back(timeStart(self, {L"--blank-window"}, kBlankClass));
        } else {
            blank.push_back(timeStart(self, {L"--blank-window"}, kBlankClass));
            launcher.push_back(timeStart(program, {L"--isolated"}, lc::endtoend::kLauncherWindowClass));
        }
    }
    std::printf("start to first painted frame (%d starts each, %d x %d window):\n", kStarts, kWidth, kHeight);
    printStarts("TrevalonLauncher", launcher);
    printStarts("blank Direct2D window", blank);
}

// ---- Frames -----------------------------------------------------------------

struct FrameTimes {
    std::vector<double> ms;

    double mean() const
    {
        double sum = 0;
        for (double value : ms) sum += value;
        return sum / static_cast<double>(ms.size());
    }
    double worst() const { return *std::max_element(ms.begin(), ms.end()); }
};

void pumpMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

void timeFrames(FrameTimes& into, int count, const std::function<void()>& frame)
{
    for (int i = 0; i < count; ++i) {
        pumpMessages();
        const auto began = Clock::now();
        frame();
        into.ms.push_back(msSince(began));
    }
}

void benchFrames(const fs::path& copy)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"TREVALON_BenchFrames";
    RegisterClassExW(&windowClass);
    const RECT place = centredInWorkArea(kWidth, kHeight);
    const lc::UniqueWindow window(lc::checkWin(
        CreateWindowExW(0, windowClass.lpszClassName, L"frames", WS_POPUP, place.left, place.top, kWidth, kHeight,
                        nullptr, nullptr, windowClass.hInstance, nullptr),
        "cannot create the frame window"));
    ShowWindow(window.get(), SW_SHOWNOACTIVATE);

    lc::App app(copy, true);
    app.window = window.get();
    app.renderer = std::make_unique<lc::Renderer>(app.assetsRoot / L"assets", window.get(), kWidth, kHeight);
    const auto mainScreen = [&] { app.paintFrame(true); };
    const auto empty = [&] {
        app.renderer->beginFrame();
        const HRESULT hr = app.renderer->endFrame();
        if (FAILED(hr)) lc::checkHr(hr);
    };
    FrameTimes unused, painted, blank;
    // The first frames load pictures and fonts; they are start-up, not frames.
    timeFrames(unused, kWarmFrames, mainScreen);
    timeFrames(unused, kWarmFrames, empty);
    for (int round = 0; round < kFrameRounds; ++round) {
        if (round % 2 == 0) {
            timeFrames(painted, kFramesPerRound, mainScreen);
            timeFrames(blank, kFramesPerRound, empty);
        } else {
            timeFrames(blank, kFramesPerRound, empty);
            timeFrames(painted, kFramesPerRound, mainScreen);
        }
    }
    app.renderer.reset();
    app.window = nullptr;
    std::printf("frame time, %d x %d window, %zu frames each:\n", kWidth, kHeight, painted.ms.size());
    std::printf("  %-22s mean %7.2f ms, worst %7.2f ms\n", "App::paintFrame", painted.mean(), painted.worst());
    std::printf("  %-22s mean %7.2f ms, worst %7.2f ms\n", "empty Direct2D frame", blank.mean(), blank.worst());
    std::printf("  main screen / empty frame (mean): %.2f\n", painted.mean() / blank.mean());
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc == 2 && std::wstring(argv[1]) == L"--blank-window")
        return lc::bench::runBenchmark("bench_launcher --blank-window", runBlankWindow);
    return lc::bench::runBenchmark("bench_launcher", [] {
        const lc::ComApartment apartment(COINIT_APARTMENTTHREADED);
        const lc::testing::TempFolder folder;
        const fs::path program = lc::endtoend::writeLauncherCopy(lc::testing::programFolder(), folder.path());
        // The pointer off the windows: no hover animation in either side.
        SetCursorPos(0, 0);
        benchStart(program);
        benchFrames(folder.path());
        return 0;
    });
}
