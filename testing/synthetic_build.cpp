/*
 * Makes game builds in memory and turns them into published objects and a manifest. File bytes
 * depend only on path, generation and size, so the same inputs give the same build again.
 * firstBuild creates generation 1, and nextBuild derives a changed copy from an earlier build.
 * publication() packs the files, names objects by digest and groups small ones into bundles;
 * publishBuild writes its result to the mirror, while manifestText returns just the document.
 */
#include "testing/synthetic_build.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/sha256.h"
#include "core/text.h"

namespace lc::testing {
namespace {

constexpr std::size_t kMaxGeneratedSize = 48 * 1024;

// The seed goes into the start value. Each later step is reversible, so one text never gives the
// same hash for two different seeds.
std::uint64_t fnv1a(std::string_view text, std::uint64_t seed)
{
    std::uint64_t hash = 1469598103934665603ull ^ seed;
    for (const unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

std::string generatedPath(std::size_t index, std::uint32_t generation)
{
    // Spread over a few folders, some nested, so that parent folders are
    // created and emptied by updates.
    const char* folders[] = {"data/synth/", "models/synth/", "audio/synth/deep/", "trevalon/synth/"};
    // Index 5 of generation 2 gives "models/synth/g2-5.dat". Each folder contains "/synth/", the
    // mark by which nextBuild recognizes generated files, so a new folder needs it too.
    return std::string(folders[index % 4]) + "g" + std::to_string(generation) + "-" + std::to_string(index) + ".dat";
}

SyntheticFile makeFile(std::string path, std::uint32_t generation, std::size_t size, bool gzip)
{
    SyntheticFile file;
    // The content is derived from the path, so this must come before the path is moved away.
    file.content = syntheticContent(path, generation, size);
    file.path = std::move(path);
    file.gzip = gzip;
    return file;
}

std::size_t generatedSize(std::string_view path, std::uint32_t generation)
{
    // The remainder is 0 to 49151 and the added 1 makes it 1 to 49152, so a generated file never
    // starts out empty.
    return static_cast<std::size_t>(fnv1a(path, generation * 31 + 7) % kMaxGeneratedSize) + 1;
}

}  // namespace

// The pointer leads into files and is good only until that vector changes; null means no file has
// this path.
const SyntheticFile* SyntheticBuild::find(std::string_view path) const
{
    for (const auto& file : files)
        if (file.path == path) return &file;
    return nullptr;
}

std::string syntheticContent(std::string_view path, std::uint32_t generation, std::size_t size)
{
    std::string bytes(size, '\0');
    // The lowest bit is forced on because a state of zero would stay zero through the shifts and
    // xors below.
    std::uint64_t state = fnv1a(path, generation) | 1;
    for (std::size_t i = 0; i < size; ++i) {
        // One step of the generator serves eight bytes, lowest first: byte 10 is bits 16 to 23 of
        // the second state.
        if (i % 8 == 0) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
        }
        bytes[i] = static_cast<char>(state >> ((i % 8) * 8));
    }
    return bytes;
}

std::string gzipBytes(std::string_view bytes)
{
    z_stream stream{};
    // 31 is the largest window (15) plus 16, which asks zlib for a gzip header and trailer instead
    // of its own format.
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // deflateBound gives the worst-case size, so the single deflate call with Z_FINISH has room to
    // complete.
    std::string packed(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(packed.data());
    stream.avail_out = static_cast<uInt>(packed.size());
    const int result = deflate(&stream, Z_FINISH);
    packed.resize(stream.total_out);
    deflateEnd(&stream);
    // Checked only after deflateEnd, so the stream's memory is released on failure as well.
    if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
    return packed;
}

SyntheticBuild firstBuild(const SyntheticRecipe& recipe, std::string version)
{
    SyntheticBuild build;
    build.version = std::move(version);
    // The size follows the path length: a path of 10 characters gets 74 bytes.
    for (const auto& path : recipe.fixedPaths) build.files.push_back(makeFile(path, 1, 64 + path.size(), false));
    // With three empty files, e0 and e1 are plain and e2 is packed. A lone empty file stays plain
    // because of i > 0.
    for (std::size_t i = 0; i < recipe.emptyFiles; ++i)
        build.files.push_back(
            makeFile("data/empty/e" + std::to_string(i) + ".dat", 1, 0, i > 0 && i + 1 == recipe.emptyFiles));
    for (std::size_t i = 0; i < recipe.generatedFiles; ++i) {
        std::string path = generatedPath(i, 1);
        const std::size_t size = generatedSize(path, 1);
        // Indexes 3, 10, 17 and so on are packed.
        build.files.push_back(makeFile(std::move(path), 1, size, i % 7 == 3));
    }
    // Sizes grow by 4099 bytes per file: by default big0 has 5242880 bytes and is plain, big1 has
    // 5246979 and is packed.
    for (std::size_t i = 0; i < recipe.largeFiles; ++i)
        build.files.push_back(
            makeFile("data/large/big" + std::to_string(i) + ".img", 1, recipe.largeSize + i * 4099, i % 2 == 1));
    return build;
}

SyntheticBuild nextBuild(const SyntheticBuild& previous, std::string version, std::uint32_t generation,
                         std::size_t added, std::size_t dropped)
{
    SyntheticBuild build;
    build.version = std::move(version);
    build.bundled = previous.bundled;
    std::size_t synthIndex = 0;
    bool largeChanged = false;
    for (const auto& file : previous.files) {
        const bool generated = file.path.find("/synth/") != std::string::npos;
        // The counter advances for each generated file, dropped or kept. With dropped = 15 the
        // first 15 go, and the first kept one leaves it at 16.
        if (generated && synthIndex++ < dropped) {
            build.removed.push_back({file.path, sha256Bytes(file.content)});
            continue;
        }
        SyntheticFile next = file;
        const bool large = file.path.starts_with("data/large/");
        // synthIndex is already one past this file, so after 15 drops the 20th, 25th, 30th and so
        // on change. Of the large files only the first changes, and it keeps its size.
        if ((generated && synthIndex % 5 == 0) || (large && !largeChanged)) {
            const std::size_t size = large ? file.content.size() : generatedSize(file.path, generation);
            next.content = syntheticContent(file.path, generation, size);
            largeChanged = largeChanged || large;
        }
        build.files.push_back(std::move(next));
    }
    // A file of real builds can become empty and an empty one can get content.
    const auto firstEmpty = std::find_if(build.files.begin(), build.files.end(),
                                         [](const SyntheticFile& file) { return file.content.empty(); });
    if (firstEmpty != build.files.end())
        firstEmpty->content = syntheticContent(firstEmpty->path, generation, generatedSize(firstEmpty->path, generation));
    // Searched from the back, skipping files an earlier nextBuild already emptied, so each
    // following build empties another one. The gzip flag stays, so a packed file becomes a gzip
    // object of empty content.
    const auto lastGenerated = std::find_if(build.files.rbegin(), build.files.rend(), [](const SyntheticFile& file) {
        return file.path.find("/synth/") != std::string::npos && !file.content.empty();
    });
    if (lastGenerated != build.files.rend()) lastGenerated->content.clear();
    for (std::size_t i = 0; i < added; ++i) {
        // The generation is part of the name, which keeps new files from clashing with kept ones.
        // It must therefore differ from the generations already used in this chain of builds,
        // including firstBuild's 1.
        std::string path = generatedPath(i, generation);
        const std::size_t size = generatedSize(path, generation);
        build.files.push_back(makeFile(std::move(path), generation, size, i % 6 == 1));
    }
    build.files.push_back(makeFile("data/empty/g" + std::to_string(generation) + ".dat", generation, 0, false));
    return build;
}

namespace {

// What a build publishes: every object by name, and the manifest document.
struct Publication {
    // A name can occur more than once, as for several plain empty files; the bytes are then the
    // same, so writing them again changes nothing.
    std::vector<std::pair<std::string, std::string>> objects;  // name, bytes
    nlohmann::json manifest;
};

Publication publication(const SyntheticBuild& build, const std::string& urlBase)
{
    Publication out;
    nlohmann::json files = nlohmann::json::array();
    std::vector<std::pair<std::string, std::string>> small;  // packed digest, bytes
    for (const auto& file : build.files) {
        const std::string digest = sha256Bytes(file.content);
        // sha256 and size describe the unpacked content. The object's name and URL use the digest
        // of the published bytes, which differs only for packed files.
        nlohmann::json entry = {{"path", file.path}, {"sha256", digest}, {"size", file.content.size()}};
        std::string packed = file.gzip ? gzipBytes(file.content) : file.content;
        const std::string packedDigest = file.gzip ? sha256Bytes(packed) : digest;
        const std::string name = packedDigest + (file.gzip ? ".gz" : ".bin");
        if (file.gzip) {
            entry["compression"] = "gzip";
            entry["packedSha256"] = packedDigest;
            entry["packedSize"] = packed.size();
        }
        entry["url"] = urlBase + name;
        files.push_back(std::move(entry));
        // Files with equal published bytes share one bundle entry. The size limit applies after
        // packing, so a larger file can still qualify once compressed.
        bool seen = false;
        for (const auto& object : small) seen = seen || object.first == packedDigest;
        // A bundle holds no empty object (a list naming one is refused whole).
        if (build.bundled && !packed.empty() && packed.size() <= kMaxBundledObject && !seen)
            small.emplace_back(packedDigest, packed);
        // Bundled objects are published singly too. The bytes are moved here, so the copy for the
        // bundle has to be taken before.
        out.objects.emplace_back(name, std::move(packed));
    }
    nlohmann::json bundles = nlohmann::json::array();
    // 95 small objects give bundles of 40, 40 and 15.
    for (std::size_t first = 0; first < small.size(); first += kObjectsPerBundle) {
        std::string bytes;
        nlohmann::json objects = nlohmann::json::array();
        for (std::size_t i = first; i < std::min(small.size(), first + kObjectsPerBundle); ++i) {
            // The offset is the length of the bundle so far, so the entry must be added before its
            // bytes are appended.
            objects.push_back(
                {{"packedSha256", small[i].first}, {"offset", bytes.size()}, {"length", small[i].second.size()}});
            bytes += small[i].second;
        }
        const std::string digest = sha256Bytes(bytes);
        bundles.push_back(
            {{"url", urlBase + digest + ".bin"}, {"size", bytes.size()}, {"sha256", digest}, {"objects", objects}});
        out.objects.emplace_back(digest + ".bin", std::move(bytes));
    }
    nlohmann::json removed = nlohmann::json::array();
    for (const auto& removal : build.removed) removed.push_back({{"path", removal.path}, {"hashes", {removal.sha256}}});
    out.manifest = {{"version", build.version}, {"files", files}, {"removed", removed}};
    // The key is left out, not written as an empty list, when the build has no bundles.
    if (!bundles.empty()) out.manifest["bundles"] = bundles;
    return out;
}

}  // namespace

std::string manifestText(const SyntheticBuild& build, const std::string& urlBase)
{
    return publication(build, urlBase).manifest.dump(1);
}

std::string publishBuild(const MirrorFolder& mirror, std::string_view objectsFolder, std::string_view manifestFile,
                         const SyntheticBuild& build)
{
    std::string folder(objectsFolder);
    // "objects" becomes "objects/", since object names are appended directly to both the folder
    // and the URL. An empty folder stays empty.
    if (!folder.empty() && !folder.ends_with('/')) folder += '/';
    const Publication published = publication(build, wideToUtf8(mirror.httpsUrl(folder)));
    // Objects go first and the manifest last, so once the new manifest can be read, the objects it
    // names are in place.
    for (const auto& [name, bytes] : published.objects) mirror.write(folder + name, bytes);
    const std::string text = published.manifest.dump(1);
    mirror.write(manifestFile, text);
    return text;
}

}  // namespace lc::testing
