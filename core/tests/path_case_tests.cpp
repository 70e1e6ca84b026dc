/*
 * Checks the folding of letter case in paths and the comparison that ignores case alone. Both
 * tests are tables of wide strings with Latin, accented and Cyrillic letters.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/path_case.h"
#include "core/text.h"

namespace {

// Folding goes to upper case. Digits, punctuation and separators come back as they were, and text
// already in upper case is unchanged.
TEST(FoldPathCase, FoldsEveryCasedLetterAndKeepsTheRest)
{
    struct Case {
        std::wstring text;
        std::wstring folded;
    } cases[] = {
        {L"", L""},
        {L"abc xyz [z@] 09_-.~", L"ABC XYZ [Z@] 09_-.~"},
        {L"данные/Файл.txd", L"ДАННЫЕ/ФАЙЛ.TXD"},
        {L"äéøω", L"ÄÉØΩ"},
        {L"ALREADY UPPER", L"ALREADY UPPER"},
    };
    for (const auto& c : cases) EXPECT_EQ(lc::foldPathCase(c.text), c.folded) << lc::wideToUtf8(c.text);
}

// Separators and trailing spaces count as differences, so a caller that wants a/b and a\b to match
// must first bring the slashes into one form.
TEST(SamePathText, EqualApartFromLetterCaseOnly)
{
    struct Case {
        std::wstring a;
        std::wstring b;
        bool same;
    } cases[] = {
        {L"Данные", L"данные", true},
        {L"GTA_SA.EXE", L"gta_sa.exe", true},
        {L"Ärger", L"äRGER", true},
        {L"данные", L"данныe", false},  // the last letter is a Latin e
        {L"a", L"a ", false},
        {L"a/b", L"a\\b", false},  // separators are not letters
        {L"", L"", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lc::samePathText(c.a, c.b), c.same) << lc::wideToUtf8(c.a) << " " << lc::wideToUtf8(c.b);
    }
}

}  // namespace
