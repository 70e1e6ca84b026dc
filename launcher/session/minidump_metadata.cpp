/*
 * Reads a crash dump and returns a small JSON record of the fault, or null when the dump does not
 * fit the given exit. readMinidumpMetadata first ties the dump to the process through the header
 * time, the process id, the creation second and the exception code, and only then reads the module
 * list. That one pass finds the game's image and the module at the fault address, and collects the
 * bases for the shutdown signature, which is tested last. minidumpPathFor and isSafeLocalDumpPath
 * are separate steps that build and examine a path.
 */
#include "launcher/session/minidump_metadata.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>

#include "core/folders.h"
#include "core/path_forms.h"
#include "launcher/session/evidence_text.h"
#include "launcher/session/known_crash_signatures.h"
#include "launcher/session/minidump_reader.h"

namespace lc {
namespace {

constexpr std::uint32_t kSignature = 0x504D444D;  // "MDMP"
constexpr std::uint16_t kVersion = 0xA793;
constexpr std::uint32_t kHeaderBytes = 32;
constexpr std::uint32_t kMostStreams = 256;
constexpr std::uint32_t kDirectoryEntryBytes = 12;
constexpr std::uint32_t kMiscInfoBytes = 24;
constexpr std::uint32_t kMostModules = 1024;
constexpr std::uint32_t kModuleEntryBytes = 108;
constexpr std::uint32_t kMostParameters = 15;
constexpr std::uint32_t kMiscProcessIdValid = 0x1;
constexpr std::uint32_t kMiscProcessTimesValid = 0x2;

constexpr std::uint64_t kTicksPerSecond = 10'000'000;
// Dump times count seconds from 1970 and FILETIME counts ticks from 1601, so this shift comes
// before multiplying by the ticks.
constexpr std::uint64_t kUnixEpochSeconds = 11'644'473'600;  // 1601 to 1970
// A dump's second counts as its last tick: a dump written in the second the
// process was created is not earlier than its creation.
constexpr std::uint64_t kDumpTimeBase = 116'444'736'009'999'999;

constexpr std::uint32_t kAccessViolation = 0xC0000005;
constexpr std::uint32_t kFastFail = 0xC0000409;

enum StreamType : std::uint32_t { kThreadList = 3, kModuleList = 4, kException = 6, kMiscInfo = 15 };

// The four streams the reader uses, in the order of Streams::locations. A
// second entry of one of them after one with data makes the dump ambiguous.
constexpr std::uint32_t kUsedStreams[] = {kThreadList, kModuleList, kException, kMiscInfo};

struct Streams {
    DumpLocation locations[4];
    bool seen[4] = {};

    const DumpLocation& threadList() const { return locations[0]; }
    const DumpLocation& moduleList() const { return locations[1]; }
    const DumpLocation& exception() const { return locations[2]; }
    const DumpLocation& miscInfo() const { return locations[3]; }

    // Types not in kUsedStreams are accepted and ignored. An entry without data leaves seen false,
    // so a later one may replace it; once an entry with data is stored, another of that type
    // fails, even an empty one.
    [[nodiscard]] bool remember(std::uint32_t type, const DumpLocation& location)
    {
        for (std::size_t i = 0; i < std::size(kUsedStreams); ++i) {
            if (kUsedStreams[i] != type) continue;
            if (seen[i]) return false;
            locations[i] = location;
            seen[i] = location.dataSize != 0;
        }
        return true;
    }
};

std::wstring fileNameOf(std::wstring_view path)
{
    const std::size_t separator = path.find_last_of(L"\\/");
    return std::wstring(separator == std::wstring_view::npos ? path : path.substr(separator + 1));
}

std::wstring windowsDirectory()
{
    wchar_t buffer[260] = {};
    const UINT length = GetWindowsDirectoryW(buffer, 260);
    // 0 means the call failed, and 260 or more that the buffer was too small. Both give an empty
    // string.
    return length >= 1 && length <= 259 ? std::wstring(buffer, length) : std::wstring();
}

[[nodiscard]] bool readDirectory(DumpReader& reader, std::uint32_t count, std::uint32_t rva, Streams& streams)
{
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t entry[kDirectoryEntryBytes];
        // The offset is computed in 64 bits, so a large rva from the file cannot wrap round to an
        // earlier position.
        if (!reader.readAt(std::uint64_t{rva} + std::uint64_t{i} * kDirectoryEntryBytes, entry, kDirectoryEntryBytes))
            return false;
        const DumpLocation location{dumpU32(entry + 4), dumpU32(entry + 8)};
        // Applies to each entry, used or not: one stream reaching outside the file rejects the
        // whole dump.
        if (!reader.holds(location) || !streams.remember(dumpU32(entry), location)) return false;
    }
    return true;
}

// The information stream names this very process: its id and creation second.
bool miscInfoMatches(DumpReader& reader, const DumpLocation& stream, const GameExit& exit)
{
    std::uint8_t info[kMiscInfoBytes];
    if (stream.dataSize < kMiscInfoBytes || !reader.readAt(stream.rva, info, kMiscInfoBytes)) return false;
    const std::uint32_t sizeOfInfo = dumpU32(info);
    const std::uint32_t flags = dumpU32(info + 4);
    const std::uint32_t required = kMiscProcessIdValid | kMiscProcessTimesValid;
    // The id and the creation time mean something only when their flag bits are set, so both bits
    // are required before either is read.
    if (sizeOfInfo < kMiscInfoBytes || sizeOfInfo > stream.dataSize || (flags & required) != required) return false;
    if (dumpU32(info + 8) != exit.processId) return false;
    const std::uint64_t created = (std::uint64_t{dumpU32(info + 12)} + kUnixEpochSeconds) * kTicksPerSecond;
    // The dump keeps whole seconds, so the exit's time is cut down to its second. For example,
    // 116444736050000123 becomes 116444736050000000, which equals a stored 5.
    return created == exit.creationTime / kTicksPerSecond * kTicksPerSecond;
}

void addExceptionDetails(nlohmann::json& record, const DumpException& exception)
{
    // The record takes a subcode only if it fits in 32 bits; a larger value is left out.
    if (exception.code == kFastFail && exception.numberParameters >= 1 && exception.parameters[0] <= 0xFFFFFFFFull)
        record["fastFailSubcode"] = hexText(exception.parameters[0]);
    if (exception.code == kAccessViolation && exception.numberParameters >= 2) {
        const std::uint64_t kind = exception.parameters[0];
        record["memoryOperation"] = kind == 0 ? "read" : kind == 1 ? "write" : kind == 8 ? "execute" : "unknown";
        const std::uint64_t address = exception.parameters[1];
        // A small address usually comes from a member reached through a null pointer: 0x14 is
        // near-null, while 0x10000 is already other.
        record["memoryAddressClass"] = address == 0 ? "null" : address < 0x10000 ? "near-null" : "other";
    }
}

}  // namespace

UINT windowsDriveType(const std::wstring& root)
{
    return GetDriveTypeW(root.c_str());
}

std::optional<std::filesystem::path> minidumpPathFor(const GameExit& exit)
{
    if (!exit.handle) return std::nullopt;
    const std::filesystem::path localAppData = shellKnownFolder(KnownFolder::LocalAppData);
    if (localAppData.empty()) return std::nullopt;
    // For gta_sa.exe with process id 1234 this gives CrashDumps\gta_sa.exe.1234.dmp below the
    // local application data folder.
    return localAppData / L"CrashDumps" /
           (fileNameOf(exit.imagePath) + L"." + std::to_wstring(exit.processId) + L".dmp");
}

// Answers true only for a path on a fixed drive on which no entry is a reparse point. Every entry
// has to exist, so a dump not yet written gives false.
bool isSafeLocalDumpPath(const std::filesystem::path& path, const DriveTypeQuery& driveType)
{
    const std::wstring& text = path.native();
    const PathRoot root = splitPathRoot(text);
    if (root.kind == PathRootKind::None || root.kind == PathRootKind::Device) return false;
    std::wstring prefix(root.text);
    if (prefix.back() != L'\\' && prefix.back() != L'/') return false;  // a share named without a folder
    if (driveType(prefix) != DRIVE_FIXED) return false;
    const auto plainEntry = [](const std::wstring& entry) {
        const DWORD attributes = GetFileAttributesW(entry.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    };
    // The root directory, every folder below it and the file itself.
    if (!plainEntry(prefix)) return false;
    // Grows prefix by one name per round. C:\Dumps\x.dmp is tested as C:\Dumps and then as
    // C:\Dumps\x.dmp; doubled separators give an empty name and are skipped.
    std::size_t at = root.text.size();
    while (at < text.size()) {
        const std::size_t end = std::min(text.find_first_of(L"\\/", at), text.size());
        if (end > at) {
            if (prefix.back() != L'\\') prefix += L'\\';
            prefix.append(text, at, end - at);
            if (!plainEntry(prefix)) return false;
        }
        at = end + 1;
    }
    return true;
}

nlohmann::json readMinidumpMetadata(const std::filesystem::path& path, const GameExit& exit)
{
    // Without these values the dump could not be tied to the process, so the file is not even
    // opened.
    if (exit.processId == 0 || exit.creationTime == 0 || exit.imagePath.empty()) return nullptr;
    DumpReader reader(path);
    if (reader.size() < kHeaderBytes) return nullptr;

    std::uint8_t header[kHeaderBytes];
    if (!reader.readAt(0, header, kHeaderBytes)) return nullptr;
    const std::uint32_t streamCount = dumpU32(header + 8);
    if (dumpU32(header) != kSignature || dumpU16(header + 4) != kVersion || streamCount > kMostStreams) return nullptr;
    // A stored 5 becomes 116444736059999999, the last tick of that second.
    const std::uint64_t dumpTime = std::uint64_t{dumpU32(header + 20)} * kTicksPerSecond + kDumpTimeBase;
    if (!withinExitWindow(dumpTime, exit)) return nullptr;

    Streams streams;
    if (!readDirectory(reader, streamCount, dumpU32(header + 12), streams)) return nullptr;
    if (!miscInfoMatches(reader, streams.miscInfo(), exit)) return nullptr;
    DumpException exception;
    if (!reader.readException(streams.exception(), exception)) return nullptr;
    // The exception must be the one that ended the process; a dump of another exception would
    // describe a different fault. The limit is the number of parameters an exception record can
    // hold.
    if (exception.code != exit.exitCode || exception.numberParameters > kMostParameters) return nullptr;

    const DumpLocation& modules = streams.moduleList();
    std::uint32_t moduleCount = 0;
    if (modules.dataSize < 4 || !reader.readU32(modules.rva, moduleCount)) return nullptr;
    // The list is a 4-byte count followed by 108-byte entries, so 3 modules need at least 328
    // bytes.
    if (moduleCount > kMostModules || modules.dataSize - 4 < std::uint64_t{moduleCount} * kModuleEntryBytes)
        return nullptr;

    const std::wstring imagePath = normalizeEvidencePath(exit.imagePath);
    const std::wstring windowsFolder = normalizeEvidencePath(windowsDirectory());
    // The signature needs an access violation in the game's own executable, so module matching is
    // left out for other exits.
    const bool nvidiaCandidate =
        exit.exitCode == kAccessViolation && !windowsFolder.empty() && fileNameOf(imagePath) == L"gta_sa.exe";
    KnownModuleBases bases;
    bool gameListed = false;
    nlohmann::json record;
    for (std::uint32_t i = 0; i < moduleCount; ++i) {
        DumpModuleEntry module;
        if (!reader.readModuleEntry(std::uint64_t{modules.rva} + 4 + std::uint64_t{i} * kModuleEntryBytes, module))
            return nullptr;
        const std::wstring name = reader.readString(module.moduleNameRva);
        if (!name.empty() && normalizeEvidencePath(name) == imagePath) gameListed = true;
        // The lower bound is tested first, so the subtraction cannot wrap. With base 0x10000000
        // and size 0x2000, address 0x10001FFF belongs to the module and 0x10002000 does not.
        if (module.baseOfImage <= exception.address && exception.address - module.baseOfImage < module.sizeOfImage) {
            if (!record.is_null()) return nullptr;  // two modules claim the fault
            record = {{"source", "windows-minidump-metadata"},
                      {"exceptionCode", hexText(exit.exitCode)},
                      {"faultModule", faultModuleName(name)},
                      {"faultModuleVersion", fixedFileVersionText(module.versionInfo)}};
            // An offset means nothing without the name of its module, so one recorded as \"other\"
            // gets none.
            if (record["faultModule"] != "other")
                record["faultModuleOffset"] = hexText(exception.address - module.baseOfImage);
        }
        if (nvidiaCandidate) matchKnownModules(bases, module, name, imagePath, windowsFolder);
    }
    // Judged after the whole list, since the game's image may stand anywhere in it. A dump that
    // does not list the exact path belongs to a different program.
    if (!gameListed) return nullptr;
    // The fault address may lie in no module, as after a jump through a bad pointer; the exception
    // is still worth a record.
    if (record.is_null())
        record = {{"source", "windows-minidump-metadata"},
                  {"exceptionCode", hexText(exit.exitCode)},
                  {"faultModule", "unknown"}};
    addExceptionDetails(record, exception);
    // Has to wait for the end of the module loop, because a later entry can still fill a base or
    // raise the conflict. The flag is written only when true, and CrashEvidence reads its absence
    // as false.
    if (nvidiaCandidate && isNvidiaShutdownCrash(reader, streams.threadList(), exception, bases))
        record["shutdownAfterCleanExit"] = true;
    return record;
}

}  // namespace lc
