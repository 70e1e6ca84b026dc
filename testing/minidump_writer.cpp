/*
 * Builds a minidump in memory from a description and can place it as a file for the length of a
 * test. minidumpBytes reserves the header and directory first, appends each stream with its data,
 * and fills in the directory and header at the end, when the offsets are known. nvidiaShutdownDump
 * supplies a complete description whose registers, modules and stack agree with each other; a test
 * alters a field of it, or a frame through setSignatureFrame, before turning it into bytes.
 * Offsets, not pointers, are passed around because the string may move as it grows.
 */
#include "testing/minidump_writer.h"

#include <stdexcept>

#include "core/folders.h"
#include "testing/temp_folder.h"

namespace lc::testing {
namespace {

constexpr std::uint64_t kTicksPerSecond = 10'000'000;
// Seconds from the start of 1601, where FILETIME counts from, to the start of 1970.
constexpr std::uint64_t kUnixEpochSeconds = 11'644'473'600;

// Writes the lowest byte first, as the format wants. The four bytes must already exist in out, as
// this overwrites and does not grow the string.
void put32(std::string& out, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

void put64(std::string& out, std::size_t at, std::uint64_t value)
{
    put32(out, at, static_cast<std::uint32_t>(value));
    put32(out, at + 4, static_cast<std::uint32_t>(value >> 32));
}

// Appends a zeroed block of size bytes (kept 4-byte aligned) and returns its
// offset.
std::size_t append(std::string& out, std::size_t size)
{
    while (out.size() % 4 != 0) out.push_back('\0');
    // Taken after the padding: with 81 bytes present, three zeros are added and the block starts
    // at 84.
    const std::size_t at = out.size();
    out.append(size, '\0');
    return at;
}

std::string nameString(const DumpModuleSpec& module)
{
    std::string bytes;
    if (module.nameBytes) {
        bytes = *module.nameBytes;
    } else {
        for (const wchar_t c : module.name) {
            bytes.push_back(static_cast<char>(c & 0xFF));
            bytes.push_back(static_cast<char>((c >> 8) & 0xFF));
        }
    }
    std::string out(4, '\0');
    // The length counts bytes, not characters: the name "ab" gives 4. An override changes only
    // this field and leaves the bytes as they are, so the two can disagree on purpose.
    put32(out, 0, module.nameLength ? *module.nameLength : static_cast<std::uint32_t>(bytes.size()));
    return out + bytes;
}

struct Entry {
    std::uint32_t type, size, rva;
};

}  // namespace

std::uint32_t unixSeconds(std::uint64_t fileTime)
{
    // A FILETIME of 116444736000000000 gives 0, and parts of a second are dropped. Times before
    // 1970 have no meaning here, since the subtraction would wrap.
    return static_cast<std::uint32_t>(fileTime / kTicksPerSecond - kUnixEpochSeconds);
}

std::string minidumpBytes(const DumpSpec& spec)
{
    std::vector<Entry> entries;
    std::string out(32, '\0');
    // The directory follows the header; its size is known once the streams
    // are counted.
    const std::size_t streamCount = spec.miscInfo + spec.exception + 1 + spec.threadList + spec.repeatedStreams.size();
    // Each entry takes 12 bytes, and the lone 1 in the count is the module list, which is written
    // for every dump. With all four streams and no repeats the directory fills bytes 32 to 79 and
    // the first stream starts at 80.
    const std::size_t directory = append(out, streamCount * 12);

    if (spec.miscInfo) {
        const std::size_t at = append(out, 24);
        put32(out, at, spec.miscSizeOfInfo);
        put32(out, at + 4, spec.miscFlags);
        put32(out, at + 8, spec.processId);
        put32(out, at + 12, spec.processCreateTime);
        // Stream type 15 is the miscellaneous information. The directory size stays 24 even when
        // miscSizeOfInfo claims something else inside the stream.
        entries.push_back({15, 24, static_cast<std::uint32_t>(at)});
    }
    if (spec.exception) {
        // The context bytes lie outside the 168-byte exception stream, which only records their
        // size and offset in its last eight bytes.
        const std::size_t context = append(out, spec.context.size());
        out.replace(context, spec.context.size(), spec.context);
        const std::size_t at = append(out, 168);
        put32(out, at, spec.faultingThreadId);
        put32(out, at + 8, spec.exceptionCode);
        put64(out, at + 24, spec.exceptionAddress);
        put32(out, at + 32, spec.numberParameters);
        // The parameter array has 15 slots of 8 bytes from offset 40, so it ends at 160, where the
        // context's size begins; a 16th would overwrite it. numberParameters is written separately
        // and may differ from the number of values given.
        for (std::size_t i = 0; i < spec.parameters.size() && i < 15; ++i)
            put64(out, at + 40 + i * 8, spec.parameters[i]);
        put32(out, at + 160, static_cast<std::uint32_t>(spec.context.size()));
        put32(out, at + 164, static_cast<std::uint32_t>(context));
        entries.push_back({6, 168, static_cast<std::uint32_t>(at)});
    }
    {
        // The whole array of 108-byte entries is reserved before any name is appended, because
        // readers expect the entries side by side straight after the count.
        const std::size_t list = append(out, 4 + spec.modules.size() * 108);
        put32(out, list, static_cast<std::uint32_t>(spec.modules.size()));
        for (std::size_t i = 0; i < spec.modules.size(); ++i) {
            const DumpModuleSpec& module = spec.modules[i];
            const std::string name = nameString(module);
            const std::size_t nameAt = append(out, name.size());
            out.replace(nameAt, name.size(), name);
            const std::size_t at = list + 4 + i * 108;
            put64(out, at, module.base);
            put32(out, at + 8, module.size);
            put32(out, at + 16, module.timeDateStamp);
            put32(out, at + 20, static_cast<std::uint32_t>(nameAt));
            // The version record starts 24 bytes into the entry. Without its signature the version
            // numbers below are still written, but the record is not marked as valid.
            if (module.versionRecord) put32(out, at + 24, 0xFEEF04BD);
            put32(out, at + 24 + 8, static_cast<std::uint32_t>(module.fileVersion >> 32));
            put32(out, at + 24 + 12, static_cast<std::uint32_t>(module.fileVersion));
        }
        entries.push_back(
            {4, static_cast<std::uint32_t>(4 + spec.modules.size() * 108), static_cast<std::uint32_t>(list)});
    }
    if (spec.threadList) {
        // As with the modules, the 48-byte entries are reserved together and the stack bytes
        // follow behind them, found through the offset stored in each entry.
        const std::size_t list = append(out, 4 + spec.threads.size() * 48);
        put32(out, list, static_cast<std::uint32_t>(spec.threads.size()));
        for (std::size_t i = 0; i < spec.threads.size(); ++i) {
            const DumpThreadSpec& thread = spec.threads[i];
            const std::size_t stack = append(out, thread.stack.size());
            out.replace(stack, thread.stack.size(), thread.stack);
            const std::size_t at = list + 4 + i * 48;
            put32(out, at, thread.threadId);
            put64(out, at + 24, thread.stackStart);
            put32(out, at + 32, static_cast<std::uint32_t>(thread.stack.size()));
            put32(out, at + 36, static_cast<std::uint32_t>(stack));
        }
        entries.push_back(
            {3, static_cast<std::uint32_t>(4 + spec.threads.size() * 48), static_cast<std::uint32_t>(list)});
    }
    // The inner loop walks a copy because push_back may move the vector, and the break adds one
    // entry for each request. A type that is not in the dump adds nothing; its reserved slot stays
    // zero and the header's count leaves it out.
    for (const std::uint32_t type : spec.repeatedStreams)
        for (const Entry& entry : std::vector<Entry>(entries))
            if (entry.type == type) {
                entries.push_back(entry);
                break;
            }

    put32(out, 0, spec.signature);
    put32(out, 4, spec.version);
    // This is the number of entries really collected, which can be lower than the number of slots
    // reserved.
    put32(out, 8, static_cast<std::uint32_t>(entries.size()));
    put32(out, 12, static_cast<std::uint32_t>(directory));
    put32(out, 20, spec.timeDateStamp);
    for (std::size_t i = 0; i < entries.size() && i < streamCount; ++i) {
        put32(out, directory + i * 12, entries[i].type);
        put32(out, directory + i * 12 + 4, entries[i].size);
        put32(out, directory + i * 12 + 8, entries[i].rva);
    }
    return out;
}

void setSignatureFrame(DumpSpec& spec, int frame, std::uint32_t saved, std::uint32_t returnAddress,
                       std::uint32_t argument)
{
    std::string& stack = spec.threads.at(0).stack;
    // Frame numbers start at 1. Frame 1 lies at 0x19F100 - 0x19E000 = 0x1100 in the stack bytes
    // and frame 4 at 0x1400. The stack must reach 12 bytes past that offset, as put32 does not
    // check, and at(0) throws when there are no threads.
    const std::size_t at = kSignatureFrame + (frame - 1) * kSignatureFrameStep - kSignatureStackStart;
    put32(stack, at, saved);
    put32(stack, at + 4, returnAddress);
    put32(stack, at + 8, argument);
}

DumpSpec nvidiaShutdownDump(const DumpedProcess& process)
{
    // The image path needs a backslash, as the game's other module is placed in the same folder.
    const std::wstring folder = process.imagePath.substr(0, process.imagePath.find_last_of(L'\\'));
    const std::wstring system32 = process.windowsDirectory + L"\\System32\\";
    DumpSpec spec;
    spec.timeDateStamp = unixSeconds(process.exitTime);
    spec.processId = process.processId;
    spec.processCreateTime = unixSeconds(process.creationTime);
    spec.faultingThreadId = kSignatureThreadId;
    spec.exceptionCode = 0xC0000005;
    spec.exceptionAddress = kSignatureNvgpucompBase + 0x033961FA;
    spec.numberParameters = 2;
    // For an access violation the first value is the kind of access, 1 for a write, and the second
    // is the address it touched.
    spec.parameters = {1, 0x4C};
    spec.context.assign(716, '\0');      // an x86 CONTEXT
    put32(spec.context, 0, 0x0001003F);  // CONTEXT_ALL of an x86 thread
    // Offsets 180 and 184 are Ebp and Eip in an x86 CONTEXT. Ebp must point at frame 1 on the
    // stack and Eip must equal the exception address, or the dump would contradict itself.
    put32(spec.context, 180, kSignatureFrame);
    put32(spec.context, 184, static_cast<std::uint32_t>(spec.exceptionAddress));
    // The order must match the SignatureModule enum, whose values index this list. Versions hold
    // 16 bits for each part: 0x0003000400560001 is 3.4.86.1.
    spec.modules = {
        {kSignatureGameBase, 0x01177000, 0x427101CA, process.imagePath, {}, {}, true, 0x0001000000000000},
        {kSignatureTvmainBase, 0x03697000, 0x6A2F1477, folder + L"\\_tvmain.asi", {}, {}, true, 0x0003000400560001},
        {kSignatureNtdllBase, 0x001C4000, 0x177828DE, system32 + L"ntdll.dll", {}, {}, true, 0x000A000065F40C1E},
        {kSignatureKernel32Base, 0x000F0000, 0xE0833601, system32 + L"kernel32.dll", {}, {}, true, 0x000A000065F40C1E},
        {kSignatureNvgpucompBase,
         0x05543000,
         0x6A870D9B,
         system32 + L"DriverStore\\FileRepository\\nv_dispi.inf_amd64_0f1e2d3c4b5a6978\\nvgpucomp32.dll",
         {},
         {},
         true,
         (std::uint64_t{32} << 48) | (std::uint64_t{0} << 32) | (std::uint64_t{16} << 16) | 1656},
    };
    // The faulting thread first: setSignatureFrame writes into its stack.
    spec.threads = {{kSignatureThreadId, kSignatureStackStart, std::string(0x2000, '\0')},
                    {0x0999, 0x00300000, std::string(64, '\0')}};
    // Innermost frame first; each address lies inside the module whose base it is built from, so
    // changing a base moves its return addresses along.
    const std::uint32_t returns[] = {
        static_cast<std::uint32_t>(kSignatureNtdllBase + 0x3554E),
        static_cast<std::uint32_t>(kSignatureNtdllBase + 0x3246E),
        static_cast<std::uint32_t>(kSignatureKernel32Base + 0x2BA43),
        static_cast<std::uint32_t>(kSignatureTvmainBase + 0x26C9A1),
    };
    // Each saved frame pointer is the address of the next frame: frame 1 at 0x19F100 saves
    // 0x19F200, where frame 2 is written. Frame 4 saves 0x19F500, where the stack holds only
    // zeros, so the chain ends there.
    for (int frame = 1; frame <= 4; ++frame)
        setSignatureFrame(spec, frame, kSignatureFrame + frame * kSignatureFrameStep, returns[frame - 1],
                          frame == 1   ? 0x77
                          : frame == 2 ? 0x88
                                       : 0);
    return spec;
}

PlacedCrashDump::PlacedCrashDump(const DumpedProcess& process, const std::string& bytes)
{
    const std::filesystem::path localAppData = lc::shellKnownFolder(lc::KnownFolder::LocalAppData);
    if (localAppData.empty()) throw std::runtime_error("no LocalAppData folder");
    const std::wstring name = process.imagePath.substr(process.imagePath.find_last_of(L'\\') + 1);
    // For C:\Games\game.exe with process id 42 the file is called game.exe.42.dmp.
    path_ = localAppData / L"CrashDumps" / (name + L"." + std::to_wstring(process.processId) + L".dmp");
    writeFile(path_, bytes);
}

PlacedCrashDump::~PlacedCrashDump()
{
    // DeleteFileW reports failure by its return value and does not throw, so a dump that is
    // already gone does no harm here.
    DeleteFileW(path_.c_str());
}

}  // namespace lc::testing
