#pragma once
// The updater window: a borderless popup that repaints every 33 ms while the
// worker runs the folder job, drags from anywhere, and closes itself when the
// job succeeds. No exception leaves the window procedure: a failed WM_CREATE
// fails the creation, a failed paint is logged and shown in the status texts.
#include <windows.h>

#include "updater/updater.h"

namespace lc {

inline constexpr wchar_t kUpdaterWindowClass[] = L"TREVALON_Updater";
inline constexpr UINT_PTR kUpdaterTimer = 1;
inline constexpr UINT kUpdaterFrameMs = 33;
inline constexpr int kProgramIcon = 32512;

// Window rectangle (left, top, width, height in right/bottom) for a work area:
// at most 1000 pixels wide, 3:2, centred.
struct WindowPlacement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
WindowPlacement updaterWindowPlacement(const RECT& workArea);

LRESULT CALLBACK updaterWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Body of the worker thread: the job, then WM_APP to the window on success.
void runUpdaterWorker(Updater* updater);

// Registers the class (its result ignored) and creates the window for
// updater on the primary monitor's work area. Throws "Cannot create updater".
HWND createUpdaterWindow(Updater& updater, HINSTANCE instance);

}  // namespace lc
