#pragma once
// Object bundles: one download that holds the packed objects of many small
// manifest files back to back. A list that breaks any rule is ignored as a
// whole: bundles only save requests, and every file can still come alone.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "install/manifest.h"

namespace lc {

struct BundleObject {
    std::string packedSha256;  // the packedSha256 of the manifest file it serves
    uint64_t offset = 0;       // first byte in the bundle
    uint64_t length = 0;       // equals that file's packedSize
};

struct ObjectBundle {
    std::string url;
    std::string sha256;                 // whole bundle, lower-case hex
    uint64_t size = 0;                  // 1 to 64 MiB
    std::vector<BundleObject> objects;  // sorted by offset, tiling the bundle exactly
};

inline constexpr uint64_t kMaxBundleSize = 67108864;
inline constexpr size_t kMaxBundleObjectsPerList = 30000;

// Small objects (1 byte to 128 KiB) come only from "bundles" (up to 64
// bundles), medium ones (to 8 MiB) only from "bundlesExtended" (up to 96).
inline constexpr size_t kMaxBasicBundles = 64;
inline constexpr uint64_t kMinBasicObject = 1;
inline constexpr uint64_t kMaxBasicObject = 131072;
inline constexpr size_t kMaxExtendedBundles = 96;
inline constexpr uint64_t kMinExtendedObject = 131073;
inline constexpr uint64_t kMaxExtendedObject = 8388608;

// The accepted "bundles" followed by the accepted "bundlesExtended"; the
// extended list is dropped when it repeats a bundle or an object of the
// basic one. Never throws for bad list content.
std::vector<ObjectBundle> planBundles(const Manifest& manifest);

// The bundles of one list, or none when the list breaks any rule.
std::vector<ObjectBundle> parseBundleList(const Manifest& manifest, const nlohmann::json& list, size_t maxBundles,
                                          uint64_t minObject, uint64_t maxObject);

// A JSON integer from 0 to largest: "Invalid bundle integer" (not an
// integer, negative, 2^63 or more) or "Bundle integer outside range".
uint64_t bundleInteger(const nlohmann::json& value, uint64_t largest);

// Exactly 64 characters of 0-9 and a-f (upper case refused).
bool isLowerHexDigest(const nlohmann::json& value);

}  // namespace lc
