#include "launcher/app/enb_manifest_entries.h"

#include <algorithm>
#include <cwctype>
#include <stdexcept>
#include <string>

#include "core/text.h"

namespace lc {
namespace {

std::wstring lowerCased(const std::string& path)
{
    std::wstring name = utf8ToWide(path);
    for (wchar_t& unit : name) unit = static_cast<wchar_t>(std::towlower(unit));
    return name;
}

// Only the whole path counts: a file of that name in a sub-folder is not
// the module the game loads.
bool isEnbName(const std::string& path)
{
    const std::wstring name = lowerCased(path);
    return name == L"_enbseries.asi" || name == L"_enbseries.not_use_asi";
}

}  // namespace

void adaptEnbEntries(Manifest& manifest, bool useEnb)
{
    bool found = false;
    for (ManifestFile& file : manifest.files) {
        if (!isEnbName(file.path)) continue;
        if (found) throw std::runtime_error("В сборке опубликованы обе версии ENB. Оставьте один файл");
        found = true;
        file.path = useEnb ? kEnbActiveName : kEnbInactiveName;
    }
    if (!found) return;
    std::erase_if(manifest.removed, [](const ManifestRemoval& removal) { return isEnbName(removal.path); });
}

}  // namespace lc
