#pragma once
// The launcher's window mode from the process entry: the App, the window of
// the remembered width on the monitor under the cursor, the message loop.
// wWinMain keeps only the process set-up and the last-resort report, so that
// everything here can be tested without a message box.
#include <windows.h>

#include <exception>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "core/unique_resource.h"
#include "launcher/app/app.h"
#include "launcher/app/ui_port.h"

namespace lc {

inline constexpr int kNativeWindowWidthDip = 864;
inline constexpr int kDesignWindowWidthDip = 1060;

// The width the window opens with: the settings' "windowWidthDip" when it is
// an integer from 720 to 7680, else the face's default.
int requestedWindowWidthDip(const nlohmann::json& settings, bool designActive);

// The HTML face is chosen once at start-up: when the page ships with the
// program. A page that cannot be shown turns the window native later.
bool designPagePresent(const std::filesystem::path& assetsRoot);

// work itself; throws "Cannot determine monitor work area" when it is empty.
RECT checkedWorkArea(const RECT& work);

// The work area of the monitor under the cursor.
RECT workAreaUnderCursor();

// Registers the class and creates the window for app, placed for the
// window's own DPI, shown with showCommand. Throws "Cannot create launcher
// window", with the reason when the window procedure refused it.
UniqueWindow createLauncherWindow(App& app, HINSTANCE instance, int showCommand);

// GetMessageW until the quit message: its code, or 1 when the loop fails.
int runMessageLoop();

// Command line, App, window and loop; the process exit code. Errors escape
// after the window and then the App have been destroyed.
int runLauncher(HINSTANCE instance, int showCommand);
// The same for the given elements after the program name. A quick play is
// read first: a malformed one throws before any App exists; a valid one
// starts once the window is shown.
int runLauncher(HINSTANCE instance, int showCommand, std::span<const std::wstring> arguments);

// The text the last-resort handler shows and logs for an escaped error.
std::wstring fatalErrorText(const std::exception& error);

// The last-resort report: text as one line of the launcher log and in a
// message box titled "TREVALON" without an owner, through ui; returns the
// exit code 1.
int reportFatalError(const std::wstring& text, UiPort& ui) noexcept;

// body's exit code, or the last-resort report of whatever escapes it.
int runReportingErrors(const std::function<int()>& body, UiPort& ui) noexcept;

}  // namespace lc
