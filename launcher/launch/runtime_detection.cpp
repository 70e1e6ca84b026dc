/*
 * Decides which runtime packages a 32-bit game still needs by inspecting DLL files, the
 * side-by-side store and the registry. The entry point maps a package number to one test; most
 * tests come down to checking that a file is an x86 DLL that Windows can map and whose version is
 * high enough. A context built beforehand carries the Windows folders, the game folder and the
 * replaceable system calls. A false answer means the package was not found, while an unsuitable
 * DLL in the game folder can raise an error instead, since installing a package would not cure it.
 */
#include "launcher/launch/runtime_detection.h"

#include <array>
#include <cstring>
#include <stdexcept>

#include "builddata/app_local_runtime.h"
#include "core/file_version.h"
#include "core/fs_error.h"
#include "core/sha256.h"
#include "core/text.h"
#include "core/unique_resource.h"
#include "core/win_error.h"

namespace lc {

namespace fs = std::filesystem;

namespace {

constexpr UINT kWindowsFolderBuffer = 32768;
constexpr const wchar_t* kNetFrameworkKey = L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full";
// The "Release" value of the first 4.8 build is 528040; anything at or below
// 528039 is an older 4.x.
constexpr DWORD kNetFramework48Above = 528039;

// Lowest accepted file versions, each packed into one integer so that a single comparison covers
// all four parts.
constexpr std::uint64_t kDirectX25 = packedVersion(9, 6, 168, 0);
constexpr std::uint64_t kDirectX43 = packedVersion(9, 29, 952, 3111);
constexpr std::uint64_t kVc2008 = packedVersion(9, 0, 30729, 0);
constexpr std::uint64_t kVc2010 = packedVersion(10, 0, 40219, 0);
constexpr std::uint64_t kVc2012 = packedVersion(11, 0, 51106, 1);
constexpr std::uint64_t kVc14 = packedVersion(14, 0, 23506, 0);

struct RequiredLibrary {
    const wchar_t* name;
    std::uint64_t version;
};
constexpr std::array<RequiredLibrary, 3> kDirectXLibraries{{
    {L"d3dx9_25.dll", kDirectX25},
    {L"d3dx9_43.dll", kDirectX43},
    {L"D3DCompiler_43.dll", kDirectX43},
}};
constexpr std::array<const wchar_t*, 3> kVc14Libraries{L"msvcp140.dll", L"vcruntime140.dll", L"concrt140.dll"};

// ReadFile also succeeds at the end of a file with fewer bytes than asked, so the count must be
// compared as well; a truncated file fails here.
[[nodiscard]] bool readExactly(HANDLE file, void* buffer, DWORD size)
{
    DWORD read = 0;
    return ReadFile(file, buffer, size, &read, nullptr) && read == size;
}

// Copies the bytes out instead of casting the pointer, which avoids alignment trouble. The caller
// must keep offset plus the size of T inside its buffer.
template <class T>
T field(const unsigned char* bytes, size_t offset)
{
    T value{};
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

// The checks on the headers that tell a 32-bit x86 DLL from a 64-bit one, an
// executable or no image at all, before Windows is asked to map it.
bool hasX86DllHeaders(HANDLE file)
{
    unsigned char dos[64];
    if (!readExactly(file, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return false;
    const auto peOffset = field<std::int32_t>(dos, 60);
    // The PE header offset is signed and comes from the file; a negative value, or one pointing
    // back into the 64-byte DOS header, is refused.
    if (peOffset < 64) return false;
    LARGE_INTEGER position{};
    position.QuadPart = peOffset;
    if (!SetFilePointerEx(file, position, nullptr, FILE_BEGIN)) return false;
    // Signature, file header and the 32-bit optional header.
    unsigned char nt[248];
    if (!readExactly(file, nt, sizeof nt)) return false;
    if (std::memcmp(nt, "PE\0\0", 4) != 0) return false;
    // Offsets count from the signature: 4 bytes of signature, then the 20-byte file header with
    // the machine at 4 and the characteristics at 4 + 18 = 22, then the optional header's magic at
    // 24. With 224 bytes of optional header that makes the 248 read above.
    return field<std::uint16_t>(nt, 4) == IMAGE_FILE_MACHINE_I386 &&
           (field<std::uint16_t>(nt, 22) & IMAGE_FILE_DLL) != 0 &&
           field<std::uint16_t>(nt, 24) == IMAGE_NT_OPTIONAL_HDR32_MAGIC;
}

// Exists with links followed: a link to nothing is no copy at all.
bool existsFollowingLinks(const fs::path& path)
{
    // No access asked, so another program's sharing mode cannot refuse it;
    // backup semantics let a folder of that name count as present as well.
    UniqueHandle handle(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (handle) return true;
    const DWORD error = GetLastError();
    // Only these two errors prove absence. Any other, such as denied access, is raised, because
    // taking it for "absent" would let the caller fall back to the system copy while the game may
    // still load this one.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
    throw FileSystemError("exists", path, error);
}

bool netFramework48Present(const RuntimeDetectionSeams& seams)
{
    // The installer may have written either view; the 32-bit one is where a
    // 32-bit game's own checks look, so it is asked first.
    for (const DWORD view : {DWORD{RRF_SUBKEY_WOW6432KEY}, DWORD{RRF_SUBKEY_WOW6464KEY}}) {
        const auto release = seams.dword(HKEY_LOCAL_MACHINE, kNetFrameworkKey, L"Release", view);
        if (release && *release > kNetFramework48Above) return true;
    }
    return false;
}

bool directXPresent(const RuntimeDetectionContext& context)
{
    for (const auto& library : kDirectXLibraries) {
        if (!x86LibraryPresent(context.sysWow64, context.gameFolder, library.name, library.version, context.seams))
            return false;
    }
    return true;
}

}  // namespace

// A missing key, a missing value and a value of another type all give an empty result. The view
// flag selects the 32-bit or 64-bit side of the registry, whatever the launcher's own bitness.
std::optional<DWORD> readRegistryDword(HKEY root, const wchar_t* subKey, const wchar_t* value, DWORD viewFlag)
{
    DWORD data = 0;
    DWORD size = sizeof data;
    if (RegGetValueW(root, subKey, value, RRF_RT_REG_DWORD | viewFlag, nullptr, &data, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return data;
}

std::uint64_t RuntimeDetectionSeams::versionOf(const fs::path& path) const
{
    // The lc:: prefix is needed: inside this struct the plain name means the replaceable member,
    // which may be empty.
    return fileVersion ? fileVersion(path) : lc::fileVersion(path);
}

std::optional<DWORD> RuntimeDetectionSeams::dword(HKEY root, const wchar_t* subKey, const wchar_t* value,
                                                  DWORD viewFlag) const
{
    return registryDword ? registryDword(root, subKey, value, viewFlag)
                         : readRegistryDword(root, subKey, value, viewFlag);
}

fs::path windowsFolder(const RuntimeDetectionSeams& seams)
{
    std::wstring buffer(kWindowsFolderBuffer, L'\0');
    const UINT length = seams.windowsDirectory ? seams.windowsDirectory(buffer.data(), kWindowsFolderBuffer)
                                               : GetWindowsDirectoryW(buffer.data(), kWindowsFolderBuffer);
    // 0 is a failure; a length that does not fit is the size the call wanted.
    constexpr char kNoWindowsFolder[] = "Не удалось определить системную папку Windows";
    // The last error is meaningful only for a return of 0, so the oversized case below raises a
    // plain error instead.
    if (length == 0) throwLastError(kNoWindowsFolder);
    if (length >= kWindowsFolderBuffer) throw std::runtime_error(kNoWindowsFolder);
    buffer.resize(length);
    return fs::path(buffer);
}

RuntimeDetectionContext makeRuntimeDetectionContext(const fs::path& gameFolder, RuntimeDetectionSeams seams)
{
    RuntimeDetectionContext context;
    context.windows = windowsFolder(seams);
    context.sysWow64 = context.windows / L"SysWOW64";
    context.gameFolder = gameFolder;
    // Moved only now, because windowsFolder above still needs the seams.
    context.seams = std::move(seams);
    return context;
}

bool isX86DllAtLeast(const fs::path& path, std::uint64_t version, const RuntimeDetectionSeams& seams)
{
    // Write sharing is not granted, so a file that another program holds open for writing fails
    // the test, and nobody can start writing to it while it is examined.
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file || !hasX86DllHeaders(file.get())) return false;
    // Headers can be right while the image is not loadable; the loader's own
    // section check tells.
    const UniqueHandle image(CreateFileMappingW(file.get(), nullptr, PAGE_READONLY | SEC_IMAGE, 0, 0, nullptr));
    if (!image) return false;
    const std::uint64_t found = seams.versionOf(path);
    // A version of 0 never passes, even if the required minimum were 0.
    return found != 0 && found >= version;
}

bool bothX86DllsAtLeast(const fs::path& folder, const wchar_t* first, const wchar_t* second, std::uint64_t version,
                        const RuntimeDetectionSeams& seams)
{
    return isX86DllAtLeast(folder / first, version, seams) && isX86DllAtLeast(folder / second, version, seams);
}

// Has three outcomes: a suitable copy gives true, no suitable copy in the system folder gives
// false, and an unsuitable copy in the game folder throws. The system folder is consulted only
// when the game folder has no file of that name or is not an absolute path.
bool x86LibraryPresent(const fs::path& sysWow64, const fs::path& gameFolder, const wchar_t* name, std::uint64_t version,
                       const RuntimeDetectionSeams& seams)
{
    // A relative folder would be read against the launcher's current folder.
    if (gameFolder.is_absolute()) {
        const fs::path local = gameFolder / name;
        if (existsFollowingLinks(local)) {
            // The game loads its own copy first, so a bad one breaks the start
            // whatever the system holds.
            if (isX86DllAtLeast(local, version, seams)) return true;
            throw std::runtime_error("Проверьте файлы игры. В папке игры найдена несовместимая библиотека x86 " +
                                     wideToUtf8(local.wstring()) +
                                     ". Если ошибка повторится, выберите чистую папку для игры.");
        }
    }
    return isX86DllAtLeast(sysWow64 / name, version, seams);
}

bool vc2008RuntimePresent(const fs::path& windowsFolder, const RuntimeDetectionSeams& seams)
{
    const fs::path store = windowsFolder / L"WinSxS";
    // The trailing wildcard stands for the version and the rest of the assembly folder's name; the
    // real version is judged from the DLLs inside.
    const fs::path pattern = store / L"x86_microsoft.vc90.crt_1fc8b3b9a1e18e3b_*";
    WIN32_FIND_DATAW data{};
    const UniqueFind search(
        FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
    if (!search) return false;
    do {
        const DWORD attributes = data.dwFileAttributes;
        // A link could lead the test to libraries outside the store.
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) continue;
        // Both libraries must come from the same assembly folder; halves found in two different
        // folders do not add up to a runtime.
        if (bothX86DllsAtLeast(store / data.cFileName, L"msvcr90.dll", L"msvcp90.dll", kVc2008, seams)) return true;
    } while (FindNextFileW(search.get(), &data));
    return false;
}

// Compares a file with two known builds by size and SHA-256. The size selects which digest
// applies, so a file of any other length is rejected without reading it. Links and folders are
// refused, and a file that cannot be read counts as unknown instead of raising an error.
bool isKnownFileBuild(const fs::path& path, std::uint64_t size1, const std::string& digest1, std::uint64_t size2,
                      const std::string& digest2)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
    if ((data.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) return false;
    const std::uint64_t size = std::uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow;
    if (size != size1 && size != size2) return false;
    try {
        return sha256File(path) == (size == size1 ? digest1 : digest2);
    } catch (const std::exception&) {
        return false;
    }
}

// Accepts the pair beside the game only as exact known builds, so no header or version test is
// needed. Each DLL may match either of its two builds independently of the other.
bool localVc2012RuntimePresent(const fs::path& gameFolder)
{
    if (!gameFolder.is_absolute()) return false;
    const AppLocalVc2012Builds& builds = appLocalVc2012Builds.get();
    const auto known = [&gameFolder](const wchar_t* name, const std::array<KnownGameFile, 2>& pair) {
        return isKnownFileBuild(gameFolder / name, pair[0].size, pair[0].sha256, pair[1].size, pair[1].sha256);
    };
    return known(L"msvcr110.dll", builds.msvcr110) && known(L"msvcp110.dll", builds.msvcp110);
}

// Returns the names in the order of the table, empty when nothing is missing. An unsuitable copy
// in the game folder is not listed: the exception from x86LibraryPresent ends the whole check.
std::vector<std::wstring> missingVc14Libraries(const fs::path& sysWow64, const fs::path& gameFolder,
                                               const RuntimeDetectionSeams& seams)
{
    std::vector<std::wstring> missing;
    for (const wchar_t* name : kVc14Libraries) {
        if (!x86LibraryPresent(sysWow64, gameFolder, name, kVc14, seams)) missing.emplace_back(name);
    }
    return missing;
}

// Kinds 0 and 4 also look in the game folder and can therefore throw over a bad local copy. Kind 3
// asks the system folder first and then accepts the known local pair, while kinds 1, 2 and 5
// depend on the system alone.
bool detectRuntimePackage(const RuntimeDetectionContext& context, std::uint32_t kind)
{
    const RuntimeDetectionSeams& seams = context.seams;
    switch (kind) {
        case 0:
            return directXPresent(context);
        case 1:
            return vc2008RuntimePresent(context.windows, seams);
        case 2:
            return bothX86DllsAtLeast(context.sysWow64, L"msvcr100.dll", L"msvcp100.dll", kVc2010, seams);
        case 3:
            return bothX86DllsAtLeast(context.sysWow64, L"msvcr110.dll", L"msvcp110.dll", kVc2012, seams) ||
                   localVc2012RuntimePresent(context.gameFolder);
        case 4:
            return missingVc14Libraries(context.sysWow64, context.gameFolder, seams).empty();
        case 5:
            return netFramework48Present(seams);
    }
    // An unknown number is an error, not "missing", so a new kind has to be given a case here
    // before callers use it.
    throw std::out_of_range("Unknown runtime package kind " + std::to_string(kind));
}

}  // namespace lc
