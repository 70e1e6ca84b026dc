#pragma once
// The ended game process the crash evidence tests describe, and its dumps
// written into a private folder.
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "launcher/session/game_exit.h"
#include "launcher/session/minidump_metadata.h"
#include "testing/minidump_writer.h"
#include "testing/temp_folder.h"

namespace lc::testing {

inline constexpr std::uint64_t kEvidenceSecond = 10'000'000;

inline std::wstring windowsFolder()
{
    wchar_t buffer[MAX_PATH] = {};
    const UINT length = GetWindowsDirectoryW(buffer, MAX_PATH);
    return std::wstring(buffer, length);
}

// A game that ran for 10 minutes from 2026-12-01 12:00:00.25 UTC and ended with
// an access violation.
inline DumpedProcess endedGame(const std::wstring& imagePath = L"D:\\Games\\GTA San Andreas\\gta_sa.exe")
{
    DumpedProcess process;
    process.processId = 4242;
    process.creationTime = 134406000002500000ull;
    process.exitTime = process.creationTime + 600 * kEvidenceSecond;
    process.imagePath = imagePath;
    process.windowsDirectory = windowsFolder();
    return process;
}

inline GameExit exitOf(const DumpedProcess& process, DWORD exitCode = 0xC0000005)
{
    GameExit exit;
    exit.processId = process.processId;
    exit.creationTime = process.creationTime;
    exit.imagePath = process.imagePath;
    exit.exitCode = exitCode;
    exit.exitTime = process.exitTime;
    return exit;
}

// Writes each dump as a new file of a private folder and reads its metadata.
class DumpFolder {
public:
    nlohmann::json read(const std::string& bytes, const GameExit& exit)
    {
        const std::filesystem::path path = folder_ / (L"dump" + std::to_wstring(count_++) + L".dmp");
        writeFile(path, bytes);
        return readMinidumpMetadata(path, exit);
    }
    nlohmann::json read(const DumpSpec& spec, const GameExit& exit) { return read(minidumpBytes(spec), exit); }
    const TempFolder& folder() const { return folder_; }

private:
    TempFolder folder_;
    int count_ = 0;
};

}  // namespace lc::testing
