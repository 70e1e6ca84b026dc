// Download throughput of lc::httpGet against a raw WinHTTP read loop on the
// same files from the same local mirror. WinHTTP under Wine tops out far
// below the loopback's speed, so only the ratio between the two means
// anything; absolute figures differ from machine to machine.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/http_get.h"
#include "core/text.h"
#include "core/winhttp_handle.h"
#include "testing/loopback.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint64_t kLarge = 64ull << 20;
constexpr std::uint64_t kSmall = 64ull << 10;
constexpr int kSmallCount = 256;
constexpr int kRounds = 5;  // best of: the machine is shared and noisy

struct Target {
    std::wstring path;  // object path on the mirror
    std::uint64_t size;
};

// The ceiling: one session and connection, a plain request per file, reads
// of 64 KiB appended to memory. Only what any GET must do.
class RawLoop {
public:
    explicit RawLoop(INTERNET_PORT port)
        : session_(
              WinHttpOpen(L"bench", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)),
          connection_(nullptr)
    {
        // The same TLS versions as the routine, so both negotiate alike.
        DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
        if (session_) WinHttpSetOption(session_.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
        if (session_) connection_.reset(WinHttpConnect(session_.get(), L"localhost", port, 0));
    }

    std::uint64_t get(const Target& target, std::string& memory)
    {
        memory.clear();
        lc::WinHttpHandle request(WinHttpOpenRequest(connection_.get(), L"GET", target.path.c_str(), nullptr,
                                                     WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                     WINHTTP_FLAG_SECURE));
        if (!request || !WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, nullptr, 0, 0, 0) ||
            !WinHttpReceiveResponse(request.get(), nullptr))
            return 0;
        DWORD read = 0;
        while (WinHttpReadData(request.get(), buffer_.data(), static_cast<DWORD>(buffer_.size()), &read) && read > 0)
            memory.append(buffer_.data(), read);
        return memory.size();
    }

private:
    lc::WinHttpHandle session_;
    lc::WinHttpHandle connection_;
    std::vector<char> buffer_ = std::vector<char>(65536);
};

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

struct Figures {
    double routine = 0;  // MiB/s, best round
    double raw = 0;
};

Figures measure(const std::vector<Target>& targets, const std::wstring& base, RawLoop& raw)
{
    std::uint64_t total = 0;
    for (const auto& t : targets) total += t.size;
    const double mib = static_cast<double>(total) / (1 << 20);
    Figures best;
    std::string memory;
    memory.reserve(kLarge);
    for (int round = 0; round < kRounds; ++round) {
        // Alternate the order so neither side always runs on a warm server.
        for (int side = 0; side < 2; ++side) {
            const bool routineFirst = round % 2 == 0;
            const bool routine = (side == 0) == routineFirst;
            std::uint64_t received = 0;
            const auto began = Clock::now();
            for (const auto& t : targets) {
                if (routine) {
                    memory.clear();
                    lc::httpGet(
                        base + t.path, [&](std::string_view chunk) { memory.append(chunk); }, nullptr, t.size, 0, 0,
                        lc::RequestKind::Standard);
                    received += memory.size();
                } else {
                    received += raw.get(t, memory);
                }
            }
            const double rate = mib / seconds(Clock::now() - began);
            if (received != total) {
                std::fprintf(stderr, "download_bench: %s received %llu of %llu bytes\n", routine ? "httpGet" : "raw",
                             static_cast<unsigned long long>(received), static_cast<unsigned long long>(total));
                std::exit(1);
            }
            double& slot = routine ? best.routine : best.raw;
            if (rate > slot) slot = rate;
        }
    }
    return best;
}

void report(const char* name, const Figures& f)
{
    std::printf("%-22s httpGet %8.1f MiB/s   raw WinHTTP %8.1f MiB/s   ratio %.3f (goal 0.900)\n", name, f.routine,
                f.raw, f.raw > 0 ? f.routine / f.raw : 0.0);
}

}  // namespace

int wmain()
{
    try {
        lc::testing::MirrorFolder mirror("bench");
        mirror.write("large.bin", lc::testing::patternBytes(0, kLarge));
        const std::string small = lc::testing::patternBytes(0, kSmall);
        std::vector<Target> smallTargets;
        for (int i = 0; i < kSmallCount; ++i) {
            const std::string name = "small-" + std::to_string(i) + ".bin";
            mirror.write(name, small);
            smallTargets.push_back({lc::utf8ToWide("/" + mirror.name() + "/" + name), kSmall});
        }
        const std::vector<Target> largeTargets{{lc::utf8ToWide("/" + mirror.name() + "/large.bin"), kLarge}};
        const auto port = lc::testing::requirePort("LC_TEST_HTTPS_PORT");
        const std::wstring base = L"https://localhost:" + std::to_wstring(port);
        RawLoop raw(port);
        report("one 64 MiB file", measure(largeTargets, base, raw));
        report("256 files of 64 KiB", measure(smallTargets, base, raw));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "download_bench: %s\n", e.what());
        return 1;
    }
}
