/*
 * Checks who signed a program before it is handed out as a package. The tests read the signer
 * facts of prepared files, compare them field by field, and expect signerAccepted and
 * openVerifiedPackage to reach the same answer for the same file. Others feed in a refusing trust
 * verdict, vary the facts one at a time without a file, and probe the returned handle, which must
 * keep the package in place until it is closed.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <softpub.h>

#include <filesystem>

#include "core/text.h"
#include "launcher/launch/signer_check.h"
#include "launcher/launch/tests/fake_program_support.h"
#include "testing/error_message.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using lc::testing::messageOf;

// One text covers the refused signatures whatever the cause, so the cause has to be told from the
// facts, not from the message.
constexpr const char* kRefused = "Подпись издателя Microsoft не подтверждена";

lc::SignerFacts factsOf(const fs::path& path, const lc::TrustVerdictCall& verdict = {})
{
    const lc::UniqueHandle file(
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) throw std::runtime_error("cannot open " + lc::wideToUtf8(path.native()));
    return lc::inspectSigner(path, file.get(), verdict);
}

TEST(SignerCheck, OnlyAMicrosoftCodeSigningCertificateChainedToATrustedRootIsAccepted)
{
    lc::testing::TempFolder folder;
    const fs::path tampered = folder / L"tampered.exe";
    fs::copy_file(lc::testing::signedProgram(L"microsoft.exe"), tampered);
    {
        std::string bytes = lc::testing::readFile(tampered);
        // XOR with a non-zero value is sure to change the byte, where storing a fixed one might
        // match what is there. The file keeps its length.
        bytes[bytes.size() / 3] ^= 0x5A;
        lc::testing::writeFile(tampered, bytes);
    }
    struct Case {
        const char* name;
        fs::path file;
        std::wstring organisation;
        bool codeSigning;
        bool chain;
        bool accepted;
    };
    // Each signed but refused program misses exactly one fact: the organisation, the usage or the
    // chain. The unsigned and the changed file yield none at all, not even a name.
    const Case cases[] = {
        {"Microsoft", lc::testing::signedProgram(L"microsoft.exe"), L"Microsoft Corporation", true, true, true},
        {"another publisher", lc::testing::signedProgram(L"other-publisher.exe"), L"Another Publisher", true, true,
         false},
        {"a server certificate", lc::testing::signedProgram(L"microsoft-server-auth.exe"), L"Microsoft Corporation",
         false, true, false},
        {"an untrusted root", lc::testing::signedProgram(L"microsoft-untrusted.exe"), L"Microsoft Corporation", true,
         false, false},
        {"a chain with a gap", lc::testing::signedProgram(L"microsoft-partial.exe"), L"Microsoft Corporation", true,
         false, false},
        {"unsigned", lc::testing::fakeProgram(), L"", false, false, false},
        {"changed after signing", tampered, L"", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const lc::SignerFacts facts = factsOf(c.file);
        EXPECT_EQ(facts.organisation, c.organisation);
        EXPECT_EQ(facts.codeSigningUsage, c.codeSigning);
        EXPECT_EQ(facts.chainToRoot, c.chain);
        EXPECT_EQ(lc::signerAccepted(facts), c.accepted);
        EXPECT_EQ(messageOf([&] { lc::openVerifiedPackage(c.file); }), c.accepted ? "no error" : kRefused);
    }
}

TEST(SignerCheck, AVerdictThatRefusesWinsOverAMicrosoftSigner)
{
    // Windows refuses what Wine lets through (a revoked or untrusted chain);
    // the verdict is fed after the real verification filled its state.
    for (const LONG verdict : {LONG(TRUST_E_BAD_DIGEST), LONG(CERT_E_UNTRUSTEDROOT), LONG(TRUST_E_NOSIGNATURE)}) {
        // The real result is dropped and the fed one returned in its place.
        const auto fed = [verdict](HWND window, GUID* action, WINTRUST_DATA* data) {
            lc::callWinVerifyTrust(window, action, data);
            return verdict;
        };
        // The first test accepts this same file, so the fed verdict alone must cause the refusal.
        EXPECT_EQ(messageOf([&] { lc::openVerifiedPackage(lc::testing::signedProgram(L"microsoft.exe"), fed); }),
                  kRefused)
            << verdict;
    }
}

TEST(SignerCheck, TheDecisionWantsEveryFactExactly)
{
    // Field order is verdict, organisation, code signing usage, chain. The refused cases below
    // each depart from this value in one field, so a check that ignored that field would show up
    // under its name.
    const lc::SignerFacts good{ERROR_SUCCESS, L"Microsoft Corporation", true, true};
    struct Case {
        const char* name;
        lc::SignerFacts facts;
        bool accepted;
    };
    const Case cases[] = {
        {"all facts", good, true},
        {"verdict", {TRUST_E_BAD_DIGEST, good.organisation, true, true}, false},
        {"letter case", {ERROR_SUCCESS, L"microsoft corporation", true, true}, false},
        {"trailing blank", {ERROR_SUCCESS, L"Microsoft Corporation ", true, true}, false},
        {"no organisation", {ERROR_SUCCESS, L"", true, true}, false},
        {"usage", {ERROR_SUCCESS, good.organisation, false, true}, false},
        {"chain", {ERROR_SUCCESS, good.organisation, true, false}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(lc::signerAccepted(c.facts), c.accepted) << c.name;
}

TEST(SignerCheck, AVerifiedPackageCanBeNeitherWrittenNorDeletedWhileHeld)
{
    lc::testing::TempFolder folder;
    const fs::path package = folder / L"package-0.exe";
    fs::copy_file(lc::testing::signedProgram(L"microsoft.exe"), package);
    {
        const lc::UniqueHandle held = lc::openVerifiedPackage(package);
        // This opener shares both reading and writing, so the violation comes from the sharing the
        // held handle allows. GetLastError has to be read before another Windows call can replace
        // it.
        EXPECT_FALSE(lc::UniqueHandle(CreateFileW(package.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                  nullptr, OPEN_EXISTING, 0, nullptr)));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        // Deleting needs every open handle to share deletion, which the held one does not.
        EXPECT_FALSE(DeleteFileW(package.c_str()));
        // Reading, as the shell does to start it, still works.
        EXPECT_TRUE(lc::UniqueHandle(CreateFileW(package.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                                 nullptr, OPEN_EXISTING, 0, nullptr)));
    }
    // Once the handle is closed the same call succeeds, which shows that the handle, not a file
    // attribute, blocked it.
    EXPECT_TRUE(DeleteFileW(package.c_str()));
}

TEST(SignerCheck, AMissingPackageOrAFolderCannotBeOpened)
{
    lc::testing::TempFolder folder;
    // The first name is never created and the second is a folder. Both must fail with the opening
    // error, not with the signature refusal.
    fs::create_directory(folder / L"package-1.exe");
    for (const wchar_t* name : {L"package-0.exe", L"package-1.exe"})
        EXPECT_EQ(messageOf([&] { lc::openVerifiedPackage(folder / name); }), "Не удалось открыть скачанный пакет")
            << lc::wideToUtf8(name);
}

}  // namespace
