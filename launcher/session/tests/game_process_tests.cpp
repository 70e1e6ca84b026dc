/*
 * Checks how game processes are recognised, identified and tied to a folder. Name classes, path
 * keys and the record's folder test run on tables; listing and in-use checks run against real
 * processes, made by copying the helper program under a chosen name into a temporary folder and
 * starting it. Folders are compared by the key from normalizedPathKey, so the spelling of a path
 * must not matter. Other games may be running on the machine, so the tests look for their own
 * process id or ask about their own folder and never count the list.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>

#include "core/text.h"
#include "launcher/session/game_process.h"
#include "testing/helper_process.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using lc::testing::HelperProcess;
using lc::testing::TempFolder;

// Wider than isGameRelatedProcess: the two browser helpers are not related by that test, yet they
// too make a folder count as in use.
const wchar_t* const kListedNames[] = {
    L"gta_sa.exe",     L"brenova.exe",      L"trevalon.exe",      L"tvlstarter.exe",   L"tvlstarter_r.exe",
    L"qrdstarter.exe", L"qrdstarter_r.exe", L"brenovahelper.exe", L"trevalon_cef.exe", L"brenova_cef.exe",
};

std::string shown(const std::wstring& text)
{
    return lc::wideToUtf8(text);
}

// The test helper program copied under a game's name and started, posing as
// that game until the test ends.
HelperProcess startAs(const fs::path& folder, const std::wstring& name)
{
    fs::create_directories(folder);
    const fs::path program = folder / name;
    // FALSE lets the copy replace a file of that name. Windows refuses while that file is running,
    // and the throw then fails the test.
    if (!CopyFileW(lc::testing::helperProgram().c_str(), program.c_str(), FALSE))
        throw std::runtime_error("cannot copy the helper program");
    return HelperProcess(program, {L"sleep", L"60000"});
}

// Takes a new list on each call, so it can be asked before and after a process ends. It goes by id
// because a name could belong to someone else's process.
bool listed(DWORD processId)
{
    const auto list = lc::listGameProcesses();
    return std::any_of(list.processes.begin(), list.processes.end(),
                       [&](const lc::GameProcess& p) { return p.processId == processId; });
}

TEST(GameProcessNames, ClassifyTheTenNames)
{
    // The classes do not cover one another: brenovahelper.exe is related but neither game, starter
    // nor browser, and the browser helpers are not related. Upper case fails here because folding
    // the name is the caller's part.
    struct Case {
        std::wstring name;
        bool game, starter, browser, related;
    } cases[] = {
        {L"gta_sa.exe", true, false, false, true},           {L"brenova.exe", true, false, false, true},
        {L"trevalon.exe", true, false, false, true},         {L"tvlstarter.exe", false, true, false, true},
        {L"tvlstarter_r.exe", false, true, false, true},     {L"qrdstarter.exe", false, true, false, true},
        {L"qrdstarter_r.exe", false, true, false, true},     {L"brenovahelper.exe", false, false, false, true},
        {L"trevalon_cef.exe", false, false, true, false},    {L"brenova_cef.exe", false, false, true, false},
        {L"GTA_SA.EXE", false, false, false, false},  // the tests take lower-case names
        {L"gta_sa.exe.bak", false, false, false, false},     {L"gta-sa.exe", false, false, false, false},
        {L"trevalon_cef64.exe", false, false, false, false}, {L"", false, false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lc::isGameExecutable(c.name), c.game) << shown(c.name);
        EXPECT_EQ(lc::isStarterProcess(c.name), c.starter) << shown(c.name);
        EXPECT_EQ(lc::isBrowserHelperProcess(c.name), c.browser) << shown(c.name);
        EXPECT_EQ(lc::isGameRelatedProcess(c.name), c.related) << shown(c.name);
    }
}

TEST(PathKey, DropsLongPrefixTrailingSeparatorsAndCase)
{
    // A drive root keeps its separator, since c: alone would mean the current folder of that
    // drive. The long form of a network path gets its two leading backslashes back, and a bare
    // prefix leaves an empty key.
    struct Case {
        std::wstring full;
        std::wstring key;
    } cases[] = {
        {L"\\\\?\\C:\\Games\\GTA San Andreas", L"c:\\games\\gta san andreas"},
        {L"C:/Games/GTA San Andreas/", L"c:\\games\\gta san andreas"},
        {L"\\\\?\\UNC\\Server\\Share\\GTA", L"\\\\server\\share\\gta"},
        {L"\\\\?\\C:\\", L"c:\\"},
        {L"C:\\\\\\", L"c:\\"},
        {L"\\\\?\\", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(lc::pathKeyFromFullPath(c.full), c.key) << shown(c.full);
}

TEST(PathKey, ExistingFolderTypedAnyWayGivesItsFinalPathLowerCased)
{
    TempFolder temp;
    const fs::path folder = temp / L"GTA San Andreas";
    fs::create_directories(folder / L"sub");
    const std::wstring key = lc::normalizedPathKey(folder);
    ASSERT_FALSE(key.empty());
    EXPECT_EQ(key, lc::foldCaseWide(key));
    // Only the end is compared, because the path to the temporary folder may itself change when it
    // is resolved.
    EXPECT_TRUE(key.ends_with(L"\\gta san andreas")) << shown(key);

    std::wstring slashed = folder.native() + L"/";
    std::replace(slashed.begin(), slashed.end(), L'\\', L'/');
    std::wstring upper = folder.native();
    for (auto& c : upper) c = static_cast<wchar_t>(std::towupper(c));
    // All four spellings lead to one folder. If one gave another key, a game running there would
    // go unnoticed when the folder was typed that way.
    for (const std::wstring& typed :
         {slashed, upper, (folder / L"sub" / L"..").native(), L"\\\\?\\" + folder.native() + L"\\"}) {
        EXPECT_EQ(lc::normalizedPathKey(typed), key) << shown(typed);
    }
}

TEST(PathKey, CyrillicFolderTypedInOtherCaseGivesTheSameKey)
{
    TempFolder temp;
    fs::create_directories(temp / L"Игры" / L"ГТА");
    const std::wstring key = lc::normalizedPathKey(temp / L"Игры" / L"ГТА");
    ASSERT_FALSE(key.empty());
    // Every letter is typed in the opposite case, so the key has to follow the folder itself and
    // not the letters typed.
    EXPECT_EQ(lc::normalizedPathKey(temp / L"иГРЫ" / L"гта"), key);
}

TEST(PathKey, MissingPathFallsBackToAbsoluteLexicalForm)
{
    TempFolder temp;
    const std::wstring base = lc::normalizedPathKey(temp.path());
    // Nothing below temp exists, so the dots are resolved by text alone: Missing\.\Deeper\..\Game
    // becomes missing\game, still under the key of the existing parent.
    EXPECT_EQ(lc::normalizedPathKey(temp / L"Missing" / L"." / L"Deeper" / L".." / L"Game"), base + L"\\missing\\game");
    // An empty path stays empty and does not turn into the current folder.
    EXPECT_TRUE(lc::normalizedPathKey(L"").empty());
}

TEST(DosPath, MapsDeviceTargetsOnlyAtAComponentBoundary)
{
    wchar_t buffer[32768];
    // The device behind C: differs between machines, so it is asked for and not written down.
    ASSERT_NE(QueryDosDeviceW(L"C:", buffer, 32768), 0u);
    // Windows fills the buffer with a list of zero-ended strings; reading it as one string takes
    // the first, which is the current mapping.
    const std::wstring target = buffer;
    EXPECT_EQ(lc::dosPathFromDevicePath(target + L"\\Games\\gta_sa.exe"), L"C:\\Games\\gta_sa.exe");
    // With a target ending in Volume3 this asks about Volume30, another device that merely starts
    // with the same text. It may really exist under another letter, so the test only demands that
    // the answer is not C:.
    EXPECT_NE(lc::dosPathFromDevicePath(target + L"0\\Games\\gta_sa.exe").substr(0, 2), L"C:");
    EXPECT_EQ(lc::dosPathFromDevicePath(lc::foldCaseWide(target) + L"\\Games"), L"C:\\Games");
    EXPECT_EQ(lc::dosPathFromDevicePath(L"\\Device\\Mup\\Server\\Share\\gta_sa.exe"), L"\\\\Server\\Share\\gta_sa.exe");
    EXPECT_EQ(lc::dosPathFromDevicePath(L"\\Device\\NoSuchVolume\\gta_sa.exe"), L"");
}

TEST(GameProcessRecord, RunsInFolderOnlyDirectlyInIt)
{
    // The image's parent folder must equal the key. A subfolder, the folder above and gta-longer,
    // which shares the first letters, all fail.
    struct Case {
        std::wstring image;
        bool inFolder;
    } cases[] = {
        {L"c:\\games\\gta\\gta_sa.exe", true},
        {L"c:\\games\\gta\\cef\\trevalon_cef.exe", false},
        {L"c:\\games\\gta-longer\\gta_sa.exe", false},
        {L"c:\\games\\gta_sa.exe", false},
        {L"", false},
    };
    for (const auto& c : cases) {
        lc::GameProcess p;
        p.imagePath = c.image;
        p.imageKnown = !c.image.empty();
        EXPECT_EQ(p.runsInFolder(L"c:\\games\\gta"), c.inFolder) << shown(c.image);
    }
    // The key of a root already ends in a separator, so adding another before comparing would miss
    // this image.
    lc::GameProcess root;
    root.imagePath = L"c:\\gta_sa.exe";
    root.imageKnown = true;
    EXPECT_TRUE(root.runsInFolder(L"c:\\"));
}

TEST(GameProcessRecord, WithoutHandleCountsAsAliveAndUnplaced)
{
    // Without a handle there is nothing to ask, so the creation time stays 0 and the image
    // unknown. Such a process still counts as alive because its end cannot be seen.
    const lc::GameProcess p = lc::identifyGameProcess(4242, 7, L"GTA_SA.EXE", lc::lease());
    EXPECT_EQ(p.exeName, L"gta_sa.exe");
    EXPECT_EQ(p.creationTime, 0u);
    EXPECT_FALSE(p.imageKnown);
    EXPECT_TRUE(p.isAlive());
    EXPECT_FALSE(p.runsInFolder(L"c:\\games\\gta"));
}

TEST(GameProcessRecord, IdentifiesAStartedProcessByHandleAlone)
{
    TempFolder temp;
    HelperProcess game = startAs(temp / L"Game", L"gta_sa.exe");
    // The record's lease closes the handle it is given, so it gets a duplicate and the helper
    // keeps its own.
    HANDLE own = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), game.handle(), GetCurrentProcess(), &own, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    // The name is left empty on purpose: gta_sa.exe can then come only from the image behind the
    // handle.
    const lc::GameProcess p = lc::identifyGameProcess(game.id(), 0, L"", lc::lease(own));
    EXPECT_EQ(p.exeName, L"gta_sa.exe");
    EXPECT_TRUE(p.imageKnown);
    EXPECT_NE(p.creationTime, 0u);
    EXPECT_TRUE(p.runsInFolder(lc::normalizedPathKey(temp / L"Game")));
    EXPECT_TRUE(p.isAlive());
    TerminateProcess(game.handle(), 0);
    // Termination is only requested by the call above, so the end must be waited for. The same
    // record then answers differently, since isAlive asks the handle each time.
    game.wait(5000);
    EXPECT_FALSE(p.isAlive());
}

TEST(ListGameProcesses, ListsOnlyTheTenNamesInAnyLetterCase)
{
    TempFolder temp;
    HelperProcess upper = startAs(temp / L"Game", L"GTA_SA.EXE");
    HelperProcess other = startAs(temp / L"Game", L"gta-sa.exe");
    HelperProcess longer = startAs(temp / L"Game", L"trevalon_cef64.exe");
    const auto list = lc::listGameProcesses();
    EXPECT_TRUE(list.ok);
    const auto found = std::find_if(list.processes.begin(), list.processes.end(),
                                    [&](const lc::GameProcess& p) { return p.processId == upper.id(); });
    // Fatal, because found is dereferenced below.
    ASSERT_NE(found, list.processes.end());
    EXPECT_EQ(found->exeName, L"gta_sa.exe");
    EXPECT_EQ(found->parentProcessId, GetCurrentProcessId());
    EXPECT_EQ(found->imagePath, lc::normalizedPathKey(temp / L"Game" / L"GTA_SA.EXE"));
    EXPECT_FALSE(listed(other.id()));
    EXPECT_FALSE(listed(longer.id()));
}

TEST(ListGameProcesses, EndedProcessIsNotListed)
{
    TempFolder temp;
    HelperProcess game = startAs(temp / L"Game", L"gta_sa.exe");
    // Without this, the absence checked at the end could also mean that the process was never
    // seen.
    ASSERT_TRUE(listed(game.id()));
    TerminateProcess(game.handle(), 0);
    ASSERT_EQ(game.wait(5000), 0u);
    // The helper still holds its handle, so Windows keeps the process object although the process
    // has ended; the list must leave it out all the same.
    EXPECT_FALSE(listed(game.id()));
}

TEST(IsGameRunningIn, EveryListedNameInTheFolderMakesItInUse)
{
    TempFolder temp;
    const fs::path game = temp / L"Game";
    fs::create_directories(game);
    EXPECT_FALSE(lc::isGameRunningIn(game));
    for (const wchar_t* name : kListedNames) {
        // Lives for one pass, so each name is tried alone.
        HelperProcess running = startAs(game, name);
        EXPECT_TRUE(lc::isGameRunningIn(game)) << shown(name);
    }
    // Free again only if every copy has ended; a survivor would have made the later names pass
    // without being tested.
    EXPECT_FALSE(lc::isGameRunningIn(game));
}

TEST(IsGameRunningIn, SiblingFolderWithALongerNameDoesNotCount)
{
    TempFolder temp;
    const fs::path game = temp / L"Game";
    fs::create_directories(game);
    for (const wchar_t* name : kListedNames) {
        HelperProcess running = startAs(temp / L"Game-longer", name);
        EXPECT_FALSE(lc::isGameRunningIn(game)) << shown(name);
        // The same process seen from its own folder, which proves that the refusal above comes
        // from the folder and not from a process that was missed.
        EXPECT_TRUE(lc::isGameRunningIn(temp / L"Game-longer")) << shown(name);
    }
}

TEST(IsGameRunningIn, OtherLetterCaseOfNameAndFolderStillCounts)
{
    TempFolder temp;
    const fs::path game = temp / L"Game";
    for (const wchar_t* name : {L"GTA_SA.EXE", L"TvlStarter.exe", L"Trevalon_CEF.exe"}) {
        HelperProcess running = startAs(game, name);
        EXPECT_TRUE(lc::isGameRunningIn(game)) << shown(name);
        EXPECT_TRUE(lc::isGameRunningIn(temp / L"GAME")) << shown(name);
        EXPECT_TRUE(lc::isGameRunningIn(game.native() + L"\\")) << shown(name);
    }
}

TEST(IsGameRunningIn, ProcessesInASubfolderDoNotCount)
{
    TempFolder temp;
    const fs::path game = temp / L"Game";
    fs::create_directories(game);
    // Both names are on the list and both processes run, so only their place one level down keeps
    // them from counting.
    HelperProcess browser = startAs(game / L"cef", L"trevalon_cef.exe");
    HelperProcess starter = startAs(game / L"bin", L"tvlstarter.exe");
    EXPECT_FALSE(lc::isGameRunningIn(game));
}

TEST(IsGameRunningIn, UnrelatedNamesDoNotCount)
{
    TempFolder temp;
    const fs::path game = temp / L"Game";
    // These run directly in the folder, so only their names keep them from counting.
    HelperProcess a = startAs(game, L"gta-sa.exe");
    HelperProcess b = startAs(game, L"trevalon_cef64.exe");
    HelperProcess c = startAs(game, L"launcher.exe");
    EXPECT_FALSE(lc::isGameRunningIn(game));
}

TEST(IsGameRunningIn, FolderWithoutIdentityKeyCountsAsInUse)
{
    // An empty path has no key to compare with, and the answer then is in use: a folder that
    // cannot be identified is not reported as free.
    EXPECT_TRUE(lc::isGameRunningIn(fs::path()));
}

TEST(IsGameRunningIn, MissingFolderWithNothingRunningIsFree)
{
    TempFolder temp;
    // Unlike the empty path, a missing folder still gets a key from its text, so the question has
    // a real answer.
    EXPECT_FALSE(lc::isGameRunningIn(temp / L"never-made"));
}

}  // namespace
