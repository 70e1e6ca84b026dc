/*
 * Follows a game fixture folder through its life: claimed under a temporary root, removed again,
 * and a download cache seeded with a ready entry. Removal gets the most cases because it deletes
 * whole trees: marker files are placed outside the fixture, some behind links that lead out of it,
 * and read back afterwards. The links are made by the host's own ln, so the link tests throw, and
 * fail, where Wine is absent.
 */
#include "launcher/selfcheck/smoke_fixture.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/fs_error.h"
#include "core/sha256.h"
#include "core/unique_handle.h"
#include "core/unique_resource.h"
#include "testing/folder_change.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using lc::testing::readFile;
using lc::testing::TempFolder;
using lc::testing::writeFile;

// Works for files and folders alike. Any failure to read the attributes counts as absent, not just
// a missing path.
bool present(const fs::path& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST(SmokeFixture, TwoRunsAtOnceClaimDistinctFoldersNamedForTheProcess)
{
    TempFolder temp;
    const fs::path first = lc::claimSmokeFixture(temp.path());
    const fs::path second = lc::claimSmokeFixture(temp.path());
    EXPECT_NE(first, second);
    EXPECT_TRUE(present(first));
    EXPECT_TRUE(present(second));
    const std::wstring prefix = L"trevalon-ui-game-" + std::to_wstring(GetCurrentProcessId()) + L"-";
    // rfind with position 0 can match only at the very start, so this is a prefix test; the rest
    // of the name is left open because it differs between claims.
    EXPECT_EQ(first.filename().wstring().rfind(prefix, 0), 0u) << first;
    EXPECT_EQ(first.parent_path(), temp.path());
    EXPECT_EQ(lc::smokeFixturePath(L"C:\\T", 12, 345), fs::path(L"C:\\T\\trevalon-ui-game-12-345"));
}

TEST(SmokeFixture, RemovesTheFixtureWithEverythingInIt)
{
    TempFolder temp;
    const fs::path fixture = lc::claimSmokeFixture(temp.path());
    writeFile(fixture / L"data" / L"new.txt", "42");
    writeFile(fixture / L".launcher-downloads" / L"entry.ready", "null");
    // Windows refuses to delete a read-only file, so the removal has to deal with the attribute to
    // succeed here.
    SetFileAttributesW((fixture / L"data" / L"new.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(lc::removeSmokeFixture(fixture, temp.path()));
    EXPECT_FALSE(present(fixture));
    EXPECT_TRUE(present(temp.path()));
}

TEST(SmokeFixture, RefusesEveryFolderNotStrictlyInsideTheTemporaryFolder)
{
    TempFolder root;
    const fs::path temp = root / L"temp";
    writeFile(temp / L"keep.txt", "temp");
    writeFile(root / L"outside" / L"keep.txt", "outside");
    // The last two catch checks on the path text alone: temp\x\..\..\outside begins inside temp
    // but resolves to root\outside, and temp-sibling begins with the same characters as temp
    // without lying in it.
    const fs::path refused[] = {
        temp, root.path(), root / L"outside", temp / L"x" / L".." / L".." / L"outside", root / L"temp-sibling",
    };
    writeFile(root / L"temp-sibling" / L"keep.txt", "sibling");
    for (const fs::path& fixture : refused) {
        try {
            lc::removeSmokeFixture(fixture, temp);
            ADD_FAILURE() << "removed " << fixture;
        } catch (const std::runtime_error& error) {
            // The exact text tells a refusal from a removal that started and then failed with some
            // other runtime_error.
            EXPECT_STREQ(error.what(), "Unsafe game fixture cleanup") << fixture;
        }
    }
    EXPECT_EQ(readFile(temp / L"keep.txt"), "temp");
    EXPECT_EQ(readFile(root / L"outside" / L"keep.txt"), "outside");
    EXPECT_EQ(readFile(root / L"temp-sibling" / L"keep.txt"), "sibling");
}

// Wine programs cannot make links (CreateSymbolicLinkW makes nothing,
// junctions fail), but a host link to a folder shows as a reparse point:
// the test asks the host's ln for one.
std::string unixPathOf(const fs::path& path)
{
    using ToUnix = char*(CDECL*)(const WCHAR*);
    // Wine's kernel32 exports this function and Windows' own does not, so a null pointer means
    // there is no host to ask.
    const auto toUnix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!toUnix) throw std::runtime_error("host links need Wine");
    // The string is allocated on the process heap and belongs to the caller; the wrapper frees it
    // on each way out.
    const lc::UniqueProcessHeapMemory<char> text(toUnix(path.c_str()));
    if (!text) throw std::runtime_error("no host path");
    return text.get();
}

void makeHostFolderLink(const fs::path& link, const fs::path& target)
{
    // Only the link's parent is translated, since the link itself does not exist yet; its name is
    // appended by hand. The string must stay a writable buffer, because CreateProcessW may modify
    // the command line it is given.
    std::wstring command = L"Z:\\bin\\ln -s \"" + fs::path(unixPathOf(target)).wstring() + L"\" \"" +
                           fs::path(unixPathOf(link.parent_path())).wstring() + L"/" + link.filename().wstring() +
                           L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(L"Z:\\bin\\ln", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &started))
        throw std::runtime_error("cannot start the host's ln");
    const lc::UniqueHandle process(started.hProcess);
    const lc::UniqueHandle thread(started.hThread);
    // Wine hands a host program to a process of its own, which may still run
    // when the started one has ended: the link is awaited, with a bound.
    WaitForSingleObject(process.get(), 10000);
    (void)lc::testing::waitForChangeIn(
        link.parent_path(), [&] { return GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES; },
        std::chrono::seconds(10));
}

TEST(SmokeFixture, NeverEntersALinkInsideTheFixture)
{
    TempFolder temp;
    TempFolder elsewhere;
    writeFile(elsewhere / L"precious.txt", "keep");
    const fs::path fixture = lc::claimSmokeFixture(temp.path());
    writeFile(fixture / L"gta_sa.exe", "null");
    makeHostFolderLink(fixture / L"models", elsewhere.path());
    // Without a real reparse point the rest would prove nothing, so the test stops here if the
    // link is missing or shows as a plain folder.
    const DWORD attributes = GetFileAttributesW((fixture / L"models").c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << "the host link was not made";
    ASSERT_TRUE(attributes & FILE_ATTRIBUTE_REPARSE_POINT);

    // The result is not checked, so the link itself may stay behind. What counts is that the
    // ordinary file is gone and the link's target still has its content.
    lc::removeSmokeFixture(fixture, temp.path());
    EXPECT_EQ(readFile(elsewhere / L"precious.txt"), "keep");
    EXPECT_FALSE(present(fixture / L"gta_sa.exe"));
}

TEST(SmokeFixture, RefusesAFixtureThatIsItselfALinkOutOfTheTemporaryFolder)
{
    TempFolder temp;
    TempFolder elsewhere;
    writeFile(elsewhere / L"precious.txt", "keep");
    // The name has the form of a claimed fixture and the path lies directly in the temporary
    // folder, so its text alone gives no reason to refuse; one has to see where the link leads.
    const fs::path fixture = temp / L"trevalon-ui-game-1-1";
    makeHostFolderLink(fixture, elsewhere.path());
    ASSERT_NE(GetFileAttributesW(fixture.c_str()), INVALID_FILE_ATTRIBUTES) << "the host link was not made";
    EXPECT_THROW(lc::removeSmokeFixture(fixture, temp.path()), std::runtime_error);
    EXPECT_EQ(readFile(elsewhere / L"precious.txt"), "keep");
}

TEST(SmokeFixture, SeedsAReadyCacheEntryNamedForItsHashAndIndex)
{
    TempFolder cache;
    // nullptr is stored as the four characters null. The entry's name is the SHA-256 of that text,
    // a dash, the index 1 and ".ready".
    const std::string hash = lc::seedReadyCacheEntry(cache.path(), nullptr, 1);
    EXPECT_EQ(hash, lc::sha256Bytes("null"));
    const fs::path entry = cache / (std::wstring(hash.begin(), hash.end()) + L"-1.ready");
    EXPECT_EQ(readFile(entry), "null");
    EXPECT_FALSE(present(cache / L"qa-fixture.tmp"));

    // A folder in the entry's place: the rename fails and says so.
    const std::string other = lc::sha256Bytes("42");
    // The blocking folder must carry exactly the name the seeding will choose, here the hash of
    // the text 42 with index 2, or the rename would simply succeed.
    fs::create_directories(cache / (std::wstring(other.begin(), other.end()) + L"-2.ready"));
    try {
        lc::seedReadyCacheEntry(cache.path(), 42, 2);
        ADD_FAILURE() << "seeded over a folder";
    } catch (const lc::FileSystemError& error) {
        EXPECT_EQ(error.operation(), "rename");
    }
}

}  // namespace
