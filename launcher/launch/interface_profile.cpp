/*
 * Switches three live game files between interface profiles and can undo a switch that stopped
 * halfway. applyInterfaceProfile first rolls back a leftover journal, checks the chosen profile
 * against the catalog, backs up the live files, writes the journal, replaces the files, writes the
 * state and removes the journal last. A journal on disk therefore means an unfinished switch:
 * rollbackInterfaceProfile undoes it from the backups, settleInterfaceSwitch drops it when the
 * files already match the manifest, and interfaceProfileApplied accepts nothing while it exists.
 */
#include "launcher/launch/interface_profile.h"

#include <windows.h>

#include <algorithm>
#include <stdexcept>

#include "core/files.h"
#include "core/sha256.h"
#include "core/text.h"
#include "core/win_error.h"
#include "core/path_forms.h"
#include "launcher/launch/prepared_file.h"

namespace lc {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kDamagedProfile = "Профиль интерфейса повреждён. Выполните проверку игры.";
constexpr const char* kInvalidEntry = "Некорректный профиль интерфейса";

// Index n means the same file in live, backups, kInterfaceFiles and the journal's "before" array.
// Reordering kInterfaceFiles would make an existing journal restore the wrong files.
struct InterfacePaths {
    fs::path catalog;
    fs::path overrides;
    fs::path state;
    fs::path journal;
    std::array<fs::path, 3> live;
    std::array<fs::path, 3> backups;
};

InterfacePaths interfacePaths(const fs::path& game)
{
    InterfacePaths paths;
    paths.catalog = game / L"trevalon" / L"interface-profiles" / L"catalog.json";
    paths.overrides = interfaceOverridesFolder(game);
    paths.state = paths.overrides / L"state.json";
    paths.journal = paths.overrides / L"transaction.json";
    for (size_t n = 0; n < kInterfaceFiles.size(); ++n) {
        paths.live[n] = (game / utf8ToWide(kInterfaceFiles[n].livePath)).make_preferred();
        paths.backups[n] = paths.overrides / (L"before-" + std::to_wstring(n));
    }
    return paths;
}

// Digests are compared as plain text later, so a single spelling is accepted: 64 characters, no
// upper case.
bool isLowerHexDigest(const std::string& text)
{
    if (text.size() != 64) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Digest and size of an entry; the JSON library raises for a non-object, a
// missing member or a member of another type.
std::string entryDigest(const json& entry, uint64_t minSize, uint64_t maxSize)
{
    const std::string& sha = entry.at("sha256").get_ref<const std::string&>();
    const json& sizeValue = entry.at("size");
    // A document from disk holds a non-negative size as unsigned; one built
    // in code may hold it as a signed value. Anything else is a type error.
    const bool nonNegativeSigned = sizeValue.is_number_integer() && sizeValue.get<int64_t>() >= 0;
    // An unsigned value above the int64_t range reads as negative in the test above, but still
    // passes get_ref and then meets the range check. A signed -5 makes get_ref raise.
    const uint64_t size =
        nonNegativeSigned ? sizeValue.get<uint64_t>() : sizeValue.get_ref<const json::number_unsigned_t&>();
    if (!isLowerHexDigest(sha) || size < minSize || size > maxSize) throw std::runtime_error(kInvalidEntry);
    return sha;
}

// Raises unless the path passes the link check and the file has exactly this size and digest.
void checkFileAgainst(const fs::path& path, const std::string& sha, uint64_t size)
{
    checkInterfacePath(path, false);
    const FileStatus status = fileStatus(path);
    // The size first: a file of another length is never read.
    if (!status.regular || status.size != size || sha256File(path) != sha) throw std::runtime_error(kDamagedProfile);
}

// The same test as a question: a missing or unreadable file, or a refused path, counts as not
// holding the content.
bool fileHolds(const fs::path& path, const std::string& sha, uint64_t size) noexcept
{
    try {
        checkFileAgainst(path, sha, size);
        return true;
    } catch (...) {
        return false;
    }
}

// A document that is not an object has no members to find and gives false. Numbers compare by
// value, so 1.0 passes and the text "1" does not.
bool hasSchemaVersion1(const json& document)
{
    const auto it = document.find("schemaVersion");
    return it != document.end() && *it == 1;
}

// A valid marker is two bytes. Anything over 16 bytes is not read and gives an empty text, which
// equals neither mode's marker.
std::string readMarker(const fs::path& path)
{
    checkInterfacePath(path, false);
    const FileStatus status = fileStatus(path);
    if (!status.regular || status.size > 16) return {};
    return readFileText(path);
}

}  // namespace

const PathCheckMessages kInterfacePathMessages{
    "Не удалось прочитать файлы интерфейса. Проверьте игру.",
    false,
    "Путь интерфейса содержит ссылку",
};

std::string interfaceModeSetting(const json& settings)
{
    const auto it = settings.find("interfaceMode");
    if (it == settings.end()) return "new";
    if (it->is_string() && (*it == "old" || *it == "new")) return it->get<std::string>();
    throw std::runtime_error("Выберите старый или новый интерфейс");
}

std::string interfaceMarkerText(std::string_view mode)
{
    // Any mode but "old" gives the "new" marker, so callers validate the mode first.
    return mode == "old" ? "0\n" : "1\n";
}

void checkInterfacePath(const fs::path& path, bool allowMissing)
{
    checkPathComponents(path, allowMissing, kInterfacePathMessages);
}

std::string interfaceEntrySha256(const json& entry)
{
    return entryDigest(entry, 1, kMaxInterfaceFileSize);
}

std::string interfaceBackupEntrySha256(const json& entry)
{
    return entryDigest(entry, 0, kMaxManifestFileSize);
}

void checkInterfaceFile(const fs::path& path, const json& entry)
{
    const std::string sha = interfaceEntrySha256(entry);
    // The entry was checked on the line above, so its size is known to be a number in range here.
    checkFileAgainst(path, sha, entry.at("size").get<uint64_t>());
}

json readInterfaceJson(const fs::path& path)
{
    checkInterfacePath(path, false);
    const FileStatus status = fileStatus(path);
    // The limit is tested before reading: 16384 bytes are accepted, 16385 are not. Malformed JSON
    // raises from the parser.
    if (!status.regular || status.size > kMaxInterfaceJsonSize)
        throw std::runtime_error("Повреждены настройки интерфейса");
    return json::parse(readFileText(path));
}

// Copies to a temporary name beside the target and then swaps it in, so the live name never shows
// a partly written copy. The target may be missing, the source may not.
void installInterfaceFile(const fs::path& source, const fs::path& target, const TweakSeams& seams)
{
    checkInterfacePath(source, false);
    checkInterfacePath(target, true);
    // In the target's own folder, so the replacement stays on one volume.
    const fs::path temp = target.native() + L".interface-next";
    checkInterfacePath(temp, true);
    copyFileOverwriting(source, temp);
    PreparedFile prepared(temp);
    if (!seams.replace(temp, target)) throwLastError("Не удалось применить интерфейс. Закройте игру и повторите.");
    // Reached only after the replacement succeeded; on an earlier exit the guard is destroyed
    // uncommitted.
    prepared.commit();
}

fs::path interfaceOverridesFolder(const fs::path& gameFolder)
{
    return gameFolder / L".launcher-overrides" / L"interface";
}

fs::path interfaceProfileSource(const fs::path& gameFolder, std::string_view mode, size_t file)
{
    // at() raises for an index outside the three files.
    return gameFolder / L"trevalon" / L"interface-profiles" / utf8ToWide(std::string(mode)) /
           kInterfaceFiles.at(file).profileName;
}

// Does nothing without a journal. The work is split into deciding and checking for all three
// files, then restoring, so a damaged backup is found before any live file changes. An interrupted
// rollback can be repeated: files already restored pass fileHolds and are skipped.
void rollbackInterfaceProfile(const fs::path& gameFolder, const TweakSeams& seams)
{
    const fs::path game = absoluteNormalPath(gameFolder);
    const InterfacePaths paths = interfacePaths(game);
    checkInterfacePath(paths.journal, true);
    if (!pathExists(paths.journal)) return;

    const json journal = readInterfaceJson(paths.journal);
    (void)journal.at("schemaVersion");  // a journal without it is the JSON library's error
    const auto before = journal.find("before");
    if (!hasSchemaVersion1(journal) || before == journal.end() || !before->is_array() || before->size() != 3)
        throw std::runtime_error("Повреждён резерв интерфейса. Выполните проверку игры.");

    // A file that already holds its recorded content needs no backup: this
    // lets a folder whose files a verification put back leave the switching
    // state, instead of failing on a damaged backup at every start.
    std::array<bool, 3> restore{};
    // Nothing is written in this loop. With files 0 and 2 already as recorded, only backup 1 has
    // to be intact.
    for (size_t n = 0; n < kInterfaceFiles.size(); ++n) {
        const json& entry = (*before)[n];
        const std::string sha = interfaceBackupEntrySha256(entry);
        const uint64_t size = entry.at("size").get<uint64_t>();
        restore[n] = !fileHolds(paths.live[n], sha, size);
        if (restore[n]) checkFileAgainst(paths.backups[n], sha, size);
    }

    // Asked even when no file needs restoring, because the state and journal are about to change
    // too.
    if (seams.gameRunsIn(game)) throw std::runtime_error("Восстановление интерфейса ожидает закрытия игры");
    for (size_t n = 0; n < kInterfaceFiles.size(); ++n) {
        if (restore[n]) installInterfaceFile(paths.backups[n], paths.live[n], seams);
    }

    checkInterfacePath(paths.state, true);
    const auto stateBefore = journal.find("stateBefore");
    // A null "stateBefore" records that no state file existed before the switch, so undoing means
    // removing the one there now.
    if (stateBefore != journal.end() && !stateBefore->is_null()) {
        writeJsonAtomic(paths.state, *stateBefore);
    } else {
        removeFileIfPresent(paths.state);
    }
    // Last, because the journal is what makes a later call try again if any step above fails.
    removeFileIfPresent(paths.journal);
}

// One live file that differs from its manifest entry, or has none, ends the call with false and
// leaves the journal for the rollback.
bool settleInterfaceSwitch(const fs::path& gameFolder, const Manifest& manifest)
{
    const InterfacePaths paths = interfacePaths(absoluteNormalPath(gameFolder));
    // Looked at before the path check: a folder without a journal is never
    // refused here, whatever its path.
    if (!pathExists(paths.journal)) return false;
    checkInterfacePath(paths.journal, false);
    for (size_t n = 0; n < kInterfaceFiles.size(); ++n) {
        const auto entry = std::find_if(manifest.files.begin(), manifest.files.end(), [&](const ManifestFile& file) {
            return file.path == kInterfaceFiles[n].livePath;
        });
        if (entry == manifest.files.end() || !fileHolds(paths.live[n], entry->sha256, entry->size)) return false;
    }
    checkInterfacePath(paths.state, true);
    // State before journal: if the second removal fails, the journal remains and the call can be
    // repeated. The other order could leave a state file with no journal to question it.
    removeFileIfPresent(paths.state);
    removeFileIfPresent(paths.journal);
    return true;
}

// The mode is read before the game check, so an invalid setting raises even while a game runs.
int applyInterfaceProfile(const LauncherModel& model, const TweakSeams& seams)
{
    if (model.gamePath.empty()) return 0;
    const fs::path game = absoluteNormalPath(model.gamePath);
    const std::string mode = interfaceModeSetting(model.settings);
    if (seams.gameRunsIn(game)) return 2;

    // Must come before the backups below: they reuse the same file names, and copying
    // half-switched files over them would lose the content the old journal refers to.
    rollbackInterfaceProfile(game, seams);

    const InterfacePaths paths = interfacePaths(game);
    checkInterfacePath(paths.catalog, true);
    if (!pathExists(paths.catalog)) {
        // Without a catalog the game's own files count as "new", so there is nothing to switch;
        // "old" has no source to copy from.
        if (mode == "new") return 0;
        throw std::runtime_error("Обновите игру, чтобы включить старый интерфейс");
    }
    const json catalog = readInterfaceJson(paths.catalog);
    if (!hasSchemaVersion1(catalog)) throw std::runtime_error("Обновите профили интерфейса");
    const json& profile = catalog.at("profiles").at(mode);
    const json& newProfile = catalog.at("profiles").at("new");

    // "base" holds the digests of the "new" profile whatever the mode, "applied" those of the
    // chosen one. interfaceProfileApplied compares the first with the manifest and the second with
    // the catalog.
    json base = json::object();
    json applied = json::object();
    bool changed = false;
    for (size_t n = 0; n < kInterfaceFiles.size(); ++n) {
        const char* live = kInterfaceFiles[n].livePath;
        const json& entry = profile.at(live);
        // All three profile copies are verified before any live file is touched.
        checkInterfaceFile(interfaceProfileSource(game, mode, n), entry);
        const std::string baseSha = interfaceEntrySha256(newProfile.at(live));
        checkInterfacePath(paths.live[n], false);
        const std::string sha = interfaceEntrySha256(entry);
        applied[live] = sha;
        base[live] = baseSha;
        // One differing file is enough to back up and replace all three, so a switch has a single
        // form to undo.
        if (sha256File(paths.live[n]) != sha) changed = true;
    }
    // The digest only shows that the marker is the one in the catalog; this shows that its text
    // belongs to the chosen mode.
    if (readFileText(interfaceProfileSource(game, mode, kInterfaceMarkerFile)) != interfaceMarkerText(mode))
        throw std::runtime_error("Некорректный режим интерфейса");

    checkInterfacePath(paths.overrides, true);
    createDirectories(paths.overrides);
    // Checked again now that the folder must exist; the check before creation allowed it to be
    // missing.
    checkInterfacePath(paths.overrides, false);
    checkInterfacePath(paths.state, true);
    checkInterfacePath(paths.journal, true);

    const json newState{{"schemaVersion", 1}, {"mode", mode}, {"base", base}, {"applied", applied}};
    // The live files are already right, so only a missing or different state is written. The
    // result is 0 even then.
    if (!changed) {
        if (!pathExists(paths.state) || readInterfaceJson(paths.state) != newState)
            writeJsonAtomic(paths.state, newState);
        return 0;
    }

    json before = json::array();
    for (size_t n = 0; n < kInterfaceFiles.size(); ++n) {
        installInterfaceFile(paths.live[n], paths.backups[n], seams);
        // Digest and size come from the backup, not the live file, so the journal describes
        // exactly what a rollback will read.
        before.push_back({{"sha256", sha256File(paths.backups[n])}, {"size", fileStatus(paths.backups[n]).size}});
    }
    // Without a journal nothing will be undone later; the backups just wait
    // to be overwritten by the next switch.
    if (seams.gameRunsIn(game)) return 2;
    const json stateBefore = pathExists(paths.state) ? readInterfaceJson(paths.state) : json();
    // After the backups and before the first replacement: earlier, it could name backups that are
    // not complete; later, a stop in between could not be undone.
    writeJsonAtomic(paths.journal, json{{"schemaVersion", 1}, {"before", before}, {"stateBefore", stateBefore}});

    try {
        for (size_t n = 0; n < kInterfaceFiles.size(); ++n) {
            // A live file changed since its backup would be lost by replacing it, so the switch
            // stops here.
            if (sha256File(paths.live[n]) != interfaceBackupEntrySha256(before[n]))
                throw std::runtime_error("Файлы интерфейса изменились. Повторите переключение.");
            // Asked again for each file because a game can start at any point. After file 0 was
            // replaced, this error leaves a mixed set that the journal still covers.
            if (seams.gameRunsIn(game)) throw std::runtime_error("Интерфейс применится после закрытия игры");
            installInterfaceFile(interfaceProfileSource(game, mode, n), paths.live[n], seams);
            checkInterfaceFile(paths.live[n], profile.at(kInterfaceFiles[n].livePath));
        }
        writeJsonAtomic(paths.state, newState);
        // Removing the journal completes the switch. If the removal fails, the handler below
        // undoes the switch unless a game runs.
        removeFileIfPresent(paths.journal);
        return 1;
    } catch (...) {
        // While the game runs the journal stays and the next call undoes the
        // switch; an error of the undo itself replaces the first one.
        if (!seams.gameRunsIn(game)) rollbackInterfaceProfile(game, seams);
        throw;
    }
}

bool interfaceProfileApplied(const fs::path& gameFolder, const ManifestFile& file) noexcept
{
    try {
        // The array's size serves as "not found": a path outside the three files is never
        // accepted.
        size_t index = kInterfaceFiles.size();
        for (size_t n = 0; n < kInterfaceFiles.size(); ++n) {
            if (file.path == kInterfaceFiles[n].livePath) index = n;
        }
        if (index == kInterfaceFiles.size()) return false;

        const InterfacePaths paths = interfacePaths(gameFolder);
        // During an unfinished switch the three files may be mixed, so no single one is accepted.
        if (pathExists(paths.journal)) return false;
        const json state = readInterfaceJson(paths.state);
        const std::string mode = state.at("mode").get<std::string>();
        if (!hasSchemaVersion1(state) || (mode != "old" && mode != "new")) return false;
        const json catalog = readInterfaceJson(paths.catalog);
        if (!hasSchemaVersion1(catalog)) return false;

        // Ties the state to this manifest: once an update gives the file another digest, the old
        // state no longer vouches for it. The catalog's "new" entry must agree as well.
        if (state.at("base").at(file.path).get<std::string>() != file.sha256) return false;
        if (interfaceEntrySha256(catalog.at("profiles").at("new").at(file.path)) != file.sha256) return false;
        const json& entry = catalog.at("profiles").at(mode).at(file.path);
        if (state.at("applied").at(file.path).get<std::string>() != interfaceEntrySha256(entry)) return false;
        // Both the profile's copy and the live file are hashed, so the state's word alone is not
        // enough.
        checkInterfaceFile(interfaceProfileSource(gameFolder, mode, index), entry);
        checkInterfaceFile(paths.live[index], entry);
        // The marker has to name the recorded mode even when another of the three files is asked
        // about.
        return readMarker(paths.live[kInterfaceMarkerFile]) == interfaceMarkerText(mode);
    } catch (...) {
        return false;
    }
}

}  // namespace lc
