/*
 * Lists running processes by executable name, resolves each one's image to a path key and uses
 * that key to tell whether a folder is in use. Images and folders go through the same
 * normalisation, so their keys can be compared as plain strings. The listing filters by name,
 * opens what it can and hands the handle to the identification step. Where a fact cannot be had,
 * the folder check leans towards "in use".
 */
#include "launcher/session/game_process.h"

#include "core/final_path.h"
#include "core/fs_error.h"
#include "core/path_forms.h"

#include <tlhelp32.h>

#include <array>
#include <cwctype>

namespace lc {
namespace {

// Browser helpers have their own class because the folder check treats them differently: one with
// an unknown image does not count as using the folder.
enum class ProcessClass { Game, Starter, Helper, BrowserHelper };

struct ProcessName {
    std::wstring_view name;
    ProcessClass kind;
};

constexpr std::array<ProcessName, 10> kGameProcessNames{{
    {L"gta_sa.exe", ProcessClass::Game},
    {L"brenova.exe", ProcessClass::Game},
    {L"trevalon.exe", ProcessClass::Game},
    {L"tvlstarter.exe", ProcessClass::Starter},
    {L"tvlstarter_r.exe", ProcessClass::Starter},
    {L"qrdstarter.exe", ProcessClass::Starter},
    {L"qrdstarter_r.exe", ProcessClass::Starter},
    {L"brenovahelper.exe", ProcessClass::Helper},
    {L"trevalon_cef.exe", ProcessClass::BrowserHelper},
    {L"brenova_cef.exe", ProcessClass::BrowserHelper},
}};

// The comparison is exact, so callers must pass a name already in lower case.
bool hasClass(std::wstring_view exeName, ProcessClass kind)
{
    for (const auto& entry : kGameProcessNames) {
        if (entry.kind == kind && entry.name == exeName) return true;
    }
    return false;
}

// Long enough for any Win32 or NT path, including long-path forms.
constexpr DWORD kPathBuffer = 32768;

std::wstring imageName(HANDLE process, DWORD flags)
{
    std::wstring buffer(kPathBuffer, L'\0');
    // On input size is the buffer's capacity in characters; on success it becomes the path length
    // without the terminator, which is why the buffer is cut to it.
    DWORD size = kPathBuffer;
    if (!QueryFullProcessImageNameW(process, flags, buffer.data(), &size) || size == 0) return {};
    buffer.resize(size);
    return buffer;
}

// The final path when the file system can name it, else the absolute
// lexical form; empty when neither can be had. Never throws: a process or
// folder that cannot be named is simply not matched.
std::wstring finalOrLexicalPath(const std::filesystem::path& path)
{
    try {
        if (auto named = finalPathOf(path, "final_path")) return std::move(*named);
    } catch (const FileSystemError&) {
        // Refused access and the like: fall back to the written form.
    }
    try {
        return absoluteNormalPath(path).native();
    } catch (const FileSystemError&) {
        return {};
    }
}

}  // namespace

bool isGameExecutable(std::wstring_view exeName)
{
    return hasClass(exeName, ProcessClass::Game);
}
bool isStarterProcess(std::wstring_view exeName)
{
    return hasClass(exeName, ProcessClass::Starter);
}
bool isBrowserHelperProcess(std::wstring_view exeName)
{
    return hasClass(exeName, ProcessClass::BrowserHelper);
}

bool isGameRelatedProcess(std::wstring_view exeName)
{
    return isGameExecutable(exeName) || isStarterProcess(exeName) || hasClass(exeName, ProcessClass::Helper);
}

bool isListedGameProcessName(std::wstring_view exeName)
{
    return isGameRelatedProcess(exeName) || isBrowserHelperProcess(exeName);
}

std::wstring foldCaseWide(std::wstring_view text)
{
    // Folding goes character by character and keeps the length, so an offset found in the folded
    // text also fits the original. dosPathFromDevicePath depends on this.
    std::wstring folded(text);
    for (auto& c : folded) c = static_cast<wchar_t>(std::towlower(c));
    return folded;
}

std::wstring pathKeyFromFullPath(std::wstring path)
{
    constexpr std::wstring_view kUncPrefix = L"\\\\?\\UNC\\";
    constexpr std::wstring_view kLongPrefix = L"\\\\?\\";
    // The UNC form is tested first because it also begins with the shorter prefix.
    // "\\?\UNC\server\share" must become "\\server\share", not "UNC\server\share".
    if (path.size() > kUncPrefix.size() && path.starts_with(kUncPrefix)) {
        path = L"\\\\" + path.substr(kUncPrefix.size());
    } else if (path.size() > 3 && path.starts_with(kLongPrefix)) {
        path.erase(0, kLongPrefix.size());
    }
    // Slashes are converted before the trimming below, so a trailing "/" goes as well. The length
    // limit of 3 there keeps "c:\" whole.
    for (auto& c : path) {
        if (c == L'/') c = L'\\';
    }
    while (path.size() > 3 && path.back() == L'\\') path.pop_back();
    return foldCaseWide(path);
}

std::wstring normalizedPathKey(const std::filesystem::path& path)
{
    if (path.empty()) return {};
    std::wstring full = finalOrLexicalPath(path);
    if (full.empty()) return {};
    return pathKeyFromFullPath(std::move(full));
}

std::wstring dosPathFromDevicePath(std::wstring_view devicePath)
{
    const std::wstring lowered = foldCaseWide(devicePath);
    std::wstring buffer(kPathBuffer, L'\0');
    for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
        const wchar_t drive[] = {letter, L':', L'\0'};
        // The call fails for a letter with no device behind it, and the search moves on.
        if (QueryDosDeviceW(drive, buffer.data(), kPathBuffer) == 0) continue;
        // The answer is a list of strings; the first one is the current target.
        const std::wstring target = foldCaseWide(buffer.c_str());
        if (target.empty() || lowered.size() <= target.size()) continue;
        // The backslash test keeps "\Device\HarddiskVolume1" from matching a path on
        // "\Device\HarddiskVolume12". If C: maps to the former,
        // "\Device\HarddiskVolume1\Games\a.exe" becomes "C:\Games\a.exe", with the original case
        // kept after the drive.
        if (lowered.starts_with(target) && lowered[target.size()] == L'\\')
            return std::wstring{letter, L':'} + std::wstring(devicePath.substr(target.size()));
    }
    // Network paths have no drive target here: "\Device\Mup\server\share" becomes
    // "\\server\share".
    constexpr std::wstring_view kMup = L"\\device\\mup\\";
    if (lowered.starts_with(kMup)) return L"\\\\" + std::wstring(devicePath.substr(kMup.size()));
    return {};
}

bool GameProcess::isAlive() const
{
    if (!handle) return true;  // nothing proves that it has ended
    // A process object is signalled once the process ends, so a wait of zero milliseconds asks
    // without blocking.
    switch (WaitForSingleObject(handle.get(), 0)) {
        case WAIT_OBJECT_0:
            return false;
        case WAIT_TIMEOUT:
            return true;
        default:
            break;
    }
    // A handle opened without SYNCHRONIZE cannot be waited on; the exit time
    // still tells whether the process ended.
    FILETIME created{}, exited{}, kernel{}, user{};
    // If the times cannot be read either, the process counts as alive.
    if (!GetProcessTimes(handle.get(), &created, &exited, &kernel, &user)) return true;
    return exited.dwLowDateTime == 0 && exited.dwHighDateTime == 0;
}

bool GameProcess::runsInFolder(const std::wstring& folderKey) const
{
    if (!imageKnown || imagePath.empty()) return false;
    // folderKey must come from normalizedPathKey. For an image in a drive root the parent is
    // "c:\", which equals the root's key because that keeps its separator.
    return foldCaseWide(std::filesystem::path(imagePath).parent_path().native()) == folderKey;
}

GameProcess identifyGameProcess(DWORD processId, DWORD parentProcessId, std::wstring_view exeName, lease handle)
{
    GameProcess record;
    record.processId = processId;
    record.parentProcessId = parentProcessId;
    record.exeName = foldCaseWide(exeName);
    record.handle = std::move(handle);
    // Without a handle the record holds just the ids and the name; creationTime stays 0 and
    // imageKnown false.
    if (!record.handle) return record;

    FILETIME created{}, exited{}, kernel{}, user{};
    if (GetProcessTimes(record.handle.get(), &created, &exited, &kernel, &user))
        record.creationTime = (uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime;

    // The Win32 path is tried first. If it cannot be had, the native device path is asked for and
    // translated to a drive or UNC form.
    std::wstring image = imageName(record.handle.get(), 0);
    if (image.empty()) {
        const std::wstring native = imageName(record.handle.get(), PROCESS_NAME_NATIVE);
        if (!native.empty()) image = dosPathFromDevicePath(native);
    }
    if (image.empty()) return record;

    record.imagePath = normalizedPathKey(image);
    record.imageKnown = !record.imagePath.empty();
    // A name given by the caller wins; the image's file name only fills a gap.
    if (record.exeName.empty() && record.imageKnown)
        record.exeName = foldCaseWide(std::filesystem::path(record.imagePath).filename().native());
    return record;
}

GameProcessList listGameProcesses()
{
    GameProcessList list;
    const lease snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) {
        list.ok = false;
        return list;
    }
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the structure's size is set beforehand.
    entry.dwSize = sizeof entry;
    if (!Process32FirstW(snapshot.get(), &entry)) {
        list.ok = false;
        return list;
    }
    // Waiting needs SYNCHRONIZE and the image needs the query right; a
    // protected process may grant only one of them, so try each.
    constexpr DWORD kAccessAttempts[] = {SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION,
                                         PROCESS_QUERY_LIMITED_INFORMATION, SYNCHRONIZE};
    do {
        const std::wstring name = foldCaseWide(entry.szExeFile);
        // In a do-while loop, continue jumps to the condition, so a skipped process still advances
        // the snapshot.
        if (!isListedGameProcessName(name)) continue;
        HANDLE process = nullptr;
        for (DWORD access : kAccessAttempts) {
            process = OpenProcess(access, FALSE, entry.th32ProcessID);
            if (process) break;
        }
        // If every attempt failed, the handle is empty and isAlive answers true, so a process that
        // cannot be opened stays in the list.
        GameProcess record = identifyGameProcess(entry.th32ProcessID, entry.th32ParentProcessID, name, lease(process));
        if (record.isAlive()) list.processes.push_back(std::move(record));
    } while (Process32NextW(snapshot.get(), &entry));
    // This must directly follow the loop, while the last error is still that of Process32NextW.
    // Any other code means the listing broke off; the records found so far stay in the list.
    if (GetLastError() != ERROR_NO_MORE_FILES) list.ok = false;
    return list;
}

bool isGameRunningIn(const std::filesystem::path& folder) noexcept
{
    try {
        const std::wstring key = normalizedPathKey(folder);
        // A folder without a key cannot be compared with any image, so it counts as in use.
        if (key.empty()) return true;
        const GameProcessList list = listGameProcesses();
        if (!list.ok) return true;
        for (const auto& process : list.processes) {
            if (isGameRelatedProcess(process.exeName)) {
                // A game, starter or helper with an unknown image might run from this folder, so
                // it is enough for a yes. A browser helper must be shown to run there.
                if (!process.imageKnown || process.runsInFolder(key)) return true;
            } else if (isBrowserHelperProcess(process.exeName) && process.runsInFolder(key)) {
                return true;
            }
        }
        return false;
    } catch (...) {
        // Out of memory or the like: the answer could not be established.
        return true;
    }
}

}  // namespace lc
