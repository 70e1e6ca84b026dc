/*
 * Checks the step between a downloaded installer and its start: the file must equal its signed
 * release and stay unchanged while the check's handle is held. SignedInstaller writes a program
 * stamped with a version and derives a matching release from it, and the tests then alter the
 * file, the release or the record. verifyReleaseInstaller works from a release and returns the
 * open handle, which the caller must keep until the installer has started. verifyLauncherRelease
 * starts from a record file, checks that first, and leaves no handle open.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "core/file_version.h"
#include "core/launcher_version.h"
#include "core/sha256.h"
#include "testing/error_message.h"
#include "testing/fake_program.h"
#include "testing/helper_process.h"
#include "testing/release_signer.h"
#include "testing/temp_folder.h"
#include "testing/versioned_program.h"
#include "updater/release_installer.h"

namespace {

namespace fs = std::filesystem;
using lc::testing::messageOf;
using lc::testing::packedVersion;
using lc::testing::ReleaseSigner;
using lc::testing::TempFolder;

// Above the stand-in's own length (a few MiB, static and unstripped).
constexpr std::uint64_t kSize = 6 * 1048576 + 777;

const ReleaseSigner& runSigner()
{
    static const ReleaseSigner signer = ReleaseSigner::ofRun();
    return signer;
}

// An installer of file version 2.0.118.0 and its signed release.
struct SignedInstaller {
    // Declared before installer because members are initialised in this order and the path is
    // built from the folder.
    TempFolder folder;
    fs::path installer = folder / L"TrevalonLauncherSetup.exe";
    lc::Release release;

    // The argument changes only the file. The release below always names 2.0.118, so any other
    // file version produces a mismatch.
    explicit SignedInstaller(std::uint64_t fileVersion = packedVersion(2, 0, 118))
    {
        lc::testing::writeVersionedProgram(installer, fileVersion, kSize);
        // The digest is read back from the finished file, so this must follow the write. The host
        // stays empty, as these tests work on local files.
        release = {"2.0.118", lc::sha256File(installer), lc::parseLauncherVersion("2.0.118"), kSize, {}};
    }

    // Signs the release's values as they are at the call, so a change made to release beforehand
    // is signed along with the rest.
    nlohmann::json record() const { return runSigner().record(release.versionText, release.size, release.sha256); }
};

// Shares reading, writing and deleting, so this open makes no demands on handles that already
// exist. When it fails with a sharing violation, the cause is what the other handle refuses to
// share.
HANDLE openForWriting(const fs::path& path)
{
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

TEST(ReleaseInstaller, TheStandInCarriesTheVersionAndSizeItWasGiven)
{
    // A fourth component other than zero shows that all four parts reach the file.
    SignedInstaller s(packedVersion(2, 0, 118, 3));
    EXPECT_EQ(lc::fileVersion(s.installer), packedVersion(2, 0, 118, 3));
    EXPECT_EQ(fs::file_size(s.installer), kSize);
}

TEST(ReleaseInstaller, TheCheckedInstallerRunsWhileItsHandleIsHeld)
{
    // The service runs the installer between its check and closing the
    // handle, so the stamped stand-in must still start, and the held handle
    // must not keep it from starting.
    SignedInstaller s;
    // Lives until the end of the test, so the file is still locked against changes when the
    // program starts and ends below.
    const lc::UniqueHandle held = lc::verifyReleaseInstaller(s.installer, s.release);
    const lc::testing::FakePlan plan;
    // The plan has to be in place before the process starts. Exit code 7 coming back shows that
    // the program really ran and followed it, which a plain 0 would not.
    plan.write(nlohmann::json::array({{{"exitCode", 7}}}));
    lc::testing::HelperProcess run(s.installer, {L"/S", L"/TREVALON-AUTO"});
    EXPECT_EQ(run.wait(60000), 7u);
}

TEST(ReleaseInstaller, AMatchingInstallerComesBackOpenAndCannotBeChangedWhileHeld)
{
    SignedInstaller s;
    {
        const lc::UniqueHandle held = lc::verifyReleaseInstaller(s.installer, s.release);
        ASSERT_TRUE(held);
        // Turns the failed open into an exception so that its Windows error code can be compared;
        // a bare null handle would not tell a sharing violation from a missing file.
        EXPECT_EQ(lc::testing::windowsCodeOf([&] {
                      lc::UniqueHandle writer(openForWriting(s.installer));
                      if (!writer) lc::throwLastError("open for writing");
                  }),
                  std::optional<unsigned long>(ERROR_SHARING_VIOLATION));
        // Deleting and renaming both need delete access, which the held handle does not share.
        // Otherwise the checked file could be swapped for another under the same path.
        EXPECT_FALSE(DeleteFileW(s.installer.c_str()));
        EXPECT_FALSE(MoveFileW(s.installer.c_str(), (s.folder / L"moved.exe").c_str()));
        // Others may still read it, as the installer's own start does.
        lc::UniqueHandle reader(
            CreateFileW(s.installer.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        // This reader shares reading only, so its success also shows that the held handle has no
        // write access.
        EXPECT_TRUE(reader);
    }
    lc::UniqueHandle writer(openForWriting(s.installer));
    EXPECT_TRUE(writer) << "the handle is closed with its owner";
}

TEST(ReleaseInstaller, SizeDigestAndFileVersionMustAllEqualTheRelease)
{
    const struct {
        const char* name;
        // Each case departs from a match in one place, either here or through change, so every
        // refusal has a single cause.
        std::uint64_t fileVersion;
        void (*change)(lc::Release&);
    } cases[] = {
        {"a size one byte more", packedVersion(2, 0, 118), [](lc::Release& r) { r.size += 1; }},
        {"a size one byte less", packedVersion(2, 0, 118), [](lc::Release& r) { r.size -= 1; }},
        {"another digest", packedVersion(2, 0, 118),
         [](lc::Release& r) { r.sha256[10] = r.sha256[10] == 'a' ? 'b' : 'a'; }},
        {"a fourth version component", packedVersion(2, 0, 118, 1), [](lc::Release&) {}},
        {"a newer file version", packedVersion(2, 0, 119), [](lc::Release&) {}},
        {"an older file version", packedVersion(2, 0, 117), [](lc::Release&) {}},
        {"a release of another version", packedVersion(2, 0, 118),
         [](lc::Release& r) { r.version = lc::parseLauncherVersion("2.0.119"); }},
    };
    for (const auto& c : cases) {
        SignedInstaller s(c.fileVersion);
        // Runs after the file was written and its digest taken, so it alters the release alone. In
        // the last case only the parsed version moves to 2.0.119, while the text, size and digest
        // still fit the file.
        c.change(s.release);
        EXPECT_EQ(messageOf([&] { (void)lc::verifyReleaseInstaller(s.installer, s.release); }),
                  "Launcher installer does not match its signed release")
            << c.name;
    }
}

TEST(ReleaseInstaller, AChangedByteOfTheRightSizeIsRefused)
{
    SignedInstaller s;
    std::string bytes = lc::testing::readFile(s.installer);
    // Flipping a bit always alters the byte and keeps the length, which leaves the size check
    // nothing to find.
    bytes[bytes.size() - 100] ^= 0x20;
    lc::testing::writeFile(s.installer, bytes);
    // Guards the point of the test: with another size the refusal below would prove nothing about
    // the content.
    ASSERT_EQ(fs::file_size(s.installer), s.release.size);
    EXPECT_EQ(messageOf([&] { (void)lc::verifyReleaseInstaller(s.installer, s.release); }),
              "Launcher installer does not match its signed release");
}

TEST(ReleaseInstaller, AFileThatCannotBeOpenedExclusivelyOfWritersIsRefused)
{
    SignedInstaller s;
    const auto refusal = [&] { return messageOf([&] { (void)lc::verifyReleaseInstaller(s.installer, s.release); }); };
    {
        // The check does not share writing, so it cannot open a file that somebody already holds
        // open for writing. Such a writer could change the bytes after they were hashed.
        lc::UniqueHandle writer(openForWriting(s.installer));
        ASSERT_TRUE(writer);
        EXPECT_EQ(refusal(), "Cannot open launcher installer");
    }
    // The same file passes once the writer is gone, so the open handle was the only obstacle. "no
    // error" is what messageOf gives when nothing is thrown.
    EXPECT_EQ(refusal(), "no error");
    const fs::path missing = s.folder / L"missing.exe";
    EXPECT_EQ(messageOf([&] { (void)lc::verifyReleaseInstaller(missing, s.release); }),
              "Cannot open launcher installer");
    // A folder already fails at the opening step, with the same message as a missing file.
    EXPECT_EQ(messageOf([&] { (void)lc::verifyReleaseInstaller(s.folder.path(), s.release); }),
              "Cannot open launcher installer");
}

TEST(ReleaseInstaller, OnlyAPlainFileHandlePasses)
{
    TempFolder folder;
    lc::testing::writeFile(folder / L"plain.bin", "x");
    lc::UniqueHandle file(CreateFileW((folder / L"plain.bin").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file);
    EXPECT_EQ(messageOf([&] { lc::checkPlainFileHandle(file.get()); }), "no error");

    // CreateFileW gives a handle to a directory only with FILE_FLAG_BACKUP_SEMANTICS. The handle
    // itself is valid, so the refusal below comes from what it refers to.
    lc::UniqueHandle directory(CreateFileW(folder.path().c_str(), GENERIC_READ,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    ASSERT_TRUE(directory);
    EXPECT_EQ(messageOf([&] { lc::checkPlainFileHandle(directory.get()); }), "Invalid launcher update file");
    // An event is no file: its information cannot be read.
    lc::UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    EXPECT_EQ(messageOf([&] { lc::checkPlainFileHandle(event.get()); }), "Invalid launcher update file");
}

TEST(VerifyLauncherRelease, ASignedRecordFileAndItsInstallerPass)
{
    SignedInstaller s;
    const fs::path record = s.folder / L"latest.json";
    lc::testing::writeFile(record, s.record().dump());
    EXPECT_EQ(messageOf([&] { lc::verifyLauncherRelease(record, s.installer); }), "no error");
    lc::UniqueHandle writer(openForWriting(s.installer));
    EXPECT_TRUE(writer) << "the check leaves no handle open";
}

TEST(VerifyLauncherRelease, TheRecordFileIsCappedAtEightKibibytesBeforeItIsRead)
{
    SignedInstaller s;
    const std::string text = s.record().dump();
    const fs::path record = s.folder / L"latest.json";
    // The padding is legal JSON whitespace, so only the length varies: 8192 bytes pass and 8193
    // are refused. The record must itself be shorter than the cap, or the subtraction wraps round.
    lc::testing::writeFile(record, text + std::string(8192 - text.size(), ' '));
    EXPECT_EQ(messageOf([&] { lc::verifyLauncherRelease(record, s.installer); }), "no error");
    lc::testing::writeFile(record, text + std::string(8193 - text.size(), ' '));
    EXPECT_EQ(messageOf([&] { lc::verifyLauncherRelease(record, s.installer); }),
              "Launcher update manifest is too large");
    // Far larger and not JSON at all: refused by its size, never parsed.
    lc::testing::writeFile(record, std::string(1 << 20, '{'));
    EXPECT_EQ(messageOf([&] { lc::verifyLauncherRelease(record, s.installer); }),
              "Launcher update manifest is too large");
}

TEST(VerifyLauncherRelease, EachFailingPartSaysWhatFailed)
{
    SignedInstaller s;
    const fs::path record = s.folder / L"latest.json";
    // Rewrites the same record file for each text and checks it against the unchanged installer,
    // so no case depends on the one before.
    const auto refusal = [&](const std::string& text) {
        lc::testing::writeFile(record, text);
        return messageOf([&] { lc::verifyLauncherRelease(record, s.installer); });
    };
    nlohmann::json tampered = s.record();
    // The signature still covers the old size, so the record is refused for that before its size
    // is compared with the installer. The later case with the same size, but properly signed, gets
    // as far as the installer and fails there.
    tampered["size"] = kSize + 1;
    EXPECT_EQ(refusal(tampered.dump()), "Invalid signature for launcher release");
    nlohmann::json oldSchema = s.record();
    oldSchema["schemaVersion"] = 1;
    EXPECT_EQ(refusal(oldSchema.dump()), "Invalid launcher release manifest");
    // Signed, but for another installer.
    EXPECT_EQ(refusal(runSigner().record("2.0.118", kSize + 1, s.release.sha256).dump()),
              "Launcher installer does not match its signed release");
    // Strict JSON: a comment is a parse error.
    EXPECT_THROW(
        {
            lc::testing::writeFile(record, "/* release */" + s.record().dump());
            lc::verifyLauncherRelease(record, s.installer);
        },
        nlohmann::json::parse_error);
    // A missing record file surfaces as the file system's own exception, unlike a missing
    // installer, which has a launcher message.
    EXPECT_THROW(lc::verifyLauncherRelease(s.folder / L"missing.json", s.installer), fs::filesystem_error);
}

}  // namespace
