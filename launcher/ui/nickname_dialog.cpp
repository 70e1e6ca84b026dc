// Dialog 7: Play was asked for with an empty nickname or one that is not in
// the role-play form Name_Surname. It explains the rule and offers a random
// name or the player's own; the painter only draws and registers regions.
#include <string>

#include "launcher/app/app.h"
#include "launcher/ui/widgets.h"

namespace lc {
namespace {

constexpr DWRITE_TEXT_ALIGNMENT kLeading = DWRITE_TEXT_ALIGNMENT_LEADING;
const std::wstring kSoftText = L"#B3FFFFFF";

constexpr Box kPanel{717.5f, 579, 2165, 1242};
constexpr float kPanelRadius = 50;
constexpr Box kCard{817.5f, 1129, 1014, 171};
constexpr Box kGenerate{817.5f, 1605, 766, 160};

constexpr wchar_t kRuleText[] =
    L"Пожалуйста, введите никнейм в\nRolePlay формате: Имя_Фамилия\nНапример: Gleb_Zvezdin";
constexpr wchar_t kExplanation[] =
    L"RolePlay - формат имени, как в реальной жизни, где сначала идет имя, а потом, через нижнее "
    L"подчеркивание, фамилия. Мы можем помочь Вам его придумать. Создать случайное имя персонажа?";

// The panel's rounded clip is a layer mask, which Wine draws unclipped; the
// axis-aligned clip of the same box inside it keeps the picture in the panel
// there too (only the corners differ).
class PanelClip {
public:
    explicit PanelClip(Renderer& renderer) : renderer_(renderer)
    {
        renderer_.pushRoundedClip(kPanel, kPanelRadius);
        try {
            renderer_.pushClip(kPanel);
        } catch (...) {
            renderer_.popLayer();
            throw;
        }
    }
    ~PanelClip()
    {
        renderer_.popClip();
        renderer_.popLayer();
    }
    PanelClip(const PanelClip&) = delete;
    PanelClip& operator=(const PanelClip&) = delete;

private:
    Renderer& renderer_;
};

void drawPanel(Renderer& r)
{
    r.fillGradient(kPanel, {{0, L"#091625"}, {1, L"#1251AA"}}, true, kPanelRadius);
    const PanelClip clip(r);
    r.fillRadialGlow({2259.5f, 984, 858, 858}, L"#80356EBD", L"#00356EBD", 1);
    r.drawImage(L"images/help/nicknamewindowcharacter.png", {1898.5f, 238, 1134, 2042}, 0, 1, false, false);
}

void drawNicknameCard(Renderer& r, const std::wstring& nickname)
{
    r.fillBox(kCard, L"#40000000", 28);
    r.strokeBox(kCard, L"#26FFFFFF", 3, 28);
    r.drawIcon(L"anonymousicon", {873.5f, 1196, 50, 35}, false, 1);
    r.drawText(L"Имя игрока", {974.5f, 1155, 667, 63}, 44, L"#7FFFFFFF", true, kLeading, false, 0);
    r.drawText(nickname.empty() ? std::wstring(L"Введите свой ник") : nickname, {974.5f, 1211, 667, 70}, 50,
               L"#FFFFFFFF", true, kLeading, false, 0);
    r.fillBox({1657.5f, 1129, 4, 163}, L"#26FFFFFF", 0);
    r.drawLine(1721.5f, 1210, 1766.5f, 1210, L"#F2EDEDED", 7);
    r.drawLine(1744, 1187.5f, 1744, 1232.5f, L"#F2EDEDED", 7);
    // The name part of the card is framed: that is what has to change.
    r.strokeBox({817.5f, 1129, 840, 171}, L"#FFFFC000", 10, 28);
}

}  // namespace

void App::nicknameModal()
{
    Renderer& r = *renderer;
    addHitRegion(kPanel, "modal");
    drawPanel(r);
    r.drawIcon(L"questionicon", {817.5f, 689, 70, 70}, false, 1);
    r.drawText(L"Никнейм некорректен", {932.5f, 682, 1100, 90}, 60, L"#FFFFFFFF", false, kLeading, false, 0);
    r.drawText(model.nickname.empty() ? L"Вы пытаетесь войти на сервер без никнейма"
                                      : L"Этот никнейм не соответствует RolePlay формату",
               {817.5f, 819, 1150, 75}, 44, kSoftText, false, kLeading, false, 0);
    r.drawText(kRuleText, {817.5f, 924, 1140, 190}, 44, kSoftText, false, kLeading, false, 0);
    drawNicknameCard(r, model.nickname);
    addHitRegion(kCard, "nick-manual");
    r.drawText(kExplanation, {817.5f, 1359, 1240, 230}, 42, kSoftText, false, kLeading, true, 0);

    addHitRegion(kGenerate, "nick-generate");
    drawScaledAbout(r, kGenerate, hoverScale("nick-generate"), [&] {
        r.fillGradient(kGenerate, {{0, L"#FF6C04"}, {1, L"#DB1010"}}, true, 15);
        r.drawText(L"Создать случайный никнейм", {kGenerate.x + 12, kGenerate.y + 55, kGenerate.width - 24, 65}, 38,
                   L"#FFFFFFFF", true, DWRITE_TEXT_ALIGNMENT_CENTER, false, 0);
    });
    button({1608.5f, 1605, 735, 160}, L"Придумаю самостоятельно", "nick-manual", 38, L"#051428");

    const Box close{2762.5f, 639, 60, 60};
    r.fillBox(close, L"#40FFFFFF", 15.5913f);
    r.drawIcon(L"closeicon", {2781, 657.5f, 23, 23}, false, 1);
    addHitRegion(close, "dismiss");
}

}  // namespace lc
