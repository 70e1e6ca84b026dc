#pragma once
// The few places where the launcher hands control to the Windows shell: a
// message box, a web link, the notification icon's menu. Each one can block
// the UI thread on a modal loop or open a browser, so the App reaches them
// only through this port; tests give a recording port that answers at once.
#include <windows.h>

#include <memory>
#include <string>

namespace lc {

class UiPort {
public:
    virtual ~UiPort() = default;
    // MessageBoxW: the button the user pressed (IDOK, IDYES, ...).
    virtual int messageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT flags) = 0;
    // Opens an http or https address in the user's browser; the caller has
    // checked the scheme.
    virtual void openLink(HWND owner, const std::wstring& url) = 0;
    // TrackPopupMenu with TPM_RETURNCMD | TPM_NONOTIFY at the point: the
    // chosen command, 0 when the menu was dismissed.
    virtual UINT popupMenu(HWND owner, HMENU menu, POINT at) = 0;
};

// The real shell.
std::shared_ptr<UiPort> shellUiPort();

}  // namespace lc
