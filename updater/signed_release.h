#pragma once
// A launcher release as its signed record "latest.json" announces it: the
// record's field rules, the text its signature covers and the check of that
// signature against the release key built into the program.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lc {

struct Release {
    std::string versionText;    // the record's "version", exactly as published
    std::string sha256;         // the installer's digest, 64 lower-case hex digits
    std::uint64_t version = 0;  // versionText packed by parseLauncherVersion
    std::uint64_t size = 0;     // the installer's size in bytes
    std::wstring host;          // base URL of the host the record came from; empty for a file

    bool operator==(const Release&) const = default;
};

inline constexpr int kReleaseSchemaVersion = 2;
inline constexpr std::uint64_t kSmallestReleaseInstaller = 1048576;   // 1 MiB
inline constexpr std::uint64_t kLargestReleaseInstaller = 134217728;  // 128 MiB

// The bytes the release signature covers: the line "TREVALON Launcher Release
// v2", then the version text, the size in decimal and the digest, each line
// ended by a line feed.
std::string releaseSignedText(std::string_view versionText, std::uint64_t size, std::string_view sha256);

// The release of a parsed record, with an empty host, once every field rule
// holds and the signature verifies against the built-in release key.
// Failures, the first that applies:
//   "Invalid launcher release manifest"         not an object, "schemaVersion" not 2,
//                                               "size" not an unsigned integer
//   the JSON library's error                    "size", "version", "sha256" or
//                                               "signature" missing or not of its type
//   "Invalid launcher release version"          "version" not a version text
//   "Invalid launcher installer metadata"       version 0.0.0, size outside 1 MiB..128 MiB,
//                                               digest not 64 lower-case hex digits
//   "Invalid launcher release signature fields" the built-in key or the signature
//                                               not lower-case hex of the right length
//   "Invalid signature for launcher release"    the signature does not verify
Release releaseFromJson(const nlohmann::json& document);

}  // namespace lc
