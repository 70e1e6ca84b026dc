#pragma once
// What Windows itself knows about the end of one watched game process, merged
// into one CrashEvidence document: the Application Error event that explains
// the exit, the local dump's metadata and up to three earlier crash events of
// the same process. The document carries no path and no free text; null
// means no Windows evidence.
#include <nlohmann/json.hpp>
#include <vector>

#include "launcher/session/application_error_events.h"
#include "launcher/session/event_log_source.h"
#include "launcher/session/evidence_text.h"
#include "launcher/session/game_exit.h"
#include "launcher/session/minidump_metadata.h"

namespace lc {

// The Windows sources, real by default; tests feed recorded events and stand
// in drive types.
struct CrashEvidenceSources {
    EventLogSource eventLog = windowsEventLog();
    DriveTypeQuery driveType = windowsDriveType;
};

// The CrashEvidence object, or null. Never throws on a missing or unreadable
// source; bounded by the event query (64 events, 300 ms) and the dump reader
// (512 KiB).
nlohmann::json collectWindowsCrashEvidence(const GameExit& exit, const CrashEvidenceSources& sources = {});

// The merge of the queried events and the dump record (object or null).
nlohmann::json mergeCrashEvidence(const std::vector<RenderedApplicationError>& events, const GameExit& exit,
                                  const nlohmann::json& dump);

}  // namespace lc
