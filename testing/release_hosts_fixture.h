#pragma once
// The two release hosts as a test sees them: two folders of the run's nginx
// mirror (HTTPS on "localhost" with the run's test CA), and the build's
// release hosts pointed at them for the fixture's life. Each host can
// publish a record and installers, or be taken down (its name then points at
// a closed port).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "builddata/release_hosts.h"
#include "testing/loopback.h"

namespace lc::testing {

class ReleaseHostsFixture {
public:
    enum Host { Mirror = 0, WebSite = 1 };

    ReleaseHostsFixture();

    // The host's base URL, ending in "/": the mirror's ".../tv/launcher-updates/v2/",
    // the web host's ".../downloads/launcher-updates/v2/".
    std::wstring base(Host host) const;
    // Writes the host's "latest.json".
    void publishRecord(Host host, std::string_view text) const;
    // Serves bytes as base + version + "/TrevalonLauncherSetup.exe".
    void publishInstaller(Host host, std::string_view version, std::string_view bytes) const;
    // The record or installer is served no more (the host answers 404).
    void withdraw(Host host, std::string_view file) const;
    // The host's name now leads to a port nothing listens on.
    void takeDown(Host host);
    // The host is now the fault server over HTTPS, which waits ms before it
    // answers (no valid record); its requests are logged under id (see
    // faultRequests).
    void stall(Host host, unsigned ms, std::string_view id);
    // The start of every request line the host receives ("GET /.../v2/"), to
    // find them with mirrorAccesses.
    std::string requestPrefix(Host host) const;

private:
    std::filesystem::path folderOf(Host host) const;
    void applyHosts();

    MirrorFolder folder_{"release-hosts"};
    std::string hosts_[2];
    std::optional<BuildValue<ReleaseHosts>::Override> override_;
};

}  // namespace lc::testing
