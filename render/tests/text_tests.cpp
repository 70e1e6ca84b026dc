/*
 * Checks text drawing and measuring against DirectWrite: which formats the renderer hands out,
 * where glyphs land, what measures return, and how the font loader and its enumerator keep the COM
 * contracts. Drawing tests capture a frame and count light pixels in rectangles; five layout units
 * make one pixel, so a box at x 100 starts at pixel 20. Where glyph shapes decide a value, the
 * checks use bounds or compare two results.
 */
#include <gtest/gtest.h>

#include "render/font_files.h"
#include "render/font_loader.h"
#include "render_test_support.h"

namespace {

using namespace lc::rendertest;

TEST(RendererText, PrivateCollectionHoldsTheShippedFamily)
{
    // Declared first and so destroyed last: the renderer and the interface pointers below go while
    // the apartment object still exists.
    const lc::ComApartment com(COINIT_APARTMENTTHREADED);
    auto renderer = smallCapture();
    IDWriteTextFormat* format = renderer->textFormat(40, false);
    lc::ComPtr<IDWriteFontCollection> collection;
    ASSERT_EQ(format->GetFontCollection(&collection), S_OK);
    UINT32 index = 0;
    BOOL exists = FALSE;
    // FindFamilyName also returns S_OK for a family it does not find, so exists must be checked
    // before index means anything.
    ASSERT_EQ(collection->FindFamilyName(lc::fontFiles().family.c_str(), &index, &exists), S_OK);
    EXPECT_TRUE(exists);
    lc::ComPtr<IDWriteFontFamily> family;
    ASSERT_EQ(collection->GetFontFamily(index, &family), S_OK);
    EXPECT_GE(family->GetFontCount(), 2u);  // Wine adds simulated faces
    wchar_t locale[32]{};
    format->GetLocaleName(locale, 32);
    EXPECT_STREQ(locale, L"ru-ru");
    EXPECT_EQ(format->GetWordWrapping(), DWRITE_WORD_WRAPPING_NO_WRAP);
}

TEST(RendererText, FormatsAreCachedPerCentiSizeAndWeight)
{
    const lc::ComApartment com(COINIT_APARTMENTTHREADED);
    auto renderer = smallCapture();
    // The expected cache key is the size cut to hundredths: 42.004 and 42.009 both give 4200 and
    // share one format, while 42.01 gives 4201. Rounding to nearest would split the first two.
    IDWriteTextFormat* first = renderer->textFormat(42.004f, false);
    EXPECT_EQ(renderer->textFormat(42.009f, false), first);
    // The shared format keeps the size of the request that created it, so 42.009 is served at
    // 42.004.
    EXPECT_FLOAT_EQ(first->GetFontSize(), 42.004f);
    IDWriteTextFormat* bold = renderer->textFormat(42.004f, true);
    EXPECT_NE(bold, first);
    EXPECT_EQ(bold->GetFontWeight(), DWRITE_FONT_WEIGHT_BOLD);
    EXPECT_EQ(first->GetFontWeight(), DWRITE_FONT_WEIGHT_NORMAL);
    EXPECT_NE(renderer->textFormat(42.01f, false), first);
}

TEST(RendererText, CyrillicDrawsInBothWeights)
{
    const lc::ComApartment com(COINIT_APARTMENTTHREADED);
    auto renderer = smallCapture();
    const std::wstring text = L"Привет, игрок";
    const lc::PixelFrame frame = captureFrame(*renderer, [&](lc::Renderer& r) {
        r.drawText(text, {100, 100, 3400, 400}, 200, L"#FFFFFF", false, DWRITE_TEXT_ALIGNMENT_LEADING, false, 0);
        r.drawText(text, {100, 700, 3400, 400}, 200, L"#FFFFFF", true, DWRITE_TEXT_ALIGNMENT_LEADING, false, 0);
    });
    // The boxes span y 100 to 500 and 700 to 1100, which is pixel rows 20 to 100 and 140 to 220,
    // so neither count includes the other line.
    const int regular = lightPixels(frame, 20, 20, 700, 100);
    const int bold = lightPixels(frame, 20, 140, 700, 220);
    EXPECT_GT(regular, 300);
    EXPECT_GT(bold, regular * 5 / 4);  // heavier strokes
    EXPECT_EQ(lightPixels(frame, 0, 240, 720, 480), 0);
    EXPECT_LT(renderer->measureTextWidth(text, 200, false), renderer->measureTextWidth(text, 200, true));
}

TEST(RendererText, AlignmentPlacesTheLineInTheBox)
{
    const lc::ComApartment com(COINIT_APARTMENTTHREADED);
    auto renderer = smallCapture();
    const lc::PixelFrame frame = captureFrame(*renderer, [](lc::Renderer& r) {
        r.drawText(L"Ж", {0, 0, 3600, 400}, 300, L"#FFFFFF", true, DWRITE_TEXT_ALIGNMENT_TRAILING, false, 0);
        r.drawText(L"Ж", {0, 800, 3600, 400}, 300, L"#FFFFFF", true, DWRITE_TEXT_ALIGNMENT_CENTER, false, 0);
    });
    // A 300-unit font is 60 pixels high, so one letter pushed against the right edge at pixel 720
    // fits in the last 120 columns and leaves the rest dark.
    EXPECT_GT(lightPixels(frame, 600, 0, 720, 80), 100);  // trailing: right end
    EXPECT_EQ(lightPixels(frame, 0, 0, 600, 80), 0);
    EXPECT_GT(lightPixels(frame, 320, 160, 400, 240), 100);  // centre
    EXPECT_EQ(lightPixels(frame, 0, 160, 300, 240), 0);
}

TEST(RendererText, TextOutsideItsBoxIsClippedNotWrappedOrEllipsised)
{
    const lc::ComApartment com(COINIT_APARTMENTTHREADED);
    auto renderer = smallCapture();
    const std::wstring longText = L"Сервер Тревалон ждёт игроков каждый день";
    const lc::PixelFrame frame = captureFrame(*renderer, [&](lc::Renderer& r) {
        // No wrap: one line, cut at the right edge of the box (x 1000 = pixel 200).
        r.drawText(longText, {0, 0, 1000, 300}, 150, L"#FFFFFF", false, DWRITE_TEXT_ALIGNMENT_LEADING, false, 0);
        // Wrap: lines below the box's bottom (y 1400 = pixel 280) are cut.
        r.drawText(longText, {0, 1000, 1000, 400}, 150, L"#FFFFFF", false, DWRITE_TEXT_ALIGNMENT_LEADING, true, 200);
    });
    EXPECT_GT(lightPixels(frame, 0, 0, 200, 60), 200);
    EXPECT_EQ(lightPixels(frame, 200, 0, 720, 200, 60), 0);  // nothing past the edge
    EXPECT_EQ(lightPixels(frame, 0, 60, 200, 200, 60), 0);   // and no second line
    EXPECT_GT(lightPixels(frame, 0, 200, 200, 240), 100);    // first wrapped line
    // At 200 units, or 40 pixels, per line the 400-unit box holds exactly two lines; a third would
    // begin at row 280, where the next check wants darkness.
    EXPECT_GT(lightPixels(frame, 0, 240, 200, 280), 100);    // second, 200 units lower
    EXPECT_EQ(lightPixels(frame, 0, 280, 720, 480, 60), 0);  // nothing below the box
}

TEST(RendererText, MeasuresCountBlanksAndWrappedLines)
{
    const lc::ComApartment com(COINIT_APARTMENTTHREADED);
    auto renderer = smallCapture();
    EXPECT_GT(renderer->measureTextWidth(L" ", 64, false), 0.0f);
    EXPECT_EQ(renderer->measureTextWidth(L"", 64, false), 0.0f);
    // The trailing blank must widen the result. DirectWrite's plain layout width leaves trailing
    // whitespace out, so that metric alone would fail here.
    EXPECT_GT(renderer->measureTextWidth(L"Имя ", 64, false), renderer->measureTextWidth(L"Имя", 64, false));
    const float oneLine = renderer->measureTextHeight(L"Имя", 2000, 64, false);
    EXPECT_GT(oneLine, 60.0f);
    const float wrapped = renderer->measureTextHeight(L"Имя Фамилия Имя Фамилия Имя Фамилия", 300, 64, false);
    // Two lines of equal height would reach only 2.0 times oneLine, so the factor demands at least
    // three lines.
    EXPECT_GT(wrapped, oneLine * 2.5f);
}

TEST(RendererText, RememberedMeasuresKeepTextSizeWeightAndWidthApart)
{
    // Each measure is asked twice: the second answer comes from memory and
    // must still be the one of its own text, size, weight and width.
    const lc::ComApartment com(COINIT_APARTMENTTHREADED);
    auto renderer = smallCapture();
    const std::wstring text = L"Имя Фамилия Имя Фамилия";
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        EXPECT_LT(renderer->measureTextWidth(text, 64, false), renderer->measureTextWidth(text, 64, true));
        EXPECT_LT(renderer->measureTextWidth(text, 40, true), renderer->measureTextWidth(text, 64, true));
        EXPECT_LT(renderer->measureTextWidth(L"Имя", 64, true), renderer->measureTextWidth(text, 64, true));
        EXPECT_GT(renderer->measureTextHeight(text, 300, 64, false), renderer->measureTextHeight(text, 3000, 64, false));
    }
    // The two passes make 16 calls but ask six distinct questions: four widths (text at 64
    // regular, 64 bold and 40 bold, the short name at 64 bold) and two heights (box widths 300 and
    // 3000). A lower count would mean different questions share an entry.
    EXPECT_EQ(renderer->cachedMeasurementCount(), 6u);
}

TEST(FontEnumerator, WalksTheFileListOnceThenHasNoCurrentFile)
{
    lc::ComPtr<IDWriteFactory> factory;
    ASSERT_EQ(DWriteCreateFactory(DWRITE_FACTORY_TYPE_ISOLATED, __uuidof(IDWriteFactory),
                                  reinterpret_cast<IUnknown**>(factory.GetAddressOf())),
              S_OK);
    lc::ComPtr<lc::FontLoader> loader;
    loader = lc::adoptCom(new lc::FontLoader(lc::fontFilePaths(shippedAssets())));
    lc::ComPtr<IDWriteFontFileEnumerator> enumerator;
    const std::uint32_t key = 1;
    ASSERT_EQ(loader->CreateEnumeratorFromKey(factory.Get(), &key, sizeof key, &enumerator), S_OK);
    BOOL hasCurrent = FALSE;
    // One round for each of the two files expected; the enumerator starts before the first file,
    // so MoveNext comes before any read.
    for (int file = 0; file < 2; ++file) {
        ASSERT_EQ(enumerator->MoveNext(&hasCurrent), S_OK);
        EXPECT_TRUE(hasCurrent);
        lc::ComPtr<IDWriteFontFile> current;
        EXPECT_EQ(enumerator->GetCurrentFontFile(&current), S_OK);
        EXPECT_NE(current, nullptr);
    }
    EXPECT_EQ(enumerator->MoveNext(&hasCurrent), S_OK);
    EXPECT_FALSE(hasCurrent);
    // Starts as a bogus non-null address so that the null check proves the call cleared it; a
    // ComPtr would try to release that address.
    IDWriteFontFile* none = reinterpret_cast<IDWriteFontFile*>(1);
    EXPECT_EQ(enumerator->GetCurrentFontFile(&none), E_FAIL);
    EXPECT_EQ(none, nullptr);
}

TEST(FontLoader, AnswersOnlyForItsOwnInterfaces)
{
    lc::ComPtr<lc::FontLoader> loader;
    loader = lc::adoptCom(new lc::FontLoader({}));
    EXPECT_EQ(loader->QueryInterface(__uuidof(IUnknown), nullptr), E_POINTER);
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(loader->QueryInterface(__uuidof(IDWriteFontFileEnumerator), &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    for (const IID& id : {__uuidof(IUnknown), __uuidof(IDWriteFontCollectionLoader)}) {
        EXPECT_EQ(loader->QueryInterface(id, &out), S_OK);
        EXPECT_EQ(out, static_cast<IDWriteFontCollectionLoader*>(loader.Get()));
        // Gives back the reference QueryInterface added; the remaining 1 is the one loader itself
        // holds.
        EXPECT_EQ(loader->Release(), 1u);
    }
}

TEST(FontLoader, MissingFontFileFailsTheRendererWithTheGraphicsError)
{
    const lc::ComApartment com(COINIT_APARTMENTTHREADED);
    lc::testing::TempFolder empty;
    try {
        lc::Renderer renderer(empty.path(), nullptr, 100, 100);
        // Under Wine the renderer may be built without its font files, so reaching this line fails
        // the test only elsewhere; a thrown message is checked on both.
        if (!underWine()) ADD_FAILURE() << "a renderer without its fonts was built";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()).rfind("Windows graphics error ", 0), 0u) << error.what();
    }
}

}  // namespace
