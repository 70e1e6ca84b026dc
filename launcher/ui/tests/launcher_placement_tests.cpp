// The entry's window: the remembered width, centred on the work area of the
// monitor under the cursor, the App bound to it.
#include <gtest/gtest.h>

#include <windows.h>

#include "launcher/app/launcher_entry.h"
#include "launcher/ui/tests/launcher_window_fixture.h"

namespace {

using namespace lc::testing;

TEST(LauncherPlacement, TheWindowOpensAtTheRememberedWidthCentredOnTheWorkArea)
{
    const RECT work = lc::workAreaUnderCursor();
    // A remembered 800 gives round(800 / 3) = 267, so 801 x 534. The other three fall back to 864
    // x 576, which is unit 288: 719 lies one below the 720 minimum, "800" is a string rather than
    // a number, and null means no setting.
    const struct {
        nlohmann::json remembered;
        int width, height;
    } cases[] = {
        // 96 DPI: unit = round(width / 3), the window 3 x 2 units.
        {800, 801, 534},
        {719, 864, 576},
        {"800", 864, 576},
        {nullptr, 864, 576},
    };
    for (const auto& c : cases) {
        lc::ComApartment com(COINIT_APARTMENTTHREADED);
        PlayerApp player;
        player.app->assetsRoot = programFolder();
        // The null row leaves the key out of the settings instead of storing a JSON null.
        if (!c.remembered.is_null()) player.app->model.settings["windowWidthDip"] = c.remembered;
        lc::UniqueWindow window = lc::createLauncherWindow(*player.app, GetModuleHandleW(nullptr), SW_HIDE);
        ASSERT_TRUE(window);
        EXPECT_EQ(player.app->window, window.get());
        EXPECT_FALSE(IsWindowVisible(window.get()));
        RECT rect{};
        GetWindowRect(window.get(), &rect);
        EXPECT_EQ(rect.right - rect.left, c.width) << c.remembered;
        EXPECT_EQ(rect.bottom - rect.top, c.height) << c.remembered;
        EXPECT_EQ(rect.left, work.left + (work.right - work.left - c.width) / 2);
        EXPECT_EQ(rect.top, work.top + (work.bottom - work.top - c.height) / 2);
        wchar_t title[32] = {};
        GetWindowTextW(window.get(), title, 32);
        EXPECT_STREQ(title, L"TREVALON");
        // Destroying the window posts a quit message to this thread. The reset must come before
        // the pump, so that the message is taken out here and does not reach the next case.
        window.reset();
        pumpPendingMessages();
    }
}

}  // namespace
