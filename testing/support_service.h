#pragma once
// Client side of the run's support-service stand-in
// (tools/fixtures/support_server.py): the replies a test scripts for one
// report identifier and the requests the service received for it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace lc::testing {

// One scripted answer. Without a body the service confirms the report with
// {"ok":true,"reportId":<id>}.
struct SupportReply {
    int status = 201;
    std::optional<std::string> body{};
    std::vector<std::pair<std::string, std::string>> headers{};
};

struct SupportRequest {
    std::string method;
    std::string path;
    nlohmann::json headers;  // lower-case name -> value
    std::string body;        // exactly as received (UTF-8)
};

// The service's port on localhost.
std::uint16_t supportServicePort();

// The n-th request of reportId gets replies[n], the last one once the list
// has run out.
void scriptSupportReplies(std::string_view reportId, const std::vector<SupportReply>& replies);

// The requests received for reportId, in order. The service logs a request
// before it answers, so once a send has returned its requests are all here.
std::vector<SupportRequest> supportRequests(std::string_view reportId);

// A fresh identifier no other test of the run uses.
std::string uniqueReportId();

}  // namespace lc::testing
