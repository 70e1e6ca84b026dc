/*
 * Turns paths, numbers, versions and times from crash evidence into one comparable form and
 * decides whether two records describe the same fault. Parsers reject unfit text as a whole
 * instead of repairing it. Module names pass through a fixed list, so two different unlisted
 * modules both read "other".
 */
#include "launcher/session/evidence_text.h"

#include "launcher/session/game_process.h"

#include <algorithm>
#include <cwctype>

namespace lc {

// Entries must be lower case, since they are compared with folded names. The size must equal the
// number of entries: a shortfall would leave empty names at the end, and a path ending in a
// separator would match one.
const std::array<std::string_view, 41> knownFaultModules = {
    "gta_sa.exe",
    "brenova.exe",
    "tvlstarter.exe",
    "tvlstarter_r.exe",
    "qrdstarter.exe",
    "qrdstarter_r.exe",
    "_tvmain.asi",
    "qrdmain.asi",
    "bnmp.dll",
    "_tvlhandling.asi",
    "trevalonclickwarp.asi",
    "trevalondadmin.asi",
    "trevalonwinter.asi",
    "trevalonrender.asi",
    "trevalonpneuma.asi",
    "trevalonstandalone.asi",
    "trevalonworldcamera.asi",
    "trevaloninterface.asi",
    "fastman92limitadjuster.asi",
    "libcef.dll",
    "chrome_elf.dll",
    "d3d9.dll",
    "d3dx9_25.dll",
    "d3d9on12.dll",
    "d3d12core.dll",
    "d3d12.dll",
    "dxgi.dll",
    "nvgpucomp32.dll",
    "nvwgf2um.dll",
    "nvoglv32.dll",
    "atio6axx.dll",
    "atidxx32.dll",
    "amdvlk32.dll",
    "igdumd32.dll",
    "igdumdim32.dll",
    "igc32.dll",
    "vulkan-1.dll",
    "kernelbase.dll",
    "kernel32.dll",
    "ntdll.dll",
    "ucrtbase.dll",
};

namespace {

// FILETIME counts steps of 100 nanoseconds, ten million to a second.
constexpr std::uint64_t kTicksPerSecond = 10'000'000;
constexpr std::uint64_t kExitWindowSeconds = 30;

// Single codes and inclusive ranges.
struct CodeRange {
    std::uint32_t first;
    std::uint32_t last;
};
constexpr CodeRange kCrashCodes[] = {
    {0x80000003, 0x80000003}, {0xC0000005, 0xC0000005}, {0xC0000006, 0xC0000006}, {0xC000001D, 0xC000001D},
    {0xC0000025, 0xC0000025}, {0xC0000026, 0xC0000026}, {0xC0000028, 0xC0000028}, {0xC0000029, 0xC0000029},
    {0xC000008C, 0xC0000096}, {0xC00000FD, 0xC00000FD}, {0xC00001A5, 0xC00001A5}, {0xC0000374, 0xC0000374},
    {0xC0000409, 0xC0000409},
};

int hexDigitValue(wchar_t c)
{
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

}  // namespace

std::string faultModuleName(std::wstring_view path)
{
    // Text without a separator is taken whole as the file name. "C:\Windows\NTDLL.DLL" is cut to
    // "NTDLL.DLL", folded, and found as "ntdll.dll".
    const std::size_t separator = path.find_last_of(L"\\/");
    const std::wstring name =
        normalizeEvidencePath(separator == std::wstring_view::npos ? path : path.substr(separator + 1));
    for (const std::string_view known : knownFaultModules)
        if (std::equal(name.begin(), name.end(), known.begin(), known.end(),
                       [](wchar_t a, char b) { return a == static_cast<unsigned char>(b); }))
            return std::string(known);
    return "other";
}

bool isCrashExceptionCode(std::uint64_t code)
{
    return std::any_of(std::begin(kCrashCodes), std::end(kCrashCodes),
                       [code](const CodeRange& range) { return code >= range.first && code <= range.last; });
}

std::wstring normalizeEvidencePath(std::wstring_view path)
{
    std::wstring text(path);
    // Slashes are turned first so that a prefix written "//?/" is recognised by the next step too.
    std::replace(text.begin(), text.end(), L'/', L'\\');
    if (text.rfind(L"\\\\?\\", 0) == 0) text.erase(0, 4);
    return foldCaseWide(text);
}

std::string hexText(std::uint64_t value)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string digits;
    // The loop runs at least once, which gives zero its single digit. For 0x1A it puts "a" in,
    // then "1" in front of it.
    do {
        digits.insert(digits.begin(), kDigits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return "0x" + digits;
}

std::string versionText(std::wstring_view text)
{
    if (text.size() > 32) return "";
    std::string narrow;
    for (const wchar_t c : text) {
        if (c != L'.' && (c < L'0' || c > L'9')) return "";
        narrow += static_cast<char>(c);
    }
    return narrow;
}

std::optional<std::uint64_t> parseHexValue(std::wstring_view text)
{
    // 18 characters hold "0x" and 16 digits, the most a 64-bit value needs.
    if (text.empty() || text.size() > 18) return std::nullopt;
    if (text.size() > 1 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) text.remove_prefix(2);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const wchar_t c : text) {
        const int digit = hexDigitValue(c);
        // The top four bits must be free before the shift, or digits would be lost. A 1 followed
        // by 16 zeros is refused at its last digit, while extra leading zeros do no harm.
        if (digit < 0 || value > (UINT64_MAX >> 4)) return std::nullopt;
        value = (value << 4) | static_cast<std::uint64_t>(digit);
    }
    return value;
}

bool withinExitWindow(std::uint64_t time, const GameExit& exit)
{
    if (exit.creationTime == 0 || exit.exitTime < exit.creationTime || time < exit.creationTime) return false;
    // Both times are cut to whole seconds first: with an exit at 100.9 s, 130.95 s still passes
    // (130 - 100 = 30) and 131.0 s does not. Subtracting the smaller from the larger avoids
    // unsigned wraparound.
    const std::uint64_t seconds = time / kTicksPerSecond;
    const std::uint64_t exitSeconds = exit.exitTime / kTicksPerSecond;
    return (seconds > exitSeconds ? seconds - exitSeconds : exitSeconds - seconds) <= kExitWindowSeconds;
}

bool hasFaultOffset(const nlohmann::json& record)
{
    return record.is_object() && record.contains("faultModuleOffset");
}

bool evidenceMatches(const nlohmann::json& a, const nlohmann::json& b)
{
    // The offset tests come first because they also prove both records are objects, which value()
    // requires. Records that both lack a module compare equal on that part.
    return hasFaultOffset(a) && hasFaultOffset(b) &&
           a.value("faultModule", nlohmann::json()) == b.value("faultModule", nlohmann::json()) &&
           a["faultModuleOffset"] == b["faultModuleOffset"];
}

}  // namespace lc
