/*
 * Tells from the text of a manifest path whether the player owns the file and whether the project
 * table lists it. isUserOwnedPath turns the path into a folded key and tries folder prefixes,
 * whole paths, name endings and bare names, stopping at the first match. isProjectGamePath instead
 * compares the path as given.
 */
#include "install/game_paths.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "builddata/project_game_paths.h"
#include "core/manifest_path.h"
#include "core/path_case.h"
#include "core/text.h"

namespace lc {

namespace {

// The closing slash keeps the prefix test inside the folder: "trevalon/screens/a.png" matches,
// "trevalon/screens2/a.png" does not.
constexpr std::array<std::wstring_view, 3> kOwnedFolders = {L"qrdvoice/storage/", L"trevalon_cef/storage/",
                                                            L"trevalon/screens/"};
// Compared with the whole key, so these match at this place under the game folder alone.
constexpr std::array<std::wstring_view, 3> kOwnedPaths = {L"trevalon/queue.dat", L".launch",
                                                          L"audio/cars/sirens/police.backup"};
constexpr std::array<std::wstring_view, 2> kOwnedExtensions = {L".log", L".dmp"};
// Compared with the last path component, so these match in whatever folder they lie.
constexpr std::array<std::wstring_view, 11> kOwnedNames = {
    L"bnv_mp.cfg",        L"chatlog.txt", L"config.dat", L"cws_settings.json", L"flymode_settings.json",
    L"fpv_settings.json", L"imgui.ini",   L"gta_sa.set", L"desktop.ini",       L"thumbs.db",
    L".ds_store"};

// The tables in the folded case of the keys they are compared with.
template <size_t N>
std::vector<std::wstring> folded(const std::array<std::wstring_view, N>& table)
{
    std::vector<std::wstring> result;
    for (const auto entry : table) result.push_back(foldPathCase(entry));
    return result;
}

struct OwnedPathTables {
    std::vector<std::wstring> folders = folded(kOwnedFolders);
    std::vector<std::wstring> paths = folded(kOwnedPaths);
    std::vector<std::wstring> extensions = folded(kOwnedExtensions);
    std::vector<std::wstring> names = folded(kOwnedNames);
};

bool contains(const std::vector<std::wstring>& table, std::wstring_view value)
{
    return std::find(table.begin(), table.end(), value) != table.end();
}

}  // namespace

bool isUserOwnedPath(std::string_view path)
{
    // Folded once, on the first call; the language makes that initialisation thread-safe, and the
    // tables are only read afterwards.
    static const OwnedPathTables tables;
    // The key, not the text as written: "trevalon//screens" and
    // "TREVALON\\screens" open the same folder.
    const std::wstring key = pathKeyOf(utf8ToWide(path));
    const std::wstring_view view(key);
    for (const auto& folder : tables.folders) {
        if (view.starts_with(folder)) return true;
    }
    if (contains(tables.paths, view)) return true;
    const size_t slash = view.rfind(L'/');
    const std::wstring_view name = slash == std::wstring_view::npos ? view : view.substr(slash + 1);
    // Four is the length of both extensions, so a file named just ".log" still counts. A shorter
    // extension added to the table would need a lower bound here.
    if (name.size() >= 4) {
        for (const auto& extension : tables.extensions) {
            if (name.ends_with(extension)) return true;
        }
    }
    return contains(tables.names, name);
}

bool isProjectGamePath(std::string_view path)
{
    const auto& table = projectGamePaths.get();
    // The search relies on the table being sorted ascending by this same comparison; an entry out
    // of order could make listed paths go unfound.
    return std::binary_search(table.begin(), table.end(), path,
                              [](std::string_view a, std::string_view b) { return a < b; });
}

}  // namespace lc
