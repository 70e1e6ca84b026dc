/*
 * Turns the two bundle lists of a manifest into one checked download plan. planBundles parses the
 * basic and the extended list separately through parseBundleList, then joins them only if they
 * share no bundle and no object. Below that, readList checks each bundle and readObjects its
 * contents against the packed sizes in the manifest. A broken rule throws from wherever it is
 * found, and parseBundleList turns that into an empty result, so a half-read list never gets out.
 */
#include "install/bundle_list.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <string_view>

namespace lc {

namespace {

using nlohmann::json;

constexpr size_t kMaxBundleUrlBytes = 2048;

// Refuses the whole list from anywhere inside its reading.
struct ListRefused {};
[[noreturn]] void refuse()
{
    throw ListRefused{};
}

bool isAcceptableUrl(std::string_view url)
{
    if (url.size() > kMaxBundleUrlBytes) return false;
    size_t hostStart;
    if (url.starts_with("https://")) {
        hostStart = 8;
    } else if (url.starts_with("http://")) {
        hostStart = 7;
    } else {
        return false;
    }
    // A fragment or a blank would change what is fetched; a user name before
    // the host ("@") hides the host a reader sees.
    if (url.find_first_of("\\ \t\r\n#") != std::string_view::npos) return false;
    // With no slash after the host, find gives npos and substr cuts the huge count down to the
    // rest of the text. A slash straight after the scheme leaves an empty host, which is refused.
    // Only the host is searched for "@"; the path may hold one.
    const std::string_view host = url.substr(hostStart, url.find('/', hostStart) - hostStart);
    return !host.empty() && host.find('@') == std::string_view::npos;
}

// Returns the objects of one bundle in offset order. seenDigests belongs to the caller and spans
// the whole list, so an object may appear in only one bundle of that list.
std::vector<BundleObject> readObjects(const json& entries, uint64_t bundleSize, uint64_t minObject, uint64_t maxObject,
                                      const std::map<std::string, uint64_t>& packedSizes,
                                      std::set<std::string>& seenDigests)
{
    std::vector<BundleObject> objects;
    objects.reserve(entries.size());
    for (const auto& entry : entries) {
        if (!entry.is_object() || !entry.contains("packedSha256") || !isLowerHexDigest(entry.at("packedSha256")) ||
            !entry.contains("offset") || !entry.contains("length")) {
            refuse();
        }
        BundleObject object;
        object.packedSha256 = entry.at("packedSha256").get<std::string>();
        // bundleInteger keeps both values below 2^63, so offset + length in the test below cannot
        // wrap around.
        object.offset = bundleInteger(entry.at("offset"), bundleSize);
        object.length = bundleInteger(entry.at("length"), maxObject);
        const auto known = packedSizes.find(object.packedSha256);
        if (object.length < minObject || object.offset + object.length > bundleSize || known == packedSizes.end() ||
            known->second != object.length || !seenDigests.insert(object.packedSha256).second) {
            refuse();
        }
        objects.push_back(std::move(object));
    }
    std::sort(objects.begin(), objects.end(),
              [](const BundleObject& a, const BundleObject& b) { return a.offset < b.offset; });
    // No gap, no overlap, no tail.
    uint64_t covered = 0;
    // For a bundle of 300 bytes with objects of 100 at offset 0 and 200 at offset 100, covered
    // goes 0, 100, 300 and the bundle passes. With the second object at 90 the loop refuses it,
    // because covered is 100 there.
    for (const auto& object : objects) {
        if (object.offset != covered) refuse();
        covered += object.length;
    }
    if (covered != bundleSize) refuse();
    return objects;
}

std::vector<ObjectBundle> readList(const Manifest& manifest, const json& list, size_t maxBundles, uint64_t minObject,
                                   uint64_t maxObject)
{
    if (!list.is_array() || list.empty() || list.size() > maxBundles) refuse();
    std::map<std::string, uint64_t> packedSizes;
    for (const auto& file : manifest.files) {
        // A file outside this list's size range is left out of the map, so an object that names it
        // finds no entry and refuses the list.
        if (file.packedSize < minObject || file.packedSize > maxObject) continue;
        const auto [it, inserted] = packedSizes.emplace(file.packedSha256, file.packedSize);
        // Several files may share one packed object, but then they must agree on its size.
        if (!inserted && it->second != file.packedSize) refuse();
    }
    std::vector<ObjectBundle> bundles;
    std::set<std::string> bundleDigests;
    std::set<std::string> objectDigests;
    size_t objectCount = 0;
    for (const auto& entry : list) {
        if (!entry.is_object() || !entry.contains("url") || !entry.at("url").is_string() || !entry.contains("size") ||
            !entry.contains("sha256") || !isLowerHexDigest(entry.at("sha256")) || !entry.contains("objects") ||
            !entry.at("objects").is_array() || entry.at("objects").empty()) {
            refuse();
        }
        ObjectBundle bundle;
        bundle.size = bundleInteger(entry.at("size"), kMaxBundleSize);
        if (bundle.size == 0) refuse();
        bundle.url = entry.at("url").get<std::string>();
        if (!isAcceptableUrl(bundle.url)) refuse();
        bundle.sha256 = entry.at("sha256").get<std::string>();
        if (!bundleDigests.insert(bundle.sha256).second) refuse();
        const json& objects = entry.at("objects");
        // Counted across all bundles of the list and before the objects are read, so an oversized
        // list is refused without working through the excess.
        objectCount += objects.size();
        if (objectCount > kMaxBundleObjectsPerList) refuse();
        bundle.objects = readObjects(objects, bundle.size, minObject, maxObject, packedSizes, objectDigests);
        bundles.push_back(std::move(bundle));
    }
    return bundles;
}

}  // namespace

uint64_t bundleInteger(const nlohmann::json& value, uint64_t largest)
{
    constexpr uint64_t kFirstRefused = uint64_t{1} << 63;
    uint64_t result;
    // The JSON library keeps integers as signed or unsigned depending on how the value was made,
    // so both forms are accepted. A number with a fraction part, even 1.0, is neither and throws.
    if (value.is_number_unsigned()) {
        result = value.get<uint64_t>();
    } else if (value.is_number_integer() && value.get<int64_t>() >= 0) {
        result = static_cast<uint64_t>(value.get<int64_t>());
    } else {
        throw std::runtime_error("Invalid bundle integer");
    }
    // Tested before largest, so a value of 2^63 or more is reported as invalid and not as outside
    // the range.
    if (result >= kFirstRefused) throw std::runtime_error("Invalid bundle integer");
    if (result > largest) throw std::runtime_error("Bundle integer outside range");
    return result;
}

bool isLowerHexDigest(const nlohmann::json& value)
{
    if (!value.is_string()) return false;
    const auto& text = value.get_ref<const std::string&>();
    return text.size() == 64 && std::all_of(text.begin(), text.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::vector<ObjectBundle> parseBundleList(const Manifest& manifest, const nlohmann::json& list, size_t maxBundles,
                                          uint64_t minObject, uint64_t maxObject)
{
    // ListRefused does not derive from std::exception, hence its own handler beside the general
    // one.
    try {
        return readList(manifest, list, maxBundles, minObject, maxObject);
    } catch (const ListRefused&) {
    } catch (const std::exception&) {
        // JSON type errors and bundleInteger's refusals drop the list too.
    }
    return {};
}

std::vector<ObjectBundle> planBundles(const Manifest& manifest)
{
    std::vector<ObjectBundle> plan =
        parseBundleList(manifest, manifest.bundles, kMaxBasicBundles, kMinBasicObject, kMaxBasicObject);
    std::vector<ObjectBundle> extended = parseBundleList(manifest, manifest.bundlesExtended, kMaxExtendedBundles,
                                                         kMinExtendedObject, kMaxExtendedObject);
    if (extended.empty()) return plan;
    std::set<std::string> basicBundles;
    std::set<std::string> basicObjects;
    for (const auto& bundle : plan) {
        basicBundles.insert(bundle.sha256);
        for (const auto& object : bundle.objects) basicObjects.insert(object.packedSha256);
    }
    // One repeated digest drops the whole extended list. The basic plan can be returned as it
    // stands because nothing is appended until every check has passed.
    for (const auto& bundle : extended) {
        if (basicBundles.count(bundle.sha256)) return plan;
        for (const auto& object : bundle.objects) {
            if (basicObjects.count(object.packedSha256)) return plan;
        }
    }
    plan.insert(plan.end(), std::make_move_iterator(extended.begin()), std::make_move_iterator(extended.end()));
    return plan;
}

}  // namespace lc
