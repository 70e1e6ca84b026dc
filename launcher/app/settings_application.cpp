// Choices becoming the live model: a complete new model from the settings
// page or the preference operations, and the login dialog's server and
// nickname. What a choice changes in the game folder is done before the model
// is replaced, so a switch that fails leaves the live model and the settings
// file as they were.
#include <algorithm>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "launcher/app/app.h"
#include "launcher/app/dialog_ids.h"
#include "launcher/config/nickname.h"
#include "launcher/launch/enb_switch.h"
#include "launcher/launch/help_overlay.h"
#include "launcher/launch/interface_profile.h"
#include "launcher/launch/tweak_files.h"
#include "launcher/session/game_session.h"
#include "launcher/ui/text_field.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace lc {
namespace {

constexpr wchar_t kGameProgram[] = L"gta_sa.exe";
constexpr wchar_t kChooseServerTitle[] = L"Выберите сервер";
constexpr wchar_t kRosterChangedText[] = L"Список серверов изменился. Выберите доступный сервер и повторите вход.";

// A missing member counts as null, so that a mode appearing or vanishing is
// a change too.
json member(const json& settings, const char* key)
{
    const auto found = settings.find(key);
    return found == settings.end() ? json() : *found;
}

// A flag that is absent, or not a flag, is off.
bool flagOf(const json& settings, const char* key)
{
    const auto found = settings.find(key);
    return found != settings.end() && found->is_boolean() && found->get<bool>();
}

std::string textOf(const json& settings, const char* key)
{
    const auto found = settings.find(key);
    return found != settings.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool helpChanged(const json& next, const json& live)
{
    if (flagOf(next, "replaceHelp") != flagOf(live, "replaceHelp")) return true;
    return textOf(next, "helpImage") != textOf(live, "helpImage");
}

bool gameProgramIn(const fs::path& folder)
{
    return fileStatus(folder / kGameProgram).regular;
}

}  // namespace

void App::applySettings(LauncherModel next)
{
    const bool interfaceChanged = member(next.settings, "interfaceMode") != member(model.settings, "interfaceMode");
    const bool newEnb = flagOf(next.settings, "useEnb");
    const bool oldEnb = flagOf(model.settings, "useEnb");
    const bool helpSwitch = helpChanged(next.settings, model.settings);
    const fs::path folder(next.gamePath);

    if (!isolated && !folder.empty()) {
        // The overlay's own status is not kept: while the game runs it
        // changes nothing, and the next start puts the chosen image in place.
        if (helpSwitch && fileStatus(folder / fs::u8path(kHelpImagePath)).regular) (void)applyHelpOverlay(next);
        if (newEnb != oldEnb && gameProgramIn(folder)) {
            graphicsPending = applyEnbSetting(next) == EnbSwitch::kDeferred;
            next.settings["graphicsPending"] = graphicsPending;
        }
    }

    model = std::move(next);
    saveSettings();

    // The interface switch is a task of its own (or waits for the game); an
    // isolated copy only records the choice, which needs no game folder.
    if (interfaceChanged && (isolated || (!folder.empty() && gameProgramIn(folder))))
        chooseInterface(interfaceModeSetting(model.settings));
}

void App::commitLoginServer(bool thenPlay)
{
    if (dialog != kLoginDialog) return;
    // The start of a game picked this server; switching it now would start
    // the next attempt on another one under the running game.
    if (session.crashLogText.empty() && session.state == kSessionStarting) return;

    const auto& servers = model.servers;
    const auto chosen =
        std::find_if(servers.begin(), servers.end(), [this](const Server& server) { return server.id == loginServer; });
    if (chosen == servers.end()) {
        showMessage(kChooseServerTitle, kRosterChangedText);
        return;
    }

    loginNickname = normalizeNickname(loginNickname);
    if (!isValidNickname(loginNickname)) {
        loginServerListOpen = false;
        focusedField = kLoginNicknameField;
        caret = loginNickname.size();
        selectionAnchor = loginNickname.size();
        invalidate();
        return;
    }

    // The server being left keeps the nickname it was played with.
    if (model.selectedServer >= 0 && static_cast<std::size_t>(model.selectedServer) < model.nicknames.size())
        model.nicknames[static_cast<std::size_t>(model.selectedServer)] = model.nickname;
    const auto index = static_cast<std::size_t>(chosen - servers.begin());
    model.selectedServer = static_cast<std::int32_t>(index);
    model.nicknames.resize(servers.size());
    model.nickname = loginNickname;
    model.nicknames[index] = model.nickname;

    lastCommittedNickname = model.nickname;
    savedNickname = lastCommittedNickname;
    dialog = kNoDialog;
    loginServerListOpen = false;
    saveSettings();
    if (thenPlay) dispatchAction("play");
}

}  // namespace lc
