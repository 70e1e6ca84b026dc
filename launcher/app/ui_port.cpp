#include "launcher/app/ui_port.h"

#include <commdlg.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <algorithm>
#include <string>

#include "core/com_ptr.h"
#include "core/launcher_log.h"
#include "core/unique_resource.h"
#include "core/win_error.h"

namespace lc {
namespace {

// The longest path the open dialog may answer with, in UTF-16 units.
constexpr DWORD kChosenPathUnits = 32768;

// The common dialog's filter: label and pattern pairs, each ended by a zero,
// the whole list by one more.
std::wstring filterText(const std::vector<FileFilter>& filter)
{
    std::wstring text;
    for (const FileFilter& entry : filter) {
        text += entry.label;
        text += L'\0';
        text += entry.pattern;
        text += L'\0';
    }
    text += L'\0';
    return text;
}

// One common file dialog: an existing file to open, or a new file's name.
struct FileDialogRequest {
    const std::vector<FileFilter>& filter;
    const std::wstring& title;
    bool save = false;
    std::wstring initialName;
    std::wstring extension;
};

std::wstring commonFileDialog(HWND owner, const FileDialogRequest& request)
{
    const std::wstring filterList = filterText(request.filter);
    std::wstring path(kChosenPathUnits, L'\0');
    request.initialName.copy(path.data(), std::min<std::size_t>(request.initialName.size(), kChosenPathUnits - 1));
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filterList.c_str();
    dialog.lpstrFile = path.data();
    dialog.nMaxFile = kChosenPathUnits;
    dialog.lpstrTitle = request.title.c_str();
    if (!request.extension.empty()) dialog.lpstrDefExt = request.extension.c_str();
    // The process's current folder stays where it was: relative paths of the
    // launcher must not follow the player's browsing. A saved file is made by
    // the caller, which refuses to overwrite, so the dialog creates nothing.
    dialog.Flags = request.save ? OFN_NOTESTFILECREATE | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR
                                : OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    const BOOL chosen = request.save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog);
    if (!chosen) {
        // Zero is the player's cancel; anything else is the dialog's own failure.
        if (const DWORD code = CommDlgExtendedError(); code != 0)
            logLine("The file chooser failed: " + std::to_string(code));
        return {};
    }
    path.resize(path.find(L'\0'));
    return path;
}

// Throws WindowsError for any failing call; a cancel answers empty.
std::wstring pickFolder(HWND owner, const std::wstring& title)
{
    ComPtr<IFileOpenDialog> dialog;
    checkHr(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                             reinterpret_cast<void**>(&dialog)),
            "Cannot create the folder chooser");
    FILEOPENDIALOGOPTIONS options = 0;
    checkHr(dialog->GetOptions(&options), "Cannot read the folder chooser's options");
    checkHr(dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM),
            "Cannot set the folder chooser's options");
    checkHr(dialog->SetTitle(title.c_str()), "Cannot set the folder chooser's title");
    const HRESULT shown = dialog->Show(owner);
    if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return {};
    checkHr(shown, "Cannot show the folder chooser");
    ComPtr<IShellItem> item;
    checkHr(dialog->GetResult(&item), "Cannot read the chosen folder");
    PWSTR name = nullptr;
    checkHr(item->GetDisplayName(SIGDN_FILESYSPATH, &name), "Cannot read the chosen folder's path");
    const UniqueCoTaskMemory<wchar_t> owned(name);
    return name;
}

class ShellUiPort final : public UiPort {
public:
    int messageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT flags) override
    {
        return MessageBoxW(owner, text.c_str(), caption.c_str(), flags);
    }
    void openLink(HWND owner, const std::wstring& url) override
    {
        // The shell's answer is not shown: a browser that fails to start
        // says so itself.
        ShellExecuteW(owner, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
    UINT popupMenu(HWND owner, HMENU menu, POINT at) override
    {
        return static_cast<UINT>(
            TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, at.x, at.y, 0, owner, nullptr));
    }
    std::wstring chooseFile(HWND owner, const std::vector<FileFilter>& filter, const std::wstring& title) override
    {
        return commonFileDialog(owner, {filter, title});
    }
    std::wstring chooseSaveFile(HWND owner, const std::vector<FileFilter>& filter, const std::wstring& title,
                                const std::wstring& initialName, const std::wstring& extension) override
    {
        return commonFileDialog(owner, {filter, title, true, initialName, extension});
    }
    std::wstring chooseFolder(HWND owner, const std::wstring& title) override
    {
        // A chooser that cannot be shown changes nothing; the player can try
        // again, and the log keeps the reason.
        try {
            return pickFolder(owner, title);
        } catch (const WindowsError& error) {
            logLine(std::string(error.what()) + " (" + std::to_string(error.code()) + ")");
            return {};
        }
    }
};

}  // namespace

std::shared_ptr<UiPort> shellUiPort()
{
    static const std::shared_ptr<UiPort> port = std::make_shared<ShellUiPort>();
    return port;
}

}  // namespace lc
