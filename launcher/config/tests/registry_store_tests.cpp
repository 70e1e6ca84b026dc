/*
 * LauncherModel's registry methods are run against a scratch key, with the store read and planted
 * directly where the model's own view would prove too little. Saving writes one nickname per
 * server, named by server id, and then the id of the selected server. Loading turns ids back into
 * positions in the present roster, so the roster may change between the two. The selection is
 * resolved before the current nickname is taken, because that nickname comes from the selected
 * server's list entry. Values that are missing or malformed leave the model as it was.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/win_error.h"
#include "launcher/config/launcher_model.h"
#include "launcher/config/registry_store.h"
#include "launcher/config/tests/registry_scratch.h"

namespace {

using lc::testing::dwordBytes;
using lc::testing::RawValue;
using lc::testing::ScratchRegistryKey;
using lc::testing::wideBytes;

// The position in ids becomes the position in the roster. Tests use ids that differ from
// positions, so that mixing up the two shows.
lc::LauncherModel modelWithServers(std::vector<int32_t> ids)
{
    lc::LauncherModel model;
    for (const int32_t id : ids) {
        lc::Server server;
        server.id = id;
        server.name = L"Server " + std::to_wstring(id);
        model.servers.push_back(server);
    }
    return model;
}

// Reads the value past the store's own code, so a fault shared by saving and loading cannot hide.
// Absent, wrongly typed and too short values all give "<missing>", which equals no nickname used
// here.
std::wstring storedNickname(const ScratchRegistryKey& key, const wchar_t* name)
{
    const auto value = ScratchRegistryKey::get(key.nicknames(), name);
    // Without the size check, data below two bytes would make the length below wrap round to a
    // huge number.
    if (!value || value->type != REG_SZ || value->bytes.size() < 2) return L"<missing>";
    // The byte count includes the terminator, so half of it less one is the text length.
    return std::wstring(reinterpret_cast<const wchar_t*>(value->bytes.data()), value->bytes.size() / 2 - 1);
}

// The selection is a position in the model but an id in the store: position 1 is server -2, kept
// as 0xFFFFFFFE, the same 32 bits read as unsigned. For the selected server the current nickname
// replaces the list entry, so "old_entry" is not written.
TEST(RegistryStore, SaveStoresNicknamesByIdAndSelectionAsSignedDword)
{
    const ScratchRegistryKey key;
    auto model = modelWithServers({3, -2, 17});
    model.nicknames = {L"Gleb_Zvezdin", L"old_entry", L"Иван_Петров"};
    model.selectedServer = 1;
    model.nickname = L"semen  ulitin";
    model.saveRegistry(key.path());

    EXPECT_EQ(storedNickname(key, L"3"), L"Gleb_Zvezdin");
    EXPECT_EQ(storedNickname(key, L"-2"), L"Semen_Ulitin");  // the current nickname, normalised
    EXPECT_EQ(storedNickname(key, L"17"), L"Иван_Петров");
    const auto cyrillic = ScratchRegistryKey::get(key.nicknames(), L"17");
    ASSERT_TRUE(cyrillic);
    EXPECT_EQ(cyrillic->bytes, wideBytes(L"Иван_Петров"));  // (length + 1) x 2 bytes

    const auto selected = ScratchRegistryKey::get(key.path(), L"SelectedServer");
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(selected->bytes, dwordBytes(0xFFFFFFFEu));
}

// Server 17 is saved as selected at position 2 and found again at position 0. The nicknames move
// with their ids in the same way.
TEST(RegistryStore, RoundTripFollowsServerIdsWhenTheRosterIsReordered)
{
    const ScratchRegistryKey key;
    auto saved = modelWithServers({3, -2, 17});
    saved.nicknames = {L"Gleb_Zvezdin", L"Semen_Ulitin", L"Иван_Петров"};
    saved.selectedServer = 2;
    saved.nickname = L"Иван_Петров";
    saved.saveRegistry(key.path());

    auto loaded = modelWithServers({17, 3, -2});
    // The old selected id 99 must be replaced by 17, while the setting that has nothing to do with
    // the store must survive.
    loaded.settings = {{"selectedServerId", 99}, {"speedLimit", 5}};
    loaded.nickname = L"Nick_Name";
    loaded.nicknames = {L"Nick_Name", L"Nick_Name", L"Nick_Name"};
    loaded.loadRegistry(key.path());

    EXPECT_EQ(loaded.nicknames, (std::vector<std::wstring>{L"Иван_Петров", L"Gleb_Zvezdin", L"Semen_Ulitin"}));
    EXPECT_EQ(loaded.selectedServer, 0);
    EXPECT_EQ(loaded.nickname, L"Иван_Петров");
    EXPECT_EQ(loaded.settings, (nlohmann::json{{"selectedServerId", 17}, {"speedLimit", 5}}));
}

// Read as unsigned, the stored value would be 4294967294 and match no server, so it has to be
// turned back into a signed 32-bit id.
TEST(RegistryStore, NegativeSelectedIdReadsBackSigned)
{
    const ScratchRegistryKey key;
    auto saved = modelWithServers({5, -2});
    saved.selectedServer = 1;
    saved.nickname = L"Gleb_Zvezdin";
    saved.saveRegistry(key.path());

    auto loaded = modelWithServers({5, -2});
    loaded.loadRegistry(key.path());
    EXPECT_EQ(loaded.selectedServer, 1);
    ASSERT_TRUE(loaded.settings.contains("selectedServerId"));
    EXPECT_EQ(loaded.settings["selectedServerId"].get<int64_t>(), -2);
}

TEST(RegistryStore, SelectedServerValueMustBeAFourByteDword)
{
    struct Case {
        const char* what;
        DWORD type;
        std::vector<BYTE> bytes;
        bool taken;
    };
    // The wrong forms hold the number 9 as well, and the eight-byte ones even begin with the same
    // four bytes as the good value. A reader that skipped the type or the size check would
    // therefore select server 9 and fail the case.
    const Case cases[] = {
        {"dword", REG_DWORD, dwordBytes(9), true},
        {"qword", REG_QWORD, {9, 0, 0, 0, 0, 0, 0, 0}, false},
        {"dword with 8 bytes", REG_DWORD, {9, 0, 0, 0, 0, 0, 0, 0}, false},
        {"dword with 2 bytes", REG_DWORD, {9, 0}, false},
        {"binary", REG_BINARY, dwordBytes(9), false},
        {"text", REG_SZ, wideBytes(L"9"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew in each round: its constructor and destructor delete the key, so no value from
        // the previous case is left.
        const ScratchRegistryKey key;
        ScratchRegistryKey::set(key.path(), L"SelectedServer", c.type, c.bytes);
        auto model = modelWithServers({1, 9});
        model.loadRegistry(key.path());
        // Server 9 is at position 1; a refused value leaves the default position 0 and adds no
        // setting.
        EXPECT_EQ(model.selectedServer, c.taken ? 1 : 0);
        EXPECT_EQ(model.settings.contains("selectedServerId"), c.taken);
    }
}

// The settings keep the id 42 although no server has it. The position stays at 2, since there is
// nothing it could be changed to.
TEST(RegistryStore, UnknownSelectedIdIsRecordedButKeepsTheSelection)
{
    const ScratchRegistryKey key;
    ScratchRegistryKey::set(key.path(), L"SelectedServer", REG_DWORD, dwordBytes(42));
    auto model = modelWithServers({1, 2, 3});
    model.selectedServer = 2;
    model.nickname = L"Gleb_Zvezdin";
    model.loadRegistry(key.path());
    EXPECT_EQ(model.selectedServer, 2);
    EXPECT_EQ(model.settings["selectedServerId"], 42);
    EXPECT_EQ(model.nickname, L"Gleb_Zvezdin");  // no sub-key and no list: nothing to take
}

// A value needs the type REG_SZ, an even size, one terminator at the very end and at most 24 units
// before it. What passes is normalised but not held to isValidNickname, so a Cyrillic name or one
// without "_" still loads. The empty text is well formed and replaces the entry, unlike data of no
// bytes at all.
TEST(RegistryStore, StoredNicknameIsTakenOnlyWhenWellFormed)
{
    struct Case {
        const char* what;
        DWORD type;
        std::vector<BYTE> bytes;
        std::optional<std::wstring> expected;  // none: refused, the entry stays
    };
    // One more byte makes 27 out of 26, which is no whole number of two-byte units.
    std::vector<BYTE> odd = wideBytes(L"Gleb_Zvezdin");
    odd.push_back(0);
    // In the last case 2048 units and the terminator take 4098 bytes, just above the size named
    // there.
    const Case cases[] = {
        {"plain", REG_SZ, wideBytes(L"Gleb_Zvezdin"), L"Gleb_Zvezdin"},
        {"cyrillic", REG_SZ, wideBytes(L"Глеб_Звездин"), L"Глеб_Звездин"},
        {"blanks around a lower-case name", REG_SZ, wideBytes(L"  gleb_zvezdin  "), L"Gleb_Zvezdin_"},
        {"24 units", REG_SZ, wideBytes(std::wstring(24, L'a')), L"A" + std::wstring(23, L'a')},
        {"only the terminator", REG_SZ, wideBytes(L""), L""},
        {"25 units", REG_SZ, wideBytes(std::wstring(25, L'a')), std::nullopt},
        {"expandable text", REG_EXPAND_SZ, wideBytes(L"Gleb_Zvezdin"), std::nullopt},
        {"dword", REG_DWORD, dwordBytes(7), std::nullopt},
        {"no terminator", REG_SZ, wideBytes(L"Gleb_Zvezdin", 0), std::nullopt},
        {"embedded NUL", REG_SZ, wideBytes(std::wstring(L"Gleb\0Zvezdin", 12)), std::nullopt},
        {"two terminators", REG_SZ, wideBytes(L"Gleb_Zvezdin", 2), std::nullopt},
        {"odd size", REG_SZ, odd, std::nullopt},
        {"empty data", REG_SZ, {}, std::nullopt},
        {"beyond 4096 bytes", REG_SZ, wideBytes(std::wstring(2048, L'a')), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ScratchRegistryKey key;
        ScratchRegistryKey::set(key.nicknames(), L"5", c.type, c.bytes);
        auto model = modelWithServers({5});
        // The nickname and the list entry start with the same text, so after a refusal both must
        // still show it, and after a success both must have changed.
        model.nickname = L"Keep_Me";
        model.nicknames = {L"Keep_Me"};
        model.loadRegistry(key.path());
        const std::wstring expected = c.expected.value_or(L"Keep_Me");
        EXPECT_EQ(model.nicknames, std::vector<std::wstring>{expected});
        EXPECT_EQ(model.nickname, expected);
    }
}

// The result tells whether the value was taken, and the target is written just in that case. A
// caller can thus pass its present nickname and keep it after a refusal, whether the value is too
// long or absent. A value that is taken arrives normalised.
TEST(RegistryStore, ReadNicknameLeavesTheTargetAloneOnRefusal)
{
    const ScratchRegistryKey key;
    ScratchRegistryKey::set(key.nicknames(), L"1", REG_SZ, wideBytes(std::wstring(25, L'b')));
    ScratchRegistryKey::set(key.nicknames(), L"2", REG_SZ, wideBytes(L"lev serebrov"));
    HKEY raw = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key.nicknames().c_str(), 0, KEY_QUERY_VALUE, &raw), ERROR_SUCCESS);
    // Takes over the raw handle, which is then closed at the end of the test, also when an
    // assertion fails.
    const lc::UniqueRegistryKey names(raw);
    std::wstring nickname = L"Before_Read";
    EXPECT_FALSE(lc::readRegistryNickname(names.get(), L"1", nickname));
    EXPECT_FALSE(lc::readRegistryNickname(names.get(), L"missing", nickname));
    EXPECT_EQ(nickname, L"Before_Read");
    EXPECT_TRUE(lc::readRegistryNickname(names.get(), L"2", nickname));
    EXPECT_EQ(nickname, L"Lev_Serebrov");
}

// Without the key, loading ends before the current nickname is taken from the list. "Typed_Only"
// therefore stays although the selected server's entry is "Semen_Ulitin"; the next test shows the
// other outcome.
TEST(RegistryStore, MissingStoreChangesNothing)
{
    const ScratchRegistryKey key;
    auto model = modelWithServers({1, 2});
    model.settings = {{"selectedServerId", 2}};
    model.selectedServer = 1;
    model.nickname = L"Typed_Only";
    model.nicknames = {L"Gleb_Zvezdin", L"Semen_Ulitin", L"Surplus_Entry"};
    const auto before = model;
    model.loadRegistry(key.path());
    EXPECT_EQ(model.settings, before.settings);
    EXPECT_EQ(model.selectedServer, 1);
    EXPECT_EQ(model.nicknames, before.nicknames);
    EXPECT_EQ(model.nickname, L"Typed_Only");
    EXPECT_FALSE(ScratchRegistryKey::exists(key.path()));  // reading never creates the key
}

// Here the key exists, so the selection moves to server 2 at position 1, and the nickname follows
// from the list the model already had.
TEST(RegistryStore, KeyWithoutNicknamesStillTakesTheSelectionAndItsListEntry)
{
    const ScratchRegistryKey key;
    ScratchRegistryKey::set(key.path(), L"SelectedServer", REG_DWORD, dwordBytes(2));
    auto model = modelWithServers({1, 2});
    model.nickname = L"Gleb_Zvezdin";
    model.nicknames = {L"Gleb_Zvezdin", L"Semen_Ulitin", L"Surplus_Entry"};
    model.loadRegistry(key.path());
    EXPECT_EQ(model.selectedServer, 1);
    EXPECT_EQ(model.nickname, L"Semen_Ulitin");
    EXPECT_EQ(model.nicknames.size(), 3u);  // the list is resized only with the sub-key
}

// Once the sub-key is there, the list is fitted to the roster: a new place is filled with the
// current nickname before stored values are read.
TEST(RegistryStore, NicknameListFollowsTheRosterSize)
{
    const ScratchRegistryKey key;
    auto saved = modelWithServers({1, 2});
    saved.nicknames = {L"Gleb_Zvezdin", L"Semen_Ulitin"};
    saved.selectedServer = 0;
    saved.nickname = L"Gleb_Zvezdin";
    saved.saveRegistry(key.path());

    // The roster gained server 9, which has no stored nickname yet.
    auto grown = modelWithServers({9, 2, 1});
    grown.nickname = L"Current_Nick";
    grown.loadRegistry(key.path());
    // Server 9 has no stored value and keeps the filler, while servers 2 and 1 get their own
    // nicknames.
    EXPECT_EQ(grown.nicknames, (std::vector<std::wstring>{L"Current_Nick", L"Semen_Ulitin", L"Gleb_Zvezdin"}));
    EXPECT_EQ(grown.selectedServer, 2);
    EXPECT_EQ(grown.nickname, L"Gleb_Zvezdin");

    // The roster shrank: surplus entries go, the stored value of a server no
    // longer listed stays in the registry.
    auto shrunk = modelWithServers({2});
    shrunk.nicknames = {L"A_A", L"B_B", L"C_C"};
    shrunk.nickname = L"Current_Nick";
    shrunk.loadRegistry(key.path());
    EXPECT_EQ(shrunk.nicknames, std::vector<std::wstring>{L"Semen_Ulitin"});
    EXPECT_EQ(shrunk.selectedServer, 0);  // id 1 is gone: the selection stays
    EXPECT_EQ(shrunk.nickname, L"Semen_Ulitin");
    // Saving writes the listed servers and deletes nothing, so server 1 finds its nickname again
    // if it returns to the roster.
    shrunk.saveRegistry(key.path());
    EXPECT_EQ(storedNickname(key, L"1"), L"Gleb_Zvezdin");
}

// The list is shorter than the roster. Server 1 is selected and gets the current nickname in place
// of its entry; servers 2 and 3 have no entry and fall back to the same text, normalised.
TEST(RegistryStore, SaveWithoutListEntriesUsesTheCurrentNickname)
{
    const ScratchRegistryKey key;
    auto model = modelWithServers({1, 2, 3});
    model.nicknames = {L"Gleb_Zvezdin"};
    model.selectedServer = 0;
    model.nickname = L"mira serebrova";
    model.saveRegistry(key.path());
    EXPECT_EQ(storedNickname(key, L"1"), L"Mira_Serebrova");
    EXPECT_EQ(storedNickname(key, L"2"), L"Mira_Serebrova");
    EXPECT_EQ(storedNickname(key, L"3"), L"Mira_Serebrova");
}

// With two servers the positions -1, 2 and 100 all lie outside the roster, 2 being the first one
// past its end. Saving then returns quietly, before it creates the key.
TEST(RegistryStore, SaveWithoutASelectionWritesNothing)
{
    for (const int32_t selected : {-1, 2, 100}) {
        SCOPED_TRACE(selected);
        const ScratchRegistryKey key;
        auto model = modelWithServers({1, 2});
        model.selectedServer = selected;
        model.nickname = L"Gleb_Zvezdin";
        EXPECT_NO_THROW(model.saveRegistry(key.path()));
        EXPECT_FALSE(ScratchRegistryKey::exists(key.path()));
    }
    const ScratchRegistryKey key;
    // A model without servers has no valid position, whatever its selection holds.
    lc::LauncherModel empty;
    EXPECT_NO_THROW(empty.saveRegistry(key.path()));
    EXPECT_FALSE(ScratchRegistryKey::exists(key.path()));
}

// The status must be found both in the message, for a reader, and in code(), for a caller;
// ERROR_ACCESS_DENIED is 5.
TEST(RegistryStore, ErrorCarriesTheWindowsStatus)
{
    EXPECT_NO_THROW(lc::throwIfRegistryError(ERROR_SUCCESS));
    try {
        lc::throwIfRegistryError(ERROR_ACCESS_DENIED);
        FAIL() << "no error";
    } catch (const lc::WindowsError& e) {
        EXPECT_STREQ(e.what(), "Cannot save launcher nickname registry (5)");
        EXPECT_EQ(e.code(), 5u);
    }
}

TEST(RegistryStore, SaveFailsAtTheFirstStepThatCannotCreateItsKey)
{
    // A lasting key cannot be made below a volatile one. With the store's
    // key volatile itself, opening it works and its "Nicknames" fails; below
    // a volatile parent the store's key already fails.
    const ScratchRegistryKey key;
    HKEY raw = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.path().c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_SET_VALUE,
                              nullptr, &raw, nullptr),
              ERROR_SUCCESS);
    // Declared after the scratch key, so the handle is closed before that key is deleted.
    const lc::UniqueRegistryKey volatileKey(raw);
    auto model = modelWithServers({1});
    model.nickname = L"Gleb_Zvezdin";
    // The first path fails at its "Nicknames" sub-key, the second at the store's own key. Both
    // report 1021, the Windows status for a lasting key below a volatile one.
    for (const std::wstring& path : {key.path(), key.path() + L"\\Saves"}) {
        SCOPED_TRACE(lc::wideToUtf8(path));
        try {
            model.saveRegistry(path);
            FAIL() << "no error";
        } catch (const lc::WindowsError& e) {
            EXPECT_STREQ(e.what(), "Cannot save launcher nickname registry (1021)");
        }
        // The selection is written after the nicknames, so a save that fails earlier leaves no
        // selected id behind.
        EXPECT_FALSE(ScratchRegistryKey::get(path, L"SelectedServer"));
    }
}

}  // namespace
