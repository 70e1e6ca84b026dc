// Groups of the game-folder flows around the login dialog, the F1 help, the
// server list and the special nickname, and the refreshes of the launcher
// content document while the player is half-way through an input.
#include <windows.h>

#include <string>

#include "core/text.h"
#include "launcher/app/dialog_ids.h"
#include "launcher/config/launcher_api_sources.h"
#include "launcher/selfcheck/render_views.h"
#include "launcher/selfcheck/ui_smoke_run.h"

namespace lc {

using nlohmann::json;

namespace {

// Drives the App in run.given through clicks, key presses and dispatched actions, and records each
// expectation as a named check. The login steps work on a copied model that is put back at the
// end, while the help and effect steps leave their nickname in place for the content steps. Those
// rebuild the launcher document from the current roster and inject it again and again, changing
// one part at a time. For the address lookup, a document is placed in the task slot under
// taskMutex and onTaskFinished is called as if a worker had ended. A frame is drawn before each
// click.
constexpr const char* kFreshMainAddress = "198.51.100.24";

// Whether the command line passes value with option, quoted or not.
bool carries(const std::wstring& commandLine, std::wstring_view option, std::wstring_view value)
{
    // For option -p and value 20000 the two forms are -p 20000 and -p "20000".
    const std::wstring plain = std::wstring(option) + L" " + std::wstring(value);
    const std::wstring quoted = std::wstring(option) + L" \"" + std::wstring(value) + L"\"";
    for (const std::wstring& form : {plain, quoted}) {
        const std::size_t at = commandLine.find(form);
        if (at == std::wstring::npos) continue;
        const std::size_t end = at + form.size();
        // The match has to end at a space or at the end of the command line, so -p 2000 is not
        // found inside -p 20000.
        if (end == commandLine.size() || commandLine[end] == L' ') return true;
    }
    return false;
}

// Walks the login dialog from opening to launch. The steps build on each other: the name saved
// here is the one launched next, and it must still be in row 0 after a launch on row 1. At least
// two servers and two nicknames are needed, because at(1) throws otherwise; runNativeScreenGroups
// gives the second row its name.
void loginGroup(SmokeRun& run)
{
    App& app = run.given;
    // Serves twice: as the reference for what Escape must leave unchanged, and as the state
    // restored at the end.
    const LauncherModel copy = app.model;
    // Emptied first, so that an empty command line in the later checks proves that nothing was
    // launched.
    app.launchCommandLine.clear();
    drawFrame(app);

    clickAt(app, 2150, 150);
    drawFrame(app);
    // Field 2 is the dialog's nickname input. The lower point must answer "modal", which shows
    // that no second input lies below the first.
    run.check("plus opens the current nickname with only one input",
              app.dialog == kLoginDialog && app.loginNickname == app.model.nickname && app.focusedField == 2 &&
                  app.hitTest(1500, 920) == "field:2" && app.hitTest(1500, 1140) == "modal");

    // The first click opens the picker. Its rows need a frame of their own before the second click
    // can land on one.
    clickAt(app, 1500, 680);
    drawFrame(app);
    clickAt(app, 1500, 840);
    run.check("server picker previews its own nickname",
              app.model.nicknames.size() > 1 && app.loginNickname == app.model.nicknames[1]);

    app.handleKeyDown(VK_ESCAPE);
    // The preview changed only the dialog's own values, so the selected server, the nickname and
    // the whole per-server list must equal the copy.
    run.check("Escape discards both edits",
              app.dialog == kNoDialog && app.model.selectedServer == copy.selectedServer &&
                  app.model.nickname == copy.nickname && app.model.nicknames == copy.nicknames);

    const std::wstring nickname = app.model.nickname;
    app.dispatchAction("accounts");
    // With the anchor at the start, the typed x replaces the name. Added to the end of a valid
    // name it could leave that name valid, and the rejection would not be tested.
    app.selectionAnchor = 0;
    typeText(app, L"x");
    app.handleKeyDown(VK_RETURN);
    run.check("invalid nickname keeps the form editable and leaves the saved name alone",
              app.dialog == kLoginDialog && app.focusedField == 2 && app.model.nickname == nickname &&
                  app.launchCommandLine.empty() && !busyOf(app));

    // The rejected x is still in the field, so it is selected and overwritten. The text "ivan
    // test" then becomes Ivan_Test: each word gets a capital and the space turns into an
    // underscore.
    selectAllIn(app, 2);
    typeText(app, L"ivan test");
    drawFrame(app);
    clickAt(app, 1400, 1320);
    // Row 0 of the per-server list is checked beside the current nickname, because saving has to
    // update both.
    run.check("save selects the normalized name without launching",
              app.dialog == kNoDialog && app.model.nickname == L"Ivan_Test" && !app.model.nicknames.empty() &&
                  app.model.nicknames[0] == L"Ivan_Test" && app.launchCommandLine.empty() && !busyOf(app));

    app.dispatchAction("accounts");
    app.handleKeyDown(VK_RETURN);
    finishTaskOnce(app);
    run.check("Enter follows Play with the chosen nickname", carries(app.launchCommandLine, L"-n", L"Ivan_Test"));

    app.launchCommandLine.clear();
    app.dispatchAction("accounts");
    // The server and its nickname are copied before the launch, so the expected values do not
    // depend on what the launch does to the model.
    const Server second = app.model.servers.at(1);
    const std::wstring secondNickname = app.model.nicknames.at(1);
    // This action carries the server's ID, while selectedServer, checked below, holds the row
    // index.
    app.dispatchAction("loginserver:" + std::to_string(second.id));
    drawFrame(app);
    clickAt(app, 2100, 1320);
    finishTaskOnce(app);
    run.check("account Play uses the selected server and preserves the first nickname",
              app.model.selectedServer == 1 && app.model.nicknames[0] == L"Ivan_Test" &&
                  carries(app.launchCommandLine, L"-h", second.host) &&
                  carries(app.launchCommandLine, L"-p", std::to_wstring(second.port)) &&
                  carries(app.launchCommandLine, L"-n", secondNickname));

    // The two nickname fields lie outside the model, so restoring the model does not touch them.
    // They are set by hand to agree with it for the next groups.
    app.model = copy;
    app.lastCommittedNickname = app.model.nickname;
    app.savedNickname = app.model.nickname;
}

// Needs the two-server roster, which is too short to scroll. It does not restore the nickname, so
// the content checks start with quietfern.
void helpScrollAndEffectGroup(SmokeRun& run)
{
    App& app = run.given;
    app.handleKeyDown(VK_F1);
    drawFrame(app);
    run.check("F1 help opens", app.dialog == kHelpDialog);
    run.check("F1 close button remains clickable", app.hitTest(1800, 2000) == "dismiss");
    app.dispatchAction("dismiss");
    run.check("help dismiss", app.dialog == kNoDialog);

    // The wheel call takes no position, so the pointer height is set beforehand.
    app.pointerY = 200;
    app.scrollByWheel(-100);
    run.check("two servers do not scroll down", app.serverScroll == 0.0f);
    app.scrollByWheel(100);
    run.check("server wheel bounded at top", app.serverScroll == 0.0f);
    run.check("VORN remains visible after scrolling", hitAfterFrame(app, 400, 390) == "server:0");

    selectAllIn(app, 1);
    // The clock is pinned before typing, so the effect starts at a known time and can be read at
    // exactly 800 after it.
    app.fixedClock = kEffectStartMs;
    typeText(app, L"quietfern");
    run.check("only quietfern stays lowercase during typing", app.model.nickname == L"quietfern");
    const NicknameEffectState state = app.effect.stateAt(kEffectStartMs + 800);
    // At this moment the stretch is under way and the snapshot is fully opaque, but the cracks
    // have not begun.
    run.check("typing quietfern triggers inversion and stretch together",
              state.scale > 1.0f && state.snapshotAlpha == 1.0f && state.crackAlpha == 0.0f);

    app.commitFocusedField();
    app.launchCommandLine.clear();
    app.dispatchAction("play");
    finishTaskOnce(app);
    // The name stays lowercase and has no underscore part, and must still reach the command line,
    // quoted and directly followed by --launcher.
    run.check("quietfern bypasses RP surname check and can launch",
              contains(app.launchCommandLine, L"-n \"quietfern\" --launcher"));
}

// The launcher document of the current roster, without news and events.
json contentDocument(const App& app)
{
    // The rows come from the app's own model, so injecting the document keeps the same IDs, names
    // and endpoints, and a check sees only the part it changed.
    json servers = json::array();
    for (const Server& server : app.model.servers)
        servers.push_back({{"id", server.id},
                           {"name", wideToUtf8(server.name)},
                           {"host", wideToUtf8(server.host)},
                           {"port", server.port},
                           {"maxOnline", 1000},
                           {"color", "#ff66cc"}});
    return {{"schemaVersion", 1},
            {"servers", servers},
            {"news", json::array()},
            {"events", json::array()},
            {"links", {{"website", ""}, {"forum", ""}, {"store", ""}, {"help", ""}, {"registration", ""}}}};
}

// One document is shared by all the steps and changed in place, so a later injection also carries
// earlier edits: the news arrives together with the disabled event.
void contentRefreshGroups(SmokeRun& run)
{
    App& app = run.given;
    json document = contentDocument(app);

    app.dialog = kNoDialog;
    drawFrame(app);
    // Setting pressedId imitates a button that is held down. The comparison is stored before the
    // refresh, since the refresh is allowed to change pressedId.
    app.pressedId = app.hitTest(540, 2180);
    const bool pressedPlay = app.pressedId == "play";
    injectLauncherContent(app, document);
    run.check("online refresh between mouse-down and mouse-up preserves Play on the same target",
              pressedPlay && app.pressedId == "play" && hitAfterFrame(app, 540, 2180) == "play");
    // A row index may stand for another server after a refresh, so this press must be dropped,
    // whereas Play keeps its meaning.
    app.pressedId = "server:0";
    injectLauncherContent(app, document);
    run.check("online refresh clears clicks on data-dependent rows", app.pressedId.empty());

    // The address lookup of the project server.
    const LauncherModel saved = app.model;
    // Row 0 is selected because it is the row whose host and port are replaced below.
    app.model.selectedServer = 0;
    app.model.nickname = L"Smoke_Player";
    app.model.settings["launcherApiUrl"] = launcherApiSources().back();
    // The new endpoint goes into a copy, so the later injections of document still carry the
    // original one.
    json resolved = document;
    resolved["revision"] = 80;
    resolved["servers"][0]["host"] = kFreshMainAddress;
    resolved["servers"][0]["port"] = 20000;
    {
        // The lock covers only the handover and is released before onTaskFinished runs.
        std::lock_guard guard(app.taskMutex);
        app.fetchedLauncherDocument = resolved;
    }
    app.launchCommandLine.clear();
    app.onTaskFinished();
    finishTaskOnce(app);
    const std::wstring freshHost = utf8ToWide(kFreshMainAddress);
    run.check("Play continues automatically on the freshly resolved VORN endpoint",
              carries(app.launchCommandLine, L"-h", freshHost) && carries(app.launchCommandLine, L"-p", L"20000"));

    app.launchCommandLine.clear();
    {
        std::lock_guard guard(app.taskMutex);
        // A null document stands for a lookup that ended without a roster. onTaskFinished must
        // still take it out of the slot, which slotEmpty confirms afterwards.
        app.fetchedLauncherDocument = json();
    }
    app.onTaskFinished();
    finishTaskOnce(app);
    bool slotEmpty = false;
    {
        std::lock_guard guard(app.taskMutex);
        slotEmpty = !app.fetchedLauncherDocument;
    }
    // The command line was cleared before this second run, so the host found in it belongs to the
    // retry and not to the launch before.
    run.check("retry retains the last accepted endpoint during a roster outage",
              carries(app.launchCommandLine, L"-h", freshHost) && slotEmpty);
    // The installation state is recomputed because the model under it has just been replaced.
    app.model = saved;
    app.recomputeInstallation();

    // Text fields across a refresh.
    for (const int field : {2, 3}) {
        // Caret 50 and anchor 40 differ on purpose: a refresh that collapsed the selection would
        // show up as well as one that moved the caret.
        app.focusedField = field;
        app.caret = 50;
        app.selectionAnchor = 40;
        injectLauncherContent(app, document);
        run.check("API refresh preserves caret/selection in non-nickname input",
                  app.caret == 50 && app.selectionAnchor == 40);
    }
    // Caret 50 and anchor 40 remain from the loop and lie past the end of the short nickname, so
    // both must come down to its length.
    app.focusedField = 1;
    injectLauncherContent(app, document);
    run.check("API refresh clamps nickname input to current nickname length",
              app.caret == app.model.nickname.size() && app.selectionAnchor == app.model.nickname.size());

    // Events and news.
    document["events"] =
        json::array({{{"id", 1}, {"title", "Событие TREVALON"}, {"url", ""}, {"color", "#ff66cc"}, {"enabled", true}}});
    app.dialog = kNoDialog;
    injectLauncherContent(app, document);
    run.check("published event produces actual clickable UI", hitAfterFrame(app, 1800, 1850) == "event");
    // The event stays in the document and only its flag changes, so a vanished target is due to
    // the flag.
    document["events"][0]["enabled"] = false;
    injectLauncherContent(app, document);
    run.check("disabled event removes UI and click target", hitAfterFrame(app, 1800, 1850) != "event");
    document["news"] = json::array({{{"title", "Открытое бета-тестирование"},
                                     {"time", "05.11.2026"},
                                     {"color", "#ff66cc"},
                                     {"url", ""},
                                     {"body", "Бета-тест открыт для всех."}}});
    injectLauncherContent(app, document);
    drawFrame(app);
    clickAt(app, 2750, 745);
    // The message text is the date, a blank line and the body, in that order.
    run.check("clicking the first project news opens its date and body",
              app.dialog == kMessageDialog && contains(app.messageTitle, L"Открытое бета-тестирование") &&
                  contains(app.messageText, L"05.11.2026\n\nБета-тест открыт для всех."));
}

}  // namespace

void runLoginAndContentGroups(SmokeRun& run)
{
    loginGroup(run);
    helpScrollAndEffectGroup(run);
    contentRefreshGroups(run);
}

}  // namespace lc
