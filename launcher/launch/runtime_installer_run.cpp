#include "launcher/launch/runtime_installer_run.h"

#include <shellapi.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <vector>

#include "core/fs_error.h"
#include "core/launcher_log.h"
#include "core/text.h"
#include "core/win_error.h"

namespace lc {
namespace {

namespace fs = std::filesystem;

constexpr DWORD kShellStartFlags = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
constexpr DWORD kPlayerCancelledInInstaller = 1602;  // ERROR_INSTALL_USEREXIT
// The set-up programs of the DirectX redistributable; the checks below cover
// every unpacked file, these two are only the ones it certainly loads.
constexpr std::array<const wchar_t*, 2> kDirectXSetupLibraries = {L"DSETUP.dll", L"dsetup32.dll"};

[[noreturn]] void refuse(const std::string& message)
{
    throw std::runtime_error(message);
}

fs::path folderOf(const fs::path& path)
{
    std::wstring text = path.native();
    const size_t separator = text.find_last_of(L"\\/");
    text = separator == std::wstring::npos ? std::wstring() : text.substr(0, separator);
    while (!text.empty() && (text.back() == L'\\' || text.back() == L'/')) text.pop_back();
    return text;
}

bool startsWithMz(HANDLE file)
{
    char magic[2] = {};
    DWORD read = 0;
    LARGE_INTEGER start{};
    const bool mz = ReadFile(file, magic, sizeof magic, &read, nullptr) && read == sizeof magic && magic[0] == 'M' &&
                    magic[1] == 'Z';
    SetFilePointerEx(file, start, nullptr, FILE_BEGIN);
    return mz;
}

// One unpacked file held against replacement (read sharing only); a program
// file is verified as well. A folder or link among the unpacked entries is
// refused: the set-up unpacks plain files only.
UniqueHandle holdUnpackedFile(const fs::path& path, const InstallerSeams& seams)
{
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) refuse("Не удалось открыть скачанный пакет");
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &tag, sizeof tag) ||
        (tag.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0)
        refuse("Недопустимый файл пакета");
    if (startsWithMz(file.get())) verifyMicrosoftSigner(path, file.get(), seams.trustVerdict);
    return file;
}

bool containsName(const std::vector<fs::path>& paths, const fs::path& path)
{
    return std::any_of(paths.begin(), paths.end(), [&](const fs::path& p) {
        return CompareStringOrdinal(p.c_str(), -1, path.c_str(), -1, TRUE) == CSTR_EQUAL;
    });
}

// A started installer and its own file, held as long as the caller keeps it.
struct HeldInstaller {
    UniqueHandle file;
    StartedProcess process;
};

HeldInstaller startHeldInstaller(HWND ownerWindow, const fs::path& path, const std::wstring& arguments, bool elevate,
                                 const InstallerSeams& seams)
{
    // Read sharing only: the file can be neither replaced nor renamed away
    // between the check and the start, nor while the installer runs (Windows
    // lets a running program's file be renamed).
    UniqueHandle held = openVerifiedPackage(path, seams.trustVerdict);
    const fs::path folder = folderOf(path);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = kShellStartFlags;
    info.hwnd = ownerWindow;
    info.lpVerb = elevate ? L"runas" : L"open";
    info.lpFile = path.c_str();
    info.lpParameters = arguments.c_str();
    info.lpDirectory = folder.c_str();
    info.nShow = elevate ? SW_SHOWNORMAL : SW_HIDE;
    const BOOL started = seams.shellExecute ? seams.shellExecute(info) : ShellExecuteExW(&info);
    UniqueHandle process(info.hProcess);
    if (!started) {
        const DWORD error = GetLastError();
        if (error == ERROR_CANCELLED) throwWindowsError(error, "Подтверждение установки отменено");
        throwWindowsError(error, [](unsigned long code) {
            return "Не удалось открыть установщик (" + std::to_string(code) + ")";
        });
    }
    if (!process) refuse("Не удалось дождаться установщика");
    const DWORD processId = GetProcessId(process.get());
    return {std::move(held), StartedProcess(std::move(process), processId)};
}

}  // namespace

StartedProcess startInstaller(HWND ownerWindow, const fs::path& path, const std::wstring& arguments, bool elevate,
                              const InstallerSeams& seams)
{
    return startHeldInstaller(ownerWindow, path, arguments, elevate, seams).process;
}

DWORD runElevatedInstaller(HWND ownerWindow, const fs::path& path, const std::wstring& arguments, bool elevate,
                           const std::atomic<bool>& cancel, const InstallerSeams& seams)
{
    const HeldInstaller running = startHeldInstaller(ownerWindow, path, arguments, elevate, seams);
    const StartedProcess& process = running.process;
    const DWORD slice = static_cast<DWORD>(std::max<long long>(1, seams.waitSlice.count()));
    DWORD waited = WAIT_TIMEOUT;
    while ((waited = WaitForSingleObject(process.handle.get(), slice)) == WAIT_TIMEOUT) {
        if (cancel.load()) {
            // An installer cannot be stopped half-way safely; it is left to
            // finish on its own and the next start detects again.
            logLine("Runtime packages: cancelled while " + wideToUtf8(path.filename().native()) + " (process " +
                    std::to_string(process.processId) + ") still runs; it is left to finish");
            return ERROR_CANCELLED;
        }
    }
    constexpr char kNoResult[] = "Не удалось получить результат установки";
    if (waited == WAIT_FAILED) throwLastError(kNoResult);
    if (waited != WAIT_OBJECT_0) refuse(kNoResult);
    DWORD code = 0;
    checkWin(GetExitCodeProcess(process.handle.get(), &code), kNoResult);
    if (code == kPlayerCancelledInInstaller || code == ERROR_CANCELLED) refuse("Установка отменена в окне Microsoft");
    return code;
}

DWORD unpackAndRunDirectX(HWND ownerWindow, RuntimePackageFolder& folder, const fs::path& package,
                          const std::wstring& arguments, const std::atomic<bool>& cancel, const InstallerSeams& seams)
{
    const fs::path directX = folder.path() / L"directx";
    folder.setDirectX(directX);
    if (!CreateDirectoryW(directX.c_str(), nullptr)) {
        if (GetLastError() == ERROR_ALREADY_EXISTS)
            throwWindowsError(ERROR_ALREADY_EXISTS, "Не удалось подготовить папку DirectX");
        throwFileSystemError("create_directory", directX);
    }

    folder.removeForeignEntries();
    DWORD code =
        runElevatedInstaller(ownerWindow, package, L"/Q /T:" + quoteArgument(directX.native()), false, cancel, seams);
    if (cancel.load()) return ERROR_CANCELLED;
    if (code != 0) refuse("Ошибка распаковки DirectX (код " + std::to_string(code) + ")");

    // Every file the unpack left is held, and every program file among them
    // verified, for as long as the set-up runs; then whatever else stands in
    // the folders (put there while they were looked at) goes.
    std::vector<fs::path> unpacked = directEntries(directX);
    std::vector<UniqueHandle> held;
    held.reserve(unpacked.size());
    for (const fs::path& entry : unpacked) held.push_back(holdUnpackedFile(entry, seams));
    for (const wchar_t* library : kDirectXSetupLibraries)
        if (!containsName(unpacked, directX / library)) refuse("Не удалось открыть скачанный пакет");
    for (const fs::path& entry : directEntries(directX))
        if (!containsName(unpacked, entry) && !removeEntryNoFollow(entry))
            refuse("Не удалось очистить папку установки пакетов");
    folder.removeForeignEntries();

    code = runElevatedInstaller(ownerWindow, directX / L"DXSETUP.exe", arguments, true, cancel, seams);
    return code;
}

}  // namespace lc
