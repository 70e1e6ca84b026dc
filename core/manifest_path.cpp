#include "core/manifest_path.h"

#include <array>
#include <stdexcept>

#include "core/path_case.h"
#include "core/text.h"

namespace lc {

namespace {

bool isSeparator(wchar_t c)
{
    return c == L'/' || c == L'\\';
}

bool isAsciiLetter(wchar_t c)
{
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

bool isDeviceDigit(wchar_t c)
{
    // Windows also opens COM and LPT devices for the superscript digits.
    return (c >= L'0' && c <= L'9') || c == L'\u00B9' || c == L'\u00B2' || c == L'\u00B3';
}

// Windows maps a name to a device when the part before the first dot is a
// device name, after dropping the blanks that precede the extension
// ("nul .txt" opens NUL as well).
bool isReservedDeviceName(std::wstring_view folded)
{
    std::wstring_view stem = folded.substr(0, folded.find(L'.'));
    while (!stem.empty() && stem.back() == L' ') stem.remove_suffix(1);
    static constexpr std::array<std::wstring_view, 4> kDevices = {L"CON", L"PRN", L"AUX", L"NUL"};
    for (const auto device : kDevices) {
        if (stem == device) return true;
    }
    return stem.size() == 4 && (stem.substr(0, 3) == L"COM" || stem.substr(0, 3) == L"LPT") && isDeviceDigit(stem[3]);
}

bool isUnsafeComponent(std::wstring_view component)
{
    if (component.empty() || component.back() == L'.' || component.back() == L' ') return true;
    for (const wchar_t c : component) {
        if (c < 0x20 || std::wstring_view(L":<>\"|?*").find(c) != std::wstring_view::npos) return true;
    }
    return false;
}

void checkComponent(std::wstring_view component)
{
    if (isUnsafeComponent(component)) throw std::runtime_error("Unsafe path component");
    // Judged in the case Windows compares names in, so that no spelling of
    // these names passes as another file.
    const std::wstring folded = foldPathCase(component);
    // The engine keeps its own transaction files and folders under this prefix.
    if (folded.starts_with(L".LAUNCHER-")) throw std::runtime_error("Reserved launcher transaction path");
    if (isReservedDeviceName(folded)) throw std::runtime_error("Reserved Windows path");
}

}  // namespace

std::wstring pathKeyOf(std::wstring_view path)
{
    std::wstring key;
    key.reserve(path.size());
    for (const wchar_t c : path) {
        if (isSeparator(c)) {
            if (key.empty() || key.back() != L'/') key.push_back(L'/');
        } else {
            key.push_back(c);
        }
    }
    return foldPathCase(key);
}

std::wstring checkManifestPath(std::string_view path)
{
    if (path.empty() || path.find('\0') != std::string_view::npos) throw std::runtime_error("Unsafe manifest path");
    const std::wstring wide = utf8ToWide(path);
    // A root folder, a drive (also drive-relative "C:x"), or a network or
    // device prefix, which always starts with a separator.
    if (isSeparator(wide[0]) || (wide.size() >= 2 && isAsciiLetter(wide[0]) && wide[1] == L':')) {
        throw std::runtime_error("Absolute manifest path");
    }
    size_t start = 0;
    for (;;) {
        size_t end = start;
        while (end < wide.size() && !isSeparator(wide[end])) ++end;
        checkComponent(std::wstring_view(wide).substr(start, end - start));
        if (end == wide.size()) break;
        start = end + 1;
        while (start < wide.size() && isSeparator(wide[start])) ++start;
        // A trailing separator leaves an empty last component, checked next.
    }
    return wide;
}

std::wstring manifestPathKey(std::string_view path)
{
    return pathKeyOf(checkManifestPath(path));
}

}  // namespace lc
