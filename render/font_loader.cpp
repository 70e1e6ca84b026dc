#include "render/font_loader.h"

#include <utility>

namespace lc {
namespace {

// Shared by both classes: they answer for IUnknown and their one interface.
template <class Interface, class Object>
HRESULT queryOwnInterface(Object* self, REFIID id, void** out)
{
    if (!out) return E_POINTER;
    if (id == __uuidof(IUnknown) || id == __uuidof(Interface)) {
        *out = static_cast<Interface*>(self);
        self->AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

}  // namespace

FontLoader::FontLoader(std::vector<std::wstring> files) : files_(std::move(files))
{
}

HRESULT FontLoader::QueryInterface(REFIID id, void** out)
{
    return queryOwnInterface<IDWriteFontCollectionLoader>(this, id, out);
}

ULONG FontLoader::AddRef()
{
    return static_cast<ULONG>(++references_);
}

ULONG FontLoader::Release()
{
    const LONG left = --references_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

HRESULT FontLoader::CreateEnumeratorFromKey(IDWriteFactory* factory, const void*, UINT32,
                                            IDWriteFontFileEnumerator** enumerator)
{
    if (!enumerator) return E_POINTER;
    // The key is not read: every collection made from this loader is the same two files.
    *enumerator = new FontEnumerator(factory, files_);
    return S_OK;
}

FontEnumerator::FontEnumerator(IDWriteFactory* factory, std::vector<std::wstring> files)
    : factory_(factory), files_(std::move(files))
{
}

HRESULT FontEnumerator::QueryInterface(REFIID id, void** out)
{
    return queryOwnInterface<IDWriteFontFileEnumerator>(this, id, out);
}

ULONG FontEnumerator::AddRef()
{
    return static_cast<ULONG>(++references_);
}

ULONG FontEnumerator::Release()
{
    const LONG left = --references_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

HRESULT FontEnumerator::MoveNext(BOOL* hasCurrent)
{
    if (!hasCurrent) return E_POINTER;
    current_.Reset();
    *hasCurrent = FALSE;
    if (next_ >= files_.size()) return S_OK;
    const std::wstring& path = files_[next_++];
    if (!factory_) return E_POINTER;
    const HRESULT hr = factory_->CreateFontFileReference(path.c_str(), nullptr, &current_);
    if (FAILED(hr)) {
        // A failed call may leave anything in its out slot: it is dropped
        // without being released.
        current_.Detach();
        return hr;
    }
    *hasCurrent = TRUE;
    return S_OK;
}

HRESULT FontEnumerator::GetCurrentFontFile(IDWriteFontFile** file)
{
    if (!file) return E_POINTER;
    if (!current_) {
        *file = nullptr;
        return E_FAIL;
    }
    // The caller receives a reference of its own.
    *file = ComPtr<IDWriteFontFile>(current_).Detach();
    return S_OK;
}

}  // namespace lc
