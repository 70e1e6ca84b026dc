/*
 * Turns a manifest document into a checked Manifest or throws at the first fault. Text goes
 * through JSON parsing and a look at its version, then through the same parse as a ready document,
 * and afterwards loses its player-owned entries and gets a final version. Within the parse, files
 * come before removals, because each file leaves its path key in a set that the folder-conflict
 * check and the removal checks consult. Digests are stored in lower case whatever the document's
 * spelling, so they can be compared as plain text.
 */
#include "install/manifest.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <type_traits>

#include "core/manifest_path.h"
#include "core/sha256.h"
#include "install/game_paths.h"
#include "install/withdrawn_file_check.h"

namespace lc {

namespace {

using nlohmann::json;

constexpr size_t kMaxVersionBytes = 128;

[[noreturn]] void fail(const char* message)
{
    throw std::runtime_error(message);
}

bool isHexDigest(std::string_view text)
{
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

std::string lowerAscii(std::string text)
{
    for (auto& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// A size read from the document: only a JSON integer from 0 to the limit is
// a size. Fractions, floats and booleans are refused rather than cast, since
// converting such a value is either a silent truncation or undefined.
enum class SizeFault { None, NotInteger, Negative, TooLarge };
SizeFault readSize(const json& value, uint64_t& size)
{
    // The unsigned test must come first, since is_number_integer is true for unsigned values too.
    // Read as int64_t, 9223372036854775808 would come out negative and be reported as such instead
    // of as too large.
    if (value.is_number_unsigned()) {
        size = value.get<uint64_t>();
    } else if (value.is_number_integer()) {
        const auto signedValue = value.get<int64_t>();
        if (signedValue < 0) return SizeFault::Negative;
        size = static_cast<uint64_t>(signedValue);
    } else {
        return SizeFault::NotInteger;
    }
    // The limit itself passes: 68719476736 is accepted, 68719476737 is not. size is already set in
    // both cases, so a caller must look at the result before using it.
    return size > kMaxManifestFileSize ? SizeFault::TooLarge : SizeFault::None;
}

uint64_t fileSize(const json& value)
{
    uint64_t size = 0;
    switch (readSize(value, size)) {
        case SizeFault::None:
            return size;
        case SizeFault::NotInteger:
            fail("Invalid size");
        case SizeFault::Negative:
            fail("Negative size");
        case SizeFault::TooLarge:
            fail("File too large");
    }
    // Reached only by a value outside the enum, as each case above returns or throws.
    fail("Invalid size");
}

ManifestFile readFile(const json& entry, std::set<std::wstring>& keys)
{
    ManifestFile file;
    file.path = entry.at("path").get<std::string>();
    std::string sha256 = entry.at("sha256").get<std::string>();
    file.url = entry.contains("url") ? entry.at("url").get<std::string>() : std::string();
    file.size = fileSize(entry.at("size"));
    if (!isHexDigest(sha256)) fail("В списке файлов указана неверная контрольная сумма");
    file.sha256 = lowerAscii(std::move(sha256));
    checkWithdrawnFile(file.sha256, file.path);
    // The set is shared by all files of the document and holds keys, not raw paths, so two
    // spellings that give one key count as a duplicate.
    if (!keys.insert(manifestPathKey(file.path)).second) fail("Duplicate manifest path");

    file.compression = entry.contains("compression") ? entry.at("compression").get<std::string>() : "none";
    // Faults in the packed fields are gathered here and end in one message; a wrongly typed
    // compression or packedSha256 still throws the JSON library's own error.
    bool metadataValid = true;
    if (entry.contains("packedSize")) {
        metadataValid = readSize(entry.at("packedSize"), file.packedSize) == SizeFault::None;
    } else {
        file.packedSize = file.size;
    }
    // The default is the digest already lower-cased. An entry with an upper-case sha256 and no
    // packed fields therefore still passes the equality test for "none" below.
    std::string packedSha256 =
        entry.contains("packedSha256") ? entry.at("packedSha256").get<std::string>() : file.sha256;
    metadataValid =
        metadataValid && (file.compression == "none" || file.compression == "gzip") && isHexDigest(packedSha256);
    // With "none" the download is the file itself; the comparison is made
    // before lower-casing, so an upper-case packed digest is refused here.
    if (metadataValid && file.compression == "none") {
        metadataValid = file.packedSize == file.size && packedSha256 == file.sha256;
    }
    if (!metadataValid) fail("Invalid compressed file metadata");
    file.packedSha256 = lowerAscii(std::move(packedSha256));
    return file;
}

// For a file a/b/c neither a nor a/b may be a file as well.
void checkNoFileIsAFolder(const std::set<std::wstring>& keys)
{
    for (const auto& key : keys) {
        // For "a/b/c" this looks up "a", then "a/b". The whole key is never looked up, so a file
        // doesn't conflict with itself, and "ab" doesn't clash with "a/b" because prefixes end
        // only at a slash.
        for (size_t slash = key.find(L'/'); slash != std::wstring::npos; slash = key.find(L'/', slash + 1)) {
            if (keys.count(key.substr(0, slash))) fail("Conflicting manifest paths");
        }
    }
}

ManifestRemoval readRemoval(const json& entry, const std::set<std::wstring>& fileKeys,
                            std::set<std::wstring>& removalKeys)
{
    ManifestRemoval removal;
    removal.path = entry.at("path").get<std::string>();
    std::wstring key = manifestPathKey(removal.path);
    // A path can't be both installed and removed, nor be removed twice. The key is moved only in
    // the second operand, which runs after the lookup that still needs it.
    if (fileKeys.count(key) || !removalKeys.insert(std::move(key)).second) fail("Conflicting removal path");
    const json& hashes = entry.at("hashes");
    // A non-array answers with the JSON library's own type error.
    if (!hashes.is_array()) (void)hashes.get<std::vector<std::string>>();
    if (hashes.empty() || hashes.size() > kMaxRemovalHashes) fail("Invalid removal hashes");
    removal.hashes.reserve(hashes.size());
    for (const auto& hash : hashes) {
        std::string text = hash.get<std::string>();
        if (!isHexDigest(text)) fail("Invalid removal hash");
        removal.hashes.push_back(lowerAscii(std::move(text)));
    }
    return removal;
}

// One body serves both overloads. For a const document, Document deduces to a const reference and
// the bundle lists are copied; for an rvalue it is the plain type and they are moved out, leaving
// null behind.
template <class Document>
Manifest parse(Document&& document)
{
    if (!document.is_object() || !document.contains("files") || !document.at("files").is_array() ||
        document.at("files").empty() || document.at("files").size() > kMaxManifestFiles) {
        fail("Список файлов пуст или повреждён");
    }
    Manifest manifest;
    // Taken over when the caller gives the document away: a copy of a deeply
    // nested value recurses once per level.
    const auto take = [&document](const char* key, json& target) {
        // A missing list keeps the empty array that Manifest starts with.
        if (!document.contains(key)) return;
        if constexpr (std::is_const_v<std::remove_reference_t<Document>>) {
            target = document.at(key);
        } else {
            target = std::move(document.at(key));
        }
    };
    take("bundles", manifest.bundles);
    take("bundlesExtended", manifest.bundlesExtended);
    // A version that is present but not a string throws here, so parseManifestText never reaches
    // its fallback name in that case.
    if (document.contains("version")) manifest.version = document.at("version").template get<std::string>();

    std::set<std::wstring> fileKeys;
    const json& files = document.at("files");
    manifest.files.reserve(files.size());
    for (const auto& entry : files) manifest.files.push_back(readFile(entry, fileKeys));
    // Runs once all keys are known, because the file that clashes with a folder may stand later in
    // the list than the files inside it.
    checkNoFileIsAFolder(fileKeys);

    if (document.contains("removed")) {
        const json& removed = document.at("removed");
        if (!removed.is_array() || removed.size() > kMaxManifestRemovals) fail("Invalid removals");
        std::set<std::wstring> removalKeys;
        manifest.removed.reserve(removed.size());
        for (const auto& entry : removed) manifest.removed.push_back(readRemoval(entry, fileKeys, removalKeys));
    }
    return manifest;
}

// An empty string counts as clean here; parseManifestText replaces an empty version in any case.
bool isCleanVersion(const json& document)
{
    if (!document.is_object() || !document.contains("version") || !document.at("version").is_string()) return false;
    const auto& text = document.at("version").get_ref<const std::string&>();
    return text.size() <= kMaxVersionBytes && std::none_of(text.begin(), text.end(), [](char c) {
               const auto byte = static_cast<unsigned char>(c);
               return byte < 32 || byte == 127;
           });
}

}  // namespace

Manifest parseManifest(const nlohmann::json& document)
{
    return parse(document);
}

Manifest parseManifest(nlohmann::json&& document)
{
    return parse(std::move(document));
}

Manifest parseManifestText(std::string_view text)
{
    json document = json::parse(text);
    const bool cleanVersion = isCleanVersion(document);
    Manifest manifest = parseManifest(std::move(document));

    const auto owned = [](const auto& entry) { return isUserOwnedPath(entry.path); };
    // Entries are dropped only after the parse, so a malformed player-owned entry still fails the
    // whole manifest.
    std::erase_if(manifest.files, owned);
    std::erase_if(manifest.removed, owned);
    // The parse has already refused an empty list, so this catches one whose entries were all
    // player-owned.
    if (manifest.files.empty()) fail("В публикации нет игровых файлов");

    if (!cleanVersion) manifest.version.clear();
    // The digest covers the raw text, so the same text gets the same name again, while a change in
    // whitespace alone gives another. A version of 129 bytes or one with a line break ends up here
    // too, cleared just above.
    if (manifest.version.empty()) manifest.version = "manifest-" + sha256Bytes(text);
    return manifest;
}

}  // namespace lc
