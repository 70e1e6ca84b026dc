/*
 * Builds minidumps in memory from a DumpSpec, writes them to disk and compares the JSON record
 * read back from them. Most tests start from one valid dump of an ended process, change a single
 * thing and expect either a null result, when the dump cannot be tied to that process, or a record
 * with fewer or different fields. The tests further down cover what surrounds the parsing: which
 * dump paths may be opened, how the path is built from the exit, and the bounds and read budget
 * that DumpReader applies to its reads.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>

#include "launcher/session/tests/evidence_fixture.h"
#include "core/folders.h"
#include "launcher/session/minidump_metadata.h"
#include "launcher/session/minidump_reader.h"
#include "testing/linked_game.h"

namespace {

namespace fs = std::filesystem;
using namespace lc::testing;
using nlohmann::json;

// The full record of the unchanged dump. The last field appears only for this exact combination;
// the changed dumps below that still give a record lose it.
const json kSignatureRecord = {
    {"source", "windows-minidump-metadata"}, {"exceptionCode", "0xc0000005"},    {"faultModule", "nvgpucomp32.dll"},
    {"faultModuleVersion", "32.0.16.1656"},  {"faultModuleOffset", "0x33961fa"}, {"memoryOperation", "write"},
    {"memoryAddressClass", "near-null"},     {"shutdownAfterCleanExit", true},
};

TEST(MinidumpMetadata, SignatureDumpOfTheProcessGivesItsRecord)
{
    DumpFolder dumps;
    const DumpedProcess game = endedGame();
    EXPECT_EQ(dumps.read(nvidiaShutdownDump(game), exitOf(game)), kSignatureRecord);
}

TEST(MinidumpMetadata, DumpThatIsNotOfThisProcessOrIsDamagedGivesNull)
{
    const DumpedProcess game = endedGame();
    // Each case breaks one condition of a dump that is otherwise accepted, so a null result can be
    // traced to that condition alone.
    const struct {
        const char* name;
        std::function<void(DumpSpec&)> change;
    } cases[] = {
        {"another signature", [](DumpSpec& d) { d.signature = 0x504D444E; }},
        {"another version", [](DumpSpec& d) { d.version = 0xA794; }},
        {"header time 31 s after the exit", [&](DumpSpec& d) { d.timeDateStamp = unixSeconds(game.exitTime) + 31; }},
        {"header time before the creation", [&](DumpSpec& d) { d.timeDateStamp = unixSeconds(game.creationTime) - 1; }},
        {"another process id", [](DumpSpec& d) { d.processId += 4; }},
        {"another creation second", [](DumpSpec& d) { d.processCreateTime += 1; }},
        {"process id not marked valid", [](DumpSpec& d) { d.miscFlags = 0x2; }},
        {"process times not marked valid", [](DumpSpec& d) { d.miscFlags = 0x1; }},
        {"information size below 24", [](DumpSpec& d) { d.miscSizeOfInfo = 20; }},
        {"information size beyond its stream", [](DumpSpec& d) { d.miscSizeOfInfo = 25; }},
        {"no information stream", [](DumpSpec& d) { d.miscInfo = false; }},
        {"no exception stream", [](DumpSpec& d) { d.exception = false; }},
        {"another exception code", [](DumpSpec& d) { d.exceptionCode = 0xC0000409; }},
        {"16 exception parameters", [](DumpSpec& d) { d.numberParameters = 16; }},
        {"duplicate information stream", [](DumpSpec& d) { d.repeatedStreams = {15}; }},
        {"duplicate exception stream", [](DumpSpec& d) { d.repeatedStreams = {6}; }},
        {"duplicate module list", [](DumpSpec& d) { d.repeatedStreams = {4}; }},
        {"duplicate thread list", [](DumpSpec& d) { d.repeatedStreams = {3}; }},
        {"game module not listed", [](DumpSpec& d) { d.modules.erase(d.modules.begin() + kGameModule); }},
        {"game module name of odd length",
         [](DumpSpec& d) {
             // Names are UTF-16, two bytes a unit, so a length one byte short is odd and cannot be
             // a name. For the game's module this costs the whole record, because the game is then
             // not found; for the fault module it only costs the name, as a later test shows.
             d.modules[kGameModule].nameLength = std::uint32_t(d.modules[kGameModule].name.size() * 2 - 1);
         }},
        {"two modules hold the fault address",
         [](DumpSpec& d) {
             DumpModuleSpec twin = d.modules[kNvgpucompModule];
             // The twin starts 0x1000 later with the same size, so the fault at offset 0x33961fa
             // of the first module is also at 0x33951fa of the twin. With two owners the fault
             // cannot be assigned, and the dump is refused.
             twin.base += 0x1000;
             twin.name = L"C:\\drivers\\other.dll";
             d.modules.push_back(twin);
         }},
    };
    DumpFolder dumps;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh spec for each case keeps one change from leaking into the next.
        DumpSpec spec = nvidiaShutdownDump(game);
        c.change(spec);
        // A default json is null, which is how the reader reports a dump it does not accept.
        EXPECT_EQ(dumps.read(spec, exitOf(game)), json()) << c.name;
    }
}

TEST(MinidumpMetadata, ShortOrOutOfBoundsFilesGiveNull)
{
    const DumpedProcess game = endedGame();
    const std::string whole = minidumpBytes(nvidiaShutdownDump(game));
    std::string streamsBeyond = whole;
    // The stream count is a little-endian number at bytes 8 to 11. The valid dump has four
    // streams, so setting the two low bytes to 1 gives 256 + 1.
    streamsBeyond[8] = '\x01';  // 257 streams
    streamsBeyond[9] = '\x01';
    std::string entryBeyond = whole;
    // The directory starts after the 32-byte header, and each 12-byte entry holds type, size and
    // offset, so the offset is at 32 + 8. With 0xF0 in its lowest byte and 0x7F in its third, it
    // is at least 0x7F00F0, over 8 million.
    entryBeyond[32 + 8] = '\xF0';  // first stream's offset far beyond the end
    entryBeyond[32 + 10] = '\x7F';
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"header cut short", whole.substr(0, 31)},
        {"directory cut short", whole.substr(0, 40)},
        {"cut inside the exception stream", whole.substr(0, 900)},
        {"257 streams", streamsBeyond},
        {"a stream beyond the end", entryBeyond},
    };
    DumpFolder dumps;
    for (const auto& c : cases) EXPECT_EQ(dumps.read(c.bytes, exitOf(game)), json()) << c.name;
    // A path that cannot be opened as a file gives the same null as a damaged dump, not an
    // exception.
    EXPECT_EQ(readMinidumpMetadata(dumps.folder() / L"absent.dmp", exitOf(game)), json());
    EXPECT_EQ(readMinidumpMetadata(dumps.folder().path(), exitOf(game)), json()) << "a folder";
}

TEST(MinidumpMetadata, ModuleListOverItsCapGivesNull)
{
    const DumpedProcess game = endedGame();
    DumpSpec spec = nvidiaShutdownDump(game);
    // These copies all cover the same range, which does no harm because the fault lies outside it.
    // An entry with its length and 16-byte name costs 128 bytes, so about a thousand of them stay
    // far below the read budget and only the count can decide.
    const DumpModuleSpec extra{.base = 0x100000, .size = 0x1000, .name = L"C:\\m.dll"};
    spec.modules.resize(1024, extra);
    DumpFolder dumps;
    EXPECT_TRUE(dumps.read(spec, exitOf(game)).is_object()) << "1,024 modules are read";
    spec.modules.push_back(extra);
    EXPECT_EQ(dumps.read(spec, exitOf(game)), json()) << "1,025 modules";
}

TEST(MinidumpMetadata, DumpTimeIsTheLastTickOfItsSecond)
{
    // A process that crashed within its first second: the dump's whole
    // second is not earlier than the creation.
    DumpedProcess game = endedGame();
    // One tick is 100 ns, so the process lives and dies within the same second.
    game.exitTime = game.creationTime + 1;
    DumpSpec spec = nvidiaShutdownDump(game);
    // The header keeps whole seconds only. A process created at 100.4 s and dumped at 100.8 s gets
    // the stamp 100, which would look older than the process if it were taken as the start of that
    // second.
    spec.timeDateStamp = unixSeconds(game.creationTime);
    DumpFolder dumps;
    EXPECT_TRUE(dumps.read(spec, exitOf(game)).is_object());
    // The upper edge: 30 seconds are accepted here, and 31 are refused in the test of foreign
    // dumps above.
    spec.timeDateStamp = unixSeconds(game.exitTime) + 30;
    EXPECT_TRUE(dumps.read(spec, exitOf(game)).is_object()) << "30 whole seconds after the exit";
}

// Compares whole records, so a field left out of the expected value must also be absent from the
// result. An offset is given only when the module is named, and a version even when the name is
// unusable.
TEST(MinidumpMetadata, RecordFollowsTheFaultAndItsParameters)
{
    const DumpedProcess game = endedGame();
    const json base = {{"source", "windows-minidump-metadata"}, {"exceptionCode", "0xc0000005"}};
    const struct {
        const char* name;
        std::function<void(DumpSpec&)> change;
        json expected;  // over base
    } cases[] = {
        {"address outside every module",
         [](DumpSpec& d) { d.exceptionAddress = 0x10; },
         {{"faultModule", "unknown"}, {"memoryOperation", "write"}, {"memoryAddressClass", "near-null"}}},
        {"read of null in the game",
         [](DumpSpec& d) {
             // The offset in the record is the fault address less the module's base, hence 0x1234.
             d.exceptionAddress = kSignatureGameBase + 0x1234;
             // The first parameter of an access violation is the kind of access (0 read, 1 write,
             // 8 execute), the second the address touched.
             d.parameters = {0, 0};
         },
         {{"faultModule", "gta_sa.exe"},
          {"faultModuleVersion", "1.0.0.0"},
          {"faultModuleOffset", "0x1234"},
          {"memoryOperation", "read"},
          {"memoryAddressClass", "null"}}},
        {"execute of a far address in a module outside the list",
         [](DumpSpec& d) {
             // A module that is found but not on the list of known names is reported as other,
             // which keeps its name and offset out of the record. Without a version record its
             // version is an empty string, not a missing field.
             d.modules.push_back({.base = 0x30000000,
                                  .size = 0x10000,
                                  .name = L"D:\\Games\\GTA San Andreas\\cleo.asi",
                                  .versionRecord = false});
             d.exceptionAddress = 0x30000010;
             // 0x10000 is the first address that no longer counts as near-null; the next case uses
             // 0xFFFF, the last one that does.
             d.parameters = {8, 0x10000};
         },
         {{"faultModule", "other"},
          {"faultModuleVersion", ""},
          {"memoryOperation", "execute"},
          {"memoryAddressClass", "other"}}},
        {"another access kind",
         [](DumpSpec& d) {
             d.parameters = {2, 0xFFFF};
         },
         {{"faultModule", "nvgpucomp32.dll"},
          {"faultModuleVersion", "32.0.16.1656"},
          {"faultModuleOffset", "0x33961fa"},
          {"memoryOperation", "unknown"},
          {"memoryAddressClass", "near-null"}}},
        {"one parameter only",
         [](DumpSpec& d) { d.numberParameters = 1; },
         {{"faultModule", "nvgpucomp32.dll"},
          {"faultModuleVersion", "32.0.16.1656"},
          {"faultModuleOffset", "0x33961fa"}}},
        {"fault module name of odd length",
         [](DumpSpec& d) { d.modules[kNvgpucompModule].nameBytes = std::string("n\0v\0g", 5); },
         {{"faultModule", "other"},
          {"faultModuleVersion", "32.0.16.1656"},
          {"memoryOperation", "write"},
          {"memoryAddressClass", "near-null"}}},
        {"fault module name with a NUL",
         [](DumpSpec& d) { d.modules[kNvgpucompModule].nameBytes = std::string("n\0\0\0v\0", 6); },
         {{"faultModule", "other"},
          {"faultModuleVersion", "32.0.16.1656"},
          {"memoryOperation", "write"},
          {"memoryAddressClass", "near-null"}}},
        {"fault module name over 32,768 bytes",
         [](DumpSpec& d) { d.modules[kNvgpucompModule].name = L"C:\\" + std::wstring(16380, L'n') + L"\\d3d9.dll"; },
         {{"faultModule", "other"},
          {"faultModuleVersion", "32.0.16.1656"},
          {"memoryOperation", "write"},
          {"memoryAddressClass", "near-null"}}},
        {"fault module name of 32,768 bytes",
         [](DumpSpec& d) {
             // 3 + 16,372 + 9 characters make 16,384, or 32,768 bytes, exactly the limit. The case
             // before has eight characters more and loses its name.
             d.modules[kNvgpucompModule].name = L"C:\\" + std::wstring(16372, L'n') + L"\\d3d9.dll";
             d.modules[kNvgpucompModule].versionRecord = false;
         },
         {{"faultModule", "d3d9.dll"},
          {"faultModuleVersion", ""},
          {"faultModuleOffset", "0x33961fa"},
          {"memoryOperation", "write"},
          {"memoryAddressClass", "near-null"}}},
    };
    DumpFolder dumps;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DumpSpec spec = nvidiaShutdownDump(game);
        c.change(spec);
        json expected = base;
        // Update adds the case's fields to the two common ones and would replace any of the same
        // name.
        expected.update(c.expected);
        EXPECT_EQ(dumps.read(spec, exitOf(game)), expected);
    }
}

// For this code the first exception parameter is the subcode. It is reported only if the dump says
// it has at least one parameter and the value fits in 32 bits: 0xFFFFFFFF passes, 0x100000000 does
// not.
TEST(MinidumpMetadata, FastFailGivesItsSubcode)
{
    DumpedProcess game = endedGame(L"D:\\Games\\GTA\\brenova.exe");
    const struct {
        std::uint32_t numberParameters;
        std::uint64_t first;
        json subcode;  // null: absent
    } cases[] = {{1, 7, "0x7"}, {3, 0xFFFFFFFF, "0xffffffff"}, {1, 0x100000000, nullptr}, {0, 7, nullptr}};
    DumpFolder dumps;
    for (const auto& c : cases) {
        DumpSpec spec = nvidiaShutdownDump(game);
        spec.exceptionCode = 0xC0000409;
        spec.numberParameters = c.numberParameters;
        // The value is written even when the count is 0, so that case shows that the count, not
        // the stored data, decides.
        spec.parameters = {c.first, 1, 2};
        // The exit must carry the same code. This exception code combined with the default exit is
        // one of the refused dumps above.
        const json record = dumps.read(spec, exitOf(game, 0xC0000409));
        ASSERT_TRUE(record.is_object());
        EXPECT_EQ(record.contains("fastFailSubcode"), !c.subcode.is_null());
        if (!c.subcode.is_null()) {
            EXPECT_EQ(record["fastFailSubcode"], c.subcode);
        }
        EXPECT_FALSE(record.contains("memoryOperation"));
        EXPECT_FALSE(record.contains("shutdownAfterCleanExit")) << "not the game executable the signature knows";
    }
}

// Names of 32,768 bytes, the longest a name may be, to spend the read budget.
DumpModuleSpec filler(int index, std::size_t nameBytes = 32768)
{
    // The wanted byte length is halved to characters, then the 3 of the drive prefix and the 9 of
    // the tail are taken off: 32,768 bytes leave 16,372 letters of padding.
    const std::wstring tail = L"\\d3d9.dll";
    // Bases lie 0x10000 apart and modules are 0x1000 long, so fillers do not overlap and a fault
    // address belongs to one of them only.
    return {.base = 0x80000000 + std::uint64_t(index) * 0x10000,
            .size = 0x1000,
            .name = L"C:\\" + std::wstring(nameBytes / 2 - 3 - tail.size(), L'p') + tail};
}

TEST(MinidumpMetadata, ReadBudgetRunningOutAtANameEmptiesItAndAtAnEntryGivesNull)
{
    // Before the modules: header 32, four directory entries 48, information
    // 24, exception 168 and the module count 4 bytes; each module then costs
    // its 108-byte entry, the 4-byte name length and the name.
    constexpr std::uint64_t kBeforeModules = 32 + 48 + 24 + 168 + 4;
    // One full filler costs 32,880 bytes. With the 276 bytes before the modules, 15 of them come
    // to 493,476 and 16 to 526,356; the budget lies between the two.
    constexpr std::uint64_t kFillerCost = 108 + 4 + 32768;
    const DumpedProcess game = endedGame();
    DumpFolder dumps;
    for (const int fillers : {14, 15}) {
        SCOPED_TRACE(fillers);
        DumpSpec spec = nvidiaShutdownDump(game);
        // The fault lies in the last filler: its name is read or not.
        std::vector<DumpModuleSpec> modules;
        // The loop includes its upper bound, so 14 means 14 fillers and one more that holds the
        // fault.
        for (int i = 0; i <= fillers; ++i) modules.push_back(filler(i));
        spec.exceptionAddress = modules.back().base + 0x10;
        // The real modules come last and are read from what is left. The game is still found after
        // a name was refused, because a refused read is not charged.
        modules.insert(modules.end(), spec.modules.begin(), spec.modules.end());
        spec.modules = modules;
        const bool nameFits = kBeforeModules + (fillers + 1) * kFillerCost <= lc::kDumpReadBudget;
        // Guards the arithmetic of the test itself: if the budget changed, this would fail before
        // the results below mislead.
        EXPECT_EQ(nameFits, fillers == 14);
        const json record = dumps.read(spec, exitOf(game));
        ASSERT_TRUE(record.is_object());
        EXPECT_EQ(record["faultModule"], nameFits ? "d3d9.dll" : "other");
    }

    // Fifteen full fillers and one that leaves 50 bytes: the game's own
    // entry can no longer be read.
    DumpSpec spec = nvidiaShutdownDump(game);
    std::vector<DumpModuleSpec> modules;
    for (int i = 0; i < 15; ++i) modules.push_back(filler(i));
    // The budget less everything read before this name, and less 50, is the length of the name.
    // Once it is read, 50 bytes remain, too few for the 108 of the next entry.
    const std::uint64_t left = lc::kDumpReadBudget - kBeforeModules - 15 * kFillerCost - 108 - 4 - 50;
    modules.push_back(filler(15, left));
    modules.insert(modules.end(), spec.modules.begin(), spec.modules.end());
    spec.modules = modules;
    EXPECT_EQ(dumps.read(spec, exitOf(game)), json());
    // Index 15 is the shortened filler. Without it the game's entry fits again, which shows that
    // the budget alone caused the null.
    spec.modules.erase(spec.modules.begin() + 15);
    EXPECT_TRUE(dumps.read(spec, exitOf(game)).is_object()) << "the same dump without that filler";
}

TEST(MinidumpMetadata, ExitWithoutItsIdentityReadsNothing)
{
    const DumpedProcess game = endedGame();
    DumpFolder dumps;
    const std::string bytes = minidumpBytes(nvidiaShutdownDump(game));
    // The dump itself is valid; each copy of the exit lacks one of the three facts a dump is
    // matched against.
    lc::GameExit noId = exitOf(game), noCreation = exitOf(game), noImage = exitOf(game);
    noId.processId = 0;
    noCreation.creationTime = 0;
    noImage.imagePath.clear();
    for (const lc::GameExit* exit : {&noId, &noCreation, &noImage}) EXPECT_EQ(dumps.read(bytes, *exit), json());
}

TEST(MinidumpMetadata, DumpIsOpenedOnlyOnAFixedDriveWithoutLinks)
{
    TempFolder folder;
    const fs::path dump = folder / L"gta_sa.exe.4242.dmp";
    writeFile(dump, "MDMP");
    // Stands in for the drive type query, so that a refusal below comes from the path and not from
    // the drive the tests run on.
    const auto fixed = [](const std::wstring&) -> UINT { return DRIVE_FIXED; };
    EXPECT_TRUE(lc::isSafeLocalDumpPath(dump));
    EXPECT_TRUE(lc::isSafeLocalDumpPath(dump, fixed));

    std::wstring askedRoot;
    for (const UINT type :
         {DRIVE_REMOVABLE, DRIVE_REMOTE, DRIVE_CDROM, DRIVE_RAMDISK, DRIVE_UNKNOWN, DRIVE_NO_ROOT_DIR}) {
        EXPECT_FALSE(lc::isSafeLocalDumpPath(dump, [&](const std::wstring& root) {
            askedRoot = root;
            return type;
        })) << type;
    }
    // The query must be asked about the root with its trailing backslash, such as C:\, the form
    // GetDriveTypeW expects.
    EXPECT_EQ(askedRoot, dump.root_path().native());

    EXPECT_FALSE(lc::isSafeLocalDumpPath(folder / L"absent.dmp", fixed));
    // A relative path is refused even when the drive is said to be fixed, since it depends on the
    // current folder.
    EXPECT_FALSE(lc::isSafeLocalDumpPath(L"CrashDumps\\gta_sa.exe.4242.dmp", fixed));
    EXPECT_FALSE(lc::isSafeLocalDumpPath(L"\\\\server\\share\\gta_sa.exe.4242.dmp"));

    // The linked-folders fixture: a folder reached through a link, one
    // reached through a link deeper down, and the same folder by its real path.
    const fs::path linked = linkedGameFolder();
    // The target is a folder and still passes: this check judges the way to the target, not its
    // kind.
    EXPECT_TRUE(lc::isSafeLocalDumpPath(linked / L"real" / L"inner", fixed));
    EXPECT_FALSE(lc::isSafeLocalDumpPath(linked / L"link" / L"inner", fixed));
    // The link sits in the middle of this path, so looking only at the first or last part would
    // miss it.
    EXPECT_FALSE(lc::isSafeLocalDumpPath(linked / L"real" / L"inner" / L"up" / L"inner", fixed));
}

TEST(MinidumpMetadata, DumpPathNamesTheImageAndTheProcessOnlyWhileItIsHeld)
{
    lc::GameExit exit = exitOf(endedGame(L"d:\\games\\gta\\gta_sa.exe"));
    EXPECT_FALSE(lc::minidumpPathFor(exit)) << "without the process held open its id may be reused";
    // The handle is to the test's own process while the file name below carries the recorded id
    // 4242, so it is the presence of a held handle that unlocks the path.
    exit.handle = lc::lease(OpenProcess(SYNCHRONIZE, FALSE, GetCurrentProcessId()));
    ASSERT_TRUE(exit.handle);
    const std::optional<fs::path> path = lc::minidumpPathFor(exit);
    ASSERT_TRUE(path);
    EXPECT_EQ(path->filename(), L"gta_sa.exe.4242.dmp");
    EXPECT_EQ(path->parent_path().filename(), L"CrashDumps");
    EXPECT_EQ(path->parent_path().parent_path(), lc::shellKnownFolder(lc::KnownFolder::LocalAppData));
}

}  // namespace

namespace {

TEST(DumpReader, EveryReadStaysInTheFileAndTheBudget)
{
    TempFolder folder;
    const fs::path path = folder / L"big.dmp";
    std::string bytes(600'000, '\0');
    // Multiples of 7 run through all 256 byte values before repeating, so a read from a slightly
    // wrong offset gives different bytes.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    writeFile(path, bytes);
    lc::DumpReader reader(path);
    ASSERT_EQ(reader.size(), bytes.size());

    // One byte more than the largest permitted read, so the over-long request would still have
    // room if it were wrongly carried out.
    std::vector<char> buffer(65'537);
    // Reading nothing exactly at the end is allowed, one byte further is not. The wrapping case
    // adds 8 to UINT64_MAX - 2, which comes out as 5 and would look in range if the sum were
    // compared with the size.
    const struct {
        const char* name;
        std::uint64_t offset;
        std::uint32_t length;
        bool read;
    } cases[] = {
        {"the last byte", bytes.size() - 1, 1, true},
        {"nothing at the end", bytes.size(), 0, true},
        {"one byte past the end", bytes.size(), 1, false},
        {"beyond the end", bytes.size() + 1, 0, false},
        {"across the end", bytes.size() - 4, 8, false},
        {"offset that wraps", UINT64_MAX - 2, 8, false},
        {"64 KiB", 0, 65'536, true},
        {"one byte over 64 KiB", 0, 65'537, false},
    };
    std::uint64_t charged = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reader.readAt(c.offset, buffer.data(), c.length), c.read);
        if (c.read) {
            charged += c.length;
            EXPECT_EQ(std::string(buffer.data(), c.length), bytes.substr(c.offset, c.length));
        }
        EXPECT_EQ(reader.consumed(), charged) << "a refused read costs nothing";
    }

    // Spend the budget down to 10 bytes: a read of 11 is refused, one of 10
    // is the last.
    while (reader.consumed() + 65'536 <= lc::kDumpReadBudget - 10) ASSERT_TRUE(reader.readAt(0, buffer.data(), 65'536));
    // The loop stops when another full read would pass the mark, so the rest is under 65,536 and
    // fits in one read.
    const std::uint32_t rest = static_cast<std::uint32_t>(lc::kDumpReadBudget - 10 - reader.consumed());
    ASSERT_TRUE(reader.readAt(0, buffer.data(), rest));
    EXPECT_FALSE(reader.readAt(0, buffer.data(), 11));
    // Succeeds only because the refused 11 bytes before it were not charged.
    EXPECT_TRUE(reader.readAt(0, buffer.data(), 10));
    EXPECT_FALSE(reader.readAt(0, buffer.data(), 1));
    EXPECT_EQ(reader.consumed(), lc::kDumpReadBudget);
}

TEST(DumpReader, FileThatCannotBeReadHasNoSize)
{
    TempFolder folder;
    lc::DumpReader missing(folder / L"absent.dmp");
    lc::DumpReader directory(folder.path());
    char byte = 0;
    for (lc::DumpReader* reader : {&missing, &directory}) {
        EXPECT_EQ(reader->size(), 0u);
        // In a readable file an empty read at offset 0 is allowed, so this refusal shows that a
        // failed open is told apart from an empty range.
        EXPECT_FALSE(reader->readAt(0, &byte, 0));
    }
}

}  // namespace
