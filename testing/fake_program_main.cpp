// A stand-in for the programs the launcher starts and cannot run here: the
// project's starter, the game, a Microsoft installer. Tests copy it under
// their names. It takes its part from the plan file named by the variable
// LC_FAKE_PLAN (a JSON object):
//   "record": a file that receives one JSON line per run: process id, program
//       path, command line, working folder and the TVL_ variables it was given;
//   "rules": the first rule whose "when" text occurs in its own file name
//       followed by a blank and the arguments (an absent "when" matches any)
//       says what to do, in this order:
//       "touch": files to create (an installer "installing" its package);
//       "unpack": [[source, name], ...] copied into the folder that follows
//           "/T:" in the arguments (a self-extracting package); an empty
//           source makes a folder of that name;
//       "bindUdp": a port to bind on 127.0.0.1 for as long as it runs;
//       "readyEvent": a named event to signal once all of that is done;
//       "sleepMs": how long to stay (at most ten minutes);
//       "exitCode": the exit code (default 0).
// Without a plan, or when no rule matches, it records (if it can) and ends
// with 0.
#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>

#include "core/files.h"
#include "core/text.h"
#include "core/unique_handle.h"

namespace {

using nlohmann::json;

constexpr DWORD kLongestStay = 600000;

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

std::wstring currentFolder()
{
    wchar_t buffer[32768] = {};
    const DWORD length = GetCurrentDirectoryW(32768, buffer);
    return std::wstring(buffer, length);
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
    const std::wstring path = ownPath();
    std::wstring text = path.substr(path.find_last_of(L'\\') + 1);
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; argv && i < count; ++i) text += L" " + std::wstring(argv[i]);
    if (argv) LocalFree(argv);
    return text;
}

std::wstring unpackFolder()
{
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::wstring folder;
    for (int i = 1; argv && i < count; ++i) {
        const std::wstring argument = argv[i];
        if (argument.rfind(L"/T:", 0) == 0) folder = argument.substr(3);
    }
    if (argv) LocalFree(argv);
    return folder;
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

}  // namespace

int wmain()
{
    const json plan = readPlan();
    if (plan.is_object() && plan.contains("record")) record(lc::utf8ToWide(plan["record"].get<std::string>()));
    const json* rule = matchingRule(plan, matchText());
    if (!rule) return 0;

    for (const json& file : rule->value("touch", json::array())) {
        const lc::UniqueHandle made(CreateFileW(lc::utf8ToWide(file.get<std::string>()).c_str(), GENERIC_WRITE, 0,
                                                nullptr, CREATE_ALWAYS, 0, nullptr));
        if (!made) return 90;
    }
    const std::wstring target = unpackFolder();
    for (const json& pair : rule->value("unpack", json::array())) {
        const std::wstring to = target + L"\\" + lc::utf8ToWide(pair[1].get<std::string>());
        const std::wstring from = lc::utf8ToWide(pair[0].get<std::string>());
        const bool made =
            from.empty() ? CreateDirectoryW(to.c_str(), nullptr) : CopyFileW(from.c_str(), to.c_str(), TRUE);
        if (target.empty() || !made) return 91;
    }

    WSADATA winsock{};
    lc::UniqueSocket socket;
    if (rule->contains("bindUdp")) {
        if (WSAStartup(MAKEWORD(2, 2), &winsock) != 0) return 92;
        socket.reset(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<u_short>((*rule)["bindUdp"].get<int>()));
        if (!socket || bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 93;
    }
    if (rule->contains("readyEvent")) {
        const lc::UniqueHandle ready(
            OpenEventW(EVENT_MODIFY_STATE, FALSE, lc::utf8ToWide((*rule)["readyEvent"].get<std::string>()).c_str()));
        if (!ready || !SetEvent(ready.get())) return 94;
    }
    Sleep(std::min<DWORD>(rule->value("sleepMs", 0u), kLongestStay));
    return static_cast<int>(rule->value("exitCode", 0u));
}
