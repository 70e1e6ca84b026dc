// WM_KEYDOWN of the native screens: the busy gate, dialog keys, the keys of a
// focused text field with its clipboard, and the main screen's shortcuts.
#include <algorithm>
#include <array>
#include <string>

#include "core/launcher_log.h"
#include "launcher/app/app.h"
#include "launcher/app/dialog_ids.h"
#include "launcher/config/nickname.h"
#include "launcher/ui/clipboard.h"
#include "launcher/ui/text_field.h"

namespace lc {
namespace {


constexpr float kPrivacyPageStep = 950.0f;
constexpr float kPrivacyLineStep = 120.0f;
// Rows start 200 apart but only 174 of that has to be in view, so the 26 below a row may stay cut
// off. The row height and the list's 1370 also appear in launcher_window.cpp, where they limit the
// scrollbar drag; change both places together.
constexpr float kServerRowHeight = 200.0f;
constexpr float kServerRowVisible = 174.0f;
constexpr float kServerListView = 1370.0f;

// GetKeyState sets the top bit of its signed 16-bit result while the key is down, which makes the
// value negative.
bool held(int key)
{
    return GetKeyState(key) < 0;
}

// The selection [start, end) of the focused text, limited to its length.
struct Selection {
    std::size_t start;
    std::size_t end;
    bool empty() const { return start == end; }
};

// Caret and anchor may stand in either order and may lie past the end of the text. Caret 5 and
// anchor 2 give [2, 5), or [2, 3) when the text has only three units, so the result can be used
// for erase and substr as it is.
Selection selectionOf(const App& app, const std::wstring& text)
{
    const auto limit = [&](std::uint64_t position) {
        return static_cast<std::size_t>(std::min<std::uint64_t>(position, text.size()));
    };
    return {limit(std::min(app.caret, app.selectionAnchor)), limit(std::max(app.caret, app.selectionAnchor))};
}

// Equal caret and anchor mean that nothing is selected.
void collapseTo(App& app, std::size_t position)
{
    app.caret = app.selectionAnchor = position;
}

void deleteSelection(App& app, std::wstring& text, Selection selection)
{
    text.erase(selection.start, selection.end - selection.start);
    collapseTo(app, selection.start);
}

// Copies the selection; false when nothing was placed on the clipboard, so a
// cut keeps its text.
bool copySelection(App& app, const std::wstring& text, Selection selection)
{
    if (selection.empty()) return false;
    try {
        return copyToClipboard(app.window, std::wstring_view(text).substr(selection.start, selection.end - selection.start));
    } catch (const std::exception& error) {
        logLine(std::string("Cannot copy to the clipboard: ") + error.what());
        return false;
    }
}

// With extend the anchor stays where it was, so the selection spans from it to the new caret.
void moveCaret(App& app, std::uint64_t position, bool extend)
{
    app.caret = position;
    if (!extend) app.selectionAnchor = position;
}

// One key of a focused field. Letter keys have their capital's code as virtual key, so 'A' matches
// with or without Shift.
struct FieldKey {
    WPARAM key;
    bool withCtrl;  // only with Ctrl held; other rows act with or without it
    void (*act)(App& app, std::wstring& text, bool shift);
};

const std::array<FieldKey, 12> kFieldKeys = {{
    {'A', true,
     [](App& app, std::wstring& text, bool) {
         app.selectionAnchor = 0;
         app.caret = text.size();
     }},
    {'C', true, [](App& app, std::wstring& text, bool) { (void)copySelection(app, text, selectionOf(app, text)); }},
    {'X', true,
     [](App& app, std::wstring& text, bool) {
         const Selection selection = selectionOf(app, text);
         if (copySelection(app, text, selection)) deleteSelection(app, text, selection);
     }},
    {'V', true,
     [](App& app, std::wstring&, bool) {
         const std::optional<std::wstring> pasted = clipboardText(app.window);
         if (!pasted) return;
         // Each unit goes through typing, with its limit and the nickname
         // rule; the text reference may not outlive a rewrite, so none is held.
         for (wchar_t unit : *pasted)
             if (unit >= 32) app.handleTextInput(unit);
     }},
    {VK_BACK, false,
     [](App& app, std::wstring& text, bool) {
         // With nothing selected, start is the caret limited to the text, and the unit before it
         // goes; at position 0 nothing happens.
         const Selection selection = selectionOf(app, text);
         if (!selection.empty()) {
             deleteSelection(app, text, selection);
         } else if (selection.start > 0) {
             text.erase(selection.start - 1, 1);
             collapseTo(app, selection.start - 1);
         }
     }},
    {VK_DELETE, false,
     [](App& app, std::wstring& text, bool) {
         // The caret needs no move after a single unit is erased, since the following text closes
         // up to it.
         const Selection selection = selectionOf(app, text);
         if (!selection.empty())
             deleteSelection(app, text, selection);
         else if (selection.start < text.size())
             text.erase(selection.start, 1);
     }},
    {VK_HOME, false, [](App& app, std::wstring&, bool shift) { moveCaret(app, 0, shift); }},
    {VK_END, false, [](App& app, std::wstring& text, bool shift) { moveCaret(app, text.size(), shift); }},
    {VK_LEFT, false,
     [](App& app, std::wstring& text, bool shift) {
         // The caret is limited to the text before the step, and 0 is handled apart because the
         // unsigned position would wrap. A selection without Shift is dropped and the step counts
         // from the caret: anchor 1, caret 3 ends at 2.
         const std::uint64_t at = std::min<std::uint64_t>(app.caret, text.size());
         moveCaret(app, at == 0 ? 0 : at - 1, shift);
     }},
    {VK_RIGHT, false,
     [](App& app, std::wstring& text, bool shift) {
         moveCaret(app, std::min<std::uint64_t>(app.caret + 1, text.size()), shift);
     }},
    {VK_RETURN, false, [](App& app, std::wstring&, bool) { app.commitFocusedField(); }},
    {VK_TAB, false, [](App& app, std::wstring&, bool) { app.commitFocusedField(); }},
}};

// Runs the first row that fits, then brings a nickname back to its normal form. The steps after
// the loop also run for a key without a row.
void fieldKey(App& app, WPARAM key, bool ctrl, bool shift)
{
    for (const FieldKey& row : kFieldKeys) {
        // A letter without Ctrl matches no row here; its text arrives separately as WM_CHAR.
        if (row.key != key || (row.withCtrl && !ctrl)) continue;
        row.act(app, fieldText(app, app.focusedField), shift);
        break;
    }
    if (isNicknameField(app.focusedField)) {
        // Focus and text are looked up again, because the action may have changed either of them.
        std::wstring& text = fieldText(app, app.focusedField);
        const std::wstring normalized = normalizeNickname(text);
        // Both positions are mapped while text still holds the old contents; assigning the
        // normalized name first would leave nothing to map from.
        app.caret = normalizedPosition(text, app.caret, normalized.size());
        app.selectionAnchor = normalizedPosition(text, app.selectionAnchor, normalized.size());
        text = normalized;
    }
    app.nicknameChanged();
    app.invalidate();
}

// Key-driven scrolling of the privacy text; false for keys it does not use.
bool privacyKey(App& app, WPARAM key)
{
    // A negative maximum counts as 0, so the scroll position stays at the top when there is
    // nothing to scroll.
    const float limit = std::max(0.0f, app.privacyScrollMax);
    switch (key) {
    // VK_NEXT is Page Down and VK_PRIOR is Page Up. From 0 with a limit of 500, Page Down stops at
    // 500 and not at 950.
    case VK_NEXT: app.privacyScroll = std::min(app.privacyScroll + kPrivacyPageStep, limit); return true;
    case VK_DOWN: app.privacyScroll = std::min(app.privacyScroll + kPrivacyLineStep, limit); return true;
    case VK_PRIOR: app.privacyScroll = std::max(app.privacyScroll - kPrivacyPageStep, 0.0f); return true;
    case VK_UP: app.privacyScroll = std::max(app.privacyScroll - kPrivacyLineStep, 0.0f); return true;
    case VK_HOME: app.privacyScroll = 0; return true;
    case VK_END: app.privacyScroll = limit; return true;
    default: return false;
    }
}

// Up and Down walk the server list and keep the chosen row in view.
void stepServer(App& app, int step)
{
    // The list must not be empty: last would be -1, and std::clamp requires its lower bound not to
    // exceed the upper. screenKey checks this before calling.
    const int last = static_cast<int>(app.model.servers.size()) - 1;
    // The choice stops at both ends and does not wrap around.
    const int index = std::clamp(app.model.selectedServer + step, 0, last);
    app.dispatchAction("server:" + std::to_string(index));
    // Scrolls only as far as needed. From scroll 0, row 7 has its top at 1400 and ends at 1574,
    // past 1370, so the list moves to 204; going back up to row 1 then sets it to 200.
    const float top = static_cast<float>(index) * kServerRowHeight;
    if (app.serverScroll > top) app.serverScroll = top;
    if (top + kServerRowVisible > app.serverScroll + kServerListView)
        app.serverScroll = top + kServerRowVisible - kServerListView;
}

// No field focused; false for a key that does nothing.
bool screenKey(App& app, WPARAM key)
{
    switch (key) {
    // F1 closes the help when it is open and otherwise puts it in place of whatever dialog is
    // shown.
    case VK_F1: app.dialog = app.dialog == kHelpDialog ? 0 : kHelpDialog; return true;
    // The polls repaint when their answers arrive.
    case VK_F5: app.refresh(); return false;
    // Anchor 0 and the caret at the end select the whole nickname.
    case VK_TAB:
        app.focusedField = kMainNicknameField;
        app.caret = app.model.nickname.size();
        app.selectionAnchor = 0;
        return true;
    case VK_RETURN:
        if (app.dialog != 0) return false;
        app.dispatchAction("play");
        return true;
    case VK_UP:
    case VK_DOWN:
        if (app.dialog != 0 || app.model.servers.empty()) return false;
        stepServer(app, key == VK_UP ? -1 : 1);
        return true;
    default: return false;
    }
}

}  // namespace

void App::handleKeyDown(WPARAM key)
{
    const bool ctrl = held(VK_CONTROL);
    const bool shift = held(VK_SHIFT);
    {
        // While a task runs, keys other than Escape are swallowed. The lock covers this check
        // alone and is released before any action below is dispatched.
        std::lock_guard lock(taskMutex);
        if (busy) {
            if (key == VK_ESCAPE) {
                // Cancel is set before a paused task is woken, so that it finds the request as
                // soon as it continues.
                cancel.store(true);
                if (paused) {
                    paused = false;
                    pauseCondition.notify_all();
                }
            }
            return;
        }
    }
    if (ctrl && key == 'I') {
        dispatchAction("verify");
        return;
    }
    if (key == VK_ESCAPE) {
        if (dialog == kPrivacyDialog) {
            dispatchAction("dismiss");
        } else {
            // Escape commits the focused field instead of just leaving it, then closes the dialog
            // and the project list.
            commitFocusedField();
            dialog = 0;
            projectsOpen = false;
        }
        invalidate();
        return;
    }
    // This dialog keeps all remaining keys, even those it does not use, from the field and the
    // shortcuts.
    if (dialog == kPrivacyDialog) {
        (void)privacyKey(*this, key);
        invalidate();
        return;
    }
    // Handled ahead of the focused field, whose own rows for Return and Tab would only commit it.
    // Other keys fall through to the field or the shortcuts.
    if (dialog == kLoginDialog) {
        if (key == VK_RETURN) {
            dispatchAction("play-login");
            return;
        }
        if (key == VK_TAB) {
            loginServerListOpen = false;
            focusField(kLoginNicknameField);
            return;
        }
    }
    // A focused field takes whatever key gets this far, so F1, F5 and the server arrows do nothing
    // while it has the focus.
    if (focusedField != kNoField) {
        fieldKey(*this, key, ctrl, shift);
        return;
    }
    if (screenKey(*this, key)) invalidate();
}

}  // namespace lc
