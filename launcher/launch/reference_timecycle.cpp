/*
 * Switches one line of the client's configuration to the reference lighting profile, once per game
 * folder. The new text is computed in memory first; if it differs, the old file is backed up, a
 * pending copy is made from that backup, and the copy is committed over the live file. The state
 * file is written last, so a run that returns early or throws before that point is tried again at
 * the next start.
 */
#include "launcher/launch/reference_timecycle.h"

#include <windows.h>

#include <stdexcept>

#include "builddata/reference_timecycle.h"
#include "core/files.h"
#include "core/sha256.h"
#include "core/win_error.h"
#include "launcher/launch/game_file_guards.h"
#include "launcher/launch/game_file_write.h"
#include "launcher/launch/prepared_file.h"
#include "launcher/launch/starter_profile.h"
#include "launcher/launch/startup_backup.h"
#include "core/path_forms.h"

namespace lc {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kMaxConfigSize = 65536;
constexpr std::string_view kKey = "TIMECYCLE";
constexpr std::string_view kDefault = "default";
constexpr std::string_view kReference = "Peach";

constexpr const char* kBackupMessage = "Не удалось сохранить исходный профиль освещения";
constexpr const char* kPrepareMessage = "Не удалось подготовить профиль освещения";
constexpr const char* kApplyMessage = "Не удалось применить профиль освещения";

bool isLineBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// The size is compared first, so a file of another length is rejected without being hashed.
bool isKnownFile(const fs::path& path, const KnownGameFile& known)
{
    const FileStatus status = fileStatus(path);
    return status.regular && status.size == known.size && sha256File(path) == known.sha256;
}

}  // namespace

// Scans the whole text before changing anything, because a second key line further down must still
// be able to veto the edit. The key is matched in exact case after leading blanks, and the input
// comes back unchanged whenever the choice is not clearly the default one.
std::string setTimecycleLine(const std::string& text)
{
    size_t valueAt = std::string::npos;
    size_t lineStart = 0;
    while (lineStart < text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos) lineEnd = text.size();
        size_t at = lineStart;
        while (at < lineEnd && isLineBlank(text[at])) ++at;
        const std::string_view rest(text.data() + at, lineEnd - at);
        lineStart = lineEnd + 1;
        if (rest.empty() || !rest.starts_with(kKey)) continue;
        // The key stands at the very end of the line with no value after it. With a CRLF ending
        // the carriage return counts as a blank, and the empty value test below catches the same
        // case.
        if (rest.size() == kKey.size()) return text;
        if (!isLineBlank(rest[kKey.size()])) continue;  // a longer key such as TIMECYCLES

        size_t valueStart = kKey.size();
        size_t valueEnd = rest.size();
        while (valueStart < valueEnd && isLineBlank(rest[valueStart])) ++valueStart;
        while (valueEnd > valueStart && isLineBlank(rest[valueEnd - 1])) --valueEnd;
        // An empty value, a second key line or a value of the player's own:
        // the line is not ours to change.
        if (valueStart == valueEnd || valueAt != std::string::npos) return text;
        if (rest.substr(valueStart, valueEnd - valueStart) != kDefault) return text;
        // Turns the position within the line into one within the whole text. For "TIMECYCLE
        // default" at the start of the file, at is 0 and valueStart is 10, so valueAt is 10.
        valueAt = at + valueStart;
    }

    std::string out = text;
    // Replaces just the seven characters of the value; the spacing before it and the line ending
    // stay as they were.
    if (valueAt != std::string::npos) return out.replace(valueAt, kDefault.size(), kReference);
    // One CRLF anywhere makes the added line use CRLF. A last line without an ending is closed
    // first, so the key cannot run into it: "A" becomes "A", a line feed, then the new line.
    const std::string ending = text.size() >= 2 && text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    if (!out.empty() && out.back() != '\n') out += ending;
    out += kTimecycleLine;
    out += ending;
    return out;
}

void applyReferenceTimecycle(const LauncherModel& model, const TweakSeams& seams)
{
    if (model.settings.value("launchProfile", std::string()) != kStarterLaunchProfile) return;
    // An empty folder would be taken as the current directory.
    if (model.gamePath.empty()) return;

    const fs::path folder = absoluteNormalPath(model.gamePath);
    const fs::path config = folder / L"trevalon" / L"config.dat";
    const fs::path reference = folder / L"trevalon" / L"timecycles" / L"Peach.dat";
    const fs::path backupFolder = folder / L".launcher-backups" / L"startup";
    const fs::path state = backupFolder / L"reference-timecycle-v1.json";

    checkGraphicsPath(state, true);
    // The state file alone decides that the step is over; its content is not read.
    if (isRegularGameFile(state)) return;
    checkGraphicsPath(config, true);
    checkGraphicsPath(reference, true);

    const FileStatus configStatus = fileStatus(config);
    if (!configStatus.regular || configStatus.size > kMaxConfigSize) return;
    if (!isKnownFile(reference, referenceTimecycleFile.get())) return;
    if (seams.gameRunsIn(folder)) return;

    const std::string before = readFileText(config);
    // A NUL byte means this is not plain single-byte text, such as UTF-16, which the line scan
    // could not edit correctly.
    if (before.find('\0') != std::string::npos) return;
    const std::string after = setTimecycleLine(before);
    createDirectories(backupFolder);

    if (after != before) {
        const fs::path backup = backupFolder / startupBackupName(L"timecycle-", before, L".dat");
        checkGraphicsPath(backup, true);
        // The live file is not touched until its previous bytes are known to be kept.
        if (!keepVerifiedBackup(config, backup, before)) throw std::runtime_error(kBackupMessage);

        const fs::path pendingPath = backupFolder / (L"timecycle-pending-" + std::to_wstring(GetCurrentProcessId()) +
                                                     L"-" + std::to_wstring(GetTickCount64()) + L".dat");
        if (!copyFileWritable(backup, pendingPath, CopyTarget::New)) throwLastError(kPrepareMessage);
        // From here every exit without a commit removes the pending copy, including the throw
        // below.
        PreparedFile pending(pendingPath);
        if (!commitPreparedFile(folder, config, pending, before, after, seams)) throw std::runtime_error(kApplyMessage);
    }

    checkGraphicsPath(fs::path(state.native() + L".tmp"), true);
    // Written also when the text needed no change, with applied set to false, so a later return to
    // "default" by the player is respected.
    writeJsonAtomic(state, {{"schemaVersion", 1}, {"applied", after != before}});
}

}  // namespace lc
