#pragma once
// The launcher's one top-level window: its class and the procedure that turns
// every message of it into a call on the App bound at WM_NCCREATE.
#include <windows.h>

#include <functional>

#include "launcher/app/app.h"

namespace lc {

inline constexpr wchar_t kLauncherWindowClass[] = L"TREVALON_Launcher";
inline constexpr wchar_t kLauncherWindowTitle[] = L"TREVALON";
inline constexpr DWORD kLauncherWindowStyle = WS_POPUP | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX;
// The program's icon in its resources, for the class and the notification icon.
inline constexpr WORD kProgramIconId = 32512;
// The shell's callback message of the notification icon.
inline constexpr UINT kTrayIconMessage = WM_APP + 2;
inline constexpr UINT_PTR kFrameTimerId = 1;
// The frame timer's period while the native screens draw.
inline constexpr UINT kFramePeriodMs = 33;

// The class procedure; the creation parameter is the App pointer.
LRESULT CALLBACK launcherWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Registers "TREVALON_Launcher" for the module. The result is not checked:
// a second registration in the same process fails harmlessly, and a class
// that is truly missing makes the window's creation fail, which is reported.
void registerLauncherWindowClass(HINSTANCE instance);

// The boundary every handler runs in: an exception never unwinds into
// Windows. A failure in WM_CREATE is kept in App::windowCreationError and
// refuses the window (-1); any other is logged and shown to the player as a
// message dialog once per distinct text, and the message counts as handled.
LRESULT runWindowHandler(App& app, UINT message, const std::function<LRESULT()>& handler) noexcept;

// Notification icon callback (tray_icon.cpp): lParam carries the mouse message.
void handleTrayIconMessage(App& app, LPARAM lParam);

}  // namespace lc
