#pragma once
// Writes minidump files in the public Windows format for the crash evidence
// tests: header, stream directory, miscellaneous information, exception with
// the faulting thread's context, module list with version records and
// names, thread list with stack memory. Tests start from a complete dump
// (the known NVIDIA shutdown signature of an ended process) and change one
// field of it.
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lc::testing {

struct DumpModuleSpec {
    std::uint64_t base = 0;
    std::uint32_t size = 0;
    std::uint32_t timeDateStamp = 0;
    std::wstring name;
    // The name string's bytes after its length, in place of name (odd
    // lengths, embedded NULs); nameLength replaces the length field.
    std::optional<std::string> nameBytes{};
    std::optional<std::uint32_t> nameLength{};
    bool versionRecord = true;      // the fixed file information's signature
    std::uint64_t fileVersion = 0;  // a.b.c.d, 16 bits each from the top
};

struct DumpThreadSpec {
    std::uint32_t threadId = 0;
    std::uint64_t stackStart = 0;
    std::string stack;  // the captured stack bytes
};

struct DumpSpec {
    std::uint32_t signature = 0x504D444D;
    std::uint32_t version = 0x0000A793;
    std::uint32_t timeDateStamp = 0;  // seconds since 1970

    bool miscInfo = true;
    std::uint32_t miscSizeOfInfo = 24;
    std::uint32_t miscFlags = 0x3;
    std::uint32_t processId = 0;
    std::uint32_t processCreateTime = 0;  // seconds since 1970

    bool exception = true;
    std::uint32_t faultingThreadId = 0;
    std::uint32_t exceptionCode = 0;
    std::uint64_t exceptionAddress = 0;
    std::uint32_t numberParameters = 0;
    std::vector<std::uint64_t> parameters;  // at most 15 are written
    std::string context;                    // the faulting thread's context bytes

    std::vector<DumpModuleSpec> modules;
    bool threadList = true;
    std::vector<DumpThreadSpec> threads;
    // Stream types listed a second time, pointing at the same data.
    std::vector<std::uint32_t> repeatedStreams;
};

// The dump file's bytes.
std::string minidumpBytes(const DumpSpec& spec);

// The ended process a dump is written for.
struct DumpedProcess {
    DWORD processId = 0;
    std::uint64_t creationTime = 0;  // FILETIME ticks
    std::uint64_t exitTime = 0;
    std::wstring imagePath;
    std::wstring windowsDirectory;  // as GetWindowsDirectoryW gives it
};

// Seconds since 1970 of a FILETIME.
std::uint32_t unixSeconds(std::uint64_t fileTime);

// Where the known builds lie in the signature dump.
inline constexpr std::uint64_t kSignatureGameBase = 0x00400000;
inline constexpr std::uint64_t kSignatureTvmainBase = 0x1A000000;
inline constexpr std::uint64_t kSignatureNvgpucompBase = 0x60000000;
inline constexpr std::uint64_t kSignatureKernel32Base = 0x76000000;
inline constexpr std::uint64_t kSignatureNtdllBase = 0x77000000;
inline constexpr std::uint64_t kSignatureStackStart = 0x0019E000;
inline constexpr std::uint32_t kSignatureFrame = 0x0019F100;  // Ebp of the faulting context
inline constexpr std::uint32_t kSignatureFrameStep = 0x100;   // each saved frame pointer lies this far above
inline constexpr std::uint32_t kSignatureThreadId = 0x1234;

// The dump Windows writes when the NVIDIA driver 32.0.16.1656 faults in
// nvgpucomp32.dll during the shutdown of a game that called ExitProcess(0):
// an access violation writing near null, with the five known builds and the
// four frames ntdll, ntdll, kernel32 (ExitProcess(0)), _tvmain.asi.
DumpSpec nvidiaShutdownDump(const DumpedProcess& process);

// Module index of each build in nvidiaShutdownDump's module list.
enum SignatureModule : std::size_t { kGameModule, kTvmainModule, kNtdllModule, kKernel32Module, kNvgpucompModule };

// Writes one frame (saved frame pointer, return address, first argument) of
// the faulting thread's stack in the signature dump.
void setSignatureFrame(DumpSpec& spec, int frame, std::uint32_t saved, std::uint32_t returnAddress,
                       std::uint32_t argument);

// The dump written where Windows Error Reporting keeps it for the process
// (LocalAppData\CrashDumps\<image name>.<id>.dmp), removed on destruction.
class PlacedCrashDump {
public:
    PlacedCrashDump(const DumpedProcess& process, const std::string& bytes);
    ~PlacedCrashDump();
    PlacedCrashDump(const PlacedCrashDump&) = delete;
    PlacedCrashDump& operator=(const PlacedCrashDump&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace lc::testing
