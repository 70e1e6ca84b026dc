/*
 * Tests how a manifest's bundle lists are parsed and combined into a download plan, plus the
 * integer and digest checks on their fields. Small builders make files, objects and bundles whose
 * digests derive from short names, so an object matches a manifest file when both were built from
 * the same name. The parser tests start from one good list and break it in a single place or two,
 * expecting no bundles back. The planner tests do the same with a basic and an extended list side
 * by side, where one list may fall while the other stays.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "core/sha256.h"
#include "install/bundle_list.h"

namespace {

using nlohmann::json;

// Hashes the name itself, not any file content: the tests need digests that are well formed,
// repeatable and different for different names.
std::string digestOf(const std::string& name)
{
    return lc::sha256Bytes(name);
}

// The plain and packed digests and sizes differ on purpose, so a parser that compared an object
// with the plain values would fail: for s0 the packed size is 100 and the plain size 200.
lc::ManifestFile packedFile(const std::string& name, uint64_t packedSize)
{
    lc::ManifestFile file;
    file.path = name;
    file.sha256 = digestOf("plain " + name);
    file.size = packedSize * 2;
    file.compression = "gzip";
    file.packedSha256 = digestOf(name);
    file.packedSize = packedSize;
    return file;
}

// The inner pairs each start with a string, so the JSON library builds an object from them; a
// braced list of such objects, as the callers pass, becomes an array instead.
json object(const std::string& name, uint64_t offset, uint64_t length)
{
    return {{"packedSha256", digestOf(name)}, {"offset", offset}, {"length", length}};
}

// The size is passed in, not summed from the objects, so that a case can make the two disagree.
// The "bundle " prefix keeps a bundle's digest apart from an object's, even for equal names.
json bundle(const std::string& id, uint64_t size, json objects, const std::string& url = "https://objects.invalid/b")
{
    return {{"url", url}, {"size", size}, {"sha256", digestOf("bundle " + id)}, {"objects", std::move(objects)}};
}

// Small objects s0 (100), s1 (200), s2 (300); medium m0 (131073), m1 (200000).
lc::Manifest manifestWithObjects()
{
    lc::Manifest manifest;
    manifest.files = {packedFile("s0", 100), packedFile("s1", 200), packedFile("s2", 300), packedFile("m0", 131073),
                      packedFile("m1", 200000)};
    return manifest;
}

// The objects tile the bundle exactly: 0 to 100, 100 to 300, 300 to 600. The failing cases are
// mostly one change away from this.
json goodBasicBundle()
{
    return bundle("a", 600, {object("s0", 0, 100), object("s1", 100, 200), object("s2", 300, 300)});
}

// Parses with the basic list's limits. A refused list and a list without bundles both count as 0,
// so callers see acceptance, not the cause of a refusal.
size_t basicCount(const lc::Manifest& manifest, const json& list)
{
    return lc::parseBundleList(manifest, list, lc::kMaxBasicBundles, lc::kMinBasicObject, lc::kMaxBasicObject).size();
}

TEST(ParseBundleList, AcceptsAnExactTilingAndStoresItByOffset)
{
    const lc::Manifest manifest = manifestWithObjects();
    // Listed as s2, s0, s1 so that the checks below prove sorting by offset; a parser keeping the
    // list's order would put s2 first.
    const json list = {bundle("a", 600, {object("s2", 300, 300), object("s0", 0, 100), object("s1", 100, 200)})};
    const auto bundles = lc::parseBundleList(manifest, list, 64, 1, 131072);
    ASSERT_EQ(bundles.size(), 1u);
    EXPECT_EQ(bundles[0].url, "https://objects.invalid/b");
    EXPECT_EQ(bundles[0].sha256, digestOf("bundle a"));
    EXPECT_EQ(bundles[0].size, 600u);
    ASSERT_EQ(bundles[0].objects.size(), 3u);
    const char* names[] = {"s0", "s1", "s2"};
    const uint64_t offsets[] = {0, 100, 300};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(bundles[0].objects[i].packedSha256, digestOf(names[i]));
        EXPECT_EQ(bundles[0].objects[i].offset, offsets[i]);
    }
}

// One bad entry costs the whole list, not just its bundle: a good bundle followed by the number 5
// gives 0. The geometry cases shift the later offsets and the bundle size along with the error, so
// the named rule is what breaks. With s0 stretched to 101 bytes, the rest still tiles up to 601,
// and just the length differs from the manifest's 100.
TEST(ParseBundleList, DropsTheWholeListForAnyBrokenRule)
{
    const lc::Manifest manifest = manifestWithObjects();
    const json good = goodBasicBundle();
    // Captures good by reference but changes a copy, so one case cannot leak into the next.
    const auto withKey = [&](const char* key, json value) {
        json changed = good;
        changed[key] = std::move(value);
        return changed;
    };
    const auto withUrl = [&](const std::string& url) { return withKey("url", url); };
    const auto otherBundle = [&](json objects, uint64_t size) { return bundle("b", size, std::move(objects)); };
    struct Case {
        const char* name;
        json list;
        size_t accepted;
    } cases[] = {
        {"good", {good}, 1},
        {"two good bundles",
         {bundle("a", 300, {object("s0", 0, 100), object("s1", 100, 200)}), otherBundle({object("s2", 0, 300)}, 300)},
         2},
        {"http and an @ after the host", {withUrl("http://objects.invalid/a@b")}, 1},
        {"host only", {withUrl("https://objects.invalid")}, 1},
        {"not a list", good, 0},
        {"empty list", json::array(), 0},
        {"entry not an object", {good, 5}, 0},
        {"no objects", {withKey("objects", json::array())}, 0},
        {"objects not a list", {withKey("objects", json::object())}, 0},
        {"length one byte off",
         {bundle("a", 601, {object("s0", 0, 101), object("s1", 101, 200), object("s2", 301, 300)})},
         0},
        {"overlap by one byte",
         {bundle("a", 599, {object("s0", 0, 100), object("s1", 99, 200), object("s2", 299, 300)})},
         0},
        {"bundle one byte longer", {withKey("size", 601)}, 0},
        {"gap", {bundle("a", 601, {object("s0", 0, 100), object("s1", 101, 200), object("s2", 301, 300)})}, 0},
        {"object past the end", {bundle("a", 300, {object("s0", 0, 100), object("s1", 200, 200)})}, 0},
        {"unknown digest",
         {bundle("a", 100, {json{{"packedSha256", digestOf("other")}, {"offset", 0}, {"length", 100}}})},
         0},
        {"repeated object", {bundle("a", 100, {object("s0", 0, 100)}), otherBundle({object("s0", 0, 100)}, 100)}, 0},
        {"repeated bundle digest", {good, good}, 0},
        {"upper-case bundle digest", {withKey("sha256", std::string(64, 'A'))}, 0},
        {"size zero", {withKey("size", 0)}, 0},
        {"size past 64 MiB", {withKey("size", 67108865)}, 0},
        {"size fraction", {withKey("size", 600.5)}, 0},
        {"size float", {withKey("size", 600.0)}, 0},
        {"size text", {withKey("size", "600")}, 0},
        {"size negative", {withKey("size", -600)}, 0},
        {"url missing",
         {[&] {
             json changed = good;
             changed.erase("url");
             return changed;
         }()},
         0},
        {"url not text", {withKey("url", 5)}, 0},
        {"fragment", {withUrl("https://objects.invalid/b#x")}, 0},
        {"user before host", {withUrl("https://user@objects.invalid/b")}, 0},
        {"empty host", {withUrl("https:///b")}, 0},
        {"other scheme", {withUrl("ftp://objects.invalid/b")}, 0},
        {"upper-case scheme", {withUrl("HTTPS://objects.invalid/b")}, 0},
        {"blank", {withUrl("https://objects.invalid/a b")}, 0},
        {"backslash", {withUrl("https://objects.invalid\\b")}, 0},
        {"line break", {withUrl("https://objects.invalid/\nb")}, 0},
        {"url too long", {withUrl("https://objects.invalid/" + std::string(2048 - 24 + 1, 'x'))}, 0},
        {"offset text",
         {bundle("a", 100, {json{{"packedSha256", digestOf("s0")}, {"offset", "0"}, {"length", 100}}})},
         0},
        {"length missing", {bundle("a", 100, {json{{"packedSha256", digestOf("s0")}, {"offset", 0}}})}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(basicCount(manifest, c.list), c.accepted) << c.name;
    EXPECT_EQ(basicCount(manifest, json::array({withUrl("https://objects.invalid/" + std::string(2048 - 24, 'x'))})),
              1u);
}

TEST(ParseBundleList, RefusesADigestWithTwoPackedSizes)
{
    // The bundle holds just s1, which is valid by itself. The list is still refused, because the
    // manifest gives the digest of s0 the packed sizes 100 and 150, both within the basic range.
    lc::Manifest manifest = manifestWithObjects();
    lc::ManifestFile twin = packedFile("s0", 150);
    // packedFile uses the name for path and digest alike; a new path makes this a second file
    // sharing the packed digest.
    twin.path = "other";
    manifest.files.push_back(twin);
    EXPECT_EQ(basicCount(manifest, json::array({bundle("b", 200, {object("s1", 0, 200)})})), 0u);
}

TEST(ParseBundleList, CountsAtMostThirtyThousandObjectsPerList)
{
    // Objects of one byte at offsets 0, 1, 2 and so on tile the bundle in both rounds, so the
    // count is the sole difference between them.
    for (const size_t count : {30000u, 30001u}) {
        lc::Manifest manifest;
        json objects = json::array();
        for (size_t i = 0; i < count; ++i) {
            const std::string name = std::string("o").append(std::to_string(i));
            manifest.files.push_back(packedFile(name, 1));
            objects.push_back(object(name, i, 1));
        }
        EXPECT_EQ(basicCount(manifest, json::array({bundle("a", count, objects)})), count == 30000 ? 1u : 0u) << count;
    }
}

TEST(PlanBundles, KeepsEachSizeToItsListAndDropsOverlaps)
{
    // 131073 + 200000 = 331073, an exact tiling by the two medium objects.
    const json extendedGood = {bundle("x", 331073, {object("m0", 0, 131073), object("m1", 131073, 200000)})};
    struct Case {
        const char* name;
        std::function<void(lc::Manifest&)> change;
        size_t bundles;
    } cases[] = {
        {"both lists", [](lc::Manifest&) {}, 2},
        {"65 basic bundles: extended still read",
         [](lc::Manifest& m) {
             m.bundles = json::array();
             for (int i = 0; i < 65; ++i) m.bundles.push_back(goodBasicBundle());
         },
         1},
        {"extended of 97 bundles",
         [&](lc::Manifest& m) {
             m.bundlesExtended = json::array();
             for (int i = 0; i < 97; ++i) m.bundlesExtended.push_back(extendedGood[0]);
         },
         1},
        {"no lists",
         [](lc::Manifest& m) {
             m.bundles = json::array();
             m.bundlesExtended = json();
         },
         0},
        {"medium object in the basic list",
         [](lc::Manifest& m) { m.bundles = {bundle("a", 131073, {object("m0", 0, 131073)})}; }, 1},
        {"small object in the extended list",
         [](lc::Manifest& m) { m.bundlesExtended = {bundle("x", 100, {object("s0", 0, 100)})}; }, 1},
        {"same bundle digest in both", [](lc::Manifest& m) { m.bundlesExtended[0]["sha256"] = m.bundles[0]["sha256"]; },
         1},
        {"object digest in both lists",
         [](lc::Manifest& m) {
             // One packed digest with a small and a medium size: each list reads its own.
             lc::ManifestFile medium = packedFile("s0", 131073);
             // This size lies outside the basic range, so the basic list still sees one size for
             // the digest, 100, and stays valid. The clash appears when the two lists are
             // combined.
             medium.path = "medium-s0";
             m.files.push_back(medium);
             m.bundlesExtended = {bundle("x", 131073, {object("s0", 0, 131073)})};
         },
         1},
    };
    for (const auto& c : cases) {
        // Built anew for each case, since change edits the manifest and its lists in place.
        lc::Manifest manifest = manifestWithObjects();
        manifest.bundles = {goodBasicBundle()};
        manifest.bundlesExtended = extendedGood;
        c.change(manifest);
        const auto plan = lc::planBundles(manifest);
        EXPECT_EQ(plan.size(), c.bundles) << c.name;
        // The order is part of the result: basic bundles come before extended ones.
        if (c.bundles == 2) {
            EXPECT_EQ(plan[0].sha256, digestOf("bundle a"));
            EXPECT_EQ(plan[1].sha256, digestOf("bundle x"));
        }
        // A count of 1 would not tell which list gave way; the basic bundle must be the one kept.
        if (std::string(c.name) == "object digest in both lists") {
            EXPECT_EQ(plan[0].sha256, digestOf("bundle a"));
        }
    }
}

// 131072 is the last basic size and 131073 the first extended one. Each bundle is tried against
// both ranges, so a limit moved by one would show up as a size served twice or not at all.
TEST(PlanBundles, ServesTheBoundarySizeFromOneListOnly)
{
    lc::Manifest manifest;
    manifest.files = {packedFile("edge", 131072), packedFile("past", 131073)};
    const json edge = {bundle("e", 131072, {object("edge", 0, 131072)})};
    const json past = {bundle("p", 131073, {object("past", 0, 131073)})};
    EXPECT_EQ(basicCount(manifest, edge), 1u);
    EXPECT_EQ(basicCount(manifest, past), 0u);
    EXPECT_EQ(lc::parseBundleList(manifest, edge, 96, 131073, 8388608).size(), 0u);
    EXPECT_EQ(lc::parseBundleList(manifest, past, 96, 131073, 8388608).size(), 1u);
}

// A wrong type or sign and a value above the limit give different messages. Whole-number floats
// such as 1.0 are refused too. The ceiling is the signed 64-bit maximum even when the caller
// allows more: 2^63 is reported as invalid, not as outside the range.
TEST(BundleInteger, AcceptsOnlyNonNegativeIntegersInRange)
{
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    struct Case {
        json value;
        uint64_t largest;
        std::string outcome;
    } cases[] = {
        {0, 10, "0"},
        {10, 10, "10"},
        {10u, 10, "10"},
        {11, 10, "Bundle integer outside range"},
        {-1, 10, "Invalid bundle integer"},
        {1.0, 10, "Invalid bundle integer"},
        {0.5, 10, "Invalid bundle integer"},
        {true, 10, "Invalid bundle integer"},
        {"1", 10, "Invalid bundle integer"},
        {nullptr, 10, "Invalid bundle integer"},
        {INT64_MAX, kMax, std::to_string(INT64_MAX)},
        {uint64_t{1} << 63, kMax, "Invalid bundle integer"},
        {kMax, kMax, "Invalid bundle integer"},
    };
    // The number or the error message lands in one string, so a single table covers both outcomes.
    // Another exception type, such as the JSON library's own, is not caught here and fails the
    // test.
    for (const auto& c : cases) {
        std::string outcome;
        try {
            outcome = std::to_string(lc::bundleInteger(c.value, c.largest));
        } catch (const std::runtime_error& e) {
            outcome = e.what();
        }
        EXPECT_EQ(outcome, c.outcome) << c.value.dump();
    }
}

TEST(IsLowerHexDigest, AcceptsOnlySixtyFourLowerCaseHexDigits)
{
    EXPECT_TRUE(lc::isLowerHexDigest(std::string(64, 'f')));
    EXPECT_TRUE(lc::isLowerHexDigest(digestOf("x")));
    // The value ending in "g" has the right length, so it tests the alphabet alone. The number and
    // the null must return false without throwing.
    for (const json& value : {json(std::string(64, 'F')), json(std::string(63, 'a')), json(std::string(65, 'a')),
                              json(std::string(63, 'a') + "g"), json(5), json(nullptr)}) {
        EXPECT_FALSE(lc::isLowerHexDigest(value)) << value.dump();
    }
}

}  // namespace
