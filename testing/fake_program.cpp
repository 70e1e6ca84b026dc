#include "testing/fake_program.h"

#include <tlhelp32.h>

#include <stdexcept>

#include "core/text.h"
#include "testing/loopback.h"

namespace fs = std::filesystem;

namespace lc::testing {
namespace {

// The image path of a process, lower-cased for comparison; empty when it
// cannot be read.
std::wstring imagePathOf(HANDLE process)
{
    wchar_t buffer[32768] = {};
    DWORD length = 32768;
    if (!QueryFullProcessImageNameW(process, 0, buffer, &length)) return {};
    std::wstring path(buffer, length);
    CharLowerBuffW(path.data(), static_cast<DWORD>(path.size()));
    return path;
}

}  // namespace

fs::path fakeProgram()
{
    return programFolder() / L"lc_fake_program.exe";
}

fs::path placeFakeProgram(const fs::path& folder, const std::wstring& name)
{
    fs::create_directories(folder);
    const fs::path program = folder / name;
    // FALSE lets the copy replace a file already there under that name.
    if (!CopyFileW(fakeProgram().c_str(), program.c_str(), FALSE))
        throw std::runtime_error("cannot copy the stand-in program as " + wideToUtf8(name));
    return program;
}

void shipFakeProgramAsStarterAndGame(SyntheticBuild& build)
{
    const std::string program = readFile(fakeProgram());
    int shipped = 0;
    for (auto& file : build.files) {
        if (file.path != "gta_sa.exe" && file.path != "tvlstarter.exe") continue;
        file.content = program;
        ++shipped;
    }
    // Both names must occur exactly once: a missing entry or a duplicate makes the count differ
    // from 2.
    if (shipped != 2) throw std::runtime_error("the synthetic build has no starter and game to replace");
}

// A manual-reset event, unsignalled at first: once set it stays set, so repeated waits succeed and
// a signal sent before the wait is not lost.
ReadyEvent::ReadyEvent()
    : name_(uniqueName("lc-fake-ready")), event_(CreateEventW(nullptr, TRUE, FALSE, utf8ToWide(name_).c_str()))
{
    if (!event_) throw std::runtime_error("cannot create the ready event");
}

bool ReadyEvent::wait(DWORD ms) const
{
    return WaitForSingleObject(event_.get(), ms) == WAIT_OBJECT_0;
}

FakePlan::FakePlan() : planPath_(folder_ / L"plan.json"), recordPath_(folder_ / L"runs.jsonl")
{
    SetEnvironmentVariableW(L"LC_FAKE_PLAN", planPath_.c_str());
    write(nlohmann::json::array());
}

FakePlan::~FakePlan()
{
    SetEnvironmentVariableW(L"LC_FAKE_PLAN", nullptr);
}

void FakePlan::write(const nlohmann::json& rules) const
{
    writeFile(planPath_, nlohmann::json{{"record", wideToUtf8(recordPath_.native())}, {"rules", rules}}.dump());
}

std::vector<nlohmann::json> FakePlan::runs() const
{
    std::vector<nlohmann::json> lines;
    if (GetFileAttributesW(recordPath_.c_str()) == INVALID_FILE_ATTRIBUTES) return lines;
    const std::string text = readFile(recordPath_);
    // Takes only lines closed by a newline; text after the last one is left out.
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(nlohmann::json::parse(text.substr(start, end - start)));
    return lines;
}

std::vector<HWND> topLevelWindowsOf(DWORD processId)
{
    struct Search {
        DWORD processId;
        std::vector<HWND> found;
    } search{processId, {}};
    EnumWindows(
        [](HWND window, LPARAM context) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(context);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == s.processId && IsWindowVisible(window)) s.found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

ProgramsOfFolderEnd::~ProgramsOfFolderEnd()
{
    // The closing backslash keeps siblings out: a folder "C:\t\a" must not match "C:\t\ab\x.exe".
    // Both sides are lower-cased because Windows paths ignore case.
    std::wstring prefix = fs::absolute(folder_).native() + L"\\";
    CharLowerBuffW(prefix.data(), static_cast<DWORD>(prefix.size()));
    const UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot || snapshot.get() == INVALID_HANDLE_VALUE) return;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        const UniqueHandle process(
            OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID));
        // An unreadable image path comes back empty, fails the prefix test and leaves that process
        // alone.
        if (!process || !imagePathOf(process.get()).starts_with(prefix)) continue;
        TerminateProcess(process.get(), 1);
        // TerminateProcess returns before the process is gone, so this waits up to ten seconds for
        // its end.
        WaitForSingleObject(process.get(), 10000);
    }
}

std::string utf8(const fs::path& path)
{
    return wideToUtf8(path.native());
}

}  // namespace lc::testing
