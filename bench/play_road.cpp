// The Play road's own cost, from "Play" to the game's start, on an
// up-to-date synthetic game folder installed from the run's local mirror
// with the stand-in program as its starter and its game: the start-up check
// against the delivered catalog, the pre-launch snapshot, the launch marker,
// the start sequence (which starts the starter, which starts the game) and
// the session tracker polled until it sees the game. The ceiling is a plain
// CreateProcess of the same starter with the same command line in the same
// folder, which starts the same game: only what any start must spend on
// Windows's (here Wine's) process creation. The two alternate over several
// rounds; every game is ended before the next round.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/benchmark_main.h"
#include "bench/support/rounds.h"
#include "core/com_apartment.h"
#include "core/text.h"
#include "install/manifest_mirrors.h"
#include "install/startup_catalog.h"
#include "install/startup_check.h"
#include "install/tests/install_fixture.h"
#include "launcher/launch/code_integrity_message.h"
#include "launcher/launch/d3d9on12_crash.h"
#include "launcher/launch/start_sequence.h"
#include "launcher/launch/starter_command_line.h"
#include "launcher/launch/starter_profile.h"
#include "launcher/session/game_process.h"
#include "launcher/session/game_session.h"
#include "launcher/session/launch_marker.h"
#include "launcher/session/prelaunch_snapshot.h"
#include "testing/fake_program.h"
#include "testing/temp_folder.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using nlohmann::json;
constexpr int kRounds = 7;
constexpr DWORD kGameStartWait = 30000;
// The starter's UDP port is fixed in the launcher; the bench waits on one of
// its own so that no test of the shared machine holds it up.
constexpr std::uint16_t kBenchStarterPort = 47391;

// Milliseconds from "Play" to the end of each step of one engine round.
struct RoadTimes {
    double startupCheck = 0;
    double snapshot = 0;
    double marker = 0;
    double startSequence = 0;  // the starter's process exists
    double gameStarted = 0;    // the game signalled that it runs
    double sessionSawGame = 0;
    int polls = 0;
};

double millisecondsSince(Clock::time_point began)
{
    return lc::bench::secondsSince(began) * 1000;
}

std::uint64_t tickMs()
{
    return GetTickCount64();
}

// The game folder, its plan and what a start of it is given.
class RoadFolder {
public:
    RoadFolder()
    {
        lc::testing::SyntheticBuild build =
            lc::testing::firstBuild(lc::testing::gameRecipe(300, 0), lc::testing::buildVersion(1));
        lc::testing::shipFakeProgramAsStarterAndGame(build);
        version_ = build.version;
        mirror_.publish(build);
        std::atomic_bool cancel{false};
        const lc::Manifest manifest =
            lc::remoteManifest(lc::utf8ToWide(mirror_.sourceUrl()), cancel, {}, build.version);
        lc::testing::installFrom(game_, manifest, mirror_.sourceUrl());
        lc::testing::writeFile(catalog_, lc::startupCatalogDocument(lc::startupSubset(manifest)).dump(2));
        // The F1 help step of the start sequence keeps a copy of the game's help image.
        lc::testing::writeFile(game_ / L"trevalon" / L"f1_help_overlay.png", "game help image");
        std::printf("synthetic game: %zu files, start-up catalog of %zu\n", manifest.files.size(),
                    lc::startupSubset(manifest).files.size());
    }

    lc::LauncherModel model() const
    {
        lc::LauncherModel m;
        m.settings = {{"launchProfile", std::string(lc::kStarterLaunchProfile)},
                      {"gameManifestUrl", mirror_.sourceUrl()}};
        m.gamePath = game_.native();
        lc::Server server;
        server.host = L"127.0.0.1";
        server.port = 7777;
        m.servers = {server};
        m.nickname = L"maxim_orlov";
        return m;
    }

    lc::StartSeams seams() const
    {
        lc::StartSeams s;
        const std::string official = mirror_.sourceUrl();
        s.isOfficialManifestUrl = [official](const std::string& url) { return url == official; };
        s.starterUdpPort = kBenchStarterPort;
        return s;
    }

    // The starter starts the game at once and leaves; the game signals
    // ready and stays until the round ends it.
    void planRound(const lc::testing::ReadyEvent& gameReady) const
    {
        plan_.write(json::array({
            {{"when", "tvlstarter.exe"}, {"startProgram", "gta_sa.exe"}, {"exitCode", 0}},
            {{"when", "gta_sa.exe"}, {"readyEvent", gameReady.name()}, {"sleepMs", 120000}},
        }));
    }

    // The whole road from "Play" to the session that sees the game.
    RoadTimes play() const
    {
        const lc::testing::ReadyEvent gameReady;
        planRound(gameReady);
        const lc::testing::ProgramsOfFolderEnd endOfRound(game_);
        RoadTimes t;
        const auto began = Clock::now();
        // The game's start is taken by a thread of its own, so that it is
        // not rounded up to the end of the poll that was running then.
        std::atomic<double> gameStarted{0};
        std::jthread watcher([&] {
            if (gameReady.wait(kGameStartWait)) gameStarted = millisecondsSince(began);
        });

        std::atomic_bool cancel{false};
        lc::InstallEnvironment environment;
        environment.isGameRunning = [](const fs::path& folder) { return lc::isGameRunningIn(folder); };
        lc::GameStartupCheck check =
            lc::prepareGameStartup(game_, mirror_.sourceUrl(), version_, catalog_, cancel, 0, {}, environment);
        if (!check.lock) throw std::runtime_error("the start-up check did not clear the folder for a start");
        t.startupCheck = millisecondsSince(began);

        // The launch task's own thread state and refusal of a second session.
        const lc::ComApartment apartment(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        if (FAILED(apartment.result())) throw std::runtime_error("COM did not start on the launch thread");
        lc::PreLaunchSnapshot snapshot = lc::takePreLaunchSnapshot(game_);
        if (snapshot.otherSessionRunning())
            throw std::runtime_error("another game session runs on this machine; the road would refuse to start");
        t.snapshot = millisecondsSince(began);
        const lc::LaunchMarker marker = lc::createLaunchMarker(game_);
        t.marker = millisecondsSince(began);

        bool dxvk = false;
        lc::LaunchOptions options;
        options.requestUiStatus = true;
        std::mutex statusMutex;
        std::wstring status;
        options.progress = [&](const std::wstring& text) {
            const std::lock_guard hold(statusMutex);
            status = text;
        };
        lc::StartedProcess started =
            lc::startGameProcess(model(), enbBackups_.path(), &dxvk, nullptr, std::move(options), seams());
        t.startSequence = millisecondsSince(began);

        lc::GameSession session;
        session.seams.startupCrashTest = lc::isD3d9On12StartupCrash;
        session.seams.codeIntegrityMessage = lc::codeIntegrityLaunchMessage;
        session.begin(lc::StarterProcess{std::move(started.handle), started.processId, started.uiStatus},
                      std::move(snapshot), tickMs());
        int state = lc::kSessionStarting;
        const auto deadline = Clock::now() + std::chrono::milliseconds(kGameStartWait);
        while (state == lc::kSessionStarting && Clock::now() < deadline) {
            state = session.poll(tickMs());
            ++t.polls;
        }
        t.sessionSawGame = millisecondsSince(began);
        watcher.join();
        t.gameStarted = gameStarted;
        if (state != lc::kSessionRunning)
            throw std::runtime_error("the session did not see the game (state " + std::to_string(state) + "): " +
                                     lc::wideToUtf8(session.message));
        check.lock->release();
        return t;
    }

    // The ceiling: the same starter, command line and folder through a bare
    // CreateProcess, until the game it starts signals that it runs.
    double rawStart() const
    {
        const lc::testing::ReadyEvent gameReady;
        planRound(gameReady);
        const lc::testing::ProgramsOfFolderEnd endOfRound(game_);
        const lc::LauncherModel prepared = lc::applyStarterProfile(model(), seams().isOfficialManifestUrl);
        std::wstring commandLine = lc::buildGameCommandLine(prepared);
        const auto began = Clock::now();
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        if (!CreateProcessW(prepared.executable.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            game_.c_str(), &startup, &started))
            throw std::runtime_error("the raw start failed (Windows " + std::to_string(GetLastError()) + ")");
        const lc::UniqueHandle process(started.hProcess);
        const lc::UniqueHandle thread(started.hThread);
        if (!gameReady.wait(kGameStartWait)) throw std::runtime_error("the raw start's starter started no game");
        return millisecondsSince(began);
    }

private:
    lc::testing::OfficialMirror mirror_;
    lc::testing::TempFolder temp_;
    lc::testing::TempFolder enbBackups_;
    lc::testing::FakePlan plan_;
    fs::path game_ = temp_ / L"game";
    fs::path catalog_ = temp_ / L"assets" / L"game-startup.json";
    std::string version_;
};

double medianOf(std::vector<double> values)
{
    lc::bench::Rounds rounds;
    for (double v : values) rounds.add(v);
    return rounds.median();
}

// The session may see the game's process before its program runs (Wine
// spends most of a start loading it), so the last two steps are each timed
// from the end of the start sequence.
void printSteps(const std::vector<RoadTimes>& rounds)
{
    constexpr std::size_t kPlay = SIZE_MAX;
    const struct {
        const char* name;
        double RoadTimes::*at;
        std::size_t after;  // the step it follows
    } steps[] = {
        {"start-up check", &RoadTimes::startupCheck, kPlay},
        {"pre-launch snapshot", &RoadTimes::snapshot, 0},
        {"launch marker", &RoadTimes::marker, 1},
        {"start sequence", &RoadTimes::startSequence, 2},
        {"session saw the game", &RoadTimes::sessionSawGame, 3},
        {"game started", &RoadTimes::gameStarted, 3},
    };
    std::printf("the road's steps, median over %zu rounds (from Play to the step's end, and the step alone):\n",
                rounds.size());
    for (const auto& step : steps) {
        std::vector<double> ends, lengths;
        for (const RoadTimes& r : rounds) {
            ends.push_back(r.*step.at);
            lengths.push_back(r.*step.at - (step.after == kPlay ? 0 : r.*steps[step.after].at));
        }
        std::printf("  %-22s at %8.1f ms   step %8.1f ms\n", step.name, medianOf(ends), medianOf(lengths));
    }
    std::vector<double> polls;
    for (const RoadTimes& r : rounds) polls.push_back(r.polls);
    std::printf("  session polls until the game was seen: median %.0f\n", medianOf(polls));
}

}  // namespace

int wmain()
{
    return lc::bench::runBenchmark("play_road", [] {
        const RoadFolder folder;
        std::vector<RoadTimes> road;
        // The road is done once the game runs and the session has seen it.
        const lc::bench::Comparison c = lc::bench::alternate(
            kRounds,
            [&] {
                road.push_back(folder.play());
                return std::max(road.back().gameStarted, road.back().sessionSawGame) / 1000;
            },
            [&] { return folder.rawStart() / 1000; });
        printSteps(road);
        std::printf("Play to the running game seen by the session against a raw CreateProcess of the starter to the\n"
                    "running game, %d rounds alternating:\n",
                    kRounds);
        const struct {
            const char* name;
            const lc::bench::Rounds* rounds;
        } sides[] = {{"Play road", &c.engine}, {"raw start (ceiling)", &c.ceiling}};
        for (const auto& side : sides)
            std::printf("  %-22s best %8.1f ms   median %8.1f ms\n", side.name, side.rounds->best() * 1000,
                        side.rounds->median() * 1000);
        std::printf("  ceiling / road: %.3f best, %.3f median; the road's own cost %.1f ms (medians)\n",
                    c.ceiling.best() / c.engine.best(), c.ceiling.median() / c.engine.median(),
                    (c.engine.median() - c.ceiling.median()) * 1000);
        std::fflush(stdout);
        return 0;
    });
}
