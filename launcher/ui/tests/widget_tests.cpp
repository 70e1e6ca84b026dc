// The widgets on their own: the action caption, the switches' state from the
// settings document, the nickname field's placeholder and the hover zoom.
#include <gtest/gtest.h>

#include <string>

#include "launcher/ui/tests/paint_fixture.h"
#include "launcher/ui/widgets.h"

namespace lc::painttest {
namespace {

class WidgetTest : public PaintedApp {
protected:
    // Draws one widget alone on a cleared canvas and returns the pixels.
    template <class Draw>
    PixelFrame drawn(Draw&& draw)
    {
        app.hitRegions.clear();
        app.renderer->beginFrame();
        draw();
        EXPECT_EQ(app.renderer->endFrame(), S_OK);
        return app.renderer->capturePixels();
    }

    // Pixels of light text (all channels at least 160) in a canvas box.
    static int lightPixels(const PixelFrame& frame, Box box)
    {
        int count = 0;
        for (float y = box.y; y < box.y + box.height; y += 3)
            for (float x = box.x; x < box.x + box.width; x += 3) {
                const Rgb p = at(frame, x, y);
                if (p.r >= 160 && p.g >= 160 && p.b >= 160) ++count;
            }
        return count;
    }
};

TEST_F(WidgetTest, ActionCaptionByInstallStateAndRunningGame)
{
    struct Case {
        bool running;
        int state;
        const wchar_t* caption;
    };
    const Case cases[] = {
        {false, 0, L"Установить"}, {false, 1, L"Проверить"}, {false, 2, L"Обновить"},
        {false, 3, L"ИГРАТЬ"},     {false, 4, L"Продолжить"}, {false, -1, L"Продолжить"},
        {true, 0, L"В ИГРЕ"},      {true, 3, L"В ИГРЕ"},
    };
    for (const Case& c : cases) {
        app.gameRunning = c.running;
        EXPECT_EQ(app.actionCaption(c.state), c.caption) << c.running << " " << c.state;
    }
}

TEST_F(WidgetTest, ActionCaptionSaysAStartingGameAndAStagedLauncherUpdateFirst)
{
    struct Case {
        const char* what;
        int session;
        bool crashLog;
        bool update;
        bool running;
        const wchar_t* caption;
    };
    const Case cases[] = {
        {"starting", lc::kSessionStarting, false, true, true, L"Запуск…"},
        {"starting but failed with its log", lc::kSessionStarting, true, false, false, L"ИГРАТЬ"},
        {"update staged, game runs", lc::kSessionRunning, false, true, true, L"В ИГРЕ"},
        {"update staged", lc::kSessionIdle, false, true, false, L"Обновить лаунчер"},
        {"nothing staged", lc::kSessionIdle, false, false, false, L"ИГРАТЬ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app.session.state = c.session;
        app.session.crashLogText = c.crashLog ? L"Клиент сохранил crashlog.log в папке игры." : L"";
        app.gameRunning = c.running;
        if (c.update)
            app.updateReady = lc::ReadyFile{"2.0.118", 4242};
        else
            app.updateReady.reset();
        EXPECT_EQ(app.actionCaption(3), c.caption);
    }
    app.session.reset();
    app.updateReady.reset();
}

TEST_F(WidgetTest, SwitchesAreOnOnlyForATrueSetting)
{
    struct Case {
        const char* name;
        nlohmann::json value;  // null: the key is absent
        bool on;
    };
    const Case cases[] = {
        {"absent", nullptr, false},
        {"false", false, false},
        {"true", true, true},
        {"a text is not a flag", "true", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.model.settings.erase("testFlag");
        if (!c.value.is_null()) app.model.settings["testFlag"] = c.value;
        // The toggle's track lies 210 below its top; the switch's at its top.
        const PixelFrame frame = drawn([&] {
            app.toggle({300, 300, 1200, 0}, L"Заголовок", L"Описание", "testFlag");
            app.toggleSwitch({300, 1200, 1000, 64}, L"Подпись", "testFlag");
        });
        // Left end of the track, beside the knob in either position.
        for (float trackY : {300.0f + 210 + 32, 1200.0f + 32}) {
            const bool blue = similar(at(frame, 300 + 6, trackY), kAccentBlue, 12) ||
                              similar(at(frame, 300 + 112 - 6, trackY), kAccentBlue, 12);
            EXPECT_EQ(blue, c.on) << "track at y " << trackY;
        }
        ASSERT_EQ(app.hitRegions.size(), 2u);
        EXPECT_EQ(app.hitRegions[0].id, "toggle:testFlag");
        EXPECT_EQ(app.hitRegions[0].box.height, 280);
    }
}

TEST_F(WidgetTest, NicknameFieldShowsItsPlaceholderOnlyUnfocused)
{
    const Box box{400, 400, 1200, 70};
    struct Case {
        const char* name;
        int field;
        int focused;
        bool text;  // placeholder or typed text visible
    };
    const Case cases[] = {
        {"unfocused empty nickname shows the placeholder", 1, 0, true},
        {"focused empty nickname shows none", 1, 1, false},
        {"other empty fields show nothing", 2, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.focusedField = c.focused;
        app.caret = 0;
        app.selectionAnchor = 0;
        const PixelFrame frame = drawn([&] { app.textField(box, L"", c.field, 50); });
        // A caret is at most one pixel column wide; text is far more.
        EXPECT_EQ(lightPixels(frame, box) > 40, c.text) << lightPixels(frame, box);
        EXPECT_EQ(app.hitRegions.at(0).id, "field:" + std::to_string(c.field));
    }
}

TEST_F(WidgetTest, LongFocusedTextScrollsToKeepTheCaretInside)
{
    const Box box{400, 400, 600, 70};
    const std::wstring text(60, L'W');
    app.focusedField = 2;
    app.caret = text.size();
    app.selectionAnchor = text.size() - 1;  // the last letter selected
    const PixelFrame frame = drawn([&] { app.textField(box, text, 2, 50); });
    // Scrolled so that the caret stays 10 units inside the right edge, the
    // selected last letter lies just before it; unscrolled it would lie far
    // outside the field.
    const Rgb lastLetter = at(frame, box.x + box.width - 10 - 15, box.y + 5);
    const Rgb start = at(frame, box.x + 30, box.y + 5);
    EXPECT_GT(lastLetter.b, lastLetter.r + 40);
    EXPECT_FALSE(similar(start, lastLetter, 20));
}

TEST_F(WidgetTest, HoverZoomShrinksTheDrawingNotTheRegion)
{
    const Box box{600, 600, 900, 300};
    for (float hover : {0.0f, 1.0f}) {
        SCOPED_TRACE(hover);
        app.hover["zoomed"] = hover;
        EXPECT_FLOAT_EQ(app.hoverScale("zoomed"), 1.0f - 0.05f * hover);
        const PixelFrame frame =
            drawn([&] { app.button(box, L"", "zoomed", 40, L"#FFFF0000"); });
        // 95 % about the centre moves the left edge 22.5 units inwards.
        const Rgb edge = at(frame, box.x + 12, box.y + box.height / 2);
        EXPECT_EQ(edge.r > 200 && edge.g < 60, hover == 0.0f);
        EXPECT_EQ(app.hitRegions.at(0).box.x, box.x);
        EXPECT_EQ(app.hitRegions.at(0).box.width, box.width);
    }
    EXPECT_FLOAT_EQ(app.hoverScale("never-hovered"), 1.0f);
    EXPECT_EQ(app.hover.count("never-hovered"), 1u);
}

}  // namespace
}  // namespace lc::painttest
