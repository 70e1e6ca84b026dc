/*
 * Checks the recogniser that decides from the text of a crash log alone whether a crash is one
 * particular D3D9On12 startup crash. A complete matching log is put together from a header, stack
 * frames and a running time, and most rows then change one of these parts to show that it is
 * needed. No files or processes are involved.
 */
#include <gtest/gtest.h>

#include <string>

#include "launcher/launch/d3d9on12_crash.h"

namespace {

// The module line is not part of the signature: the mixed-case row leaves it out and is still
// recognised.
const std::string kHeader = "Assembly version: 3.4.86 (build: 1)\nException code: 0xC0000005\nModule: gta_sa.exe\n";
// The order of the modules and the client offset 0x26e94f matter, the absolute addresses before
// the parentheses do not; the mixed-case row drops them from frames 2 to 4.
const std::string kFrames =
    "Stacktrace:\n"
    "1# 0x6f1c2a10 (d3d12core.dll + 0x1c2a10)\n"
    "2# 0x6e0011aa (d3d9on12.dll + 0x11aa)\n"
    "3# 0x6d00f0f0 (d3d9.dll + 0xf0f0)\n"
    "4# 0x1026e94f (_tvmain.asi + 0x26e94f)\n";

// Nothing is put between the parts, so header and frames must end with their own line break; only
// the running time gets one here. An empty part simply disappears from the log.
std::string crashLog(const std::string& header, const std::string& frames, const std::string& runningTime)
{
    return header + frames + runningTime + "\n";
}

TEST(D3d9On12StartupCrash, RecognisesTheKnownCrashOnlyWithItsWholeSignature)
{
    struct Case {
        const char* name;
        std::string text;
        bool expected;
    };
    // The time limit is inclusive: 0 and 20 seconds match, 21 and -5 do not. 4294967296 is 2 to
    // the power of 32 and would wrap to 0 in a 32-bit number, so a careless conversion would
    // accept it. The unit is "sec." or its Cyrillic form, given as raw bytes in both encodings to
    // stay independent of the encoding of the source. The later rows move complete pieces around:
    // all the text is present, but in the wrong section, order or frame number, so searching for
    // the words alone would not be enough.
    const Case cases[] = {
        {"the known crash", crashLog(kHeader, kFrames, "Running time: 12 sec."), true},
        {"mixed case",
         crashLog("ASSEMBLY Version: 3.4.86 (BUILD: 1)\nexception CODE: 0xc0000005\n",
                  "STACKTRACE:\n1# 0x1 (D3D12Core.dll + 0x1)\n2# (D3D9On12.DLL + 0x2)\n"
                  "3# (d3d9.DLL + 0x3)\n4# (_TVMain.asi + 0x26E94F)\n",
                  "RUNNING TIME: 12 SEC."),
         true},
        {"seconds in Windows-1251", crashLog(kHeader, kFrames, "Running time: 12 \xF1\xE5\xEA."), true},
        {"seconds in UTF-8", crashLog(kHeader, kFrames, "Running time: 12 \xD1\x81\xD0\xB5\xD0\xBA."), true},
        {"no time at all", crashLog(kHeader, kFrames, "Running time: 0 sec."), true},
        {"twenty seconds", crashLog(kHeader, kFrames, "Running time: 20 sec."), true},
        {"twenty-one seconds", crashLog(kHeader, kFrames, "Running time: 21 sec."), false},
        {"negative time", crashLog(kHeader, kFrames, "Running time: -5 sec."), false},
        {"time beyond 32 bits", crashLog(kHeader, kFrames, "Running time: 4294967296 sec."), false},
        {"no number", crashLog(kHeader, kFrames, "Running time: sec."), false},
        {"no unit", crashLog(kHeader, kFrames, "Running time: 12 seconds"), false},
        {"no running time", kHeader + kFrames, false},
        {"no stack trace", crashLog(kHeader, "", "Running time: 12 sec."), false},
        {"another client version",
         crashLog("Assembly version: 3.4.87 (build: 1)\nException code: 0xC0000005\n", kFrames,
                  "Running time: 12 sec."),
         false},
        {"another exception",
         crashLog("Assembly version: 3.4.86 (build: 1)\nException code: 0xC000001D\n", kFrames,
                  "Running time: 12 sec."),
         false},
        {"header after the stack trace",
         crashLog("Assembly version: 3.4.86 (build: 1)\n", kFrames + "Exception code: 0xC0000005\n",
                  "Running time: 12 sec."),
         false},
        {"d3d9on12 after d3d9",
         crashLog(kHeader,
                  "Stacktrace:\n1# (d3d12core.dll + 0x1)\n2# (d3d9.dll + 0x3)\n3# (d3d9on12.dll + 0x2)\n"
                  "4# (_tvmain.asi + 0x26e94f)\n",
                  "Running time: 12 sec."),
         false},
        {"client module after the running time",
         kHeader + "Stacktrace:\n1# (d3d12core.dll + 0x1)\n2# (d3d9on12.dll + 0x2)\n3# (d3d9.dll + 0x3)\n" +
             "Running time: 12 sec.\n4# (_tvmain.asi + 0x26e94f)\n",
         false},
        {"another client offset",
         crashLog(kHeader,
                  "Stacktrace:\n1# (d3d12core.dll + 0x1)\n2# (d3d9on12.dll + 0x2)\n"
                  "3# (d3d9.dll + 0x3)\n4# (_tvmain.asi + 0x26e950)\n",
                  "Running time: 12 sec."),
         false},
        {"core frame not first",
         crashLog(kHeader,
                  "Stacktrace:\n1# (ntdll.dll + 0x9)\n2# (d3d12core.dll + 0x1)\n"
                  "3# (d3d9on12.dll + 0x2)\n4# (d3d9.dll + 0x3)\n5# (_tvmain.asi + 0x26e94f)\n",
                  "Running time: 12 sec."),
         false},
        {"first frame numbered otherwise",
         crashLog(kHeader,
                  "Stacktrace:\n0# (d3d12core.dll + 0x1)\n1# (d3d9on12.dll + 0x2)\n"
                  "2# (d3d9.dll + 0x3)\n3# (_tvmain.asi + 0x26e94f)\n",
                  "Running time: 12 sec."),
         false},
        {"running time right after the stack trace line", crashLog(kHeader, "Stacktrace:\n", "Running time: 1 sec."),
         false},
    };
    // Expectations let the remaining rows run after a mismatch, and the name tells which one
    // failed.
    for (const Case& c : cases) EXPECT_EQ(lc::isD3d9On12StartupCrash(c.text), c.expected) << c.name;
}

}  // namespace
