/*
 * Writes launcher state files into temporary folders and checks how the record is built, read
 * back, refused and replaced. Most tests start from a record that would be accepted, change one
 * thing, and compare three readers: readInstalledState, which may throw, and installedVersion and
 * needsFullVerification, which fall back to an empty version or to true. The first test also goes
 * through makeInstalledState and needs the build-time hosts overridden beforehand, because the
 * stored source depends on them. The last one holds the file open from a second process to make
 * the replacing step fail.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "builddata/manifest_endpoints.h"
#include "builddata/mirror_host.h"
#include "core/fs_error.h"
#include "core/text.h"
#include "install/canonical_path.h"
#include "install/installed_state.h"
#include "install/manifest_mirrors.h"
#include "testing/error_message.h"
#include "testing/helper_process.h"
#include "testing/temp_folder.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const lc::ManifestEndpoints kHosts{
    "web.test", {"m1.test", "m2.test", "m3.test", "m4.test", "m5.test", "m6.test", "10.0.0.7", "10.0.0.8"}};
const std::string kCanonical1 = "https://primary.test/tv/game/tvl-manifest.json";
const std::string kCanonical2 = "https://web.test/downloads/game/tvl-manifest.json";
const std::string kOwnSource = "https://files.example.test/manifest.json";
constexpr const char* kVersion = "20261220-000000-tvl-new";

// The record holds the canonical folder path, so the expected text must take the same route; a
// plain folder.path() could be spelled differently.
std::string folderText(const lc::testing::TempFolder& folder)
{
    return lc::wideToUtf8(lc::canonicalPath(folder.path()).native());
}

// Builds the JSON by hand instead of through makeInstalledState, so the reader is tested against
// the format itself. Unchanged, it is accepted for kOwnSource and carries the current verification
// revision, so a test that alters one key knows which key caused the refusal.
json state(const lc::testing::TempFolder& folder, const std::string& source = kOwnSource)
{
    return {{"schemaVersion", 1},
            {"path", folderText(folder)},
            {"source", source},
            {"version", kVersion},
            {"fullVerificationRevision", lc::kFullVerificationRevision}};
}

void writeState(const lc::testing::TempFolder& folder, const std::string& text)
{
    lc::testing::writeFile(folder / L".launcher-installed.json", text);
}

// Turns the result of a call into a string that can be compared. The two specific handlers must
// stand before std::exception, which would otherwise catch a type_error first and return its long
// library text. For a file system error only the operation name is kept, since the rest varies
// with folder and system.
std::string outcome(const std::function<void()>& call)
{
    try {
        call();
    } catch (const lc::FileSystemError& e) {
        return "fs " + e.operation();
    } catch (const json::type_error&) {
        return "type error";
    } catch (const std::exception& e) {
        return e.what();
    }
    return "ok";
}

TEST(InstalledState, WrittenRecordReadsBackAndNamesOfficialSourcesByTheFirstCanonicalUrl)
{
    // Both overrides must be in place before the record is made, and last until the test ends: the
    // official URLs are put together from these hosts.
    lc::BuildValue<std::string>::Override primary(lc::mirrorHost, "primary.test");
    lc::BuildValue<lc::ManifestEndpoints>::Override hosts(lc::manifestEndpoints, kHosts);
    lc::testing::TempFolder folder;
    // The second canonical URL with a query goes in, and the file is expected to name the first
    // canonical URL without one.
    const auto record = lc::makeInstalledState(folder.path(), kCanonical2 + "?r=42", kVersion, true);
    lc::writeInstalledState(folder.path(), record);
    // Indent 2, keys in alphabetical order.
    EXPECT_EQ(lc::testing::readFile(folder / L".launcher-installed.json"),
              "{\n  \"fullVerificationRevision\": \"20261212-no-screens-recovery-v3\",\n  \"path\": " +
                  json(folderText(folder)).dump() + ",\n  \"schemaVersion\": 1,\n  \"source\": \"" + kCanonical1 +
                  "\",\n  \"version\": \"" + kVersion + "\"\n}");
    // Any official URL reads it: the mirrors are one source.
    for (const auto& source : {kCanonical1, kCanonical2, kCanonical2 + "?r=1"}) {
        const auto read = lc::readInstalledState(folder.path(), source);
        ASSERT_TRUE(read) << source;
        EXPECT_EQ(*read, record);
        EXPECT_FALSE(lc::needsFullVerification(folder.path(), source));
        EXPECT_EQ(lc::installedVersion(folder.path(), source), kVersion);
    }
    // The match works in both directions: a record made for the official mirrors does not count
    // for another source.
    EXPECT_FALSE(lc::readInstalledState(folder.path(), kOwnSource));
    EXPECT_EQ(lc::installedVersion(folder.path(), kOwnSource), "");

    // With false as the last argument the revision key is left out altogether. Such a record still
    // reads back and names its version, but it does not spare the folder a full verification.
    const auto partial = lc::makeInstalledState(folder.path(), kOwnSource, kVersion, false);
    EXPECT_FALSE(partial.contains("fullVerificationRevision"));
    lc::writeInstalledState(folder.path(), partial);
    EXPECT_TRUE(lc::readInstalledState(folder.path(), kOwnSource));
    EXPECT_TRUE(lc::needsFullVerification(folder.path(), kOwnSource));
}

TEST(InstalledState, MissingDamagedOrForeignFilesAreNotAccepted)
{
    lc::testing::TempFolder folder;
    EXPECT_FALSE(lc::readInstalledState(folder.path(), kOwnSource));
    // An empty source or an empty folder path gives no record and no exception, unlike the missing
    // folder in a later test.
    EXPECT_FALSE(lc::readInstalledState(folder.path(), ""));
    EXPECT_FALSE(lc::readInstalledState(fs::path(), kOwnSource));

    lc::testing::TempFolder other;
    // Returns a full valid record with a single key replaced, so each table row differs from the
    // accepted one in one respect.
    auto with = [&](const char* key, const json& value) {
        json s = state(folder);
        s[key] = value;
        return s.dump();
    };
    json noVersion = state(folder);
    noVersion.erase("version");
    std::string padded = state(folder).dump();
    // Trailing spaces are valid JSON, so only the length can decide here: 16385 bytes are refused,
    // while the same record padded to 16384 is accepted.
    padded += std::string(16385 - padded.size(), ' ');
    std::string fits = state(folder).dump();
    fits += std::string(16384 - fits.size(), ' ');
    // The version rows mark out its limits: 1 to 128 characters, a string, no control characters
    // such as tab or 0x7f. A number as version is merely refused, whereas a wrong type in
    // schemaVersion, path or source throws, as the next test shows.
    const std::pair<std::string, bool> cases[] = {
        {state(folder).dump(), true},
        {fits, true},
        {padded, false},
        {"{\"schemaVersion\":1,", false},
        {"[]", false},
        {"", false},
        {with("schemaVersion", 2), false},
        {with("path", folderText(other)), false},  // a folder copied elsewhere
        {with("version", ""), false},
        {with("version", 5), false},
        {with("version", "a\tb"), false},
        {with("version", "a\x7f"), false},
        {with("version", std::string(129, 'v')), false},
        {with("version", std::string(128, 'v')), true},
        {noVersion.dump(), false},
        {with("source", "https://files.example.test/other.json"), false},
    };
    for (const auto& [text, accepted] : cases) {
        writeState(folder, text);
        EXPECT_EQ(lc::readInstalledState(folder.path(), kOwnSource).has_value(), accepted) << text.substr(0, 200);
        EXPECT_EQ(lc::installedVersion(folder.path(), kOwnSource).empty(), !accepted);
        // Since the records built by state() carry the current revision, an accepted one needs no
        // full verification and a refused one does. The two values must therefore always differ.
        EXPECT_TRUE(lc::needsFullVerification(folder.path(), kOwnSource) != accepted);
    }
}

TEST(InstalledState, UnsafeEntriesAndWrongTypesThrowButTheSafeReadersDoNot)
{
    lc::testing::TempFolder folder;
    writeState(folder, state(folder).dump());
    lc::testing::TempFolder gone;
    const fs::path missing = gone / L"not-there";
    // The folder is made canonical before the file is looked for, so a missing folder throws,
    // while an existing folder without a state file just gives no record.
    EXPECT_EQ(outcome([&] { lc::readInstalledState(missing, kOwnSource); }), "fs canonical");

    for (const char* key : {"schemaVersion", "path", "source"}) {
        json s = state(folder);
        // Each key gets a type it cannot have: a string for the number, a number for the two
        // strings. The JSON library's type_error comes out of readInstalledState, and the two
        // other readers turn it into their fallback values.
        s[key] = key == std::string("schemaVersion") ? json("1") : json(7);
        writeState(folder, s.dump());
        EXPECT_EQ(outcome([&] { lc::readInstalledState(folder.path(), kOwnSource); }), "type error") << key;
        EXPECT_TRUE(lc::needsFullVerification(folder.path(), kOwnSource));
        EXPECT_EQ(lc::installedVersion(folder.path(), kOwnSource), "");
    }

    lc::testing::TempFolder dir;
    // A directory under the state file's name is an error and not a missing file, so the reader
    // and the probe both throw the same message.
    fs::create_directories(dir / L".launcher-installed.json");
    EXPECT_EQ(outcome([&] { lc::readInstalledState(dir.path(), kOwnSource); }), "Небезопасный файл в кэше загрузки");
    EXPECT_EQ(outcome([&] { lc::probeInstalledStateFile(dir / L".launcher-installed.json"); }),
              "Небезопасный файл в кэше загрузки");
    EXPECT_TRUE(lc::needsFullVerification(dir.path(), kOwnSource));
    // A name with nothing behind it is no error for the probe: it returns an empty optional.
    EXPECT_EQ(lc::probeInstalledStateFile(dir / L".launcher-installed.json.tmp"), std::nullopt);
}

TEST(InstalledState, AStateFileThatCannotBeProbedKeepsTheMessageAndCarriesTheCode)
{
    lc::testing::TempFolder folder;
    const fs::path badName = folder / L"a<b.json";  // a character no Windows name may hold
    const auto probe = [&] { lc::probeInstalledStateFile(badName); };
    EXPECT_EQ(lc::testing::messageOf(probe), "Нет доступа к кэшу загрузки");
    EXPECT_EQ(lc::testing::windowsCodeOf(probe), static_cast<unsigned long>(ERROR_INVALID_NAME));
}

TEST(InstalledState, AWriteThatCannotReplaceTheFileLeavesTheOldOneIntact)
{
    lc::testing::TempFolder folder;
    const fs::path file = folder / L".launcher-installed.json";
    lc::writeInstalledState(folder.path(), state(folder));
    const std::string before = lc::testing::readFile(file);
    {
        // Another process holds the state file open without delete sharing:
        // the final replacing move must fail.
        auto holder = lc::testing::holdFileOpen(file, 20000);
        // The new record is valid and differs only in its version, so the failure can come only
        // from the held file, and any partial write would show in the comparison below.
        json next = state(folder);
        next["version"] = "20261231-000000-tvl-next";
        EXPECT_NE(outcome([&] { lc::writeInstalledState(folder.path(), next); }), "ok");
    }
    // Read after the block has ended, when the holder is gone. The bytes must be those from
    // before, and the old version must still be readable as a record.
    EXPECT_EQ(lc::testing::readFile(file), before);
    EXPECT_EQ(lc::installedVersion(folder.path(), kOwnSource), kVersion);
}

}  // namespace
