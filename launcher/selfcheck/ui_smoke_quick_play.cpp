// Group of the game-folder flows for quick play: the command line's strict
// form, and quick plays that install, verify, update, fail and are
// cancelled, each leaving the launcher's own preferences as they were.
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "core/files.h"
#include "core/text.h"
#include "install/download_cache.h"
#include "launcher/app/dialog_ids.h"
#include "launcher/app/quick_play.h"
#include "launcher/selfcheck/smoke_fixture.h"
#include "launcher/selfcheck/ui_smoke_run.h"

namespace lc {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Quick play is run on a separate isolated App, with a manifest and a game folder of its own,
// first through the argument parser and then through whole launches. The chosen folder and
// nickname wait in pendingModel and reach the model only when a launch succeeds; the failed and
// cancelled runs at the end depend on the values an earlier success left there. One manifest file
// is rewritten between runs to offer a first release, an update, an invalid version and the valid
// one again.
constexpr const char* kFirstQuickVersion = "20261202-010000-tvl-quick";
constexpr const char* kSecondQuickVersion = "20261202-020000-tvl-quick";

// A rejection is an exception. An empty optional returned without one counts as not rejected.
bool quickPlayRejected(const std::vector<std::wstring>& arguments)
{
    try {
        parseQuickPlayArguments(arguments);
        return false;
    } catch (const std::exception&) {
        return true;
    }
}

// Holds the App by reference, so it must not outlive the App. The nickname is the one that stood
// first before any quick play.
struct QuickPlayFixture {
    App& app;
    fs::path folder;
    std::wstring originalNickname;

    // True only after a completed launch: nothing is pending, the server with id 1 is selected,
    // and the command line names both the player and this folder's starter. The first saved
    // nickname must be unchanged, which shows that the quick player did not displace it.
    bool launched() const
    {
        const auto index = static_cast<std::size_t>(app.model.selectedServer);
        return app.dialog == kNoDialog && !app.pendingModel && index < app.model.servers.size() &&
               app.model.servers[index].id == 1 && contains(app.launchCommandLine, L"Semen_Ulitin") &&
               contains(app.launchCommandLine, (folder / L"tvlstarter.exe").wstring()) &&
               !app.model.nicknames.empty() && app.model.nicknames[0] == originalNickname &&
               fileExists(folder / L"gta_sa.exe");
    }
};

// Relies on the order of the arguments: the folder at index 2, the nickname key at 3 and its value
// at 4. Each case alters its own copy.
void argumentCases(SmokeRun& run, const std::vector<std::wstring>& arguments, const fs::path& folder)
{
    bool accepted = false;
    try {
        // An empty optional leaves accepted false, just as an exception does. The input
        // semen_uLitin has to come back as Semen_Ulitin.
        const std::optional<QuickPlayRequest> request = parseQuickPlayArguments(arguments);
        accepted = request && sameFolder(request->gamePath, folder) && contains(request->nickname, L"Semen_Ulitin");
    } catch (const std::exception&) {
    }
    run.check("quick play accepts a quoted local folder and normalizes the nickname", accepted);

    std::vector<std::wstring> extra = arguments;
    extra.push_back(L"--query-host");
    extra.push_back(L"203.0.113.7");
    run.check("quick play rejects endpoint overrides and extra switches", quickPlayRejected(extra));

    std::vector<std::wstring> duplicate = arguments;
    // Overwrites the --nickname key, so --game-path stands in the list twice.
    duplicate[3] = L"--game-path";
    run.check("quick play rejects duplicate keys", quickPlayRejected(duplicate));

    std::vector<std::wstring> malformed = arguments;
    // The switch sits inside a single argument, so it tests the nickname's own rules and not the
    // count of arguments.
    malformed[4] = L"Semen_Ulitin -h 203.0.113.7";
    run.check("quick play rejects malformed nicknames", quickPlayRejected(malformed));

    // Built from pieces because a wide literal converted to a string would end at its first NUL,
    // and the part after it would be lost.
    const std::wstring withNul = std::wstring(L"C:\\Games") + L'\0' + L"other";
    bool allRejected = true;
    // Each path breaks a different rule: no drive, no folder, relative to a drive, a network
    // share, a device prefix, a parent step, a reserved device name, a file stream and an embedded
    // NUL. One accepted path is enough to fail the check.
    for (const std::wstring& path :
         {std::wstring(L"relative"), std::wstring(L"C:"), std::wstring(L"C:\\"), std::wstring(L"C:relative"),
          std::wstring(L"\\\\server\\game"), std::wstring(L"\\\\?\\C:\\Games"), std::wstring(L"C:\\Games\\..\\Else"),
          std::wstring(L"C:\\NUL"), std::wstring(L"C:\\game:stream"), withNul}) {
        std::vector<std::wstring> changed = arguments;
        changed[2] = path;
        allRejected = allRejected && quickPlayRejected(changed);
    }
    run.check("quick play restricts paths to unambiguous local game folders", allRejected);
}

}  // namespace

void runQuickPlayGroup(SmokeRun& run)
{
    std::unique_ptr<App> quick = isolatedSmokeApp(run.given);
    App& app = *quick;
    const fs::path manifest = run.fixture / L"quick.json";
    app.model.settings["manifestPath"] = wideToUtf8(manifest.wstring());
    // Both lists are reordered before anything is read from them. Index 0 and the fixture's
    // original nickname therefore refer to the entries now in front, which launched() compares
    // with later.
    if (app.model.servers.size() >= 2) std::swap(app.model.servers[0], app.model.servers[1]);
    if (app.model.nicknames.size() >= 2) std::swap(app.model.nicknames[0], app.model.nicknames[1]);
    app.model.selectedServer = 0;
    QuickPlayFixture fixture{app, run.fixture / L"Быстрый вход с пробелами",
                             app.model.nicknames.empty() ? std::wstring() : app.model.nicknames[0]};
    const std::vector<std::wstring> arguments = {L"--quick-play", L"--game-path", fixture.folder.wstring(),
                                                 L"--nickname", L"semen_uLitin"};
    argumentCases(run, arguments, fixture.folder);

    writeJsonAtomic(manifest, nullptr);
    const fs::path cache = fixture.folder / kDownloadCacheFolder;
    // Both game files have the content null, 4 bytes long, and so share one hash.
    const std::string nullHash = seedReadyCacheEntry(cache, nullptr, 0);
    seedReadyCacheEntry(cache, nullptr, 1);
    json quickManifest = {{"version", kFirstQuickVersion},
                          {"files", json::array({{{"path", "tvlstarter.exe"}, {"size", 4}, {"sha256", nullHash}},
                                                 {{"path", "gta_sa.exe"}, {"size", 4}, {"sha256", nullHash}}})}};
    writeJsonAtomic(manifest, quickManifest);

    // The same arguments passed in argumentCases. If the parser returned nothing, value() would
    // throw and end the group here.
    const QuickPlayRequest request = parseQuickPlayArguments(arguments).value();
    app.quickPlay(request);
    // Looks at the state between the call and the first finished task: work is running, nothing
    // has launched and the new preferences are still only pending.
    run.check("quick play starts installation before launching or committing preferences",
              busyOf(app) && app.launchCommandLine.empty() && app.pendingModel.has_value());
    finishTasks(app);
    run.check("quick play installs and resumes original VORN launch without a second click",
              fixture.launched() && recordedVersion(app, fixture.folder) == kFirstQuickVersion);

    // The folder now holds the offered version, so this run launches without an install. The
    // emptied command line makes sure the launch seen is a new one.
    app.launchCommandLine.clear();
    app.quickPlay(request);
    finishTasks(app);
    run.check("quick play launches a verified folder through the normal entry", fixture.launched());

    app.launchCommandLine.clear();
    // Only the version changes while the file entries stay the same, so the recorded version is
    // what shows that the update was applied.
    quickManifest["version"] = kSecondQuickVersion;
    writeJsonAtomic(manifest, quickManifest);
    app.quickPlay(request);
    finishTasks(app);
    run.check("quick play applies an update discovered after Play and automatically resumes it",
              fixture.launched() && recordedVersion(app, fixture.folder) == kSecondQuickVersion);

    // A copy is spoiled, because quickManifest is needed intact for the cancelled run.
    json invalid = quickManifest;
    invalid["version"] = "invalid";
    writeJsonAtomic(manifest, invalid);
    app.launchCommandLine.clear();
    const fs::path uninstalled = run.fixture / L"uninstalled";
    app.quickPlay({uninstalled, L"Another_Player"});
    finishTasks(app);
    // The model must still name the folder and player of the last successful run, not the ones
    // asked for here.
    run.check("failed quick installation keeps previous launcher preferences and never starts",
              app.dialog == kMessageDialog && !app.pendingModel && sameFolder(app.model.gamePath, fixture.folder) &&
                  contains(app.model.nickname, L"Semen_Ulitin") && app.launchCommandLine.empty() &&
                  !fileExists(uninstalled / L"gta_sa.exe"));

    // Removes the failure message and offers the valid manifest again, so that nothing but the
    // cancel can keep the next run from launching.
    app.dialog = kNoDialog;
    writeJsonAtomic(manifest, quickManifest);
    app.quickPlay({fixture.folder, L"Another_Player"});
    // Set after quickPlay has begun its work and before that work is finished, as when a player
    // cancels a running task.
    app.cancel = true;
    finishTasks(app);
    run.check("cancelled quick launch leaves the original nickname and releases the folder",
              !app.pendingModel && contains(app.model.nickname, L"Semen_Ulitin") && app.launchCommandLine.empty());
}

}  // namespace lc
