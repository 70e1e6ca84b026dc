/*
 * Checks how the launcher turns its command line and remembered settings into values it can use.
 * Most tests are tables: each row goes through parseLauncherOptions(), and the resulting fields,
 * or the isolated() answer drawn from them, are compared. A small table of its own then drives the
 * same kind of loop through applyOptionTable(), apart from the launcher's real options. The last
 * tests cover the splitting of the raw command line and the start-up helpers for the window width,
 * the work area and the text of a fatal error.
 */
#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "launcher/app/launcher_entry.h"
#include "launcher/app/launcher_options.h"

namespace {

using Arguments = std::vector<std::wstring>;

// The switch is matched as a whole and with its case, at any position and any number of times.
// Near misses such as "--isolated=1" are passed over like other unknown elements and do not stop
// the parsing.
TEST(LauncherOptions, OnlyTheExactIsolatedSwitchIsolates)
{
    const struct {
        Arguments arguments;
        bool isolated;
    } cases[] = {
        {{}, false},
        {{L"--isolated"}, true},
        {{L"--ISOLATED"}, false},
        {{L"--isolated=1"}, false},
        {{L"-isolated"}, false},
        {{L"C:\\Games", L"--isolated", L"--unknown"}, true},
        {{L"--isolated", L"--isolated"}, true},
        // The launch check reports what the player's own settings start.
        {{L"--launch-check", L"report.json"}, false},
    };
    for (const auto& c : cases) {
        const lc::LauncherOptions options = lc::parseLauncherOptions(c.arguments);
        EXPECT_EQ(options.isolated(), c.isolated) << testing::PrintToString(c.arguments);
    }
}

// Every self-check mode but the launch check isolates the App; the options
// that only shape a mode do not.
TEST(LauncherOptions, SelfCheckModesIsolateExceptTheLaunchCheck)
{
    const struct {
        Arguments arguments;
        bool isolated;
    } cases[] = {
        {{L"--render", L"shot.png"}, true},
        {{L"--ui-smoke", L"r.json"}, true},
        {{L"--window-smoke", L"r.json"}, true},
        {{L"--query-server", L"r.json"}, true},
        {{L"--query-server-http", L"r.json"}, true},
        {{L"--query-roster", L"r.json"}, true},
        {{L"--api-check", L"r.json"}, true},
        {{L"--launch-check", L"r.json"}, false},
        {{L"--launch-check", L"r.json", L"--isolated"}, true},
        {{L"--query-host", L"127.0.0.1", L"--query-port", L"7777", L"--view", L"settings", L"--width", L"900",
          L"--effect-ms", L"5"},
         false},
        // A mode option standing last has no path: the launcher opens normally.
        {{L"--render"}, false},
        {{L"--isolated", L"--api-check"}, true},
        {{L"--render", L""}, false},
    };
    // A mode counts once its path is not empty. An empty path after "--render" therefore isolates
    // no more than a missing one, while a trailing "--api-check" leaves an earlier "--isolated" in
    // force.
    for (const auto& c : cases)
        EXPECT_EQ(lc::parseLauncherOptions(c.arguments).isolated(), c.isolated) << testing::PrintToString(c.arguments);
}

// Skips leading white space, takes one sign and reads digits up to the first other character;
// without digits the value is 0. So "0x10" ends at the x and gives 0, and "+-3" fails at its
// second sign. Values beyond an int stop at its limits, but leading zeros are no overflow: the
// 24-character text still gives 12.
TEST(LauncherOptions, DecimalValuesReadLeadingDigitsAndSaturate)
{
    // The smallest int is written as -2147483647 - 1 because 2147483648 does not fit an int, and
    // its negation would have a wider type.
    const struct {
        std::wstring text;
        int value;
    } cases[] = {
        {L"1000", 1000},      {L"  42", 42},        {L"\t\n7", 7},          {L"+15", 15},
        {L"-5", -5},          {L"12abc", 12},       {L"4 2", 4},            {L"abc", 0},
        {L"", 0},             {L"-", 0},            {L"+-3", 0},            {L"1.9", 1},
        {L"0x10", 0},         {L"2147483647", 2147483647},                  {L"99999999999", 2147483647},
        {L"-99999999999", -2147483647 - 1},        {L"000000000000000000000012", 12},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lc::parseDecimalOption(c.text), c.value) << testing::PrintToString(c.text);
}

// The width is kept within 720 to 3840 and the effect time within 0 to 16000. The height is two
// thirds of the width, rounded down: 1000 gives 666, and 1001 gives 2002 / 3, which is 667. Text
// without digits reads as 0 and is then raised to 720, so "wide" does not fall back to the default
// of 1392.
TEST(LauncherOptions, PictureSizeAndEffectTimeAreClampedAndTheHeightFollowsTheWidth)
{
    const struct {
        Arguments arguments;
        int width;
        int height;
        int effectMs;
    } cases[] = {
        {{}, 1392, 928, 800},
        {{L"--width", L"100"}, 720, 480, 800},
        {{L"--width", L"5000"}, 3840, 2560, 800},
        {{L"--width", L"1000"}, 1000, 666, 800},
        {{L"--width", L"wide"}, 720, 480, 800},
        {{L"--width", L"720"}, 720, 480, 800},
        {{L"--width", L"3840"}, 3840, 2560, 800},
        {{L"--width", L"1001"}, 1001, 667, 800},
        {{L"--effect-ms", L"-5"}, 1392, 928, 0},
        {{L"--effect-ms", L"99999"}, 1392, 928, 16000},
        {{L"--effect-ms", L"20000"}, 1392, 928, 16000},
        {{L"--effect-ms", L"16000"}, 1392, 928, 16000},
        {{L"--effect-ms", L"1200ms"}, 1392, 928, 1200},
        // Standing last, the value options keep their defaults.
        {{L"--width"}, 1392, 928, 800},
        {{L"--width", L"900", L"--effect-ms"}, 900, 600, 800},
        {{L"--width", L"900", L"--width", L"1200"}, 1200, 800, 800},
    };
    for (const auto& c : cases) {
        const lc::LauncherOptions options = lc::parseLauncherOptions(c.arguments);
        EXPECT_EQ(options.renderWidth, c.width) << testing::PrintToString(c.arguments);
        EXPECT_EQ(options.renderHeight(), c.height) << testing::PrintToString(c.arguments);
        EXPECT_EQ(options.effectMs, c.effectMs) << testing::PrintToString(c.arguments);
    }
}

// Both query options write the same path, so the later one replaces it. Only the second also sets
// the switch, and the plain option never takes it back.
TEST(LauncherOptions, TheHttpsOnlySwitchStaysOnAndTheLastQueryPathWins)
{
    const struct {
        const char* name;
        Arguments arguments;
        std::wstring path;
        bool httpsOnly;
    } cases[] = {
        {"plain query", {L"--query-server", L"a.json"}, L"a.json", false},
        {"https only", {L"--query-server-http", L"a.json"}, L"a.json", true},
        {"the later path wins, the switch stays", {L"--query-server-http", L"a.json", L"--query-server", L"b.json"},
         L"b.json", true},
        {"switch after a plain query", {L"--query-server", L"a.json", L"--query-server-http", L"b.json"}, L"b.json",
         true},
        // Without its value the option does nothing at all.
        {"https option standing last", {L"--query-server", L"a.json", L"--query-server-http"}, L"a.json", false},
    };
    for (const auto& c : cases) {
        const lc::LauncherOptions options = lc::parseLauncherOptions(c.arguments);
        EXPECT_EQ(options.queryServerPath, c.path) << c.name;
        EXPECT_EQ(options.queryHttpsOnly, c.httpsOnly) << c.name;
    }
}

TEST(LauncherOptions, EachOptionFillsItsOwnValue)
{
    // All options stand in one line, so a value stored in the wrong field shows at once. The port
    // is given as " 7778" to include the leading space that number parsing allows, and the last
    // three elements must not disturb the values before them.
    const lc::LauncherOptions options = lc::parseLauncherOptions(Arguments{
        L"--render", L"p.png", L"--ui-smoke", L"u.json", L"--window-smoke", L"w.json", L"--query-roster", L"r.json",
        L"--query-host", L"10.0.0.5", L"--query-port", L" 7778", L"--launch-check", L"l.json", L"--api-check",
        L"a.json", L"--view", L"--isolated", L"--quick-play", L"--game-path", L"C:\\G"});
    EXPECT_EQ(options.renderPath, L"p.png");
    EXPECT_EQ(options.uiSmokePath, L"u.json");
    EXPECT_EQ(options.windowSmokePath, L"w.json");
    EXPECT_EQ(options.queryRosterPath, L"r.json");
    EXPECT_EQ(options.queryHost, L"10.0.0.5");
    EXPECT_EQ(options.queryPort, 7778);
    EXPECT_EQ(options.launchCheckPath, L"l.json");
    EXPECT_EQ(options.apiCheckPath, L"a.json");
    // The view takes the next element whatever it looks like.
    EXPECT_EQ(options.view, L"--isolated");
    // The word was used up as the view's value and may not count as the switch as well.
    EXPECT_FALSE(options.isolatedSwitch);
    EXPECT_TRUE(options.queryServerPath.empty());

    const lc::LauncherOptions defaults = lc::parseLauncherOptions(Arguments{});
    EXPECT_EQ(defaults.view, L"main");
    EXPECT_EQ(defaults.queryPort, 0);
    EXPECT_TRUE(defaults.queryHost.empty());
}

// The loop itself, over a table with a value option, as the launcher's own
// rows with values will use it.
struct Probe {
    // A start value no row passes in, so that a path never set can be told from one set to an
    // empty string.
    std::wstring path = L"unset";
    int flags = 0;
};

// A row holds the name, whether a value follows, and the action. The action of a plain flag has
// the same signature and ignores its string. The flag counts instead of being set, so a row would
// also notice it being applied twice.
constexpr std::array<lc::OptionRow<Probe>, 2> kProbeTable{{
    {L"--path", true, [](Probe& p, const std::wstring& value) { p.path = value; }},
    {L"--flag", false, [](Probe& p, const std::wstring&) { ++p.flags; }},
}};

// An option with a value consumes the element after it. In {"--path", "--flag"} the second element
// becomes the path and flags stays 0. If nothing follows, the action is not called, so an earlier
// value or the start value remains.
TEST(LauncherOptions, AValueOptionTakesTheNextElementAndTheLastUseWins)
{
    const struct {
        const char* name;
        Arguments arguments;
        std::wstring path;
        int flags;
    } cases[] = {
        {"value", {L"--path", L"a.txt"}, L"a.txt", 0},
        {"last use wins", {L"--path", L"a", L"--path", L"b"}, L"b", 0},
        {"the value may look like an option", {L"--path", L"--flag"}, L"--flag", 0},
        {"standing last it is ignored", {L"--flag", L"--path"}, L"unset", 1},
        {"a later one standing last keeps the earlier value", {L"--path", L"a", L"--path"}, L"a", 0},
        {"empty value", {L"--path", L""}, L"", 0},
        {"unrecognised elements between", {L"x", L"--flag", L"y", L"--path", L"p", L"z"}, L"p", 1},
    };
    for (const auto& c : cases) {
        Probe probe;
        lc::applyOptionTable<Probe>(c.arguments, kProbeTable, probe);
        EXPECT_EQ(probe.path, c.path) << c.name;
        EXPECT_EQ(probe.flags, c.flags) << c.name;
    }
}

// Quotes group words and are then dropped: the program path with its space counts as one element
// and goes, and "a b" arrives as a single argument. A line with the program name alone leaves an
// empty list.
TEST(LauncherOptions, TheCommandLineLosesOnlyTheProgramName)
{
    EXPECT_EQ(lc::commandLineArguments(L"\"C:\\Program Files\\TrevalonLauncher.exe\" --isolated \"a b\""),
              (Arguments{L"--isolated", L"a b"}));
    EXPECT_EQ(lc::commandLineArguments(L"TrevalonLauncher.exe"), Arguments{});
}

// Only a JSON integer from 720 to 7680 is accepted; all else gives 864, or 1060 when the second
// argument is true. 1000.0 is refused because it is stored as a floating-point number. The last
// row is 1000 less 2 to the power of 32: cut down to 32 bits it would read as 1000, so the range
// has to be checked on the full value.
TEST(LauncherEntry, TheRememberedWidthIsUsedOnlyAsAnIntegerInItsRange)
{
    const struct {
        nlohmann::json value;
        int native;
        int design;
    } cases[] = {
        {nullptr, 864, 1060},
        {720, 720, 720},
        {7680, 7680, 7680},
        {1000, 1000, 1000},
        {719, 864, 1060},
        {7681, 864, 1060},
        {-1000, 864, 1060},
        {1000.5, 864, 1060},
        {1000.0, 864, 1060},
        {"1000", 864, 1060},
        {true, 864, 1060},
        {nlohmann::json(std::uint64_t{1000}), 1000, 1000},
        {nlohmann::json(std::uint64_t{1} << 63), 864, 1060},
        {nlohmann::json(std::int64_t{1000} - (std::int64_t{1} << 32)), 864, 1060},
    };
    for (const auto& c : cases) {
        nlohmann::json settings = nlohmann::json::object();
        // A null row leaves the key out altogether and so covers settings that never stored a
        // width.
        if (!c.value.is_null()) settings["windowWidthDip"] = c.value;
        EXPECT_EQ(lc::requestedWindowWidthDip(settings, false), c.native) << c.value;
        EXPECT_EQ(lc::requestedWindowWidthDip(settings, true), c.design) << c.value;
    }
}

// Both the width and the height must be above zero. Negative coordinates are fine, as for a
// monitor to the left of the main one: from -1920 to 0 is 1920 wide. From 100 to 50 would be -50
// wide and is refused.
TEST(LauncherEntry, AnEmptyWorkAreaCannotPlaceTheWindow)
{
    const struct {
        RECT work;
        bool accepted;
    } cases[] = {
        {{0, 0, 1920, 1040}, true},
        {{-1920, 0, 0, 1080}, true},
        {{0, 0, 0, 1080}, false},
        {{0, 0, 1920, 0}, false},
        {{100, 100, 50, 200}, false},
        {{0, 0, 0, 0}, false},
    };
    for (const auto& c : cases) {
        if (c.accepted) {
            const RECT work = lc::checkedWorkArea(c.work);
            EXPECT_EQ(work.right, c.work.right);
            continue;
        }
        // A refusal has to be a std::runtime_error with exactly this text; coming back without one
        // is reported along with the rectangle.
        try {
            lc::checkedWorkArea(c.work);
            ADD_FAILURE() << "accepted " << c.work.left << "," << c.work.top << "," << c.work.right << ","
                          << c.work.bottom;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Cannot determine monitor work area");
        }
    }
}

// An error text may contain bytes from a file name that are not UTF-8. 0xC0 and 0xC1 never occur
// in valid UTF-8, and each becomes one U+FFFD while the text around them stays readable. A strict
// conversion would fail here and lose the message.
TEST(LauncherEntry, AnEscapedErrorIsShownEvenWhenItsTextIsNotUtf8)
{
    const struct {
        const char* text;
        std::wstring shown;
    } cases[] = {
        {"Cannot create launcher window", L"Cannot create launcher window"},
        {"Не удалось прочитать параметры запуска.", L"Не удалось прочитать параметры запуска."},
        {"C:\\Games\\\xC0\xC1.json", L"C:\\Games\\\xFFFD\xFFFD.json"},
    };
    for (const auto& c : cases) EXPECT_EQ(lc::fatalErrorText(std::runtime_error(c.text)), c.shown) << c.text;
}

}  // namespace
