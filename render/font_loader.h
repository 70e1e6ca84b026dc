#pragma once
// The two COM classes through which DirectWrite reads the shipped font files
// instead of the fonts installed in Windows: a collection loader that ignores
// its key, and an enumerator over the same file list.
#include <dwrite.h>

#include <string>
#include <vector>

#include "core/com_ptr.h"

namespace lc {

class FontLoader final : public IDWriteFontCollectionLoader {
public:
    // Starts with one reference, owned by the caller.
    explicit FontLoader(std::vector<std::wstring> files);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE CreateEnumeratorFromKey(IDWriteFactory* factory, const void* key, UINT32 keySize,
                                                      IDWriteFontFileEnumerator** enumerator) override;

private:
    ~FontLoader() = default;

    // Plain count: DirectWrite calls it on the thread that builds the collection.
    LONG references_ = 1;
    std::vector<std::wstring> files_;
};

class FontEnumerator final : public IDWriteFontFileEnumerator {
public:
    FontEnumerator(IDWriteFactory* factory, std::vector<std::wstring> files);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE MoveNext(BOOL* hasCurrent) override;
    HRESULT STDMETHODCALLTYPE GetCurrentFontFile(IDWriteFontFile** file) override;

private:
    ~FontEnumerator() = default;

    LONG references_ = 1;
    ComPtr<IDWriteFactory> factory_;
    ComPtr<IDWriteFontFile> current_;
    std::vector<std::wstring> files_;
    unsigned long long next_ = 0;
};

}  // namespace lc
