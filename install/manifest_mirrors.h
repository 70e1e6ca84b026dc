#pragma once
// The official manifest sources, the mirrors behind them and the remote
// manifest: which manifest URLs are official, the ordered mirror list of a
// source, the manifest of the first mirror serving a current build, the
// published build version, and the alternative addresses of every object.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/downloads.h"
#include "install/manifest.h"

namespace lc {

// True for one of the official manifest URLs, optionally followed by "?r="
// and 1 to 64 decimal digits. Byte-exact and case-sensitive.
bool isOfficialManifestUrl(std::string_view url);

// The first canonical URL: what an install from an official source records.
std::wstring canonicalManifestUrl();

// The mirrors to try in order: the two canonical URLs for an official source,
// otherwise the URL alone.
std::vector<std::wstring> manifestMirrors(const std::wstring& url);

// The addresses to try for one object, in order; the first always exists.
// Only a well-formed object name on one of the object stores of a
// multi-mirror manifest gets alternatives.
std::vector<std::wstring> objectUrls(bool multiMirror, const std::string& fileUrl, const std::string& name);

// The manifest of one mirror: https only, capped, parsed, every file on the
// mirror's own origin, foreign bundle lists emptied.
Manifest fetchMirrorManifest(const std::wstring& mirror, const std::atomic<bool>& cancel, const ByteProgress& progress,
                             bool failFast);

// progress(bytes, mirror number from 1); (0, n) announces mirror n.
using MirrorProgress = std::function<void(std::uint64_t bytes, std::uint32_t mirror)>;

// The manifest of the first mirror that serves a build at least as new as
// required (official sources only; empty or non-revision required passes).
Manifest remoteManifest(const std::wstring& url, const std::atomic<bool>& cancel, const MirrorProgress& progress,
                        std::string_view required);

// The build version one mirror publishes, read from its first KiB when it can.
std::string probeMirrorVersion(const std::wstring& mirror);

// The published build version of the first mirror serving a current build.
std::string remoteReleaseVersion(const std::wstring& url, std::string_view required);

}  // namespace lc
