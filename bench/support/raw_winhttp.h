#pragma once
// The ceiling of the download and install benchmarks: a bare WinHTTP read
// loop into memory, opening connections the way the engine's httpGet does
// (one session per thread, kept for all of that thread's requests, so the
// connection stays alive between them) and running as many threads as the
// engine has transfer slots. It does none of the engine's work: no files, no
// joins, no digests, no retries. A failed call, an unexpected status or a
// body of the wrong length throws, so a broken ceiling never flatters the
// engine.
#include <cstdint>
#include <string>
#include <vector>

#include "core/unique_resource.h"
#include "install/transfer_slots.h"

namespace lc::bench {

// One GET of the run's mirror: the whole object, or its bytes [begin, end).
struct RawFetch {
    std::wstring path;  // "/folder/file?query"
    std::uint64_t begin = 0;
    std::uint64_t end = 0;  // the object's size when whole
    bool ranged = false;

    std::uint64_t bytes() const { return end - begin; }
};

struct RawObject {
    std::wstring path;
    std::uint64_t size = 0;
};

// The requests the engine makes for these objects: from its ranged-download
// minimum on, an object's four byte ranges; below it, the whole object.
std::vector<RawFetch> fetchesLikeEngine(const std::vector<RawObject>& objects);
std::uint64_t totalBytes(const std::vector<RawFetch>& fetches);

// One session and connection to https://localhost:<port>, as one engine
// thread holds them.
class RawWinHttpSession {
public:
    explicit RawWinHttpSession(unsigned short httpsPort);

    // The body into memory (replacing what it held); throws unless the
    // status is 200 (206 for a range) and exactly fetch.bytes() arrived.
    void get(const RawFetch& fetch, std::string& memory);

private:
    WinHttpHandle session_;
    WinHttpHandle connection_;
    std::vector<char> buffer_;
};

// Every fetch once, on `connections` threads that each take the next one
// through a session of their own. Returns the bytes received (their sum,
// checked); the first failure stops the others and is thrown.
std::uint64_t rawFetchAll(unsigned short httpsPort, const std::vector<RawFetch>& fetches,
                          int connections = TransferSlots::kCount);

}  // namespace lc::bench
