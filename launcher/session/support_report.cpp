/*
 * Turns a session's report document into the body that may be sent: a recursive filter copies what
 * is allowed, and the result is wrapped with a schema version, an identifier and the nickname,
 * then measured as serialized text. Inside the filter null means "leave this out", so objects and
 * arrays skip null results. A broken rule at any stage ends in the same exception text, so a
 * caller gets either a complete body or that one failure. The only state kept between calls is the
 * key set.
 */
#include "launcher/session/support_report.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>

#include "core/text.h"
#include "core/win_error.h"
#include "launcher/config/nickname.h"

using nlohmann::json;

namespace lc {
namespace {

// The report itself is depth 0 and its members depth 1. An object at depth 6 therefore survives,
// but its members would be depth 7 and are dropped, leaving it empty.
constexpr int kDepthLimit = 7;
constexpr std::size_t kArrayLimit = 32;
// Counted in UTF-8 bytes, so 160 allows only 80 Cyrillic letters.
constexpr std::size_t kStringLimit = 160;
// Integers beyond 2^53 lose digits in the JavaScript that reads the report.
constexpr double kIntegerLimit = 9007199254740992.0;
constexpr std::size_t kReportIdLength = 32;
constexpr char kHexDigits[] = "0123456789abcdef";

// The array size must match the list: with fewer names than the size the rest would be null
// pointers, from which the key set cannot build strings.
constexpr std::array<const char*, 42> kPermittedKeys = {
    "declaredGameVersion", "exceptionEvidence", "failureKind", "gameProcessPreviouslyObserved",
    "launcherVersion", "pinnedDxvkActive", "processLifetimeMs", "processName", "processStartDelayMs",
    "secondsAfterLaunch", "serverId", "windowsDetails", "windowsDetailsAvailable", "windowsExitCode",
    "launcherObservation", "starterFailure", "nativeReportAvailable", "exceptionCode", "faultModule",
    "faultModuleOffset", "faultModuleVersion", "source", "memoryAddressClass", "memoryOperation",
    "fastFailSubcode", "event", "dump", "earlierEvents", "shutdownAfterCleanExit", "eventId", "faultOffset",
    "timeToExitMs", "appVersion", "stack", "module", "offset", "lastModel", "crashCode", "clientVersion",
    "lastRequestedModel", "millisecondsSinceTrackingBegan", "preLaunchSnapshotUnixMs",
};

// A path, a drive, a URL or a clock time holds one of these; a control byte
// has no place in a report value.
bool permittedString(const std::string& text)
{
    if (text.size() > kStringLimit) return false;
    return std::none_of(text.begin(), text.end(), [](char c) {
        // Without the cast, a signed char makes the bytes of non-ASCII UTF-8 negative, and
        // Cyrillic text would count as control bytes.
        return c == '\\' || c == '/' || c == ':' || static_cast<unsigned char>(c) < 0x20;
    });
}

template <class Integer>
bool permittedInteger(Integer value)
{
    const double converted = static_cast<double>(value);
    return converted >= -kIntegerLimit && converted <= kIntegerLimit;
}

bool isReportId(std::string_view id)
{
    return id.size() == kReportIdLength &&
           std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

void crashReportSendFailed()
{
    throw std::runtime_error(kCrashReportSendFailedText);
}

const std::set<std::string, std::less<>>& crashReportKeys()
{
    static const std::set<std::string, std::less<>> keys(kPermittedKeys.begin(), kPermittedKeys.end());
    return keys;
}

json sanitizeReport(const json& value, int depth)
{
    if (depth >= kDepthLimit) return nullptr;
    switch (value.type()) {
    case json::value_t::object: {
        json result = json::object();
        const auto& keys = crashReportKeys();
        for (const auto& [key, member] : value.items()) {
            // A refused key drops its whole subtree unseen, including permitted keys nested below
            // it.
            if (keys.find(key) == keys.end()) continue;
            json filtered = sanitizeReport(member, depth + 1);
            if (!filtered.is_null()) result[key] = std::move(filtered);
        }
        return result;
    }
    case json::value_t::array: {
        json result = json::array();
        for (const json& element : value) {
            // The limit counts kept elements: if the first 10 of 40 are refused, the other 30 all
            // survive.
            if (result.size() >= kArrayLimit) break;
            json filtered = sanitizeReport(element, depth + 1);
            if (!filtered.is_null()) result.push_back(std::move(filtered));
        }
        return result;
    }
    case json::value_t::string:
        // A refused string is left out whole, never shortened.
        return permittedString(value.get_ref<const std::string&>()) ? value : json();
    case json::value_t::boolean:
        return value;
    case json::value_t::number_integer:
        return permittedInteger(value.get<std::int64_t>()) ? value : json();
    case json::value_t::number_unsigned:
        return permittedInteger(value.get<std::uint64_t>()) ? value : json();
    // Floating-point numbers end here too and are left out.
    default:
        return nullptr;
    }
}

json sanitizedReport(const json& report)
{
    return report.is_object() ? sanitizeReport(report, 0) : json::object();
}

std::string newReportId()
{
    std::array<unsigned char, kReportIdLength / 2> bytes{};
    // The system-preferred flag requires the null algorithm handle.
    checkNt(BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG),
            kCrashReportSendFailedText);
    std::string id;
    id.reserve(kReportIdLength);
    for (const unsigned char byte : bytes) {
        // High half first: byte 0x4E becomes "4e".
        id.push_back(kHexDigits[byte >> 4]);
        id.push_back(kHexDigits[byte & 15]);
    }
    return id;
}

std::string crashReportBodyText(const json& body)
{
    try {
        // Strict handling makes dump throw on invalid UTF-8 instead of replacing the bytes.
        return body.dump(-1, ' ', false, json::error_handler_t::strict);
    } catch (const json::exception&) {
        crashReportSendFailed();
    }
}

json buildCrashReportBody(const json& report, std::wstring_view nickname, std::string_view reportId)
{
    if (!isValidNickname(nickname) || !isReportId(reportId)) crashReportSendFailed();
    json filtered = sanitizedReport(report);
    // A report that was no object, or held only refused keys, is an empty object by now.
    if (filtered.is_null() || filtered.empty()) crashReportSendFailed();
    json body = {
        {"schemaVersion", 1},
        {"reportId", std::string(reportId)},
        {"nickname", wideToUtf8(nickname)},
        {"report", std::move(filtered)},
    };
    // The limit covers the wrapper as well as the report; exactly 32768 bytes still pass.
    if (crashReportBodyText(body).size() > kCrashReportBodyLimit) crashReportSendFailed();
    return body;
}

}  // namespace lc
