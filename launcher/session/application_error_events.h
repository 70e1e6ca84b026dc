#pragma once
// "Application Error" events (id 1000) of the Windows Application log that
// belong to one ended game process: same id, same creation time, same image,
// logged within 30 seconds of its exit. Read newest first, at most 64 events
// within 300 ms, each at most 64 KiB rendered.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "launcher/session/event_log_source.h"
#include "launcher/session/game_exit.h"

namespace lc {

// One event as read: the nine data values AppName, AppVersion, ModuleName,
// ModuleVersion, ExceptionCode, FaultingOffset, ProcessId,
// ProcessCreationTime, AppPath, and the time it was logged.
struct RenderedApplicationError {
    std::vector<std::wstring> values;
    std::uint64_t eventTime = 0;  // FILETIME ticks
};

// A matching event: the WindowsApplicationError record, its time and code.
struct ApplicationErrorEvidence {
    nlohmann::json record;
    std::uint64_t eventTime = 0;
    std::uint32_t exceptionCode = 0;
};

// The recent Application Error events, newest first, up to the first one
// logged before the process was created.
std::vector<RenderedApplicationError> queryApplicationErrorEvents(const GameExit& exit,
                                                                  const EventLogSource& source = windowsEventLog());

// The evidence of an event of the watched process; nothing for any other.
std::optional<ApplicationErrorEvidence> readApplicationErrorEvent(const RenderedApplicationError& event,
                                                                  const GameExit& exit);

}  // namespace lc
