/*
 * Table-driven checks of the text helpers: strict and lenient UTF-8 decoding, UTF-8 encoding,
 * in-place replacement and command-line quoting. The strict decoder must throw on input that the
 * lenient one repairs with U+FFFD.
 */
#include <gtest/gtest.h>

#include "core/text.h"

namespace {

TEST(Utf8ToWide, ConvertsValidTextAndEmpty)
{
    EXPECT_EQ(lc::utf8ToWide(""), L"");
    EXPECT_EQ(lc::utf8ToWide("Игрок_Name"), L"Игрок_Name");
    // U+1F600 takes four UTF-8 bytes and becomes a surrogate pair, because wchar_t holds 16 bits
    // on Windows.
    EXPECT_EQ(lc::utf8ToWide("\xF0\x9F\x98\x80"), std::wstring(L"\xD83D\xDE00"));
}

TEST(Utf8ToWide, RefusesIllFormedInput)
{
    const char* cases[] = {
        "\xFF",              // never valid
        "\xC0\xAF",          // overlong '/'
        "\xED\xA0\x80",      // encoded surrogate
        "\x80",              // stray continuation byte
        "ab\xE2\x82",        // truncated sequence
        "\xF4\x90\x80\x80",  // beyond U+10FFFF
    };
    for (const char* text : cases) {
        try {
            lc::utf8ToWide(text);
            // PrintToString escapes the ill-formed bytes, so the failure message stays readable.
            ADD_FAILURE() << "accepted " << testing::PrintToString(std::string(text));
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Invalid UTF-8");
        }
    }
}

TEST(Utf8ToWideLenient, KeepsValidTextAndReplacesIllFormedBytes)
{
    // The literal "\xFF" "cd" is split because a hex escape takes every hex digit after it;
    // unsplit, c and d would become part of the escape.
    const struct {
        const char* text;
        std::wstring expected;
    } cases[] = {
        {"", L""},
        {"Нет связи", L"Нет связи"},
        {"ab\xFF" "cd", L"ab\xFFFD" L"cd"},
        {"\x80", L"\xFFFD"},
        {"Ошибка \xFE", L"Ошибка \xFFFD"},
    };
    for (const auto& c : cases) EXPECT_EQ(lc::utf8ToWideLenient(c.text), c.expected) << c.text;
}

TEST(WideToUtf8, ReplacesLoneSurrogatesAndNeverFails)
{
    EXPECT_EQ(lc::wideToUtf8(L""), "");
    // EF BF BD is U+FFFD in UTF-8, the replacement for a surrogate without its partner.
    EXPECT_EQ(lc::wideToUtf8(std::wstring(1, wchar_t(0xD800))), "\xEF\xBF\xBD");
    EXPECT_EQ(lc::wideToUtf8(L"Сервер 1"), "Сервер 1");
}

TEST(ReplaceAll, DoesNotSearchInsertedText)
{
    // In the first case the replacement contains the searched text, so a search that resumed
    // inside the insertion would never end.
    struct Case {
        std::wstring text, find, replacement, expected;
    } cases[] = {
        {L"{host}:{host}", L"{host}", L"\"{host}\"", L"\"{host}\":\"{host}\""},
        {L"-n {nickname}", L"{nickname}", L"\"A_B\"", L"-n \"A_B\""},
        {L"nothing here", L"{port}", L"7777", L"nothing here"},
        {L"{port}{port}", L"{port}", L"", L""},
    };
    for (auto& c : cases) {
        std::wstring text = c.text;
        lc::replaceAll(text, c.find, c.replacement);
        EXPECT_EQ(text, c.expected) << lc::wideToUtf8(c.text);
    }
}

TEST(QuoteArgument, FollowsTheCommandLineParserRules)
{
    struct Case {
        std::wstring argument, expected;
    } cases[] = {
        {L"", L"\"\""},
        {L"plain", L"\"plain\""},
        {L"C:\\Games\\GTA San Andreas", L"\"C:\\Games\\GTA San Andreas\""},
        {L"C:\\Games\\", L"\"C:\\Games\\\\\""},
        {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
        {L"a\\\\\"b", L"\"a\\\\\\\\\\\"b\""},
        {L"a\\b", L"\"a\\b\""},
    };
    for (auto& c : cases) EXPECT_EQ(lc::quoteArgument(c.argument), c.expected) << lc::wideToUtf8(c.argument);
}

}  // namespace
