/*
 * Composes the launcher document addresses from host names in the build data and tells whether a
 * given address is one of them. Each call builds the URLs again and compares whole strings, so one
 * differing byte fails the match. The official test tries the primary form first, since that alone
 * admits a revision query, then the listed sources, then the development hosts.
 */
#include "launcher/config/launcher_api_sources.h"

#include <algorithm>

#include "builddata/launcher_api_hosts.h"
#include "builddata/mirror_host.h"

namespace lc {
namespace {

constexpr std::string_view kPrimaryPath = "/tv/r4.json";
constexpr std::string_view kWebSitePath = "/downloads/launcher-api.json";
constexpr std::string_view kDevelopmentPath = "/development/trevalon/api/launcher";
constexpr std::string_view kRevisionQuery = "?r=";
constexpr std::size_t kMaxRevisionDigits = 32;

std::string httpsUrl(const std::string& host, std::string_view path)
{
    return "https://" + host + std::string(path);
}

std::string primaryUrl()
{
    return httpsUrl(mirrorHost.get(), kPrimaryPath);
}

bool isDevelopmentUrl(std::string_view url)
{
    const auto& hosts = launcherApiHosts.get().development;
    return std::any_of(hosts.begin(), hosts.end(),
                       [&](const std::string& host) { return url == httpsUrl(host, kDevelopmentPath); });
}

}  // namespace

std::vector<std::string> launcherApiSources()
{
    return {primaryUrl(), httpsUrl(launcherApiHosts.get().webSite, kWebSitePath)};
}

bool isPrimaryLauncherApiUrl(std::string_view url)
{
    const std::string primary = primaryUrl();
    if (url == primary) return true;
    if (!url.starts_with(primary)) return false;
    // What follows the primary URL must be the whole query: "?r=80" leaves "80" and passes, while
    // "?r=" leaves nothing and "?r=8a" fails on the letter.
    url.remove_prefix(primary.size());
    if (!url.starts_with(kRevisionQuery)) return false;
    url.remove_prefix(kRevisionQuery.size());
    return !url.empty() && url.size() <= kMaxRevisionDigits &&
           std::all_of(url.begin(), url.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isOfficialLauncherApiUrl(std::string_view url)
{
    if (isPrimaryLauncherApiUrl(url)) return true;
    const std::vector<std::string> sources = launcherApiSources();
    return std::find(sources.begin(), sources.end(), url) != sources.end() || isDevelopmentUrl(url);
}

}  // namespace lc
