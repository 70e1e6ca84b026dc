#pragma once
// The launcher content document: the project's server roster with its
// revision, news, events, links and an optional runtime block. A document is
// checked completely and applied to a copy of the model, which replaces the
// model only when everything succeeded.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "launcher/config/launcher_model.h"

namespace lc {

// The project's own main server in every roster.
inline constexpr int32_t kMainServerId = 1;

// The banner images every applied document shows, in carousel order.
extern const std::array<const wchar_t*, 3> kLauncherDocumentBanners;

// Checks document and applies it to model all or nothing. sourceUrl (UTF-8)
// decides whether the document is official; without it the settings'
// "launcherApiUrl" does. Throws std::runtime_error, or the JSON library's
// error for a missing member or a member of the wrong shape; model is
// unchanged after any failure.
void applyLauncherDocument(LauncherModel& model, const nlohmann::json& document,
                           const std::optional<std::string>& sourceUrl = std::nullopt);

// For a document from an official source: puts the main server (id 1) of an
// old roster back on the built-in main-server address before it is applied.
void pinMainServer(nlohmann::json& document);

// The document's roster revision: 0 when it is not an object or has none;
// throws "Invalid VORN roster revision" unless it is an integer >= 0.
int64_t rosterRevisionOf(const nlohmann::json& document);

// The first server with id, or nullptr.
const Server* findServerById(std::span<const Server> servers, int32_t id);

}  // namespace lc
