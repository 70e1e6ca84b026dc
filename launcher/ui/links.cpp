#include "launcher/ui/links.h"

#include <array>
#include <string>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "launcher/app/app.h"

namespace lc {
namespace {

constexpr std::array<std::wstring_view, 2> kWebSchemes = {L"https://", L"http://"};

constexpr wchar_t kSectionLinkTitle[] = L"TREVALON";
constexpr wchar_t kSectionLinkMissing[] =
    L"Ссылка этого раздела ещё не задана. Администратор может указать её в панели лаунчера.";

}  // namespace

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
