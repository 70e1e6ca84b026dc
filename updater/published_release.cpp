#include "updater/published_release.h"

#include <future>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

#include "builddata/release_hosts.h"
#include "core/http_get.h"
#include "core/text.h"
#include "updater/release_installer.h"

namespace lc {

std::array<std::wstring, 2> releaseHostUrls()
{
    const ReleaseHosts& hosts = releaseHosts.get();
    return {L"https://" + utf8ToWide(hosts.mirror) + L"/tv/launcher-updates/v2/",
            L"https://" + utf8ToWide(hosts.webSite) + L"/downloads/launcher-updates/v2/"};
}

std::string fetchReleaseDocument(const std::wstring& url, std::uint64_t cap, std::wstring_view expectedAddress,
                                 int* responseMs)
{
    if (responseMs) *responseMs = -1;
    if (cap == 0) return {};
    // A probe stops at the end of the bytes it asks for, so it asks for one
    // byte more than the cap: a document that fills it is too long, whether
    // the host answers the range or sends the whole body.
    std::string text;
    httpGet(url, [&text](std::string_view chunk) { text.append(chunk); },
            {.kind = RequestKind::Probe,
             .rangeEnd = cap + 1,
             .expectedAddress = expectedAddress,
             .responseMs = responseMs});
    if (text.size() > cap) throw std::runtime_error("Download exceeds expected size");
    return text;
}

std::optional<Release> fetchRelease(const std::wstring& hostBase)
{
    try {
        const std::string text = fetchReleaseDocument(hostBase + L"latest.json", kReleaseRecordCap);
        Release release = releaseFromJson(nlohmann::json::parse(text, nullptr, true, false));
        release.host = hostBase;
        return release;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

Release publishedRelease()
{
    // Both hosts are asked at once; the futures join their threads however
    // this ends, so no fetch outlives the call.
    std::vector<std::future<std::optional<Release>>> fetches;
    for (const std::wstring& host : releaseHostUrls())
        fetches.push_back(std::async(std::launch::async, fetchRelease, host));
    std::optional<Release> kept;
    for (auto& fetch : fetches) {
        std::optional<Release> release = fetch.get();
        if (release && (!kept || release->version > kept->version)) kept = std::move(release);
    }
    if (!kept) throw std::runtime_error("Launcher release hosts are unavailable");
    return *kept;
}

}  // namespace lc
