#pragma once
// The stand-in program (testing/fake_program_main.cpp) as the start and the
// runtime installer tests use it: its plan, what its runs recorded, its
// signed copies and the known-file record of any file.
#include <windows.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "builddata/known_game_file.h"
#include "core/sha256.h"
#include "core/text.h"
#include "core/unique_handle.h"
#include "testing/loopback.h"
#include "testing/temp_folder.h"

namespace lc::testing {

inline std::filesystem::path fakeProgram()
{
    return programFolder() / L"lc_fake_program.exe";
}

// A copy the code-signing fixture signed (microsoft.exe, other-publisher.exe, ...).
inline std::filesystem::path signedProgram(const wchar_t* name)
{
    const std::filesystem::path path = unixPathForWine(requireEnv("LC_TEST_SIGNED_PROGRAMS")) / name;
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        throw std::runtime_error("the code-signing fixture made no " + wideToUtf8(name));
    return path;
}

inline KnownGameFile knownFileOf(const std::filesystem::path& path)
{
    return {std::filesystem::file_size(path), sha256File(path)};
}

// A named event a stand-in signals ("readyEvent") once it has done its part.
class ReadyEvent {
public:
    ReadyEvent() : name_(uniqueName("lc-fake-ready")), event_(CreateEventW(nullptr, TRUE, FALSE, wide().c_str()))
    {
        if (!event_) throw std::runtime_error("cannot create the ready event");
    }
    const std::string& name() const { return name_; }
    // True once signalled within ms.
    bool wait(DWORD ms) const { return WaitForSingleObject(event_.get(), ms) == WAIT_OBJECT_0; }

private:
    std::wstring wide() const { return utf8ToWide(name_); }
    std::string name_;
    UniqueHandle event_;
};

// The plan every stand-in started during the test follows, handed over in
// LC_FAKE_PLAN (children inherit the test's environment), and the record of
// their runs.
class FakePlan {
public:
    FakePlan() : planPath_(folder_ / L"plan.json"), recordPath_(folder_ / L"runs.jsonl")
    {
        SetEnvironmentVariableW(L"LC_FAKE_PLAN", planPath_.c_str());
        write(nlohmann::json::array());
    }
    ~FakePlan() { SetEnvironmentVariableW(L"LC_FAKE_PLAN", nullptr); }
    FakePlan(const FakePlan&) = delete;
    FakePlan& operator=(const FakePlan&) = delete;

    void write(const nlohmann::json& rules) const
    {
        writeFile(planPath_, nlohmann::json{{"record", wideToUtf8(recordPath_.native())}, {"rules", rules}}.dump());
    }
    std::vector<nlohmann::json> runs() const
    {
        std::vector<nlohmann::json> lines;
        if (GetFileAttributesW(recordPath_.c_str()) == INVALID_FILE_ATTRIBUTES) return lines;
        const std::string text = readFile(recordPath_);
        for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(nlohmann::json::parse(text.substr(start, end - start)));
        return lines;
    }
    std::filesystem::path file(const wchar_t* name) const { return folder_ / name; }

private:
    TempFolder folder_;
    std::filesystem::path planPath_;
    std::filesystem::path recordPath_;
};

inline std::string utf8(const std::filesystem::path& path)
{
    return wideToUtf8(path.native());
}

}  // namespace lc::testing
