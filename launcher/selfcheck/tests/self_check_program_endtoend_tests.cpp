// The real launcher program in its self-check modes: a private copy with the
// fixture's configuration is started with a mode option, and its exit code,
// its report and its picture are checked. Pictures are also kept under the
// build folder's screenshots for a look by eye.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/com_apartment.h"
#include "core/files.h"
#include "core/text.h"
#include "install/manifest_mirrors.h"
#include "launcher/config/configuration_loading.h"
#include "launcher/config/settings_document.h"
#include "launcher/endtoend/launcher_copy.h"
#include "launcher/endtoend/screen_image.h"
#include "launcher/launch/starter_command_line.h"
#include "render/tests/render_test_support.h"
#include "testing/helper_process.h"
#include "testing/loopback.h"
#include "testing/temp_folder.h"
#include "testing/udp_responder.h"

namespace {

namespace fs = std::filesystem;
using lc::endtoend::CanvasBox;
using lc::endtoend::ScreenImage;
using lc::testing::gameServerScript;
using lc::testing::UdpResponder;
using nlohmann::json;
using namespace std::chrono_literals;

// Under load a start in a fresh prefix takes several seconds.
constexpr DWORD kModeLimitMs = 120000;

// A private copy of the built program whose configuration document the test
// may change before the start.
class ProgramCopy {
public:
    explicit ProgramCopy(const std::function<void(json&)>& change = {})
    {
        program_ = lc::endtoend::writeLauncherCopy(lc::testing::programFolder(), folder_.path());
        if (!change) return;
        json document = lc::endtoend::fixtureLauncherDocument(folder_ / L"game");
        change(document);
        lc::testing::writeFile(folder_ / L"config" / L"launcher.json", document.dump(2));
    }
    // Runs the program with arguments and returns its exit code; fails the
    // test when it does not end in time (a message box of a failed mode
    // would wait for a player).
    DWORD run(const std::vector<std::wstring>& arguments) const
    {
        lc::testing::HelperProcess process(program_, arguments);
        const DWORD code = process.wait(kModeLimitMs);
        EXPECT_NE(code, STILL_ACTIVE) << "the mode did not end";
        return code;
    }
    const fs::path& root() const { return folder_.path(); }
    const fs::path& program() const { return program_; }
    fs::path operator/(const fs::path& relative) const { return folder_ / relative; }
    std::wstring path(const char* name) const { return (folder_ / name).wstring(); }

private:
    // The copy's banner is a PNG picture.
    lc::ComApartment apartment_{COINIT_APARTMENTTHREADED};
    lc::testing::TempFolder folder_;
    fs::path program_;
};

json readReport(const fs::path& path)
{
    return json::parse(lc::testing::readFile(path));
}

json loopbackServer(int id, const char* name, int port)
{
    return {{"id", id}, {"name", name}, {"host", "127.0.0.1"}, {"port", port}, {"color", "#3b82f6"},
            {"maxOnline", 1000}};
}

// The header card's white fill is the first opaque white of the main screen.
bool headerCardShown(const ScreenImage& picture)
{
    return lc::endtoend::brightShare(picture, {85, 95, 30, 160}, 235) >= 0.9;
}

// ---- window self-check ------------------------------------------------------

TEST(SelfCheckProgram, WindowSmokeRunsTheTenCasesOnAHiddenProbe)
{
    const ProgramCopy copy;
    const DWORD code = copy.run({L"--window-smoke", copy.path("window.json")});
    const json report = readReport(copy / "window.json");
    ASSERT_EQ(report["checks"], 10);
    ASSERT_EQ(report["cases"].size(), 10u);
    std::vector<std::size_t> failed;
    for (std::size_t i = 0; i < 10; ++i)
        if (!report["cases"][i]["passed"].get<bool>()) failed.push_back(i + 1);
    // Wine answers no DWM non-client rendering query: the two cases that read
    // it fail there, and only those.
    const std::vector<std::size_t> expected =
        lc::rendertest::underWine() ? std::vector<std::size_t>{3, 4} : std::vector<std::size_t>{};
    EXPECT_EQ(failed, expected) << report.dump(2);
    EXPECT_EQ(report["failed"], failed.size());
    EXPECT_EQ(code, failed.empty() ? 0u : 1u);
}

// ---- launcher content check -------------------------------------------------

json contentDocument()
{
    return {{"schemaVersion", 1},
            {"servers", {loopbackServer(41, "Первый", 7801), loopbackServer(42, "Второй", 7802),
                         loopbackServer(43, "Третий", 7803)}},
            {"news", {{{"title", "Новость проверки"}, {"time", ""}, {"color", "#ffffff"}, {"url", ""}}}},
            {"events", json::array()},
            {"links", {{"website", ""}, {"forum", ""}, {"store", ""}, {"help", ""}, {"registration", ""}}}};
}

TEST(SelfCheckProgram, ApiCheckReportsTheFetchedDocumentAndDrawsThePictureAfterIt)
{
    const lc::ComApartment apartment(COINIT_APARTMENTTHREADED);
    const lc::testing::MirrorFolder mirror("program-api");
    mirror.write("api.json", contentDocument().dump());
    const std::string url = lc::wideToUtf8(mirror.httpsUrl("api.json"));
    const ProgramCopy copy([&](json& document) { document["launcherApiUrl"] = url; });

    EXPECT_EQ(copy.run({L"--api-check", copy.path("api.json"), L"--render", copy.path("after.png"), L"--width",
                        L"1000"}),
              0u);
    const json report = readReport(copy / "api.json");
    EXPECT_EQ(report["url"], url);
    EXPECT_EQ(report["success"], true) << report.dump(2);
    EXPECT_EQ(report["isolated"], true);
    EXPECT_EQ(report["servers"], 3);
    EXPECT_EQ(report["news"], 1);
    ASSERT_EQ(report["roster"].size(), 3u);
    EXPECT_EQ(report["roster"][2], json({{"id", 43}, {"name", "Третий"}, {"host", "127.0.0.1"}, {"port", 7803}}));
    EXPECT_FALSE(lc::testing::mirrorAccesses(mirror.name() + "/api.json").empty());

    const ScreenImage picture = lc::endtoend::loadPicture(copy / "after.png");
    EXPECT_EQ(picture.width, 1000u);
    EXPECT_EQ(picture.height, 666u);
    EXPECT_TRUE(headerCardShown(picture));
}

TEST(SelfCheckProgram, ApiCheckWithAFailingFetchEndsWithOneAndDrawsNothing)
{
    const lc::testing::MirrorFolder mirror("program-api-missing");
    const std::string url = lc::wideToUtf8(mirror.httpsUrl("absent.json"));
    const ProgramCopy copy([&](json& document) { document["launcherApiUrl"] = url; });

    EXPECT_EQ(copy.run({L"--api-check", copy.path("api.json"), L"--render", copy.path("after.png")}), 1u);
    const json report = readReport(copy / "api.json");
    EXPECT_EQ(report["success"], false);
    EXPECT_FALSE(report["error"].get<std::string>().empty());
    // The fixture's own roster stays.
    EXPECT_EQ(report["servers"], 2);
    EXPECT_FALSE(fs::exists(copy / "after.png"));
}

// ---- server queries ---------------------------------------------------------

TEST(SelfCheckProgram, QueryRosterAsksEveryServerOnce)
{
    UdpResponder answers(gameServerScript(123, 900));
    UdpResponder quiet(gameServerScript(std::nullopt));
    const ProgramCopy copy([&](json& document) {
        document["settings"]["queryServer"] = true;
        document["servers"] = {loopbackServer(11, "Отвечает", answers.port()), loopbackServer(12, "Молчит", quiet.port())};
    });

    EXPECT_EQ(copy.run({L"--query-roster", copy.path("roster.json")}), 0u);
    const json report = readReport(copy / "roster.json");
    EXPECT_EQ(report["protocol"], "SA-MP UDP i");
    ASSERT_EQ(report["servers"].size(), 2u);
    const json& reached = report["servers"][0];
    EXPECT_EQ(reached["name"], "Отвечает");
    EXPECT_EQ(reached["port"], answers.port());
    EXPECT_EQ(reached["reachable"], true);
    EXPECT_EQ(reached["players"], 123);
    EXPECT_EQ(reached["maxPlayers"], 900);
    const json& missed = report["servers"][1];
    EXPECT_EQ(missed["reachable"], false);
    EXPECT_FALSE(missed.contains("players"));
    EXPECT_GE(answers.requests(), 1);
}

TEST(SelfCheckProgram, QueryServerAsksTheGivenHostAndPort)
{
    UdpResponder answers(gameServerScript(77, 500));
    const ProgramCopy copy;
    EXPECT_EQ(copy.run({L"--query-server", copy.path("server.json"), L"--query-host", L"127.0.0.1", L"--query-port",
                        std::to_wstring(answers.port())}),
              0u);
    const json report = readReport(copy / "server.json");
    EXPECT_EQ(report["host"], "127.0.0.1");
    EXPECT_EQ(report["port"], answers.port());
    EXPECT_EQ(report["protocol"], "HTTPS aggregate with SA-MP UDP i fallback");
    EXPECT_EQ(report["reachable"], true) << report.dump(2);
    EXPECT_EQ(report["players"], 77);
    EXPECT_EQ(report["maxPlayers"], 500);
    EXPECT_GE(report["pingMs"].get<int>(), 0);
    EXPECT_EQ(report["admissionQueue"], false);
    EXPECT_EQ(answers.requests(), 1);
}

// The HTTPS switch stays on when a later "--query-server" names the path;
// a server that is not the project's has no public status to ask.
TEST(SelfCheckProgram, QueryServerOverHttpsOnlyNeverAsksTheGameServer)
{
    UdpResponder answers(gameServerScript(77, 500));
    const ProgramCopy copy;
    EXPECT_EQ(copy.run({L"--query-server-http", copy.path("first.json"), L"--query-server", copy.path("second.json"),
                        L"--query-host", L"127.0.0.1", L"--query-port", std::to_wstring(answers.port())}),
              1u);
    EXPECT_FALSE(fs::exists(copy / "first.json"));
    const json report = readReport(copy / "second.json");
    EXPECT_EQ(report, json({{"host", "127.0.0.1"},
                            {"port", answers.port()},
                            {"protocol", "HTTPS aggregate"},
                            {"reachable", false},
                            {"error", "Public server status is unavailable for this endpoint"}}));
    EXPECT_EQ(answers.requests(), 0);
}

// ---- launch check -----------------------------------------------------------

// Without "--isolated" the check reads the player's own state, not the
// copy's configuration, and writes none of it.
// The player's settings file of the run's prefix for the life of the test,
// naming a game folder of the test's own with the starter in it; whatever
// was there before comes back afterwards.
class PlayerSettings {
public:
    PlayerSettings() : file_(lc::settingsFilePath())
    {
        if (fs::exists(file_)) previous_ = lc::testing::readFile(file_);
        lc::testing::writeFile(game_ / L"tvlstarter.exe", "MZ");
        const json settings = {{"gamePath", lc::wideToUtf8(game_.path().wstring())}, {"nickname", "Ivan_Petrov"}};
        lc::testing::writeFile(file_, settings.dump(2));
        written_ = lc::testing::readFile(file_);
    }
    ~PlayerSettings()
    {
        if (previous_)
            lc::testing::writeFile(file_, *previous_);
        else
            fs::remove(file_);
    }
    const fs::path& file() const { return file_; }
    const fs::path& game() const { return game_.path(); }
    const std::string& written() const { return written_; }

private:
    fs::path file_;
    std::optional<std::string> previous_;
    lc::testing::TempFolder game_;
    std::string written_;
};

TEST(SelfCheckProgram, LaunchCheckReportsThePlayersCommandLineAndWritesNothing)
{
    const ProgramCopy copy;
    const PlayerSettings settings;

    EXPECT_EQ(copy.run({L"--launch-check", copy.path("launch.json")}), 0u);
    const json report = readReport(copy / "launch.json");

    lc::LauncherModel player;
    lc::loadLauncherConfiguration(player, copy.root(), false, json::object());
    const json expected =
        lc::launchCommand(player, [](const std::string& manifestUrl) { return lc::isOfficialManifestUrl(manifestUrl); });
    EXPECT_EQ(report, expected);
    EXPECT_EQ(report["nickname"], "Ivan_Petrov");
    EXPECT_EQ(report["workingDirectory"], lc::wideToUtf8(settings.game().wstring()));
    EXPECT_EQ(lc::testing::readFile(settings.file()), settings.written());
}

// ---- render views -----------------------------------------------------------

fs::path keptPicture(const std::wstring& name)
{
    return lc::testing::programFolder().parent_path() / L"screenshots" / (L"render-" + name + L".png");
}

using lc::endtoend::colourDistance;
using lc::endtoend::meanColour;
using lc::endtoend::Rgb;

// Regions of the native screens in canvas units.
constexpr CanvasBox kHeaderCard{85, 95, 30, 160};
constexpr CanvasBox kBanner{1400, 800, 800, 500};
constexpr CanvasBox kSecondServerBadge{130, 560, 90, 80};
constexpr CanvasBox kOldInterfaceCard{950, 410, 760, 110};
constexpr CanvasBox kNewInterfaceCard{1900, 410, 760, 110};
constexpr CanvasBox kSettingsPage{900, 200, 1900, 2000};
constexpr CanvasBox kPrivacyText{450, 600, 2600, 1100};
constexpr Rgb kSecondServerColour{255, 102, 204};
constexpr Rgb kInvertedBanner{255 - lc::endtoend::kFixtureBannerColour.r, 255 - lc::endtoend::kFixtureBannerColour.g,
                              255 - lc::endtoend::kFixtureBannerColour.b};

bool bannerShown(const ScreenImage& picture)
{
    return colourDistance(meanColour(picture, kBanner), lc::endtoend::kFixtureBannerColour) <= 30;
}

// A dialog covers the main screen or shades it.
bool mainScreenCovered(const ScreenImage& picture)
{
    return !headerCardShown(picture) && colourDistance(meanColour(picture, kBanner), lc::endtoend::kFixtureBannerColour) > 60;
}

// The filled primary button of a dialog, white caption included.
bool blueButtonAt(const ScreenImage& picture, CanvasBox box)
{
    const Rgb mean = meanColour(picture, box);
    return mean.b >= 180 && mean.b - mean.r >= 80;
}

// Share of the box's pixels that differ clearly between two pictures of
// the same size.
double differingShare(const ScreenImage& a, const ScreenImage& b, CanvasBox box)
{
    const auto x0 = static_cast<std::uint32_t>(box.x / lc::endtoend::kCanvasWidth * static_cast<float>(a.width));
    const auto y0 = static_cast<std::uint32_t>(box.y / lc::endtoend::kCanvasHeight * static_cast<float>(a.height));
    const auto x1 = static_cast<std::uint32_t>((box.x + box.width) / lc::endtoend::kCanvasWidth * static_cast<float>(a.width));
    const auto y1 = static_cast<std::uint32_t>((box.y + box.height) / lc::endtoend::kCanvasHeight * static_cast<float>(a.height));
    std::size_t differing = 0;
    for (std::uint32_t y = y0; y < y1; ++y)
        for (std::uint32_t x = x0; x < x1; ++x)
            if (colourDistance(a.at(x, y), b.at(x, y)) > 40) ++differing;
    return static_cast<double>(differing) / static_cast<double>((x1 - x0) * (y1 - y0));
}

// What the picture of one view must show where the player would look.
struct ViewCase {
    const wchar_t* view;
    bool (*shows)(const ScreenImage& picture);
};

const ViewCase kViews[] = {
    {L"main", [](const ScreenImage& p) {
         return headerCardShown(p) && bannerShown(p) &&
                colourDistance(meanColour(p, kSecondServerBadge), kSecondServerColour) <= 60;
     }},
    {L"no-such-view", [](const ScreenImage& p) { return headerCardShown(p) && bannerShown(p); }},
    // Queries are off in the fixture: the pass does not run and the main
    // screen is drawn as loaded.
    {L"main-live", [](const ScreenImage& p) { return headerCardShown(p) && bannerShown(p); }},
    // One server only: the second row is gone.
    {L"queue", [](const ScreenImage& p) {
         return headerCardShown(p) && colourDistance(meanColour(p, kSecondServerBadge), kSecondServerColour) > 100;
     }},
    // The chosen interface card is the highlighted one.
    {L"settings", [](const ScreenImage& p) {
         return mainScreenCovered(p) && meanColour(p, kNewInterfaceCard).r >= meanColour(p, kOldInterfaceCard).r + 20;
     }},
    {L"settings-old", [](const ScreenImage& p) {
         return mainScreenCovered(p) && meanColour(p, kOldInterfaceCard).r >= meanColour(p, kNewInterfaceCard).r + 20;
     }},
    {L"settings-bottom", mainScreenCovered},
    {L"settings-launch", mainScreenCovered},
    {L"accounts", [](const ScreenImage& p) { return mainScreenCovered(p) && blueButtonAt(p, {1800, 1270, 550, 100}); }},
    {L"login", [](const ScreenImage& p) { return mainScreenCovered(p) && blueButtonAt(p, {1800, 1270, 550, 100}); }},
    {L"packages", [](const ScreenImage& p) { return mainScreenCovered(p) && blueButtonAt(p, {1850, 1500, 700, 90}); }},
    {L"privacy", [](const ScreenImage& p) { return mainScreenCovered(p) && blueButtonAt(p, {500, 1850, 1600, 100}); }},
    {L"privacy-end", [](const ScreenImage& p) { return mainScreenCovered(p) && blueButtonAt(p, {500, 1850, 1600, 100}); }},
    // Only the failed session with its report offers the send button.
    {L"support-report",
     [](const ScreenImage& p) { return mainScreenCovered(p) && blueButtonAt(p, {1300, 1725, 1000, 90}); }},
    {L"help", [](const ScreenImage& p) {
         return mainScreenCovered(p) && lc::endtoend::contrastPixels(p, {584, 461, 975, 107}, 60) >= 15;
     }},
    // The random nickname button's orange.
    {L"nickname", [](const ScreenImage& p) {
         const Rgb mean = meanColour(p, {850, 1630, 700, 100});
         return mainScreenCovered(p) && mean.r >= 200 && mean.b <= 120;
     }},
    // The effect turns a snapshot of the screen into its negative.
    {L"easter-quietfern", [](const ScreenImage& p) {
         return meanColour(p, kHeaderCard).r <= 40 && colourDistance(meanColour(p, kBanner), kInvertedBanner) <= 40;
     }},
};

TEST(SelfCheckProgram, RenderDrawsEveryViewInItsState)
{
    const ProgramCopy copy;
    fs::create_directories(keptPicture(L"x").parent_path());
    std::map<std::wstring, ScreenImage> pictures;
    for (const ViewCase& c : kViews) {
        SCOPED_TRACE(lc::wideToUtf8(c.view));
        const fs::path picture = copy / (std::wstring(c.view) + L".png");
        ASSERT_EQ(copy.run({L"--render", picture.wstring(), L"--view", c.view}), 0u);
        fs::copy_file(picture, keptPicture(c.view), fs::copy_options::overwrite_existing);
        ScreenImage image = lc::endtoend::loadPicture(picture);
        EXPECT_EQ(image.width, 1392u);
        EXPECT_EQ(image.height, 928u);
        EXPECT_TRUE(c.shows(image)) << "see " << lc::wideToUtf8(keptPicture(c.view).wstring());
        pictures.emplace(c.view, std::move(image));
    }
    // The scrolled views show other parts of their page.
    EXPECT_GE(differingShare(pictures[L"settings"], pictures[L"settings-bottom"], kSettingsPage), 0.05);
    EXPECT_GE(differingShare(pictures[L"settings"], pictures[L"settings-launch"], kSettingsPage), 0.05);
    EXPECT_GE(differingShare(pictures[L"settings-launch"], pictures[L"settings-bottom"], kSettingsPage), 0.05);
    EXPECT_GE(differingShare(pictures[L"privacy"], pictures[L"privacy-end"], kPrivacyText), 0.05);
}

TEST(SelfCheckProgram, RenderDrawsAtTheClampedWidthWithTheHeightAtThreeToTwo)
{
    const ProgramCopy copy;
    const struct {
        const wchar_t* width;
        std::uint32_t pictureWidth;
        std::uint32_t pictureHeight;
    } cases[] = {
        {L"100", 720, 480},
        {L"5000", 3840, 2560},
        {L"1000", 1000, 666},
        {L"wide", 720, 480},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(lc::wideToUtf8(c.width));
        const fs::path picture = copy / "width.png";
        ASSERT_EQ(copy.run({L"--render", picture.wstring(), L"--width", c.width}), 0u);
        const ScreenImage image = lc::endtoend::loadPicture(picture);
        EXPECT_EQ(image.width, c.pictureWidth);
        EXPECT_EQ(image.height, c.pictureHeight);
        // The canvas is scaled to the picture: the same regions hold.
        EXPECT_TRUE(headerCardShown(image));
        EXPECT_TRUE(bannerShown(image));
    }
}

// A mode option without its value is no mode: the launcher opens its window.
TEST(SelfCheckProgram, ARenderOptionStandingLastLeavesTheLauncherToOpenNormally)
{
    const ProgramCopy copy;
    lc::endtoend::RunningLauncher launcher(copy.program(), {L"--isolated", L"--render"});
    launcher.waitForWindow(std::chrono::seconds(60));
    EXPECT_EQ(launcher.close(std::chrono::seconds(20)), 0u);
}

// With live queries on, "main-live" runs one pass first: the row shows the
// count the game server answered instead of the document's.
TEST(SelfCheckProgram, TheLiveMainViewShowsTheCountsOfOneQueryPass)
{
    UdpResponder answers(gameServerScript(999, 1000));
    const ProgramCopy copy([&](json& document) {
        document["settings"]["queryServer"] = true;
        json server = loopbackServer(11, "Северный", answers.port());
        server["online"] = 37;
        document["servers"] = {server};
    });
    ASSERT_EQ(copy.run({L"--render", copy.path("main.png")}), 0u);
    ASSERT_EQ(copy.run({L"--render", copy.path("live.png"), L"--view", L"main-live"}), 0u);
    EXPECT_GE(answers.requests(), 1);
    fs::copy_file(copy / "live.png", keptPicture(L"main-live-queried"), fs::copy_options::overwrite_existing);
    const ScreenImage main = lc::endtoend::loadPicture(copy / "main.png");
    const ScreenImage live = lc::endtoend::loadPicture(copy / "live.png");
    // The first row's count, right-aligned before the people icon.
    EXPECT_GE(differingShare(main, live, {707, 367, 235, 71}), 0.02);
    EXPECT_TRUE(headerCardShown(live));
}

}  // namespace
