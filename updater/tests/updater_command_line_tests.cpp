// The entry's ways to run, as a table of command lines against exit codes and
// the message that reached the user, for both builds.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/com_apartment.h"
#include "core/text.h"
#include "testing/temp_folder.h"
#include "updater/release_modes.h"
#include "updater/updater_entry.h"
#include "updater/updater_options.h"
#include "updater/updater_window.h"

namespace {

namespace fs = std::filesystem;
using lc::testing::TempFolder;

// What the fake release modes saw.
struct ModeCalls {
    // Counts calls, so a test can tell "ran once" from "did not run".
    int selfUpdates = 0;
    // The record path, then the installer path, of the latest check; empty means the check was not
    // called.
    std::vector<std::wstring> verified;
    int selfUpdateResult = 0;
    bool verifyThrows = false;
};
// Global because the fakes are plain functions with no object to write to. A test that reads it
// must reset it first, or it sees the calls of an earlier test.
ModeCalls calls;

int fakeSelfUpdate()
{
    ++calls.selfUpdates;
    return calls.selfUpdateResult;
}

void fakeVerifyRelease(const std::wstring& record, const std::wstring& installer)
{
    // Stored before the throw below, so the paths can be checked for a failing run too.
    calls.verified = {record, installer};
    if (calls.verifyThrows) throw std::runtime_error("record refused");
}

std::optional<int> fakeReleaseModes(const std::vector<std::wstring>& arguments)
{
    // The arguments go through the real runReleaseMode; only the two actions behind it are fakes.
    return lc::runReleaseMode(arguments, {fakeSelfUpdate, fakeVerifyRelease});
}

struct Outcome {
    // No test here expects -1, so an outcome that was never filled in cannot pass for a real exit
    // code.
    int exitCode = -1;
    std::vector<std::wstring> reported;
};

// Runs the process entry inside the test program and collects the messages it would show. With
// `service` set there is no release mode runner, so release arguments go straight to the option
// parser.
Outcome run(const std::vector<std::wstring>& arguments, bool service = false)
{
    Outcome outcome;
    // The report callback keeps a reference to `outcome`, so `setup` must not outlive this
    // function. SW_HIDE is the show command for a run that gets as far as the window.
    const lc::UpdaterRun setup{service ? lc::kServiceUpdaterPreset : lc::kUpdaterPreset,
                               service ? nullptr : fakeReleaseModes, GetModuleHandleW(nullptr), SW_HIDE,
                               [&](const std::wstring& message) { outcome.reported.push_back(message); }};
    outcome.exitCode = lc::runUpdaterProcess(arguments, setup);
    return outcome;
}

struct CommandLineCase {
    const char* name;
    std::vector<std::wstring> arguments;
    bool service;
    int exitCode;
    const wchar_t* message;  // nullptr: nothing shown
};

// Keeps ctest's case names free of the case's bytes.
void PrintTo(const CommandLineCase& c, std::ostream* out)
{
    *out << c.name;
}

class UpdaterCommandLine : public testing::TestWithParam<CommandLineCase> {
protected:
    // Runs before each table case, so the check for untouched release modes does not depend on the
    // order of the cases.
    void SetUp() override { calls = {}; }
};

TEST_P(UpdaterCommandLine, EndsWithItsExitCodeAndMessage)
{
    const CommandLineCase& c = GetParam();
    const Outcome outcome = run(c.arguments, c.service);
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    if (c.message) {
        // Must be an ASSERT: with an empty list the next line would read past its end.
        ASSERT_EQ(outcome.reported.size(), 1u);
        EXPECT_EQ(outcome.reported[0], c.message);
    } else {
        EXPECT_TRUE(outcome.reported.empty());
    }
    // Nothing on these lines is a release mode.
    EXPECT_EQ(calls.selfUpdates, 0);
    EXPECT_TRUE(calls.verified.empty());
}

// Exit code 2 is a headless run without a manifest, and 1 with a message is an exception caught by
// runUpdaterProcess. A job that fails by itself also gives 1, but as a return value, so nothing is
// reported. In "--headless --target --manifest" the last word becomes the target's value, the
// manifest path stays empty and the result is 2. 4294967296 is one more than 32 bits hold, while
// "12x" is read as 12 and the run goes on to end with 2.
const CommandLineCase kCommandLines[] = {
    {"HeadlessWithoutManifestDoesNothing", {L"--headless"}, false, 2, nullptr},
    {"HeadlessVerifyWithoutManifestDoesNothing", {L"--headless", L"--verify", L"--target", L"x"}, false, 2, nullptr},
    {"HeadlessWinsOverRender", {L"--render", L"never.png", L"--headless"}, false, 2, nullptr},
    {"ManifestAsTheLastArgument", {L"--headless", L"--manifest"}, false, 1, L"Missing argument"},
    {"ValueOptionConsumesTheNextArgument", {L"--headless", L"--target", L"--manifest"}, false, 2, nullptr},
    {"UnknownArgument", {L"--headless", L"--Manifest", L"m.json"}, false, 1, L"Unknown argument"},
    {"SelfUpdateWithAnotherArgument", {L"--launcher-self-update", L"--headless"}, false, 1, L"Unknown argument"},
    {"ReleaseCheckWithThreeValues", {L"--verify-launcher-release", L"a", L"b", L"c"}, false, 1, L"Unknown argument"},
    {"ReleaseCheckWithOneValue", {L"--verify-launcher-release", L"a"}, false, 1, L"Unknown argument"},
    {"WaitPidWithoutDigits", {L"--headless", L"--wait-pid", L"x"}, false, 1, L"invalid stoul argument"},
    {"WaitPidAbove32Bits", {L"--headless", L"--wait-pid", L"4294967296"}, false, 1, L"stoul argument out of range"},
    {"WaitPidWithTrailingText", {L"--headless", L"--wait-pid", L"12x"}, false, 2, nullptr},
    {"HeadlessJobFailureIsNotShown", {L"--headless", L"--manifest", L"Z:\\no\\such\\manifest.json"}, false, 1, nullptr},
    {"ServiceHasNoSelfUpdateMode", {L"--launcher-self-update"}, true, 1, L"Unknown argument"},
    {"ServiceHasNoReleaseCheck", {L"--verify-launcher-release", L"a", L"b"}, true, 1, L"Unknown argument"},
    {"ServiceHeadlessWithoutManifest", {L"--headless", L"--no-launch"}, true, 2, nullptr},
};

// GoogleTest needs these names to be unique and made of letters, digits or underscores, so a new
// row must follow that.
INSTANTIATE_TEST_SUITE_P(Cases, UpdaterCommandLine, testing::ValuesIn(kCommandLines),
                         [](const testing::TestParamInfo<CommandLineCase>& info) { return info.param.name; });

TEST(UpdaterReleaseModes, SelfUpdateAloneRunsTheServiceAndEndsWithItsResult)
{
    calls = {};
    // Differs from the default 0, so the exit code shows that the service's result was passed on.
    // The empty report below tells this 1 from that of a caught exception.
    calls.selfUpdateResult = 1;
    const Outcome outcome = run({L"--launcher-self-update"});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(calls.selfUpdates, 1);
    EXPECT_TRUE(outcome.reported.empty());
}

// An exception that reached runUpdaterProcess would be reported, so the empty report shows that a
// refused record is turned into exit code 1 before that point.
TEST(UpdaterReleaseModes, ReleaseCheckGetsBothPathsUnchangedAndShowsNothingWhenItFails)
{
    for (const bool throws : {false, true}) {
        calls = {};
        calls.verifyThrows = throws;
        // The second path looks like an option on purpose: it must arrive as a plain value and not
        // switch on headless mode.
        const Outcome outcome = run({L"--verify-launcher-release", L"C:\\r\\latest.json", L"--headless"});
        EXPECT_EQ(outcome.exitCode, throws ? 1 : 0);
        // The outer parentheses keep the macro from splitting its arguments at the comma inside
        // the braces.
        EXPECT_EQ(calls.verified, (std::vector<std::wstring>{L"C:\\r\\latest.json", L"--headless"}));
        EXPECT_TRUE(outcome.reported.empty());
    }
}

TEST(UpdaterRenderOption, SavesOnePictureOfTheInitialScreenAndEnds)
{
    // The test calls runUpdaterProcess directly, which skips the apartment that updaterMain sets
    // up, so it needs its own.
    const lc::ComApartment apartment(COINIT_APARTMENTTHREADED);
    TempFolder temp;
    const fs::path picture = temp / L"updater.png";
    const Outcome outcome = run({L"--render", picture.native()});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_TRUE(outcome.reported.empty());
    // file_size throws when the file is missing, and the lower bound rules out an empty or cut-off
    // picture.
    EXPECT_GT(fs::file_size(picture), 1000u);
}

TEST(UpdaterRenderOption, APictureThatCannotBeSavedIsReported)
{
    const lc::ComApartment apartment(COINIT_APARTMENTTHREADED);
    TempFolder temp;
    // A folder stands where the picture should go.
    const Outcome outcome = run({L"--render", temp.path().native()});
    EXPECT_EQ(outcome.exitCode, 1);
    ASSERT_EQ(outcome.reported.size(), 1u);
    // rfind with position 0 can match only at the start, so this is a prefix test; the error code
    // after the prefix is left open.
    EXPECT_EQ(outcome.reported[0].rfind(L"Windows graphics error ", 0), 0u) << lc::wideToUtf8(outcome.reported[0]);
}

TEST(UpdaterOptions, LastValueWinsAndFlagsRepeat)
{
    lc::Updater updater;
    // "--manifest" comes twice with different values and "--verify" twice as a plain flag;
    // "--headless" is left out to show that its default stays.
    lc::parseUpdaterOptions({L"--manifest", L"a", L"--manifest", L"b", L"--verify", L"--verify", L"--no-launch",
                             L"--restart", L"r.exe", L"--assets", L"A", L"--target", L"T", L"--wait-pid", L"7"},
                            updater);
    EXPECT_EQ(updater.manifestPath, L"b");
    EXPECT_TRUE(updater.verify);
    EXPECT_TRUE(updater.noLaunch);
    EXPECT_FALSE(updater.headless);
    EXPECT_EQ(updater.restartPath, L"r.exe");
    EXPECT_EQ(updater.assetsDir, L"A");
    EXPECT_EQ(updater.targetDir, L"T");
    EXPECT_EQ(updater.waitPid, 7u);
}

// Leading blanks and a plus sign are accepted, and reading stops at the first character that is
// not a digit. 4294967295 is the largest value that fits.
TEST(UpdaterOptions, WaitPidReadsAsTheStandardUnsignedConversion)
{
    const struct {
        const wchar_t* text;
        std::uint32_t value;
    } cases[] = {{L"12x", 12}, {L"  42", 42}, {L"+9", 9}, {L"4294967295", 4294967295u}, {L"0", 0}};
    for (const auto& c : cases) EXPECT_EQ(lc::parseProcessId(c.text), c.value) << lc::wideToUtf8(c.text);
    // Text without a single digit is an error, not process 0.
    EXPECT_THROW(lc::parseProcessId(L""), std::invalid_argument);
    EXPECT_THROW(lc::parseProcessId(L"-"), std::invalid_argument);
}

// The first case has room for the full 1000, and two thirds of that is 666 after truncation; x is
// (1920 - 1000) / 2 = 460 and y is (1040 - 666) / 2 = 187. At 800 wide, 20 units stay free on each
// side, which gives 760 by 506. In the last case (-1281 + 0 - 1000) / 2 is -1140.5 and must become
// -1140; adding half the spare width to the left edge would give -1141 instead.
TEST(UpdaterWindowPlacement, IsAtMost1000WideThreeToTwoAndCentred)
{
    const struct {
        RECT work;
        lc::WindowPlacement expected;
    } cases[] = {
        {{0, 0, 1920, 1040}, {460, 187, 1000, 666}},
        {{0, 0, 1040, 700}, {20, 17, 1000, 666}},
        {{0, 0, 800, 600}, {20, 47, 760, 506}},
        {{-1281, 100, 0, 1124}, {-1140, 279, 1000, 666}},  // truncated toward zero
    };
    for (const auto& c : cases) {
        const lc::WindowPlacement at = lc::updaterWindowPlacement(c.work);
        EXPECT_EQ(at.x, c.expected.x);
        EXPECT_EQ(at.y, c.expected.y);
        EXPECT_EQ(at.width, c.expected.width);
        EXPECT_EQ(at.height, c.expected.height);
    }
}

}  // namespace

namespace {

TEST(UpdaterWindowCreation, ARendererThatCannotBeMadeRefusesTheWindowAndStartsNoJob)
{
    const lc::ComApartment apartment(COINIT_APARTMENTTHREADED);
    lc::Updater updater;
    // Stands in for the real renderer, so the failure comes on any machine, whatever its graphics
    // support.
    updater.makeRenderer = [](HWND, std::uint32_t, std::uint32_t) -> std::unique_ptr<lc::Renderer> {
        throw std::runtime_error("Windows graphics error 0x88990001");
    };
    try {
        lc::createUpdaterWindow(updater, GetModuleHandleW(nullptr));
        ADD_FAILURE() << "the window was created";
    } catch (const std::runtime_error& error) {
        // The exception carries only the general text; the cause is kept apart in createFailure,
        // which runWindow logs.
        EXPECT_STREQ(error.what(), "Cannot create updater");
    }
    EXPECT_EQ(updater.createFailure, "Windows graphics error 0x88990001");
    // A thread that was never started is not joinable, so this shows that no job began.
    EXPECT_FALSE(updater.worker.joinable());
    // The refused window posted its quit message; it must not end a later loop.
    MSG quit{};
    while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
}

}  // namespace
