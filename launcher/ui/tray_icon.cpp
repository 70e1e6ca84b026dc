// The notification-area icon that stands in for the window while the game
// runs, and its menu. An isolated copy never touches the shell: it keeps the
// same flags, so its screens and tests follow the same states.
#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <cwchar>
#include <utility>

#include "core/unique_resource.h"
#include "core/win_error.h"
#include "launcher/app/app.h"
#include "launcher/ui/launcher_window.h"

namespace lc {
namespace {

constexpr UINT kTrayIconId = 1;
constexpr UINT kOpenCommand = 1;
constexpr UINT kExitCommand = 2;
constexpr wchar_t kGameRunningTip[] = L"TREVALON — игра запущена";
constexpr wchar_t kIdleTip[] = L"TREVALON";
constexpr wchar_t kGameRunningItem[] = L"Игра запущена";
constexpr wchar_t kOpenItem[] = L"Открыть";
constexpr wchar_t kExitItem[] = L"Выход из лаунчера";

void showWindowAgain(HWND window)
{
    ShowWindow(window, SW_RESTORE);
    SetForegroundWindow(window);
}

// Built anew for every right click: its first item follows the game state.
UniqueMenu trayMenu(bool hiddenForGame)
{
    UniqueMenu menu(checkWin(CreatePopupMenu(), "Cannot create the notification menu"));
    checkWin(AppendMenuW(menu.get(), MF_STRING | (hiddenForGame ? MF_GRAYED : 0u), kOpenCommand,
                         hiddenForGame ? kGameRunningItem : kOpenItem),
             "Cannot create the notification menu");
    checkWin(AppendMenuW(menu.get(), MF_STRING, kExitCommand, kExitItem), "Cannot create the notification menu");
    return menu;
}

void showTrayMenu(App& app)
{
    const UniqueMenu menu = trayMenu(app.hiddenInTray);
    POINT cursor{};
    GetCursorPos(&cursor);
    // Without the foreground the menu would not close when the player
    // clicks elsewhere.
    SetForegroundWindow(app.window);
    const UINT command = app.ui().popupMenu(app.window, menu.get(), cursor);
    if (command == kOpenCommand && !app.hiddenInTray) {
        app.setTrayIcon(false);
        ShowWindow(app.window, SW_RESTORE);
    } else if (command == kExitCommand) {
        // The ordinary close path: a running task is cancelled first.
        app.exitFromTray = true;
        PostMessageW(app.window, WM_CLOSE, 0, 0);
    }
}

}  // namespace

bool App::setTrayIcon(bool shown)
{
    if (isolated) {
        trayIconShown = shown;
        return true;
    }
    NOTIFYICONDATAW icon{};
    icon.cbSize = sizeof(icon);
    icon.hWnd = window;
    icon.uID = kTrayIconId;
    icon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    icon.uCallbackMessage = kTrayIconMessage;
    icon.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kProgramIconId));
    const wchar_t* tip = hiddenInTray ? kGameRunningTip : kIdleTip;
    const std::size_t tipLength = std::min(std::wcslen(tip), std::size(icon.szTip) - 1);
    std::copy_n(tip, tipLength, icon.szTip);
    const bool done = Shell_NotifyIconW(shown ? NIM_ADD : NIM_DELETE, &icon) != FALSE;
    // A failed removal still forgets the icon: it is gone or will never
    // answer; a failed add leaves the flag as it was.
    if (done || !shown) trayIconShown = shown;
    return done;
}

bool App::hideToTray()
{
    // Set first: the icon's tip is the game-running one.
    hiddenInTray = true;
    if (!setTrayIcon(true)) {
        hiddenInTray = false;
        return false;
    }
    if (!isolated) ShowWindow(window, SW_HIDE);
    return true;
}

void App::restoreFromTray()
{
    const bool wasHidden = std::exchange(hiddenInTray, false);
    if (trayIconShown) setTrayIcon(false);
    if (wasHidden && !isolated && window) showWindowAgain(window);
}

void handleTrayIconMessage(App& app, LPARAM lParam)
{
    switch (LOWORD(lParam)) {
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
        // While the game runs the window stays away; the menu says why.
        if (app.hiddenInTray) return;
        app.setTrayIcon(false);
        showWindowAgain(app.window);
        return;
    case WM_RBUTTONUP:
        showTrayMenu(app);
        return;
    default:
        return;
    }
}

}  // namespace lc
