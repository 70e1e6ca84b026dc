/*
 * Feeds thousands of damaged manifests to lc::parseManifestText and checks that it either returns
 * a manifest that keeps the required rules or throws an expected type of error. One valid document
 * is the starting point for every mutation, half of them made in the JSON tree and half in the raw
 * text. Accepted results go through expectSound, which checks paths, digests, sizes and the bundle
 * plan again. A single generator with a fixed seed drives the choices, so adding or reordering a
 * random() call changes all documents that follow.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <set>
#include <string>

#include "core/manifest_path.h"
#include "core/paths_under_root.h"
#include "core/sha256.h"
#include "install/bundle_list.h"
#include "install/game_paths.h"
#include "install/manifest.h"
#include "testing/temp_folder.h"

namespace {

using nlohmann::json;

std::string digestOf(const std::string& name)
{
    return lc::sha256Bytes(name);
}

// A manifest that uses every feature the parser reads, so that mutations
// reach every check.
std::string seedManifest()
{
    // The numbers agree across the sections: packed sizes 100 and 200 are the object lengths,
    // placed at offsets 0 and 100, and add up to the bundle size of 300.
    json files = json::array();
    files.push_back({{"path", "gta_sa.exe"}, {"sha256", digestOf("exe")}, {"size", 14383616}});
    files.push_back({{"path", "data\\maps\\tvl.ipl"},
                     {"url", "https://objects.invalid/ipl"},
                     {"sha256", digestOf("ipl")},
                     {"size", 4000},
                     {"compression", "gzip"},
                     {"packedSize", 100},
                     {"packedSha256", digestOf("ipl packed")}});
    // An entry with compression none must repeat its size and digest in the packed fields, so both
    // digests come from "img" and both sizes are 200.
    files.push_back({{"path", "models/Gta3.img"},
                     {"sha256", digestOf("img")},
                     {"size", 200},
                     {"compression", "none"},
                     {"packedSize", 200},
                     {"packedSha256", digestOf("img")}});
    // The parser drops this player's file instead of refusing the document, so the unchanged seed
    // yields three files.
    files.push_back({{"path", "chatlog.txt"}, {"sha256", digestOf("chat")}, {"size", 1}});
    json bundles = json::array(
        {{{"url", "https://objects.invalid/bundle"},
          {"size", 300},
          {"sha256", digestOf("bundle")},
          {"objects", json::array({{{"packedSha256", digestOf("ipl packed")}, {"offset", 0}, {"length", 100}},
                                   {{"packedSha256", digestOf("img")}, {"offset", 100}, {"length", 200}}})}}});
    json removed =
        json::array({{{"path", "old/plugin.asi"}, {"hashes", json::array({digestOf("old"), digestOf("older")})}}});
    return json{{"files", files},
                {"version", "20261201-120000-tvl-a"},
                {"removed", removed},
                {"bundles", bundles},
                {"bundlesExtended", json::array()}}
        .dump();
}

const char kInterestingBytes[] = "\"\\/:. 0-9e[]{},<>|?*\x01\x7f";
// Some entries clash with the seed once case is ignored: GTA_SA.EXE repeats a file, data is a
// folder in use, and data/maps/tvl.ipl/x puts a file below a file. Entries must be valid UTF-8,
// because dump() throws on anything else and mutateJson runs outside the try block.
const std::string kInterestingStrings[] = {"..",          "CON",
                                           "nul.txt",     "a:b",
                                           "/x",          "C:x",
                                           ".launcher-x", "a//b",
                                           "a/",          "GTA_SA.EXE",
                                           "data",        "data/maps/tvl.ipl/x",
                                           "COM\xC2\xB9", "\xD0\xB4\xD0\xB0\xD0\xBD/x"};

json randomValue(std::mt19937& random)
{
    switch (random() % 14) {
        case 0:
            return -1;
        case 1:
            return 1.5;
        case 2:
            return 1e30;
        case 3:
            return true;
        case 4:
            return nullptr;
        case 5:
            return json::array();
        case 6:
            return json::object();
        case 7:
            return std::numeric_limits<uint64_t>::max();
        // One byte above the size limit of 64 GiB; the next case is the limit itself, 64 * 1024^3
        // = 68719476736, which is still allowed.
        case 8:
            return 68719476737ull;
        case 9:
            return 68719476736ull;
        case 10:
            return std::string(64, 'A');
        case 11:
            return digestOf(std::to_string(random() % 4));
        case 12:
            return 0;
        default:
            return kInterestingStrings[random() % std::size(kInterestingStrings)];
    }
}

// Every value of the document by its JSON pointer.
void collectPointers(const json& value, const json::json_pointer& at, std::vector<json::json_pointer>& out)
{
    out.push_back(at);
    if (value.is_object()) {
        for (const auto& [key, child] : value.items()) collectPointers(child, at / key, out);
    } else if (value.is_array()) {
        for (size_t i = 0; i < value.size(); ++i) collectPointers(value[i], at / i, out);
    }
}

std::string mutateJson(const std::string& text, std::mt19937& random)
{
    json document = json::parse(text);
    const int rounds = 1 + static_cast<int>(random() % 3);
    for (int round = 0; round < rounds; ++round) {
        // Collected again in each round, because the round before may have removed or replaced
        // values that the old pointers led to.
        std::vector<json::json_pointer> pointers;
        collectPointers(document, json::json_pointer(), pointers);
        const auto& at = pointers[random() % pointers.size()];
        json& target = document[at];
        switch (random() % 4) {
            case 0:
                // The root has no parent, so it falls through and is replaced as a whole. Any
                // other pointer has an object or array as parent and leaves through one of the
                // breaks.
                if (!at.empty()) {
                    json& parent = document[at.parent_pointer()];
                    if (parent.is_object()) {
                        parent.erase(at.back());
                        break;
                    }
                    if (parent.is_array()) {
                        // target refers into this same array, and push_back may reallocate it, so
                        // target must not be used afterwards.
                        parent.push_back(target);  // a repeated entry
                        break;
                    }
                }
                [[fallthrough]];
            default:
                target = randomValue(random);
                break;
        }
    }
    return document.dump();
}

std::string mutateBytes(std::string text, std::mt19937& random)
{
    const int rounds = 1 + static_cast<int>(random() % 3);
    for (int round = 0; round < rounds && !text.empty(); ++round) {
        const size_t at = random() % text.size();
        const char interesting = kInterestingBytes[random() % (sizeof(kInterestingBytes) - 1)];
        switch (random() % 5) {
            case 0:
                text[at] = static_cast<char>(random() & 0xFF);
                break;
            case 1:
                text[at] = interesting;
                break;
            case 2:
                text.erase(at, 1);
                break;
            case 3:
                text.insert(at, 1, interesting);
                break;
            default:
                // Repeats 0 to 39 bytes in place. substr stops at the end of the text and returns
                // a copy, so the insert does not read from the string it is changing.
                text.insert(at, text.substr(at, random() % 40));
                break;
        }
    }
    return text;
}

bool isLowerHex64(const std::string& text)
{
    return lc::isLowerHexDigest(json(text));
}

// What any accepted manifest must hold, whatever the document was.
void expectSound(const lc::Manifest& manifest, const std::filesystem::path& root, const std::string& text)
{
    // A failed ASSERT leaves only this function, so the caller has to look at HasFailure() itself.
    ASSERT_FALSE(manifest.files.empty()) << text;
    EXPECT_FALSE(manifest.version.empty());
    // Shared by files and removals, so a key that occurs twice in either list, or once in both,
    // fails the insert.
    std::set<std::wstring> keys;
    for (const auto& file : manifest.files) {
        EXPECT_NO_THROW(lc::checkManifestPath(file.path)) << text;
        EXPECT_FALSE(lc::isUserOwnedPath(file.path)) << text;
        EXPECT_TRUE(keys.insert(lc::manifestPathKey(file.path)).second) << text;
        EXPECT_TRUE(isLowerHex64(file.sha256) && isLowerHex64(file.packedSha256)) << text;
        EXPECT_LE(file.size, lc::kMaxManifestFileSize);
        EXPECT_LE(file.packedSize, lc::kMaxManifestFileSize);
        EXPECT_TRUE(file.compression == "none" || file.compression == "gzip") << text;
        if (file.compression == "none") {
            EXPECT_TRUE(file.packedSize == file.size && file.packedSha256 == file.sha256);
        }
        const auto resolved = lc::safePathUnder(root, file.path);
        EXPECT_TRUE(lc::isPathInside(root, resolved)) << text;
    }
    for (const auto& removal : manifest.removed) {
        EXPECT_TRUE(keys.insert(lc::manifestPathKey(removal.path)).second) << text;
        EXPECT_FALSE(removal.hashes.empty());
        for (const auto& hash : removal.hashes) EXPECT_TRUE(isLowerHex64(hash)) << text;
    }
    std::vector<lc::ObjectBundle> plan;
    ASSERT_NO_THROW(plan = lc::planBundles(manifest)) << text;
    for (const auto& bundle : plan) {
        // Objects must follow one another from offset 0 to the end of the bundle without gap or
        // overlap. In the seed, 0 + 100 is the second offset and 100 + 200 = 300 is the size.
        uint64_t covered = 0;
        for (const auto& object : bundle.objects) {
            EXPECT_EQ(object.offset, covered);
            covered += object.length;
        }
        EXPECT_EQ(covered, bundle.size);
    }
}

TEST(ManifestMutations, EveryMutationParsesSoundlyOrIsRefusedWithAnError)
{
    lc::testing::TempFolder root;
    const std::string seed = seedManifest();
    expectSound(lc::parseManifestText(seed), root.path(), seed);

    std::mt19937 random(20261221);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int accepted = 0;
    int refused = 0;
    // Stops at the first failing mutation, so the log shows one document to look at and not
    // thousands.
    for (int i = 0; i < 4000 && !HasFailure(); ++i) {
        // Tested between mutations only, so it catches slow progress but not a single parse that
        // never returns.
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "mutations stopped progressing at " << i;
        const std::string text = i % 2 ? mutateJson(seed, random) : mutateBytes(seed, random);
        // json::exception derives from std::exception and not from std::runtime_error, hence the
        // separate handlers. Any other type, such as std::logic_error or std::bad_alloc, fails the
        // test.
        try {
            const lc::Manifest manifest = lc::parseManifestText(text);
            ++accepted;
            expectSound(manifest, root.path(), text);
        } catch (const std::runtime_error&) {
            ++refused;  // the parser's own messages, WithdrawnGameFileError, "Invalid UTF-8"
        } catch (const json::exception&) {
            ++refused;  // syntax and type errors of the JSON library
        } catch (const std::exception& e) {
            FAIL() << "unexpected error type: " << e.what() << "\n" << text;
        } catch (...) {
            FAIL() << "non-standard exception\n" << text;
        }
    }
    // Both outcomes must really occur, or the mutations test nothing.
    EXPECT_GT(accepted, 100);
    EXPECT_GT(refused, 100);
}

}  // namespace
