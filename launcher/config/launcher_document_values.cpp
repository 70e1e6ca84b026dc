/*
 * Checks single document values and returns them in the form the model stores, or throws before
 * the caller has anything to store. The URL reader builds on the text reader and adds a test of
 * the address shape, while colours follow a fixed pattern of their own. Text limits count UTF-16
 * units, so the final length test needs the converted text.
 */
#include "launcher/config/launcher_document_values.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "core/text.h"

namespace lc {
namespace {

using nlohmann::json;

constexpr std::size_t kMaxUrlUnits = 2048;
// UTF-8 needs at most four bytes for one UTF-16 unit's worth of text, so a
// longer text is refused before it is converted at all.
constexpr std::size_t kMaxBytesPerUnit = 4;

[[noreturn]] void fail(const char* prefix, const char* key)
{
    throw std::runtime_error(std::string(prefix) + key);
}

bool hasControlByte(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// Json is deduced as const or mutable, so one body serves both overloads and only a mutable
// document yields rows that can be edited.
template <class Json>
Json& checkedArray(Json& object, const char* key, std::size_t maxRows)
{
    Json& value = object.at(key);
    if (!value.is_array() || value.size() > maxRows) fail("Invalid launcher array: ", key);
    return value;
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isWellFormedUrl(std::string_view url)
{
    if (url.empty()) return true;
    std::string_view rest;
    if (url.starts_with("https://"))
        rest = url.substr(8);
    else if (url.starts_with("http://"))
        rest = url.substr(7);
    else
        return false;
    // The authority ends at the first slash, question mark or hash, or at the end of the text.
    // After the scheme, "host:80/a@b" gives "host:80" and passes because the @ lies in the path;
    // "me@host/a" fails, and "/a" fails for its empty authority.
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    return !authority.empty() && authority.find('@') == std::string_view::npos &&
           url.find_first_of("\\ \t\r\n") == std::string_view::npos;
}

}  // namespace

const json& launcherArray(const json& object, const char* key, std::size_t maxRows)
{
    return checkedArray(object, key, maxRows);
}

json& launcherArray(json& object, const char* key, std::size_t maxRows)
{
    return checkedArray(object, key, maxRows);
}

int32_t launcherInteger(const json& object, const char* key, int64_t minimum, int64_t maximum)
{
    const json& value = object.at(key);
    if (value.is_number_unsigned()) {
        // Above the signed range is above every bound, never a wrapped negative.
        if (value.get<uint64_t>() > static_cast<uint64_t>(maximum)) fail("Launcher integer outside range: ", key);
    } else if (!value.is_number_integer()) {
        fail("Invalid launcher integer: ", key);
    }
    const int64_t number = value.get<int64_t>();
    // Must precede the narrowing cast, which relies on the bounds fitting 32 bits. A port of -1
    // skips the unsigned branch and fails here against the minimum.
    if (number < minimum || number > maximum) fail("Launcher integer outside range: ", key);
    return static_cast<int32_t>(number);
}

std::string launcherText(const json& object, const char* key, std::size_t maxUnits, bool allowEmpty)
{
    std::string text = object.at(key).get<std::string>();
    // For a limit of 160 units, more than 640 bytes fail at once. A text of 200 ASCII letters
    // passes this test and fails the unit count below.
    if (text.size() > maxUnits * kMaxBytesPerUnit || (text.empty() && !allowEmpty) || hasControlByte(text))
        fail("Invalid launcher text: ", key);
    if (utf8ToWide(text).size() > maxUnits) fail("Launcher text too long: ", key);
    return text;
}

std::wstring launcherUrl(const json& object, const char* key)
{
    const std::string url = launcherText(object, key, kMaxUrlUnits, true);
    if (!isWellFormedUrl(url)) throw std::runtime_error("Invalid launcher URL");
    return utf8ToWide(url);
}

std::wstring launcherColor(const json& object)
{
    const std::string color = object.at("color").get<std::string>();
    // The size test comes first, so an empty text never reaches color[0] or begin() + 1.
    if (color.size() != 7 || color[0] != '#' || !std::all_of(color.begin() + 1, color.end(), isHexDigit))
        throw std::runtime_error("Invalid launcher color");
    return utf8ToWide(color);
}

}  // namespace lc
