#pragma once
// The launcher's side of the HTML page protocol that is not the host itself:
// the state document the page draws from, the dialog model inside it, and
// the pieces of both that are plain functions of their inputs.
//
// The document is data only: the page renders every string as text, and
// nothing in it lets the page reach an address or a file. Web addresses stay
// in the launcher (a news item says only whether it has a link; servers are
// named by id, never by host), as do the failed session's report, the launch
// arguments and every manifest or content address of the settings.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "launcher/config/launcher_model.h"

namespace lc {

// The page comes up within this time or the launcher falls back to its
// native screens.
inline constexpr std::uint64_t kDesignReadyDeadlineMs = 18000;
// A timer push rebuilds the document at most this often...
inline constexpr std::uint64_t kDesignPushPeriodMs = 180;
// ...and this often while the window is minimised or hidden.
inline constexpr std::uint64_t kDesignHiddenPushPeriodMs = 1000;

// The page's statistics block of one server: "registered", "peak" and
// "joining" from the public statistics document when it describes this very
// server and is recent, "pingMs" and "pingEstimated" from the server's own
// ping. nowSeconds is Unix time; nowMs the tick clock the server's live
// status was stamped with.
nlohmann::json serverTelemetry(const Server& server, const nlohmann::json& stats, std::int64_t nowSeconds,
                               std::uint64_t nowMs);
// The same at the tick clock of this moment.
nlohmann::json serverTelemetry(const Server& server, const nlohmann::json& stats, std::int64_t nowSeconds);

// A JSON integer as a signed 64-bit value; nothing for another type or an
// unsigned value beyond its range.
std::optional<std::int64_t> signedInteger(const nlohmann::json& value);

// A document as the page receives it: compact, UTF-8 written as is, and any
// ill-formed UTF-8 replaced by U+FFFD instead of failing.
std::string designDocumentText(const nlohmann::json& document);

}  // namespace lc
