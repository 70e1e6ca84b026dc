/*
 * Brings the missing runtime packages onto the machine in two passes: all of them are downloaded
 * and verified first, then installed one after another. installRuntimePackages takes the per-user
 * lock, stops early when a restart is pending, and uses detection to pick the packages from the
 * table. Run::install starts one installer, turns its exit code and a fresh detection into a Turn,
 * and updates the shared result. Cancellation is polled between the steps and ends the run with
 * the result so far, while failures are raised with the package's name in front.
 */
#include "launcher/launch/runtime_packages.h"

#include <objbase.h>

#include <memory>
#include <stdexcept>
#include <thread>

#include "core/com_apartment.h"
#include "core/downloads.h"
#include "core/folders.h"
#include "core/text.h"
#include "core/win_error.h"
#include "core/unique_handle.h"
#include "launcher/launch/runtime_detection.h"
#include "launcher/launch/runtime_restart_marker.h"

namespace lc {
namespace {

namespace fs = std::filesystem;

constexpr DWORD kRestartRequired = 3010;      // ERROR_SUCCESS_REBOOT_REQUIRED
constexpr DWORD kRestartInitiated = 1641;     // ERROR_SUCCESS_REBOOT_INITIATED
constexpr DWORD kOtherVersionPresent = 1638;  // ERROR_PRODUCT_VERSION
// The same code wrapped as an HRESULT: 1638 is 0x666, and 0x8007 in the upper half marks a Win32
// error. Installers may report either form.
constexpr DWORD kOtherVersionPresentHresult = 0x80070666;
// These kinds must match both the numbers in runtimePackages and those detectRuntimePackage
// accepts.
constexpr std::uint32_t kDirectX = 0;
constexpr std::uint32_t kVc2012 = 3;
constexpr std::uint32_t kVc14 = 4;
constexpr const wchar_t* kRepairArguments = L"/repair /passive /norestart";

[[noreturn]] void refuse(const std::string& message)
{
    throw std::runtime_error(message);
}

// Another launcher window of this user installing at the same time would run
// the same installers twice; the lock file, held without sharing, keeps runs
// apart across processes.
UniqueHandle holdInstallLock(const fs::path& path)
{
    // The open handle is the lock, not the file's existence: share mode 0 makes a second open fail
    // while the handle lives, and OPEN_ALWAYS accepts a file left by an earlier run. A link is
    // opened as itself, so that the attribute check below can see it.
    UniqueHandle lock(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!lock) throwLastError("Папка компонентов недоступна или занята другим окном лаунчера");
    constexpr char kUnsafeLock[] = "Небезопасный файл блокировки компонентов";
    FILE_ATTRIBUTE_TAG_INFO tag{};
    checkWin(GetFileInformationByHandleEx(lock.get(), FileAttributeTagInfo, &tag, sizeof tag), kUnsafeLock);
    if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) refuse(kUnsafeLock);
    return lock;
}

void downloadWithAttempts(const RuntimePackage& package, const fs::path& path, const std::atomic<bool>& cancel,
                          const RuntimePackageSeams& seams)
{
    for (std::uint32_t attempt = 1;; ++attempt) {
        try {
            if (seams.download)
                seams.download(package.url, path, cancel, seams.maxPackageBytes);
            else
                downloadFile(package.url, path, cancel, {}, seams.maxPackageBytes, 0, 0);
            return;
        } catch (...) {
            // The last failure is rethrown unchanged, so a WindowsError keeps its type and
            // refuseForPackage can still read its code.
            if (attempt >= kRuntimeDownloadAttempts || cancel.load()) throw;
        }
        std::this_thread::sleep_for(seams.retryPause);
        // This text is not reported: installRuntimePackages finds cancel set in its handler and
        // returns the result instead.
        if (cancel.load()) refuse("Cancelled");
    }
}

std::wstring joined(const std::vector<std::wstring>& names)
{
    std::wstring text;
    // The separator goes before every name but the first: "a" and "b" give "a, b".
    for (const std::wstring& name : names) text += (text.empty() ? L"" : L", ") + name;
    return text;
}

// How one package's turn ended.
enum class Turn { Next, Stop, Restart };

// Holds only references, so everything it is built from must outlive it. The members are filled by
// position in installRuntimePackages, so their order matters.
struct Run {
    HWND owner;
    const std::atomic<bool>& cancel;
    const RuntimeProgress& progress;
    const RuntimePackageSeams& seams;
    const std::function<bool(std::uint32_t)>& present;
    const std::function<std::vector<std::wstring>()>& missingVc14;
    RuntimePackageFolder& folder;
    const fs::path& marker;
    // Written by install although that method is const, since the constness does not reach through
    // a reference.
    RuntimeInstallResult& result;

    // Sweeps right before each start, the repair included, because entries may have appeared since
    // the last one. DirectX does not come through here; unpackAndRunDirectX does its own sweeps.
    DWORD runInstaller(const fs::path& path, const std::wstring& arguments) const
    {
        folder.removeForeignEntries();
        return runElevatedInstaller(owner, path, arguments, true, cancel, seams.installer);
    }

    // One package whose installer is downloaded and verified: run, repaired
    // when it says so but left the libraries missing, judged by detection.
    Turn install(const RuntimePackage& package, const fs::path& path, std::size_t index, std::size_t count) const
    {
        DWORD code = package.kind == kDirectX
                         ? unpackAndRunDirectX(owner, folder, path, package.arguments, cancel, seams.installer)
                         : runInstaller(path, package.arguments);
        // Exit code 0 with libraries still undetected leads to one repair run of the same file.
        // Its code replaces the first, and everything below judges the repair.
        if ((package.kind == kVc2012 || package.kind == kVc14) && code == 0 && !cancel.load() &&
            !present(package.kind)) {
            progress(package.name + L", восстановление", index, count, true);
            if (cancel.load()) return Turn::Stop;
            code = runInstaller(path, kRepairArguments);
        }
        // A cancel that arrives after the installer has ended leaves the real exit code here; the
        // package is then still judged and counted, and the loop stops at its next check.
        if (code == ERROR_CANCELLED && cancel.load()) return Turn::Stop;
        if (code == kRestartRequired || code == kRestartInitiated) {
            // Counted without asking detection, since files may only be put in place by the
            // restart. The marker lets a later call see the pending restart before it installs
            // anything.
            ++result.installed;
            result.restartPending = true;
            writeRestartMarker(marker);
            return Turn::Restart;
        }
        const bool nowPresent = present(package.kind);
        // Another version is already there and detection accepts it, so the turn succeeds but
        // installed does not grow.
        if ((code == kOtherVersionPresent || code == kOtherVersionPresentHresult) && nowPresent) return Turn::Next;
        // Must come before the general exit code test, which would otherwise hide the names of the
        // missing libraries.
        if (!nowPresent && package.kind == kVc14)
            refuse("Недоступны библиотеки x86 " + wideToUtf8(joined(missingVc14())) + " (код установки " +
                   std::to_string(code) +
                   "). В приложениях Windows выберите Microsoft Visual C++ v14 (x86), нажмите «Изменить» и "
                   "«Восстановить», затем повторите запуск.");
        // Any other nonzero code fails the package, even when detection now finds it.
        if (code != 0) refuse("Установщик завершился с кодом " + std::to_string(code));
        if (!nowPresent)
            refuse(package.kind == kVc2012
                       ? "Не удалось восстановить библиотеки x86. Откройте настройки и выберите «Проверить "
                         "целостность файлов»."
                       : "Windows не обнаружила компонент после установки");
        ++result.installed;
        return Turn::Next;
    }
};

// The package's name leads the message; a refused Windows call keeps its
// code beside it.
[[noreturn]] void refuseForPackage(const RuntimePackage& package, const std::exception& error)
{
    const std::string message = wideToUtf8(package.name) + "\n" + error.what();
    if (const auto* windows = dynamic_cast<const WindowsError*>(&error)) throwWindowsError(windows->code(), message);
    refuse(message);
}

}  // namespace

const std::array<RuntimePackage, 6>& runtimePackages()
{
    // Built once, on the first call. Packages are downloaded and installed in this order, and the
    // first number of a row is the kind passed to detection.
    static const std::array<RuntimePackage, 6> table{{
        {0, L"DirectX (июнь 2010)",
         L"https://download.microsoft.com/download/8/4/A/84A35BF1-DAFE-4AE8-82AF-AD2AE20B6B14/"
         L"directx_Jun2010_redist.exe",
         L"/silent"},
        {1, L"Visual C++ 2008 SP1 (x86)",
         L"https://download.microsoft.com/download/5/D/8/5D8C65CB-C849-4025-8E95-C3966CAFD8AE/vcredist_x86.exe",
         L"/q /r:n"},
        {2, L"Visual C++ 2010 SP1 (x86)",
         L"https://download.microsoft.com/download/1/6/5/165255E7-1014-4D0A-B094-B6A430A6BFFC/vcredist_x86.exe",
         L"/q /norestart"},
        {3, L"Visual C++ 2012 (x86)",
         L"https://download.microsoft.com/download/1/6/B/16B06F60-3B20-4FF2-B699-5E9B7962F9AE/VSU_4/"
         L"vcredist_x86.exe",
         L"/install /passive /norestart"},
        {4, L"Visual C++ v14 (x86)", L"https://aka.ms/vc14/vc_redist.x86.exe", L"/install /passive /norestart"},
        {5, L".NET Framework 4.8", L"https://go.microsoft.com/fwlink/?LinkId=2085155",
         L"/passive /norestart /ChainingPackage TREVALON"},
    }};
    return table;
}

RuntimeInstallResult installRuntimePackages(HWND ownerWindow, const fs::path& gameFolder,
                                            const std::atomic<bool>& cancel, const RuntimeProgress& progress,
                                            const RuntimePackageSeams& seams)
{
    const fs::path data = seams.userData.empty() ? userDataFolder() : seams.userData;
    // Taken before the marker and detection are read, so neither can change through another run.
    // Declared ahead of the package folder, it is released only after that folder has been cleaned
    // up.
    const UniqueHandle lock = holdInstallLock(data / L"runtime-install.lock");
    const fs::path marker = data / L"runtime-restart.json";
    if (restartStillPending(marker)) return {0, true};

    std::function<bool(std::uint32_t)> present = seams.present;
    std::function<std::vector<std::wstring>()> missingVc14 = seams.missingVc14;
    if (!present || !missingVc14) {
        // Both lambdas share one context, which also stays alive in copies of the functions. It is
        // built only when a seam is empty.
        auto context = std::make_shared<RuntimeDetectionContext>(makeRuntimeDetectionContext(gameFolder));
        if (!present) present = [context](std::uint32_t kind) { return detectRuntimePackage(*context, kind); };
        if (!missingVc14)
            missingVc14 = [context] {
                return missingVc14Libraries(context->sysWow64, context->gameFolder, context->seams);
            };
    }
    std::vector<RuntimePackage> table = seams.packages;
    if (table.empty()) table.assign(runtimePackages().begin(), runtimePackages().end());
    std::vector<RuntimePackage> missing;
    for (const RuntimePackage& package : table)
        if (!present(package.kind)) missing.push_back(package);
    if (missing.empty() || cancel.load()) return {};

    // The elevation prompts of the shell need the thread in an apartment.
    const ComApartment com(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (!com.entered()) checkHr(com.result(), "Не удалось подготовить установку пакетов");
    // From here on every return or exception removes the downloads through the destructor.
    RuntimePackageFolder folder = makeRuntimePackageFolder(data);
    RuntimeInstallResult result;
    const std::size_t count = missing.size();

    // No installer starts until every download has passed: if the third of three fails, the first
    // two are not installed either.
    for (std::size_t i = 0; i < count; ++i) {
        if (cancel.load()) return result;
        const fs::path path = folder.addPackage(i);
        progress(missing[i].name, i, count, false);
        try {
            downloadWithAttempts(missing[i], path, cancel, seams);
            // The returned handle is dropped at once; this check only makes a bad file fail early.
            // startHeldInstaller verifies again and keeps its own handle.
            openVerifiedPackage(path, seams.installer.trustVerdict);
        } catch (const std::exception& e) {
            if (cancel.load()) return result;
            refuseForPackage(missing[i], e);
        }
    }

    const Run run{ownerWindow, cancel, progress, seams, present, missingVc14, folder, marker, result};
    for (std::size_t j = 0; j < count; ++j) {
        if (cancel.load()) return result;
        const RuntimePackage& package = missing[j];
        // Detection is asked again because an earlier installer in this loop may have supplied
        // this one too; a skipped package is not counted.
        if (present(package.kind)) continue;
        progress(package.name, j, count, true);
        if (cancel.load()) return result;
        Turn turn = Turn::Next;
        try {
            // packages()[j] belongs to missing[j] because the first loop added exactly one path
            // per missing package, in the same order.
            turn = run.install(package, folder.packages()[j], j, count);
        } catch (const std::exception& e) {
            refuseForPackage(package, e);
        }
        if (turn == Turn::Stop) return result;
        // The remaining packages wait for the next attempt after the restart.
        if (turn == Turn::Restart) return result;
    }
    return result;
}

}  // namespace lc
