// Input through the real window: a frame is painted, then clicks at the
// pixels of its regions, typed text, keys and the wheel reach the widgets
// through the hit test and the dispatcher.
#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string>

#include "launcher/ui/tests/launcher_window_fixture.h"

namespace {

using namespace lc::testing;

// Shows the window without activating it and lets it paint one frame, which
// registers the screen's hit regions.
void paintOnce(IsolatedWindow& test)
{
    ShowWindow(test.window, SW_SHOWNA);
    InvalidateRect(test.window, nullptr, FALSE);
    UpdateWindow(test.window);
}

// The client pixel at the centre of the painted region with this id.
std::optional<POINT> pixelOf(const lc::App& app, const std::string& id)
{
    for (const lc::HitRegion& region : app.hitRegions) {
        if (region.id != id) continue;
        const float x = (region.box.x + region.box.width / 2) * app.renderer->scaleX();
        const float y = (region.box.y + region.box.height / 2) * app.renderer->scaleY();
        return POINT{static_cast<LONG>(x), static_cast<LONG>(y)};
    }
    return std::nullopt;
}

void click(IsolatedWindow& test, POINT at)
{
    test.send(WM_MOUSEMOVE, 0, clientPoint(at.x, at.y));
    test.send(WM_LBUTTONDOWN, MK_LBUTTON, clientPoint(at.x, at.y));
    test.send(WM_LBUTTONUP, 0, clientPoint(at.x, at.y));
}

TEST(LauncherWindowInput, AClickOnAPaintedServerRowSelectsThatServer)
{
    IsolatedWindow test;
    ASSERT_TRUE(test.window);
    ASSERT_GE(test.app.model.servers.size(), 2u);
    test.app.model.selectedServer = 0;
    paintOnce(test);
    const auto row = pixelOf(test.app, "server:1");
    ASSERT_TRUE(row) << "the main screen registers a region per server row";

    // Pressed on the row, released on another widget: nothing is chosen.
    const auto first = pixelOf(test.app, "server:0");
    ASSERT_TRUE(first);
    test.send(WM_LBUTTONDOWN, MK_LBUTTON, clientPoint(row->x, row->y));
    test.send(WM_LBUTTONUP, 0, clientPoint(first->x, first->y));
    EXPECT_EQ(test.app.model.selectedServer, 0);

    click(test, *row);
    EXPECT_EQ(test.app.model.selectedServer, 1);
    EXPECT_EQ(test.app.pressedId, "");
}

TEST(LauncherWindowInput, TextTypedAfterClickingTheNicknameFieldLandsInIt)
{
    IsolatedWindow test;
    ASSERT_TRUE(test.window);
    test.app.model.nickname.clear();
    paintOnce(test);
    const auto field = pixelOf(test.app, "field:1");
    ASSERT_TRUE(field);
    click(test, *field);
    ASSERT_EQ(test.app.focusedField, 1);

    for (const wchar_t unit : std::wstring(L"lena moroz")) test.send(WM_CHAR, unit);
    EXPECT_EQ(test.app.model.nickname, L"Lena_Moroz");
    // Backspace, tab and return act through their key messages only.
    for (const WPARAM unit : {8, 9, 13}) test.send(WM_CHAR, unit);
    EXPECT_EQ(test.app.model.nickname, L"Lena_Moroz");
    EXPECT_EQ(test.app.focusedField, 1);
    test.send(WM_KEYDOWN, VK_BACK);
    EXPECT_EQ(test.app.model.nickname, L"Lena_Moro");
}

TEST(LauncherWindowInput, KeysAndTheWheelReachTheScreenOnlyInTheNativeFace)
{
    for (const bool htmlFace : {false, true}) {
        IsolatedWindow test;
        ASSERT_TRUE(test.window);
        ASSERT_GE(test.app.model.servers.size(), 2u);
        test.app.model.selectedServer = 0;
        test.app.designActive = htmlFace;
        test.send(WM_KEYDOWN, VK_DOWN);
        EXPECT_EQ(test.app.model.selectedServer, htmlFace ? 0 : 1) << htmlFace;

        test.app.dialog = 1;
        test.send(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-240)), clientPoint(300, 200));
        EXPECT_FLOAT_EQ(test.app.settingsScroll, htmlFace ? 0.0f : 600.0f) << htmlFace;

        test.app.focusedField = 1;
        test.app.model.nickname.clear();
        test.app.caret = test.app.selectionAnchor = 0;
        test.send(WM_CHAR, L'a');
        EXPECT_EQ(test.app.model.nickname, htmlFace ? L"" : L"A") << htmlFace;
    }
}

TEST(LauncherWindowInput, ThePaintedCloseButtonClosesAnIdleLauncher)
{
    IsolatedWindow test;
    ASSERT_TRUE(test.window);
    paintOnce(test);
    const auto close = pixelOf(test.app, "close");
    ASSERT_TRUE(close);
    click(test, *close);
    EXPECT_TRUE(pumpPendingMessages()) << "the window was destroyed and ended the loop";
    EXPECT_FALSE(IsWindow(test.window));
}

}  // namespace
