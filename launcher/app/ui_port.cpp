#include "launcher/app/ui_port.h"

#include <shellapi.h>

namespace lc {
namespace {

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
};

}  // namespace

std::shared_ptr<UiPort> shellUiPort()
{
    static const std::shared_ptr<UiPort> port = std::make_shared<ShellUiPort>();
    return port;
}

}  // namespace lc
