/*
 * Gathers the Application Error events and minidump metadata of one ended process and merges them
 * into a single JSON document. The collector queries the sources and hands plain data to the
 * merge. The merge first settles which event explains the exit; that choice sets a time limit, and
 * only crash events before it can be listed as earlier ones. The dump's fault then helps decide
 * whether an event with the exit code was a separate crash.
 */
#include "launcher/session/crash_evidence.h"

#include <algorithm>
#include <optional>

#include "launcher/session/evidence_text.h"

namespace lc {
namespace {

constexpr std::size_t kMostEarlierEvents = 3;

}  // namespace

nlohmann::json mergeCrashEvidence(const std::vector<RenderedApplicationError>& events, const GameExit& exit,
                                  const nlohmann::json& dump)
{
    std::vector<ApplicationErrorEvidence> kept;
    for (const RenderedApplicationError& event : events)
        if (std::optional<ApplicationErrorEvidence> evidence = readApplicationErrorEvent(event, exit))
            kept.push_back(std::move(*evidence));
    std::stable_sort(
        kept.begin(), kept.end(),
        [](const ApplicationErrorEvidence& a, const ApplicationErrorEvidence& b) { return a.eventTime < b.eventTime; });

    // The event that explains the exit: every event with the exit code tells
    // the same story. When they disagree, the one matching the dump still
    // marks where the earlier events end.
    std::vector<const ApplicationErrorEvidence*> candidates;
    // The candidates point into kept, so kept must not grow or be reordered from here on. They
    // inherit its time order, which makes the front one the earliest.
    for (const ApplicationErrorEvidence& evidence : kept)
        if (evidence.exceptionCode == exit.exitCode) candidates.push_back(&evidence);
    nlohmann::json document = nlohmann::json::object();
    std::uint64_t limit = exit.exitTime;
    const bool agree = !candidates.empty() && std::all_of(candidates.begin(), candidates.end(), [&](const auto* c) {
        return c->record == candidates.front()->record;
    });
    if (agree) {
        document["event"] = candidates.front()->record;
        // An event may be logged after the exit, so the limit never moves past the exit time: an
        // event two seconds later leaves it at the exit, one a second earlier pulls it back.
        limit = std::min(candidates.front()->eventTime, exit.exitTime);
    } else if (hasFaultOffset(dump)) {
        const auto matching = std::find_if(candidates.begin(), candidates.end(),
                                           [&](const auto* c) { return evidenceMatches(c->record, dump); });
        if (matching != candidates.end()) limit = std::min((*matching)->eventTime, exit.exitTime);
    }

    if (dump.is_object()) {
        nlohmann::json keptDump = dump;
        // A crash the log holds beside the dump's own fault contradicts a
        // clean shutdown.
        if (keptDump.contains("shutdownAfterCleanExit") && keptDump["shutdownAfterCleanExit"] == true) {
            // An event with the exit code and the dump's own module and offset is the same fault
            // and contradicts nothing. If the dump has no offset, no event can match it, so every
            // crash event counts.
            const bool contradicted = std::any_of(kept.begin(), kept.end(), [&](const ApplicationErrorEvidence& e) {
                return isCrashExceptionCode(e.exceptionCode) &&
                       !(e.exceptionCode == exit.exitCode && evidenceMatches(e.record, dump));
            });
            if (contradicted) keptDump.erase("shutdownAfterCleanExit");
        }
        document["dump"] = std::move(keptDump);
    }
    // Earlier events alone make no document: without an explaining event or a dump the result is
    // null.
    if (document.empty()) return nullptr;

    const nlohmann::json& reportedDump = document.contains("dump") ? document["dump"] : nlohmann::json();
    nlohmann::json earlier = nlohmann::json::array();
    // Walks from newest to oldest so that the oldest events are the ones dropped at the cap; the
    // reversal below restores time order.
    for (auto it = kept.rbegin(); it != kept.rend() && earlier.size() < kMostEarlierEvents; ++it) {
        if (it->eventTime >= limit || !isCrashExceptionCode(it->exceptionCode)) continue;
        // An event with the exit code is taken as the exit itself unless both offsets are known
        // and the faults differ.
        if (it->exceptionCode == exit.exitCode &&
            !(hasFaultOffset(reportedDump) && hasFaultOffset(it->record) && !evidenceMatches(it->record, reportedDump)))
            continue;
        nlohmann::json record = it->record;
        record["source"] = "earlier-windows-application-error";
        if (std::find(earlier.begin(), earlier.end(), record) == earlier.end()) earlier.push_back(std::move(record));
    }
    if (!earlier.empty()) {
        std::reverse(earlier.begin(), earlier.end());
        document["earlierEvents"] = std::move(earlier);
    }
    return document;
}

nlohmann::json collectWindowsCrashEvidence(const GameExit& exit, const CrashEvidenceSources& sources)
{
    if (exit.processId == 0 || exit.creationTime == 0 || exit.exitTime == 0 || exit.imagePath.empty()) return nullptr;
    const std::vector<RenderedApplicationError> events = queryApplicationErrorEvents(exit, sources.eventLog);
    nlohmann::json dump;
    if (const std::optional<std::filesystem::path> path = minidumpPathFor(exit);
        path && isSafeLocalDumpPath(*path, sources.driveType))
        dump = readMinidumpMetadata(*path, exit);
    return mergeCrashEvidence(events, exit, dump);
}

}  // namespace lc
