#include "install/game_paths.h"

#include <algorithm>
#include <array>
#include <string>

#include "builddata/project_game_paths.h"
#include "core/manifest_path.h"
#include "core/text.h"

namespace lc {

namespace {

constexpr std::array<std::wstring_view, 3> kOwnedFolders = {L"qrdvoice/storage/", L"trevalon_cef/storage/",
                                                            L"trevalon/screens/"};
constexpr std::array<std::wstring_view, 3> kOwnedPaths = {L"trevalon/queue.dat", L".launch",
                                                          L"audio/cars/sirens/police.backup"};
constexpr std::array<std::wstring_view, 2> kOwnedExtensions = {L".log", L".dmp"};
constexpr std::array<std::wstring_view, 11> kOwnedNames = {
    L"bnv_mp.cfg",        L"chatlog.txt", L"config.dat", L"cws_settings.json", L"flymode_settings.json",
    L"fpv_settings.json", L"imgui.ini",   L"gta_sa.set", L"desktop.ini",       L"thumbs.db",
    L".ds_store"};

template <size_t N>
bool contains(const std::array<std::wstring_view, N>& table, std::wstring_view value)
{
    return std::find(table.begin(), table.end(), value) != table.end();
}

}  // namespace

bool isUserOwnedPath(std::string_view path)
{
    std::wstring key = utf8ToWide(path);
    std::replace(key.begin(), key.end(), L'\\', L'/');
    key = toLowerWide(key);
    const std::wstring_view view(key);
    for (const auto folder : kOwnedFolders) {
        if (view.starts_with(folder)) return true;
    }
    if (contains(kOwnedPaths, view)) return true;
    const size_t slash = view.rfind(L'/');
    const std::wstring_view name = slash == std::wstring_view::npos ? view : view.substr(slash + 1);
    if (name.size() >= 4) {
        for (const auto extension : kOwnedExtensions) {
            if (name.ends_with(extension)) return true;
        }
    }
    return contains(kOwnedNames, name);
}

bool isProjectGamePath(std::string_view path)
{
    const auto& table = projectGamePaths.get();
    return std::binary_search(table.begin(), table.end(), path,
                              [](std::string_view a, std::string_view b) { return a < b; });
}

}  // namespace lc
