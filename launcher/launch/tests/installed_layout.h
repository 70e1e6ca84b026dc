#pragma once
// A launcher installation of the test's own: its LocalAppData and Desktop,
// its uninstall key, copies of the versioned stub as the installed programs,
// and the stub's plan. Header only: the launcher's and the updater's tests
// both build one.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/files.h"
#include "core/folders.h"
#include "core/text.h"
#include "core/unique_resource.h"
#include "launcher/launch/installed_launcher.h"
#include "testing/temp_folder.h"

namespace lc::testing {

// bin\lc_versioned_stub_<a>_<b>_<c>_<d>.exe, file version a.b.c.d.
inline std::filesystem::path versionedStub(const std::string& version)
{
    std::string suffix = version;
    for (char& c : suffix)
        if (c == '.') c = '_';
    return programFolder() / utf8ToWide("lc_versioned_stub_" + suffix + ".exe");
}

class InstalledLayout {
public:
    InstalledLayout()
    {
        std::filesystem::create_directories(local_.path());
        std::filesystem::create_directories(desktop_.path());
        places_.knownFolders = [local = local_.path(), desktop = desktop_.path()](KnownFolder folder) {
            return folder == KnownFolder::Desktop ? desktop : local;
        };
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        registrationKey_ = L"Software\\TREVALON-tests\\Uninstall." + utf8ToWide(test->test_suite_name()) + L"." +
                           utf8ToWide(test->name()) + L"." + std::to_wstring(GetCurrentProcessId()) + L"." +
                           std::to_wstring(++layoutCount());
        RegDeleteTreeW(HKEY_CURRENT_USER, registrationKey_.c_str());
        places_.registrationKey = registrationKey_;
        recordPath_ = plans_ / L"runs.jsonl";
        writePlan(nlohmann::json::array());
        SetEnvironmentVariableW(L"LC_STUB_PLAN", (plans_ / L"plan.json").c_str());
    }
    ~InstalledLayout()
    {
        SetEnvironmentVariableW(L"LC_STUB_PLAN", nullptr);
        RegDeleteTreeW(HKEY_CURRENT_USER, registrationKey_.c_str());
    }
    InstalledLayout(const InstalledLayout&) = delete;
    InstalledLayout& operator=(const InstalledLayout&) = delete;

    const InstalledLauncherPlaces& places() const { return places_; }
    KnownFolderLookup folders() const { return places_.knownFolders; }
    const std::wstring& registrationKey() const { return registrationKey_; }
    std::filesystem::path localAppData() const { return local_.path(); }
    std::filesystem::path installRoot() const { return defaultInstallFolder(places_.knownFolders); }
    std::filesystem::path release(const std::string& version) const { return releaseFolder(version, places_); }
    std::filesystem::path desktopCopy() const { return desktop_.path() / kLauncherProgramName; }
    std::filesystem::path handoff() const { return launcherUpdatesFolder(places_); }

    // InstallLocation := folder (the 32-bit view, as the installer writes it).
    void registerAt(const std::filesystem::path& folder) const
    {
        HKEY raw = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, registrationKey_.c_str(), 0, nullptr, 0,
                                  KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &raw, nullptr),
                  ERROR_SUCCESS);
        const UniqueRegistryKey key(raw);
        const std::wstring text = folder.wstring();
        ASSERT_EQ(RegSetValueExW(key.get(), L"InstallLocation", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    void registerRoot() const { registerAt(installRoot()); }

    // The stub of that version copied to path (folders made).
    std::filesystem::path place(const std::string& version, const std::filesystem::path& path) const
    {
        std::filesystem::create_directories(path.parent_path());
        std::filesystem::copy_file(versionedStub(version), path, std::filesystem::copy_options::overwrite_existing);
        return path;
    }
    // The registered installation of the build's own version: the root's
    // launcher and the current release's launcher and updater.
    void installOwnBuild() const
    {
        registerRoot();
        place("2.0.117.0", installRoot() / kLauncherProgramName);
        place("2.0.117.0", release("2.0.117") / kLauncherProgramName);
        place("2.0.117.0", release("2.0.117") / kUpdaterProgramName);
    }

    // The stubs' rules (see testing/versioned_stub_main.cpp).
    void writePlan(const nlohmann::json& rules) const
    {
        const nlohmann::json plan = {{"record", wideToUtf8(recordPath_.wstring())}, {"rules", rules}};
        writeFile(plans_ / L"plan.json", plan.dump());
    }
    // One record per stub run, in order.
    std::vector<nlohmann::json> runs() const
    {
        std::vector<nlohmann::json> lines;
        std::error_code error;
        if (!std::filesystem::exists(recordPath_, error)) return lines;
        const std::string text = readFileText(recordPath_);
        std::size_t begin = 0;
        while (begin < text.size()) {
            const std::size_t end = text.find('\n', begin);
            lines.push_back(nlohmann::json::parse(text.substr(begin, end - begin)));
            if (end == std::string::npos) break;
            begin = end + 1;
        }
        return lines;
    }

private:
    static int& layoutCount()
    {
        static int count = 0;
        return count;
    }

    TempFolder local_;
    TempFolder desktop_;
    TempFolder plans_;
    // Its own key: a ScratchRegistryKey of the same test (the App fixture's)
    // would take the same name and delete it.
    std::wstring registrationKey_;
    InstalledLauncherPlaces places_;
    std::filesystem::path recordPath_;
};

}  // namespace lc::testing
