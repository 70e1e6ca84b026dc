/*
 * Exchanges data with the support service through files: a test writes one JSON script per report
 * identifier and later reads the request log kept under the same identifier. The folders come from
 * environment variables and the file names from the identifier, so tests with different
 * identifiers stay apart.
 */
#include "testing/support_service.h"


#include <filesystem>
#include <sstream>
#include <system_error>

#include "core/sha256.h"
#include "core/text.h"
#include "testing/loopback.h"
#include "testing/temp_folder.h"

namespace fs = std::filesystem;

namespace lc::testing {
namespace {

fs::path folderOf(const char* variable)
{
    return unixPathForWine(requireEnv(variable));
}

}  // namespace

std::uint16_t supportServicePort()
{
    return requirePort("LC_TEST_SUPPORT_HTTPS_PORT");
}

void scriptSupportReplies(std::string_view reportId, const std::vector<SupportReply>& replies)
{
    nlohmann::json list = nlohmann::json::array();
    for (const SupportReply& reply : replies) {
        nlohmann::json entry = {{"status", reply.status}};
        // No body and an empty body differ: without one the key is left out, while an empty string
        // is written as "".
        if (reply.body) entry["body"] = *reply.body;
        if (!reply.headers.empty()) {
            entry["headers"] = nlohmann::json::object();
            for (const auto& [name, value] : reply.headers) entry["headers"][name] = value;
        }
        list.push_back(std::move(entry));
    }
    // writeFile replaces the whole file, so a second script for the same identifier discards the
    // first.
    writeFile(folderOf("LC_TEST_SUPPORT_SCRIPTS") / utf8ToWide(std::string(reportId) + ".json"),
              nlohmann::json({{"replies", list}}).dump());
}

std::vector<SupportRequest> supportRequests(std::string_view reportId)
{
    const fs::path log = folderOf("LC_TEST_SUPPORT_RECEIVED") / utf8ToWide(std::string(reportId) + ".jsonl");
    std::vector<SupportRequest> found;
    std::error_code missing;
    // No log yet means no requests, hence an empty result. With the error code, a failed lookup
    // counts as absent instead of throwing.
    if (!fs::exists(log, missing)) return found;
    std::istringstream in(readFile(log));
    std::string line;
    while (std::getline(in, line)) {
        // Parsing without exceptions lets a line that is not whole JSON be skipped while the
        // others are still returned.
        const auto entry = nlohmann::json::parse(line, nullptr, false);
        if (entry.is_discarded()) continue;
        found.push_back({entry.value("method", ""), entry.value("path", ""),
                         entry.value("headers", nlohmann::json::object()), entry.value("body", "")});
    }
    return found;
}

std::string uniqueReportId()
{
    // The digest of a run-unique name: 32 lower-case hex digits as the
    // launcher makes them, never twice in one run.
    return sha256Bytes(uniqueName("report")).substr(0, 32);
}

}  // namespace lc::testing
