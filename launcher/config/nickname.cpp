/*
 * Shapes typed text into capitalised words joined by single underscores, and separately judges or
 * classifies a finished nickname. The two checks compare the text exactly as given, so it has to
 * be normalised before them. Normalising does not promise a valid result: one word or three words
 * come out shaped but are still refused.
 */
#include "launcher/config/nickname.h"

#include <array>

namespace lc {
namespace {

// Exempt from the rule and kept in lower case: normalising would otherwise
// capitalise it into a nickname the rule refuses.
constexpr std::wstring_view kExemptNickname = L"quietfern";
constexpr std::wstring_view kExemptCapitalised = L"Quietfern";

struct SpecialNickname {
    std::wstring_view name;
    int kind;
};

constexpr std::array<SpecialNickname, 5> kSpecialNicknames{{
    {kExemptNickname, 4},
    {L"Vesna_Korolyova", 1},
    {L"Arkady_Tumanov", 2},
    {L"Lev_Serebrov", 3},
    {L"Mira_Serebrova", 3},
}};

bool isSeparator(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'_';
}
bool isAsciiUpper(wchar_t c)
{
    return c >= L'A' && c <= L'Z';
}
bool isAsciiLower(wchar_t c)
{
    return c >= L'a' && c <= L'z';
}
bool isAsciiLetter(wchar_t c)
{
    return isAsciiUpper(c) || isAsciiLower(c);
}

}  // namespace

std::wstring normalizeNickname(std::wstring_view text)
{
    std::wstring out;
    out.reserve(text.size());
    bool wordStart = true;
    for (wchar_t c : text) {
        if (isSeparator(c)) {
            // Leading separators vanish and a run becomes one underscore, so " ivan _PETROV" gives
            // "Ivan_Petrov". A trailing separator stays as an underscore, which the validity check
            // then refuses.
            if (!out.empty() && out.back() != L'_') out.push_back(L'_');
            wordStart = true;
            continue;
        }
        if (isAsciiUpper(c)) c = static_cast<wchar_t>(c - L'A' + L'a');
        if (wordStart && isAsciiLower(c)) c = static_cast<wchar_t>(c - L'a' + L'A');
        out.push_back(c);
        wordStart = false;
    }
    if (out == kExemptCapitalised) return std::wstring(kExemptNickname);
    return out;
}

bool isValidNickname(std::wstring_view text)
{
    if (text == kExemptNickname) return true;
    if (text.size() < 5 || text.size() > 24) return false;
    const size_t underscore = text.find(L'_');
    // Each side needs two characters, so "Ab_Cd" is the shortest pass. Only the first underscore
    // is found here; a second one fails the letter test below.
    if (underscore == std::wstring_view::npos || underscore < 2 || text.size() - underscore - 1 < 2) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (i != underscore && !isAsciiLetter(text[i])) return false;
    }
    return true;
}

int specialNicknameKind(std::wstring_view text)
{
    for (const auto& special : kSpecialNicknames) {
        if (text == special.name) return special.kind;
    }
    return 0;
}

}  // namespace lc
