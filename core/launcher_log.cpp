#include "core/launcher_log.h"

#include <share.h>

#include <cstdio>
#include <memory>

#include "core/folders.h"

namespace lc {

std::string formatLogLine(const SYSTEMTIME& t, std::string_view text)
{
    std::string line = std::to_string(t.wYear) + "-" + std::to_string(t.wMonth) + "-" + std::to_string(t.wDay) + " " +
                       std::to_string(t.wHour) + ":" + std::to_string(t.wMinute) + ":" + std::to_string(t.wSecond) +
                       " ";
    line.append(text);
    line += '\n';
    return line;
}

void logLine(std::string_view text) noexcept
{
    try {
        const auto path = userDataFolder() / L"launcher.log";
        // Binary append with deny-none sharing: the other programs may hold
        // the log open at the same moment.
        std::unique_ptr<FILE, decltype(&std::fclose)> file(_wfsopen(path.c_str(), L"ab", _SH_DENYNO), &std::fclose);
        if (!file) return;
        SYSTEMTIME now{};
        GetLocalTime(&now);
        const std::string line = formatLogLine(now, text);
        std::fwrite(line.data(), 1, line.size(), file.get());
    } catch (...) {
        // Logging must never be the reason an operation fails.
    }
}

}  // namespace lc
