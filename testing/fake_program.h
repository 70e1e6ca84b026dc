#pragma once
// The stand-in program (testing/fake_program_main.cpp) as tests use it: the
// program and its copies, the plan every copy started during a test follows,
// what their runs recorded, the ready events they signal, their windows, and
// the end of the copies a copy started itself (the game its starter started).
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/unique_handle.h"
#include "testing/synthetic_build.h"
#include "testing/temp_folder.h"

namespace lc::testing {

std::filesystem::path fakeProgram();

// The stand-in copied into folder (made when missing) under name.
std::filesystem::path placeFakeProgram(const std::filesystem::path& folder, const std::wstring& name);

// The build ships the stand-in as its starter ("tvlstarter.exe") and its
// game ("gta_sa.exe"), so that a folder installed from it passes the start-up
// check with the stand-in in place. Throws unless the build holds both.
void shipFakeProgramAsStarterAndGame(SyntheticBuild& build);

// A named event a stand-in signals ("readyEvent") once it has done its part.
class ReadyEvent {
public:
    ReadyEvent();
    const std::string& name() const { return name_; }
    // True once signalled within ms.
    bool wait(DWORD ms) const;

private:
    std::string name_;
    UniqueHandle event_;
};

// The plan every stand-in started during the test follows, handed over in
// LC_FAKE_PLAN (children inherit the test's environment, and the stand-in's
// own children inherit it from it), and the record of their runs.
class FakePlan {
public:
    FakePlan();
    ~FakePlan();
    FakePlan(const FakePlan&) = delete;
    FakePlan& operator=(const FakePlan&) = delete;

    void write(const nlohmann::json& rules) const;
    std::vector<nlohmann::json> runs() const;
    std::filesystem::path file(const wchar_t* name) const { return folder_ / name; }

private:
    TempFolder folder_;
    std::filesystem::path planPath_;
    std::filesystem::path recordPath_;
};

// The visible top-level windows of a process.
std::vector<HWND> topLevelWindowsOf(DWORD processId);

// Ends, on destruction, every process whose program lies in the folder or
// below it: a stand-in started by another stand-in belongs to no test
// object, and a failed test must not leave it running. Only the test's own
// folder is ever named, so no process of another test is touched.
class ProgramsOfFolderEnd {
public:
    explicit ProgramsOfFolderEnd(std::filesystem::path folder) : folder_(std::move(folder)) {}
    ~ProgramsOfFolderEnd();
    ProgramsOfFolderEnd(const ProgramsOfFolderEnd&) = delete;
    ProgramsOfFolderEnd& operator=(const ProgramsOfFolderEnd&) = delete;

private:
    std::filesystem::path folder_;
};

// A path as the plan's UTF-8 text.
std::string utf8(const std::filesystem::path& path);

}  // namespace lc::testing
