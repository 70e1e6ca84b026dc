#include "install/release_revision.h"

namespace lc {
namespace {

// Builds published before this moment used another scheme and never count.
constexpr std::string_view kFloor = "20261123-173342";
constexpr std::size_t kTimestampLength = 15;
constexpr std::size_t kLongestVersion = 128;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

}  // namespace

bool isReleaseRevision(std::string_view text)
{
    if (text.size() < kTimestampLength + 2 || text[8] != '-' || text[15] != '-') return false;
    for (std::size_t i = 0; i < kTimestampLength; ++i)
        if (i != 8 && !isDigit(text[i])) return false;
    return text.substr(0, kTimestampLength) >= kFloor;
}

bool revisionAtLeast(std::string_view a, std::string_view b)
{
    if (!isReleaseRevision(a)) return false;
    if (!isReleaseRevision(b)) return true;
    if (a >= b) return true;
    // A "tvl-" build counts as new as the "vorn-" build of the same moment
    // (the reverse already holds by byte order).
    const auto tagA = a.substr(kTimestampLength + 1);
    const auto tagB = b.substr(kTimestampLength + 1);
    return a.substr(0, kTimestampLength) == b.substr(0, kTimestampLength) && tagA.starts_with("tvl-") &&
           tagB.starts_with("vorn-");
}

std::string manifestVersion(const nlohmann::json& document)
{
    if (!document.is_object()) return {};
    const auto found = document.find("version");
    if (found == document.end() || !found->is_string()) return {};
    const auto& text = found->get_ref<const std::string&>();
    if (text.size() > kLongestVersion) return {};
    for (const unsigned char c : text)
        if (c < 32 || c == 127) return {};
    return text;
}

}  // namespace lc
