/*
 * Table-driven checks pin how typed text becomes a nickname, which nicknames are accepted and
 * which exact texts get a special number. normalizeNickname comes first in that path;
 * isValidNickname and specialNicknameKind then judge its result as it stands. The last validity
 * test and the last special-name test run the functions together, so a change to one that no
 * longer suits another shows up here.
 */
#include <gtest/gtest.h>

#include "core/text.h"
#include "launcher/config/nickname.h"

namespace {

// Gives the typed text as UTF-8 for the failure message, so a failing row can be told by its
// input.
std::string shown(const std::wstring& text)
{
    return lc::wideToUtf8(text);
}

// A run of blanks, tabs and "_" becomes one "_", except at the start, where it is dropped. In the
// first row the leading blank goes, two tabs give one "_" and the trailing blank stays as "_".
// "quietfern" typed in any letter case comes out lower-case, but "quietfern_" is no longer that
// exact word and gets its capital.
TEST(NormalizeNickname, TurnsTypedTextIntoNameSurnameForm)
{
    struct Case {
        std::wstring typed;
        std::wstring normalised;
    } cases[] = {
        {L" gleb\t\tZVEZDIN ", L"Gleb_Zvezdin_"},
        {L"semen_ulitin", L"Semen_Ulitin"},
        {L"gleb2zvezdin", L"Gleb2zvezdin"},  // no capital after a digit
        {L"__gleb   zvezdin", L"Gleb_Zvezdin"},
        {L"gleb _ \t_zvezdin", L"Gleb_Zvezdin"},
        {L"o'neil mcgregor", L"O'neil_Mcgregor"},
        {L"глеб звездин", L"глеб_звездин"},  // Cyrillic passes unchanged, no capital
        {L"ГЛЕБ ЗВЕЗДИН", L"ГЛЕБ_ЗВЕЗДИН"},  // nor lowered
        {L"глеб zvezdin", L"глеб_Zvezdin"},  // mixed scripts: only the Latin word gets a capital
        {L"gLEb", L"Gleb"},
        {L"QUIETFERN", L"quietfern"},
        {L"quietfern", L"quietfern"},
        {L"Quietfern", L"quietfern"},
        {L"quietfern_", L"Quietfern_"},
        {L"", L""},
        {L" \t_", L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lc::normalizeNickname(c.typed), c.normalised) << shown(c.typed);
    }
}

// Two parts of at least two ASCII letters surround a single "_", which makes five units the
// shortest such name; 24 units is the longest. The one word without "_" that passes is
// "quietfern", in lower case.
TEST(IsValidNickname, AcceptsOnlyNameSurnameOfAsciiLetters)
{
    struct Case {
        std::wstring nickname;
        bool valid;
    } cases[] = {
        {L"Gleb_Zvezdin", true},
        {L"Semen_Ulitin", true},
        {L"Ab_Cd", true},
        {L"ab_cd", true},  // letter case is the normaliser's business
        {L"quietfern", true},
        {L"Abcdefghijk_Lmnopqrstuv", true},   // 23 units
        {L"Abcdefghijk_Lmnopqrstuvw", true},  // 24 units
        {L"Quietfern", false},
        {L"QUIETFERN", false},
        {L"A_Bcdef", false},   // one letter before the "_"
        {L"Abcdef_G", false},  // one letter after it
        {L"Gleb__Zvezdin", false},
        {L"Gleb_Zvez_din", false},
        {L"Gleb Zvezdin", false},
        {L"Gleb_Zvezdin2", false},
        {L"1Gleb_Zvezdin", false},
        {L"GlebZvezdin", false},  // no "_"
        {L"_GlebZvezdin", false},
        {L"GlebZvezdin_", false},
        {L"Ab_C", false},                       // four units
        {L"Abcdefghijk_Lmnopqrstuvwx", false},  // 25 units
        {L"Глеб_Звездин", false},
        {L"Gleb_Звездин", false},
        {L"Glеb_Zvezdin", false},  // a Cyrillic "е" among Latin letters
        {L"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lc::isValidNickname(c.nickname), c.valid) << shown(c.nickname);
    }
}

// L"ab cd" becomes "Ab_Cd", the shortest valid form, and L"QuietFern" becomes the accepted
// lower-case word.
TEST(IsValidNickname, NormalisedTypingOfAValidNameIsValid)
{
    for (const wchar_t* typed : {L"gleb zvezdin", L"  SEMEN\tULITIN", L"ab cd", L"QuietFern"}) {
        EXPECT_TRUE(lc::isValidNickname(lc::normalizeNickname(typed))) << shown(typed);
    }
    // A trailing separator leaves a trailing "_", which the rule refuses.
    EXPECT_FALSE(lc::isValidNickname(lc::normalizeNickname(L"gleb zvezdin ")));
}

// Kind 0 means an ordinary nickname, and two names share kind 3. The lookup does not normalise its
// input, so "vesna_korolyova" gives 0.
TEST(SpecialNicknameKind, MatchesExactTextOnly)
{
    struct Case {
        std::wstring nickname;
        int kind;
    } cases[] = {
        {L"quietfern", 4},      {L"Quietfern", 0},     {L"QUIETFERN", 0},      {L"Vesna_Korolyova", 1},
        {L"Arkady_Tumanov", 2}, {L"Lev_Serebrov", 3},  {L"Mira_Serebrova", 3}, {L"vesna_korolyova", 0},
        {L"LEV_SEREBROV", 0},   {L"Lev_Serebrov_", 0}, {L"Gleb_Zvezdin", 0},   {L"", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lc::specialNicknameKind(c.nickname), c.kind) << shown(c.nickname);
    }
}

// A listed name that normalisation changed could not be reached by typing it, since the lookup
// needs the exact text.
TEST(SpecialNicknameKind, ListedNicknamesFollowTheRule)
{
    for (const wchar_t* name : {L"Vesna_Korolyova", L"Arkady_Tumanov", L"Lev_Serebrov", L"Mira_Serebrova"}) {
        EXPECT_TRUE(lc::isValidNickname(name)) << shown(name);
        EXPECT_EQ(lc::normalizeNickname(name), name) << shown(name);
    }
}

}  // namespace
