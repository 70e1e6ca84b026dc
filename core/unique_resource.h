#pragma once
// The one owner family for every kind of Windows handle the programs hold:
// UniqueResource<Traits> is the sole owner, and each kind's traits say what
// "no handle" is and which call releases it. A kind the code starts to hold
// gets its traits here, so that no release call is written anywhere else.
//
// <winsock2.h> precedes <windows.h> and <winhttp.h>: the WinHTTP connection
// types need it, and it must come before anything that would pull in the old
// Winsock header.
#include <winsock2.h>
#include <windows.h>
#include <bcrypt.h>
#include <mmsystem.h>
#include <objbase.h>
#include <winhttp.h>

#include <cstdio>
#include <utility>

namespace lc {

// Sole owner of one handle; releases it on destruction. Any value its kind
// uses to report failure is taken as "no handle", so a failed open can be
// adopted as it is. Releasing keeps the thread's last error, so a function
// may return an empty owner, or drop its partners, with the reason still
// readable through GetLastError.
template <class Traits>
class UniqueResource {
public:
    using Handle = typename Traits::Handle;

    UniqueResource() noexcept = default;
    explicit UniqueResource(Handle h) noexcept : h_(adopted(h)) {}
    UniqueResource(UniqueResource&& other) noexcept : h_(other.release()) {}
    UniqueResource& operator=(UniqueResource&& other) noexcept
    {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;
    ~UniqueResource() { reset(); }

    Handle get() const noexcept { return h_; }
    explicit operator bool() const noexcept { return h_ != Traits::empty(); }
    Handle release() noexcept { return std::exchange(h_, Traits::empty()); }
    void reset(Handle h = Traits::empty()) noexcept
    {
        if (const Handle old = std::exchange(h_, adopted(h)); old != Traits::empty()) {
            const DWORD saved = GetLastError();
            Traits::close(old);
            SetLastError(saved);
        }
    }

private:
    static Handle adopted(Handle h) noexcept { return Traits::valid(h) ? h : Traits::empty(); }

    Handle h_ = Traits::empty();
};

// Kernel objects: files, events, processes, mappings. Calls report failure
// with null or INVALID_HANDLE_VALUE depending on the call.
inline bool isValidHandle(HANDLE h) noexcept
{
    return h != nullptr && h != INVALID_HANDLE_VALUE;
}

// The common shape of a handle kind: no handle is nullptr, anything else is
// one to close.
template <class H>
struct NullableHandle {
    using Handle = H;
    static Handle empty() noexcept { return nullptr; }
    static bool valid(Handle h) noexcept { return h != nullptr; }
};

// Kernel-style handles, where calls report failure as either nullptr or
// INVALID_HANDLE_VALUE.
struct KernelStyleHandle {
    using Handle = HANDLE;
    static Handle empty() noexcept { return nullptr; }
    static bool valid(Handle h) noexcept { return isValidHandle(h); }
};

struct KernelHandleTraits : KernelStyleHandle {
    static void close(Handle h) noexcept { CloseHandle(h); }
};
using UniqueHandle = UniqueResource<KernelHandleTraits>;

// A folder change notification, which CloseHandle does not release.
struct ChangeNotificationTraits : KernelStyleHandle {
    static void close(Handle h) noexcept { FindCloseChangeNotification(h); }
};
using UniqueChangeNotification = UniqueResource<ChangeNotificationTraits>;

// A directory search from FindFirstFile(Ex)W, which is not a kernel handle.
struct FindHandleTraits : KernelStyleHandle {
    static void close(Handle h) noexcept { FindClose(h); }
};
using UniqueFind = UniqueResource<FindHandleTraits>;

// A key opened or created below a predefined root (the roots themselves are
// never owned).
struct RegistryKeyTraits : NullableHandle<HKEY> {
    static void close(Handle h) noexcept { RegCloseKey(h); }
};
using UniqueRegistryKey = UniqueResource<RegistryKeyTraits>;

// A WinHTTP session, connection or request.
struct WinHttpHandleTraits : NullableHandle<HINTERNET> {
    static void close(Handle h) noexcept { WinHttpCloseHandle(h); }
};
using WinHttpHandle = UniqueResource<WinHttpHandleTraits>;

// A Winsock socket; socket() reports failure with INVALID_SOCKET.
struct SocketTraits {
    using Handle = SOCKET;
    static Handle empty() noexcept { return INVALID_SOCKET; }
    static bool valid(Handle h) noexcept { return h != INVALID_SOCKET; }
    static void close(Handle h) noexcept { closesocket(h); }
};
using UniqueSocket = UniqueResource<SocketTraits>;

// A CNG hash object.
struct BCryptHashTraits : NullableHandle<BCRYPT_HASH_HANDLE> {
    static void close(Handle h) noexcept { BCryptDestroyHash(h); }
};
using UniqueBCryptHash = UniqueResource<BCryptHashTraits>;

// An opened CNG algorithm provider.
struct BCryptAlgorithmTraits : NullableHandle<BCRYPT_ALG_HANDLE> {
    static void close(Handle h) noexcept { BCryptCloseAlgorithmProvider(h, 0); }
};
using UniqueBCryptAlgorithm = UniqueResource<BCryptAlgorithmTraits>;

// A CNG key (imported or generated); destroyed before its provider closes.
struct BCryptKeyTraits : NullableHandle<BCRYPT_KEY_HANDLE> {
    static void close(Handle h) noexcept { BCryptDestroyKey(h); }
};
using UniqueBCryptKey = UniqueResource<BCryptKeyTraits>;

// A window, destroyed by the thread that made it.
struct WindowTraits : NullableHandle<HWND> {
    static void close(Handle h) noexcept { DestroyWindow(h); }
};
using UniqueWindow = UniqueResource<WindowTraits>;

// A menu the program built and did not hand to a window (a popup shown once).
struct MenuTraits : NullableHandle<HMENU> {
    static void close(Handle h) noexcept { DestroyMenu(h); }
};
using UniqueMenu = UniqueResource<MenuTraits>;

// A GDI region; once SetWindowRgn accepts it the system owns it, so the
// owner releases it then.
struct RegionTraits : NullableHandle<HRGN> {
    static void close(Handle h) noexcept { DeleteObject(h); }
};
using UniqueRegion = UniqueResource<RegionTraits>;

// A multimedia file reader (RIFF parsing over a file or a memory buffer).
struct MmioTraits : NullableHandle<HMMIO> {
    static void close(Handle h) noexcept { mmioClose(h, 0); }
};
using UniqueMmio = UniqueResource<MmioTraits>;

// The screen's device context from GetDC(nullptr), given back to the screen.
struct ScreenDcTraits : NullableHandle<HDC> {
    static void close(Handle h) noexcept { ReleaseDC(nullptr, h); }
};
using UniqueScreenDc = UniqueResource<ScreenDcTraits>;

// A memory device context from CreateCompatibleDC.
struct MemoryDcTraits : NullableHandle<HDC> {
    static void close(Handle h) noexcept { DeleteDC(h); }
};
using UniqueMemoryDc = UniqueResource<MemoryDcTraits>;

// A GDI bitmap; it must be selected out of every memory context first.
struct BitmapTraits : NullableHandle<HBITMAP> {
    static void close(Handle h) noexcept { DeleteObject(h); }
};
using UniqueBitmap = UniqueResource<BitmapTraits>;

// A C runtime stream from _wfopen or _wfsopen.
struct StdioFileTraits : NullableHandle<std::FILE*> {
    static void close(Handle h) noexcept { std::fclose(h); }
};
using UniqueFile = UniqueResource<StdioFileTraits>;

// Memory that a Windows call allocated for its caller, each kind freed by the
// call its documentation names.
template <class T>
struct LocalMemoryTraits : NullableHandle<T*> {  // LocalFree: CommandLineToArgvW
    static void close(T* h) noexcept { LocalFree(h); }
};
template <class T>
using UniqueLocalMemory = UniqueResource<LocalMemoryTraits<T>>;

template <class T>
struct CoTaskMemoryTraits : NullableHandle<T*> {  // CoTaskMemFree: SHGetKnownFolderPath
    static void close(T* h) noexcept { CoTaskMemFree(h); }
};
template <class T>
using UniqueCoTaskMemory = UniqueResource<CoTaskMemoryTraits<T>>;

template <class T>
struct ProcessHeapMemoryTraits : NullableHandle<T*> {  // HeapFree on the process heap: Wine's path converters
    static void close(T* h) noexcept { HeapFree(GetProcessHeap(), 0, h); }
};
template <class T>
using UniqueProcessHeapMemory = UniqueResource<ProcessHeapMemoryTraits<T>>;

// Movable global memory: the clipboard takes it over once SetClipboardData
// succeeds, so the owner releases it only when that call failed.
struct GlobalMemoryTraits : NullableHandle<HGLOBAL> {
    static void close(Handle h) noexcept { GlobalFree(h); }
};
using UniqueGlobalMemory = UniqueResource<GlobalMemoryTraits>;

}  // namespace lc
