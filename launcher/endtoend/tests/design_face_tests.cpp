// The real program with the HTML page among its assets, on a machine whose
// build carries no web-view control: the HTML face is chosen, fails at once
// and the window comes up with its native screens at the native width.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/com_apartment.h"
#include "launcher/endtoend/launcher_copy.h"
#include "launcher/endtoend/screen_image.h"
#include "testing/log_watch.h"
#include "testing/temp_folder.h"

namespace {

using namespace lc::endtoend;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kWindowLimit = 60s;
constexpr auto kFrameLimit = 30s;
constexpr auto kCloseLimit = 20s;

// The native face's default width; the HTML face would open at 1060.
constexpr std::uint32_t kNativeDefaultWidth = 864;

TEST(LauncherProgramDesignFace, WithThePagePresentButNoControlTheNativeFaceComesUp)
{
    const lc::ComApartment apartment(COINIT_APARTMENTTHREADED);
    const lc::testing::TempFolder folder;
    const fs::path program = writeLauncherCopy(lc::testing::programFolder(), folder.path());
    const fs::path page = folder.path() / L"assets" / L"design" / L"index.html";
    if (!fs::is_regular_file(page)) lc::testing::writeFile(page, "<!doctype html><title>page</title>\n");
    ASSERT_TRUE(fs::is_regular_file(page));
    SetCursorPos(0, 0);
    // The native face alone would look the same: the log tells that the
    // HTML face was chosen and given up.
    const lc::testing::LogWatch log;

    RunningLauncher launcher(program, {L"--isolated"});
    const HWND window = launcher.waitForWindow(kWindowLimit);
    raiseToTop(window);
    // The HTML face paints black; the header card is the native frame's.
    launcher.waitUntil(kFrameLimit, 50ms, "the native face's first frame", headerCardShown);
    const ScreenImage shot = captureClient(window);
    savePng(shot, lc::testing::programFolder().parent_path() / L"screenshots" / L"design-fallback.png");
    EXPECT_EQ(shot.width, kNativeDefaultWidth);
    EXPECT_EQ(shot.width * 2 / 3, shot.height);
    EXPECT_EQ(launcher.close(kCloseLimit), 0u);
    EXPECT_NE(log.added().find("Local design unavailable, returning to native launcher"), std::string::npos);
}

}  // namespace
