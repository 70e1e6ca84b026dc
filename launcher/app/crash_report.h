#pragma once
// The report of a failed game session, as the player saves it or sends it to
// support: the session's own report completed with what Windows recorded of
// the failed process.
#include <nlohmann/json.hpp>

namespace lc {

class App;

// A copy of App::sessionReport with "windowsDetailsAvailable" and, when
// Windows evidence of App::failedExit exists, "windowsDetails" and (unless
// the client's own crash report explains the exit) "exceptionEvidence".
// Missing or unreadable evidence never fails it. UI thread; bounded by the
// evidence collection.
nlohmann::json buildCrashReportDocument(const App& app);

}  // namespace lc
