// Requests of the HTML page. The page never acts on the launcher itself: each
// request becomes an action id of the dispatcher or a call of the core, under
// the same busy and dialog rules as a click. Only the nickname is changed
// here directly, because the page has its own field for it.
#include <windows.h>

#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "builddata/game_bar_page.h"
#include "core/launcher_log.h"
#include "core/text.h"
#include "core/win_error.h"
#include "launcher/app/app.h"
#include "launcher/app/dialog_ids.h"
#include "launcher/config/nickname.h"
#include "launcher/ui/design_host.h"
#include "launcher/ui/design_state.h"
#include "launcher/ui/links.h"
#include "launcher/ui/text_field.h"
#include "launcher/ui/window_geometry.h"

using nlohmann::json;

namespace lc {
namespace {

constexpr wchar_t kPageFailureTitle[] = L"Лаунчер";
constexpr wchar_t kNicknameRefusedText[] =
    L"Введите имя и фамилию латиницей через нижнее подчёркивание, до 24 символов.";
// The page's maximise is the largest window of the HTML face.
constexpr int kLargestWidthDip = 32767;
// SC_SIZE with the bottom-right edge: the system sizing loop from that corner.
constexpr WPARAM kSizeFromBottomRight = 0xF008;

// An index member as the requests carry it: any JSON integer; another type
// makes the row not match, a missing member is the JSON library's error.
std::optional<std::int64_t> integerMember(const json& message, const char* key)
{
    return signedInteger(message.at(key));
}

template <class List>
std::optional<std::size_t> indexInto(const List& list, const json& message)
{
    const std::optional<std::int64_t> index = integerMember(message, "index");
    if (!index || *index < 0 || static_cast<std::uint64_t>(*index) >= list.size()) return std::nullopt;
    return static_cast<std::size_t>(*index);
}

std::string typeOf(const json& message)
{
    return message.value("type", std::string());
}

// One row of the request table: true when it acted, false to go on down.
struct PageRow {
    std::string_view type;
    bool (*act)(App& app, const json& message);
};

bool dispatchType(App& app, const json& message)
{
    app.dispatchAction(typeOf(message));
    return true;
}

bool dragWindow(App& app, const json&)
{
    if (!app.window) return false;
    POINT cursor{};
    if (GetCursorPos(&cursor) && (GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0) {
        ReleaseCapture();
        SendMessageW(app.window, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y));
    }
    return true;
}

bool projectLink(App& app, const json& message)
{
    app.openProjectLink(message.value("id", std::string()));
    return true;
}

bool gameBarLink(App& app, const json&)
{
    if (app.isolated) return false;
    openWebLink(app, gameBarStorePage.get());
    return true;
}

bool newsLink(App& app, const json& message)
{
    if (app.isolated) return false;
    const std::optional<std::size_t> index = indexInto(app.model.news, message);
    if (!index || app.model.news[*index].url.empty()) return false;
    openWebLink(app, app.model.news[*index].url);
    return true;
}

// Rows that act whatever the launcher is doing.
constexpr std::array kAlwaysRows = {
    PageRow{"drag", dragWindow},      PageRow{"minimize", dispatchType}, PageRow{"close", dispatchType},
    PageRow{"link", projectLink},     PageRow{"gamebar", gameBarLink},   PageRow{"news", newsLink},
};

// While a task runs only its own controls act; the flags change under the
// task lock, where the task's pause gate reads them.
void taskControl(App& app, std::string_view type)
{
    if (type == "pause") {
        std::lock_guard lock(app.taskMutex);
        if (app.pausable && !app.cancel) app.paused = true;
    } else if (type == "cancel") {
        app.cancel = true;
        app.resumeTask();
    } else if (type == "resume") {
        app.resumeTask();
    }
}

bool taskRunning(App& app)
{
    std::lock_guard lock(app.taskMutex);
    return app.busy;
}

// Only a button of the dialog model as it stands can be pressed: a button
// the dialog does not offer now (a stale page, or the privacy notice's
// continue with no Play waiting) does nothing.
void dialogButton(App& app, const json& message, const json& model)
{
    if (typeOf(message) != "dialog") return;
    const std::string id = message.value("id", std::string());
    bool offered = false;
    for (const json& action : model["actions"]) offered = offered || action["id"] == id;
    if (!offered) return;
    if (id == "verify") app.dialog = kNoDialog;
    app.dispatchAction(id);
    if (id == "nick-manual" || id == "nick-generate") {
        // The page has its own nickname field; the native one stays unfocused.
        app.focusedField = kNoField;
        app.lastCommittedNickname = app.model.nickname;
        app.savedNickname = app.model.nickname;
    }
}

bool refusedNickname(const std::wstring& nickname)
{
    if (nickname.size() > fieldLimit(kMainNicknameField)) return true;
    for (wchar_t unit : nickname)
        if (unit < 32 || unit == 127) return true;
    return false;
}

bool changeNickname(App& app, const json& message)
{
    const json& value = message.at("value");
    // Every member is read before anything changes, so that a malformed one
    // cannot leave a changed nickname unsaved.
    const bool reducedMotion = message.value("reducedMotion", false);
    const bool sound = message.value("sound", true);
    const std::wstring nickname = normalizeNickname(utf8ToWide(value.get<std::string>()));
    if (refusedNickname(nickname)) {
        app.showMessage(kNicknameCheckTitle, kNicknameRefusedText);
        return true;
    }
    LauncherModel& model = app.model;
    const bool selectedHasEntry =
        model.selectedServer >= 0 && static_cast<std::size_t>(model.selectedServer) < model.nicknames.size();
    if (nickname == model.nickname || !selectedHasEntry) return true;
    model.nicknames[static_cast<std::size_t>(model.selectedServer)] = nickname;
    model.nickname = nickname;
    app.lastCommittedNickname = nickname;
    app.savedNickname = nickname;
    app.postNicknameEffect(reducedMotion, sound);
    app.saveSettings();
    return true;
}

bool selectServer(App& app, const json& message)
{
    const std::optional<std::int64_t> id = integerMember(message, "id");
    if (!id) return true;
    const auto& servers = app.model.servers;
    for (std::size_t i = 0; i < servers.size(); ++i)
        if (servers[i].id == *id) {
            app.dispatchAction("server:" + std::to_string(i));
            break;
        }
    return true;
}

bool openNews(App& app, const json& message)
{
    const std::optional<std::size_t> index = indexInto(app.model.news, message);
    if (!index) return false;
    app.dispatchAction("news:" + std::to_string(*index));
    return true;
}

bool openEvent(App& app, const json& message)
{
    const std::optional<std::size_t> index = indexInto(app.model.events, message);
    if (!index) return false;
    app.eventIndex = *index;
    app.dispatchAction("event");
    return true;
}

bool play(App& app, const json&)
{
    if (app.session.live() || app.gameRunning) return true;
    app.dispatchAction("play");
    return true;
}

bool refresh(App& app, const json&)
{
    app.refresh();
    return true;
}

// The preference rules decide which keys and values a page may set.
bool setPreference(App& app, const json& message)
{
    const json& value = message.at("value");
    app.setPreference(message.value("key", std::string()), value);
    return true;
}

bool resetPreferences(App& app, const json&)
{
    app.resetPreferences();
    return true;
}

bool automaticGpu(App& app, const json&)
{
    app.dispatchAction("setgpu:auto");
    return true;
}

bool defaultHelpImage(App& app, const json&)
{
    LauncherModel next = app.model;
    next.settings["replaceHelp"] = false;
    json& overrides = next.settings["userOverrides"];
    if (!overrides.is_object()) overrides = json::object();
    overrides["replaceHelp"] = true;
    next.settings.erase("helpImage");
    app.applySettings(std::move(next));
    return true;
}

// Rows of an idle launcher with no page dialog open.
constexpr std::array kIdleRows = {
    PageRow{"nickname", changeNickname},
    PageRow{"server", selectServer},
    PageRow{"news", openNews},
    PageRow{"event", openEvent},
    PageRow{"play", play},
    PageRow{"refresh", refresh},
    PageRow{"set", setPreference},
    PageRow{"reset", resetPreferences},
    PageRow{"gpu-auto", automaticGpu},
    PageRow{"helpimage-default", defaultHelpImage},
    PageRow{"privacy", dispatchType},
    PageRow{"path", dispatchType},
    PageRow{"default-path", dispatchType},
    PageRow{"verify", dispatchType},
    PageRow{"packages", dispatchType},
    PageRow{"helpimage", dispatchType},
};

template <std::size_t N>
bool walk(const std::array<PageRow, N>& rows, App& app, const std::string& type, const json& message)
{
    for (const PageRow& row : rows)
        if (row.type == type && row.act(app, message)) return true;
    return false;
}

void handleRequest(App& app, const json& message)
{
    const std::string type = typeOf(message);
    if (walk(kAlwaysRows, app, type, message)) return;
    if (taskRunning(app)) {
        taskControl(app, type);
        return;
    }
    if (type == "ready" || type == "cancel") return;
    if (const json model = app.buildDesignDialog(); !model.is_null()) {
        dialogButton(app, message, model);
        return;
    }
    walk(kIdleRows, app, type, message);
}

// The page's own window controls.
void toggleMaximized(App& app, design::Host& host)
{
    const RECT work = windowWorkArea(app.window);
    const unsigned dpi = windowDpi(app.window);
    RECT next{};
    if (host.maximized) {
        next = designWindowRectForDpi(host.restoreRect, work, dpi);
        host.maximized = false;
    } else {
        checkWin(GetWindowRect(app.window, &host.restoreRect), "Cannot read the launcher window's rectangle");
        host.maximized = true;
        next = initialWindowRect(work, dpi, kLargestWidthDip);
    }
    placeWindow(app.window, next, "Cannot move the launcher window");
}

void startSizing(App& app, design::Host& host)
{
    host.maximized = false;
    ReleaseCapture();
    SendMessageW(app.window, WM_SYSCOMMAND, kSizeFromBottomRight, 0);
}

// Clears the host's draining mark however the drain ends.
class DrainScope {
public:
    explicit DrainScope(design::Host& host) : host_(host) { host_.draining = true; }
    ~DrainScope() { host_.draining = false; }
    DrainScope(const DrainScope&) = delete;
    DrainScope& operator=(const DrainScope&) = delete;

private:
    design::Host& host_;
};

}  // namespace

void App::handleDesignMessage(const json& message)
{
    if (!message.is_object() || closePending) return;
    try {
        handleRequest(*this, message);
    } catch (const json::exception& error) {
        logLine(std::string("Invalid launcher UI request: ") + error.what());
    } catch (const std::exception& error) {
        showMessage(kActionFailedTitle, utf8ToWideLenient(error.what()));
    }
}

void App::drainDesignMessages()
{
    // The handlers may pump messages (choosers, message boxes) and even
    // release the host: the drain holds it, and a nested drain does nothing.
    const std::shared_ptr<design::Host> host = designHost;
    if (!host || host->draining) return;
    const DrainScope draining(*host);
    while (designHost == host && !host->inbound.empty() && !closePending) {
        const std::wstring text = std::move(host->inbound.front());
        host->inbound.pop_front();
        try {
            const json message = json::parse(wideToUtf8(text));
            if (!message.is_object()) continue;
            const std::string type = typeOf(message);
            if (type == "ui-error") {
                // The page gave up: whatever it queued behind this is never
                // handled, not even by a drain that runs before the fallback.
                host->inbound.clear();
                design::postDesignFailure(window);
                return;
            }
            if (type == "ready") {
                host->ready = true;
                host->syncBounds();
                if (window && GetForegroundWindow() == window) host->moveFocus();
            } else if (!host->ready) {
                continue;
            } else if (type == "maximize") {
                if (window) toggleMaximized(*this, *host);
            } else if (type == "resize") {
                if (window) startSizing(*this, *host);
            } else {
                handleDesignMessage(message);
            }
            pushDesignState(true);
        } catch (const std::exception& error) {
            showMessage(kPageFailureTitle, utf8ToWideLenient(error.what()));
            pushDesignState(true);
        }
    }
}

void App::postNicknameEffect(bool reducedMotion, bool sound)
{
    if (reducedMotion) return;
    const std::shared_ptr<design::Host> host = designHost;
    if (!host || !host->ready) return;
    const std::uint64_t now = nowMs();
    const int kind = effect.trigger(model.nickname, now);
    if (kind == 0) return;
    const std::string text = effect.timelineJson(kind, now).dump();
    if (host->postJson(utf8ToWide(text)) && !isolated && sound && (kind == 2 || kind == 4)) effect.playSound();
}

}  // namespace lc
