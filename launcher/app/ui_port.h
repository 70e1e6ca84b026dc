#pragma once
// The few places where the launcher hands control to the Windows shell: a
// message box, a web link, the notification icon's menu, the file and folder
// choosers. Each one can block the UI thread on a modal loop or open a
// browser, so the App reaches them only through this port; tests give a
// recording port that answers at once.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace lc {

// One entry of a file chooser's type list: what the player reads and the
// pattern it stands for ("Изображения PNG", "*.png").
struct FileFilter {
    std::wstring label;
    std::wstring pattern;
};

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
    // GetOpenFileNameW for one existing file: its path, empty when the player
    // cancelled or the dialog failed.
    virtual std::wstring chooseFile(HWND owner, const std::vector<FileFilter>& filter, const std::wstring& title) = 0;
    // The shell's folder picker (file-system folders only): the chosen
    // folder's path, empty when the player cancelled or the dialog failed.
    virtual std::wstring chooseFolder(HWND owner, const std::wstring& title) = 0;
    // GetSaveFileNameW for a new file, offering initialName and adding
    // extension to a name typed without one: the chosen path, empty when the
    // player cancelled or the dialog failed.
    virtual std::wstring chooseSaveFile(HWND owner, const std::vector<FileFilter>& filter, const std::wstring& title,
                                        const std::wstring& initialName, const std::wstring& extension) = 0;
};

// The real shell.
std::shared_ptr<UiPort> shellUiPort();

}  // namespace lc
