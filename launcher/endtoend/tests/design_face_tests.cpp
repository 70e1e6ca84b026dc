// The real program with the HTML page among its assets, on a machine whose
// build carries no web-view control: the HTML face is chosen, fails at once
// and the window comes up with its native screens at the native width.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/com_apartment.h"
#include "core/folders.h"
#include "launcher/endtoend/launcher_copy.h"
#include "launcher/endtoend/screen_image.h"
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

// What the program has added to the shared launcher log since offset.
std::string logSince(const fs::path& log, std::uintmax_t offset)
{
    std::ifstream in(log, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(LauncherProgramDesignFace, WithThePagePresentButNoControlTheNativeFaceComesUp)
{
    const lc::ComApartment apartment(COINIT_APARTMENTTHREADED);
    const lc::testing::TempFolder folder;
    const fs::path program = writeLauncherCopy(lc::testing::programFolder(), folder.path());
    const fs::path page = folder.path() / L"assets" / L"design" / L"index.html";
    if (!fs::is_regular_file(page)) {
        fs::create_directories(page.parent_path());
        std::ofstream(page) << "<!doctype html><title>page</title>\n";
    }
    ASSERT_TRUE(fs::is_regular_file(page));
    SetCursorPos(0, 0);
    // The native face alone would look the same: the log tells that the
    // HTML face was chosen and given up.
    const fs::path log = lc::userDataFolder() / L"launcher.log";
    std::error_code none;
    const std::uintmax_t logged = fs::is_regular_file(log, none) ? fs::file_size(log) : 0;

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
    EXPECT_NE(logSince(log, logged).find("Local design unavailable, returning to native launcher"), std::string::npos);
}

}  // namespace
