// The settings dialog: every setting on one long page scrolled inside a fixed
// panel. The page is drawn in its own coordinates under a translation and a
// clip; its hit regions are then moved onto the canvas and cut to the visible
// window, so that a widget scrolled out of sight cannot be clicked. Painting
// reads the live model and changes nothing; every change is an action.
#include "launcher/ui/settings_dialog.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "launcher/app/app.h"
#include "launcher/config/configuration_loading.h"
#include "launcher/config/settings_document.h"
#include "launcher/launch/interface_profile.h"
#include "launcher/ui/widgets.h"

using nlohmann::json;

namespace lc {
namespace {

// The page's origin on the canvas at scroll 0, and the visible window.
constexpr float kPageX = 780;
constexpr float kPageY = 100;
constexpr float kWindowTop = 120;
constexpr float kWindowBottom = 2280;
constexpr Box kPanel{780, 100, 2117, 2200};
constexpr Box kPageClip{780, 120, 2075, 2160};

// Where the two list rows lie on the page.
constexpr float kSpeedRowY = 2927;
constexpr float kGpuRowY = 4397;
constexpr float kRowHeight = 154;
// The speed description's five lines fill its 250 units only at 1.2 times the
// font size; the shipped font's own spacing is wider and would push the last
// line under the speed row.
constexpr float kDescriptionLineSpacing = 48;

const std::wstring kPanelColour = L"#FF091625";
const std::wstring kListColour = L"#FF263443";
const std::wstring kTitleColour = L"#F2EDEDED";
const std::wstring kDimText = L"#80FFFFFF";
const std::wstring kNoteText = L"#B3FFFFFF";
const std::wstring kButtonFill = L"#1FFFFFFF";
const std::wstring kWhite = L"#FFFFFFFF";

constexpr wchar_t kDefaultHelpPicture[] = L"images/game/f1_help_overlay.png";

struct SectionHeading {
    const wchar_t* title;
    float y;
    // Where its rule ends; a heading with a button on its line stops short
    // of it, so the rule never runs through the button.
    float ruleEnd = App::kSectionRuleEnd;
};

// The F1 help's "Стандартная" button shares its heading's line.
constexpr Box kHelpDefaultButton{1320, 5047, 620, 120};
constexpr SectionHeading kHeadings[] = {
    {L"И Н Т Е Р Ф Е Й С", 0}, {L"Г Р А Ф И К А", 650},           {L"Ф А Й Л Ы", 1657},
    {L"З А П У С К", 3167},    {L"П О Д С К А З К А (F1)", 4977, kHelpDefaultButton.x - 40},
};

constexpr wchar_t kFoliageTitle[] = L"Отключить листву";
constexpr wchar_t kEnbTitle[] = L"Улучшенная графика";
constexpr wchar_t kSpeedTitle[] = L"Ограничение скорости загрузки";

struct Title {
    const wchar_t* text;
    Box box;
    float size;
};
constexpr Title kTitles[] = {
    {L"Прочие настройки графики", {104, 928, 1850, 90}, 60},
    {L"Путь к игре", {104, 1935, 1100, 90}, 60},
    {kSpeedTitle, {104, 2587, 1800, 85}, 60},
    {L"Настройки запуска", {104, 3445, 1800, 90}, 60},
    {L"Видеокарта", {104, 4195, 1800, 90}, 48},
};

// The translucent question marks beside three titles; they explain nothing
// on a click and register no region. A mark keeps its place unless its title
// reaches it, then it follows the title's end.
struct HelpMark {
    const wchar_t* title;
    float titleX;
    float titleSize;
    Box box;
};
constexpr HelpMark kHelpMarks[] = {
    {kFoliageTitle, 104, 48, {550, 1097, 42, 42}},
    {kEnbTitle, 1200, 48, {1720, 1097, 42, 42}},
    {kSpeedTitle, 104, 60, {1050, 2601, 42, 42}},
};
constexpr float kMarkGap = 20;

// The interface mode the cards show; a stored mode that is neither of the
// two selects no card instead of failing the paint.
std::string shownInterfaceMode(const json& settings)
{
    try {
        return interfaceModeSetting(settings);
    } catch (const std::exception&) {
        return {};
    }
}

// A text setting for the screen: the fallback when it is absent, not a text
// or not UTF-8.
std::wstring textSetting(const json& settings, const char* key, const std::wstring& fallback)
{
    const auto found = settings.find(key);
    if (found == settings.end() || !found->is_string()) return fallback;
    try {
        return utf8ToWide(found->get<std::string>());
    } catch (const std::exception&) {
        return fallback;
    }
}

std::wstring speedLabel(int limit)
{
    return limit == 0 ? std::wstring(L"Без ограничений") : std::to_wstring(limit) + L" Мбит/с";
}

// "speedLimit" as an integer; absent or not an integer is no limit.
int speedLimitOf(const json& settings)
{
    const auto found = settings.find("speedLimit");
    if (found == settings.end() || !found->is_number_integer()) return 0;
    const auto value = found->get<long long>();
    return value >= 0 && value <= 100000 ? static_cast<int>(value) : 0;
}

// The picture the game's F1 help shows: the player's image when one is set,
// else the game's own, as a file the renderer finds (an absolute path stays
// as it is, a relative one is taken from the assets folder).
std::filesystem::path helpPicture(const json& settings)
{
    if (!settings.contains("helpImage")) return kDefaultHelpPicture;
    return std::filesystem::path(textSetting(settings, "helpImage", std::wstring()));
}

// A page box moved onto the canvas and cut to the visible window: a box
// partly above the window starts at its top, one wholly outside it has no
// height and cannot be hit.
Box canvasBox(Box page, float scroll)
{
    const float top = kPageY - scroll + page.y;
    const float y = std::max(kWindowTop, top);
    const float height = std::max(0.0f, std::min(kWindowBottom, top + page.height) - y);
    return {page.x + kPageX, y, page.width, height};
}

// The page in its own coordinates, top to bottom.
void drawPage(App& app)
{
    Renderer& r = *app.renderer;
    for (const SectionHeading& heading : kHeadings) app.sectionHeading(heading.title, heading.y, heading.ruleEnd);
    for (const Title& title : kTitles)
        r.drawText(title.text, title.box, title.size, kTitleColour, true, DWRITE_TEXT_ALIGNMENT_LEADING, false, 0);
    for (const HelpMark& mark : kHelpMarks) {
        Box box = mark.box;
        box.x = std::max(box.x, mark.titleX + r.measureTextWidth(mark.title, mark.titleSize, true) + kMarkGap);
        r.drawIcon(L"questionicon", box, false, 0.45f);
    }

    // Interface.
    const std::string mode = shownInterfaceMode(app.model.settings);
    app.interfaceCard({104, 290, 880, 154}, L"Старый", "old", mode);
    app.interfaceCard({1057, 290, 880, 154}, L"Новый", "new", mode);
    r.drawText(
        app.interfacePending ? L"Применится после выхода из игры" : L"HUD, неймтеги, голосовой чат и все игровые окна",
        {104, 490, 1833, 120}, 40, kNoteText, false, DWRITE_TEXT_ALIGNMENT_LEADING, true, 0);

    // Graphics.
    app.toggle({104, 1083, 850, 0}, kFoliageTitle, L"Использует облегчённые модели деревьев и кустов",
               "disableFoliage");
    app.toggle({1200, 1083, 850, 0}, kEnbTitle, L"Включает ENB (улучшение графики)", "useEnb");
    app.toggle({104, 1357, 1833, 0}, L"Режим производительности",
               L"Снижает детализацию вдали, отключает сглаживание, тени и постобработку.\n"
               L"Применяется при следующем запуске игры.",
               "crowdPerformance");

    // Files.
    if (app.model.gamePath != kDefaultGamePath)
        app.button({1260, 1932, 677, 92}, L"По умолчанию", "default-path", 39, kButtonFill);
    const Box pathBox{104, 2091, 1833, 154};
    r.fillBox(pathBox, L"#66000000", 28);
    r.strokeBox(pathBox, L"#33FFFFFF", 3, 28);
    app.addHitRegion(pathBox, "path");
    r.drawIcon(L"foldericon", {164, 2150, 46, 36}, false, 1);
    r.drawText(app.model.gamePath, {256, 2149, 1620, 65}, 42, kDimText, false, DWRITE_TEXT_ALIGNMENT_LEADING, false, 0);
    app.button({104, 2317, 880, 154}, L"Проверить целостность файлов", "verify", 48, kButtonFill);
    app.button({1057, 2317, 880, 154}, L"Установить пакеты", "packages", 48, kButtonFill);

    // Download speed.
    r.drawText(
        L"Максимальная скорость, с которой лаунчер будет скачивать файлы\n\n"
        L"Мы не рекомендуем использовать эту настройку, если у Вас нет реальной необходимости в этом. "
        L"Мы стараемся скачать файлы как можно скорее, чтобы Вы сразу могли зайти в игру",
        {104, 2692, 1800, 250}, 40, kDimText, true, DWRITE_TEXT_ALIGNMENT_LEADING, true, kDescriptionLineSpacing);
    app.arrowRow({104, kSpeedRowY, 1200, kRowHeight}, speedLimitLabel(app.model.settings), "speed");

    // Launch.
    app.toggleSwitch({104, 3617, 850, 120}, L"Запуск от имени администратора", "runAs");
    app.toggleSwitch({954, 3617, 850, 120}, L"Скрывать при запуске игры", "hideOnGame");
    app.toggle({104, 3824, 734, 0}, L"Режим стримера", L"Используется для корректного захвата игры OBS и Discord",
               "streamMode");
    app.toggle({954, 3824, 976, 0}, L"Режим совместимости (Vulkan)",
               L"Для вылетов DirectX 9 при запуске. В этом режиме ENB отключается.", "directXWrapper");

    // Graphics card.
    r.drawText(L"Видеокарта, на которой будет запускаться игра", {104, 4272, 1800, 80}, 40, kDimText, true,
               DWRITE_TEXT_ALIGNMENT_LEADING, false, 0);
    app.arrowRow({104, kGpuRowY, 1200, kRowHeight}, graphicsCardLabel(app.model.settings), "gpu");
    app.button({104, 4617, 1200, 134}, L"Восстановить Xbox Game Bar", "gamebar", 42, kButtonFill);
    r.drawText(
        L"Если Windows просит приложение для ссылки ms-gamingoverlay,\n"
        L"установите Game Bar с официальной страницы Microsoft.",
        {104, 4777, 1833, 130}, 40, kDimText, false, DWRITE_TEXT_ALIGNMENT_LEADING, true, 0);

    // F1 help.
    app.button(kHelpDefaultButton, L"Стандартная", "helpimage-default", 40, kButtonFill);
    const Box pictureBox{108, 5227, 1837, 1033};
    // A file that cannot be decoded draws nothing; the box still takes
    // the click that chooses another one.
    r.drawImage(helpPicture(app.model.settings), pictureBox, 28, 1, false, false);
    app.addHitRegion(pictureBox, "helpimage");
    app.toggle({104, 6327, 1600, 0}, L"Заменять подсказку на выбранную",
               L"Если включено, стандартная подсказка на F1 будет заменена на выбранную выше", "replaceHelp");
}

// Moves the regions the page registered onto the canvas when the page ends,
// also when a draw call throws: no region is ever left in page coordinates.
class PageRegions {
public:
    explicit PageRegions(App& app) : app_(app), first_(app.hitRegions.size()) {}
    ~PageRegions()
    {
        for (std::size_t i = first_; i < app_.hitRegions.size(); ++i)
            app_.hitRegions[i].box = canvasBox(app_.hitRegions[i].box, app_.settingsScroll);
    }
    PageRegions(const PageRegions&) = delete;
    PageRegions& operator=(const PageRegions&) = delete;

private:
    App& app_;
    std::size_t first_;
};

}  // namespace

std::wstring speedLimitLabel(const json& settings)
{
    return speedLabel(speedLimitOf(settings));
}

std::wstring graphicsCardLabel(const json& settings)
{
    return textSetting(settings, "gpuName", utf8ToWide(kAutomaticAdapter));
}

void App::settingsDialog()
{
    Renderer& r = *renderer;
    r.fillBox(kPanel, kPanelColour, 50);
    addHitRegion(kPanel, "modal");

    {
        const PageRegions moved(*this);
        const ClipScope clip(r, kPageClip);
        const TransformScope restore(r);
        const D2D1_MATRIX_3X2_F toCanvas{1, 0, 0, 1, kPageX, kPageY - settingsScroll};
        r.setTransform(composeTransforms(toCanvas, restore.saved()));

        drawPage(*this);
    }

    r.fillBox({2865, settingsScroll / kSettingsScrollMax * 1400 + 380, 15, 500}, L"#80FFFFFF", 9);
    addHitRegion({2845, 160, 45, 2100}, "settings-scroll");

    if (speedListOpen) {
        const float row = kSpeedRowY + kPageY - settingsScroll;
        float top = row + kRowHeight;
        if (top + 530 > kWindowBottom) top = row - 530;
        r.fillBox({884, top, 1200, 530}, kListColour, 28);
        for (std::size_t k = 0; k < kSpeedLimitChoices.size(); ++k) {
            const int limit = kSpeedLimitChoices[k];
            const float y = top + 10 + 72 * static_cast<float>(k);
            const Box entry{894, y, 1180, 72};
            std::string id = "setspeed:" + std::to_string(limit);
            if (hoveredId == id) r.fillBox(entry, L"#26FFFFFF", 10);
            r.drawText(speedLabel(limit), {924, y + 12, 1120, 60}, 44, kWhite, true, DWRITE_TEXT_ALIGNMENT_LEADING,
                       false, 0);
            addHitRegion(entry, std::move(id));
        }
    }
    if (gpuListOpen) {
        const float top = kGpuRowY + kPageY - settingsScroll + kRowHeight;
        const Box list{884, top, 1200, 100};
        r.fillBox(list, kListColour, 28);
        r.drawText(utf8ToWide(kAutomaticAdapter), {914, top + 24, 1100, 75}, 44, kWhite, true,
                   DWRITE_TEXT_ALIGNMENT_LEADING, false, 0);
        addHitRegion(list, "setgpu:auto");
    }
}

}  // namespace lc
