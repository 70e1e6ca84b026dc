/*
 * Checks how a JSON release record becomes a release, and which error each bad record gives.
 * Records are signed with the key whose public half is built into the program. A case either
 * changes a member after signing or signs unusual values on purpose, so that just the rule in
 * question can refuse them. The expected messages also fix the order of the checks: the schema
 * first, then the rules for version, size and digest, then the form of key and signature, and last
 * the signature itself. Errors of the JSON library are told apart by exception type instead of
 * text.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "builddata/release_key.h"
#include "core/launcher_version.h"
#include "testing/error_message.h"
#include "testing/release_signer.h"
#include "updater/signed_release.h"

namespace {

using lc::testing::messageOf;
using lc::testing::ReleaseSigner;
using nlohmann::json;

const std::string kDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kOtherDigest = "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210";
// 1052897, a little above the lower limit of 1048576, so kSize + 1 and the limit itself are also
// allowed sizes when a test swaps them in.
constexpr std::uint64_t kSize = 1048576 + 4321;

// Created on first use and then shared by the cases, whose records must match the one key built
// into the program.
const ReleaseSigner& runSigner()
{
    static const ReleaseSigner signer = ReleaseSigner::ofRun();
    return signer;
}

// Gives "no error" when the record is accepted, so the tables below can hold good and bad records
// side by side.
std::string refusal(const json& record)
{
    return messageOf([&] { (void)lc::releaseFromJson(record); });
}

json validRecord()
{
    return runSigner().record("2.0.118", kSize, kDigest);
}

TEST(SignedRelease, TheBuildCarriesThisRunsReleaseKey)
{
    // Every other case signs with the run's key; a build configured without
    // it (not through tools/test.sh) fails here first, and says why.
    EXPECT_EQ(lc::releasePublicKey.get(), runSigner().publicKeyHex())
        << "the build was not configured with this run's LC_RELEASE_TEST_PUBLIC_KEY";
}

TEST(SignedRelease, AValidRecordGivesItsReleaseWithoutAHost)
{
    json record = validRecord();
    // Added after signing. The signed text is made from version, size and digest alone, so an
    // extra member does not break the signature.
    record["comment"] = "members beyond the five are ignored";
    const lc::Release release = lc::releaseFromJson(record);
    EXPECT_EQ(release.versionText, "2.0.118");
    EXPECT_EQ(release.sha256, kDigest);
    EXPECT_EQ(release.version, lc::parseLauncherVersion("2.0.118"));
    EXPECT_EQ(release.size, kSize);
    // The record does not say where it was fetched from, so the host stays empty.
    EXPECT_TRUE(release.host.empty());
}

TEST(SignedRelease, TheSignedTextIsFourLinesUnderTheTitle)
{
    // Title, version, decimal size and digest each end in a newline, the last one too. Signer and
    // verifier must agree on every byte, or no signature holds.
    EXPECT_EQ(lc::releaseSignedText("2.0.118", 1048576, kDigest),
              "TREVALON Launcher Release v2\n2.0.118\n1048576\n" + kDigest + "\n");
}

TEST(SignedRelease, VersionRulesOfTheRecord)
{
    // Three numbers, each up to 65535 and without leading zeros. "0.0.0" has that form and fails a
    // separate rule, hence its other message.
    const struct {
        const char* version;
        const char* message;
    } cases[] = {
        {"2.0.118", "no error"},
        {"65535.65535.65535", "no error"},
        {"2.0.0118", "Invalid launcher release version"},
        {"2.0.65536", "Invalid launcher release version"},
        {"2.0", "Invalid launcher release version"},
        {"2.0.118.0", "Invalid launcher release version"},
        {"v2.0.118", "Invalid launcher release version"},
        {"0.0.0", "Invalid launcher installer metadata"},
    };
    // Each record is signed over its own values, so only the field rule
    // can refuse it.
    for (const auto& c : cases)
        EXPECT_EQ(refusal(runSigner().record(c.version, kSize, kDigest)), c.message) << c.version;
}

TEST(SignedRelease, SizeMustLieBetweenOneAndOneHundredTwentyEightMebibytes)
{
    // 1048576 is 1 MiB and 134217728 is 128 MiB; both ends are allowed, and one byte beyond either
    // is refused.
    const struct {
        std::uint64_t size;
        const char* message;
    } cases[] = {
        {1048575, "Invalid launcher installer metadata"},
        {1048576, "no error"},
        {134217728, "no error"},
        {134217729, "Invalid launcher installer metadata"},
        {0, "Invalid launcher installer metadata"},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal(runSigner().record("2.0.118", c.size, kDigest)), c.message) << c.size;
}

TEST(SignedRelease, SizeMustBeAnUnsignedIntegerAndIsRequired)
{
    // The JSON type decides, not the value: 1048576.0 is a whole number within the limits but is
    // stored as floating point, so it is refused.
    for (const json& size :
         {json(-1048576), json(1048576.0), json(1.5e6), json("1048576"), json(true), json(nullptr)}) {
        json record = validRecord();
        record["size"] = size;
        EXPECT_EQ(refusal(record), "Invalid launcher release manifest") << size.dump();
    }
    // A missing size is not refused with the manifest message; the JSON library's own exception
    // comes through.
    json record = validRecord();
    record.erase("size");
    EXPECT_THROW((void)lc::releaseFromJson(record), json::out_of_range);
}

TEST(SignedRelease, DigestMustBeSixtyFourLowerCaseHexDigits)
{
    std::string upper = kDigest;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Each record is signed over the odd digest itself, so its signature would hold and only the
    // digest's form can refuse it. The lengths are 64, 63, 65, 64 and 0.
    for (const std::string& digest : {upper, kDigest.substr(1), kDigest + "0", kDigest.substr(1) + "g", std::string()})
        EXPECT_EQ(refusal(runSigner().record("2.0.118", kSize, digest)), "Invalid launcher installer metadata")
            << digest;
}

TEST(SignedRelease, SignatureMustBeOneHundredTwentyEightLowerCaseHexDigits)
{
    const std::string signature = validRecord()["signature"];
    std::string upper = signature;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A signature without any letter would be unchanged by toupper and so still valid. That is
    // next to impossible, but it would make the first case below meaningless.
    ASSERT_NE(upper, signature);
    for (const std::string& changed :
         {upper, signature.substr(2), signature + "00", signature.substr(1) + "x", std::string()}) {
        json record = validRecord();
        record["signature"] = changed;
        EXPECT_EQ(refusal(record), "Invalid launcher release signature fields") << changed;
    }
}

TEST(SignedRelease, AnyChangeToASignedFieldBreaksTheSignature)
{
    const json valid = validRecord();
    std::string signature = valid["signature"];
    // Digit 5 lies in r, which takes digits 0 to 63, and digit 100 below lies in s. Swapping '0'
    // and '1' keeps the text lower-case hex, so it passes the form rule and fails in the
    // verification.
    signature[5] = signature[5] == '0' ? '1' : '0';
    std::string lastHalf = valid["signature"];
    lastHalf[100] = lastHalf[100] == '0' ? '1' : '0';
    const struct {
        const char* field;
        json value;
    } tampered[] = {
        {"version", "2.0.119"},   {"version", "3.0.118"},   {"size", kSize + 1},     {"size", std::uint64_t{1048576}},
        {"sha256", kOtherDigest}, {"signature", signature}, {"signature", lastHalf},
    };
    // Each value obeys the rules of its field, so the message must come from the signature check.
    for (const auto& t : tampered) {
        json record = valid;
        record[t.field] = t.value;
        EXPECT_EQ(refusal(record), "Invalid signature for launcher release") << t.field << " " << t.value.dump();
    }
}

TEST(SignedRelease, ARecordSignedByAnotherKeyIsRefused)
{
    // This record is well formed and correctly signed, just not with the key built into the
    // program.
    const ReleaseSigner stranger = ReleaseSigner::generated();
    EXPECT_EQ(refusal(stranger.record("2.0.118", kSize, kDigest)), "Invalid signature for launcher release");
}

TEST(SignedRelease, SchemaOtherThanTwoIsRefusedBeforeAnyOtherField)
{
    for (const json& schema : {json(1), json(3), json(0), json(-2)}) {
        json record = validRecord();
        record["schemaVersion"] = schema;
        EXPECT_EQ(refusal(record), "Invalid launcher release manifest") << schema.dump();
    }
    // If another member were read before the schema, the library's out_of_range would come out
    // here instead of this message.
    json bare = {{"schemaVersion", 1}};  // no other member at all
    EXPECT_EQ(refusal(bare), "Invalid launcher release manifest");
    json absent = validRecord();
    absent.erase("schemaVersion");
    EXPECT_EQ(refusal(absent), "Invalid launcher release manifest");
    for (const json& notObject : {json::array({validRecord()}), json("record"), json(2), json()})
        EXPECT_EQ(refusal(notObject), "Invalid launcher release manifest") << notObject.dump();
}

TEST(SignedRelease, MissingOrMistypedTextFieldsAreTheJsonLibrarysErrors)
{
    for (const char* field : {"version", "sha256", "signature"}) {
        json missing = validRecord();
        missing.erase(field);
        // A missing member and one of the wrong type give different exceptions of the library, so
        // the two are checked apart.
        EXPECT_THROW((void)lc::releaseFromJson(missing), json::out_of_range) << field;
        json number = validRecord();
        number[field] = 2;
        EXPECT_THROW((void)lc::releaseFromJson(number), json::type_error) << field;
    }
}

TEST(SignedRelease, ABuiltInKeyThatIsNotHexOfSeventyTwoBytesTrustsNothing)
{
    const std::string key = runSigner().publicKeyHex();
    std::string upper = key;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Nothing at all, 71 bytes, 73 bytes, and the right length in capitals. Each gives the same
    // message as a badly formed signature.
    for (const std::string& broken : {std::string(), key.substr(2), key + "00", upper}) {
        // Holds for one pass of the loop, so the built-in key is back before the next one. The
        // records are still signed with the run's real key.
        lc::BuildValue<std::string>::Override replaced(lc::releasePublicKey, broken);
        EXPECT_EQ(refusal(validRecord()), "Invalid launcher release signature fields") << broken;
    }
    // The key's rule comes after the record's own fields.
    lc::BuildValue<std::string>::Override replaced(lc::releasePublicKey, std::string());
    EXPECT_EQ(refusal(runSigner().record("0.0.0", kSize, kDigest)), "Invalid launcher installer metadata");
}

}  // namespace
