// The dialog the page draws for the launcher: title, text and buttons of the
// open dialog, or null when the page shows none. Page requests act on a
// dialog only through the buttons listed here, so a button that is not shown
// (the privacy notice's continue without a waiting Play) cannot be pressed
// from the page either.
#include <string>
#include <string_view>

#include "builddata/privacy_policy.h"
#include "core/text.h"
#include "launcher/app/app.h"
#include "launcher/app/dialog_ids.h"
#include "launcher/ui/design_state.h"

using nlohmann::json;

namespace lc {
namespace {

constexpr wchar_t kPackagesTitle[] = L"Компоненты для игры";
constexpr wchar_t kPackagesText[] =
    L"Лаунчер проверит DirectX, Visual C++ (x86) и .NET Framework. Если чего-то не хватает, откроются "
    L"установщики Microsoft.";
constexpr wchar_t kReportNote[] = L"\n\nОтправятся никнейм, версии и сведения об ошибке. Без дампа памяти и личных файлов.";
constexpr wchar_t kNicknameText[] =
    L"Введите имя и фамилию латиницей через нижнее подчёркивание, например Gleb_Zvezdin. В каждой части нужно "
    L"хотя бы две буквы. Весь никнейм должен уместиться в 24 символа.";
constexpr wchar_t kPrivacyTitle[] = L"Политика конфиденциальности";

struct DialogButton {
    const char* id;
    const wchar_t* label;
};

void appendDialogAction(json& actions, std::string_view id, std::wstring_view label)
{
    actions.push_back({{"id", std::string(id)}, {"label", wideToUtf8(label)}});
}

json dialogModel(std::wstring_view title, std::wstring_view text, std::initializer_list<DialogButton> buttons)
{
    json actions = json::array();
    for (const DialogButton& button : buttons) appendDialogAction(actions, button.id, button.label);
    return {{"title", wideToUtf8(title)}, {"text", wideToUtf8(text)}, {"actions", std::move(actions)}};
}

json failedSessionModel(const App& app)
{
    if (!app.sessionReport.is_object())
        return dialogModel(app.messageTitle, app.messageText, {{"verify", L"Проверить файлы"}, {"dismiss", L"Закрыть"}});
    const DialogButton retry = app.isStartupFailure() ? DialogButton{"retry-entry", L"Повторить вход"}
                                                      : DialogButton{"repair-play", L"Проверить и играть"};
    return dialogModel(app.messageTitle, app.messageText + kReportNote,
                       {retry,
                        {"save-crash", L"Сохранить отчёт"},
                        {"send-crash", L"Отправить в поддержку"},
                        {"dismiss", L"Закрыть"}});
}

json privacyModel(const App& app)
{
    json actions = json::array();
    if (app.playPending) appendDialogAction(actions, "privacy-continue", L"Ознакомился, продолжить");
    appendDialogAction(actions, "privacy-open", L"Открыть в браузере");
    appendDialogAction(actions, "dismiss", app.playPending ? L"Не запускать" : L"Закрыть");
    return {{"kind", "privacy"},
            {"title", wideToUtf8(kPrivacyTitle)},
            {"text", privacyPolicyDocument.get()},
            {"actions", std::move(actions)}};
}

}  // namespace

json App::buildDesignDialog() const
{
    switch (dialog) {
    case kPackagesDialog:
        return dialogModel(kPackagesTitle, kPackagesText,
                           {{"packages-install", L"Установить"}, {"dismiss", L"Отмена"}});
    case kMessageDialog:
        return dialogModel(messageTitle, messageText, {{"dismiss", L"Закрыть"}});
    case kFailedSessionDialog:
        return failedSessionModel(*this);
    case kNicknameDialog:
        return dialogModel(kNicknameCheckTitle, kNicknameText,
                           {{"nick-manual", L"Ввести никнейм"},
                            {"nick-generate", L"Придумать за меня"},
                            {"dismiss", L"Закрыть"}});
    case kPrivacyDialog:
        return privacyModel(*this);
    default:
        // Settings, login and F1 help have page views of their own or none.
        return nullptr;
    }
}

}  // namespace lc
