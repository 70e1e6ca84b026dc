/*
 * Checks which address openProjectLink opens for a name, with the build's sites replaced by test
 * ones. The address comes from the card's own site, then from the "links" setting, then from a
 * built-in place. A recording port collects the opened links, so no browser is needed.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "builddata/launcher_api_hosts.h"
#include "builddata/mirror_host.h"
#include "builddata/project_links.h"
#include "launcher/app/tests/app_fixture.h"
#include "launcher/app/tests/recording_ui_port.h"
#include "launcher/ui/links.h"

namespace {

using lc::App;
using nlohmann::json;

// The project's sites as a test names them.
struct TestSites {
    // Each override holds while its TestSites lives, so a test creates the object first and keeps
    // it to its end.
    lc::BuildValue<lc::ProjectLinks>::Override links{
        lc::projectLinks, {L"https://chat.test/invite", L"https://channel.test/trevalon"}};
    lc::BuildValue<lc::LauncherApiHosts>::Override site{lc::launcherApiHosts, siteHosts()};
    lc::BuildValue<std::string>::Override mirror{lc::mirrorHost, "mirror.test"};

    static lc::LauncherApiHosts siteHosts()
    {
        // Starts from the current hosts and changes only webSite, so the other hosts keep their
        // values.
        lc::LauncherApiHosts hosts = lc::launcherApiHosts.get();
        hosts.webSite = "site.test";
        return hosts;
    }
};

TEST(ProjectLinks, EachCardOpensItsSiteAndEachSectionItsAddressOrItsBuiltInPlace)
{
    const TestSites sites;
    // An empty "store" entry counts as absent and falls back to the mirror's address. "unknown"
    // opens nothing even with an entry, so the setting can redirect a known section but not add
    // one.
    const struct {
        const char* name;
        json links;
        std::wstring opened;  // empty: nothing opens
    } cases[] = {
        {"discord", json::object(), L"https://chat.test/invite"},
        {"telegram", json::object(), L"https://channel.test/trevalon"},
        {"news", json::object(), L"https://channel.test/trevalon"},
        {"website", json::object(), L"https://site.test/"},
        {"store", json::object(), L"https://mirror.test/donate"},
        {"help", json::object(), L"https://site.test/help"},
        {"registration", json::object(), L"https://site.test/start"},
        {"forum", json::object(), L"https://site.test/"},
        {"help", {{"help", "https://wiki.test/help"}}, L"https://wiki.test/help"},
        {"store", {{"store", ""}}, L"https://mirror.test/donate"},
        // A card's own site wins over a section entry of the same name.
        {"news", {{"news", "https://elsewhere.test/"}}, L"https://channel.test/trevalon"},
        {"unknown", {{"unknown", "https://elsewhere.test/"}}, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.links.dump());
        // The test keeps its own share of the port, because the seams are moved into the app. A
        // new port and app for each case start with no recorded links.
        auto port = std::make_shared<lc::testing::RecordingUiPort>();
        lc::AppSeams seams;
        seams.ui = port;
        lc::testing::PlayerApp player(std::move(seams));
        App& app = *player.app;
        app.model.settings["links"] = c.links;
        app.openProjectLink(c.name);
        if (c.opened.empty()) {
            EXPECT_TRUE(port->links.empty());
        } else {
            ASSERT_EQ(port->links.size(), 1u);
            EXPECT_EQ(port->links[0], c.opened);
        }
        // No dialog appears, not even for a name that opens nothing.
        EXPECT_EQ(app.dialog, 0);
    }
}

TEST(ProjectLinks, AnIsolatedCopyOpensNothing)
{
    const TestSites sites;
    auto port = std::make_shared<lc::testing::RecordingUiPort>();
    lc::AppSeams seams;
    seams.ui = port;
    // Same names and sites as for PlayerApp, but this app must not pass any link to the port.
    lc::testing::IsolatedApp isolated(std::move(seams));
    for (const char* name : {"discord", "store", "website"}) isolated.app->openProjectLink(name);
    EXPECT_TRUE(port->links.empty());
    // The address is still found, so it is the opening that the isolated app leaves out.
    EXPECT_EQ(lc::projectCardUrl("discord"), L"https://chat.test/invite");
    // "forum" is a section and not a card; openProjectLink finds its address by the later steps.
    EXPECT_EQ(lc::projectCardUrl("forum"), L"");
}

}  // namespace
