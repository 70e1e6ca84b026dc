/*
 * Checks the JSON document the launcher sends to its web page, and when it is sent. The state
 * tests set fields of an App, call designState() and compare keys and values, while the telemetry
 * tests call serverTelemetry() directly with one server, one statistics document and two explicit
 * clocks. The push tests go through DesignPage, whose fake control records the posts, and move
 * ui.clock by hand, so pacing and deadlines are exact to the millisecond. The fall back from the
 * page is seen as a queued window message, which failurePosted() removes, so a second call reports
 * only a new failure.
 */
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <set>
#include <string>

#include "core/text.h"
#include "launcher/app/dialog_ids.h"
#include "launcher/ui/design_state.h"
#include "launcher/ui/tests/design_page_fixture.h"

using nlohmann::json;

namespace {

using lc::App;
using lc::Server;
using lc::testing::DesignPage;
using lc::testing::UiApp;

// Comparing whole key sets makes a test fail on an extra key as well as on a missing one, so a new
// key in the document has to be added here on purpose.
std::set<std::string> keysOf(const json& object)
{
    std::set<std::string> keys;
    for (const auto& item : object.items()) keys.insert(item.key());
    return keys;
}

TEST(DesignState, CarriesExactlyThePageKeysAndOnlyTheShownSettings)
{
    UiApp ui;
    App& app = ui.app;
    ui.useServers(2);
    // The ids differ from the indexes 0 and 1, so the check of "selected" below can tell a server
    // id from a position in the list.
    app.model.servers[0].id = 51;
    app.model.servers[1].id = 77;
    app.model.news.push_back({L"Новость", L"12:00", L"", L"https://example.invalid/news", L"Текст"});
    app.model.events.push_back({"e1", L"Событие", L"https://example.invalid/event", L""});
    // Settings the page must never see, beside the ones it shows.
    app.model.settings["arguments"] = "-secret";
    app.model.settings["gameManifestUrl"] = "https://manifest.invalid/manifest.json";
    app.model.settings["manifestPath"] = "C:\\private\\fixture.json";
    app.model.settings["launcherApiUrl"] = "https://api.invalid/launcher";
    app.model.settings["links"] = {{"store", "https://store.invalid/"}};
    app.model.arguments = L"-secret";
    app.model.executable = L"C:\\private\\client.exe";

    const json state = app.designState();
    EXPECT_EQ(keysOf(state), (std::set<std::string>{"version", "nickname", "nicknameValid", "selected", "servers",
                                                     "news", "events", "settings", "dialog", "phase", "action", "busy",
                                                     "cancelling", "canPause", "paused", "progress", "title",
                                                     "detail"}));
    EXPECT_EQ(keysOf(state["settings"]),
              (std::set<std::string>{"path", "speedLimit", "interfaceMode", "graphicsPending", "interfacePending",
                                     "helpImage", "gpuName", "disableFoliage", "useEnb", "crowdPerformance", "runAs",
                                     "hideOnGame", "directXWrapper", "streamMode", "replaceHelp"}));
    EXPECT_EQ(keysOf(state["servers"][0]),
              (std::set<std::string>{"id", "name", "hint", "online", "max", "queued", "registered", "peak", "joining",
                                     "pingMs", "pingEstimated"}));
    EXPECT_EQ(state["news"][0], (json{{"title", "Новость"}, {"time", "12:00"}, {"body", "Текст"}, {"hasLink", true}}));
    // Comparing the whole object proves that the id and the link of the event are left out; for
    // news the link is reduced to the flag hasLink.
    EXPECT_EQ(state["events"][0], (json{{"title", "Событие"}}));
    EXPECT_EQ(state["version"], "2.0.117");
    EXPECT_EQ(state["selected"], 51);
    EXPECT_EQ(state["dialog"], nullptr);

    // No address, argument or private path of the settings in the text.
    const std::string text = lc::designDocumentText(state);
    for (const char* hidden : {"-secret", "manifest.invalid", "fixture.json", "api.invalid", "store.invalid",
                               "client.exe", "example.invalid"})
        EXPECT_EQ(text.find(hidden), std::string::npos) << hidden;

    // With two servers, index 2 is just past the end. Both that and -1 must give -1 instead of
    // reading outside the list.
    app.model.selectedServer = 2;
    EXPECT_EQ(app.designState()["selected"], -1);
    app.model.selectedServer = -1;
    EXPECT_EQ(app.designState()["selected"], -1);
}

TEST(DesignState, SettingsTakeTheirDefaultsWhenAbsentOrOfAnotherType)
{
    UiApp ui;
    App& app = ui.app;
    // Values of the wrong type are not converted: the string "25" gives 0 and the string "true"
    // gives false. "OLD" has the right type but the match is case-sensitive, so it falls back to
    // "new". helpImage is absent and becomes an empty string.
    app.model.settings = {{"speedLimit", "25"}, {"interfaceMode", "OLD"}, {"gpuName", 7}, {"runAs", "true"}};
    json block = app.designState()["settings"];
    EXPECT_EQ(block["speedLimit"], 0);
    EXPECT_EQ(block["interfaceMode"], "new");
    EXPECT_EQ(block["gpuName"], "Автоматически");
    EXPECT_EQ(block["helpImage"], "");
    EXPECT_EQ(block["runAs"], false);

    app.model.settings = {{"speedLimit", 25}, {"interfaceMode", "old"}, {"gpuName", "GPU 1"}, {"runAs", true},
                          {"helpImage", "C:\\help.png"}};
    // The pending flag comes from the App, not from the settings, so it is set separately.
    app.graphicsPending = true;
    block = app.designState()["settings"];
    EXPECT_EQ(block["speedLimit"], 25);
    EXPECT_EQ(block["interfaceMode"], "old");
    EXPECT_EQ(block["gpuName"], "GPU 1");
    EXPECT_EQ(block["helpImage"], "C:\\help.png");
    EXPECT_EQ(block["runAs"], true);
    EXPECT_EQ(block["graphicsPending"], true);
}

// Runs each row through the same App, so every row sets all the inputs again. Progress is a
// fraction going in and a percentage coming out: 0.5 becomes 50, 1.7 is capped at 100, and
// anything below zero becomes exactly -1.
TEST(DesignState, TaskKeysFollowTheTaskUnderItsLock)
{
    struct Case {
        const char* name;
        bool busy;
        double progress;
        bool cancel;
        bool pausable;
        bool paused;
        double sentProgress;
        bool cancelling;
        bool canPause;
        bool sentPaused;
    };
    // In the last two rows pausable and paused are both true, yet neither reaches the page: a
    // cancel request or an idle launcher overrides them. The idle row also drops its 0.8 progress
    // and the cancel flag.
    const Case cases[] = {
        {"half way", true, 0.5, false, true, false, 50.0, false, true, false},
        {"past the end", true, 1.7, false, false, false, 100.0, false, false, false},
        {"any negative value is indeterminate", true, -0.0001, false, false, false, -1.0, false, false, false},
        {"indeterminate", true, -1.0, false, false, false, -1.0, false, false, false},
        {"paused", true, 0.25, false, true, true, 25.0, false, true, true},
        {"cancelling hides the pause", true, 0.25, true, true, true, 25.0, true, false, false},
        {"idle", false, 0.8, true, true, true, -1.0, false, false, false},
    };
    UiApp ui;
    App& app = ui.app;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The inner block releases the mutex before designState() runs, so a read that takes
            // taskMutex itself does not block on this same thread.
            std::lock_guard lock(app.taskMutex);
            app.busy = c.busy;
            app.progress = c.progress;
            app.pausable = c.pausable;
            app.paused = c.paused;
            app.taskTitle = L"Проверка";
            app.taskDetail = L"файл 1";
        }
        app.cancel = c.cancel;
        const json state = app.designState();
        EXPECT_EQ(state["busy"], c.busy);
        // The type is checked apart from the value because the JSON library compares -1 and -1.0
        // as equal and get<double>() also converts integers.
        EXPECT_TRUE(state["progress"].is_number_float());
        EXPECT_DOUBLE_EQ(state["progress"].get<double>(), c.sentProgress);
        EXPECT_EQ(state["cancelling"], c.cancelling);
        EXPECT_EQ(state["canPause"], c.canPause);
        EXPECT_EQ(state["paused"], c.sentPaused);
        EXPECT_EQ(state["title"], c.busy ? "Проверка" : "");
        EXPECT_EQ(state["detail"], c.busy ? "файл 1" : "");
    }
    // The last row leaves paused set, so the task is put back to rest before teardown. The lock is
    // declared after ui and is therefore released before the App is destroyed.
    std::lock_guard lock(app.taskMutex);
    app.busy = false;
    app.paused = false;
}

// Walks one App through its phases, then its main actions. A starting session turns "ingame" into
// "launching", but a crash log text takes it back to "ingame" even though the session state is
// still starting.
TEST(DesignState, PhaseAndMainActionTellWhatTheButtonDoes)
{
    UiApp ui;
    App& app = ui.app;
    EXPECT_EQ(app.designState()["phase"], "ready");
    app.gameRunning = true;
    EXPECT_EQ(app.designState()["phase"], "ingame");
    app.session.state = lc::kSessionStarting;
    EXPECT_EQ(app.designState()["phase"], "launching");
    app.session.crashLogText = L"crash";
    EXPECT_EQ(app.designState()["phase"], "ingame");
    app.session.crashLogText.clear();
    app.session.state = lc::kSessionIdle;
    app.gameRunning = false;

    app.model.gamePath.clear();
    app.recomputeInstallation();
    EXPECT_EQ(app.designState()["action"], "install");
    // The game path is still empty here, so this also shows that a launcher file ready to apply
    // wins over "install".
    app.updateReady = lc::ReadyFile{};
    EXPECT_EQ(app.designState()["action"], "launcher");
}

TEST(DesignState, ServerRowsShowLiveCountsOnlyWhenUsable)
{
    struct Case {
        const char* name;
        bool queryServer;
        bool queried;
        bool liveValid;
        bool liveStale;
        // Also decides hasStatus below, so a row with 0 has no status at all, not one that has
        // just arrived.
        std::uint64_t ageMs;  // 0: no status
        json online;
        int queued;
        std::string hint;
    };
    // The model holds 163 players and 4 waiting in every row. With querying on and no valid
    // answer, the row must send null and 0 instead of those numbers. The stale row keeps them but
    // replaces the hint with the age, where 42900 ms is cut down to 42 s, not rounded to 43.
    const Case cases[] = {
        {"never queried", true, false, false, false, 0, nullptr, 0, "Проверка"},
        {"no answer", true, true, false, false, 0, nullptr, 0, "Нет ответа"},
        {"live", true, true, true, false, 3000, 163, 4, "своя подсказка"},
        {"stale shows its age", true, true, true, true, 42900, 163, 4, "42 с назад"},
        {"querying off trusts the model", false, false, false, false, 0, 163, 4, "своя подсказка"},
    };
    UiApp ui;
    App& app = ui.app;
    // Large enough that subtracting the greatest age, 42900, from the clock cannot go below zero.
    ui.clock = 10000000;
    ui.useServers(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.model.settings["queryServer"] = c.queryServer;
        Server& server = app.model.servers[0];
        server.hint = L"своя подсказка";
        server.playing = 163;
        server.waiting = 4;
        server.maxOnline = 1000;
        server.queried = c.queried;
        server.liveValid = c.liveValid;
        server.liveStale = c.liveStale;
        server.hasStatus = c.ageMs != 0;
        // Zero here leaves the tick difference as the only source of the age shown in the hint.
        server.statusAgeSeconds = 0;
        server.statusTickMs = ui.clock - c.ageMs;
        const json row = app.designState()["servers"][0];
        EXPECT_EQ(row["online"], c.online);
        EXPECT_EQ(row["queued"], c.queued);
        EXPECT_EQ(row["max"], 1000);
        EXPECT_EQ(row["hint"], c.hint);
    }
}

// The observation of the statistics document: 23:59:00 Moscow time.
constexpr std::int64_t kObservedAt = 1727989140;
// The local tick clock in milliseconds. It is separate from the Unix seconds passed as now: the
// first dates the live status, the second the statistics document.
constexpr std::uint64_t kNowMs = 5000000;

// A main-roster server and the statistics document that describes it.
struct TelemetryInput {
    // A valid pair by default: the host and port agree and the server is on the main roster, so a
    // test changes only what it is about. The 99 waiting players would show up if joining were
    // taken from the server instead of the document.
    Server server;
    json stats = {{"host", "203.0.113.5"}, {"port", 20000},      {"observedAt", kObservedAt},
                  {"registered", 17000},   {"uniqueToday", 450}, {"peak", 211},
                  {"joining", 0},          {"hostRttMs", 49},    {"private", "never forward"}};
    TelemetryInput()
    {
        server.id = 1;
        server.host = L"203.0.113.5";
        server.port = 20000;
        server.mainRoster = true;
        server.waiting = 99;
    }
    // Computes afresh from the current fields, so a test edits server or stats and calls it again.
    json at(std::int64_t now) const { return lc::serverTelemetry(server, stats, now, kNowMs); }
};

// GoogleTest builds a new fixture for each test, so edits to server and stats do not carry over to
// the next one.
struct Telemetry : ::testing::Test, TelemetryInput {};

TEST_F(Telemetry, CopiesOnlyTheCountsOfThisServersRecentSameDayObservation)
{
    const json fresh = at(kObservedAt + 15);
    // The comparison is of the whole object, so uniqueToday, hostRttMs and private must not be
    // forwarded. The 49 ms of hostRttMs does not stand in for the missing ping either.
    EXPECT_EQ(fresh, (json{{"registered", 17000},
                           {"peak", 211},
                           {"joining", 0},
                           {"pingMs", nullptr},
                           {"pingEstimated", false}}));

    // Observations a minute before Moscow midnight, and earlier that day.
    constexpr std::int64_t kEarlier = kObservedAt - 600;
    struct Case {
        const char* name;
        std::int64_t observedAt;
        std::int64_t now;
        json registered;
        json peak;
        json joining;
    };
    // kEarlier is 23:49:00, so its rows stay within one Moscow day and test age alone. The last
    // row is only 60 s old, well within the 120 s limit, but now is 00:00:00 of the next day, so
    // the date alone clears it. Joining has the shorter limit: 35 s passes and 36 s does not.
    const Case cases[] = {
        {"120 s old is still recent", kEarlier, kEarlier + 120, 17000, 211, nullptr},
        {"121 s old", kEarlier, kEarlier + 121, nullptr, nullptr, nullptr},
        {"5 s ahead", kObservedAt, kObservedAt - 5, 17000, 211, 0},
        {"6 s ahead", kObservedAt, kObservedAt - 6, nullptr, nullptr, nullptr},
        {"joining is fresh for 35 s", kEarlier, kEarlier + 35, 17000, 211, 0},
        {"joining expires after 35 s", kEarlier, kEarlier + 36, 17000, 211, nullptr},
        {"Moscow midnight clears the day before", kObservedAt, kObservedAt + 60, nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stats["observedAt"] = c.observedAt;
        const json result = at(c.now);
        EXPECT_EQ(result["registered"], c.registered);
        EXPECT_EQ(result["peak"], c.peak);
        EXPECT_EQ(result["joining"], c.joining);
    }
}

TEST_F(Telemetry, ForeignOrMalformedDocumentsGiveNoCounts)
{
    // Each change breaks one condition of a valid pair. Types count as much as values: a port sent
    // as text and an observation time sent as a floating-point number are refused though the
    // numbers match.
    const std::function<void(TelemetryInput&)> changes[] = {
        [](TelemetryInput& t) { t.server.mainRoster = false; },
        [](TelemetryInput& t) { t.server.port = 20001; },
        [](TelemetryInput& t) { t.stats["host"] = "203.0.113.6"; },
        [](TelemetryInput& t) { t.stats["port"] = "20000"; },
        [](TelemetryInput& t) { t.stats["observedAt"] = 1727989140.0; },
        [](TelemetryInput& t) { t.stats.erase("observedAt"); },
        [](TelemetryInput& t) { t.stats = json::array(); },
    };
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE(i);
        // A new input for each change keeps the changes from adding up, so each one has to be
        // enough by itself.
        TelemetryInput t;
        changes[i](t);
        const json result = t.at(kObservedAt + 15);
        EXPECT_EQ(result["registered"], nullptr);
        EXPECT_EQ(result["peak"], nullptr);
        EXPECT_EQ(result["joining"], nullptr);
    }
}

// Each count is judged alone, so a bad registered does not take a good peak with it. The
// document's peak is accepted at 1000 and refused at 1001, and a number sent as text is refused
// too.
TEST_F(Telemetry, CountsOutsideTheirRangesStayNull)
{
    stats["registered"] = 2000000001;
    stats["peak"] = 1000;
    stats["joining"] = -1;
    json result = at(kObservedAt + 15);
    EXPECT_EQ(result["registered"], nullptr);
    EXPECT_EQ(result["peak"], 1000);
    EXPECT_EQ(result["joining"], nullptr);
    stats["registered"] = "500";
    stats["peak"] = 1001;
    result = at(kObservedAt + 15);
    EXPECT_EQ(result["registered"], nullptr);
    EXPECT_EQ(result["peak"], nullptr);
}

TEST_F(Telemetry, AFreshLiveCountOfTodayRaisesThePeak)
{
    // The result is the greater of the document's peak and the live count, here 1200 over 900. The
    // steps below then spoil one condition at a time, restoring the previous one first, and each
    // must fall back to 900.
    stats["peak"] = 900;
    server.playing = 1200;
    server.liveValid = true;
    server.hasStatus = true;
    server.statusTickMs = kNowMs - 3000;
    EXPECT_EQ(at(kObservedAt + 15)["peak"], 1200);

    server.statusTickMs = kNowMs - 15001;
    EXPECT_EQ(at(kObservedAt + 15)["peak"], 900) << "a live count older than 15 s";
    server.statusTickMs = kNowMs - 3000;
    server.liveValid = false;
    EXPECT_EQ(at(kObservedAt + 15)["peak"], 900) << "counts that are not valid";
    server.liveValid = true;
    server.playing = 800;
    EXPECT_EQ(at(kObservedAt + 15)["peak"], 900) << "a lower live count";

    // Three seconds after Moscow midnight, a count taken ten seconds ago
    // belongs to the day before.
    const std::int64_t midnight = kObservedAt + 60;
    // The observation has to move into the new day as well, otherwise the day rule would drop the
    // document's own peak of 900. At 00:00:03 a count 10 s old dates from 23:59:53 and is ignored,
    // while one 2 s old dates from 00:00:01 and counts.
    stats["observedAt"] = midnight + 1;
    server.playing = 1200;
    server.statusTickMs = kNowMs - 10000;
    EXPECT_EQ(at(midnight + 3)["peak"], 900);
    server.statusTickMs = kNowMs - 2000;
    EXPECT_EQ(at(midnight + 3)["peak"], 1200);
}

TEST_F(Telemetry, PingIsTheServersOwn)
{
    server.pingMs = 27;
    server.pingEstimated = true;
    EXPECT_EQ(at(kObservedAt + 15)["pingMs"], 27);
    EXPECT_EQ(at(kObservedAt + 15)["pingEstimated"], true);
    // A negative ping means there is none. pingEstimated is still true on the server, but it is
    // sent as false because there is no value for it to describe.
    server.pingMs = -1;
    EXPECT_EQ(at(kObservedAt + 15)["pingMs"], nullptr);
    EXPECT_EQ(at(kObservedAt + 15)["pingEstimated"], false);
}

TEST(DesignState, AFailedSessionsReportNeverReachesThePage)
{
    UiApp ui;
    App& app = ui.app;
    app.dialog = lc::kFailedSessionDialog;
    app.messageTitle = L"Игра закрылась";
    app.messageText = L"Код 1";
    app.sessionReport = {{"gameProcessPreviouslyObserved", false},
                         {"processName", "tvlstarter.exe"},
                         {"windowsExitCode", "0x00000001"},
                         {"private", "local-report-only"}};
    const std::string text = lc::designDocumentText(app.designState());
    // Proves that the failure dialog really is in the document, so the searches below do not pass
    // merely because the dialog is missing.
    EXPECT_NE(text.find("save-crash"), std::string::npos);
    for (const char* hidden : {"local-report-only", "tvlstarter.exe", "0x00000001", "gameProcessPreviouslyObserved"})
        EXPECT_EQ(text.find(hidden), std::string::npos) << hidden;
}

TEST(DesignState, TheDocumentTextIsCompactUtf8AndSurvivesBrokenText)
{
    // The byte 0xFF is never valid in UTF-8, and the JSON library's dump() throws on it by
    // default. The document must instead carry the replacement character U+FFFD, the bytes EF BF
    // BD, so one broken string cannot stop a push.
    const json document = {{"a", "Лаунчер"}, {"b", std::string("x\xff y")}};
    EXPECT_EQ(lc::designDocumentText(document), "{\"a\":\"Лаунчер\",\"b\":\"x\xEF\xBF\xBD y\"}");
}

TEST(DesignPush, NothingIsPostedBeforeReadyAndTheDeadlineFallsBack)
{
    DesignPage page(false);
    // The fixture sets startTick to the clock, so this lands exactly on the deadline. The push is
    // forced to show that even force does not get past a page that is not ready.
    page.ui.clock += lc::kDesignReadyDeadlineMs;
    page.app.pushDesignState(true);
    EXPECT_TRUE(page.control->posted.empty());
    EXPECT_FALSE(page.failurePosted()) << "exactly 18 s is still within the deadline";
    page.ui.clock += 1;
    page.app.pushDesignState(false);
    EXPECT_TRUE(page.control->posted.empty());
    EXPECT_TRUE(page.failurePosted());
}

TEST(DesignPush, TimerPushesArePacedAndSentOnlyWhenTheTextChanged)
{
    DesignPage page;
    App& app = page.app;
    app.pushDesignState(false);
    ASSERT_EQ(page.control->posted.size(), 1u);
    EXPECT_EQ(page.lastPosted(), app.designState());
    EXPECT_EQ(page.host->lastPushed, lc::wideToUtf8(page.control->posted.back()));

    // The period is over but the text is the same, so nothing is posted, yet the next push time
    // still moves on. That is why one period less 1 ms is too early below, although nearly two
    // periods have passed since the last post.
    page.ui.clock += lc::kDesignPushPeriodMs;
    app.pushDesignState(false);
    EXPECT_EQ(page.control->posted.size(), 1u) << "an idle launcher posts nothing";

    app.model.nickname = L"Other_Name";
    page.ui.clock += lc::kDesignPushPeriodMs - 1;
    app.pushDesignState(false);
    EXPECT_EQ(page.control->posted.size(), 1u) << "too early";
    page.ui.clock += 1;
    app.pushDesignState(false);
    ASSERT_EQ(page.control->posted.size(), 2u);
    EXPECT_EQ(page.lastPosted()["nickname"], "Other_Name");

    // A forced push goes out unchanged and early, and still moves the pace.
    app.pushDesignState(true);
    EXPECT_EQ(page.control->posted.size(), 3u);
    EXPECT_EQ(app.nextDesignPushMs, page.ui.clock + lc::kDesignPushPeriodMs);
    EXPECT_FALSE(page.failurePosted());
}

TEST(DesignPush, AnUnseenWindowIsPushedEverySecondAndAHiddenGameNotAtAll)
{
    DesignPage page;
    App& app = page.app;
    ShowWindow(app.window, SW_HIDE);
    app.pushDesignState(false);
    EXPECT_EQ(app.nextDesignPushMs, page.ui.clock + lc::kDesignHiddenPushPeriodMs);
    // Minimizes without activating the window. The clock is then moved by a full hidden period,
    // because an earlier timer push would return before setting the next time.
    ShowWindow(app.window, SW_SHOWMINNOACTIVE);
    page.ui.clock += lc::kDesignHiddenPushPeriodMs;
    app.pushDesignState(false);
    EXPECT_EQ(app.nextDesignPushMs, page.ui.clock + lc::kDesignHiddenPushPeriodMs);

    app.hiddenInTray = true;
    // This also changes the phase in the document from "ready" to "ingame", so the missing post
    // below cannot be put down to unchanged text.
    app.gameRunning = true;
    const std::size_t before = page.control->posted.size();
    page.ui.clock += 5000;
    app.pushDesignState(false);
    EXPECT_EQ(page.control->posted.size(), before);
    app.pushDesignState(true);
    EXPECT_EQ(page.control->posted.size(), before + 1) << "a forced push is sent even then";
    app.hiddenInTray = false;
}

TEST(DesignPush, AFailedPostFallsBackAndKeepsTheLastText)
{
    DesignPage page;
    page.app.pushDesignState(false);
    const std::string pushed = page.host->lastPushed;
    page.control->postResult = E_FAIL;
    // The new name makes the text differ from the last one sent, so the check on lastPushed would
    // notice if a failed post were recorded as delivered.
    page.app.model.nickname = L"Other_Name";
    page.app.pushDesignState(true);
    EXPECT_TRUE(page.failurePosted());
    EXPECT_EQ(page.host->lastPushed, pushed);
}

TEST(DesignPush, WithoutAHostNothingHappens)
{
    UiApp ui;
    ui.app.pushDesignState(true);
    // Without a host even a forced push returns before it touches the pace, so the next push time
    // keeps its initial zero.
    EXPECT_EQ(ui.app.nextDesignPushMs, 0u);
}

}  // namespace
