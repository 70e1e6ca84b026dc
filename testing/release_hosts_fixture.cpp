/*
 * Keeps one address per host and installs both as an override of the build's release hosts. The
 * constructor points them at two subfolders of one mirror folder. Publishing writes below those
 * subfolders, while takeDown and stall change one address and install the override again. base and
 * folderOf append the same fixed path, so a file written below folderOf(host) is served below
 * base(host) while the constructor's address stands.
 */
#include "testing/release_hosts_fixture.h"

#include <winsock2.h>
#include <windows.h>

#include <stdexcept>

#include "core/text.h"
#include "testing/temp_folder.h"

namespace lc::testing {

namespace {

// The fixed paths of the two hosts, in host order, as the release format
// names them.
constexpr const char* kHostPaths[] = {"tv/launcher-updates/v2/", "downloads/launcher-updates/v2/"};
constexpr const char* kHostFolders[] = {"mirror", "web"};

}  // namespace

ReleaseHostsFixture::ReleaseHostsFixture()
{
    const std::string port = requireEnv("LC_TEST_HTTPS_PORT");
    for (int host = Mirror; host <= WebSite; ++host)
        hosts_[host] = "localhost:" + port + "/" + folder_.name() + "/" + kHostFolders[host];
    applyHosts();
}

void ReleaseHostsFixture::applyHosts()
{
    // The old override ends before the next one begins, so the two never overlap.
    override_.reset();
    override_.emplace(releaseHosts, ReleaseHosts{hosts_[Mirror], hosts_[WebSite]});
}

std::wstring ReleaseHostsFixture::base(Host host) const
{
    return L"https://" + utf8ToWide(hosts_[host]) + L"/" + utf8ToWide(kHostPaths[host]);
}

std::filesystem::path ReleaseHostsFixture::folderOf(Host host) const
{
    return folder_.path() / utf8ToWide(kHostFolders[host]) / utf8ToWide(kHostPaths[host]);
}

void ReleaseHostsFixture::publishRecord(Host host, std::string_view text) const
{
    writeFile(folderOf(host) / L"latest.json", text);
}

void ReleaseHostsFixture::publishInstaller(Host host, std::string_view version, std::string_view bytes) const
{
    writeFile(folderOf(host) / utf8ToWide(version) / L"TrevalonLauncherSetup.exe", bytes);
}

void ReleaseHostsFixture::withdraw(Host host, std::string_view file) const
{
    // A file that is already gone is no error here: remove just returns false.
    std::filesystem::remove(folderOf(host) / utf8ToWide(file));
}

void ReleaseHostsFixture::takeDown(Host host)
{
    hosts_[host] = "localhost:" + std::to_string(unusedLoopbackPort(SOCK_STREAM)) + "/" + kHostFolders[host];
    applyHosts();
}

// base() appends "/" and the fixed path, so for Mirror the URL ends in
// "&path=/tv/launcher-updates/v2/" and a file name added to it stays inside the query.
void ReleaseHostsFixture::stall(Host host, unsigned ms, std::string_view id)
{
    // The release path lands in a parameter of its own, which the fault
    // server ignores.
    hosts_[host] = "localhost:" + requireEnv("LC_TEST_FAULT_HTTPS_PORT") + "/stall-headers?ms=" + std::to_string(ms) +
                   "&size=16&id=" + std::string(id) + "&path=";
    applyHosts();
}

std::string ReleaseHostsFixture::requestPrefix(Host host) const
{
    // Built from the folder, not from hosts_, so it still names the mirror's requests after
    // takeDown or stall.
    return "GET /" + folder_.name() + "/" + kHostFolders[host] + "/" + kHostPaths[host];
}

}  // namespace lc::testing
