/*
 * Checks the json model that buildDesignDialog makes from the App's current dialog: a title, a
 * text and an ordered list of actions. The first test sets the dialog number and session report by
 * hand and expects a null model for the dialogs that have none. The second lets openPrivacy
 * prepare the state and compares the buttons with and without a waiting play.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builddata/privacy_policy.h"
#include "launcher/app/dialog_ids.h"
#include "launcher/ui/tests/ui_fixture.h"

using nlohmann::json;

namespace {

using lc::App;
using lc::testing::UiApp;

// The defaulted comparison covers id and label, so comparing two vectors of buttons also checks
// their number and order.
struct Button {
    std::string id;
    std::string label;
    bool operator==(const Button&) const = default;
};

std::vector<Button> buttonsOf(const json& model)
{
    std::vector<Button> buttons;
    // at() throws on a missing key; on a const json, operator[] must not be used for a key that is
    // absent.
    for (const json& action : model.at("actions")) buttons.push_back({action.at("id"), action.at("label")});
    return buttons;
}

TEST(DesignDialog, EachDialogHasItsModel)
{
    // The two reports lead to different first buttons: where the game process was not seen before,
    // the player can retry the entry; where it was, the files are checked before playing.
    const json startupReport = {
        {"gameProcessPreviouslyObserved", false}, {"processName", "tvlstarter.exe"}, {"windowsExitCode", "0x00000001"}};
    const json crashReport = {{"gameProcessPreviouslyObserved", true}, {"processName", "gta_sa.exe"}};
    // Follows the message text only when there is a report, because it describes what sending
    // would pass on.
    const std::string reportNote =
        "\n\nОтправятся никнейм, версии и сведения об ошибке. Без дампа памяти и личных файлов.";
    struct Case {
        const char* name;
        int dialog;
        json report;
        std::string title;  // empty: the model is null
        std::string text;
        std::vector<Button> buttons;
    };
    // The first four rows expect no model. A failed session without a report has nothing to save
    // or send, so it offers a file check instead.
    const Case cases[] = {
        {"main screen", lc::kNoDialog, nullptr, "", "", {}},
        {"settings", lc::kSettingsDialog, nullptr, "", "", {}},
        {"login", lc::kLoginDialog, nullptr, "", "", {}},
        {"F1 help", lc::kHelpDialog, nullptr, "", "", {}},
        {"packages",
         lc::kPackagesDialog,
         nullptr,
         "Компоненты для игры",
         "Лаунчер проверит DirectX, Visual C++ (x86) и .NET Framework. Если чего-то не хватает, откроются "
         "установщики Microsoft.",
         {{"packages-install", "Установить"}, {"dismiss", "Отмена"}}},
        {"message", lc::kMessageDialog, nullptr, "Заголовок", "Текст", {{"dismiss", "Закрыть"}}},
        {"failed session without a report",
         lc::kFailedSessionDialog,
         nullptr,
         "Заголовок",
         "Текст",
         {{"verify", "Проверить файлы"}, {"dismiss", "Закрыть"}}},
        {"failed start-up",
         lc::kFailedSessionDialog,
         startupReport,
         "Заголовок",
         "Текст" + reportNote,
         {{"retry-entry", "Повторить вход"},
          {"save-crash", "Сохранить отчёт"},
          {"send-crash", "Отправить в поддержку"},
          {"dismiss", "Закрыть"}}},
        {"game crash",
         lc::kFailedSessionDialog,
         crashReport,
         "Заголовок",
         "Текст" + reportNote,
         {{"repair-play", "Проверить и играть"},
          {"save-crash", "Сохранить отчёт"},
          {"send-crash", "Отправить в поддержку"},
          {"dismiss", "Закрыть"}}},
        {"nickname",
         lc::kNicknameDialog,
         nullptr,
         "Проверьте никнейм",
         "Введите имя и фамилию латиницей через нижнее подчёркивание, например Gleb_Zvezdin. В каждой части нужно "
         "хотя бы две буквы. Весь никнейм должен уместиться в 24 символа.",
         {{"nick-manual", "Ввести никнейм"}, {"nick-generate", "Придумать за меня"}, {"dismiss", "Закрыть"}}},
    };
    // One App serves all rows; this works because every row sets both the dialog and the report
    // again.
    UiApp ui;
    App& app = ui.app;
    // These texts reach the model for the message and failed session dialogs. The packages and
    // nickname dialogs bring their own, so seeing this title there would be an error.
    app.messageTitle = L"Заголовок";
    app.messageText = L"Текст";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.dialog = c.dialog;
        app.sessionReport = c.report;
        const json model = app.buildDesignDialog();
        if (c.title.empty()) {
            EXPECT_TRUE(model.is_null());
            // A null model has no keys, so the lookups below would throw on it.
            continue;
        }
        // Exactly title, text and actions: an extra key such as the privacy notice's "kind" would
        // fail here.
        EXPECT_EQ(model.size(), 3u);
        EXPECT_EQ(model["title"], c.title);
        EXPECT_EQ(model["text"], c.text);
        EXPECT_EQ(buttonsOf(model), c.buttons);
    }
}

TEST(DesignDialog, ThePrivacyNoticeOffersContinueOnlyForAWaitingPlay)
{
    UiApp ui;
    App& app = ui.app;
    // Of the five values only the last differs between the two calls. When it is true, the
    // continue button is added and dismissing reads "Не запускать" instead of "Закрыть".
    app.openPrivacy({false, false, false, false, true});
    json model = app.buildDesignDialog();
    EXPECT_EQ(model["kind"], "privacy");
    EXPECT_EQ(model["title"], "Политика конфиденциальности");
    // The whole policy document is the dialog's text, not a summary or a link.
    EXPECT_EQ(model["text"], lc::privacyPolicyDocument.get());
    EXPECT_EQ(buttonsOf(model), (std::vector<Button>{{"privacy-continue", "Ознакомился, продолжить"},
                                                     {"privacy-open", "Открыть в браузере"},
                                                     {"dismiss", "Не запускать"}}));

    // Opened again on the same App, so the waiting play of the first call must not carry over into
    // the buttons.
    app.openPrivacy({false, false, false, false, false});
    model = app.buildDesignDialog();
    EXPECT_EQ(buttonsOf(model),
              (std::vector<Button>{{"privacy-open", "Открыть в браузере"}, {"dismiss", "Закрыть"}}));
}

}  // namespace
