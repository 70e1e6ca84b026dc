/*
 * Pins the starting values of a launcher model and a server entry, and checks that a model copy
 * shares no data with its source. The tests also fix how a server is compared with the built-in
 * main one, which options the project defaults hold and the unit of the clock helper. They keep no
 * common state, and the two address tests swap in their own main address through a local override
 * object.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "builddata/main_server.h"
#include "launcher/config/launcher_model.h"

namespace {

TEST(LauncherModel, DefaultHasEmptySettingsObjectAndNoSelection)
{
    const lc::LauncherModel model;
    ASSERT_TRUE(model.settings.is_object());
    EXPECT_TRUE(model.settings.empty());
    EXPECT_EQ(model.rosterRevision, 0);
    EXPECT_EQ(model.selectedServer, 0);
    EXPECT_TRUE(model.servers.empty() && model.news.empty() && model.events.empty() && model.banners.empty() &&
                model.nicknames.empty());
    EXPECT_TRUE(model.nickname.empty() && model.gamePath.empty() && model.executable.empty() &&
                model.arguments.empty());
}

TEST(LauncherModel, CopyIsIndependentOfItsOriginal)
{
    // The original is filled before the copy and the copy changed after it, with differing values,
    // so shared storage in the settings, a server, a nickname or a news item would show up below.
    lc::LauncherModel original;
    original.settings["useEnb"] = false;
    original.servers.push_back(lc::Server{});
    original.servers[0].name = L"Первый";
    original.nicknames = {L"Gleb_Zvezdin"};
    original.news.push_back({L"Новость", L"1 мая", L"#fff", L"https://example.invalid", L"Текст"});

    lc::LauncherModel copy = original;
    copy.settings["useEnb"] = true;
    copy.settings["extra"] = 1;
    copy.servers[0].name = L"Второй";
    copy.servers[0].playing = 12;
    copy.nicknames[0] = L"Semen_Ulitin";
    copy.news[0].title = L"Другая";

    EXPECT_EQ(original.settings, (nlohmann::json{{"useEnb", false}}));
    EXPECT_EQ(original.servers[0].name, L"Первый");
    EXPECT_EQ(original.servers[0].playing, 0);
    EXPECT_EQ(original.nicknames[0], L"Gleb_Zvezdin");
    EXPECT_EQ(original.news[0].title, L"Новость");
}

TEST(Server, FreshServerHasDocumentedDefaults)
{
    const lc::Server s;
    EXPECT_EQ(s.id, 0);
    EXPECT_EQ(s.port, 7777);
    EXPECT_EQ(s.maxOnline, 1000);
    // A fresh server holds -1 here, which cannot be mistaken for a measured ping of 0 ms.
    EXPECT_EQ(s.pingMs, -1);
    EXPECT_EQ(s.playing, 0);
    EXPECT_EQ(s.waiting, 0);
    EXPECT_EQ(s.statusTickMs, 0u);
    EXPECT_EQ(s.statusAgeSeconds, 0u);
    EXPECT_EQ(s.pingTickMs, 0u);
    EXPECT_FALSE(s.queried || s.liveValid || s.liveStale || s.hasStatus || s.mainRoster || s.pingEstimated);
    EXPECT_TRUE(s.name.empty() && s.host.empty() && s.color.empty() && s.gradient.empty() && s.hint.empty());
}

TEST(Server, DiffersFromBuiltInMainByExactAddressAndPort)
{
    lc::BuildValue<std::wstring>::Override address(lc::mainServerAddress, L"203.0.113.7");
    // The first row shows that the roster mark wins: host and port both differ, yet the answer is
    // false. Without the mark, host and port must both match, so port 7777 differs where 20000
    // does not. A trailing space or an empty host also counts as different.
    struct Case {
        bool mainRoster;
        std::wstring host;
        int port;
        bool differs;
    } cases[] = {
        {true, L"elsewhere.example", 1234, false}, {false, L"203.0.113.7", 20000, false},
        {false, L"203.0.113.7", 7777, true},       {false, L"203.0.113.8", 20000, true},
        {false, L"203.0.113.7 ", 20000, true},     {false, L"", 20000, true},
    };
    for (const auto& c : cases) {
        lc::Server s;
        s.mainRoster = c.mainRoster;
        s.host = c.host;
        s.port = c.port;
        EXPECT_EQ(s.differsFromBuiltInMain(), c.differs) << c.port;
    }
}

TEST(Server, HostDifferingOnlyInLetterCaseCountsAsDifferent)
{
    // A host name replaces the numeric address because digits have no letter case to vary.
    lc::BuildValue<std::wstring>::Override address(lc::mainServerAddress, L"main.example.invalid");
    lc::Server s;
    s.port = 20000;
    s.host = L"main.example.invalid";
    EXPECT_FALSE(s.differsFromBuiltInMain());
    s.host = L"MAIN.example.invalid";
    EXPECT_TRUE(s.differsFromBuiltInMain());
}

TEST(DefaultServerDefaults, HoldsExactlyTheTenProjectOptions)
{
    const nlohmann::json expected = {
        {"windowWidthDip", 864}, {"speedLimit", 0},     {"disableFoliage", true}, {"useEnb", false},
        {"hideOnGame", false},   {"runAs", false},      {"streamMode", false},    {"directXWrapper", false},
        {"replaceHelp", false},  {"queryServer", true},
    };
    const nlohmann::json defaults = lc::defaultServerDefaults();
    EXPECT_EQ(defaults, expected);
    EXPECT_EQ(defaults.size(), 10u);
    // The runtime tests use this key as an unknown option, so adding it here would affect them
    // too.
    EXPECT_FALSE(defaults.contains("crowdPerformance"));
}

TEST(UnixSeconds, FollowsTheSystemClockInWholeSeconds)
{
    using namespace std::chrono;
    // Reading the clock on both sides lets a second tick over between calls without failing the
    // test.
    const int64_t before = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
    const int64_t now = lc::unixSeconds();
    const int64_t after = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
    EXPECT_GT(now, 1700000000);  // well after 2023: seconds, not milliseconds or FILETIME
    EXPECT_LT(now, 4000000000);
}

}  // namespace
