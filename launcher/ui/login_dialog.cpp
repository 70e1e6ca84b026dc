// Dialog 2, "Вход в игру": the server the player enters and the nickname for
// it, saved alone or followed by Play. The painter only draws and registers
// regions; its buttons act through the dispatcher.
#include "launcher/ui/login_dialog.h"

#include <algorithm>
#include <string>

#include "launcher/app/app.h"
#include "launcher/app/dialog_ids.h"
#include "launcher/config/nickname.h"
#include "launcher/ui/main_screen.h"
#include "launcher/ui/text_field.h"
#include "launcher/ui/widgets.h"

namespace lc {
namespace {

constexpr DWRITE_TEXT_ALIGNMENT kLeading = DWRITE_TEXT_ALIGNMENT_LEADING;
const std::wstring kPanelFill = L"#FF091625";

constexpr float kListX = 1184;
constexpr float kListTop = 768;
constexpr float kListWidth = 1230;

constexpr wchar_t kValidHint[] = L"Пароль вводится в игре. Новый персонаж регистрируется при первом входе.";
constexpr wchar_t kInvalidHint[] =
    L"Введите имя и фамилию латиницей, например Semen_Ulitin. Пароль вводится в игре.";

// The picker shows the server as the roster stores it; the list below uses
// the names the main screen shows.
std::wstring pickerLabel(const App& app)
{
    for (const Server& server : app.model.servers)
        if (server.id == app.loginServer) return server.name;
    return L"Выбрать сервер";
}

std::wstring playCaption(const App& app)
{
    const int state = app.installState();
    if (app.gameRunning && state == App::kPlay) return L"Перезапустить игру";
    return app.actionCaption(state);
}

void drawNicknameBox(App& app)
{
    Renderer& r = *app.renderer;
    r.fillBox({1184, 840, 1230, 152}, L"#66000000", 20);
    r.strokeBox({1184, 840, 1230, 152}, L"#3FEDEDED", 4, 20);
    // The label sits on the outline; a strip of the panel's colour cuts the
    // outline behind it.
    const float labelWidth = r.measureTextWidth(L"Никнейм", 40, false);
    r.fillBox({1228, 838, labelWidth + 40, 5}, kPanelFill, 0);
    r.drawText(L"Никнейм", {1248, 811, 800, 65}, 40, L"#7FEDEDED", false, kLeading, false, 0);
    app.textField({1235, 883, 1130, 92}, app.loginNickname, kLoginNicknameField, 50);
}

// Rows past the thirteenth scroll inside the box; each row registers only
// the part of it that is shown, so a row below the box can never take a
// click meant for the dialog's buttons.
void drawServerList(App& app)
{
    Renderer& r = *app.renderer;
    const std::vector<Server>& servers = app.model.servers;
    const float height = std::min(static_cast<float>(servers.size()) * kLoginListRowHeight, kLoginListMaxHeight);
    const Box list{kListX, kListTop, kListWidth, height};
    // The roster may have shrunk since the wheel last moved the list.
    const float scroll = std::clamp(app.loginServerScroll, 0.0f, loginListScrollLimit(servers.size()));
    r.fillBox(list, L"#FF182A3D", 20);
    {
        const ClipScope clip(r, list);
        for (std::size_t i = 0; i < servers.size(); ++i) {
            const float y = kListTop + kLoginListRowHeight * static_cast<float>(i) - scroll;
            const float top = std::max(kListTop, y);
            const float bottom = std::min(kListTop + height, y + kLoginListRowHeight);
            if (bottom <= top) continue;
            r.drawText(serverDisplayName(servers[i]), {1214, y + 4, 1150, 50}, 38, L"#FFFFFFFF", true, kLeading,
                       false, 0);
            app.addHitRegion({kListX, top, kListWidth, bottom - top}, "loginserver:" + std::to_string(servers[i].id));
        }
    }
    const float limit = loginListScrollLimit(servers.size());
    if (limit <= 0) return;
    // A thin thumb tells that the list goes on; the wheel moves it.
    const float thumb = height * height / (static_cast<float>(servers.size()) * kLoginListRowHeight);
    r.fillBox({kListX + kListWidth - 18, kListTop + 6 + (height - 12 - thumb) * scroll / limit, 8, thumb},
              L"#80EDEDED", 4);
}

}  // namespace

float loginListScrollLimit(std::size_t servers)
{
    return std::max(0.0f, static_cast<float>(servers) * kLoginListRowHeight - kLoginListMaxHeight);
}

void App::openLoginDialog()
{
    if (session.crashLogText.empty() && session.state == kSessionStarting) return;
    const auto index = static_cast<std::size_t>(static_cast<std::uint32_t>(model.selectedServer));
    loginServer = index < model.servers.size() ? model.servers[index].id : -1;
    loginNickname = model.nickname;
    loginServerListOpen = false;
    loginServerScroll = 0;
    dialog = kLoginDialog;
    focusedField = kLoginNicknameField;
    selectionAnchor = 0;
    caret = loginNickname.size();
    invalidate();
}

void App::loginDialog()
{
    Renderer& r = *renderer;
    const Box panel{1080, 396, 1439, 1284};
    r.fillBox(panel, kPanelFill, 20);
    r.strokeBox(panel, L"#26FFFFFF", 3, 20);
    addHitRegion(panel, "modal");
    r.drawText(L"Вход в игру", {1184, 480, 1100, 95}, 65, L"#F2EDEDED", true, kLeading, false, 0);
    r.drawIcon(L"closeicon", {2385, 490, 40, 40}, false, 1);
    addHitRegion({2350, 455, 110, 110}, "dismiss");

    button({1184, 616, 1230, 152}, pickerLabel(*this), "loginservers", 48, L"#00000000");
    r.drawIcon(L"arrowsicon-light", {2310, 678, 50, 28}, false, 1);
    drawNicknameBox(*this);

    const bool valid = isValidNickname(loginNickname);
    r.drawText(valid ? kValidHint : kInvalidHint, {1184, 1040, 1230, 190}, 46, valid ? L"#CCFFFFFF" : L"#FFFFCB85",
               false, kLeading, true, 0);
    button({1184, 1250, 535, 152}, L"Сохранить ник", "save-login", 46, L"#1FFFFFFF");
    button({1749, 1250, 665, 152}, playCaption(*this), "play-login", 46, L"#FF2862ED");
    button({1184, 1460, 1230, 128}, L"Как зарегистрироваться?", "registration", 42, L"#00000000");

    if (loginServerListOpen) drawServerList(*this);
}

}  // namespace lc
