/*
 * Decides whether a crash log shows one particular start-up crash by matching fixed marks in its
 * lower-cased text. The stacktrace and running time lines divide the log: the header lines must
 * stand before the first, the frames between the two, and a time of at most 20 seconds after the
 * second. A mark that is missing or out of place gives false.
 */
#include "launcher/launch/d3d9on12_crash.h"

#include <array>
#include <cstdint>
#include <string>

namespace lc {
namespace {

using std::string_view;
constexpr size_t npos = std::string::npos;

constexpr string_view kStacktrace = "\nstacktrace:";
constexpr string_view kRunningTime = "\nrunning time: ";
constexpr std::array<string_view, 2> kHeaderLines = {"\nassembly version: 3.4.86 (build: 1)",
                                                     "\nexception code: 0xc0000005"};
constexpr string_view kFirstFrame = "1# ";
constexpr string_view kCoreFrame = "(d3d12core.dll + 0x";
// In this order between the first frame and the running time.
constexpr std::array<string_view, 3> kLaterFrames = {"(d3d9on12.dll + 0x", "(d3d9.dll + 0x",
                                                     "(_tvmain.asi + 0x26e94f)"};
// " sec." and " сек." in UTF-8 and in Windows-1251.
constexpr std::array<string_view, 3> kSecondUnits = {" sec.", " \xD1\x81\xD0\xB5\xD0\xBA.", " \xF1\xE5\xEA."};
constexpr std::uint32_t kLongestStartupSeconds = 20;

// Bytes outside A-Z are kept, so the Cyrillic units still match in either encoding. The marks
// searched for must be written in lower case.
std::string lowerAscii(string_view text)
{
    // Lets a mark that begins with a newline match the log's very first line as well.
    std::string copy = "\n";
    copy.reserve(text.size() + 1);
    for (char c : text) copy.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    return copy;
}

// A decimal number with an optional minus sign that fits a signed 32-bit
// value, read as unsigned (so a negative one is huge); its end in *end.
bool readRunningSeconds(string_view text, size_t at, std::uint32_t& seconds, size_t& end)
{
    const bool negative = at < text.size() && text[at] == '-';
    size_t position = at + (negative ? 1 : 0);
    const size_t digitsStart = position;
    std::int64_t value = 0;
    while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
        value = value * 10 + (text[position] - '0');
        // Stopping here keeps a long run of digits from overflowing the 64-bit value. 2147483648
        // itself passes, as it is valid after a minus sign.
        if (value > std::int64_t{2147483648}) return false;
        ++position;
    }
    if (position == digitsStart) return false;
    if (negative) value = -value;
    if (value > std::int64_t{2147483647} || value < -std::int64_t{2147483648}) return false;
    // "-1" becomes 4294967295 and so fails the caller's 20-second limit.
    seconds = static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
    end = position;
    return true;
}

}  // namespace

bool isD3d9On12StartupCrash(string_view original)
{
    const std::string text = lowerAscii(original);
    const size_t s = text.find(kStacktrace);
    if (s == npos) return false;
    const size_t r = text.find(kRunningTime, s);
    if (r == npos) return false;

    for (string_view line : kHeaderLines) {
        const size_t at = text.find(line);
        if (at == npos || at >= s) return false;
    }

    // The match at s begins with its own newline, so the search for the line's end starts one byte
    // later.
    const size_t stacktraceEnd = text.find('\n', s + 1);
    if (stacktraceEnd == npos || stacktraceEnd >= r) return false;
    const size_t frame = stacktraceEnd + 1;
    if (r < frame || r - frame < 3 || text.compare(frame, kFirstFrame.size(), kFirstFrame) != 0) return false;
    const size_t frameEnd = text.find('\n', frame);
    const string_view firstFrame = string_view(text).substr(frame, frameEnd - frame);
    if (firstFrame.find(kCoreFrame) == npos) return false;

    const string_view frames = string_view(text).substr(frame, r - frame);
    size_t from = 0;
    for (string_view module : kLaterFrames) {
        // Each search starts at the previous hit, which enforces the order while allowing other
        // frames in between.
        from = frames.find(module, from);
        if (from == npos) return false;
    }

    std::uint32_t seconds = 0;
    size_t numberEnd = 0;
    if (!readRunningSeconds(text, r + kRunningTime.size(), seconds, numberEnd)) return false;
    if (seconds > kLongestStartupSeconds) return false;
    // The unit must follow the digits directly: "12 sec." matches, but "12.5 sec." stops at ".5"
    // and does not.
    for (string_view unit : kSecondUnits)
        if (text.compare(numberEnd, unit.size(), unit) == 0) return true;
    return false;
}

}  // namespace lc
