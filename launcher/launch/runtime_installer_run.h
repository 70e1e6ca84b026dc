#pragma once
// Running one downloaded Microsoft installer: verified again at its start and
// held open so that it cannot be swapped while it runs, started through the
// shell (elevated on request), and waited for in slices so that a cancelled
// task never waits on an installer that keeps running.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

#include "launcher/launch/runtime_package_folder.h"
#include "launcher/launch/signer_check.h"
#include "launcher/launch/start_sequence.h"
#include "launcher/launch/started_process.h"

namespace lc {

// Where the tests step in; each empty member is the real call.
struct InstallerSeams {
    ShellExecuteCall shellExecute;  // ShellExecuteExW
    TrustVerdictCall trustVerdict;  // WinVerifyTrust
    std::chrono::milliseconds waitSlice{250};
};

// Verified, held while the shell starts it, started with the verb "runas"
// (shown) or "open" (hidden) in its own folder. "Подтверждение установки
// отменено" when the player declines elevation.
StartedProcess startInstaller(HWND ownerWindow, const std::filesystem::path& path, const std::wstring& arguments,
                              bool elevate, const InstallerSeams& seams = {});

// The installer's exit code; its file stays held until it has ended. Raises "Установка отменена в окне Microsoft" for
// 1602 and 1223, "Не удалось получить результат установки" when the wait or
// the exit code fails. Once cancel is set the wait ends within a slice with
// ERROR_CANCELLED; the installer keeps running and the log names it.
DWORD runElevatedInstaller(HWND ownerWindow, const std::filesystem::path& path, const std::wstring& arguments,
                           bool elevate, const std::atomic<bool>& cancel, const InstallerSeams& seams = {});

// Unpacks the DirectX redistributable into the run's "directx" folder (not
// elevated, hidden), verifies every program file it unpacked and holds every
// file it unpacked while the elevated set-up runs; anything that appears
// there besides them is removed first. The set-up's exit code; 1223 when
// cancelled.
DWORD unpackAndRunDirectX(HWND ownerWindow, RuntimePackageFolder& folder, const std::filesystem::path& package,
                          const std::wstring& arguments, const std::atomic<bool>& cancel,
                          const InstallerSeams& seams = {});

}  // namespace lc
