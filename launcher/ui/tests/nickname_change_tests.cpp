/*
 * Types nicknames into the launcher and checks what nicknameChanged does with them: one write to
 * the registry store, and an effect for a special name. Text goes through focusField and
 * handleTextInput, and lastCommittedNickname is what a repeated nickname is compared with. The
 * store is read back through a separate model, so the app's own memory cannot answer for it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "launcher/app/tests/app_fixture.h"
#include "launcher/app/tests/recording_ui_port.h"
#include "launcher/ui/tests/ui_fixture.h"

namespace {

using lc::App;

// The nickname the registry store holds for the selected server.
std::wstring storedNickname(const App& app, const std::wstring& key)
{
    // The marker is set before loading, so a nickname that was never stored can be told from a
    // stored one. The servers are copied because nicknames is indexed by the selected server.
    lc::LauncherModel stored;
    stored.servers = app.model.servers;
    stored.nickname = L"<none>";
    stored.loadRegistry(key);
    if (stored.nicknames.empty()) return L"<none>";
    return stored.nicknames[static_cast<std::size_t>(app.model.selectedServer)];
}

TEST(NicknameChange, TypingSavesTheRegistryStoreOncePerNewNickname)
{
    lc::AppSeams seams;
    seams.ui = std::make_shared<lc::testing::RecordingUiPort>();
    lc::testing::PlayerApp fixture(seams);
    App& app = *fixture.app;
    ASSERT_FALSE(app.model.servers.empty());
    app.model.selectedServer = 0;
    app.model.nickname.clear();
    app.focusField(1);
    // Typed in lower case with a space, the name must arrive as "Lena_Moroz".
    for (wchar_t unit : std::wstring(L"lena moroz")) app.handleTextInput(unit);
    EXPECT_EQ(storedNickname(app, fixture.registry.path()), L"Lena_Moroz");
    EXPECT_EQ(app.lastCommittedNickname, L"Lena_Moroz");

    // The same nickname again writes nothing.
    RegDeleteTreeW(HKEY_CURRENT_USER, fixture.registry.path().c_str());
    // With the key deleted, a second write would show up as a stored nickname.
    app.nicknameChanged();
    EXPECT_EQ(storedNickname(app, fixture.registry.path()), L"<none>");
}

TEST(NicknameChange, OnlyTheMainNicknameFieldCounts)
{
    lc::testing::UiApp ui;
    App& app = ui.app;
    app.model.nickname = L"Lena_Moroz";
    app.lastCommittedNickname = L"Old_Name";
    // Typing above uses field 1; with field 2 focused the differing nickname must not be
    // committed.
    app.focusedField = 2;
    app.nicknameChanged();
    EXPECT_EQ(app.lastCommittedNickname, L"Old_Name");
}

TEST(NicknameChange, ASpecialNicknameStartsItsEffect)
{
    lc::testing::UiApp ui;
    App& app = ui.app;
    // The clock is fixed so that the effect starts at the same moment isRunning is asked about.
    app.fixedClock = 50000;
    app.model.nickname.clear();
    app.focusField(1);
    for (wchar_t unit : std::wstring(L"vesna korolyova")) app.handleTextInput(unit);
    EXPECT_EQ(app.model.nickname, L"Vesna_Korolyova");
    EXPECT_TRUE(app.effect.isRunning(50000));
}

}  // namespace
