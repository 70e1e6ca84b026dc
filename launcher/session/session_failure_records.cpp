/*
 * Builds the JSON facts about a launch that went wrong and merges them into a report.
 * recordObservation covers a failure seen from outside, recordExit an ended process; the latter
 * writes what is certain first and adds times and lastExit only as its checks pass.
 * addExitRecordToReport later lays such a record over an existing report and adjusts the crash log
 * text and the startup crash flag to agree with it.
 */
#include "launcher/session/session_failure_records.h"

#include <cstdio>
#include <filesystem>

#include "core/text.h"
#include "launcher/session/game_session.h"

namespace lc {
namespace {

// FILETIME value of 1 January 1970; ticks are 100 ns long.
constexpr std::uint64_t kUnixEpochFileTime = 116444736000000000ull;
constexpr std::uint64_t kTicksPerMs = 10000;
constexpr std::uint64_t kTicksPerSecond = 10000000;
constexpr const char* kAccessViolation = "0xC0000005";

// Clamps at 0, since an unsigned difference of times in the wrong order would become a huge
// number.
std::uint64_t ticksBetween(std::uint64_t from, std::uint64_t to)
{
    return to > from ? to - from : 0;
}

std::string stringMember(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

std::wstring exitCodeText(std::uint32_t code)
{
    wchar_t text[16] = {};
    // Eight padded upper-case digits, so 1 gives "0x00000001". Codes are later compared as text
    // with kAccessViolation, so both must keep this form.
    std::swprintf(text, 16, L"0x%08lX", static_cast<unsigned long>(code));
    return text;
}

std::optional<std::uint64_t> unixMsOfFileTime(std::uint64_t fileTime)
{
    // Times before 1970 have no unsigned result. Otherwise the part below a millisecond is
    // dropped: 12,345,678 ticks after the epoch give 1234.
    if (fileTime < kUnixEpochFileTime) return std::nullopt;
    return (fileTime - kUnixEpochFileTime) / kTicksPerMs;
}

void addExitRecordToReport(nlohmann::json& report, const nlohmann::json& exitRecord, std::wstring& crashLogText,
                           bool& startupCrashRecognised)
{
    if (!exitRecord.is_object()) return;
    if (!report.is_object()) report = nlohmann::json::object();
    // Values of the exit record replace those of the same name in the report.
    for (const auto& [key, value] : exitRecord.items()) report[key] = value;
    const std::string code = stringMember(report, "windowsExitCode");
    // The flag is only ever cleared here: an exit code other than an access violation, or a
    // missing one, contradicts a recognised startup crash.
    if (code != kAccessViolation) startupCrashRecognised = false;
    // Must follow the copy above, which may have brought in the "unconfirmed" that recordExit
    // writes.
    if (report.value("nativeReportAvailable", nlohmann::json()) == true)
        report["exceptionEvidence"] = "native-client-report";
    const std::wstring codeText = utf8ToWide(code);
    if (!crashLogText.empty() && crashLogText.find(codeText) == std::wstring::npos)
        crashLogText += L"\nКод выхода Windows: " + codeText;
}

void GameSession::recordObservation(const char* kind, std::uint64_t nowMs)
{
    // Read before the next assignment overwrites the state it depends on.
    const bool wasRunning = state == kSessionRunning;
    // The state is settled first: nothing below may leave the session live.
    state = kSessionFailed;
    observation = {
        {"failureKind", "launcherObservation"},
        {"launcherObservation", kind},
        {"millisecondsSinceTrackingBegan", nowMs > startTickMs ? nowMs - startTickMs : 0},
        {"gameProcessPreviouslyObserved", wasRunning},
    };
    if (const auto unixMs = unixMsOfFileTime(snapshot.snapshotTime)) observation["preLaunchSnapshotUnixMs"] = *unixMs;
}

// True means lastExit now describes this process. On false, exitRecord still holds the fields that
// could be filled, and lastExit is untouched.
bool GameSession::recordExit(const GameProcess& process, DWORD exitCode)
{
    exitRecord = {
        {"failureKind", isGameExecutable(process.exeName) ? "gameExit" : "starterExit"},
        {"exceptionEvidence", "unconfirmed"},
        {"windowsExitCode", wideToUtf8(exitCodeText(exitCode))},
        {"processName", wideToUtf8(process.exeName)},
    };
    if (!process.handle) return false;
    const std::optional<ProcessTimes> times = seams.processTimes(process.handle.get());
    // Times that do not fit this launch belong to some other process: a
    // record without them says less, but nothing false.
    if (!times || times->creation == 0 || times->exit < times->creation || times->creation < snapshot.snapshotTime)
        return false;
    const std::uint64_t created = times->creation;
    const std::uint64_t exited = times->exit;
    // Whole seconds, rounded down: 25,000,000 ticks give 2.
    if (snapshotTime != 0) exitRecord["secondsAfterLaunch"] = ticksBetween(snapshotTime, exited) / kTicksPerSecond;

    // The record, the open handle and the image path must all name the same process: equal
    // creation time, equal id, an image in the game folder and a file name that matches after case
    // folding.
    const bool confirmed =
        process.creationTime == created && process.runsInFolder(snapshot.gameFolder) &&
        seams.processId(process.handle.get()) == process.processId &&
        foldCaseWide(std::filesystem::path(process.imagePath).filename().native()) == process.exeName;
    if (!confirmed) return false;

    exitRecord["processLifetimeMs"] = (exited - created) / kTicksPerMs;
    if (snapshotTime != 0) exitRecord["processStartDelayMs"] = ticksBetween(snapshotTime, created) / kTicksPerMs;
    // The stored handle keeps the ended process open, so its id stays unique for finding its dump.
    lastExit = GameExit{process.processId, created, process.imagePath, exitCode, exited, process.handle};
    return true;
}

}  // namespace lc
