/*
 * Gives tests their side of the loopback servers: it reads ports and paths from the environment,
 * builds URLs, places files in a mirror folder and reads the servers' logs back. Both log readers
 * work alike: they parse the whole JSON log, keep the matching lines and repeat this after each
 * folder change until enough are found or the deadline passes. A test therefore makes its request
 * first and then asks the log, telling its own lines apart by a name or id.
 */
#include "testing/loopback.h"

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <sstream>
#include <stdexcept>

#include "core/text.h"
#include "core/unique_resource.h"
#include "core/winsock_start.h"
#include "testing/folder_change.h"
#include "testing/temp_folder.h"

namespace fs = std::filesystem;

namespace lc::testing {
namespace {

// How long a line the servers are about to write may take to appear on a
// loaded machine; the wait ends at the line itself, so only a test whose line
// never comes waits this long.
constexpr std::chrono::seconds kLogLineDeadline{10};

std::vector<nlohmann::json> jsonLines(const std::string& unixPath)
{
    std::vector<nlohmann::json> lines;
    std::istringstream in(readFile(unixPathForWine(unixPath)));
    std::string line;
    while (std::getline(in, line)) {
        // A line being written while we read is incomplete: skip it.
        auto parsed = nlohmann::json::parse(line, nullptr, false);
        // With exceptions turned off, a line that does not parse comes back as a discarded value
        // instead of ending the read.
        if (!parsed.is_discarded()) lines.push_back(std::move(parsed));
    }
    return lines;
}

}  // namespace

std::string requireEnv(const char* name)
{
    wchar_t buffer[4096];
    const DWORD length = GetEnvironmentVariableW(lc::utf8ToWide(name).c_str(), buffer, 4096);
    // Zero means unset or empty. When the buffer is too small, the call returns the size it needs,
    // which is at least 4096, so a cut-off value is not used.
    if (length == 0 || length >= 4096)
        throw std::runtime_error(std::string(name) +
                                 " is not set: run the tests through tools/test.sh, which "
                                 "starts the loopback fixtures");
    return lc::wideToUtf8(std::wstring_view(buffer, length));
}

unsigned short requirePort(const char* name)
{
    return static_cast<unsigned short>(std::stoul(requireEnv(name)));
}

fs::path unixPathForWine(std::string_view unixPath)
{
    // For example, /srv/logs becomes Z:\srv\logs. The path must be absolute, or the result would
    // be relative to the current folder of drive Z.
    std::wstring path = L"Z:" + lc::utf8ToWide(unixPath);
    for (auto& c : path)
        if (c == L'/') c = L'\\';
    return fs::path(path);
}

std::string uniqueName(std::string_view hint)
{
    // The counter keeps names apart within one process even in the same tick; the process id
    // separates processes that run side by side, and the tick count helps when an id is used
    // again.
    static std::atomic<unsigned> counter{0};
    return std::string(hint) + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++) + "-" +
           std::to_string(GetTickCount64());
}

std::string patternBytes(std::uint64_t offset, std::uint64_t count)
{
    std::string bytes(count, '\0');
    // The value depends on the position in the whole file, so a range can be checked without its
    // beginning: offset 0 gives 3, 10, 17, while offset 35 gives 248 and then 4, as 255 wraps at
    // 251.
    for (std::uint64_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(((offset + i) * 7 + 3) % 251);
    return bytes;
}

std::string urlEncode(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: isalnum must not get a negative value, and the shifts below need
    // 0 to 255 to index the hex digits.
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            // A byte outside the unreserved set becomes a percent sign and two digits, high half
            // first: a space (0x20) becomes %20 and a slash %2F, so encode single values and not
            // whole paths.
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

unsigned short unusedLoopbackPort(int socketType)
{
    // Winsock has to be started before the first socket call in the process.
    lc::startWinsock();
    const UniqueSocket probe(socket(AF_INET, socketType, 0));
    if (!probe) throw std::runtime_error("unused port: no socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    // The port in address is still 0, which lets the system pick a free one; getsockname then
    // overwrites address with the port it chose.
    if (bind(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(probe.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("unused port: cannot bind");
    return ntohs(address.sin_port);  // the socket closes here, leaving the port unused
}

// name_ is declared before path_ and so is set first, which the path's initializer relies on.
MirrorFolder::MirrorFolder(std::string_view hint)
    : name_(uniqueName(hint)), path_(unixPathForWine(requireEnv("LC_TEST_MIRROR_ROOT")) / lc::utf8ToWide(name_))
{
    fs::create_directories(path_);
}

MirrorFolder::~MirrorFolder()
{
    // A destructor must not let an exception out, so a folder that cannot be removed is left
    // behind without failing the test.
    try {
        removeTree(path_);
    } catch (...) {
    }
}

void MirrorFolder::write(std::string_view file, std::string_view bytes) const
{
    writeFile(path_ / lc::utf8ToWide(file), bytes);
}

std::wstring MirrorFolder::httpsUrl(std::string_view file) const
{
    return L"https://localhost:" + lc::utf8ToWide(requireEnv("LC_TEST_HTTPS_PORT")) + L"/" + lc::utf8ToWide(name_) +
           L"/" + lc::utf8ToWide(file);
}

std::wstring MirrorFolder::httpUrl(std::string_view file) const
{
    return L"http://127.0.0.1:" + lc::utf8ToWide(requireEnv("LC_TEST_HTTP_PORT")) + L"/" + lc::utf8ToWide(name_) +
           L"/" + lc::utf8ToWide(file);
}

std::vector<MirrorAccess> mirrorAccesses(std::string_view needle, std::size_t atLeast)
{
    const std::string log = requireEnv("LC_TEST_MIRROR_ACCESS_LOG");
    std::vector<MirrorAccess> found;
    // The result of the wait is ignored: after the deadline the caller gets the lines found so
    // far, perhaps fewer than atLeast, and has to check the count itself.
    waitForChangeIn(unixPathForWine(log).parent_path(), [&] {
        // Each look reads the log from its start, so the earlier finds must go or they would be
        // counted twice.
        found.clear();
        for (const auto& line : jsonLines(log)) {
            const std::string request = line.value("request", "");
            if (request.find(needle) == std::string::npos) continue;
            found.push_back({request, line.value("status", 0), line.value("range", ""),
                             line.value("bytes_sent", std::uint64_t{0}),
                             line.value("body_bytes_sent", std::uint64_t{0})});
        }
        return found.size() >= atLeast;
    }, kLogLineDeadline);
    return found;
}

std::wstring faultUrl(std::string_view pathAndQuery, bool https)
{
    // The port and the scheme have to change together, since the two listeners have separate
    // ports.
    const char* port = https ? "LC_TEST_FAULT_HTTPS_PORT" : "LC_TEST_FAULT_PORT";
    const std::wstring host = https ? L"https://localhost:" : L"http://127.0.0.1:";
    return host + lc::utf8ToWide(requireEnv(port)) + L"/" + lc::utf8ToWide(pathAndQuery);
}

std::wstring untrustedUrl(std::string_view pathAndQuery)
{
    return L"https://localhost:" + lc::utf8ToWide(requireEnv("LC_TEST_UNTRUSTED_HTTPS_PORT")) + L"/" +
           lc::utf8ToWide(pathAndQuery);
}

std::vector<FaultRequest> faultRequests(std::string_view id, std::size_t atLeast)
{
    const std::string log = requireEnv("LC_TEST_FAULT_LOG");
    std::vector<FaultRequest> found;
    // With atLeast at its default of 0 the first look already satisfies the wait, so the call
    // returns the requests logged so far; pass a count to wait for one in flight.
    waitForChangeIn(unixPathForWine(log).parent_path(), [&] {
        found.clear();
        for (const auto& line : jsonLines(log)) {
            const auto query = line.value("query", nlohmann::json::object());
            // A request without an id reads as an empty one, so it matches only when the caller
            // asks for an empty id.
            if (query.value("id", "") != id) continue;
            found.push_back({line.value("path", ""), query, line.value("headers", nlohmann::json::object())});
        }
        return found.size() >= atLeast;
    }, kLogLineDeadline);
    return found;
}

}  // namespace lc::testing
