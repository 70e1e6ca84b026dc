#pragma once
// One known crash that is really a clean end: the game client leaves with
// ExitProcess(0) and one NVIDIA driver build faults inside nvgpucomp32.dll
// during the process shutdown, so Windows records an access violation and
// writes a dump. The dump shows it by the exact module builds, the fault
// address, the faulting thread's context and its first four stack frames.
// Every doubt answers false, and the crash is then reported as usual.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "launcher/session/minidump_reader.h"

namespace lc {

// Where the five known builds were loaded, filled from the module list.
struct KnownModuleBases {
    std::uint64_t gameBase = 0;
    std::uint64_t tvmainBase = 0;
    std::uint64_t ntdllBase = 0;
    std::uint64_t kernel32Base = 0;
    std::uint64_t nvgpucomp32Base = 0;
    bool conflict = false;  // a build listed twice, or loaded where a 32-bit process cannot hold it
};

// Records module in its slot when it is one of the five builds. The image
// path and the Windows directory come already normalised.
void matchKnownModules(KnownModuleBases& bases, const DumpModuleEntry& module, const std::wstring& moduleName,
                       const std::wstring& imagePath, const std::wstring& windowsDirectory);

// The dump shows the driver's shutdown fault; reads through reader, within
// its budget.
bool isNvidiaShutdownCrash(DumpReader& reader, const DumpLocation& threadList, const DumpException& exception,
                           const KnownModuleBases& bases);

struct CrashEvidence {
    // The verdict on merged evidence: the dump recognised the shutdown fault,
    // no earlier crash of the process was logged, and an event, when there
    // is one, names the same fault module and offset.
    static bool shutdownAfterCleanExit(const nlohmann::json& evidence);
};

}  // namespace lc
