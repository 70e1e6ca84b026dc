/*
 * Turns the name of a project card or section into a web address and asks the UI to open it.
 * App::openProjectLink tries the fixed cards first, then a table of sections, where a non-empty
 * string under "links" in the settings replaces the built-in address. Addresses found either way
 * go through openWebLink, which passes on only those with a web scheme. App::openSectionLink reads
 * the settings alone and shows a message when they hold no address.
 */
#include "launcher/ui/links.h"

#include <array>
#include <string>

#include <nlohmann/json.hpp>

#include "builddata/launcher_api_hosts.h"
#include "builddata/mirror_host.h"
#include "builddata/project_links.h"
#include "core/text.h"
#include "launcher/app/app.h"

namespace lc {
namespace {

constexpr std::array<std::wstring_view, 2> kWebSchemes = {L"https://", L"http://"};

constexpr wchar_t kSectionLinkTitle[] = L"TREVALON";
constexpr wchar_t kSectionLinkMissing[] =
    L"Ссылка этого раздела ещё не задана. Администратор может указать её в панели лаунчера.";

// No separator is put between host and path, so the path must bring its own leading slash.
std::wstring webSitePage(std::string_view path)
{
    return utf8ToWide("https://" + launcherApiHosts.get().webSite + std::string(path));
}

// Where a section goes when the launcher content names no address for it.
struct SectionFallback {
    std::string_view name;
    // A function rather than a ready string, so the host is read when the link is opened, not
    // while the table below is initialised.
    std::wstring (*url)();
};

const std::array<SectionFallback, 4> kSectionFallbacks = {{
    {"store", [] { return utf8ToWide("https://" + mirrorHost.get() + "/donate"); }},
    {"help", [] { return webSitePage("/help"); }},
    {"registration", [] { return webSitePage("/start"); }},
    {"forum", [] { return webSitePage("/"); }},
}};

}  // namespace

std::wstring projectCardUrl(std::string_view name)
{
    if (name == "discord") return projectLinks.get().communityChatInvite;
    if (name == "telegram" || name == "news") return projectLinks.get().messengerChannel;
    if (name == "website") return webSitePage("/");
    return {};
}

void App::openProjectLink(const std::string& name)
{
    if (isolated) return;
    if (const std::wstring card = projectCardUrl(name); !card.empty()) {
        openWebLink(*this, card);
        return;
    }
    for (const SectionFallback& section : kSectionFallbacks) {
        if (section.name != name) continue;
        const nlohmann::json links = model.settings.value("links", nlohmann::json::object());
        const auto given = links.find(name);
        // The type is tested before get, which throws on a non-string. For a "links" value that is
        // no object find yields end, so the built-in address is used.
        if (given != links.end() && given->is_string() && !given->get<std::string>().empty())
            openSectionLink(name);
        else
            openWebLink(*this, section.url());
        return;
    }
}

void openWebLink(const App& app, std::wstring_view url)
{
    for (std::wstring_view scheme : kWebSchemes) {
        if (url.substr(0, scheme.size()) == scheme) {
            app.ui().openLink(app.window, std::wstring(url));
            return;
        }
    }
}

void App::openSectionLink(const std::string& name)
{
    // A "links" entry that is not an object, or a section that is not a
    // string, throws here: the caller reports the broken content.
    const nlohmann::json links = model.settings.value("links", nlohmann::json::object());
    const std::string url = links.value(name, std::string());
    if (!url.empty())
        openWebLink(*this, utf8ToWide(url));
    else
        showMessage(kSectionLinkTitle, kSectionLinkMissing);
}

}  // namespace lc
