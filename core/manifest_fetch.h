#pragma once
// The manifest fetch: at most three attempts over the manifest request kinds,
// chosen by how the previous one failed, with messages for the player.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "core/downloads.h"
#include "core/http_get.h"

namespace lc {

// The body of the manifest, known to be valid JSON. failFast: the caller has
// another mirror, so a failing server is not retried here.
std::string fetchManifestText(const std::wstring& url, std::uint64_t cap, const std::atomic<bool>& cancel,
                              const AttemptProgress& progress, bool failFast);

// What follows a failed attempt: another kind, or the final message.
struct ManifestNext {
    std::optional<RequestKind> retry;
    std::string message;
};
ManifestNext afterInvalidManifest(RequestKind attempt);
ManifestNext afterManifestStatus(RequestKind attempt, int status, bool failFast);
ManifestNext afterManifestNetworkFailure(RequestKind attempt, int code, bool timedOut, bool failFast);

}  // namespace lc
