// The single-line text fields (typed units, leaving and focusing a field)
// and the mouse wheel. Nickname fields are kept in the Name_Surname form
// while the player types, so the caret is mapped through the rewrite.
#include <algorithm>

#include "launcher/app/app.h"
#include "launcher/app/dialog_ids.h"
#include "launcher/config/nickname.h"
#include "launcher/ui/login_dialog.h"
#include "launcher/ui/settings_dialog.h"
#include "launcher/ui/text_field.h"

namespace lc {
namespace {


constexpr float kPrivacyWheelStep = 260.0f;
constexpr float kSettingsWheelStep = 300.0f;
constexpr float kServerWheelStep = 200.0f;
constexpr float kServerColumnRight = 1145.0f;
constexpr float kServerRowHeight = 200.0f;
constexpr float kServerListView = 1370.0f;

}  // namespace

void App::handleTextInput(wchar_t unit)
{
    if (focusedField == kNoField || unit < 32) return;
    std::wstring& text = fieldText(*this, focusedField);
    const std::size_t length = text.size();
    // A caret left past the end by an outside change of the text counts as
    // standing at the end.
    const std::size_t start = static_cast<std::size_t>(std::min<std::uint64_t>(std::min(caret, selectionAnchor), length));
    const std::size_t end = static_cast<std::size_t>(std::min<std::uint64_t>(std::max(caret, selectionAnchor), length));
    if (length - (end - start) >= fieldLimit(focusedField)) return;
    text.replace(start, end - start, 1, unit);
    caret = selectionAnchor = start + 1;
    if (isNicknameField(focusedField)) {
        const std::wstring normalized = normalizeNickname(text);
        caret = selectionAnchor = normalizedPosition(text, caret, normalized.size());
        text = normalized;
    }
    nicknameChanged();
    invalidate();
}

void App::commitFocusedField()
{
    if (focusedField == kMainNicknameField) {
        model.nickname = normalizeNickname(model.nickname);
        nicknameChanged();
        savedNickname = model.nickname;
        const auto selected = static_cast<std::size_t>(model.selectedServer);
        if (!model.nicknames.empty() && model.selectedServer >= 0 && selected < model.nicknames.size())
            model.nicknames[selected] = model.nickname;
        saveSettings();
    } else if (focusedField == kLoginNicknameField) {
        // The login dialog saves on its own buttons.
        loginNickname = normalizeNickname(loginNickname);
    } else if (focusedField == kArgumentsField) {
        saveSettings();
    }
    focusedField = kNoField;
}

void App::focusField(int field)
{
    focusedField = field;
    caret = selectionAnchor = fieldText(*this, field).size();
    invalidate();
}

void App::scrollByWheel(float notches)
{
    if (dialog == kPrivacyDialog) {
        privacyScroll = std::clamp(privacyScroll - notches * kPrivacyWheelStep, 0.0f, std::max(0.0f, privacyScrollMax));
    } else if (dialog == kSettingsDialog) {
        settingsScroll = std::clamp(settingsScroll - notches * kSettingsWheelStep, 0.0f, kSettingsScrollMax);
        speedListOpen = false;
        gpuListOpen = false;
    } else if (dialog == kLoginDialog && loginServerListOpen) {
        loginServerScroll = std::clamp(loginServerScroll - notches * kLoginListWheelStep, 0.0f,
                                       loginListScrollLimit(model.servers.size()));
    } else if (dialog == 0 && pointerX < kServerColumnRight) {
        const float listHeight = static_cast<float>(model.servers.size()) * kServerRowHeight + kServerRowHeight;
        const float limit = std::max(0.0f, listHeight - kServerListView);
        serverScroll = std::clamp(serverScroll - notches * kServerWheelStep, 0.0f, limit);
    }
    invalidate();
}

}  // namespace lc
