/*
 * Recognises one exact crash signature in a dump and gives the final verdict on the merged
 * evidence. matchKnownModules is called for each listed module and fills the bases;
 * isNvidiaShutdownCrash then needs all of them to turn fixed offsets into addresses for the fault
 * and the stack walk. CrashEvidence works later, on JSON alone, and relies on the flag stored from
 * that result. A mismatch at one step ends the test with false, so a different build of a listed
 * module is never matched approximately.
 */
#include "launcher/session/known_crash_signatures.h"

#include "launcher/session/evidence_text.h"

namespace lc {
namespace {

// The builds of the signature: a Windows 11 ntdll and kernel32, the game's
// executable and main plug-in, and driver 32.0.16.1656.
constexpr std::uint32_t kGameStamp = 0x427101CA, kGameSize = 0x01177000;
constexpr std::uint32_t kTvmainStamp = 0x6A2F1477, kTvmainSize = 0x03697000;
constexpr std::uint32_t kNtdllStamp = 0x177828DE, kNtdllSize = 0x001C4000;
constexpr std::uint32_t kKernel32Stamp = 0xE0833601, kKernel32Size = 0x000F0000;
constexpr std::uint32_t kNvgpucompStamp = 0x6A870D9B, kNvgpucompSize = 0x05543000;
constexpr const char kNvgpucompVersion[] = "32.0.16.1656";

constexpr std::uint32_t kAccessViolation = 0xC0000005;
constexpr std::uint64_t kFaultOffset = 0x033961FA;
constexpr std::uint64_t kWriteAccess = 1;

constexpr std::uint32_t kSmallestContext = 200;
constexpr std::uint32_t kContextEbp = 180;
constexpr std::uint32_t kContextEip = 184;
// Keeps the processor bits and the lowest flag, so other register groups may be present. For
// example, 0x0001003F masks to 0x00010001 and passes.
constexpr std::uint32_t kContextFlagsMask = 0x00FF0001;
constexpr std::uint32_t kContextFlagsX86Control = 0x00010001;

// Bounds the loop over a count that comes from the file.
constexpr std::uint32_t kMostThreads = 512;
constexpr std::uint32_t kThreadEntryBytes = 48;
constexpr std::uint64_t kFrameBytes = 12;

// The four return addresses of the faulting thread, from its own frame
// outwards, and whether the frame's first argument must be 0 (the exit code
// handed to ExitProcess and the game's own call of it).
struct ExpectedFrame {
    std::uint64_t KnownModuleBases::*base;
    std::uint64_t offset;
    bool zeroArgument;
};
// The order is that of the walk in isNvidiaShutdownCrash: each entry is compared with the frame
// reached through the previous one's saved EBP.
constexpr ExpectedFrame kFrames[] = {
    {&KnownModuleBases::ntdllBase, 0x3554E, false},
    {&KnownModuleBases::ntdllBase, 0x3246E, false},
    {&KnownModuleBases::kernel32Base, 0x2BA43, true},
    {&KnownModuleBases::tvmainBase, 0x26C9A1, true},
};

std::wstring fileNameOf(const std::wstring& path)
{
    const std::size_t separator = path.find_last_of(L'\\');
    return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

// Only backslashes are looked for, because the paths passed here are already normalised. Without
// one the folder is empty.
std::wstring folderOf(const std::wstring& path)
{
    const std::size_t separator = path.find_last_of(L'\\');
    return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator);
}

bool startsWith(const std::wstring& text, const std::wstring& prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

struct FaultingThread {
    std::uint64_t stackStart = 0;
    DumpLocation stack;
};

// The one thread entry of the faulting thread, with a non-empty stack that
// lies in the file.
bool findFaultingThread(DumpReader& reader, const DumpLocation& threadList, std::uint32_t threadId, FaultingThread& out)
{
    std::uint32_t count = 0;
    if (threadList.dataSize <= 3 || !reader.readU32(threadList.rva, count)) return false;
    // The entries follow a 4-byte count. Two threads need 2 * 48 = 96 bytes, so dataSize must be
    // at least 100; the product is taken in 64 bits and cannot wrap.
    if (count == 0 || count > kMostThreads || threadList.dataSize - 4 < std::uint64_t{count} * kThreadEntryBytes)
        return false;
    bool found = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t entry[kThreadEntryBytes];
        if (!reader.readAt(std::uint64_t{threadList.rva} + 4 + std::uint64_t{i} * kThreadEntryBytes, entry,
                           kThreadEntryBytes))
            return false;
        if (dumpU32(entry) != threadId) continue;
        // A second entry with the same id leaves open which stack is meant, so the search goes on
        // after a hit and fails on a duplicate.
        if (found) return false;
        found = true;
        out.stackStart = dumpU64(entry + 24);
        out.stack = {dumpU32(entry + 32), dumpU32(entry + 36)};
        if (out.stack.dataSize == 0) return false;
    }
    return found && reader.holds(out.stack);
}

}  // namespace

void matchKnownModules(KnownModuleBases& bases, const DumpModuleEntry& module, const std::wstring& moduleName,
                       const std::wstring& imagePath, const std::wstring& windowsDirectory)
{
    const std::wstring name = normalizeEvidencePath(moduleName);
    const std::wstring system32 = windowsDirectory + L"\\system32\\";
    // The driver lies in a folder of the driver store whose name changes
    // with every installation; the others have one place each.
    const auto inDriverStore = [&] {
        return startsWith(name, system32 + L"driverstore\\filerepository\\") &&
               fileNameOf(name) == L"nvgpucomp32.dll" && fixedFileVersionText(module.versionInfo) == kNvgpucompVersion;
    };
    const struct {
        std::uint64_t KnownModuleBases::*slot;
        std::uint32_t stamp, size;
        bool placed;
    } builds[] = {
        {&KnownModuleBases::gameBase, kGameStamp, kGameSize, name == imagePath},
        {&KnownModuleBases::tvmainBase, kTvmainStamp, kTvmainSize, name == folderOf(imagePath) + L"\\_tvmain.asi"},
        {&KnownModuleBases::ntdllBase, kNtdllStamp, kNtdllSize, name == system32 + L"ntdll.dll"},
        {&KnownModuleBases::kernel32Base, kKernel32Stamp, kKernel32Size, name == system32 + L"kernel32.dll"},
        {&KnownModuleBases::nvgpucomp32Base, kNvgpucompStamp, kNvgpucompSize, inDriverStore()},
    };
    std::uint64_t* slot = nullptr;
    for (const auto& build : builds) {
        // Place, time stamp and size must agree together. Otherwise the module is passed over, its
        // slot stays 0 and isNvidiaShutdownCrash answers false.
        if (build.placed && module.timeDateStamp == build.stamp && module.sizeOfImage == build.size) {
            slot = &(bases.*build.slot);
            break;
        }
    }
    if (!slot) return;
    // The game is a 32-bit process: a build outside its address space, or
    // one listed twice, makes every slot doubtful.
    if (*slot != 0 || module.baseOfImage == 0 || module.baseOfImage > 0xFFFFFFFFull ||
        module.baseOfImage + module.sizeOfImage > 0x100000000ull)
        bases.conflict = true;
    *slot = module.baseOfImage;
}

bool isNvidiaShutdownCrash(DumpReader& reader, const DumpLocation& threadList, const DumpException& exception,
                           const KnownModuleBases& bases)
{
    // Base 0 means the build was not listed. The game's own base is not used in an address below,
    // but its exact build is still required.
    if (bases.conflict || !bases.gameBase || !bases.tvmainBase || !bases.ntdllBase || !bases.kernel32Base ||
        !bases.nvgpucomp32Base)
        return false;
    // With the driver loaded at 0x10000000 the fault must lie at 0x133961FA. The exception record
    // and the saved EIP are both held against this value.
    const std::uint64_t faultAddress = bases.nvgpucomp32Base + kFaultOffset;
    if (exception.code != kAccessViolation || exception.address != faultAddress || exception.numberParameters != 2 ||
        exception.parameters[0] != kWriteAccess)
        return false;

    const DumpLocation& context = exception.context;
    std::uint32_t flags = 0, ebp = 0, eip = 0;
    // The size test covers the fixed offsets read next: EIP ends at byte 188, within the 200
    // required.
    if (context.dataSize < kSmallestContext || !reader.holds(context)) return false;
    if (!reader.readU32(context.rva, flags) || !reader.readU32(std::uint64_t{context.rva} + kContextEbp, ebp) ||
        !reader.readU32(std::uint64_t{context.rva} + kContextEip, eip))
        return false;
    if ((flags & kContextFlagsMask) != kContextFlagsX86Control || eip != faultAddress) return false;

    FaultingThread thread;
    if (!findFaultingThread(reader, threadList, exception.threadId, thread)) return false;

    // The walk follows saved EBP values. A frame holds the caller's EBP at +0, the return address
    // at +4 and the first argument at +8.
    std::uint64_t frame = ebp;
    for (const ExpectedFrame& expected : kFrames) {
        if (frame % 4 != 0 || frame < thread.stackStart) return false;
        // Turns an address of the dead process into an offset in the saved stack. With stackStart
        // 0x19F000 and frame 0x19F010 it is 0x10, read at stack.rva + 0x10.
        const std::uint64_t inStack = frame - thread.stackStart;
        // Tested by subtraction after the first comparison, so that the remaining size cannot wrap
        // below zero.
        if (inStack > thread.stack.dataSize || thread.stack.dataSize - inStack < kFrameBytes) return false;
        std::uint8_t bytes[kFrameBytes];
        if (!reader.readAt(thread.stack.rva + inStack, bytes, kFrameBytes)) return false;
        const std::uint64_t saved = dumpU32(bytes);
        // Callers lie at higher addresses on the x86 stack, so the saved EBP must rise; this also
        // rules out a chain that loops.
        if (saved <= frame || dumpU32(bytes + 4) != bases.*expected.base + expected.offset) return false;
        if (expected.zeroArgument && dumpU32(bytes + 8) != 0) return false;
        frame = saved;
    }
    return true;
}

bool CrashEvidence::shutdownAfterCleanExit(const nlohmann::json& evidence)
{
    if (!evidence.is_object() || evidence.contains("earlierEvents")) return false;
    const auto dump = evidence.find("dump");
    if (dump == evidence.end() || !dump->is_object()) return false;
    const auto flag = dump->find("shutdownAfterCleanExit");
    // Compared as JSON, so only the boolean true passes; a number 1 or a string \"true\" does not.
    if (flag == dump->end() || *flag != true) return false;
    const auto event = evidence.find("event");
    // The dump is enough when no event was logged, but an event that is there has to agree with
    // it.
    return event == evidence.end() || evidenceMatches(*event, *dump);
}

}  // namespace lc
