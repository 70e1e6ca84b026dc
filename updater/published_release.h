#pragma once
// The newest launcher release the two release hosts publish: both records
// are fetched at once, each must pass the signed-record check, and the
// higher version wins (the first host on equal versions).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "updater/signed_release.h"

namespace lc {

// The base URLs of the release hosts in the order they are asked, each
// ending in "/": the mirror host's "/tv/launcher-updates/v2/", then the web
// host's "/downloads/launcher-updates/v2/". A host's record is at base +
// "latest.json", a release's installer at base + version text +
// "/TrevalonLauncherSetup.exe".
std::array<std::wstring, 2> releaseHostUrls();

// One short GET of a release document, at most cap bytes; a longer body
// throws "Download exceeds expected size". responseMs, when given, is set
// to -1 first. A cap of 0 returns an empty text without a request. Other
// failures are those of httpGet.
std::string fetchReleaseDocument(const std::wstring& url, std::uint64_t cap, std::wstring_view expectedAddress = {},
                                 int* responseMs = nullptr);

// The host's valid signed record with its host set, or nothing when the host
// cannot be reached, answers an error, sends more than 8192 bytes, invalid
// JSON or a record that fails its check. Nothing is logged.
std::optional<Release> fetchRelease(const std::wstring& hostBase);

// The newest valid release of the hosts; "Launcher release hosts are
// unavailable" when neither gives one.
Release publishedRelease();

}  // namespace lc
