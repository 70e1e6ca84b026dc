// A program with a version resource, built once per version the tests need
// (lc_versioned_stub_<a>_<b>_<c>). Tests copy it under the names of the
// self-update chain: an installed launcher or updater of some version, the
// launcher installer, a running launcher. It takes its part from the JSON
// plan named by LC_STUB_PLAN:
//   "record": a file that receives one JSON line per run (process id,
//       program path, command line, working folder);
//   "rules": the first rule whose "when" text occurs in its own file name
//       (an absent "when" matches any) says what to do, in this order:
//       "copySelfTo": paths its own file is copied to, replacing what is
//           there (an installer leaving launchers of its version behind);
//       "sleepMs": how long to stay (at most ten minutes);
//       "exitCode": the exit code (default 0).
// Without a plan or a matching rule it records (if it can) and ends with 0.
#include <windows.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

#include "core/files.h"
#include "core/text.h"
#include "core/unique_handle.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr DWORD kLongestStay = 600000;

fs::path ownPath()
{
    std::wstring buffer(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    buffer.resize(length);
    return fs::path(buffer);
}

json readPlan()
{
    wchar_t buffer[4096] = {};
    const DWORD length = GetEnvironmentVariableW(L"LC_STUB_PLAN", buffer, 4096);
    if (length == 0 || length >= 4096) return json::object();
    try {
        return json::parse(lc::readFileText(fs::path(std::wstring(buffer, length))), nullptr, false);
    } catch (const std::exception&) {
        return json::object();
    }
}

void record(const json& plan, const fs::path& self)
{
    if (!plan.contains("record") || !plan["record"].is_string()) return;
    wchar_t folder[32768] = {};
    GetCurrentDirectoryW(32768, folder);
    const json line = {{"pid", GetCurrentProcessId()},
                       {"program", lc::wideToUtf8(self.wstring())},
                       {"commandLine", lc::wideToUtf8(GetCommandLineW())},
                       {"cwd", lc::wideToUtf8(folder)}};
    const std::string text = line.dump() + "\n";
    // Appends under an exclusive open, retried while another copy appends.
    for (int attempt = 0; attempt < 200; ++attempt) {
        lc::UniqueHandle file(CreateFileW(lc::utf8ToWide(plan["record"].get<std::string>()).c_str(), FILE_APPEND_DATA,
                                          0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file) {
            DWORD written = 0;
            WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
            return;
        }
        Sleep(10);
    }
}

const json* matchingRule(const json& plan, const fs::path& self)
{
    if (!plan.contains("rules") || !plan["rules"].is_array()) return nullptr;
    const std::string name = lc::wideToUtf8(self.filename().wstring());
    for (const json& rule : plan["rules"]) {
        if (!rule.contains("when") || name.find(rule["when"].get<std::string>()) != std::string::npos) return &rule;
    }
    return nullptr;
}

}  // namespace

int wmain()
{
    const fs::path self = ownPath();
    const json plan = readPlan();
    record(plan, self);
    const json* rule = matchingRule(plan, self);
    if (!rule) return 0;
    for (const json& target : rule->value("copySelfTo", json::array())) {
        const fs::path path(lc::utf8ToWide(target.get<std::string>()));
        std::error_code error;
        fs::create_directories(path.parent_path(), error);
        if (!lc::copyFileWritable(self, path, lc::CopyTarget::Replace)) return 90;
    }
    Sleep(std::min<DWORD>(rule->value("sleepMs", 0u), kLongestStay));
    return static_cast<int>(rule->value("exitCode", 0));
}
