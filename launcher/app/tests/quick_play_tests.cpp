/*
 * Follows a quick-play link from its argument list to a prepared launch. The parser tests hand
 * argument vectors and a posed drive-type function to parseQuickPlayArguments and compare the
 * request or the exception text. The entry test runs the whole launcher call and reads the message
 * box kept by the recording port. The remaining tests build an isolated or a player launcher,
 * start quick play on it and compare the model, the dialog, the task thread and pendingModel,
 * which holds the choices from before the link. In both fixtures the port must exist before the
 * App that uses it, so the order of members matters.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/paths_under_root.h"
#include "core/sha256.h"
#include "core/text.h"
#include "install/installed_state.h"
#include "launcher/app/dialog_ids.h"
#include "launcher/app/launcher_entry.h"
#include "launcher/app/quick_play.h"
#include "launcher/app/tests/app_fixture.h"
#include "launcher/app/tests/recording_ui_port.h"

namespace fs = std::filesystem;

namespace {

using lc::App;
using lc::QuickPlayRequest;
using lc::testing::RecordingUiPort;
using lc::testing::TempFolder;
using lc::testing::writeFile;

// Narrow text, as the parser's exception carries it. The launcher's dialogs and boxes hold wide
// strings, so tests that read those convert it with utf8ToWide first.
const std::string kUsage = lc::kQuickPlayUsageMessage;
const std::string kFolderRefused = lc::kQuickPlayFolderMessage;
// These three texts are spelled out here instead of being taken from the launcher, so a change of
// wording there shows up as a failing test.
constexpr wchar_t kNoServer[] = L"Сервер SELTIS отсутствует в списке лаунчера.";
constexpr wchar_t kSessionRuns[] = L"Перед быстрым входом завершите текущую игровую сессию.";
constexpr wchar_t kNoProfile[] = L"Для быстрого входа нужен актуальный профиль клиента TREVALON.";

// Drives this machine cannot show, posed by letter: N: a network share,
// O: an optical drive, R: removable; every other drive is fixed.
UINT posedDriveType(const std::wstring& root)
{
    struct Posed {
        wchar_t letter;
        UINT type;
    };
    constexpr Posed posed[] = {{L'N', DRIVE_REMOTE}, {L'O', DRIVE_CDROM}, {L'R', DRIVE_REMOVABLE}};
    for (const Posed& p : posed)
        if (!root.empty() && towupper(root[0]) == p.letter) return p.type;
    return DRIVE_FIXED;
}

std::vector<std::wstring> link(const std::wstring& folder, const std::wstring& nickname)
{
    // The well-formed five elements in their usual order, so that a case built with this differs
    // from a good link only in its folder or nickname.
    return {L"--quick-play", L"--game-path", folder, L"--nickname", nickname};
}

// The error text a parse ends with; empty when it returns.
std::string parseFailure(const std::vector<std::wstring>& arguments)
{
    try {
        (void)lc::parseQuickPlayArguments(arguments, posedDriveType);
    } catch (const std::exception& error) {
        // A parse that returns, with or without a request, leaves the result empty. A case that
        // expects a message therefore fails both when the link is accepted and when it is not seen
        // as quick play.
        return error.what();
    }
    return {};
}

TEST(QuickPlayArguments, ACommandLineWithoutTheOptionsIsNoQuickPlay)
{
    // For these lines the parser must return an empty optional and not throw, since the launcher
    // still has to start in its other modes.
    const std::vector<std::vector<std::wstring>> lines = {
        {},
        {L"--isolated", L"--render", L"view.png"},
        // Names compare exactly.
        {L"--Quick-Play", L"--GAME-PATH", L"C:\\Games", L"--Nickname", L"Semen_Ulitin"},
    };
    for (const auto& line : lines) EXPECT_FALSE(lc::parseQuickPlayArguments(line, posedDriveType));
}

TEST(QuickPlayArguments, RefusesEveryMalformedLinkWithItsMessage)
{
    const TempFolder base;
    // The same folder name passes in the acceptance test below, so a case that uses it here is
    // refused for its other elements.
    const std::wstring q = (base / L"Быстрый вход с пробелами").native();
    writeFile(base / L"game.txt", "not a folder");
    std::wstring withNul = (base / L"Games").native();
    // The NUL is pushed as a character because appending a literal would stop at it. The string
    // then holds the Games path, a NUL and "other"; code that reads it as a C string would see
    // just an ordinary folder.
    withNul.push_back(L'\0');
    withNul += L"other";
    struct Case {
        const char* name;
        std::vector<std::wstring> arguments;
        std::string message;
    };
    // The duplicate, missing-switch and missing-value cases all have the five elements of a good
    // link, so counting elements is not enough to refuse them. The expected text also tells which
    // check stopped the link: "C:" is not an absolute folder and gets the usage message, while
    // "C:\" is one but is a drive root and gets the folder message.
    const Case cases[] = {
        {"the switch alone", {L"--quick-play"}, kUsage},
        {"one element too many", {L"--quick-play", L"--game-path", q, L"--nickname", L"Semen_Ulitin", L"x"}, kUsage},
        {"an endpoint override behind it",
         {L"--quick-play", L"--game-path", q, L"--nickname", L"Semen_Ulitin", L"--query-host", L"evil.example"},
         kUsage},
        {"the folder twice", {L"--quick-play", L"--game-path", q, L"--game-path", L"Semen_Ulitin"}, kUsage},
        {"the switch twice", {L"--quick-play", L"--quick-play", L"--game-path", q, L"--nickname"}, kUsage},
        {"no switch", {L"--game-path", q, L"--nickname", L"Semen_Ulitin", L"--isolated"}, kUsage},
        {"an option without its value",
         {L"--quick-play", L"--nickname", L"Semen_Ulitin", L"x", L"--game-path"},
         kUsage},
        {"a nickname carrying starter options", link(q, L"Semen_Ulitin -h 203.0.113.9"), kUsage},
        {"a nickname without a surname", link(q, L"Semen"), kUsage},
        {"a name of one letter", link(q, L"S_Ulitin"), kUsage},
        {"a nickname of two underscores", link(q, L"Semen_Ulitin_Jr"), kUsage},
        {"a nickname in Cyrillic", link(q, L"Семён_Улитин"), kUsage},
        {"an empty nickname", link(q, L""), kUsage},
        {"a relative folder", link(L"relative", L"Semen_Ulitin"), kUsage},
        {"a drive without a separator", link(L"C:", L"Semen_Ulitin"), kUsage},
        {"a drive-relative folder", link(L"C:relative", L"Semen_Ulitin"), kUsage},
        {"a rooted folder without a drive", link(L"\\Games", L"Semen_Ulitin"), kUsage},
        {"a share", link(L"\\\\server\\game", L"Semen_Ulitin"), kUsage},
        {"a share written with slashes", link(L"//server/game", L"Semen_Ulitin"), kUsage},
        {"a device path", link(L"\\\\?\\C:\\Games", L"Semen_Ulitin"), kUsage},
        {"an existing file", link((base / L"game.txt").native(), L"Semen_Ulitin"), kUsage},
        {"a drive root", link(L"C:\\", L"Semen_Ulitin"), kFolderRefused},
        {"a drive root with a slash", link(L"C:/", L"Semen_Ulitin"), kFolderRefused},
        {"a network drive", link(L"N:\\Games", L"Semen_Ulitin"), kFolderRefused},
        {"an optical drive", link(L"O:\\Games", L"Semen_Ulitin"), kFolderRefused},
        {"a step out of the folder", link((base / L"Games\\..\\Else").native(), L"Semen_Ulitin"),
         "Unsafe path component"},
        {"a device name", link(L"C:\\NUL", L"Semen_Ulitin"), "Reserved Windows path"},
        {"a stream", link((base / L"game:stream").native(), L"Semen_Ulitin"), "Unsafe path component"},
        {"a NUL inside the folder", link(withNul, L"Semen_Ulitin"), "Unsafe manifest path"},
    };
    for (const Case& c : cases) {
        // The cases share one EXPECT_EQ, so the trace is what names the failing one.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseFailure(c.arguments), c.message);
    }
}

TEST(QuickPlayArguments, AcceptsALocalFolderInAnyOrderAndNormalisesTheNickname)
{
    const TempFolder base;
    // The expected folder is in canonical form because the parser returns it that way. The last
    // case passes the raw temporary path, which may be spelled differently, and expects the
    // canonical one. The folder q itself is not created, so the parser must accept a folder that
    // does not exist yet.
    const fs::path q = lc::weaklyCanonicalPath(base.path()) / L"Быстрый вход с пробелами";
    struct Case {
        const char* name;
        std::vector<std::wstring> arguments;
        fs::path folder;
        std::wstring nickname;
    };
    // Normalising raises the first letter of each name part and lowers the rest, so semen_uLitin
    // becomes Semen_Ulitin. On the folder side a trailing separator is dropped and forward slashes
    // become backslashes.
    const Case cases[] = {
        {"the usual order", link(q.native(), L"semen_uLitin"), q, L"Semen_Ulitin"},
        {"nickname, switch, folder",
         {L"--nickname", L"Semen_Ulitin", L"--quick-play", L"--game-path", q.native()},
         q,
         L"Semen_Ulitin"},
        {"a trailing separator", link(q.native() + L"\\", L"Semen_Ulitin"), q, L"Semen_Ulitin"},
        {"slashes", link((q / L"GTA").generic_wstring(), L"Semen_Ulitin"), q / L"GTA", L"Semen_Ulitin"},
        {"an existing folder", link(base.path().native(), L"Semen_Ulitin"), lc::weaklyCanonicalPath(base.path()),
         L"Semen_Ulitin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QuickPlayRequest> request = lc::parseQuickPlayArguments(c.arguments, posedDriveType);
        // ASSERT stops the test here on an empty optional, which the next lines would otherwise
        // dereference.
        ASSERT_TRUE(request);
        EXPECT_EQ(request->gamePath, c.folder);
        EXPECT_EQ(request->nickname, c.nickname);
    }
    // A removable drive holds a game folder as well as a fixed one.
    const auto removable = [](const std::wstring&) -> UINT { return DRIVE_REMOVABLE; };
    EXPECT_TRUE(lc::parseQuickPlayArguments(link(q.native(), L"Semen_Ulitin"), removable));
}

TEST(QuickPlayEntry, AMalformedQuickPlayEndsTheProcessBeforeAnyModeWithItsMessage)
{
    const TempFolder scratch;
    // The first two cases pass this path to a mode as its own argument, so its absence afterwards
    // shows that the mode did not get as far as writing it.
    const fs::path report = scratch / L"report.json";
    struct Case {
        const char* name;
        std::vector<std::wstring> arguments;
        std::wstring message;
    };
    const std::wstring usage = lc::utf8ToWide(kUsage);
    // A single one of the three options is enough to make a line a quick play: the first three
    // cases carry just --quick-play, --nickname and --game-path in turn, beside the option of
    // another mode.
    const Case cases[] = {
        {"interface self-check", {L"--ui-smoke", report.native(), L"--quick-play"}, usage},
        {"render", {L"--render", report.native(), L"--nickname", L"Semen_Ulitin"}, usage},
        {"isolated window", {L"--isolated", L"--game-path", L"C:\\Games"}, usage},
        {"window with a drive root", link(L"C:\\", L"Semen_Ulitin"), lc::utf8ToWide(kFolderRefused)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingUiPort port;
        // runLauncher is called inside the lambda so that what it throws reaches
        // runReportingErrors, which turns it into one box on the given port and exit code 1.
        const int code = lc::runReportingErrors(
            [&] { return lc::runLauncher(GetModuleHandleW(nullptr), SW_HIDE, c.arguments); }, port);
        EXPECT_EQ(code, 1);
        ASSERT_EQ(port.boxes.size(), 1u);
        EXPECT_EQ(port.boxes[0].text, c.message);
        EXPECT_EQ(port.boxes[0].caption, L"TREVALON");
        EXPECT_EQ(port.boxes[0].flags, static_cast<UINT>(MB_ICONERROR));
        // No mode ran.
        EXPECT_FALSE(fs::exists(report));
    }
}

// The bytes of a game folder that a local manifest publishes, so that an
// install verifies them without downloading anything.
struct PublishedFolder {
    // Declared first because the initialisers of folder and manifest read it.
    TempFolder place;
    // Canonical, because the tests compare it as plain text with the paths the launcher keeps in
    // its model.
    fs::path folder = lc::weaklyCanonicalPath(place.path()) / L"Быстрый вход с пробелами";
    fs::path manifest = place / L"quick.json";
    std::string version = "20261202-010000-tvl-quick";

    PublishedFolder()
    {
        // Both programs get the same four bytes, hence one digest and "size":4 twice in the
        // manifest. Other bytes of another length need both sizes changed as well, or the files no
        // longer match.
        const std::string bytes = "MZqp";
        const std::string digest = lc::sha256Bytes(bytes);
        writeFile(folder / L"tvlstarter.exe", bytes);
        writeFile(folder / L"gta_sa.exe", bytes);
        // The version and digest are pasted into the JSON without escaping, so the version must
        // not contain quotes or backslashes.
        writeFile(manifest, R"({"version":")" + version + R"(","files":[{"path":"tvlstarter.exe","size":4,"sha256":")" +
                                digest + R"("},{"path":"gta_sa.exe","size":4,"sha256":")" + digest + R"("}]})");
    }
};

// An isolated launcher whose servers are swapped, so that the project's
// server (id 1) is the second row.
struct IsolatedQuickPlay {
    // The order of these members counts: the port goes into the seams, the seams build the
    // launcher, and app refers to an object that the launcher owns.
    std::shared_ptr<RecordingUiPort> port = std::make_shared<RecordingUiPort>();
    lc::testing::IsolatedApp isolated{lc::testing::recordingSeams(port)};
    App& app = *isolated.app;
    PublishedFolder published;

    IsolatedQuickPlay()
    {
        // The settings are JSON and hold UTF-8, while the path is wide and has Cyrillic letters,
        // so it is converted.
        app.model.settings["manifestPath"] = lc::wideToUtf8(published.manifest.native());
        // With the rows swapped, the preselected row 0 is another server. Quick play then has to
        // find the project's server by its id; taking the first row or keeping the selection would
        // fail. The roster needs at least two servers for this.
        std::swap(app.model.servers[0], app.model.servers[1]);
        app.model.selectedServer = 0;
        // One nickname for each of the first two rows, both the same, so that a change to one row
        // stands out.
        app.model.nicknames = {L"Maxim_Orlov", L"Maxim_Orlov"};
        app.model.nickname = L"Maxim_Orlov";
        // Comes last, so that the installation state follows from the manifest and model values
        // set above.
        app.recomputeInstallation();
    }
    // What the UI thread does on each task's end, until no task follows.
    void finishTasks()
    {
        // onTaskFinished may start a follow-up task, such as launch preparation after an install,
        // which makes taskThread joinable again. The join must come first: the task's results are
        // then complete, and assigning a new thread to one that is still joinable would end the
        // process. The limit of eight keeps an endless chain of tasks from hanging the test.
        for (int step = 0; step < 8 && app.taskThread.joinable(); ++step) {
            app.taskThread.join();
            app.onTaskFinished();
        }
    }
};

TEST(QuickPlay, SelectsTheProjectServerNicknameAndFolderThenInstallsOrPlaysAndLaunches)
{
    struct Case {
        const char* name;
        bool installedFirst;
        const wchar_t* firstTask;
    };
    const Case cases[] = {
        {"a folder without a receipt is installed first", false, L"Получаем список файлов"},
        {"an installed current folder plays at once", true, L"Подготавливаем запуск"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IsolatedQuickPlay run;
        const fs::path q = run.published.folder;
        // The receipt has to be on disk before quickPlay runs, because its presence decides
        // whether the first task is an install or the launch preparation. It is tied to the
        // launcher's current manifest source, the same one that installedVersion is asked about
        // below.
        if (c.installedFirst)
            lc::writeInstalledState(q,
                                    lc::makeInstalledState(q, run.app.manifestSource(), run.published.version, false));
        // Taken before quickPlay replaces the model's folder; pendingModel must still hold this
        // value afterwards.
        const std::wstring savedFolder = run.app.model.gamePath;

        run.app.quickPlay({q, L"Semen_Ulitin"});
        // This is a row, not an id: the swap in the fixture put the server with id 1 into row 1,
        // as the next line confirms.
        EXPECT_EQ(run.app.model.selectedServer, 1);
        EXPECT_EQ(run.app.model.servers[1].id, 1);
        EXPECT_EQ(run.app.model.nickname, L"Semen_Ulitin");
        // Only the nickname in the project server's row changes; the one in row 0 stays the
        // player's.
        EXPECT_EQ(run.app.model.nicknames, (std::vector<std::wstring>{L"Maxim_Orlov", L"Semen_Ulitin"}));
        EXPECT_EQ(run.app.model.settings["selectedServerId"], 1);
        EXPECT_EQ(run.app.model.gamePath, q.native());
        EXPECT_EQ(run.app.model.executable, (q / L"tvlstarter.exe").native());
        // The player's own folder and nickname are set aside here while the model carries the
        // link's, which is what lets them come back later.
        ASSERT_TRUE(run.app.pendingModel);
        EXPECT_EQ(run.app.pendingModel->gamePath, savedFolder);
        EXPECT_EQ(run.app.pendingModel->nickname, L"Maxim_Orlov");
        {
            // The task is already on its own thread, so its state is read under the mutex. The
            // block ends before finishTasks, because joining a task that waits for this same mutex
            // would never return.
            std::lock_guard lock(run.app.taskMutex);
            EXPECT_TRUE(run.app.busy);
            EXPECT_EQ(run.app.taskTitle, c.firstTask);
        }
        run.finishTasks();
        // The streamed message text puts the launcher's own error into the test output when a
        // dialog is open.
        EXPECT_EQ(run.app.dialog, lc::kNoDialog) << lc::wideToUtf8(run.app.messageText);
        EXPECT_NE(run.app.launchCommandLine.find(L"Semen_Ulitin"), std::wstring::npos);
        EXPECT_NE(run.app.launchCommandLine.find((q / L"tvlstarter.exe").native()), std::wstring::npos);
        // In the first case this receipt comes from the install task; in the second it is the one
        // written above, which play must leave valid.
        EXPECT_EQ(lc::installedVersion(q, run.app.manifestSource()), run.published.version);
        // An isolated copy asks nothing: it never holds the player's folder.
        EXPECT_TRUE(run.port->boxes.empty());
    }
}

TEST(QuickPlay, RefusalsBeforeAnyChangeLeaveTheModelAsItWas)
{
    struct Case {
        const char* name;
        bool dropProjectServer;
        std::wstring nickname;
        std::wstring message;
    };
    const Case cases[] = {
        {"a roster without the project's server", true, L"Semen_Ulitin", kNoServer},
        // A request built by other code than the parser still meets the rule.
        {"a nickname the rule refuses", false, L"Semen_Ulitin -h 203.0.113.9", lc::utf8ToWide(kUsage)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IsolatedQuickPlay run;
        // Row 1 is the project's server after the fixture's swap; the other servers stay, so the
        // list is not empty.
        if (c.dropProjectServer) run.app.model.servers.erase(run.app.model.servers.begin() + 1);
        // A full copy by value, so later changes to the launcher's model do not reach it.
        const lc::LauncherModel before = run.app.model;
        lc::beginQuickPlay(run.app, {run.published.folder, c.nickname});
        EXPECT_EQ(run.app.dialog, lc::kMessageDialog);
        EXPECT_EQ(run.app.messageTitle, L"Не удалось начать вход на SELTIS");
        EXPECT_EQ(run.app.messageText, c.message);
        // Nothing was set aside, since both refusals come before quick play touches the model.
        EXPECT_FALSE(run.app.pendingModel);
        EXPECT_EQ(run.app.model.gamePath, before.gamePath);
        EXPECT_EQ(run.app.model.nickname, before.nickname);
        EXPECT_EQ(run.app.model.selectedServer, before.selectedServer);
        EXPECT_FALSE(run.app.taskThread.joinable());
    }
}

// A player's launcher with private settings, registry and process walk: the
// project's starter profile on the official build, saved game folder and
// nickname of its own.
struct PlayerQuickPlay {
    std::shared_ptr<RecordingUiPort> port = std::make_shared<RecordingUiPort>();
    // Shared with the snapshot seam, so a test can add a process after the launcher has been built
    // and the next snapshot will contain it.
    std::shared_ptr<lc::GameProcessList> running = std::make_shared<lc::GameProcessList>();
    TempFolder saved;
    // seams() is called while this object is still being built. It reads only port and running,
    // which are therefore declared above; moving them below this line would use them before they
    // exist.
    lc::testing::PlayerApp player{seams()};
    App& app = *player.app;
    PublishedFolder published;

    lc::AppSeams seams() const
    {
        lc::AppSeams seams = lc::testing::recordingSeams(port);
        // The lambda owns its own reference to the list and reads the contents at each call, not
        // once when the seam is made.
        seams.preLaunchSnapshot = [running = running](const fs::path& folder) {
            lc::PreLaunchSnapshot snapshot;
            snapshot.gameFolder = folder.native();
            snapshot.processes = *running;
            return snapshot;
        };
        return seams;
    }
    PlayerQuickPlay()
    {
        app.model.gamePath = saved.path().native();
        app.model.nickname = L"Maxim_Orlov";
        // One entry per server row, whatever the size of the roster.
        app.model.nicknames.assign(app.model.servers.size(), L"Maxim_Orlov");
        // Writes settings.json with these values, which gives settingsText a file to read and the
        // tests a state to compare with.
        app.saveSettings();
    }
    std::string settingsText() const { return lc::readFileText(player.user / L"settings.json"); }
    // The link's folder as an installed copy of the newest known build.
    void installLinkFolder()
    {
        const std::string source = app.manifestSource();
        // Naming the newest known version makes the folder count as current, so Play can begin at
        // once without an install task.
        lc::writeInstalledState(published.folder,
                                lc::makeInstalledState(published.folder, source, app.newestKnownVersion(source), true));
    }
};

TEST(QuickPlay, AFolderOtherThanTheSavedOneWaitsForThePlayersConsent)
{
    struct Case {
        const char* name;
        bool savedIsTheLink;
        int answer;
        bool asked;
        bool plays;
    };
    // The first case answers IDNO on purpose: if the launcher asked after all, that answer would
    // stop play and the case would fail.
    const Case cases[] = {
        {"the saved folder itself is not asked about", true, IDNO, false, true},
        {"another folder the player accepts", false, IDYES, true, true},
        {"another folder the player declines", false, IDNO, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerQuickPlay run;
        run.installLinkFolder();
        fs::path link = run.published.folder;
        if (c.savedIsTheLink) {
            run.app.model.gamePath = link.native();
            // Another spelling of the same folder is still that folder.
            std::wstring upper = link.native();
            for (wchar_t& ch : upper) ch = towupper(ch);
            link = upper;
        }
        const std::string settingsBefore = run.settingsText();
        const lc::LauncherModel before = run.app.model;
        run.port->boxAnswer = c.answer;

        run.app.quickPlay({link, L"Semen_Ulitin"});
        // The player is asked at most once. ASSERT guards the reads of boxes[0] below.
        ASSERT_EQ(run.port->boxes.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_NE(run.port->boxes[0].text.find(link.native()), std::wstring::npos);
            // The mask drops the icon and default-button bits, so only the set of buttons is
            // compared. IDYES and IDNO are answers that a Yes/No box can give.
            EXPECT_EQ(run.port->boxes[0].flags & MB_TYPEMASK, static_cast<UINT>(MB_YESNO));
        }
        if (c.plays) {
            // Play begins with the privacy notice, from the link's choices,
            // which stay out of the settings file.
            EXPECT_EQ(run.app.dialog, lc::kPrivacyDialog);
            EXPECT_TRUE(run.app.playPending);
            EXPECT_EQ(run.app.model.nickname, L"Semen_Ulitin");
            ASSERT_TRUE(run.app.pendingModel);
            // While pendingModel is set, even an explicit save must leave the settings file
            // exactly as it was.
            run.app.saveSettings();
            EXPECT_EQ(run.settingsText(), settingsBefore);
            // Ends the temporary state: the player's nickname and folder return to the model in
            // place of the link's.
            run.app.commitPendingSettings();
            EXPECT_EQ(run.app.model.nickname, L"Maxim_Orlov");
            EXPECT_EQ(run.app.model.gamePath, before.gamePath);
        } else {
            // Declining is not an error, so no message dialog follows it.
            EXPECT_EQ(run.app.dialog, lc::kNoDialog);
            EXPECT_FALSE(run.app.pendingModel);
            EXPECT_EQ(run.app.model.nickname, before.nickname);
            EXPECT_EQ(run.app.model.gamePath, before.gamePath);
            EXPECT_EQ(run.app.model.settings, before.settings);
            EXPECT_EQ(run.settingsText(), settingsBefore);
        }
        // No task runs in the accepted cases either, because play waits at the privacy notice.
        EXPECT_FALSE(run.app.taskThread.joinable());
    }
}

TEST(QuickPlay, APlayerLauncherRefusesARunningGameAndAStaleProfile)
{
    // A game already running: refused before anything is asked or changed.
    {
        PlayerQuickPlay run;
        lc::GameProcess game;
        game.processId = 4242;
        game.exeName = L"gta_sa.exe";
        // The launcher already exists, but its snapshot seam reads this shared list when called
        // and so reports the game.
        run.running->processes.push_back(game);
        lc::beginQuickPlay(run.app, {run.published.folder, L"Semen_Ulitin"});
        EXPECT_EQ(run.app.messageText, kSessionRuns);
        EXPECT_TRUE(run.port->boxes.empty());
        EXPECT_FALSE(run.app.pendingModel);
        EXPECT_EQ(run.app.model.nickname, L"Maxim_Orlov");
    }
    // A content address that is not the project's own: the settings from
    // before the quick play return with the message.
    {
        PlayerQuickPlay run;
        // The link's folder is not the saved one, so the consent question comes first; Yes is
        // needed to get as far as the profile check.
        run.port->boxAnswer = IDYES;
        run.app.model.settings["launcherApiUrl"] = "https://127.0.0.1/launcher.json";
        const std::wstring savedFolder = run.app.model.gamePath;
        lc::beginQuickPlay(run.app, {run.published.folder, L"Semen_Ulitin"});
        EXPECT_EQ(run.app.dialog, lc::kMessageDialog);
        EXPECT_EQ(run.app.messageTitle, L"Не удалось начать вход на SELTIS");
        EXPECT_EQ(run.app.messageText, kNoProfile);
        // The set-aside choices have gone back into the model, so a later save writes the player's
        // own values and not the link's.
        EXPECT_FALSE(run.app.pendingModel);
        EXPECT_EQ(run.app.model.nickname, L"Maxim_Orlov");
        EXPECT_EQ(run.app.model.gamePath, savedFolder);
        EXPECT_FALSE(run.app.taskThread.joinable());
    }
}

}  // namespace
