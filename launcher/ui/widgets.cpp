// The small widgets the main screen and the dialogs are built from. Each one
// registers its hit region with the unscaled box and draws itself; the hover
// zoom only changes the picture.
#include "launcher/ui/widgets.h"

#include <algorithm>
#include <string>

#include "launcher/app/app.h"

namespace lc {
namespace {

constexpr float kHoverShrink = 0.05f;
const std::wstring kLabelColour = L"#F2EDEDED";
const std::wstring kOutlineColour = L"#26FFFFFF";
const std::wstring kSwitchOn = L"#3B82F6";
const std::wstring kSwitchOff = L"#33FFFFFF";
const std::wstring kKnobColour = L"#FFFFFFFF";

// A missing key or a value of another type reads as off. The type check must come before get,
// which throws on a value that is not a boolean.
bool settingOn(const nlohmann::json& settings, const std::string& key)
{
    const auto found = settings.find(key);
    return found != settings.end() && found->is_boolean() && found->get<bool>();
}

// The track and knob of a switch whose track's top left corner is (x, y).
void drawSwitch(Renderer& renderer, float x, float y, bool on)
{
    renderer.fillBox({x, y, 112, 64}, on ? kSwitchOn : kSwitchOff, 32);
    // The 50-unit knob sits 7 below the top of the 64-unit track. Off, it starts 7 from the left;
    // on, it ends at 107, which leaves 5 before the right end at 112.
    renderer.fillEllipse({x + (on ? 57.0f : 7.0f), y + 7, 50, 50}, kKnobColour);
}

}  // namespace

D2D1_MATRIX_3X2_F composeTransforms(const D2D1_MATRIX_3X2_F& a, const D2D1_MATRIX_3X2_F& b)
{
    D2D1_MATRIX_3X2_F m;
    m._11 = a._11 * b._11 + a._12 * b._21;
    m._12 = a._11 * b._12 + a._12 * b._22;
    m._21 = a._21 * b._11 + a._22 * b._21;
    m._22 = a._21 * b._12 + a._22 * b._22;
    // The shift of a passes through b's scaling before b's own shift is added: a shift of 10
    // followed by a zoom of 2 gives 20, while the opposite order would give 10.
    m._31 = a._31 * b._11 + a._32 * b._21 + b._31;
    m._32 = a._31 * b._12 + a._32 * b._22 + b._32;
    return m;
}

void drawScaledAbout(Renderer& renderer, Box box, float scale, const std::function<void()>& draw)
{
    const TransformScope restore(renderer);
    const float cx = box.x + box.width / 2;
    const float cy = box.y + box.height / 2;
    // The shift keeps the centre in place. For a box from 100 to 300 at scale 0.95 the centre is
    // 200 and the shift 10, so the edges land on 105 and 295.
    const D2D1_MATRIX_3X2_F zoom{scale, 0, 0, scale, cx - cx * scale, cy - cy * scale};
    // The zoom goes first because its centre is in the caller's coordinates; the transform already
    // in force then applies to the zoomed result.
    renderer.setTransform(composeTransforms(zoom, restore.saved()));
    draw();
}

float App::hoverScale(const std::string& id)
{
    return 1.0f - kHoverShrink * hover[id];
}

void App::button(Box box, const std::wstring& label, std::string id, float fontSize, const std::wstring& fill)
{
    addHitRegion(box, id);
    Renderer& r = *renderer;
    drawScaledAbout(r, box, hoverScale(id), [&] {
        r.fillBox(box, fill, 28);
        r.strokeBox(box, kOutlineColour, 3, 28);
        // The text starts where a line of 1.2 font sizes would be centred: in a box 120 high with
        // size 50, that is 30 below the top. The 1.4 height leaves 10 spare below the line.
        r.drawText(label,
                   {box.x + 18, box.y + (box.height - fontSize * 1.2f) * 0.5f, box.width - 36, fontSize * 1.4f},
                   fontSize, kLabelColour, true, DWRITE_TEXT_ALIGNMENT_CENTER, false, 0);
    });
}

void App::textField(Box box, const std::wstring& text, int field, float fontSize)
{
    addHitRegion(box, "field:" + std::to_string(field));
    Renderer& r = *renderer;
    const bool focused = focusedField == field;
    const bool bold = field == 1;
    // The prompt appears only without focus, so the caret, selection and scroll below are measured
    // on the field's real text.
    const std::wstring shown = !focused && text.empty() && field == 1 ? std::wstring(L"Введите свой ник") : text;
    const std::uint64_t length = shown.size();
    // Callers must keep from within the text, since substr throws beyond its end, and to no
    // smaller than from, since the unsigned difference would wrap.
    const auto widthOf = [&](std::uint64_t from, std::uint64_t to) {
        return r.measureTextWidth(std::wstring_view(shown).substr(from, to - from), fontSize, bold);
    };

    // Scrolling keeps the caret 10 units inside the right edge: a caret at 900 in a box 800 wide
    // scrolls by 110 and is drawn at 790.
    float scroll = 0;
    // A caret past the end (the text shrank under it) is drawn after the
    // last character and moves nothing.
    if (focused && caret <= length) scroll = std::max(0.0f, widthOf(0, caret) - box.width + 10);

    const ClipScope clip(r, box);
    if (focused && selectionAnchor != caret) {
        // The anchor may lie on either side of the caret, so the two are ordered, and both are cut
        // to the length in case the text has shrunk.
        const std::uint64_t lo = std::min({selectionAnchor, caret, length});
        const std::uint64_t hi = std::min(std::max(selectionAnchor, caret), length);
        r.fillBox({box.x + widthOf(0, lo) - scroll, box.y, widthOf(lo, hi), fontSize * 1.2f}, L"#803B82F6", 0);
    }
    r.drawText(shown, {box.x - scroll, box.y, std::max(10000.0f, scroll + box.width), box.height}, fontSize,
               L"#FFFFFFFF", bold, DWRITE_TEXT_ALIGNMENT_LEADING, false, 0);
    // The caret blinks on the real clock, also while a test fixes the frame
    // clock: half a second shown, half a second hidden.
    if (focused && (GetTickCount64() / 500) % 2 == 0)
        r.fillBox({box.x + widthOf(0, std::min(caret, length)) - scroll, box.y + 3, 3, fontSize * 1.1f},
                  L"#FFFFFFFF", 0);
}

void App::toggle(Box box, const std::wstring& title, const std::wstring& description, const std::string& key)
{
    // The region is 280 high whatever box.height says; it takes in the title, the description and
    // the switch, which ends at 274.
    addHitRegion({box.x, box.y, box.width, 280}, "toggle:" + key);
    Renderer& r = *renderer;
    r.drawText(title, {box.x, box.y, box.width, 75}, 48, kLabelColour, true, DWRITE_TEXT_ALIGNMENT_LEADING, false, 0);
    r.drawText(description, {box.x, box.y + 80, box.width, 108}, 40, L"#80FFFFFF", true,
               DWRITE_TEXT_ALIGNMENT_LEADING, true, 0);
    drawSwitch(r, box.x, box.y + 210, settingOn(model.settings, key));
}

void App::toggleSwitch(Box box, const std::wstring& label, const std::string& key)
{
    addHitRegion(box, "toggle:" + key);
    Renderer& r = *renderer;
    drawSwitch(r, box.x, box.y, settingOn(model.settings, key));
    r.drawText(label, {box.x + 166, box.y - 13, box.width - 166, 120}, 40, L"#80FFFFFF", true,
               DWRITE_TEXT_ALIGNMENT_LEADING, true, 0);
}

void App::interfaceCard(Box box, const std::wstring& label, const std::string& id, const std::string& mode)
{
    Renderer& r = *renderer;
    const bool selected = mode == id;
    r.fillBox(box, selected ? L"#FF533554" : L"#1FFFFFFF", 28);
    if (selected)
        r.strokeBox(box, L"#FFFF66CC", 5, 28);
    else
        r.strokeBox(box, kOutlineColour, 3, 28);
    r.drawText(label, {box.x, box.y + 42, box.width, 80}, 52, L"#FFFFFFFF", true, DWRITE_TEXT_ALIGNMENT_CENTER, false,
               0);
    addHitRegion(box, "interface:" + id);
}

void App::arrowRow(Box box, const std::wstring& label, std::string id)
{
    Renderer& r = *renderer;
    r.fillBox(box, L"#1FFFFFFF", 28);
    r.strokeBox(box, kOutlineColour, 3, 28);
    r.drawText(label, {box.x + 44, box.y + 47, box.width - 150, 70}, 44, kLabelColour, true,
               DWRITE_TEXT_ALIGNMENT_LEADING, false, 0);
    r.drawIcon(L"arrowsicon-light", {box.x + box.width - 104, box.y + 62, 50, 28}, false, 1);
    addHitRegion(box, std::move(id));
}

void App::sectionHeading(const std::wstring& title, float y, float ruleEnd)
{
    Renderer& r = *renderer;
    r.drawText(title, {108, y + 100, 1700, 95}, 60, L"#8CFFFFFF", true, DWRITE_TEXT_ALIGNMENT_LEADING, false, 0);
    // The rule starts at 650, or after a title too wide to end before it, so
    // that it never runs through the letters.
    const float start = std::max(650.0f, 108 + r.measureTextWidth(title, 60, true) + 40);
    // A title wider than 502 pushes the start past 650; one of 600 gives 748. When the start
    // reaches ruleEnd the rule is left out, as its width would not be positive.
    if (start < ruleEnd) r.fillBox({start, y + 135, ruleEnd - start, 4}, kOutlineColour, 0);
}

// The checks run in order of priority: a starting session with no crash log text, then a running
// game, then a waiting launcher update, and only then the state passed in.
std::wstring App::actionCaption(int state) const
{
    // A game that is still coming up must not look ready to start again.
    if (session.crashLogText.empty() && session.state == kSessionStarting) return L"Запуск…";
    if (updateReady) return gameRunning ? L"В ИГРЕ" : L"Обновить лаунчер";
    if (gameRunning) return L"В ИГРЕ";
    static const wchar_t* const byState[] = {L"Установить", L"Проверить", L"Обновить", L"ИГРАТЬ"};
    // States 0 to 3 index the table; a negative or larger one gets the general caption below
    // instead of reading outside it.
    if (state >= 0 && state < static_cast<int>(std::size(byState))) return byState[state];
    return L"Продолжить";
}

}  // namespace lc
