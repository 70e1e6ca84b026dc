/*
 * Puts an App into a named state and draws one frame of it to a PNG without a window. setUpView
 * picks the state through the kViews table or, for names with the easter prefix, through
 * easterView. The set-up functions change App, and savePicture then paints whatever they left
 * there. An effect view may already paint during set-up, so the renderer has to exist before it.
 */
#include "launcher/selfcheck/render_views.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "launcher/app/dialog_ids.h"
#include "launcher/selfcheck/roster_query.h"
#include "launcher/ui/settings_dialog.h"

namespace lc {
namespace {

constexpr float kSettingsLaunchScroll = 2217.0f;
// Far past the end: the privacy dialog's paint clamps it to its text.
constexpr float kPrivacyEndScroll = 100000.0f;
constexpr std::wstring_view kEasterPrefix = L"easter-";
constexpr std::wstring_view kQuietfernView = L"easter-quietfern";

// Shows a full server with a queue, 300 of 300 playing and 65 waiting, without asking the network:
// queried and liveValid are set by hand as if an answer had come.
void queueView(App& app)
{
    auto& servers = app.model.servers;
    if (servers.empty()) servers.emplace_back();
    // The first server stays and keeps its id, host and port; just the name and the live values
    // are replaced.
    servers.resize(1);
    Server& server = servers.front();
    server.name = L"VORN";
    server.playing = 300;
    server.maxOnline = 300;
    server.waiting = 65;
    server.queried = true;
    server.liveValid = true;
    // The loaded selection could point past the roster, which now has one entry.
    app.model.selectedServer = 0;
}

void settingsAt(App& app, float scroll)
{
    app.dialog = kSettingsDialog;
    app.settingsScroll = scroll;
}

// The notice as the Play gate opens it: a pending launch, no choices yet.
void privacyView(App& app)
{
    PrivacyRequest request;
    request.playPending = true;
    app.openPrivacy(request);
}

// The texts and the session report are filled in by hand, so no game has to run or fail for this
// picture.
void supportReportView(App& app)
{
    app.dialog = kFailedSessionDialog;
    app.messageTitle = L"Игра неожиданно завершилась";
    app.messageText = L"Игра завершилась с ошибкой. Отправьте отчёт в поддержку, чтобы мы разобрали причину.";
    app.sessionReport = {{"windowsExitCode", "0xC0000005"}, {"gameProcessPreviouslyObserved", true}};
}

// Kinds 1 and 4 distort a picture of the frame, which must exist first.
void easterView(App& app, std::wstring_view view, int effectMs)
{
    // This one view brings its own nickname; the other easter names trigger the effect with the
    // nickname the model already holds.
    if (view == kQuietfernView) app.model.nickname = L"quietfern";
    // The clock stands at the start while the effect is triggered and the snapshot taken, and
    // moves on only after that. With effectMs 250 the frame is painted at 100250. A negative
    // effectMs counts as 0, as the cast would otherwise turn it into a huge unsigned number.
    app.fixedClock = kEffectStartMs;
    const int kind = app.effect.trigger(app.model.nickname, kEffectStartMs);
    if (kind == 1 || kind == 4) app.snapshotFrameForEffect();
    app.fixedClock = kEffectStartMs + static_cast<std::uint64_t>(std::max(effectMs, 0));
}

struct ViewRow {
    std::wstring_view name;
    void (*setUp)(App& app);
};

// "accounts" and "login" open the same dialog, and "main" changes nothing, which is also what an
// unlisted name does.
constexpr ViewRow kViews[] = {
    {L"main", [](App&) {}},
    {L"queue", queueView},
    {L"settings", [](App& app) { app.dialog = kSettingsDialog; }},
    {L"settings-old",
     [](App& app) {
         app.dialog = kSettingsDialog;
         app.model.settings["interfaceMode"] = "old";
     }},
    {L"settings-bottom", [](App& app) { settingsAt(app, kSettingsScrollMax); }},
    {L"settings-launch", [](App& app) { settingsAt(app, kSettingsLaunchScroll); }},
    {L"accounts", [](App& app) { app.openLoginDialog(); }},
    {L"login", [](App& app) { app.openLoginDialog(); }},
    {L"packages", [](App& app) { app.dialog = kPackagesDialog; }},
    {L"privacy", privacyView},
    {L"privacy-end",
     [](App& app) {
         privacyView(app);
         app.privacyScroll = kPrivacyEndScroll;
     }},
    {L"support-report", supportReportView},
    {L"help", [](App& app) { app.dialog = kHelpDialog; }},
    {L"nickname",
     [](App& app) {
         app.model.nickname.clear();
         app.dialog = kNicknameDialog;
     }},
    {L"main-live", queryRosterOnce},
};

}  // namespace

void setUpView(App& app, std::wstring_view view, int effectMs)
{
    // Tested before the table, which holds no easter names, so any ending after the prefix is
    // accepted.
    if (view.starts_with(kEasterPrefix)) return easterView(app, view, effectMs);
    const auto row = std::find_if(std::begin(kViews), std::end(kViews), [&](const ViewRow& r) { return r.name == view; });
    if (row != std::end(kViews)) row->setUp(app);
}

void useOffscreenRenderer(App& app, int width, int height)
{
    app.renderer = std::make_unique<Renderer>(app.assetsRoot / L"assets", nullptr, static_cast<std::uint32_t>(width),
                                              static_cast<std::uint32_t>(height));
}

void savePicture(App& app, const std::filesystem::path& path)
{
    app.paintFrame(true);
    app.renderer->savePng(path);
}

int renderMode(App& app, const LauncherOptions& options)
{
    // The renderer comes first: the effect's snapshot paints through it.
    useOffscreenRenderer(app, options.renderWidth, options.renderHeight());
    setUpView(app, options.view, options.effectMs);
    savePicture(app, options.renderPath);
    return 0;
}

}  // namespace lc
