/*
 * Checks how the release folder path is built: from a lookup passed in by the test, from a lookup
 * that yields no folder, and from the real Windows profile.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/release_folder.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;

TEST(CurrentReleaseFolder, IsTheVersionFolderUnderReleasesAndIsNotCreated)
{
    lc::testing::TempFolder profile;
    const auto lookup = [&](lc::KnownFolder) { return profile / L"LocalAppData"; };
    const fs::path expected = profile / L"LocalAppData" / L"Programs" / L"TREVALON Launcher" / L"releases" / L"2.0.117";
    EXPECT_EQ(lc::currentReleaseFolder(lookup), expected);
    // Computing the path must not touch the disk, so even the topmost folder the lookup named is
    // still absent.
    EXPECT_FALSE(fs::exists(profile / L"LocalAppData"));
}

TEST(CurrentReleaseFolder, UnresolvableProfileRaisesTheFolderError)
{
    try {
        // An empty path is how a lookup reports failure; it must become an exception, not a
        // relative path.
        lc::currentReleaseFolder([](lc::KnownFolder) { return fs::path(); });
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Windows profile folder unavailable");
    }
}

TEST(CurrentReleaseFolder, RealProfileEndsInTheVersionFolder)
{
    const fs::path folder = lc::currentReleaseFolder();
    EXPECT_EQ(folder.filename(), L"2.0.117");
    EXPECT_EQ(folder.parent_path(), lc::defaultInstallFolder() / L"releases");
}

}  // namespace
