/*
 * Checks on real temporary folders how long the file .launch lives. createLaunchMarker either
 * makes the file and owns it, adopts one already there without owning it, or throws with a Windows
 * code. Ownership then decides the end: an owned file goes away on release, destruction or move
 * assignment, while an adopted one outlives its marker. The later tests fix what others may do to
 * the file while the marker is held.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <regex>

#include "launcher/session/launch_marker.h"
#include "testing/error_message.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using lc::testing::messageOf;
using lc::testing::TempFolder;

TEST(LaunchMarker, CreatedHiddenAndEmptyAndRemovedOnRelease)
{
    TempFolder temp;
    const fs::path marker = temp / L".launch";
    lc::LaunchMarker held = lc::createLaunchMarker(temp.path());
    EXPECT_TRUE(held.owned());
    EXPECT_EQ(held.path(), marker.native());
    const DWORD attributes = GetFileAttributesW(marker.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so without this stop a missing file would pass
    // the hidden check below.
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(fs::file_size(marker), 0u);
    held.release();
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_TRUE(held.path().empty());
    EXPECT_FALSE(held.owned());
}

TEST(LaunchMarker, DestroyingTheMarkerReleasesIt)
{
    TempFolder temp;
    {
        const lc::LaunchMarker held = lc::createLaunchMarker(temp.path());
    }
    EXPECT_FALSE(fs::exists(temp / L".launch"));
}

TEST(LaunchMarker, MarkerLeftByAnEarlierRunIsAdoptedAndKept)
{
    TempFolder temp;
    lc::testing::writeFile(temp / L".launch", "");
    {
        lc::LaunchMarker adopted = lc::createLaunchMarker(temp.path());
        EXPECT_FALSE(adopted.owned());
        EXPECT_EQ(adopted.handle(), INVALID_HANDLE_VALUE);
    }
    EXPECT_TRUE(fs::exists(temp / L".launch"));
}

TEST(LaunchMarker, FolderOfThatNameFailsTheLaunchWithTheWindowsCode)
{
    TempFolder temp;
    fs::create_directories(temp / L".launch");
    const std::string message = messageOf([&] { lc::createLaunchMarker(temp.path()); });
    // Any number is accepted as the code here; the missing folder test below pins an exact one.
    EXPECT_TRUE(
        std::regex_match(message, std::regex("Не удалось подготовить запуск в папке игры \\(Windows [0-9]+\\)")))
        << message;
    EXPECT_TRUE(fs::is_directory(temp / L".launch"));
}

TEST(LaunchMarker, MissingGameFolderFailsTheLaunch)
{
    TempFolder temp;
    // Windows gives 3 when the folder on the way is missing; a missing file in an existing folder
    // would be 2.
    EXPECT_EQ(messageOf([&] { lc::createLaunchMarker(temp / L"missing"); }),
              "Не удалось подготовить запуск в папке игры (Windows 3)");
    EXPECT_EQ(lc::testing::windowsCodeOf([&] { lc::createLaunchMarker(temp / L"missing"); }), ERROR_PATH_NOT_FOUND);
}

TEST(LaunchMarker, OthersMayReadAndRenameTheHeldFile)
{
    TempFolder temp;
    const fs::path marker = temp / L".launch";
    lc::LaunchMarker held = lc::createLaunchMarker(temp.path());
    // Windows refuses an open whose share mode does not admit the access already granted to other
    // handles, so the reader shares all three kinds.
    lc::UniqueHandle reader(CreateFileW(marker.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        0, nullptr));
    EXPECT_TRUE(reader) << GetLastError();
    reader.reset();
    // A rename needs DELETE access to the file, so it works only if the marker's own handle shares
    // deletion.
    EXPECT_TRUE(MoveFileExW(marker.c_str(), (temp / L"moved").c_str(), 0)) << GetLastError();
}

TEST(LaunchMarker, ReplacementUnderTheSameNameIsLeftAlone)
{
    TempFolder temp;
    const fs::path marker = temp / L".launch";
    lc::LaunchMarker held = lc::createLaunchMarker(temp.path());
    // An open handle follows its file to the new name, which frees the old name for a different
    // file. Deleting by the remembered path would then hit the wrong one.
    ASSERT_TRUE(MoveFileExW(marker.c_str(), (temp / L"moved").c_str(), 0)) << GetLastError();
    lc::testing::writeFile(marker, "someone else's");
    held.release();
    EXPECT_EQ(lc::testing::readFile(marker), "someone else's");
}

TEST(LaunchMarker, MovingHandsTheFileOverAndReleasesTheOldOne)
{
    TempFolder a, b;
    lc::LaunchMarker first = lc::createLaunchMarker(a.path());
    lc::LaunchMarker second = lc::createLaunchMarker(b.path());
    // The target gives up its own file at once, so b is cleaned here, while a's file stays until
    // second is released.
    second = std::move(first);
    EXPECT_FALSE(fs::exists(b / L".launch"));
    EXPECT_TRUE(fs::exists(a / L".launch"));
    EXPECT_TRUE(second.owned());
    second.release();
    EXPECT_FALSE(fs::exists(a / L".launch"));
}

}  // namespace
