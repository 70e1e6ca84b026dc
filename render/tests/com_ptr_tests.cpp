#include <gtest/gtest.h>

#include "render/com_ptr.h"
#include "render/font_loader.h"

namespace {

// The loader's count is observable through AddRef/Release's answers.
ULONG countOf(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

TEST(ComPtr, AdoptingTakesTheFirstReferenceAndCopiesShare)
{
    lc::ComPtr<lc::FontLoader> owner = lc::adoptCom(new lc::FontLoader({}));
    lc::FontLoader* raw = owner.Get();
    EXPECT_EQ(countOf(raw), 1u);
    {
        lc::ComPtr<lc::FontLoader> copy = owner;
        lc::ComPtr<IUnknown> base = lc::ComPtr<IDWriteFontCollectionLoader>(owner);
        EXPECT_EQ(countOf(raw), 3u);
        lc::ComPtr<lc::FontLoader> moved = std::move(copy);
        EXPECT_EQ(copy, nullptr);
        EXPECT_EQ(countOf(raw), 3u);
    }
    EXPECT_EQ(countOf(raw), 1u);
    raw->AddRef();
    lc::ComPtr<lc::FontLoader> second;
    second.Attach(raw);  // takes over the reference just added, adds none
    EXPECT_EQ(countOf(raw), 2u);
    // An out parameter slot releases what it held before it is written.
    lc::FontLoader** slot = &second;
    EXPECT_EQ(*slot, nullptr);
    EXPECT_EQ(countOf(raw), 1u);
}

}  // namespace
