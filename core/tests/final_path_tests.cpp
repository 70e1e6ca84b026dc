/*
 * Checks that finalPathOf maps different spellings of one existing entry to a single name, and
 * that it tells a missing entry (no value) from other failures (a FileSystemError with the
 * caller's operation name and the Windows code).
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>

#include "core/final_path.h"
#include "core/fs_error.h"
#include "core/text.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using lc::testing::TempFolder;

TEST(FinalPathOf, NamesTheEntryAsTheFileSystemDoes)
{
    TempFolder folder;
    lc::testing::writeFile(folder / L"Данные" / L"Game.DAT", "x");
    // The temporary folder's own path may be spelled differently from its final name, so the
    // expected path is built on the resolved base and not on folder.path().
    const auto base = lc::finalPathOf(folder.path(), "final_path");
    ASSERT_TRUE(base.has_value());
    const fs::path expected = fs::path(*base) / L"Данные" / L"Game.DAT";
    // Other case, the long-path form, dots and doubled separators: one name,
    // in the case it was created with and without the long-path prefix.
    for (const fs::path& spelling :
         {folder / L"данные" / L"game.dat", fs::path(L"\\\\?\\" + (folder / L"ДАННЫЕ\\GAME.dat").native()),
          folder / L"Данные\\\\.\\Game.DAT"}) {
        EXPECT_EQ(lc::finalPathOf(spelling, "final_path"), expected.native()) << lc::wideToUtf8(spelling.native());
    }
    EXPECT_FALSE(base->starts_with(L"\\\\?\\"));
}

TEST(FinalPathOf, AMissingEntryHasNoNameAndOtherFailuresThrow)
{
    TempFolder folder;
    // Windows uses different codes for a missing file and a missing parent folder; both must come
    // back as no name.
    for (const fs::path& missing : {folder / L"missing", folder / L"missing" / L"deeper.dat"}) {
        EXPECT_EQ(lc::finalPathOf(missing, "final_path"), std::nullopt) << lc::wideToUtf8(missing.native());
    }
    try {
        // A double quote is not allowed in Windows file names, so this fails as invalid instead of
        // counting as missing.
        lc::finalPathOf(folder / L"bad\"name", "final_path");
        ADD_FAILURE() << "an invalid name was named";
    } catch (const lc::FileSystemError& e) {
        EXPECT_EQ(e.operation(), "final_path");
        EXPECT_EQ(e.code(), static_cast<unsigned long>(ERROR_INVALID_NAME));
    }
}

}  // namespace
