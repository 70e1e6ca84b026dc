/*
 * Turns the crash log that the game client leaves into a JSON record and a readable Russian
 * message. readClientCrashLog opens the file, refuses it by type, size and write time, and hands
 * its text to clientCrashLogFromText, which wants three markers before it extracts a value or a
 * stack. Copied values must pass a character and length check, and module names must be on a fixed
 * list, so free text of the log does not reach the record or the message. An empty message means
 * that no log was accepted, and report then stays as it was.
 */
#include "launcher/session/client_crash_log.h"

#include <algorithm>

#include "core/text.h"
#include "core/unique_handle.h"

namespace lc {

// Entries must be in lower case, because reportedModule lowers a name before it looks for an exact
// match. A new entry also needs the array size raised.
const std::array<std::string_view, 27> knownStackModules = {
    "_tvmain.asi",
    "qrdmain.asi",
    "bnmp.dll",
    "gta_sa.exe",
    "trevalon_cef.exe",
    "brenova_cef.exe",
    "libcef.dll",
    "chrome_elf.dll",
    "d3d9.dll",
    "d3dx9_25.dll",
    "d3d9on12.dll",
    "d3d12core.dll",
    "nvgpucomp32.dll",
    "kernelbase.dll",
    "kernel32.dll",
    "ntdll.dll",
    "trevalonclickwarp.asi",
    "ucrtbase.dll",
    "trevalonwinter.asi",
    "trevalonrender.asi",
    "trevalonpneuma.asi",
    "trevalonstandalone.asi",
    "trevalonworldcamera.asi",
    "trevaloninterface.asi",
    "trevalondadmin.asi",
    "fastman92limitadjuster.asi",
    "_tvlhandling.asi",
};

namespace {

constexpr std::uint64_t kLargestLog = 65536;
constexpr std::size_t kMostFrames = 32;
constexpr std::size_t kLongestFrameLine = 180;
constexpr std::string_view kHexDigits = "0123456789abcdefABCDEF";

// How one value is taken from the log: the text before it, the characters it may hold and its
// greatest length.
struct LineValue {
    std::string_view prefix;
    std::string_view allowed;
    std::size_t longest;
};
constexpr LineValue kClientVersion{"Assembly version: ", "0123456789.", 24};
// Ten characters fit "0xC0000005" exactly. The set checks characters only, not that "0x" comes
// first.
constexpr LineValue kExceptionCode{"Exception code: ", "0123456789xXaAbBcCdDeEfF", 10};
constexpr LineValue kLastModel{"Last requested model: ", "0123456789aAbBcCdDeEfF", 8};

// All three must occur somewhere in the text, in any order; a log still being written may lack
// some of them.
constexpr std::string_view kAcceptMarkers[] = {"Assembly version:", "Stacktrace:", "Crashed in:"};

std::uint64_t fileTimeValue(const FILETIME& time)
{
    return (std::uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

std::uint64_t systemTimeNow()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return fileTimeValue(now);
}

// Empty text passes, so callers that need a value check the length themselves.
bool madeOnlyOf(std::string_view text, std::string_view allowed)
{
    return text.find_first_not_of(allowed) == std::string_view::npos;
}

// "0x" and 1 to 8 hexadecimal digits, either case.
bool isFrameAddress(std::string_view text)
{
    // Lengths 3 to 10 run from "0x1" to "0x12345678"; a capital "0X" is refused.
    return text.size() >= 3 && text.size() <= 10 && text.substr(0, 2) == "0x" && madeOnlyOf(text.substr(2), kHexDigits);
}

std::string reportedModule(std::string_view text)
{
    std::string name(text);
    // Lowers only ASCII letters, so the result does not depend on the locale.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    const bool known = std::find(knownStackModules.begin(), knownStackModules.end(), name) != knownStackModules.end();
    return known ? name : "other";
}

// One frame line after its number prefix was checked; false when malformed.
[[nodiscard]] bool appendFrame(std::string_view line, std::size_t prefixLength, nlohmann::json& frames)
{
    constexpr auto npos = std::string_view::npos;
    const std::size_t open = line.find('(');
    const std::size_t plus = line.find(" + ");
    const std::size_t close = line.find(')');
    // A frame with none of the three signs must be a bare address; it is checked but not recorded,
    // and the frame becomes "unmapped" without an offset.
    if (open == npos && plus == npos && close == npos) {
        std::string_view rest = line.substr(prefixLength);
        while (!rest.empty() && (rest.back() == '\r' || rest.back() == ' ')) rest.remove_suffix(1);
        if (!isFrameAddress(rest)) return false;
        frames.push_back({{"module", "unmapped"}});
        return true;
    }
    if (open == npos || plus == npos || close == npos) return false;
    // Leaves at least one character for the name and one for the offset, and keeps the unsigned
    // lengths below from wrapping. In "1# 0x00401000 (ntdll.dll + 0x1234)" open is 14, plus 24 and
    // close 33, so the offset has 33 - 24 - 3 = 6 characters.
    if (plus < open + 2 || close < plus + 4) return false;
    const std::string_view offset = line.substr(plus + 3, close - plus - 3);
    if (!isFrameAddress(offset)) return false;
    frames.push_back(
        {{"module", reportedModule(line.substr(open + 1, plus - open - 1))}, {"offset", std::string(offset)}});
    return true;
}

}  // namespace

bool crashLogFileRefused(DWORD attributes, std::uint64_t size)
{
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return true;
    return size == 0 || size > kLargestLog;
}

// The three times must share one unit, FILETIME ticks. An unchanged write time means the log
// recorded earlier, one before the snapshot an older run, and one after now cannot be right.
bool crashLogTimeRefused(std::uint64_t lastWriteTime, std::uint64_t recordedWriteTime, std::uint64_t snapshotTime,
                         std::uint64_t now)
{
    return lastWriteTime == recordedWriteTime || lastWriteTime < snapshotTime || lastWriteTime > now;
}

std::string crashLogLineValue(std::string_view text, std::string_view prefix, std::string_view allowed,
                              std::size_t longest)
{
    if (text.size() < prefix.size()) return "";
    const std::size_t at = text.find(prefix);
    // The prefix counts only at the start of the text or of a line, and only its first occurrence
    // is looked at.
    if (at == std::string_view::npos || (at != 0 && text[at - 1] != '\n')) return "";
    std::string_view value = text.substr(at + prefix.size());
    // The value ends at the first blank or line end, or with the text: "Exception code:
    // 0xC0000005\r\n" gives "0xC0000005".
    value = value.substr(0, value.find_first_of(" \t\r\n"));
    if (value.empty() || value.size() > longest || !madeOnlyOf(value, allowed)) return "";
    return std::string(value);
}

// Reads the lines after the marker as frames numbered 1, 2, 3 and so on. The first line that is
// too long, out of number or malformed ends the list, and the frames before it are kept.
nlohmann::json crashLogStackFrames(std::string_view text)
{
    nlohmann::json frames = nlohmann::json::array();
    const std::size_t marker = text.find("Stacktrace:");
    if (marker == std::string_view::npos) return frames;
    const std::size_t feed = text.find('\n', marker);
    if (feed == std::string_view::npos) return frames;
    std::size_t position = feed + 1;
    for (std::size_t number = 1; number <= kMostFrames && position <= text.size(); ++number) {
        // Without a further line feed find returns npos, the largest value, so the minimum is the
        // end of the text.
        const std::size_t end = std::min(text.find('\n', position), text.size());
        const std::string_view line = text.substr(position, end - position);
        const std::string prefix = std::to_string(number) + "# ";
        if (line.size() > kLongestFrameLine || line.substr(0, prefix.size()) != prefix) break;
        if (!appendFrame(line, prefix.size(), frames)) break;
        if (end == text.size()) break;
        position = end + 1;
    }
    return frames;
}

std::wstring clientCrashLogFromText(std::string_view text, std::uint64_t lastWriteTime, std::uint64_t snapshotTime,
                                    nlohmann::json& report, bool& startupCrashRecognised,
                                    const StartupCrashTest& isD3d9On12StartupCrash)
{
    // Returns before either output is written, so a refused text leaves report and
    // startupCrashRecognised unchanged.
    for (const std::string_view marker : kAcceptMarkers)
        if (text.find(marker) == std::string_view::npos) return L"";

    // An empty test function gives false instead of being called.
    startupCrashRecognised = isD3d9On12StartupCrash && isD3d9On12StartupCrash(text);
    const auto valueOf = [&](const LineValue& rule) {
        return crashLogLineValue(text, rule.prefix, rule.allowed, rule.longest);
    };
    const std::string clientVersion = valueOf(kClientVersion);
    const std::string exceptionCode = valueOf(kExceptionCode);
    const std::string lastModel = valueOf(kLastModel);

    std::string message = "Клиент сохранил crashlog.log в папке игры.";
    if (!clientVersion.empty()) message += "\nВерсия клиента: " + clientVersion;
    if (!exceptionCode.empty()) message += "\nКод ошибки: " + exceptionCode;

    // The version and the model are stored even when empty, while exceptionCode is added below
    // only when one was found. Seconds are whole: 25,000,000 ticks give 2, and a write time not
    // after the snapshot gives 0 instead of wrapping.
    nlohmann::json record = {
        {"failureKind", "nativeGameReport"},
        {"nativeReportAvailable", true},
        {"exceptionEvidence", "native-client-report"},
        {"clientVersion", clientVersion},
        {"lastRequestedModel", lastModel},
        {"secondsAfterLaunch", lastWriteTime > snapshotTime ? (lastWriteTime - snapshotTime) / 10'000'000ull : 0},
        {"stack", crashLogStackFrames(text)},
    };
    if (!exceptionCode.empty()) record["exceptionCode"] = exceptionCode;

    const nlohmann::json& stack = record["stack"];
    // The first frame is named only when it has an offset, which excludes "unmapped", and its
    // module is on the list.
    if (!stack.empty() && stack[0].contains("offset") && stack[0]["module"] != "other")
        message += "\nПервый модуль в стеке: " + stack[0]["module"].get<std::string>();
    if (!lastModel.empty()) message += "\nПоследняя модель в отчёте: " + lastModel;

    // Comes after the last use of stack, which refers into record.
    report = std::move(record);
    return utf8ToWide(message);
}

std::wstring readClientCrashLog(const std::wstring& path, std::uint64_t recordedWriteTime, std::uint64_t snapshotTime,
                                nlohmann::json& report, bool& startupCrashRecognised,
                                const StartupCrashTest& isD3d9On12StartupCrash)
{
    // The client may still hold the log open; the link flag keeps a link in
    // its place from being followed to some other file.
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return L"";
    BY_HANDLE_FILE_INFORMATION info;
    // Attributes, size and time come from the open handle, so they describe the same file that is
    // read below, even if the path is replaced meanwhile.
    if (!GetFileInformationByHandle(file.get(), &info)) return L"";
    // The high half is tested first because only the low 32 bits are passed on; a file of 4 GiB
    // and 100 bytes would otherwise look like 100 bytes.
    if (info.nFileSizeHigh != 0 || crashLogFileRefused(info.dwFileAttributes, info.nFileSizeLow)) return L"";

    const std::uint64_t lastWrite = fileTimeValue(info.ftLastWriteTime);
    if (crashLogTimeRefused(lastWrite, recordedWriteTime, snapshotTime, systemTimeNow())) return L"";

    // One read of the size the handle reported, never more than 64 KiB; a
    // shorter answer means the file changed under us and is not trusted.
    std::string text(info.nFileSizeLow, '\0');
    DWORD read = 0;
    if (!ReadFile(file.get(), text.data(), info.nFileSizeLow, &read, nullptr) || read != info.nFileSizeLow) return L"";
    return clientCrashLogFromText(text, lastWrite, snapshotTime, report, startupCrashRecognised,
                                  isD3d9On12StartupCrash);
}

}  // namespace lc
