/*
 * Checks the small text and time rules applied to crash evidence: naming a fault module from its
 * path, recognising crash exception codes, printing and parsing hex, accepting version strings,
 * folding paths and judging whether a time lies close to a game's exit. The tests mostly walk a
 * table of inputs with expected answers, so a new edge case is usually one more row. They share
 * nothing but the length of a second.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "launcher/session/evidence_text.h"

namespace {

// Times count ticks of 100 nanoseconds, so 9'999'999 below is the last tick of a whole second.
constexpr std::uint64_t kSecond = 10'000'000;

TEST(EvidenceText, FaultModuleIsNamedOnlyFromTheKnownList)
{
    const struct {
        const wchar_t* path;
        const char* name;
    } cases[] = {
        {L"C:\\Windows\\System32\\NTDLL.DLL", "ntdll.dll"},
        {L"c:/windows/syswow64/KernelBase.dll", "kernelbase.dll"},
        {L"\\\\?\\D:\\Games\\GTA\\gta_sa.exe", "gta_sa.exe"},
        {L"nvgpucomp32.dll", "nvgpucomp32.dll"},
        {L"D:\\Games\\GTA\\_tvmain.asi", "_tvmain.asi"},
        {L"D:\\Games\\GTA\\cleo.asi", "other"},
        {L"D:\\Users\\Ivan Petrov\\mods\\ntdll.dll.bak", "other"},
        {L"ntdll", "other"},
        {L"", "other"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name);
        EXPECT_EQ(lc::faultModuleName(c.path), c.name);
    }
    // Each known name must come back as itself, which holds only while the list keeps bare
    // lower-case file names: the answer is lower-cased, so an entry with a capital could not
    // match.
    for (const std::string_view known : lc::knownFaultModules)
        EXPECT_EQ(lc::faultModuleName(L"C:\\x\\" + std::wstring(known.begin(), known.end())), known);
}

TEST(EvidenceText, CrashCodesAreTheTwentyThreeOfTheList)
{
    int crashCodes = 0;
    // Each true adds 1. The scan covers 0xC0000000 to 0xC0000500 inclusive; 0x80000003 lies below
    // it and is added separately to reach 23.
    for (std::uint64_t code = 0xC0000000; code <= 0xC0000500; ++code) crashCodes += lc::isCrashExceptionCode(code);
    EXPECT_EQ(crashCodes + lc::isCrashExceptionCode(0x80000003), 23);
    // The last row has 0xC0000005 in its low 32 bits, so it would pass if the code were narrowed
    // before the check.
    const struct {
        std::uint64_t code;
        bool crash;
    } cases[] = {
        {0x80000003, true},  {0xC0000005, true},  {0xC000008C, true},  {0xC0000096, true},
        {0xC000008B, false}, {0xC0000097, false}, {0xC0000409, true},  {0xC0000374, true},
        {0x0, false},        {0x1, false},        {0x40010004, false}, {0x1C0000005, false},
    };
    for (const auto& c : cases) EXPECT_EQ(lc::isCrashExceptionCode(c.code), c.crash) << std::hex << c.code;
}

TEST(EvidenceText, NumbersAndVersionsHaveOneForm)
{
    EXPECT_EQ(lc::hexText(0), "0x0");
    EXPECT_EQ(lc::hexText(0xC0000005), "0xc0000005");
    EXPECT_EQ(lc::hexText(0x33961FA), "0x33961fa");
    EXPECT_EQ(lc::hexText(UINT64_MAX), "0xffffffffffffffff");

    // A refused text gives an empty string, not a shortened one: 32 characters pass, 33 do not.
    // The last row starts with a digit outside ASCII.
    const struct {
        const wchar_t* text;
        const char* version;
    } versions[] = {
        {L"10.0.22621.3527", "10.0.22621.3527"},
        {L"", ""},
        {L"1.0 beta", ""},
        {L"1.0a", ""},
        {L"12345678901234567890123456789012", "12345678901234567890123456789012"},
        {L"123456789012345678901234567890123", ""},
        {L"\u0661.0", ""},
    };
    for (const auto& c : versions) EXPECT_EQ(lc::versionText(c.text), c.version) << c.version;
}

TEST(EvidenceText, HexValuesParseWithinEighteenCharacters)
{
    // Length and value are limited separately. Two zeros and sixteen f's make 18 characters and
    // fit; 0x0 and sixteen f's make 19 and fail although the value fits; 1 and sixteen f's are
    // only 17 but need 65 bits.
    const struct {
        const wchar_t* text;
        std::optional<std::uint64_t> value;
    } cases[] = {
        {L"c0000005", 0xC0000005},
        {L"0xC0000005", 0xC0000005},
        {L"0XaBc", 0xABC},
        {L"0", 0},
        {L"x", std::nullopt},
        {L"0x", std::nullopt},
        {L"", std::nullopt},
        {L"0xffffffffffffffff", UINT64_MAX},
        {L"ffffffffffffffff", UINT64_MAX},
        {L"00ffffffffffffffff", UINT64_MAX},
        {L"1ffffffffffffffff", std::nullopt},
        {L"0x0ffffffffffffffff", std::nullopt},
        {L"0x1g", std::nullopt},
        {L" 0x1", std::nullopt},
        {L"-1", std::nullopt},
        {L"\uff11", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.text, c.text + wcslen(c.text)));
        EXPECT_EQ(lc::parseHexValue(c.text), c.value);
    }
}

TEST(EvidenceText, EvidencePathsCompareWithoutCaseSlashesOrLongPrefix)
{
    EXPECT_EQ(lc::normalizeEvidencePath(L"\\\\?\\D:\\Games\\GTA_SA.EXE"), L"d:\\games\\gta_sa.exe");
    EXPECT_EQ(lc::normalizeEvidencePath(L"D:/Games/Gta_Sa.exe"), L"d:\\games\\gta_sa.exe");
    EXPECT_EQ(lc::normalizeEvidencePath(L"x\\\\?\\y"), L"x\\\\?\\y");
}

TEST(EvidenceText, ExitWindowIsThirtyWholeSecondsAfterTheCreation)
{
    lc::GameExit exit;
    // The odd ticks show that both times are cut to whole seconds before they are compared. The
    // exit counts as second 2000, so 2031 is 31 seconds away although barely 30 have passed, and
    // 1970 is 30 away although almost 31 lie between.
    exit.creationTime = 1000 * kSecond + 5;
    exit.exitTime = 2000 * kSecond + 9'999'999;
    const struct {
        const char* name;
        std::uint64_t time;
        bool within;
    } cases[] = {
        {"at the exit", exit.exitTime, true},
        {"30 whole seconds after", 2030 * kSecond + 9'999'999, true},
        {"31 whole seconds after", 2031 * kSecond, false},
        {"30 whole seconds before", 1970 * kSecond, true},
        {"31 whole seconds before", 1969 * kSecond + 9'999'999, false},
        {"before the creation", exit.creationTime - 1, false},
    };
    for (const auto& c : cases) EXPECT_EQ(lc::withinExitWindow(c.time, exit), c.within) << c.name;

    lc::GameExit unknownCreation = exit;
    unknownCreation.creationTime = 0;
    EXPECT_FALSE(lc::withinExitWindow(exit.exitTime, unknownCreation));
    // The asked time equals the creation and is in the same whole second as the exit, so only the
    // impossible order of the record can refuse it.
    lc::GameExit exitBeforeCreation = exit;
    exitBeforeCreation.exitTime = exit.creationTime - 1;
    EXPECT_FALSE(lc::withinExitWindow(exit.creationTime, exitBeforeCreation));
}

}  // namespace
