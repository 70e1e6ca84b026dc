/*
 * Checks how manifest text becomes an lc::Manifest: which faults are refused and with what
 * message, where the limits lie, which defaults are filled in, and how the two entry points
 * differ. Small helpers paste their arguments into JSON text without escaping, so a test can spoil
 * one field while the rest stays valid. parseManifestText drops the player's files and replaces an
 * unsuitable version, while parseManifest, which takes parsed JSON, does neither. The last tests
 * cover moving a Manifest and the two path lookups, one tolerant of case and separators and one
 * exact.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "builddata/project_game_paths.h"
#include "builddata/withdrawn_files.h"
#include "core/sha256.h"
#include "core/transfer_errors.h"
#include "install/game_paths.h"
#include "install/manifest.h"

namespace {

using nlohmann::json;

const std::string kA(64, 'a');
const std::string kB(64, 'b');
const std::string kUpperA(64, 'A');

// Arguments go in as raw JSON, so size can be 1.5, true or a quoted string, and path needs its own
// JSON escapes. One backslash in a path therefore takes four in an ordinary C++ literal: C++
// reduces them to two and JSON to one. extra follows the size inside the object and must begin
// with a comma.
std::string file(const std::string& path, const std::string& extra = "", const std::string& sha = kA,
                 const std::string& size = "10")
{
    return R"({"path":")" + path + R"(","sha256":")" + sha + R"(","size":)" + size + extra + "}";
}

// rest holds further top-level keys and, like extra, must begin with a comma. With an empty first
// argument the result is a document with an empty file list.
std::string doc(const std::string& files, const std::string& rest = "")
{
    return R"({"files":[)" + files + "]" + rest + "}";
}

// By default the packed digest differs from the content digest. That is allowed for gzip, while
// the same difference is refused for compression none.
std::string gzipFile(const std::string& packedSize, const std::string& packedSha = kB)
{
    return file("a.bin",
                R"(,"compression":"gzip","packedSize":)" + packedSize + R"(,"packedSha256":")" + packedSha + "\"");
}

// hashes is raw JSON as well, so a test can pass an empty list, a plain string or a malformed
// digest in place of the single default hash.
std::string removal(const std::string& path, const std::string& hashes = "[\"" + kB + "\"]")
{
    return R"({"path":")" + path + R"(","hashes":)" + hashes + "}";
}

// Repeats one digest: hashList(2) is a list of two equal hashes. The limit tests rely on the
// parser counting repeated hashes and keeping them.
std::string hashList(size_t count)
{
    std::string list = "[";
    for (size_t i = 0; i < count; ++i) list += (i ? ",\"" : "\"") + kB + "\"";
    return list + "]";
}

// Gives "accepted" when nothing is thrown, so a faulty document that parses shows up as a message
// mismatch and not as a silent pass.
std::string parseMessage(const std::string& text)
{
    try {
        lc::parseManifestText(text);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "accepted";
}

TEST(ParseManifest, RefusesEachFaultWithItsMessage)
{
    // A valid entry for cases whose fault lies outside the file list; without it the empty-list
    // message would hide the one under test.
    const std::string ok = file("gta_sa.exe");
    // Sizes of 10.0 and 1e3 are refused although they are whole, because the JSON library stores
    // numbers with a point or an exponent as floating point. 18446744073709551615 is the largest
    // uint64 and would turn into -1 if read as signed, so it has to be reported as too large and
    // not as negative. For compression none, a packed digest that differs from sha256 only in case
    // is refused, while gzip entries may use upper case.
    struct Case {
        const char* name;
        std::string text;
        std::string message;
    } cases[] = {
        {"array document", "[]", "Список файлов пуст или повреждён"},
        {"null document", "null", "Список файлов пуст или повреждён"},
        {"no files", "{}", "Список файлов пуст или повреждён"},
        {"empty files", doc(""), "Список файлов пуст или повреждён"},
        {"files object", R"({"files":{}})", "Список файлов пуст или повреждён"},
        {"files text", R"({"files":"a"})", "Список файлов пуст или повреждён"},
        {"fractional size", doc(file("a", "", kA, "1.5")), "Invalid size"},
        {"float size", doc(file("a", "", kA, "10.0")), "Invalid size"},
        {"exponent size", doc(file("a", "", kA, "1e3")), "Invalid size"},
        {"huge float size", doc(file("a", "", kA, "1e300")), "Invalid size"},
        {"text size", doc(file("a", "", kA, "\"10\"")), "Invalid size"},
        {"boolean size", doc(file("a", "", kA, "true")), "Invalid size"},
        {"null size", doc(file("a", "", kA, "null")), "Invalid size"},
        {"negative size", doc(file("a", "", kA, "-1")), "Negative size"},
        {"most negative size", doc(file("a", "", kA, "-9223372036854775808")), "Negative size"},
        {"size past 64 GiB", doc(file("a", "", kA, "68719476737")), "File too large"},
        {"largest unsigned size", doc(file("a", "", kA, "18446744073709551615")), "File too large"},
        {"short digest", doc(file("a", "", std::string(63, 'a'))),
         "В списке файлов указана неверная контрольная сумма"},
        {"long digest", doc(file("a", "", std::string(65, 'a'))), "В списке файлов указана неверная контрольная сумма"},
        {"non-hex digest", doc(file("a", "", std::string(63, 'a') + "g")),
         "В списке файлов указана неверная контрольная сумма"},
        {"absolute path", doc(file("/etc/x")), "Absolute manifest path"},
        {"drive path", doc(file("C:\\\\Windows\\\\x.dll")), "Absolute manifest path"},
        {"climbing path", doc(file("../x.dll")), "Unsafe path component"},
        {"stream", doc(file("gta_sa.exe:payload")), "Unsafe path component"},
        {"trailing dot", doc(file("data/x.")), "Unsafe path component"},
        {"device", doc(file("x/COM1.txt")), "Reserved Windows path"},
        {"device nul", doc(file("x/nul")), "Reserved Windows path"},
        {"launcher prefix", doc(file("a/.Launcher-downloads/x")), "Reserved launcher transaction path"},
        {"empty path", doc(file("")), "Unsafe manifest path"},
        {"NUL in path", doc(file("a\\u0000b")), "Unsafe manifest path"},
        {"duplicate by case and separator", doc(file("a/B.txt") + "," + file("A\\\\b.TXT")), "Duplicate manifest path"},
        {"duplicate by doubled separator", doc(file("a/b.txt") + "," + file("a//b.txt")), "Duplicate manifest path"},
        {"duplicate by Cyrillic case", doc(file("Данные/a.dat") + "," + file("данные/a.dat")),
         "Duplicate manifest path"},
        {"duplicate by Latin-1 case", doc(file("Ärger.txt") + "," + file("äRGER.TXT")), "Duplicate manifest path"},
        {"file is a folder in another case", doc(file("Данные") + "," + file("ДАННЫЕ/x.txt")),
         "Conflicting manifest paths"},
        {"file is a folder", doc(file("data") + "," + file("data/x.txt")), "Conflicting manifest paths"},
        {"file is a deeper folder", doc(file("a/b/c.txt") + "," + file("A/B")), "Conflicting manifest paths"},
        {"upper-case compression", doc(file("a", R"(,"compression":"GZIP")")), "Invalid compressed file metadata"},
        {"unknown compression", doc(file("a", R"(,"compression":"zip")")), "Invalid compressed file metadata"},
        {"none with other packed size", doc(file("a", R"(,"packedSize":11)")), "Invalid compressed file metadata"},
        {"none with other packed digest", doc(file("a", R"(,"packedSha256":")" + kB + "\"")),
         "Invalid compressed file metadata"},
        {"none with upper-case packed digest", doc(file("a", R"(,"packedSha256":")" + kUpperA + "\"")),
         "Invalid compressed file metadata"},
        {"packed size fraction", doc(gzipFile("1.5")), "Invalid compressed file metadata"},
        {"packed size float", doc(gzipFile("5.0")), "Invalid compressed file metadata"},
        {"packed size negative", doc(gzipFile("-1")), "Invalid compressed file metadata"},
        {"packed size boolean", doc(gzipFile("true")), "Invalid compressed file metadata"},
        {"packed size text", doc(gzipFile("\"5\"")), "Invalid compressed file metadata"},
        {"packed size float beyond range", doc(gzipFile("1e30")), "Invalid compressed file metadata"},
        {"packed size past 64 GiB", doc(gzipFile("68719476737")), "Invalid compressed file metadata"},
        {"packed digest short", doc(gzipFile("5", std::string(63, 'b'))), "Invalid compressed file metadata"},
        {"removals not a list", doc(ok, R"(,"removed":{})"), "Invalid removals"},
        {"removal of a file", doc(ok, R"(,"removed":[)" + removal("GTA_SA.EXE") + "]"), "Conflicting removal path"},
        {"removal twice", doc(ok, R"(,"removed":[)" + removal("x.asi") + "," + removal("X.asi") + "]"),
         "Conflicting removal path"},
        {"removal of a file in Cyrillic case",
         doc(file("Данные/a.dat"), R"(,"removed":[)" + removal("данные/A.DAT") + "]"), "Conflicting removal path"},
        {"removal unsafe", doc(ok, R"(,"removed":[)" + removal("../x.asi") + "]"), "Unsafe path component"},
        {"no removal hashes", doc(ok, R"(,"removed":[)" + removal("x.asi", "[]") + "]"), "Invalid removal hashes"},
        {"too many removal hashes", doc(ok, R"(,"removed":[)" + removal("x.asi", hashList(10001)) + "]"),
         "Invalid removal hashes"},
        {"bad removal hash", doc(ok, R"(,"removed":[)" + removal("x.asi", R"(["abc"])") + "]"), "Invalid removal hash"},
        {"removal hashes text", doc(ok, R"(,"removed":[)" + removal("x.asi", R"("abc")") + "]"),
         "[json.exception.type_error.302] type must be array, but is string"},
        {"version number", doc(ok, R"(,"version":5)"),
         "[json.exception.type_error.302] type must be string, but is number"},
        {"file not an object", doc("5"), "[json.exception.type_error.304] cannot use at() with number"},
        {"path missing", doc(R"({"sha256":")" + kA + R"(","size":1})"),
         "[json.exception.out_of_range.403] key 'path' not found"},
        {"size missing", doc(R"({"path":"a","sha256":")" + kA + R"("})"),
         "[json.exception.out_of_range.403] key 'size' not found"},
        {"path number", doc(R"({"path":1,"sha256":")" + kA + R"(","size":1})"),
         "[json.exception.type_error.302] type must be string, but is number"},
        {"only player files", doc(file("chatlog.txt") + "," + file("logs/a.log")), "В публикации нет игровых файлов"},
    };
    // EXPECT and not ASSERT, so one wrong message does not keep the later cases from running; the
    // name tells them apart in the log.
    for (const auto& c : cases) EXPECT_EQ(parseMessage(c.text), c.message) << c.name;
}

TEST(ParseManifest, RefusesWhatIsNotStrictJson)
{
    // Covers an empty text, unclosed brackets, a comment, a trailing comma and text after the
    // document. Only the start of the message is compared, since the rest depends on the position
    // and kind of the error.
    for (const std::string text : {"", "{", "{\"files\":[]", "// x\n{}", "{\"files\":[1,]}", "{} x"}) {
        EXPECT_TRUE(parseMessage(text).starts_with("[json.exception.parse_error")) << text;
    }
}

TEST(ParseManifest, CountsAtTheLimits)
{
    // Exactly 100000 files pass, and one more is refused with the message also used for an empty
    // list. The extra name g lies outside the folder f, so it cannot be refused as a duplicate or
    // a conflict instead.
    std::string files;
    for (int i = 0; i < 100000; ++i) {
        if (i) files += ',';
        files += file("f/" + std::to_string(i));
    }
    EXPECT_EQ(lc::parseManifestText(doc(files)).files.size(), 100000u);
    EXPECT_EQ(parseMessage(doc(files + "," + file("g"))), "Список файлов пуст или повреждён");

    // Removals have the same limit of 100000 but a message of their own. The single file a is
    // needed because a manifest without files is refused whatever else it holds.
    std::string removals;
    for (int i = 0; i < 100000; ++i) {
        if (i) removals += ',';
        removals += removal("r/" + std::to_string(i));
    }
    EXPECT_EQ(lc::parseManifestText(doc(file("a"), R"(,"removed":[)" + removals + "]")).removed.size(), 100000u);
    EXPECT_EQ(parseMessage(doc(file("a"), R"(,"removed":[)" + removals + "," + removal("s") + "]")),
              "Invalid removals");
    // The longest hash list that is accepted; the table of faults above has the case with 10001.
    EXPECT_EQ(lc::parseManifestText(doc(file("a"), R"(,"removed":[)" + removal("x", hashList(10000)) + "]"))
                  .removed[0]
                  .hashes.size(),
              10000u);
}

TEST(ParseManifest, FillsDefaultsAndLowerCasesDigests)
{
    // The first entry leaves out the optional fields, the second sets them, and the third spells
    // out what the defaults would be. The second also pairs a size of 10 with a packed size at the
    // 64 GiB limit, so packed data may be larger than the content.
    const std::string text = doc(
        file("Data\\\\X.dat", "", kUpperA, "68719476736") + "," +
            file(
                "b.bin",
                R"(,"url":"https://objects.invalid/b","compression":"gzip","packedSize":68719476736,"packedSha256":")" +
                    std::string(64, 'C') + "\"") +
            "," + file("c.txt", R"(,"compression":"none","packedSize":10,"packedSha256":")" + kA + "\""),
        R"(,"removed":[)" + removal("old/X.asi", "[\"" + std::string(64, 'D') + "\"]") + "]");
    const lc::Manifest manifest = lc::parseManifestText(text);
    ASSERT_EQ(manifest.files.size(), 3u);
    const auto& plain = manifest.files[0];
    // Case and separator stay as the document has them, while digests are lower-cased. Code that
    // compares paths has to normalise them first.
    EXPECT_EQ(plain.path, "Data\\X.dat");
    EXPECT_EQ(plain.url, "");
    EXPECT_EQ(plain.sha256, kA);
    EXPECT_EQ(plain.size, 68719476736u);
    EXPECT_EQ(plain.compression, "none");
    // Taken from sha256 and size: without compression the packed content is the content itself, so
    // a reader finds usable packed fields in such entries too.
    EXPECT_EQ(plain.packedSha256, kA);
    EXPECT_EQ(plain.packedSize, 68719476736u);
    const auto& packed = manifest.files[1];
    EXPECT_EQ(packed.url, "https://objects.invalid/b");
    EXPECT_EQ(packed.compression, "gzip");
    EXPECT_EQ(packed.packedSha256, std::string(64, 'c'));
    EXPECT_EQ(packed.packedSize, 68719476736u);
    EXPECT_EQ(manifest.files[2].packedSize, 10u);
    ASSERT_EQ(manifest.removed.size(), 1u);
    EXPECT_EQ(manifest.removed[0].path, "old/X.asi");
    EXPECT_EQ(manifest.removed[0].hashes, std::vector<std::string>{std::string(64, 'd')});
    // Lists absent from the document become empty arrays and not null.
    EXPECT_EQ(manifest.bundles, json::array());
    EXPECT_EQ(manifest.bundlesExtended, json::array());
    EXPECT_FALSE(manifest.multiMirror);
}

TEST(ParseManifest, AcceptsNamesNearTheReservedOnes)
{
    // Names close to a reserved one must pass: com10 has one digit too many for a device,
    // console.txt only begins with con, and x.launcher-y has the launcher prefix in the middle of
    // a name. The unknown top-level key is ignored.
    const lc::Manifest manifest = lc::parseManifestText(
        doc(file("com10") + "," + file("console.txt") + "," + file("x.launcher-y") + "," + file("модели/Файл.txd"),
            R"(,"unknown":{"x":[1,2]})"));
    EXPECT_EQ(manifest.files.size(), 4u);
}

TEST(ParseManifest, CopiesBundleListsUnchanged)
{
    const json bundles = json::parse(R"([{"url":"x","anything":[1,{"a":null}]}])");
    // The parser does not check these two values: unknown keys survive, and bundlesExtended can
    // even be a string. Code that reads them later has to be ready for any JSON type.
    const lc::Manifest manifest =
        lc::parseManifestText(doc(file("a"), R"(,"bundles":)" + bundles.dump() + R"(,"bundlesExtended":"odd")"));
    EXPECT_EQ(manifest.bundles, bundles);
    EXPECT_EQ(manifest.bundlesExtended, json("odd"));
    const json document = json::parse(doc(file("a"), R"(,"bundles":[1])"));
    EXPECT_EQ(lc::parseManifest(document).bundles, json::parse("[1]"));
    EXPECT_EQ(document["bundles"], json::parse("[1]"));  // the const form copies
}

TEST(ParseManifest, SurvivesADeeplyNestedBundleValue)
{
    // Builds 200000 arrays inside one another. A step that recurses once per level, as copying a
    // json value does, could exhaust the stack, so the text entry has to move this value into the
    // manifest. The test looks only at the outer type, because comparing or dumping the value
    // would recurse as well.
    const std::string nested = std::string(200000, '[') + std::string(200000, ']');
    const lc::Manifest manifest = lc::parseManifestText(doc(file("a"), R"(,"bundles":)" + nested));
    EXPECT_TRUE(manifest.bundles.is_array());
}

TEST(ParseManifest, VersionIsCleanOrTheDocumentDigest)
{
    const std::string tab = "1.0\t2";
    struct Case {
        std::string version;  // JSON text of the "version" value, empty for none
        // False when the version is expected to be replaced by one made from the digest of the
        // text.
        bool kept;
    } cases[] = {
        {"\"20261201-120000-tvl-a\"", true},
        {json(std::string(128, 'v')).dump(), true},
        {"\"версия 1\"", true},
        {json(std::string(129, 'v')).dump(), false},
        {"\"1.0\\t2\"", false},
        {"\"1.0\\u007f\"", false},
        {"\"\"", false},
        {"", false},
    };
    for (const auto& c : cases) {
        const std::string text = doc(file("a"), c.version.empty() ? "" : R"(,"version":)" + c.version);
        const lc::Manifest manifest = lc::parseManifestText(text);
        const std::string expected =
            c.kept ? json::parse(c.version).get<std::string>() : "manifest-" + lc::sha256Bytes(text);
        EXPECT_EQ(manifest.version, expected) << c.version;
    }
    // The JSON entry keeps what the document says; only the text entry cleans.
    EXPECT_EQ(lc::parseManifest(json::parse(doc(file("a"), R"(,"version":"1.0\t2")"))).version, tab);
}

TEST(ParseManifest, DropsPlayerFilesFromTheTextEntryOnly)
{
    // Doubled separators name the same folders for Windows.
    const std::string text =
        doc(file("chatlog.txt") + "," + file("gta_sa.exe") + "," + file("logs/a.log") + "," + file("data/b.dat") + "," +
                file("trevalon_cef//storage/Local Storage/leveldb/CURRENT"),
            R"(,"removed":[)" + removal("Trevalon/Screens/1.png") + "," + removal("old.asi") + "," +
                removal(R"(trevalon\\\\screens\\\\a.png)") + "]");
    // The filter covers removals too: both screenshot paths go and old.asi stays. In the raw
    // literal the four backslashes are reduced by JSON alone, so that path holds two in a row and
    // must still be recognised.
    const lc::Manifest manifest = lc::parseManifestText(text);
    ASSERT_EQ(manifest.files.size(), 2u);
    EXPECT_EQ(manifest.files[0].path, "gta_sa.exe");
    EXPECT_EQ(manifest.files[1].path, "data/b.dat");
    ASSERT_EQ(manifest.removed.size(), 1u);
    EXPECT_EQ(manifest.removed[0].path, "old.asi");

    // parseManifest keeps both player files. It also does not refuse a list that holds nothing
    // else, which the text entry does.
    const lc::Manifest raw = lc::parseManifest(json::parse(doc(file("chatlog.txt") + "," + file("logs/a.log"))));
    EXPECT_EQ(raw.files.size(), 2u);
}

TEST(ParseManifest, RefusesAWithdrawnDigestUnderTheListedName)
{
    const std::string withdrawn = lc::sha256Bytes("withdrawn build");
    // Has to stay in scope for both parses below. The table lists another name and a size of 567,
    // while the manifest entry is plugins/other.asi with size 10, so the digest alone decides.
    lc::BuildValue<std::vector<lc::WithdrawnFile>>::Override table(lc::withdrawnFiles,
                                                                   {{"kx_cache.dat", withdrawn, 567}});
    std::string upper = withdrawn;
    for (auto& ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    // The upper-case spelling must be caught as well, so the lookup cannot depend on how the
    // document writes the digest.
    for (const std::string& digest : {withdrawn, upper}) {
        try {
            lc::parseManifestText(doc(file("gta_sa.exe") + "," + file("plugins/other.asi", "", digest)));
            // Records the failure without leaving the test, so the second spelling is still tried.
            ADD_FAILURE() << "withdrawn digest accepted";
        } catch (const lc::WithdrawnGameFileError& e) {
            // The message names the path from the manifest and not the name in the table.
            EXPECT_STREQ(e.what(),
                         "Обнаружен отозванный файл plugins/other.asi. Не запускайте игру. Отключите компьютер от "
                         "сети и обратитесь в поддержку с другого устройства.");
        }
    }
}

TEST(Manifest, AMoveTakesEverythingAndLeavesNullLists)
{
    lc::Manifest source = lc::parseManifestText(doc(file("a"), R"(,"bundles":[1],"version":"v")"));
    // Set by hand because parsing leaves it false; a move that forgot the flag would otherwise go
    // unnoticed.
    source.multiMirror = true;
    lc::Manifest target = std::move(source);
    EXPECT_EQ(target.files.size(), 1u);
    EXPECT_EQ(target.version, "v");
    EXPECT_EQ(target.bundles, json::parse("[1]"));
    EXPECT_TRUE(target.multiMirror);
    // Moving from a json value leaves null behind, whereas a new Manifest starts with empty
    // arrays. A moved-from Manifest is therefore not equal to a fresh one, and code that reuses it
    // must not expect arrays.
    EXPECT_TRUE(source.bundles.is_null());
    EXPECT_TRUE(source.bundlesExtended.is_null());

    const lc::Manifest empty;
    EXPECT_TRUE(empty.files.empty() && empty.removed.empty() && empty.version.empty() && !empty.multiMirror);
    EXPECT_EQ(empty.bundles, json::array());
    EXPECT_EQ(empty.bundlesExtended, json::array());
}

TEST(IsUserOwnedPath, RecognisesThePlayersFiles)
{
    // Paths here are plain C++ strings without a JSON layer, so four backslashes in the source are
    // two in the path. Case is ignored and a run of mixed separators counts as one. Folder rules
    // need something below the folder: qrdvoice/storage alone is not owned, nor is the longer name
    // storagex. Endings need their dot and must come last, so .LOG matches while log and x.log.txt
    // do not.
    struct Case {
        const char* path;
        bool owned;
    } cases[] = {
        {"qrdvoice/storage/x.bin", true},
        {"QRDVOICE\\Storage\\a\\b", true},
        {"trevalon_cef//storage/Local Storage/leveldb/CURRENT", true},
        {"trevalon\\\\screens\\\\a.png", true},
        {"trevalon/\\screens//a.png", true},
        {"Trevalon//Queue.dat", true},
        {"audio//cars\\\\sirens/police.backup", true},
        {"data//imgui.ini", true},
        {"trevalon_cef/storage/cookies", true},
        {"trevalon/screens/shot.png", true},
        {"trevalon/queue.dat", true},
        {".launch", true},
        {"audio/cars/sirens/police.backup", true},
        {"crash.log", true},
        {"a/b/.LOG", true},
        {"x.dmp", true},
        {"chatlog.txt", true},
        {"Data/GTA_SA.SET", true},
        {"thumbs.db", true},
        {"models/.DS_Store", true},
        {"imgui.ini", true},
        {"qrdvoice/storage", false},
        {"qrdvoice/storagex/a", false},
        {"trevalon/queue.dat.bak", false},
        {"x.log.txt", false},
        {"log", false},
        {"a/log", false},
        {"gta_sa.exe", false},
        {"data/config.dat.old", false},
    };
    for (const auto& c : cases) EXPECT_EQ(lc::isUserOwnedPath(c.path), c.owned) << c.path;
}

TEST(IsProjectGamePath, IsAnExactCaseSensitiveLookup)
{
    // The lookup runs against these three entries for the length of the test, so the result does
    // not depend on the real list.
    lc::BuildValue<std::vector<std::string>>::Override table(
        lc::projectGamePaths, {"data/maps/tvl.ipl", "trevalon_cef/sites/a/index.html", "tvlstarter.exe"});
    // Unlike isUserOwnedPath, nothing is normalised: another case, backslashes or a trailing space
    // make the lookup miss, and so does a folder that merely contains a listed file. Callers have
    // to pass the path exactly as it is listed.
    struct Case {
        const char* path;
        bool listed;
    } cases[] = {
        {"data/maps/tvl.ipl", true},    {"trevalon_cef/sites/a/index.html", true},
        {"tvlstarter.exe", true},       {"TVLSTARTER.EXE", false},
        {"data\\maps\\tvl.ipl", false}, {"data/maps/tvl.ipl ", false},
        {"data/maps", false},           {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(lc::isProjectGamePath(c.path), c.listed) << c.path;
}

}  // namespace
