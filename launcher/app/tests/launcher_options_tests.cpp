#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "launcher/app/launcher_entry.h"
#include "launcher/app/launcher_options.h"

namespace {

using Arguments = std::vector<std::wstring>;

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
        // Options of modes this launcher does not offer are unrecognised.
        {{L"--render", L"shot.png"}, false},
        {{L"--launch-check", L"report.json"}, false},
    };
    for (const auto& c : cases) {
        const lc::LauncherOptions options = lc::parseLauncherOptions(c.arguments);
        EXPECT_EQ(options.isolated(), c.isolated) << testing::PrintToString(c.arguments);
    }
}

// The loop itself, over a table with a value option, as the launcher's own
// rows with values will use it.
struct Probe {
    std::wstring path = L"unset";
    int flags = 0;
};

constexpr std::array<lc::OptionRow<Probe>, 2> kProbeTable{{
    {L"--path", true, [](Probe& p, const std::wstring& value) { p.path = value; }},
    {L"--flag", false, [](Probe& p, const std::wstring&) { ++p.flags; }},
}};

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

TEST(LauncherOptions, TheCommandLineLosesOnlyTheProgramName)
{
    EXPECT_EQ(lc::commandLineArguments(L"\"C:\\Program Files\\TrevalonLauncher.exe\" --isolated \"a b\""),
              (Arguments{L"--isolated", L"a b"}));
    EXPECT_EQ(lc::commandLineArguments(L"TrevalonLauncher.exe"), Arguments{});
}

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
        if (!c.value.is_null()) settings["windowWidthDip"] = c.value;
        EXPECT_EQ(lc::requestedWindowWidthDip(settings, false), c.native) << c.value;
        EXPECT_EQ(lc::requestedWindowWidthDip(settings, true), c.design) << c.value;
    }
}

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
        try {
            lc::checkedWorkArea(c.work);
            ADD_FAILURE() << "accepted " << c.work.left << "," << c.work.top << "," << c.work.right << ","
                          << c.work.bottom;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Cannot determine monitor work area");
        }
    }
}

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
