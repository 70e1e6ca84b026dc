// A stand-in for the programs the launcher starts and cannot run here: the
// project's starter, the game, a Microsoft installer. Tests copy it under
// their names (one copy as the starter, another as the game it starts). It
// takes its part from the plan file named by the variable LC_FAKE_PLAN (a
// JSON object); programs it starts inherit the variable, so one plan drives
// the whole chain:
//   "record": a file that receives one JSON line per run: process id, program
//       path, command line, working folder and the TVL_ variables it was
//       given;
//   "rules": the first rule whose "when" text occurs in its own file name
//       followed by a blank and the arguments (an absent "when" matches any)
//       says what to do, in this order:
//       "touch": files to create (an installer "installing" its package);
//       "unpack": [[source, name], ...] copied into the folder that follows
//           "/T:" in the arguments (a self-extracting package); an empty
//           source makes a folder of that name;
//       "bindUdp": a port to bind on 127.0.0.1 for as long as it runs;
//       "startProgram": a program to start (the starter starting the game):
//           a path relative to its own folder, or absolute; it runs in its
//           own folder with the command line "<quoted path> startArguments"
//           and the environment it was given itself;
//       "startDelayMs": how long to wait before starting it (at most ten
//           minutes), "startArguments": the text after the path (default
//           none);
//       "window": "obey" or "ignore": opens a visible top-level window
//           titled "windowTitle" (default its own file name); WM_CLOSE ends
//           the stay at once when it obeys and changes nothing when it
//           ignores;
//       "readyEvent": a named event to signal once all of that is done;
//       "sleepMs": how long to stay (at most ten minutes), answering the
//           window's messages meanwhile;
//       "write": {file: text, ...} written (replaced) just before the exit,
//           as a crashing game writes its crash log; a relative file name is
//           taken from its own folder ("crashlog.log" lands beside the game);
//       "exitCode": the exit code, a number or a text such as "0xC0000005"
//           (default 0); codes above 0x7FFFFFFF arrive unchanged.
// A step that fails ends the program at once with its own code (90 and up,
// see the table below). Without a plan, or when no rule matches, it records
// (if it can) and ends with 0.
#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/text.h"
#include "core/unique_handle.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr DWORD kLongestStay = 600000;
constexpr wchar_t kWindowClass[] = L"LcFakeProgramWindow";

std::wstring variable(const wchar_t* name)
{
    wchar_t buffer[4096] = {};
    const DWORD length = GetEnvironmentVariableW(name, buffer, 4096);
    return length > 0 && length < 4096 ? std::wstring(buffer, length) : std::wstring();
}

json readPlan()
{
    const std::wstring path = variable(L"LC_FAKE_PLAN");
    if (path.empty()) return json::object();
    try {
        return json::parse(lc::readFileText(path), nullptr, false);
    } catch (const std::exception&) {
        return json::object();
    }
}

std::wstring ownPath()
{
    wchar_t buffer[32768] = {};
    const DWORD length = GetModuleFileNameW(nullptr, buffer, 32768);
    return std::wstring(buffer, length);
}

std::wstring ownName()
{
    const std::wstring path = ownPath();
    return path.substr(path.find_last_of(L'\\') + 1);
}

// A plan path relative to the program's own folder, or absolute as given.
fs::path besideSelf(const std::string& text)
{
    const fs::path path = lc::utf8ToWide(text);
    return path.is_absolute() ? path : fs::path(ownPath()).parent_path() / path;
}

std::wstring currentFolder()
{
    wchar_t buffer[32768] = {};
    const DWORD length = GetCurrentDirectoryW(32768, buffer);
    return std::wstring(buffer, length);
}

std::vector<std::wstring> arguments()
{
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> list;
    for (int i = 1; argv && i < count; ++i) list.emplace_back(argv[i]);
    if (argv) LocalFree(argv);
    return list;
}

DWORD milliseconds(const json& rule, const char* key)
{
    return std::min<DWORD>(rule.value(key, 0u), kLongestStay);
}

// Appended whole in one write, so that runs of several copies never mix.
void record(const std::wstring& path)
{
    json environment = json::object();
    for (const wchar_t* name : {L"TVL_GAME_DOMAIN", L"TVL_AUTH_DOMAIN", L"TVL_UPDATE_DOMAIN"}) {
        const std::wstring value = variable(name);
        if (!value.empty()) environment[lc::wideToUtf8(name)] = lc::wideToUtf8(value);
    }
    const json line = {{"pid", GetCurrentProcessId()},
                       {"program", lc::wideToUtf8(ownPath())},
                       {"commandLine", lc::wideToUtf8(GetCommandLineW())},
                       {"folder", lc::wideToUtf8(currentFolder())},
                       {"environment", environment}};
    const std::string bytes = line.dump() + "\n";
    const lc::UniqueHandle file(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_ALWAYS, 0, nullptr));
    DWORD written = 0;
    if (file) WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// The program's file name and the arguments after it, as one text.
std::wstring matchText()
{
    std::wstring text = ownName();
    for (const std::wstring& argument : arguments()) text += L" " + argument;
    return text;
}

const json* matchingRule(const json& plan, const std::wstring& text)
{
    if (!plan.is_object() || !plan.contains("rules")) return nullptr;
    for (const json& rule : plan["rules"]) {
        if (!rule.contains("when") || text.find(lc::utf8ToWide(rule["when"].get<std::string>())) != std::wstring::npos)
            return &rule;
    }
    return nullptr;
}

// What the steps keep until the program ends.
struct Run {
    explicit Run(const json& r) : rule(r) {}
    const json& rule;
    WSADATA winsock{};
    lc::UniqueSocket socket;
    lc::UniqueWindow window;
};

// The window's answer to WM_CLOSE, kept in its user data: 1 obeys, 0 ignores.
LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE && GetWindowLongPtrW(window, GWLP_USERDATA) == 0) return 0;
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(window, message, wParam, lParam);
}

bool touchFiles(Run& run)
{
    for (const json& file : run.rule["touch"]) {
        const lc::UniqueHandle made(CreateFileW(lc::utf8ToWide(file.get<std::string>()).c_str(), GENERIC_WRITE, 0,
                                                nullptr, CREATE_ALWAYS, 0, nullptr));
        if (!made) return false;
    }
    return true;
}

bool unpack(Run& run)
{
    std::wstring target;
    for (const std::wstring& argument : arguments())
        if (argument.rfind(L"/T:", 0) == 0) target = argument.substr(3);
    for (const json& pair : run.rule["unpack"]) {
        const std::wstring to = target + L"\\" + lc::utf8ToWide(pair[1].get<std::string>());
        const std::wstring from = lc::utf8ToWide(pair[0].get<std::string>());
        const bool made =
            from.empty() ? CreateDirectoryW(to.c_str(), nullptr) : CopyFileW(from.c_str(), to.c_str(), TRUE);
        if (target.empty() || !made) return false;
    }
    return true;
}

bool bindUdp(Run& run)
{
    if (WSAStartup(MAKEWORD(2, 2), &run.winsock) != 0) return false;
    run.socket.reset(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(run.rule["bindUdp"].get<int>()));
    return run.socket && bind(run.socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

bool startProgram(Run& run)
{
    Sleep(milliseconds(run.rule, "startDelayMs"));
    const fs::path program = besideSelf(run.rule["startProgram"].get<std::string>());
    std::wstring commandLine = lc::quoteArgument(program.native());
    const std::string extra = run.rule.value("startArguments", std::string());
    if (!extra.empty()) commandLine += L" " + lc::utf8ToWide(extra);
    const std::wstring folder = program.parent_path().native();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                        &startup, &started))
        return false;
    const lc::UniqueHandle process(started.hProcess);
    const lc::UniqueHandle thread(started.hThread);
    return true;
}

bool openWindow(Run& run)
{
    const std::string mode = run.rule["window"].get<std::string>();
    if (mode != "obey" && mode != "ignore") return false;
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kWindowClass;
    if (!RegisterClassW(&windowClass)) return false;
    const std::wstring title = run.rule.contains("windowTitle")
                                   ? lc::utf8ToWide(run.rule["windowTitle"].get<std::string>())
                                   : ownName();
    run.window.reset(CreateWindowExW(0, kWindowClass, title.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 320, 200, nullptr,
                                     nullptr, windowClass.hInstance, nullptr));
    if (!run.window) return false;
    SetWindowLongPtrW(run.window.get(), GWLP_USERDATA, mode == "obey" ? 1 : 0);
    ShowWindow(run.window.get(), SW_SHOWNOACTIVATE);
    return true;
}

bool signalReady(Run& run)
{
    const lc::UniqueHandle ready(
        OpenEventW(EVENT_MODIFY_STATE, FALSE, lc::utf8ToWide(run.rule["readyEvent"].get<std::string>()).c_str()));
    return ready && SetEvent(ready.get());
}

// Without a window a plain sleep; with one, its messages are answered until
// the time is up or it was closed.
bool stay(Run& run)
{
    const DWORD length = milliseconds(run.rule, "sleepMs");
    if (!run.window) {
        Sleep(length);
        return true;
    }
    const ULONGLONG end = GetTickCount64() + length;
    for (ULONGLONG now = GetTickCount64(); now < end; now = GetTickCount64()) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                // The window destroyed itself; its owner must not do it again.
                run.window.release();
                return true;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return true;
}

bool writeFiles(Run& run)
{
    for (const auto& [name, content] : run.rule["write"].items()) {
        const std::string text = content.get<std::string>();
        const lc::UniqueHandle file(
            CreateFileW(besideSelf(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr));
        DWORD written = 0;
        if (!file || !WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
            written != text.size())
            return false;
    }
    return true;
}

// The steps in the order they run; a step runs when its key is in the rule,
// the stay always (an absent "sleepMs" stays for no time), and a failed one
// ends the program with its code.
struct Step {
    const char* key;
    bool (*run)(Run&);
    UINT failureCode;
    bool always = false;
};
constexpr Step kSteps[] = {
    {"touch", touchFiles, 90},
    {"unpack", unpack, 91},
    {"bindUdp", bindUdp, 93},
    {"startProgram", startProgram, 95},
    {"window", openWindow, 96},
    {"readyEvent", signalReady, 94},
    {"sleepMs", stay, 0, true},
    {"write", writeFiles, 97},
};

UINT exitCodeOf(const json& rule)
{
    const json code = rule.value("exitCode", json(0));
    if (code.is_string()) return static_cast<UINT>(std::stoul(code.get<std::string>(), nullptr, 0));
    return code.is_number_integer() ? static_cast<UINT>(code.get<std::int64_t>()) : 0;
}

}  // namespace

int wmain()
{
    const json plan = readPlan();
    if (plan.is_object() && plan.contains("record")) record(lc::utf8ToWide(plan["record"].get<std::string>()));
    const json* rule = matchingRule(plan, matchText());
    if (!rule) return 0;

    Run run(*rule);
    for (const Step& step : kSteps) {
        if (!step.always && !rule->contains(step.key)) continue;
        if (!step.run(run)) ExitProcess(step.failureCode);
    }
    // Through ExitProcess, so that a code above 0x7FFFFFFF is not turned
    // into a negative int on its way out of wmain.
    ExitProcess(exitCodeOf(*rule));
}
