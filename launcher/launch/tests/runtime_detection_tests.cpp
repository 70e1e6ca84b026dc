/*
 * Builds tiny PE files in temporary folders and checks whether the detection code counts a runtime
 * package as present. Most tests fill a Machine with libraries, turn it into a context and pass
 * that to detectRuntimePackage with a kind number. The file bytes are read from disk, but versions
 * and registry values come from seams, so a fixture has to write the file and record its version
 * before the seams are taken. A few tests use the real version reader, the real registry or the
 * running Windows instead.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "builddata/app_local_runtime.h"
#include "core/fs_error.h"
#include "core/sha256.h"
#include "core/text.h"
#include "core/unique_resource.h"
#include "launcher/launch/runtime_detection.h"
#include "testing/error_message.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using lc::packedVersion;
using lc::testing::messageOf;
using lc::testing::writeFile;

// What a fixture file is made of.
enum class Image { X86Dll, X64Dll, X86Exe, NotImage, BrokenX86Dll };

// Copies the raw bytes of the value to an offset, so a field may sit at an unaligned place. The
// caller must keep offset plus sizeof value inside the string. Callers spell out T because the
// width of the header field, not the type of the literal, decides how many bytes are overwritten.
template <class T>
void put(std::string& bytes, size_t offset, T value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// A minimal image with one section: enough for the headers test and for
// Windows to map it as an image. It has no version resource.
std::string imageBytes(Image image)
{
    // 1024 bytes is also the length of the real images below, so this file is refused for its
    // content and not for its size.
    if (image == Image::NotImage) return std::string(1024, 'x');
    const bool x64 = image == Image::X64Dll;
    // Zero filled, so a field that is not set below reads as 0. The 0x400 bytes are 0x200 of
    // headers followed by 0x200 of section data.
    std::string bytes(0x400, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    // Offset 60 of the DOS header holds the position of the PE signature, here directly behind the
    // 64-byte DOS header.
    put<std::int32_t>(bytes, 60, 64);
    // The length is given because the signature contains zero bytes, at which a string copy would
    // stop.
    std::memcpy(bytes.data() + 64, "PE\0\0", 4);
    // The file header follows the 4-byte signature, 64 + 4 = 68. It is 20 bytes long, which puts
    // the optional header at 88.
    const size_t file = 68;
    // These are the sizes of the optional header with 16 data directories in PE32+ and PE32. The
    // section table begins right after it, so this value also decides where the section entry is
    // written below.
    const std::uint16_t optionalSize = x64 ? 240 : 224;
    put<std::uint16_t>(bytes, file, x64 ? IMAGE_FILE_MACHINE_AMD64 : IMAGE_FILE_MACHINE_I386);
    // A broken image announces section headers far past the end of the file.
    put<std::uint16_t>(bytes, file + 2, image == Image::BrokenX86Dll ? 90 : 1);
    put<std::uint16_t>(bytes, file + 16, optionalSize);
    std::uint16_t characteristics =
        IMAGE_FILE_EXECUTABLE_IMAGE | (x64 ? IMAGE_FILE_LARGE_ADDRESS_AWARE : IMAGE_FILE_32BIT_MACHINE);
    // The DLL bit is the one difference between X86Exe and X86Dll, so the executable is refused
    // for this bit alone.
    if (image != Image::X86Exe) characteristics |= IMAGE_FILE_DLL;
    put<std::uint16_t>(bytes, file + 18, characteristics);
    const size_t opt = file + 20;
    put<std::uint16_t>(bytes, opt, x64 ? IMAGE_NT_OPTIONAL_HDR64_MAGIC : IMAGE_NT_OPTIONAL_HDR32_MAGIC);
    // The image base is 8 bytes at offset 24 in PE32+ but 4 bytes at offset 28 in PE32. The fields
    // from offset 32 to 68 have the same place in both formats and are written once.
    if (x64) {
        put<std::uint64_t>(bytes, opt + 24, 0x180000000ull);
    } else {
        put<std::uint32_t>(bytes, opt + 28, 0x10000000u);
    }
    put<std::uint32_t>(bytes, opt + 32, 0x1000);  // section alignment
    put<std::uint32_t>(bytes, opt + 36, 0x200);   // file alignment
    put<std::uint16_t>(bytes, opt + 40, 5);       // operating system version
    put<std::uint16_t>(bytes, opt + 48, 5);       // subsystem version
    // Equals the end of the single section in memory, 0x1000 + 0x1000 = 0x2000. Changing the
    // section's address or virtual size below means changing this too, or Windows may refuse to
    // map the image.
    put<std::uint32_t>(bytes, opt + 56, 0x2000);  // size of image
    put<std::uint32_t>(bytes, opt + 60, 0x200);   // size of headers
    put<std::uint16_t>(bytes, opt + 68, IMAGE_SUBSYSTEM_WINDOWS_GUI);
    const size_t sizes = x64 ? opt + 72 : opt + 72 - 8;  // stack and heap sizes are 64-bit in PE32+
    if (x64) {
        put<std::uint64_t>(bytes, sizes, 0x100000);
        put<std::uint64_t>(bytes, sizes + 8, 0x1000);
        put<std::uint64_t>(bytes, sizes + 16, 0x100000);
        put<std::uint64_t>(bytes, sizes + 24, 0x1000);
        // The directory count is at offset 72 + 36 = 108 in PE32+ and at 92 in PE32. All 16
        // directories stay zero, so the image has no resources and the real version reader finds
        // nothing in it.
        put<std::uint32_t>(bytes, sizes + 36, 16);
    } else {
        put<std::uint32_t>(bytes, opt + 72, 0x100000);
        put<std::uint32_t>(bytes, opt + 76, 0x1000);
        put<std::uint32_t>(bytes, opt + 80, 0x100000);
        put<std::uint32_t>(bytes, opt + 84, 0x1000);
        put<std::uint32_t>(bytes, opt + 92, 16);
    }
    // For x86 this is 88 + 224 = 312 and for x64 88 + 240 = 328. The 40-byte entry ends at 352 or
    // 368, inside the 0x200 bytes of headers.
    const size_t section = opt + optionalSize;
    std::memcpy(bytes.data() + section, ".text", 5);
    put<std::uint32_t>(bytes, section + 8, 0x1000);   // virtual size
    put<std::uint32_t>(bytes, section + 12, 0x1000);  // virtual address
    put<std::uint32_t>(bytes, section + 16, 0x200);   // raw size
    put<std::uint32_t>(bytes, section + 20, 0x200);   // raw offset
    put<std::uint32_t>(bytes, section + 36, 0x60000020);
    bytes[0x200] = '\xC3';
    return bytes;
}

// Recorded file versions by path; a file not listed has none.
struct RecordedVersions {
    // Keyed by the exact path string. A lookup succeeds when detection spells the path as add did;
    // a difference in case or separators reads as a file without a version.
    std::map<std::wstring, std::uint64_t> byPath;
    // The version lookup owns a copy of the map. The seams therefore stay valid when this object
    // is gone, but they do not see libraries added later, so take them after the last add.
    lc::RuntimeDetectionSeams seams() const
    {
        lc::RuntimeDetectionSeams seams;
        seams.fileVersion = [versions = byPath](const fs::path& path) -> std::uint64_t {
            const auto found = versions.find(path.wstring());
            return found == versions.end() ? 0 : found->second;
        };
        // Every registry value is reported absent, so the keys of the computer running the tests
        // cannot sway a result.
        seams.registryDword = [](HKEY, const wchar_t*, const wchar_t*, DWORD) { return std::optional<DWORD>(); };
        return seams;
    }
};

// One fixture DLL: its name, the version to record and the sort of bytes to write. The version
// exists only in the record, as the bytes carry no version resource.
struct Library {
    const wchar_t* name;
    std::uint64_t version;
    Image image = Image::X86Dll;
};

// A fake Windows folder and game folder with the given libraries.
struct Machine {
    // Stays the first member, because the paths below are built from it and members are
    // initialized in the order of their declaration.
    lc::testing::TempFolder root;
    fs::path windows = root / L"Windows";
    fs::path sysWow64 = windows / L"SysWOW64";
    fs::path game = root / L"Game";
    RecordedVersions versions;

    // Writes the file and records its version under the same path. Both halves are needed: a file
    // without a record has version 0, and a record without a file leaves nothing to map.
    void add(const fs::path& folder, const Library& library)
    {
        writeFile(folder / library.name, imageBytes(library.image));
        versions.byPath[(folder / library.name).wstring()] = library.version;
    }
    // The game folder is a parameter so that a test can pass a relative or empty path while the
    // files stay in the member folder. The versions are copied at this point, so call it after the
    // libraries are added.
    lc::RuntimeDetectionContext context(const fs::path& gameFolder) const
    {
        lc::RuntimeDetectionContext context;
        context.windows = windows;
        context.sysWow64 = sysWow64;
        context.gameFolder = gameFolder;
        context.seams = versions.seams();
        return context;
    }
};

// Builds the whole message with the path in it, so a test proves which local file was blamed and
// not merely that detection threw.
std::string incompatible(const fs::path& path)
{
    return "Проверьте файлы игры. В папке игры найдена несовместимая библиотека x86 " + lc::wideToUtf8(path.wstring()) +
           ". Если ошибка повторится, выберите чистую папку для игры.";
}

// The lowest v14 version accepted here, paired with the one right below it. A version part has 16
// bits, so 65535 in the last place of build 23505 is directly followed by 23506 with 0.
constexpr std::uint64_t kVc14 = packedVersion(14, 0, 23506, 0);
constexpr std::uint64_t kVc14Older = packedVersion(14, 0, 23505, 65535);
// The versions that still pass for the DirectX libraries. The rows with 9.6.167.65535 and
// 9.29.952.3110 are one step lower and must fail.
constexpr std::uint64_t kDx25 = packedVersion(9, 6, 168, 0);
constexpr std::uint64_t kDx43 = packedVersion(9, 29, 952, 3111);

// Each row varies the recorded version or the file's bytes around one accepted library. A version
// equal to the minimum is enough. The last four rows record a good version, so their refusal has
// to come from the bytes.
TEST(RuntimeDetection, X86DllTestTakesOnlyMappable32BitDllsWithEnoughVersion)
{
    struct Case {
        const char* what;
        Image image;
        std::uint64_t version;
        bool expected;
    };
    const Case cases[] = {
        {"32-bit DLL of the version", Image::X86Dll, kVc14, true},
        {"32-bit DLL newer", Image::X86Dll, packedVersion(14, 38, 0, 0), true},
        {"32-bit DLL one step older", Image::X86Dll, kVc14Older, false},
        {"32-bit DLL without version", Image::X86Dll, 0, false},
        {"64-bit DLL", Image::X64Dll, kVc14, false},
        {"32-bit executable", Image::X86Exe, kVc14, false},
        {"not an image", Image::NotImage, kVc14, false},
        {"headers right, image not loadable", Image::BrokenX86Dll, kVc14, false},
    };
    for (const auto& c : cases) {
        // A new folder and version record for each row, so nothing from one row can answer for the
        // next.
        Machine machine;
        machine.add(machine.sysWow64, {L"msvcp140.dll", c.version, c.image});
        EXPECT_EQ(lc::isX86DllAtLeast(machine.sysWow64 / L"msvcp140.dll", kVc14, machine.versions.seams()), c.expected)
            << c.what;
    }
}

// The version seam answers 99 for any path and the required minimum is just 1. A refusal can then
// come only from the path or the file's layout, not from its version.
TEST(RuntimeDetection, X86DllTestRefusesMissingShortAndFolderPaths)
{
    lc::testing::TempFolder folder;
    // For x86 the optional header runs from byte 88 to 312, so 200 bytes end in the middle of it.
    std::string shortHeader = imageBytes(Image::X86Dll).substr(0, 200);
    writeFile(folder / L"short.dll", shortHeader);
    std::string farHeader = imageBytes(Image::X86Dll);
    put<std::int32_t>(farHeader, 60, 0x300);  // the 248 header bytes would run past the end
    writeFile(folder / L"far.dll", farHeader);
    std::string lowOffset = imageBytes(Image::X86Dll);
    // Offset 32 points back into the 64-byte DOS header, where a PE header cannot begin without
    // overlapping it.
    put<std::int32_t>(lowOffset, 60, 32);
    writeFile(folder / L"low.dll", lowOffset);
    // This path exists and has a DLL's name, so a test for existence alone would not refuse it.
    fs::create_directories(folder / L"folder.dll");
    lc::RuntimeDetectionSeams anyVersion;
    anyVersion.fileVersion = [](const fs::path&) { return packedVersion(99, 0, 0, 0); };
    for (const wchar_t* name : {L"missing.dll", L"short.dll", L"far.dll", L"low.dll", L"folder.dll"})
        EXPECT_FALSE(lc::isX86DllAtLeast(folder / name, 1, anyVersion)) << lc::wideToUtf8(name);
}

// Leaves the seams argument at its default, so the version comes from the file itself. An image
// without a version resource must not reach even the lowest possible minimum of 1.
TEST(RuntimeDetection, RealFileVersionOfADllWithoutVersionResourceCountsAsMissing)
{
    lc::testing::TempFolder folder;
    writeFile(folder / L"plain.dll", imageBytes(Image::X86Dll));
    EXPECT_FALSE(lc::isX86DllAtLeast(folder / L"plain.dll", 1));
}

// Each row: libraries in SysWOW64 and in the game folder, whether the game
// folder is given absolute, and the answer for one kind.
struct KindCase {
    const char* what;
    // In the rows below 0 is DirectX, 2 the 2010 runtime, 3 the 2012 runtime and 4 the v14
    // runtime. Kinds 1 and 5 are found in other ways and have their own tests.
    std::uint32_t kind;
    std::vector<Library> system;
    std::vector<Library> local;
    // False passes the relative path Game to detection, while the local libraries are still
    // written to the absolute folder of the fixture.
    bool absoluteGame;
    const char* expected;  // "present", "missing", or the local file whose error is raised
};

// The rows pin down three rules. A package is present when all its libraries reach their minimum.
// For DirectX and v14, a local copy in an absolute game folder overrules the system one: a good
// copy fills a gap, a bad one raises an error. For the 2010 runtime, copies in the game folder do
// not help.
TEST(RuntimeDetection, LibraryKindsFromRecordedFolders)
{
    const std::uint64_t vc2010 = packedVersion(10, 0, 40219, 0);
    const std::uint64_t vc2012 = packedVersion(11, 0, 51106, 1);
    // The rows pick entries by index to leave one out, so the order matters. Index 2 is the
    // compiler here and concrt140.dll in the v14 list.
    const std::vector<Library> goodDirectX = {
        {L"d3dx9_25.dll", kDx25}, {L"d3dx9_43.dll", kDx43}, {L"D3DCompiler_43.dll", kDx43}};
    const std::vector<Library> goodVc14 = {
        {L"msvcp140.dll", kVc14}, {L"vcruntime140.dll", kVc14}, {L"concrt140.dll", kVc14}};
    // Take the row about filling gaps: SysWOW64 has only concrt140.dll, while the game folder has
    // msvcp140.dll and vcruntime140.dll. All are at the minimum, so the answer is present although
    // neither folder is complete. With a relative game folder the same local copies count for
    // nothing.
    const KindCase cases[] = {
        {"DirectX installed", 0, goodDirectX, {}, true, "present"},
        {"DirectX without the compiler", 0, {goodDirectX[0], goodDirectX[1]}, {}, true, "missing"},
        {"DirectX d3dx9_25 too old",
         0,
         {{L"d3dx9_25.dll", packedVersion(9, 6, 167, 65535)}, goodDirectX[1], goodDirectX[2]},
         {},
         true,
         "missing"},
        {"DirectX only in the game folder", 0, {}, goodDirectX, true, "present"},
        {"DirectX old copy in the game folder beats a good system",
         0,
         goodDirectX,
         {{L"d3dx9_43.dll", packedVersion(9, 29, 952, 3110)}},
         true,
         "d3dx9_43.dll"},
        {"runtime 2010 installed", 2, {{L"msvcr100.dll", vc2010}, {L"msvcp100.dll", vc2010}}, {}, true, "present"},
        {"runtime 2010 partial", 2, {{L"msvcr100.dll", vc2010}}, {}, true, "missing"},
        {"runtime 2010 too old",
         2,
         {{L"msvcr100.dll", vc2010}, {L"msvcp100.dll", packedVersion(10, 0, 30319, 1)}},
         {},
         true,
         "missing"},
        {"runtime 2010 64-bit libraries",
         2,
         {{L"msvcr100.dll", vc2010, Image::X64Dll}, {L"msvcp100.dll", vc2010, Image::X64Dll}},
         {},
         true,
         "missing"},
        {"runtime 2010 never taken from the game folder",
         2,
         {},
         {{L"msvcr100.dll", vc2010}, {L"msvcp100.dll", vc2010}},
         true,
         "missing"},
        {"runtime 2012 installed", 3, {{L"msvcr110.dll", vc2012}, {L"msvcp110.dll", vc2012}}, {}, true, "present"},
        {"runtime 2012 one revision too old",
         3,
         {{L"msvcr110.dll", packedVersion(11, 0, 51106, 0)}, {L"msvcp110.dll", vc2012}},
         {},
         true,
         "missing"},
        {"runtime v14 installed", 4, goodVc14, {}, true, "present"},
        {"runtime v14 partial", 4, {goodVc14[0], goodVc14[1]}, {}, true, "missing"},
        {"runtime v14 old local copy beats a good system",
         4,
         goodVc14,
         {{L"msvcp140.dll", kVc14Older}},
         true,
         "msvcp140.dll"},
        {"runtime v14 64-bit local copy",
         4,
         goodVc14,
         {{L"vcruntime140.dll", kVc14, Image::X64Dll}},
         true,
         "vcruntime140.dll"},
        {"runtime v14 good local copies fill the system's gaps",
         4,
         {goodVc14[2]},
         {goodVc14[0], goodVc14[1]},
         true,
         "present"},
        {"runtime v14 relative game folder is not searched",
         4,
         goodVc14,
         {{L"msvcp140.dll", kVc14Older}},
         false,
         "present"},
        {"runtime v14 relative game folder gives no copies", 4, {}, goodVc14, false, "missing"},
    };
    for (const auto& c : cases) {
        Machine machine;
        for (const auto& library : c.system) machine.add(machine.sysWow64, library);
        for (const auto& library : c.local) machine.add(machine.game, library);
        const fs::path gameFolder = c.absoluteGame ? machine.game : fs::path(L"Game");
        const auto context = machine.context(gameFolder);
        const std::string expected = std::string(c.expected) == "present" || std::string(c.expected) == "missing"
                                         ? std::string(c.expected)
                                         : incompatible(machine.game / lc::utf8ToWide(c.expected));
        std::string answer;
        // The text "no error" means nothing was thrown, and then the answer is compared. Otherwise
        // the message itself is compared, so an unexpected exception shows its own text in the
        // failure.
        const std::string error =
            messageOf([&] { answer = lc::detectRuntimePackage(context, c.kind) ? "present" : "missing"; });
        EXPECT_EQ(error == "no error" ? answer : error, expected) << c.what;
    }
}

// An empty path joined with a file name is just that name, which Windows would look up in the
// current directory. Detection must answer from the system folder alone.
TEST(RuntimeDetection, EmptyGameFolderIsNeverSearched)
{
    Machine machine;
    machine.add(machine.sysWow64, {L"msvcp140.dll", kVc14});
    EXPECT_TRUE(lc::x86LibraryPresent(machine.sysWow64, fs::path(), L"msvcp140.dll", kVc14, machine.versions.seams()));
}

// A library leaves the list once it is found at its minimum version. The rest keep a fixed order,
// msvcp140.dll before concrt140.dll, and the comparison of vectors checks that order too.
TEST(RuntimeDetection, MissingVc14LibrariesInTableOrder)
{
    Machine machine;
    machine.add(machine.sysWow64, {L"vcruntime140.dll", kVc14});
    EXPECT_EQ(lc::missingVc14Libraries(machine.sysWow64, machine.game, machine.versions.seams()),
              (std::vector<std::wstring>{L"msvcp140.dll", L"concrt140.dll"}));
    // The seams of the first check hold the older versions, so seams() has to be called again
    // after these two additions.
    machine.add(machine.sysWow64, {L"msvcp140.dll", kVc14});
    machine.add(machine.sysWow64, {L"concrt140.dll", kVc14});
    EXPECT_TRUE(lc::missingVc14Libraries(machine.sysWow64, machine.game, machine.versions.seams()).empty());
}

// The 2008 runtime is looked up in the assembly folders of WinSxS and not in SysWOW64. A folder
// counts when its name has the x86 prefix and the expected publisher key and both of its DLLs are
// new enough. One such folder is sufficient, even next to an older release.
TEST(RuntimeDetection, Vc2008FromSideBySideStore)
{
    const wchar_t* kGood = L"x86_microsoft.vc90.crt_1fc8b3b9a1e18e3b_9.0.30729.9635_none_50916076bcb9a742";
    const wchar_t* kOld = L"x86_microsoft.vc90.crt_1fc8b3b9a1e18e3b_9.0.21022.8_none_bcb86ed6ac711f91";
    const wchar_t* kAmd64 = L"amd64_microsoft.vc90.crt_1fc8b3b9a1e18e3b_9.0.30729.9635_none_08e4299fa83d7e3c";
    const wchar_t* kOtherKey = L"x86_microsoft.vc90.crt_0000000000000000_9.0.30729.9635_none_0";
    // The files are recorded with revision 0 although the folder name says 9635. The good row
    // still passes, so the version in the file need not equal the one in the folder's name.
    const std::uint64_t good = packedVersion(9, 0, 30729, 0);
    const std::uint64_t old = packedVersion(9, 0, 21022, 8);
    struct Folder {
        const wchar_t* name;
        std::uint64_t msvcr;
        // A 0 here means that msvcp90.dll is not written at all, while msvcr90.dll is written for
        // every folder.
        std::uint64_t msvcp;
    };
    struct Case {
        const char* what;
        std::vector<Folder> folders;
        // Puts an ordinary file where the assembly folder would be, so that a matching name alone
        // is shown not to be enough.
        bool fileNamedLikeFolder;
        bool expected;
    };
    const Case cases[] = {
        {"installed", {{kGood, good, good}}, false, true},
        {"no store folder", {}, false, false},
        {"only an older release", {{kOld, old, old}}, false, false},
        {"older release beside the good one", {{kOld, old, old}, {kGood, good, good}}, false, true},
        {"partial: msvcp90 too old", {{kGood, good, old}}, false, false},
        {"partial: msvcp90 absent", {{kGood, good, 0}}, false, false},
        {"only the 64-bit assembly", {{kAmd64, good, good}}, false, false},
        {"another publisher key", {{kOtherKey, good, good}}, false, false},
        {"a file of the assembly's name", {}, true, false},
    };
    for (const auto& c : cases) {
        Machine machine;
        const fs::path store = machine.windows / L"WinSxS";
        // For the row without a store the folder is really absent, not empty. Detection must then
        // answer false and not fail while listing it.
        if (!c.folders.empty() || c.fileNamedLikeFolder) fs::create_directories(store);
        for (const auto& folder : c.folders) {
            machine.add(store / folder.name, {L"msvcr90.dll", folder.msvcr});
            if (folder.msvcp != 0) machine.add(store / folder.name, {L"msvcp90.dll", folder.msvcp});
        }
        if (c.fileNamedLikeFolder) writeFile(store / kGood, imageBytes(Image::X86Dll));
        EXPECT_EQ(lc::detectRuntimePackage(machine.context(machine.game), 1), c.expected) << c.what;
    }
}

// Kind 3 can also be met by copies in the game folder, which are then known by exact size and
// digest. The files are written without Machine::add: they have no recorded version and are no
// images, so the version check cannot be what accepts them.
TEST(RuntimeDetection, Vc2012AcceptsOnlyTheKnownAppLocalBuilds)
{
    // Small stand-ins for the four published builds: each size its own digest.
    const std::string r1(64, 'a'), r2(80, 'b'), p1(48, 'c'), p2(96, 'd');
    // Replaces the table with sizes 64 and 80 for msvcr110.dll and 48 and 96 for msvcp110.dll. The
    // object must live through the calls below, and its effect must end with it, because the next
    // test reads the shipped table in the same process.
    lc::BuildValue<lc::AppLocalVc2012Builds>::Override builds(
        lc::appLocalVc2012Builds, {{{{r1.size(), lc::sha256Bytes(r1)}, {r2.size(), lc::sha256Bytes(r2)}}},
                                   {{{p1.size(), lc::sha256Bytes(p1)}, {p2.size(), lc::sha256Bytes(p2)}}}});
    struct Case {
        const char* what;
        std::string msvcr;
        std::string msvcp;
        bool absoluteGame;
        bool expected;
    };
    // Size and digest are matched as a pair. The second build cut to 64 bytes has the size of the
    // first but not its digest, so it is refused. The two files are judged separately, which is
    // why a mix of first and second builds passes.
    const Case cases[] = {
        {"first builds", r1, p1, true, true},
        {"second builds", r2, p2, true, true},
        {"mixed builds", r1, p2, true, true},
        {"msvcp110 missing", r1, "", true, false},
        {"msvcr110 of a known size with another digest", std::string(64, 'z'), p1, true, false},
        {"digest of the other size", r2.substr(0, 64), p1, true, false},
        {"msvcp110 of an unknown size", r1, p1 + "x", true, false},
        {"relative game folder", r1, p1, false, false},
    };
    for (const auto& c : cases) {
        Machine machine;
        fs::create_directories(machine.game);
        writeFile(machine.game / L"msvcr110.dll", c.msvcr);
        if (!c.msvcp.empty()) writeFile(machine.game / L"msvcp110.dll", c.msvcp);
        const fs::path gameFolder = c.absoluteGame ? machine.game : fs::path(L"Game");
        EXPECT_EQ(lc::detectRuntimePackage(machine.context(gameFolder), 3), c.expected) << c.what;
    }
}

// Guards the shipped table against slips when it is edited. The sizes are pinned exactly. The
// digests are checked for their form, 64 lower-case hex digits, and the set shows that no digest
// was pasted twice.
TEST(RuntimeDetection, ShippedAppLocalBuildsHaveTheirSizesAndOneWellFormedDigestEach)
{
    const auto& builds = lc::appLocalVc2012Builds.get();
    const lc::KnownGameFile rows[] = {builds.msvcr110[0], builds.msvcr110[1], builds.msvcp110[0], builds.msvcp110[1]};
    const std::uint64_t sizes[] = {870768, 875472, 530288, 535008};
    std::set<std::string> digests;
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(rows[i].size, sizes[i]);
        EXPECT_EQ(rows[i].sha256.size(), 64u);
        EXPECT_EQ(rows[i].sha256.find_first_not_of("0123456789abcdef"), std::string::npos) << rows[i].sha256;
        digests.insert(rows[i].sha256);
    }
    EXPECT_EQ(digests.size(), std::size(rows));
}

// The same size and digest are asked of a folder, a missing path and a real file. Since the real
// file is accepted, the first two are refused for what they are. One matching pair out of the two
// is enough.
TEST(RuntimeDetection, KnownFileBuildRefusesFoldersAndMissingFiles)
{
    lc::testing::TempFolder folder;
    fs::create_directories(folder / L"msvcr110.dll");
    EXPECT_FALSE(lc::isKnownFileBuild(folder / L"msvcr110.dll", 0, lc::sha256Bytes(""), 0, lc::sha256Bytes("")));
    EXPECT_FALSE(lc::isKnownFileBuild(folder / L"none.dll", 0, lc::sha256Bytes(""), 0, lc::sha256Bytes("")));
    writeFile(folder / L"empty.dll", "");
    EXPECT_TRUE(lc::isKnownFileBuild(folder / L"empty.dll", 0, lc::sha256Bytes(""), 1, "x"));
}

// Kind 5 reads one release number through both registry views and is content if either is high
// enough. The limit lies between 528039, which fails in both views, and 528040. A low value in the
// first view must not end the search: 461814 followed by 533320 passes.
TEST(RuntimeDetection, NetFrameworkFromEitherRegistryView)
{
    struct Case {
        const char* what;
        std::optional<DWORD> view32;
        std::optional<DWORD> view64;
        bool expected;
    };
    const Case cases[] = {
        {"4.8 in the 32-bit view", 528040, std::nullopt, true},
        {"4.8 only in the 64-bit view", std::nullopt, 528040, true},
        {"older in 32-bit, 4.8 in 64-bit", 461814, 533320, true},
        {"528039 is 4.7.2", 528039, 528039, false},
        {"absent", std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        // Keeps the queries in order. Only the first one is checked below, so detection is free to
        // stop once the 32-bit view has given a sufficient answer.
        std::vector<std::wstring> asked;
        lc::RuntimeDetectionContext context;
        context.seams.registryDword = [&](HKEY root, const wchar_t* subKey, const wchar_t* value, DWORD view) {
            EXPECT_EQ(root, HKEY_LOCAL_MACHINE);
            asked.push_back(std::wstring(subKey) + L"|" + value + L"|" + std::to_wstring(view));
            return view == RRF_SUBKEY_WOW6432KEY ? c.view32 : c.view64;
        };
        EXPECT_EQ(lc::detectRuntimePackage(context, 5), c.expected) << c.what;
        // Asserted and not merely expected, because front() of an empty vector is undefined.
        ASSERT_FALSE(asked.empty()) << c.what;
        EXPECT_EQ(asked.front(), L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full|Release|" +
                                     std::to_wstring(RRF_SUBKEY_WOW6432KEY))
            << c.what;
    }
}

// A key of this run's private prefix, removed again at the end.
struct TestKey {
    // The process id keeps test runs that happen at the same time from sharing, and deleting, each
    // other's key.
    std::wstring path = L"Software\\TrevalonTests\\RuntimeDetection-" + std::to_wstring(GetCurrentProcessId());
    lc::UniqueRegistryKey owner;
    // ASSERT cannot be used in a constructor, so a failed creation is reported with EXPECT. The
    // owner then holds a null handle, and the calls that use it fail in turn.
    TestKey()
    {
        HKEY raw = nullptr;
        EXPECT_EQ(
            RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &raw, nullptr),
            ERROR_SUCCESS);
        owner.reset(raw);
    }
    // The handle is closed first because a registry key that is still open is only marked for
    // deletion and stays until its last handle closes.
    ~TestKey()
    {
        owner.reset();
        RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
    }
    HKEY key() const { return owner.get(); }
};

// Software under HKEY_CURRENT_USER is shared by the two registry views, so one key written once
// must be readable through both. The reader returns a value for a DWORD and nothing for another
// type or an absent name.
TEST(RuntimeDetection, RealRegistryReaderReadsDwordsThroughBothViews)
{
    TestKey key;
    const DWORD release = 528040;
    ASSERT_EQ(
        RegSetValueExW(key.key(), L"Release", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&release), sizeof release),
        ERROR_SUCCESS);
    // Holds the same digits as the number above, to show that text is not converted. Its sizeof
    // includes the terminating zero that a REG_SZ value should be stored with.
    const wchar_t text[] = L"528040";
    ASSERT_EQ(RegSetValueExW(key.key(), L"Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
              ERROR_SUCCESS);
    for (const DWORD view : {DWORD{RRF_SUBKEY_WOW6432KEY}, DWORD{RRF_SUBKEY_WOW6464KEY}}) {
        EXPECT_EQ(lc::readRegistryDword(HKEY_CURRENT_USER, key.path.c_str(), L"Release", view),
                  std::optional<DWORD>(release));
        EXPECT_EQ(lc::readRegistryDword(HKEY_CURRENT_USER, key.path.c_str(), L"Text", view), std::nullopt);
        EXPECT_EQ(lc::readRegistryDword(HKEY_CURRENT_USER, key.path.c_str(), L"Absent", view), std::nullopt);
    }
    // Detection over the real reader, pointed at the test key instead of the
    // machine's own.
    lc::RuntimeDetectionContext context;
    // The root and subkey that detection asks for are dropped, but the value name and view are
    // passed on. The check below therefore also needs detection to ask for Release by name.
    context.seams.registryDword = [&](HKEY, const wchar_t*, const wchar_t* value, DWORD view) {
        return lc::readRegistryDword(HKEY_CURRENT_USER, key.path.c_str(), value, view);
    };
    EXPECT_TRUE(lc::detectRuntimePackage(context, 5));
}

// The expected answers are worked out from the same computer, so the test holds with or without
// the .NET release installed.
TEST(RuntimeDetection, RealMachineAnswersWithoutSeams)
{
    const auto context = lc::makeRuntimeDetectionContext(fs::path());
    wchar_t expected[MAX_PATH] = {};
    // On success the length excludes the terminator, and 0 means failure. Building the string from
    // the length gives exactly the path.
    const UINT length = GetWindowsDirectoryW(expected, MAX_PATH);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(context.windows.wstring(), std::wstring(expected, length));
    EXPECT_EQ(context.sysWow64, context.windows / L"SysWOW64");
    // The prefix's own .NET value, read straight, gives the same answer.
    const auto release =
        lc::readRegistryDword(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full",
                              L"Release", RRF_SUBKEY_WOW6464KEY);
    const auto release32 =
        lc::readRegistryDword(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full",
                              L"Release", RRF_SUBKEY_WOW6432KEY);
    // An absent value is tested before it is read, since reading an empty optional is undefined.
    // Greater than 528039 is the same limit as at least 528040.
    const bool expectedNet = (release && *release > 528039) || (release32 && *release32 > 528039);
    EXPECT_EQ(lc::detectRuntimePackage(context, 5), expectedNet);
    // What these kinds answer depends on the computer, so only the absence of an exception is
    // checked. The game folder is empty, so no local library can raise the incompatible-library
    // error.
    for (std::uint32_t kind = 0; kind <= 4; ++kind) EXPECT_NO_THROW(lc::detectRuntimePackage(context, kind)) << kind;
}

// GetWindowsDirectoryW returns 0 when it fails and the needed size when the buffer is too small.
// Neither leaves a usable path, so both must end in the error.
TEST(RuntimeDetection, WindowsFolderFailuresAndUnknownKind)
{
    for (const UINT answer : {0u, 32768u, 40000u}) {
        lc::RuntimeDetectionSeams seams;
        seams.windowsDirectory = [answer](wchar_t*, UINT) { return answer; };
        EXPECT_EQ(messageOf([&] { lc::windowsFolder(seams); }), "Не удалось определить системную папку Windows")
            << answer;
    }
    // The known kinds run from 0 to 5, so 6 is the first unknown one. It must throw and not be
    // reported as missing.
    EXPECT_EQ(messageOf([] { lc::detectRuntimePackage(lc::RuntimeDetectionContext{}, 6); }),
              "Unknown runtime package kind 6");
}

}  // namespace
