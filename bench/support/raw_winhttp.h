#pragma once
// The ceiling of the download benchmarks: one WinHTTP session and connection,
// a plain GET per file, reads of 64 KiB appended to memory. Only what any
// download must do, nothing of the engine's work.
#include <cstdint>
#include <string>
#include <vector>

#include "core/winhttp_handle.h"

namespace lc::bench {

class RawWinHttpLoop {
public:
    explicit RawWinHttpLoop(unsigned short httpsPort);  // https://localhost:<port>
    // The body of path ("/folder/file?query"), 0 bytes when anything failed.
    std::uint64_t get(const std::wstring& path, std::string& memory);

private:
    WinHttpHandle session_;
    WinHttpHandle connection_;
    std::vector<char> buffer_;
};

}  // namespace lc::bench
