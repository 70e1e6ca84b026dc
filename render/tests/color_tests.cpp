#include <gtest/gtest.h>

#include "render/color.h"

namespace {

struct ColorCase {
    const wchar_t* text;
    float r, g, b, a;
};

TEST(ParseColor, ReadsEveryFormAsOneHexNumber)
{
    const ColorCase cases[] = {
        {L"#80FF0000", 1, 0, 0, 128 / 255.0f},  // alpha first
        {L"FF0000", 1, 0, 0, 1},                // without '#'
        {L"#00FF00", 0, 1, 0, 1},
        {L"#1E90FF", 0x1E / 255.0f, 0x90 / 255.0f, 1, 1},
        {L"00000000", 0, 0, 0, 0},             // eight digits without '#': alpha 0
        {L"", 0, 0, 0, 0},                     // empty: transparent
        {nullptr, 0, 0, 0, 0},                 // null: transparent
        {L"#FFF", 0, 15 / 255.0f, 1, 1},       // short forms are not expanded
        {L"##FF0000", 0, 0, 0, 1},             // reading stops at the second '#'
        {L"#FFFFFFFFF", 1, 1, 1, 1},           // nine digits saturate, alpha stays opaque
        {L"#zz", 0, 0, 0, 1},                  // no digits: 0, opaque
        {L"#12GG34", 0, 0, 0x12 / 255.0f, 1},  // stops at the first non-digit
        {L"#", 0, 0, 0, 1},
        {L"0x00FF00", 0, 1, 0, 0},  // wcstoul's 0x prefix; eight characters: alpha 0
        {L" #00FF00", 0, 0, 0, 0},  // a blank first: "#" stays and stops the reading
    };
    for (const ColorCase& c : cases) {
        const D2D1_COLOR_F colour = lc::parseColor(c.text);
        const char* label = c.text ? "text case" : "null";
        SCOPED_TRACE(::testing::Message() << label << " #" << (&c - cases));
        EXPECT_FLOAT_EQ(colour.r, c.r);
        EXPECT_FLOAT_EQ(colour.g, c.g);
        EXPECT_FLOAT_EQ(colour.b, c.b);
        EXPECT_FLOAT_EQ(colour.a, c.a);
    }
}

TEST(CheckGraphics, PassesSuccessAndNamesFailuresInUnsignedDecimal)
{
    EXPECT_NO_THROW(lc::checkGraphics(S_OK));
    EXPECT_NO_THROW(lc::checkGraphics(S_FALSE));
    const std::pair<HRESULT, const char*> failures[] = {
        {static_cast<HRESULT>(0x8899000C), "Windows graphics error 2291728396"},
        {E_FAIL, "Windows graphics error 2147500037"},
    };
    for (const auto& [hr, message] : failures) {
        try {
            lc::checkGraphics(hr);
            ADD_FAILURE() << "no exception for " << message;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), message);
        }
    }
}

}  // namespace
