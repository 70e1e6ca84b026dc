/*
 * Downloads installers from a local mirror and checks what ends up in the cache folder and what
 * the mirror was asked for. ReleaseHost publishes a stub and describes the same bytes in its
 * release, so a test creates a mismatch by changing one side. One entry point uses the host named
 * in the release, the other works through a list of hosts. Refusals are checked by the text of the
 * exception.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/files.h"
#include "core/launcher_version.h"
#include "core/sha256.h"
#include "launcher/launch/tests/installed_layout.h"
#include "testing/error_message.h"
#include "testing/loopback.h"
#include "testing/temp_folder.h"
#include "updater/installer_download.h"

namespace {

namespace fs = std::filesystem;
using lc::testing::MirrorFolder;

// A release host on the run's mirror serving the 2.0.118 stub as its
// installer, and the signed release of those bytes.
struct ReleaseHost {
    MirrorFolder mirror{"release"};
    std::string bytes = lc::readFileText(lc::testing::versionedStub("2.0.118.0"));
    lc::Release release;

    ReleaseHost()
    {
        mirror.write("2.0.118/TrevalonLauncherSetup.exe", bytes);
        // Filled by position: version text, digest, parsed version, size, host. Digest and size
        // are taken from the bytes just written to the mirror, so the two agree until a test
        // changes one.
        release = {"2.0.118", lc::sha256Bytes(bytes), lc::parseLauncherVersion("2.0.118"), bytes.size(),
                   mirror.httpsUrl("")};
    }
    std::string request() const { return "/" + mirror.name() + "/2.0.118/TrevalonLauncherSetup.exe"; }
};

TEST(InstallerDownload, ACachedInstallerIsReusedResumedOrFetchedAgainByWhatItHolds)
{
    struct Case {
        const char* name;
        // The loop reads this as a choice: none writes no cached file, 1 writes the first half and
        // 0 the whole installer.
        std::size_t keep;     // bytes of the real installer in the cache (npos: none)
        bool changeByte;      // one byte of the kept part altered
        std::size_t extra;    // bytes added past the real size
        const char* range;    // the Range header of the download; nullptr: no download
    };
    const std::size_t none = std::string::npos;
    const Case cases[] = {
        {"no cache", none, false, 0, ""},
        {"complete and matching", 0, false, 0, nullptr},
        {"complete with a changed byte", 0, true, 0, ""},
        {"half of it", 1, false, 0, "resume"},
        {"longer than the release", 0, false, 7, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReleaseHost host;
        const lc::testing::TempFolder folder;
        const fs::path cached = lc::cachedInstallerPath(folder.path(), host.release);
        // The name joins the version and the first 12 digest digits, so builds of one version that
        // differ there get separate cache files.
        EXPECT_EQ(cached.filename().wstring(), L"Setup-2.0.118-" + lc::utf8ToWide(host.release.sha256.substr(0, 12)) + L".exe");
        std::size_t kept = 0;
        if (c.keep != none) {
            std::string content = host.bytes;
            if (c.keep == 1) content.resize(host.bytes.size() / 2);
            // Flipping one bit keeps the length, so the size alone cannot tell this file from the
            // real one.
            if (c.changeByte) content[content.size() / 2] ^= 0x20;
            content += std::string(c.extra, 'x');
            kept = content.size();
            lc::testing::writeFile(cached, content);
        }
        EXPECT_EQ(lc::downloadReleaseInstallerFrom(folder.path(), host.release), cached);
        EXPECT_EQ(lc::readFileText(cached), host.bytes);
        if (!c.range) {
            EXPECT_TRUE(lc::testing::mirrorAccesses(host.request(), 0).empty());
            continue;
        }
        const auto accesses = lc::testing::mirrorAccesses(host.request());
        ASSERT_EQ(accesses.size(), 1u);
        // A resume starts at the first missing byte: of a 1000-byte installer the kept half is 500
        // bytes, giving "bytes=500-". An empty range means the file is fetched from its start.
        const std::string expected = std::string(c.range) == "resume" ? "bytes=" + std::to_string(kept) + "-" : "";
        EXPECT_EQ(accesses[0].range, expected);
    }
}

TEST(InstallerDownload, AFolderInPlaceOfTheCachedInstallerIsRefused)
{
    const ReleaseHost host;
    const lc::testing::TempFolder folder;
    fs::create_directories(lc::cachedInstallerPath(folder.path(), host.release));
    EXPECT_EQ(lc::testing::messageOf([&] { lc::downloadReleaseInstallerFrom(folder.path(), host.release); }),
              "Invalid cached launcher installer");
}

TEST(InstallerDownload, BytesThatDoNotMatchTheSignedReleaseAreRefused)
{
    ReleaseHost host;
    host.mirror.write("2.0.118/TrevalonLauncherSetup.exe", lc::readFileText(lc::testing::versionedStub("2.0.119.0")));
    // The size follows the replaced file, so the length cannot cause the refusal; the digest still
    // belongs to the 2.0.118 bytes.
    host.release.size = fs::file_size(lc::testing::versionedStub("2.0.119.0"));
    const lc::testing::TempFolder folder;
    EXPECT_EQ(lc::testing::messageOf([&] { lc::downloadReleaseInstallerFrom(folder.path(), host.release); }),
              "Launcher installer does not match its signed release");
}

TEST(InstallerDownload, WhenTheRecordsHostFailsAnotherHostServesTheSameSignedBytes)
{
    const ReleaseHost other;
    lc::Release release = other.release;
    const MirrorFolder empty("norelease");
    // This host has no installer and also stands first in the list below, so success depends on
    // going on to the second.
    release.host = empty.httpsUrl("");
    const lc::testing::TempFolder folder;
    const fs::path path = lc::downloadReleaseInstaller(folder.path(), release, {release.host, other.release.host});
    EXPECT_EQ(lc::readFileText(path), other.bytes);
    EXPECT_EQ(lc::testing::mirrorAccesses(other.request()).size(), 1u);

    // The other host serving other bytes under the same name gives nothing.
    const ReleaseHost wrong;
    // Exactly as long as the real installer, so the size gives no hint that the bytes are wrong.
    wrong.mirror.write("2.0.118/TrevalonLauncherSetup.exe", std::string(other.bytes.size(), 'x'));
    // The first folder already holds the complete installer under the same cache name, so this
    // half needs an empty one.
    const lc::testing::TempFolder second;
    EXPECT_EQ(lc::testing::messageOf([&] {
                  lc::downloadReleaseInstaller(second.path(), release, {release.host, wrong.release.host});
              }),
              "Could not download a verified launcher installer from the update mirrors");
}

}  // namespace
