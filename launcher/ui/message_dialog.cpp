// The message dialog and the failed-session dialog: one frame with a title
// and a text. Every message the launcher shows to the player goes through the
// first; the second offers what can be done after a game session failed.
#include <string>

#include "launcher/app/app.h"
#include "launcher/app/dialog_ids.h"

namespace lc {
namespace {

constexpr wchar_t kPlainFill[] = L"#1FFFFFFF";
constexpr wchar_t kAccentFill[] = L"#FF2563EB";
constexpr wchar_t kReportNote[] = L"Отправятся никнейм и сведения об ошибке. Без дампа памяти и личных файлов.";

struct DialogButton {
    const wchar_t* label;
    const char* id;
    Box box;
    float font;
    const wchar_t* fill;
};

// With the session's report. The first button's label depends on the kind
// of failure and is filled in when painting.
constexpr DialogButton kReportButtons[] = {
    {nullptr, "retry-entry", {900, 1530, 440, 150}, 38, kAccentFill},
    {L"Проверить файлы", "repair-play", {1365, 1530, 460, 150}, 38, kPlainFill},
    {L"Сохранить отчёт", "save-crash", {1850, 1530, 530, 150}, 38, kPlainFill},
    {L"Закрыть", "dismiss", {2405, 1530, 310, 150}, 38, kPlainFill},
    {L"Отправить в поддержку", "send-crash", {1250, 1710, 1100, 130}, 38, kAccentFill},
};

// Without a report there is nothing to retry, save or send: the folder can
// still be checked.
constexpr DialogButton kNoReportButtons[] = {
    {L"Проверить файлы", "verify", {935, 1530, 960, 150}, 48, kAccentFill},
    {L"Закрыть", "dismiss", {1930, 1530, 735, 150}, 48, kPlainFill},
};

constexpr DialogButton kMessageButtons[] = {
    {L"Понятно", "dismiss", {1050, 1530, 1500, 150}, 48, kPlainFill},
};

}  // namespace

void App::messageDialog()
{
    const bool withReport = dialog == kFailedSessionDialog && sessionReport.is_object();
    Renderer& r = *renderer;
    const Box panel{800, 650, 2000, withReport ? 1400.0f : 1150.0f};
    r.fillBox(panel, L"#FF091625", 50);
    r.strokeBox(panel, L"#26FFFFFF", 3, 50);
    addHitRegion(panel, "modal");
    r.drawText(messageTitle, {920, 780, 1760, 180}, 68, L"#F2EDEDED", true, DWRITE_TEXT_ALIGNMENT_CENTER, true, 0);
    r.drawText(messageText, {920, 1000, 1760, 480}, 46, L"#B3FFFFFF", false, DWRITE_TEXT_ALIGNMENT_CENTER, true, 0);

    const auto paint = [&](const auto& buttons) {
        for (const DialogButton& b : buttons) {
            std::wstring label = b.label ? b.label : isStartupFailure() ? L"Повторить вход" : L"Повторить запуск";
            button(b.box, label, b.id, b.font, b.fill);
        }
    };
    if (withReport) {
        paint(kReportButtons);
        r.drawText(kReportNote, {900, 1850, 1800, 100}, 29, L"#B3FFFFFF", false, DWRITE_TEXT_ALIGNMENT_CENTER, true, 0);
    } else if (dialog == kFailedSessionDialog) {
        paint(kNoReportButtons);
    } else {
        paint(kMessageButtons);
    }
}

}  // namespace lc
