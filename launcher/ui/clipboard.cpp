#include "launcher/ui/clipboard.h"

#include <cstring>

#include "core/unique_resource.h"
#include "core/win_error.h"

namespace lc {
namespace {

// The clipboard stays open for one thread at a time until it is closed, so
// every open is paired with its close on every path.
class OpenClipboardScope {
public:
    explicit OpenClipboardScope(HWND owner) : open_(OpenClipboard(owner) != FALSE) {}
    ~OpenClipboardScope()
    {
        if (open_) CloseClipboard();
    }
    OpenClipboardScope(const OpenClipboardScope&) = delete;
    OpenClipboardScope& operator=(const OpenClipboardScope&) = delete;
    bool isOpen() const { return open_; }

private:
    bool open_;
};

// Global memory locked for reading or writing while the object lives.
template <class T>
class GlobalLock {
public:
    explicit GlobalLock(HGLOBAL memory) : memory_(memory), data_(static_cast<T*>(::GlobalLock(memory))) {}
    ~GlobalLock()
    {
        if (data_) GlobalUnlock(memory_);
    }
    GlobalLock(const GlobalLock&) = delete;
    GlobalLock& operator=(const GlobalLock&) = delete;
    T* data() const { return data_; }

private:
    HGLOBAL memory_;
    T* data_;
};

}  // namespace

bool copyToClipboard(HWND owner, std::wstring_view text)
{
    OpenClipboardScope clipboard(owner);
    if (!clipboard.isOpen()) return false;
    checkWin(EmptyClipboard(), "Cannot empty the clipboard");
    const SIZE_T bytes = text.size() * sizeof(wchar_t) + sizeof(wchar_t);
    UniqueGlobalMemory memory(checkWin(GlobalAlloc(GMEM_MOVEABLE, bytes), "Cannot allocate clipboard memory"));
    {
        GlobalLock<wchar_t> lock(memory.get());
        checkWin(lock.data(), "Cannot lock clipboard memory");
        std::memcpy(lock.data(), text.data(), text.size() * sizeof(wchar_t));
        lock.data()[text.size()] = L'\0';
    }
    checkWin(SetClipboardData(CF_UNICODETEXT, memory.get()), "Cannot set the clipboard text");
    memory.release();  // the clipboard owns it now
    return true;
}

std::optional<std::wstring> clipboardText(HWND owner)
{
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) return std::nullopt;
    OpenClipboardScope clipboard(owner);
    if (!clipboard.isOpen()) return std::nullopt;
    const HANDLE memory = GetClipboardData(CF_UNICODETEXT);
    if (!memory) return std::nullopt;
    GlobalLock<const wchar_t> lock(memory);
    if (!lock.data()) return std::nullopt;
    // The clipboard's text ends at its terminator, but a broken writer may
    // leave none: never read past the block.
    const std::size_t units = GlobalSize(memory) / sizeof(wchar_t);
    std::size_t length = 0;
    while (length < units && lock.data()[length] != L'\0') ++length;
    return std::wstring(lock.data(), length);
}

}  // namespace lc
