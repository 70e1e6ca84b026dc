/*
 * Checks how a particular graphics-driver fault, raised while the game is already shutting down,
 * is told apart from a real crash. The first tests build a complete minidump, change it or cut it
 * short, and have it read back to see whether the shutdownAfterCleanExit flag survives. The next
 * feeds module entries straight into the matcher that fills the known base addresses. The last
 * decides over merged evidence, where the dump's flag must be present and no event may contradict
 * it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "launcher/session/tests/evidence_fixture.h"
#include "launcher/session/known_crash_signatures.h"

namespace {

using namespace lc::testing;
using nlohmann::json;

// A dump that yields no record, or one without the flag, counts as not recognised. The object
// check comes first because value() throws on other JSON types.
bool recognised(const json& record)
{
    return record.is_object() && record.value("shutdownAfterCleanExit", false);
}

// Frame i's saved pointer, return address and argument as the signature
// dump holds them.
std::uint32_t signatureReturn(int frame)
{
    // Frames are counted from 1 to 4, hence the index frame - 1; frame 3 gives the address in
    // kernel32. Another number would read outside the array.
    const std::uint64_t returns[] = {kSignatureNtdllBase + 0x3554E, kSignatureNtdllBase + 0x3246E,
                                     kSignatureKernel32Base + 0x2BA43, kSignatureTvmainBase + 0x26C9A1};
    return static_cast<std::uint32_t>(returns[frame - 1]);
}

// The saved pointer of a frame is the address of the next one, so frame 1 holds kSignatureFrame
// plus one step and frame 2 plus two. Giving frame 2 only one step makes it point at itself, which
// is the chain that does not grow.
std::uint32_t signatureSaved(int frame)
{
    return kSignatureFrame + frame * kSignatureFrameStep;
}

// Writes the value lowest byte first, as x86 stores it: 0x0001003E becomes 3E 00 01 00. In the
// 32-bit context, offset 0 holds the flags, 180 Ebp and 184 Eip. The context must reach at least
// four bytes past the given offset.
void putContext(DumpSpec& d, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) d.context[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Each case spoils one property of an otherwise perfect dump, so a check that was dropped from the
// recognition shows up as exactly one failing case.
TEST(KnownCrashSignatures, OnlyTheExactShutdownFaultIsRecognised)
{
    const DumpedProcess game = endedGame();
    const struct {
        const char* name;
        std::function<void(DumpSpec&)> change;
    } cases[] = {
        {"another driver build", [](DumpSpec& d) { d.modules[kNvgpucompModule].fileVersion += 1; }},
        {"driver without a version record", [](DumpSpec& d) { d.modules[kNvgpucompModule].versionRecord = false; }},
        {"driver of another size", [](DumpSpec& d) { d.modules[kNvgpucompModule].size += 0x1000; }},
        {"driver of another time stamp", [](DumpSpec& d) { d.modules[kNvgpucompModule].timeDateStamp += 1; }},
        {"driver outside the driver store",
         [](DumpSpec& d) { d.modules[kNvgpucompModule].name = windowsFolder() + L"\\System32\\nvgpucomp32.dll"; }},
        {"another ntdll build", [](DumpSpec& d) { d.modules[kNtdllModule].timeDateStamp += 1; }},
        {"ntdll of another folder",
         [](DumpSpec& d) { d.modules[kNtdllModule].name = windowsFolder() + L"\\SysWOW64\\ntdll.dll"; }},
        {"another game build", [](DumpSpec& d) { d.modules[kGameModule].size += 0x1000; }},
        {"_tvmain.asi of another folder",
         [](DumpSpec& d) { d.modules[kTvmainModule].name = L"D:\\Games\\Other\\_tvmain.asi"; }},
        {"kernel32 listed twice", [](DumpSpec& d) { d.modules.push_back(d.modules[kKernel32Module]); }},
        {"kernel32 above 4 GiB", [](DumpSpec& d) { d.modules[kKernel32Module].base = 0x100000000; }},
        {"kernel32 crossing 4 GiB", [](DumpSpec& d) { d.modules[kKernel32Module].base = 0xFFFF0000; }},
        {"fault at another offset",
         [](DumpSpec& d) {
             // The fault address and Eip move together. If only one moved, the dump would be
             // rejected for their disagreement and the offset itself would stay untested.
             d.exceptionAddress += 4;
             putContext(d, 184, static_cast<std::uint32_t>(d.exceptionAddress));
         }},
        {"a read, not a write", [](DumpSpec& d) { d.parameters[0] = 0; }},
        {"three parameters",
         [](DumpSpec& d) {
             // The count and the list grow together, so the dump stays consistent and only the
             // number of parameters is wrong.
             d.numberParameters = 3;
             d.parameters.push_back(0);
         }},
        {"context of 199 bytes", [](DumpSpec& d) { d.context.resize(199); }},
        {"context without control registers", [](DumpSpec& d) { putContext(d, 0, 0x0001003E); }},
        {"context of a 64-bit thread", [](DumpSpec& d) { putContext(d, 0, 0x0010003F); }},
        {"Eip elsewhere", [](DumpSpec& d) { putContext(d, 184, 0x12345678); }},
        {"faulting thread not listed", [](DumpSpec& d) { d.threads[0].threadId = 0x4321; }},
        {"faulting thread listed twice", [](DumpSpec& d) { d.threads.push_back(d.threads[0]); }},
        {"faulting thread without stack", [](DumpSpec& d) { d.threads[0].stack.clear(); }},
        {"513 threads",
         [](DumpSpec& d) {
             // resize() keeps the faulting thread in front and adds fillers with id 7, so the dump
             // can fail only because of the number of threads.
             d.threads.resize(513, DumpThreadSpec{7, 0, "x"});
         }},
        {"no thread list", [](DumpSpec& d) { d.threadList = false; }},
        {"ExitProcess with a non-zero code",
         [](DumpSpec& d) { setSignatureFrame(d, 3, signatureSaved(3), signatureReturn(3), 1); }},
        {"the game's call with a non-zero argument",
         [](DumpSpec& d) { setSignatureFrame(d, 4, signatureSaved(4), signatureReturn(4), 1); }},
        {"frame pointer that does not grow",
         [](DumpSpec& d) { setSignatureFrame(d, 2, kSignatureFrame + kSignatureFrameStep, signatureReturn(2), 0); }},
        {"another return address in the first frame",
         [](DumpSpec& d) { setSignatureFrame(d, 1, signatureSaved(1), signatureReturn(1) + 1, 0); }},
        {"misaligned frame pointer", [](DumpSpec& d) { putContext(d, 180, kSignatureFrame + 2); }},
        {"frame pointer below the stack", [](DumpSpec& d) { putContext(d, 180, kSignatureStackStart - 0x100); }},
        {"frame beyond the captured stack", [](DumpSpec& d) { d.threads[0].stack.resize(0x1108); }},
    };
    DumpFolder dumps;
    const json whole = dumps.read(nvidiaShutdownDump(game), exitOf(game));
    // The unchanged dump must be recognised first; otherwise the rejections below would prove
    // nothing.
    ASSERT_TRUE(recognised(whole));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case so that the changes do not add up.
        DumpSpec spec = nvidiaShutdownDump(game);
        c.change(spec);
        const json record = dumps.read(spec, exitOf(game));
        EXPECT_FALSE(recognised(record)) << record.dump();
    }
}

// Two dumps that can be read but must not get the verdict: one of another executable, and one that
// ends before the stack does.
TEST(KnownCrashSignatures, SignatureNeedsTheGameExecutableAndItsAccessViolation)
{
    DumpFolder dumps;
    const DumpedProcess other = endedGame(L"D:\\Games\\GTA San Andreas\\brenova.exe");
    const json record = dumps.read(nvidiaShutdownDump(other), exitOf(other));
    // Makes sure that the dump was read, so the missing flag comes from the executable's name and
    // not from an unreadable file.
    ASSERT_TRUE(record.is_object());
    EXPECT_FALSE(recognised(record));

    // The dump cut inside the faulting thread's stack still names the fault,
    // but no longer shows the frames.
    const DumpedProcess game = endedGame();
    const std::string bytes = minidumpBytes(nvidiaShutdownDump(game));
    const std::uint32_t firstReturn = signatureReturn(1);
    // Looks for the four bytes of the first return address to find the place of the frames in the
    // file, whatever the layout of the dump. The value needs a variable of its own because its
    // address is taken.
    const std::size_t frame = bytes.find(std::string(reinterpret_cast<const char*>(&firstReturn), 4));
    ASSERT_NE(frame, std::string::npos);
    // Keeps 0x300 bytes from the first return address on. What names the fault module lies before
    // the cut, while the rest of the frame chain is lost.
    const json cut = dumps.read(bytes.substr(0, frame + 0x300), exitOf(game));
    EXPECT_EQ(cut.value("faultModule", ""), "nvgpucomp32.dll");
    EXPECT_FALSE(recognised(cut));
}

// Paths match regardless of letter case, slash direction or a leading \\?\, but size and time
// stamp must be exact: a kernel32 whose stamp is one higher is passed over without a conflict.
TEST(KnownCrashSignatures, KnownModulesFillTheirSlotsAndDoubtsMarkAConflict)
{
    const std::wstring image = L"d:\\games\\gta\\gta_sa.exe";
    const std::wstring windows = L"c:\\windows";
    const auto entry = [](std::uint64_t base, std::uint32_t size, std::uint32_t stamp) {
        lc::DumpModuleEntry module;
        module.baseOfImage = base;
        module.sizeOfImage = size;
        module.timeDateStamp = stamp;
        return module;
    };
    // Collects the results of successive calls, as for the modules of one dump; an unfilled slot
    // stays 0.
    lc::KnownModuleBases bases;
    lc::matchKnownModules(bases, entry(0x400000, 0x01177000, 0x427101CA), L"D:\\Games\\GTA\\GTA_SA.EXE", image,
                          windows);
    lc::matchKnownModules(bases, entry(0x1A000000, 0x03697000, 0x6A2F1477), L"d:/games/gta/_tvmain.asi", image,
                          windows);
    lc::matchKnownModules(bases, entry(0x77000000, 0x001C4000, 0x177828DE), L"\\\\?\\C:\\Windows\\System32\\ntdll.dll",
                          image, windows);
    lc::matchKnownModules(bases, entry(0x76000000, 0x000F0000, 0xE0833601), L"C:\\WINDOWS\\system32\\kernel32.dll",
                          image, windows);
    lc::matchKnownModules(bases, entry(0x75000000, 0x000F0000, 0xE0833602), L"C:\\WINDOWS\\system32\\kernel32.dll",
                          image, windows);
    EXPECT_EQ(bases.gameBase, 0x400000u);
    EXPECT_EQ(bases.tvmainBase, 0x1A000000u);
    EXPECT_EQ(bases.ntdllBase, 0x77000000u);
    EXPECT_EQ(bases.kernel32Base, 0x76000000u) << "another kernel32 build fills no slot";
    EXPECT_EQ(bases.nvgpucomp32Base, 0u);
    EXPECT_FALSE(bases.conflict);

    // The same kernel32 build at a second base leaves it open which one the addresses belong to,
    // so the conflict is marked.
    lc::matchKnownModules(bases, entry(0x74000000, 0x000F0000, 0xE0833601), L"C:\\Windows\\System32\\kernel32.dll",
                          image, windows);
    EXPECT_TRUE(bases.conflict);
    EXPECT_EQ(bases.kernel32Base, 0x74000000u) << "the later entry is kept";

    // A base of 0 could not be told from an empty slot, so a matching module there is a conflict
    // too.
    lc::KnownModuleBases zeroBase;
    lc::matchKnownModules(zeroBase, entry(0, 0x01177000, 0x427101CA), image, image, windows);
    EXPECT_TRUE(zeroBase.conflict);
}

// The dump alone can prove the clean shutdown. An event is optional, but if present it must name
// the same module and offset; one earlier event is enough to deny the verdict.
TEST(KnownCrashSignatures, MergedEvidenceDecidesTheCleanShutdown)
{
    const json dump = {
        {"faultModule", "nvgpucomp32.dll"}, {"faultModuleOffset", "0x33961fa"}, {"shutdownAfterCleanExit", true}};
    json otherOffset = dump;
    // One byte further than the dump's 0x33961fa, so nearly the same place does not count as
    // agreement.
    otherOffset["faultModuleOffset"] = "0x33961fb";
    json otherModule = dump;
    otherModule["faultModule"] = "other";
    // An event in another module comes without an offset, so the comparison has to cope with the
    // missing member.
    otherModule.erase("faultModuleOffset");
    json flagless = dump;
    flagless.erase("shutdownAfterCleanExit");
    const json earlier = json::array({{{"source", "earlier-windows-application-error"}}});
    const struct {
        const char* name;
        json evidence;
        bool clean;
    } cases[] = {
        {"the dump alone", {{"dump", dump}}, true},
        {"an event that agrees", {{"dump", dump}, {"event", dump}}, true},
        {"an event at another offset", {{"dump", dump}, {"event", otherOffset}}, false},
        {"an event in another module", {{"dump", dump}, {"event", otherModule}}, false},
        {"earlier events", {{"dump", dump}, {"earlierEvents", earlier}}, false},
        {"a dump without the flag", {{"dump", flagless}}, false},
        {"the flag false", {{"dump", {{"shutdownAfterCleanExit", false}}}}, false},
        {"no dump", {{"event", dump}}, false},
        {"null", nullptr, false},
    };
    // The null case shows that absent evidence gives false and does not throw.
    for (const auto& c : cases) EXPECT_EQ(lc::CrashEvidence::shutdownAfterCleanExit(c.evidence), c.clean) << c.name;
}

}  // namespace
