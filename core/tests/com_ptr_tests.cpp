#include <gtest/gtest.h>

#include <unknwn.h>

#include <utility>

#include "core/com_ptr.h"

namespace {

// A COM object whose reference count the test can read.
class Counted final : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --references;
        if (left == 0) *destroyed = true;
        return left;
    }

    ULONG references = 1;
    bool* destroyed = nullptr;
};

TEST(ComPtr, AdoptingTakesTheFirstReferenceAndCopiesShare)
{
    bool destroyed = false;
    Counted object;
    object.destroyed = &destroyed;
    {
        lc::ComPtr<Counted> owner = lc::adoptCom(&object);
        EXPECT_EQ(object.references, 1u);
        {
            lc::ComPtr<Counted> copy = owner;
            lc::ComPtr<IUnknown> base = owner;
            EXPECT_EQ(object.references, 3u);
            lc::ComPtr<Counted> moved = std::move(copy);
            EXPECT_EQ(copy, nullptr);
            EXPECT_EQ(object.references, 3u);
        }
        EXPECT_EQ(object.references, 1u);
        object.AddRef();
        lc::ComPtr<Counted> second;
        second.Attach(&object);  // takes over the reference just added, adds none
        EXPECT_EQ(object.references, 2u);
        // An out parameter slot releases what it held before it is written.
        Counted** slot = &second;
        EXPECT_EQ(*slot, nullptr);
        EXPECT_EQ(object.references, 1u);
        EXPECT_FALSE(destroyed);
    }
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(object.references, 0u);
}

}  // namespace
