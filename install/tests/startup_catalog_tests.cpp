/*
 * Checks how the list of files needed to start the game is taken from a build manifest, cached as
 * JSON in the game folder, read back, and used to find a missing start file. The helpers turn
 * short StartFile rows into manifest JSON, parse that, and reduce it to a startup catalog, so
 * tests vary a build by changing rows. Reading has two results, the catalog itself and whether its
 * profile is accepted, and the tests check both. Log checks search one log shared by the whole
 * run, so they rely on names unique to the case.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/files.h"
#include "core/folders.h"
#include "core/sha256.h"
#include "core/text.h"
#include "install/manifest_mirrors.h"
#include "install/startup_catalog.h"
#include "testing/loopback.h"
#include "testing/temp_folder.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// A valid release revision later than the accepted floor, so startupCatalogVersion reports it.
constexpr const char* kBuild = "20261215-120000-tvl-test";

// The object store of the primary mirror, as this build is configured.
std::string objectBase()
{
    const std::string canonical = lc::wideToUtf8(lc::canonicalManifestUrl());
    const size_t hostEnd = canonical.find('/', 8);
    return canonical.substr(0, hostEnd) + "/tv/game/objects/";
}

struct StartFile {
    std::string path;
    // Small by default, so that the size limits matter only in tests that set a size.
    std::uint64_t size = 10;
    std::string sha256 = {};  // digest of the path when empty
};

// The object is named by the digest because the subset checks that name as well as the place. Rows
// have no compression field and are read as uncompressed.
json fileEntry(const StartFile& file)
{
    const std::string digest = file.sha256.empty() ? lc::sha256Bytes(file.path) : file.sha256;
    return {{"path", file.path}, {"sha256", digest}, {"size", file.size}, {"url", objectBase() + digest + ".bin"}};
}

// Keeps the order of kRequiredStartFiles. Tests rely on it: the first entry is gta_sa.exe.
std::vector<StartFile> requiredFiles()
{
    std::vector<StartFile> files;
    for (std::string_view name : lc::kRequiredStartFiles) files.push_back({std::string(name)});
    return files;
}

// A build with every required and starter-bound start file and a few others.
std::vector<StartFile> buildFiles()
{
    std::vector<StartFile> files = requiredFiles();
    for (std::string_view name : lc::kStarterBoundFiles) {
        // The two lists overlap, so a name already present is skipped and each path occurs once in
        // the build.
        bool present = false;
        for (const StartFile& file : files) present = present || file.path == name;
        if (!present) files.push_back({std::string(name)});
    }
    // Tests subtract exactly these two rows to get the expected number of start files; another row
    // that is no start file would change that count.
    files.push_back({"models/gta3.img", 1000});  // not a start file
    files.push_back({"d3d9.dll"});               // not a start file
    return files;
}

json manifestDocument(const std::vector<StartFile>& files, const std::string& version = kBuild)
{
    json entries = json::array();
    for (const StartFile& file : files) entries.push_back(fileEntry(file));
    return {{"version", version}, {"files", entries}};
}

// Goes through text and the parser, so the defaults the parser fills in are part of what the tests
// see.
lc::Manifest manifestOf(const std::vector<StartFile>& files, const std::string& version = kBuild)
{
    return lc::parseManifestText(manifestDocument(files, version).dump());
}

// Folds success and failure into one string, so a table row can expect either a file count or an
// exact error message.
std::string subsetOutcome(const std::vector<StartFile>& files)
{
    try {
        return "ok " + std::to_string(lc::startupSubset(manifestOf(files)).files.size());
    } catch (const std::exception& error) {
        return error.what();
    }
}

// The shared log; absent until the first line of the run.
std::string logText()
{
    const fs::path log = lc::userDataFolder() / L"launcher.log";
    return fs::exists(log) ? lc::testing::readFile(log) : std::string();
}

// A catalog document as the engine writes it, with fields changed by the case.
json catalogDocument(const std::vector<StartFile>& files, const std::string& version = kBuild)
{
    // The subset step throws when a required file is missing or a limit is broken, so cases that
    // need an invalid catalog change the returned JSON afterwards.
    return lc::startupCatalogDocument(lc::startupSubset(manifestOf(files, version)));
}

// The place decides as much as the extension. The tvln site folder admits scripts, styles and JSON
// directly inside it, locales admits .pak at any depth, and libraries count in the root but not
// under plugins or trevalon_cef. A few root names such as d3d9.dll are excluded by name. Keys are
// given here in the form startFileKey produces.
TEST(StartupFile, KeysFollowTheStartFileRules)
{
    const struct {
        const char* key;
        bool startFile;
    } cases[] = {
        {"gta_sa.exe", true},
        {"data/peds_info.ide", true},
        {"models/assets/gamemod/accessories/acs_legknife.dff", true},
        {"trevalon_cef/sites/tvln/app.js", true},
        {"trevalon_cef/sites/tvln/style.css", true},
        {"trevalon_cef/sites/tvln/ready-v1.json", true},
        {"trevalon_cef/sites/tvln/logo.png", false},
        {"trevalon_cef/sites/tvln/sub/app.js", false},
        {"trevalon_cef/sites/tvln/", false},
        {"trevalon_cef/locales/ru.pak", true},
        {"trevalon_cef/locales/deep/en.pak", true},
        {"trevalon_cef/locales/ru.txt", false},
        {"trevalon_cef/chrome_100_percent.pak", true},
        {"trevalon_cef/other/x.pak", false},
        {"trevalon_cef/libegl.dll", false},
        {"plugins/x.asi", false},
        {"anything.asi", true},
        {"vulkan-1.dll", true},
        {"d3d9.dll", false},
        {"_enbseries.asi", false},
        {"snapshot_blob.bin", true},
        {"vk_swiftshader_icd.json", true},
        {"bnmp.saa", true},
        {"readme.txt", false},
        {"gta_sa.set", false},
    };
    for (const auto& c : cases) EXPECT_EQ(lc::isStartupFile(c.key), c.startFile) << c.key;
}

// Only ASCII letters are lowered, so Cyrillic capitals stay as they are and paths differing in
// those keep different keys.
TEST(StartupFile, KeyLowerCasesAsciiAndTurnsBackslashes)
{
    EXPECT_EQ(lc::startFileKey("Data\\PEDS_info.IDE"), "data/peds_info.ide");
    EXPECT_EQ(lc::startFileKey("Ж\\Я.ASI"), "Ж/Я.asi");
}

TEST(StartupSubset, KeepsOnlyStartFilesInOrderWithMultiMirror)
{
    const lc::StartupCatalog catalog = lc::startupSubset(manifestOf(buildFiles()));
    // The manifest has no such field; the subset step sets it itself.
    EXPECT_TRUE(catalog.multiMirror);
    EXPECT_EQ(catalog.version, kBuild);
    ASSERT_EQ(catalog.files.size(), buildFiles().size() - 2);
    EXPECT_EQ(catalog.files.front().path, "gta_sa.exe");
    for (const lc::ManifestFile& file : catalog.files) {
        EXPECT_NE(file.path, "d3d9.dll");
        EXPECT_NE(file.path, "models/gta3.img");
    }
}

TEST(StartupSubset, LimitsAndRequiredFiles)
{
    // Fills the list up to count entries in all, required files included. The extras are one byte
    // each, so only the limit on the number of files can be reached.
    auto withExtra = [](std::size_t count) {
        std::vector<StartFile> files = requiredFiles();
        for (std::size_t i = files.size(); i < count; ++i) files.push_back({"extra" + std::to_string(i) + ".dll", 1});
        return files;
    };
    // One extra file beside the 19 required ones, which is why the accepted case reports 20.
    auto withSize = [](std::uint64_t size) {
        std::vector<StartFile> files = requiredFiles();
        files.push_back({"big.dll", size});
        return files;
    };
    auto without = [](std::string_view name) {
        std::vector<StartFile> files;
        for (const StartFile& file : requiredFiles())
            if (file.path != name) files.push_back(file);
        return files;
    };
    // Two files at the 256 MiB limit are each allowed and reach 512 MiB together, so the small
    // files beside them push the sum over.
    std::vector<StartFile> tooManyBytes = requiredFiles();
    tooManyBytes.push_back({"a.dll", lc::kMaxStartFileSize});
    tooManyBytes.push_back({"b.dll", lc::kMaxStartFileSize});
    tooManyBytes.push_back({"c.dll", 1});
    std::vector<StartFile> foreign = requiredFiles();
    // A root .dll, so it is a start file and its address is checked. It gets the normal address
    // here and the foreign one below.
    foreign.push_back({"foreign.dll"});

    const struct {
        const char* name;
        std::vector<StartFile> files;
        std::string outcome;
    } cases[] = {
        {"1024 start files", withExtra(1024), "ok 1024"},
        {"1025 start files", withExtra(1025), "Слишком большой список файлов запуска"},
        {"256 MiB file", withSize(lc::kMaxStartFileSize), "ok 20"},
        {"one byte more", withSize(lc::kMaxStartFileSize + 1), "Недопустимый размер файла запуска big.dll"},
        {"over 512 MiB in all", tooManyBytes, "Слишком большой список файлов запуска"},
        {"no brenova resources", without("data/brenova_resources.dat"),
         "В списке сборки нет файла запуска data/brenova_resources.dat"},
        {"no game", without("gta_sa.exe"), "В списке сборки нет файла запуска gta_sa.exe"},
    };
    for (const auto& c : cases) EXPECT_EQ(subsetOutcome(c.files), c.outcome) << c.name;

    json document = manifestDocument(foreign);
    for (json& entry : document["files"])
        if (entry["path"] == "foreign.dll") entry["url"] = "https://elsewhere.invalid/objects/x.bin";
    // The inner handler compares the message and throws again, because EXPECT_THROW sees only the
    // type of the exception.
    EXPECT_THROW(
        {
            try {
                lc::startupSubset(lc::parseManifestText(document.dump()));
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "Файлы запуска должны скачиваться с раздачи TREVALON");
                throw;
            }
        },
        std::runtime_error);
}

TEST(StartupSubset, GzipObjectsAreNamedWithTheirPackedDigest)
{
    json document = manifestDocument(requiredFiles());
    // A reference into the document, so the changes below show up in each later dump.
    json& game = document["files"][0];
    const std::string packed = lc::sha256Bytes("packed game");
    game["compression"] = "gzip";
    game["packedSha256"] = packed;
    game["packedSize"] = 5;
    // A gzip object must be named by the digest of its packed bytes and end in .gz. The digest of
    // the unpacked file stays in the entry but not in the address.
    game["url"] = objectBase() + packed + ".gz";
    EXPECT_EQ(lc::startupSubset(lc::parseManifestText(document.dump())).files.size(), 19u);
    // The digest is still right and only the ending is that of an uncompressed object, which is
    // enough to refuse the catalog.
    game["url"] = objectBase() + packed + ".bin";
    EXPECT_THROW(lc::startupSubset(lc::parseManifestText(document.dump())), std::runtime_error);
}

TEST(StartupCatalogFile, WrittenInKeyOrderAndReadBackAccepted)
{
    lc::testing::TempFolder game;
    lc::writeStartupCatalog(game.path(), manifestOf(buildFiles()));
    const fs::path cached = game / L".launcher-startup.json";
    const std::string text = lc::testing::readFile(cached);
    const json document = json::parse(text);
    EXPECT_EQ(document["profile"], "tvl");
    EXPECT_EQ(document["profileRevision"], 1);
    EXPECT_EQ(document["schemaVersion"], 2);
    EXPECT_EQ(document["version"], kBuild);
    EXPECT_TRUE(document["removed"].is_array());
    // Position 0 means the text begins this way: two-space indentation and keys in alphabetical
    // order, so "compression" comes first in an entry.
    EXPECT_EQ(text.find("{\n  \"files\": [\n    {\n      \"compression\": \"none\",\n      \"packedSha256\": "), 0u);
    EXPECT_LT(text.find("\"profile\""), text.find("\"profileRevision\""));
    EXPECT_LT(text.find("\"removed\""), text.find("\"schemaVersion\""));

    // Set by the reader as a separate result, since a catalog can be returned without being
    // accepted.
    bool accepted = false;
    const auto catalog = lc::readStartupCatalog(cached, kBuild, &accepted);
    ASSERT_TRUE(catalog);
    EXPECT_TRUE(accepted);
    EXPECT_EQ(catalog->files.size(), buildFiles().size() - 2);
    EXPECT_EQ(lc::startupCatalogVersion(cached), kBuild);
}

TEST(StartupCatalogFile, UnwritableCatalogIsOnlyLogged)
{
    lc::testing::TempFolder game;
    // A folder sits where the temporary file would go, so the write fails before the final name is
    // touched.
    fs::create_directories(game / L".launcher-startup.json.tmp");
    // Must return normally: the cached catalog is a convenience, and failing to write it may not
    // stop an install.
    lc::writeStartupCatalog(game.path(), manifestOf(buildFiles()));
    EXPECT_FALSE(fs::exists(game / L".launcher-startup.json"));
    EXPECT_NE(logText().find("Could not cache files for startup verification: Небезопасный файл в кэше загрузки"),
              std::string::npos);

    // A manifest without the start files is not cached either.
    lc::testing::TempFolder other;
    // readme.dll counts as a start file, but the required ones are missing, so the subset step
    // fails and no file is left behind.
    lc::writeStartupCatalog(other.path(), manifestOf({{"readme.dll"}}));
    EXPECT_FALSE(fs::exists(other / L".launcher-startup.json"));
}

// Names unique to the case let a test find its own line in the shared log.
TEST(StartupCatalogFile, CatalogOutcomes)
{
    // returned says whether a catalog comes back, accepted whether its profile and revision fit
    // this launcher, and logged whether it was ignored with a log line.
    struct Case {
        const char* name;
        std::string requiredVersion;
        // Null for the two cases that cannot be made by changing one field; the loop builds their
        // text itself.
        std::function<void(json&)> change;
        bool returned;
        bool accepted;
        bool logged;
    };
    const std::string marker = lc::testing::uniqueName("marker");
    const Case cases[] = {
        {"current", kBuild, [](json&) {}, true, true, false},
        {"any version asked", "", [](json&) {}, true, true, false},
        {"stale: another build asked", "20261220-000000-tvl-next", [](json&) {}, false, false, false},
        {"foreign profile in upper case", kBuild, [](json& d) { d["profile"] = "TVL"; }, true, false, false},
        {"foreign profile revision", kBuild, [](json& d) { d["profileRevision"] = 2; }, true, false, false},
        {"profile missing", kBuild, [](json& d) { d.erase("profile"); }, true, false, false},
        {"profile of another type", kBuild, [](json& d) { d["profile"] = 7; }, true, false, false},
        {"other schema version is not checked", kBuild, [](json& d) { d["schemaVersion"] = 3; }, true, true, false},
        {"oversize: 524289 bytes", kBuild, [](json& d) { d["padding"] = "x"; }, false, false, false},
        {"exactly 524288 bytes", kBuild, [](json& d) { d["padding"] = "x"; }, true, true, false},
        {"start file too large", kBuild, nullptr, false, false, true},
        {"not JSON", kBuild, nullptr, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lc::testing::TempFolder folder;
        const fs::path path = folder / L"catalog.json";
        // c is a reference into cases, so the subtraction gives the index of the case and each one
        // gets its own name. Iterating by value would break this.
        const std::string caseName = marker + "-" + std::to_string(&c - cases) + ".dll";
        std::vector<StartFile> files = buildFiles();
        json document = catalogDocument(files);
        std::string text;
        if (c.change) {
            c.change(document);
            text = lc::dumpJson(document);
            if (document.contains("padding")) {
                // Both padding cases make the same change; the expected result decides whether the
                // text ends on the limit or one byte above it.
                const std::size_t target = c.returned ? lc::kMaxStartupCatalogBytes : lc::kMaxStartupCatalogBytes + 1;
                // The text was measured with one x in place, hence the + 1. If it had 100 bytes
                // and the target is 524288, then 524189 x replace that one and the total fits
                // exactly.
                document["padding"] = std::string(target - text.size() + 1, 'x');
                text = lc::dumpJson(document);
                ASSERT_EQ(text.size(), target);
            }
        } else if (std::string(c.name) == "not JSON") {
            // Cut off inside a string. The JSON parser quotes the text it last read in its error,
            // which carries the case name into the log.
            text = "{\"files\": [\"" + caseName;
        } else {
            // One byte over the limit for a single file. The error names the path, so the log line
            // can be found by it.
            document["files"].push_back(fileEntry({caseName, lc::kMaxStartFileSize + 1}));
            text = lc::dumpJson(document);
        }
        lc::testing::writeFile(path, text);

        bool accepted = false;
        const auto catalog = lc::readStartupCatalog(path, c.requiredVersion, &accepted);
        EXPECT_EQ(catalog.has_value(), c.returned);
        EXPECT_EQ(accepted, c.accepted);
        const std::string log = logText();
        if (c.logged) {
            EXPECT_NE(log.find("Startup catalog ignored: "), std::string::npos);
            EXPECT_NE(log.find(caseName), std::string::npos);
        } else {
            EXPECT_EQ(log.find(caseName), std::string::npos);
        }
    }
}

TEST(StartupCatalogFile, StaleAndOversizeCatalogsAreIgnoredWithoutALogLine)
{
    const std::string name = lc::testing::uniqueName("quiet") + ".dll";
    json document = catalogDocument(buildFiles());
    // This entry would be logged if it were ever examined. Finding no such line shows that the
    // build and size checks come first and end the reading quietly.
    document["files"].push_back(fileEntry({name, lc::kMaxStartFileSize + 1}));
    lc::testing::TempFolder folder;
    const fs::path path = folder / L"catalog.json";
    lc::testing::writeFile(path, lc::dumpJson(document));
    EXPECT_FALSE(lc::readStartupCatalog(path, "20261220-000000-tvl-next"));
    // The padding alone is as long as the whole limit, so the document must exceed it. The read
    // below asks for the right build, which leaves size as the only reason to ignore it.
    document["padding"] = std::string(lc::kMaxStartupCatalogBytes, 'x');
    lc::testing::writeFile(path, lc::dumpJson(document));
    EXPECT_FALSE(lc::readStartupCatalog(path, kBuild));
    EXPECT_EQ(logText().find(name), std::string::npos);
}

TEST(StartupCatalogFile, AbsentEmptyAndUnsafePaths)
{
    lc::testing::TempFolder folder;
    bool accepted = false;
    // An empty path, a missing file and a missing folder all mean that there is no catalog, with
    // no exception.
    EXPECT_FALSE(lc::readStartupCatalog({}, kBuild, &accepted));
    EXPECT_FALSE(lc::readStartupCatalog(folder / L"missing.json", kBuild, &accepted));
    EXPECT_FALSE(lc::readStartupCatalog(folder / L"no-folder" / L"c.json", kBuild, &accepted));
    // A folder under the catalog's name does exist, so it is not treated as absent but refused
    // with a log line.
    fs::create_directories(folder / L"dir.json");
    EXPECT_FALSE(lc::readStartupCatalog(folder / L"dir.json", kBuild, &accepted));
    EXPECT_NE(logText().find("Startup catalog ignored: Небезопасный файл в кэше загрузки"), std::string::npos);
    EXPECT_FALSE(accepted);
    EXPECT_EQ(lc::startupCatalogVersion(folder / L"missing.json"), "");
}

// A version is reported only if the profile is accepted and the text is a release revision.
// "build-7" fails the second condition by its form, and the last case by being one second older
// than the floor.
TEST(StartupCatalogVersion, OnlyAcceptedReleaseRevisions)
{
    lc::testing::TempFolder folder;
    const fs::path path = folder / L"game-startup.json";
    const struct {
        std::string version;
        std::function<void(json&)> change;
        std::string expected;
    } cases[] = {
        {kBuild, [](json&) {}, kBuild},
        {kBuild, [](json& d) { d["profile"] = "other"; }, ""},
        {"build-7", [](json&) {}, ""},
        {"20261123-173341-tvl-old", [](json&) {}, ""},
    };
    for (const auto& c : cases) {
        json document = catalogDocument(buildFiles(), c.version);
        c.change(document);
        lc::testing::writeFile(path, lc::dumpJson(document));
        EXPECT_EQ(lc::startupCatalogVersion(path), c.expected) << c.version;
    }
}

TEST(MissingStartFile, StarterBoundFilesFromTheDirectEntryBuild)
{
    auto catalogOf = [](const std::string& version, const std::vector<StartFile>& files) {
        return lc::startupSubset(manifestOf(files, version));
    };
    auto without = [](std::string_view name) {
        std::vector<StartFile> files;
        for (const StartFile& file : buildFiles())
            if (file.path != name) files.push_back(file);
        return files;
    };
    // Changes the size alone. The digest comes from the path and stays equal, so a difference
    // found later must come from comparing sizes.
    auto changed = [](std::string_view name, std::uint64_t size) {
        std::vector<StartFile> files = buildFiles();
        for (StartFile& file : files)
            if (file.path == name) file.size = size;
        return files;
    };
    // From this revision on, a build must list the starter-bound files. The other constant is one
    // second older and lies just outside the rule.
    const std::string since(lc::kStarterBoundSince);
    const std::string before = "20261208-011453-vorn-direct-entry";

    EXPECT_EQ(lc::missingStartFile(catalogOf(since, buildFiles()), nullptr), "");
    EXPECT_EQ(lc::missingStartFile(catalogOf(since, without("trevalonrender.asi")), nullptr), "trevalonrender.asi");
    EXPECT_EQ(lc::missingStartFile(catalogOf(before, without("trevalonrender.asi")), nullptr), "");
    // A version that is no release revision cannot be dated, so the rule is not applied to it.
    EXPECT_EQ(lc::missingStartFile(catalogOf("not-a-revision", without("trevalonpneuma.asi")), nullptr), "");

    // Same starter: the reference must list every bound file identically.
    const auto reference = catalogOf(since, buildFiles());
    EXPECT_EQ(lc::missingStartFile(catalogOf(since, buildFiles()), &reference), "");
    // Both catalogs list the same starter, so the size of 11 against 10 in the reference is
    // reported under the name of the file.
    EXPECT_EQ(lc::missingStartFile(catalogOf(since, changed("bnmp.dll", 11)), &reference), "bnmp.dll");
    // The complete build is compared with a reference that lacks one bound file. That counts as a
    // difference too.
    const auto shortReference = catalogOf(since, without("trevalonstandalone.asi"));
    EXPECT_EQ(lc::missingStartFile(catalogOf(since, buildFiles()), &shortReference), "trevalonstandalone.asi");

    // Another starter: the reference is not compared.
    std::vector<StartFile> otherStarter = changed("bnmp.dll", 11);
    // bnmp.dll still differs from the reference. Only the digest of tvlstarter.exe changes, and
    // that alone turns the comparison off.
    for (StartFile& file : otherStarter)
        if (file.path == "tvlstarter.exe") file.sha256 = lc::sha256Bytes("another starter");
    EXPECT_EQ(lc::missingStartFile(catalogOf(since, otherStarter), &reference), "");
}

TEST(MainModuleDigest, TheDigestListedForTheMainModule)
{
    std::vector<StartFile> files = buildFiles();
    // The digest is taken from the spelling in the row, so the expected value below uses the
    // mixed-case name while the lookup must ignore case.
    for (StartFile& file : files)
        if (file.path == "_tvmain.asi") file.path = "_TVMain.ASI";
    const auto catalog = lc::startupSubset(manifestOf(files));
    EXPECT_EQ(lc::mainModuleDigest(&catalog), lc::sha256Bytes("_TVMain.ASI"));
    EXPECT_EQ(lc::mainModuleDigest(nullptr), "");
}

// The shipped catalogs carry the release floor and placeholder rows only.
TEST(ShippedStartupCatalogs, FormRightRowsPlaceholders)
{
    const fs::path runtime = lc::testing::programFolder() / L"assets" / L"runtime";
    for (const wchar_t* name : {L"game-startup.json", L"legacy-game-startup.json"}) {
        SCOPED_TRACE(lc::wideToUtf8(name));
        const fs::path path = runtime / name;
        bool accepted = false;
        // An empty required version accepts any build, so the version can be checked separately
        // below.
        const auto catalog = lc::readStartupCatalog(path, {}, &accepted);
        ASSERT_TRUE(catalog);
        EXPECT_TRUE(accepted);
        EXPECT_EQ(catalog->version, "20261212-080000-vorn-crt-compat");
        // This version is later than the start of the starter-bound rule, so the shipped lists
        // must contain the bound files as well as the required ones.
        EXPECT_EQ(lc::missingStartFile(*catalog, nullptr), "");
        // The first 48 of a digest's 64 hex digits must be zero in each row; the last 16 are left
        // unchecked.
        for (const lc::ManifestFile& file : catalog->files)
            EXPECT_EQ(file.sha256.substr(0, 48), std::string(48, '0')) << file.path;
    }
    EXPECT_EQ(lc::startupCatalogVersion(runtime / L"game-startup.json"), "20261212-080000-vorn-crt-compat");
}

}  // namespace
