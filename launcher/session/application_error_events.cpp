/*
 * Collects evidence about an ended process from the Windows event log in two stages.
 * queryApplicationErrorEvents walks the log backwards and renders each event to nine texts and a
 * time; readApplicationErrorEvent then decides, without touching the log, whether such an event
 * belongs to the given exit and builds a JSON record from it. The first stage uses the exit only
 * to know when to stop, so its results may belong to other processes and have to pass the second.
 * A failed step in the log gives fewer events or none, not an error.
 */
#include "launcher/session/application_error_events.h"

#include <iterator>

#include "core/text.h"
#include "launcher/session/evidence_text.h"

namespace lc {
namespace {

constexpr wchar_t kChannel[] = L"Application";
constexpr wchar_t kQuery[] = L"*[System[(EventID=1000) and Provider[@Name='Application Error']]]";
// The render context returns the values in this order, so the first nine entries must stay in step
// with the Value enumerators and the time must stay last.
const wchar_t* kValuePaths[] = {
    L"Event/EventData/Data[@Name='AppName']",       L"Event/EventData/Data[@Name='AppVersion']",
    L"Event/EventData/Data[@Name='ModuleName']",    L"Event/EventData/Data[@Name='ModuleVersion']",
    L"Event/EventData/Data[@Name='ExceptionCode']", L"Event/EventData/Data[@Name='FaultingOffset']",
    L"Event/EventData/Data[@Name='ProcessId']",     L"Event/EventData/Data[@Name='ProcessCreationTime']",
    L"Event/EventData/Data[@Name='AppPath']",       L"Event/System/TimeCreated/@SystemTime",
};
constexpr DWORD kValueCount = static_cast<DWORD>(std::size(kValuePaths));
// Counts the texts and is at the same time the index of the logged time, which follows them.
constexpr std::size_t kDataValues = 9;

enum Value : std::size_t {
    kAppName,
    kAppVersion,
    kModuleName,
    kModuleVersion,
    kExceptionCode,
    kFaultingOffset,
    kProcessId,
    kProcessCreationTime,
    kAppPath,
};

constexpr std::uint64_t kQueryTimeMs = 300;
constexpr int kMostEvents = 64;
constexpr DWORD kLargestEvent = 65'536;

std::wstring hexWide(std::uint64_t value)
{
    return utf8ToWide(hexText(value));
}

bool isOneOf(DWORD type, DWORD a, DWORD b)
{
    return type == a || type == b;
}

// The data values as text; the process id and creation time, which the log
// may keep as numbers, become hexadecimal text as their string form is.
std::wstring valueText(const EVT_VARIANT& value, std::size_t index)
{
    if (index == kProcessId && isOneOf(value.Type, EvtVarTypeUInt32, EvtVarTypeHexInt32))
        return hexWide(value.UInt32Val);
    if (index == kProcessCreationTime && isOneOf(value.Type, EvtVarTypeUInt64, EvtVarTypeHexInt64))
        return hexWide(value.UInt64Val);
    // A null string or an unexpected type becomes empty text, so the list still gets nine entries
    // and the indexes keep their meaning.
    if (value.Type == EvtVarTypeString && value.StringVal) return value.StringVal;
    return L"";
}

// Keep adds the event, Skip passes on to the next one, and Stop ends the whole search.
enum class Read { Keep, Skip, Stop };

Read renderEvent(const EventLogSource& source, EVT_HANDLE context, EVT_HANDLE event, const GameExit& exit,
                 RenderedApplicationError& out)
{
    DWORD used = 0, count = 0;
    // The first call has no buffer and is expected to fail; it only reports the needed bytes in
    // used.
    if (source.render(context, event, 0, nullptr, used, count) != ERROR_INSUFFICIENT_BUFFER || used > kLargestEvent)
        return Read::Skip;
    // Eight-byte units keep the variants aligned.
    std::vector<std::uint64_t> buffer((used + 7) / 8);
    // The size offered is the rounded one: 100 needed bytes take 13 units, which are 104 bytes.
    const DWORD size = static_cast<DWORD>(buffer.size() * 8);
    if (source.render(context, event, size, buffer.data(), used, count) != ERROR_SUCCESS || count != kValueCount)
        return Read::Skip;
    const auto* values = reinterpret_cast<const EVT_VARIANT*>(buffer.data());
    if (values[kDataValues].Type != EvtVarTypeFileTime) return Read::Skip;
    out.eventTime = values[kDataValues].FileTimeVal;
    // Newest first: an event from before the process ends the search.
    if (out.eventTime < exit.creationTime) return Read::Stop;
    out.values.clear();
    // String variants point into buffer, so their texts are copied out before it goes away on
    // return.
    for (std::size_t i = 0; i < kDataValues; ++i) out.values.push_back(valueText(values[i], i));
    return Read::Keep;
}

// A path without a separator is returned whole, and one that ends in a separator gives an empty
// name.
std::wstring fileNameOf(const std::wstring& path)
{
    const std::size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

}  // namespace

std::vector<RenderedApplicationError> queryApplicationErrorEvents(const GameExit& exit, const EventLogSource& source)
{
    std::vector<RenderedApplicationError> events;
    // Under Wine the query gives no handle and every later call is
    // unimplemented, so nothing else is called without one.
    const EventHandle results(source, source.query(kChannel, kQuery, EvtQueryChannelPath | EvtQueryReverseDirection));
    if (!results) return events;
    const EventHandle context(source, source.createRenderContext(kValueCount, kValuePaths));
    if (!context) return events;
    // The time starts after the query and the context are made and is compared between events, so
    // a call already running is not cut short.
    const std::uint64_t deadline = source.tickMs() + kQueryTimeMs;
    for (int examined = 0; examined < kMostEvents && source.tickMs() <= deadline; ++examined) {
        const EventHandle event(source, source.next(results.get()));
        // The end of the results and a failed read look the same here; both keep the events
        // gathered so far.
        if (!event) break;
        RenderedApplicationError rendered;
        const Read read = renderEvent(source, context.get(), event.get(), exit, rendered);
        if (read == Read::Stop) break;
        if (read == Read::Keep) events.push_back(std::move(rendered));
    }
    return events;
}

std::optional<ApplicationErrorEvidence> readApplicationErrorEvent(const RenderedApplicationError& event,
                                                                  const GameExit& exit)
{
    // Must come first, since the indexes below assume all nine values.
    if (event.values.size() != kDataValues) return std::nullopt;
    if (!withinExitWindow(event.eventTime, exit) || exit.imagePath.empty() || exit.processId == 0) return std::nullopt;
    const auto& values = event.values;
    const std::optional<std::uint64_t> processId = parseHexValue(values[kProcessId]);
    const std::optional<std::uint64_t> created = parseHexValue(values[kProcessCreationTime]);
    const std::optional<std::uint64_t> code = parseHexValue(values[kExceptionCode]);
    const std::optional<std::uint64_t> offset = parseHexValue(values[kFaultingOffset]);
    if (!processId || !created || !code || !offset) return std::nullopt;
    // Windows reuses process ids, so the creation time has to match as well. The code must fit 32
    // bits because it is narrowed at the end.
    if (*processId != exit.processId || *created != exit.creationTime || *code > 0xFFFFFFFFull) return std::nullopt;
    if (normalizeEvidencePath(values[kAppPath]) != normalizeEvidencePath(exit.imagePath) ||
        normalizeEvidencePath(values[kAppName]) != normalizeEvidencePath(fileNameOf(exit.imagePath)))
        return std::nullopt;

    nlohmann::json record = {
        {"source", "windows-application-error"},
        {"exceptionCode", hexText(*code)},
        {"faultModule", faultModuleName(values[kModuleName])},
        {"faultModuleVersion", versionText(values[kModuleVersion])},
        {"applicationVersion", versionText(values[kAppVersion])},
    };
    // An offset says something only beside a named module, so it is left out when the module is
    // reported as "other".
    if (record["faultModule"] != "other") record["faultModuleOffset"] = hexText(*offset);
    return ApplicationErrorEvidence{std::move(record), event.eventTime, static_cast<std::uint32_t>(*code)};
}

}  // namespace lc
