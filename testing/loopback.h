#pragma once
// Client side of the run's loopback fixtures (tools/fixtures/): the nginx
// mirror, the scripted fault server and the test CA. Everything is found
// through the environment that tools/test.sh exports; a missing variable
// fails the test with a message saying so.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace lc::testing {

// The value of an LC_TEST_* variable; throws when it is not set.
std::string requireEnv(const char* name);
unsigned short requirePort(const char* name);

// A Unix path of the fixtures as the Wine process sees it (Z: drive).
std::filesystem::path unixPathForWine(std::string_view unixPath);

// A name no other test of this run uses (process id, counter, tick).
std::string uniqueName(std::string_view hint);

// Byte i of every fixture file: (i * 7 + 3) % 251, as the fault server makes it.
std::string patternBytes(std::uint64_t offset, std::uint64_t count);

std::string urlEncode(std::string_view text);

// A loopback port that nothing listens on: a socket of socketType
// (SOCK_STREAM, SOCK_DGRAM) bound to port 0 and closed again.
unsigned short unusedLoopbackPort(int socketType);

// This test's own folder under the mirror root, removed at the end. A file
// written as "a/b.bin" is served as /<name>/a/b.bin.
class MirrorFolder {
public:
    explicit MirrorFolder(std::string_view hint = "t");
    ~MirrorFolder();
    MirrorFolder(const MirrorFolder&) = delete;
    MirrorFolder& operator=(const MirrorFolder&) = delete;

    const std::string& name() const { return name_; }
    const std::filesystem::path& path() const { return path_; }
    void write(std::string_view file, std::string_view bytes) const;
    std::wstring httpsUrl(std::string_view file) const;  // https://localhost:<port>/<name>/<file>
    std::wstring httpUrl(std::string_view file) const;   // http://127.0.0.1:<port>/<name>/<file>

private:
    std::string name_;
    std::filesystem::path path_;
};

// One line of the mirror's access log.
struct MirrorAccess {
    std::string request;  // "GET /path HTTP/1.1"
    int status = 0;
    std::string range;  // the Range header, empty when none was sent
    std::uint64_t bytesSent = 0;
    std::uint64_t bodyBytesSent = 0;
};

// Log lines whose request line contains needle. nginx writes a line once a
// response is complete, which may be just after the client has read it: this
// waits (up to ten seconds) until there are at least atLeast lines.
std::vector<MirrorAccess> mirrorAccesses(std::string_view needle, std::size_t atLeast = 1);

// A fault-server URL: behaviour (see tools/fixtures/fault_server.py) and query.
std::wstring faultUrl(std::string_view pathAndQuery, bool https = false);
std::wstring untrustedUrl(std::string_view pathAndQuery);

// Requests the fault server received whose "id" parameter equals id. The
// server logs a request as it arrives, before any stall it was asked for, so
// waiting for atLeast of them (up to ten seconds) tells a test that its
// request is in flight.
struct FaultRequest {
    std::string path;
    nlohmann::json query;    // parameter -> value
    nlohmann::json headers;  // lower-case name -> value
};
std::vector<FaultRequest> faultRequests(std::string_view id, std::size_t atLeast = 0);

}  // namespace lc::testing
