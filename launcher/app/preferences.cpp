// The player's options: set and reset edit a copy of the live model and hand
// it to applySettings (settings_application.cpp), which applies the
// game-folder side effects first, so a refused or failed change leaves the
// live model untouched.
#include <array>
#include <stdexcept>
#include <string_view>

#include "core/launcher_log.h"
#include "launcher/app/app.h"
#include "launcher/app/dialog_ids.h"
#include "launcher/app/poll_settings.h"
#include "launcher/config/settings_document.h"

using nlohmann::json;

namespace lc {
namespace {

// Validates option changes, restores defaults and writes the model to storage. A change is made on
// a copy that goes to applySettings. While pendingModel is set, the live model is temporary:
// saveSettings then writes nothing, savePendingSettings stores the pending one, and
// commitPendingSettings makes it live. Quick play relies on this, parking the player's own model
// there while the link's folder and nickname are in use.
constexpr wchar_t kMessageDialogTitle[] = L"Не удалось сохранить настройки";
constexpr wchar_t kSaveFailedText[] = L"Изменения действуют до закрытия лаунчера.";

// Searches the same list that resetPreferences walks, so a flag added there can be both set and
// reset.
bool isFlag(std::string_view key)
{
    for (std::string_view flag : kPreferenceFlags)
        if (flag == key) return true;
    return false;
}

bool accepted(const std::string& key, const json& value)
{
    if (key == "interfaceMode") return value.is_string() && (value == "old" || value == "new");
    if (key == "speedLimit") {
        if (!value.is_number_integer()) return false;
        // The value must equal one of the offered choices. Unsigned values are compared as
        // unsigned, so a number above the signed range cannot wrap round to a match.
        for (std::int64_t limit : kSpeedLimitChoices)
            if (value.is_number_unsigned() ? value.get<std::uint64_t>() == static_cast<std::uint64_t>(limit)
                                           : value.get<std::int64_t>() == limit)
                return true;
        return false;
    }
    return isFlag(key) && value.is_boolean();
}

bool helpImageMissing(const json& settings)
{
    const auto found = settings.find("helpImage");
    return found == settings.end() || !found->is_string() || found->get<std::string>().empty();
}

// Creates the object when it is absent or of another type. The reference points into the given
// settings, so it must not outlive them.
json& overridesOf(json& settings)
{
    json& overrides = settings["userOverrides"];
    if (!overrides.is_object()) overrides = json::object();
    return overrides;
}

}  // namespace

void App::setPreference(const std::string& key, const json& value)
{
    // An unknown key or a value of the wrong type is dropped without a message; the conflicts
    // below throw, so the player learns the reason.
    if (!accepted(key, value)) return;
    if (key == "useEnb" && value == true && flagSetting(model.settings, "directXWrapper"))
        throw std::runtime_error("Перед включением ENB отключите режим Vulkan.");
    if (key == "replaceHelp" && value == true && helpImageMissing(model.settings))
        throw std::runtime_error("Сначала выберите PNG для подсказки F1.");
    LauncherModel next = model;
    next.settings[key] = value;
    // Marks the option as the player's own choice; resetPreferences removes the mark.
    overridesOf(next.settings)[key] = true;
    // The two modes exclude each other, but not symmetrically: turning this one on switches ENB
    // off, while turning ENB on is refused until this one is off.
    if (key == "directXWrapper" && value == true) {
        next.settings["useEnb"] = false;
        overridesOf(next.settings)["useEnb"] = true;
    }
    applySettings(std::move(next));
}

void App::resetPreferences()
{
    LauncherModel next = model;
    const json builtIn = builtInLauncherDocument(false).value("settings", json::object());
    const json defaults = next.settings.contains("serverDefaults") && next.settings["serverDefaults"].is_object()
                              ? next.settings["serverDefaults"]
                              : json::object();
    // The reference stays valid while other keys are added and erased below, because the JSON
    // object keeps its entries in map nodes that do not move.
    json& overrides = overridesOf(next.settings);
    for (std::string_view flag : kPreferenceFlags) {
        const std::string key(flag);
        const auto fromServer = defaults.find(key);
        const auto fromBuiltIn = builtIn.find(key);
        // A boolean from the server wins, then the built-in value; a flag found in neither becomes
        // false.
        if (fromServer != defaults.end() && fromServer->is_boolean())
            next.settings[key] = *fromServer;
        else
            next.settings[key] = fromBuiltIn != builtIn.end() && fromBuiltIn->is_boolean() && fromBuiltIn->get<bool>();
        overrides.erase(key);
    }
    // Set after the loop, so a server default of true cannot leave the replacement on once its
    // picture is erased.
    next.settings["replaceHelp"] = false;
    next.settings.erase("helpImage");
    next.settings["gpuName"] = kAutomaticAdapter;
    next.settings["interfaceMode"] = "new";
    const auto speed = defaults.find("speedLimit");
    // Whole numbers from 0 to 10000 are kept, so 250 stays, while -1, 10001 and 12.5 become 0,
    // which means no limit.
    const bool speedValid =
        speed != defaults.end() && speed->is_number_integer() &&
        (speed->is_number_unsigned() ? speed->get<std::uint64_t>() <= 10000
                                     : speed->get<std::int64_t>() >= 0 && speed->get<std::int64_t>() <= 10000);
    next.settings["speedLimit"] = speedValid ? *speed : json(0);
    overrides.erase("speedLimit");
    applySettings(std::move(next));
}

void App::saveSettings() noexcept
{
    if (isolated || pendingModel) return;
    storeModel(model);
}

void App::savePendingSettings() noexcept
{
    if (isolated || !pendingModel) return;
    storeModel(*pendingModel);
}

void App::storeModel(const LauncherModel& stored) noexcept
{
    try {
        if (seams_.places)
            stored.save(seams_.places->settingsFile, seams_.places->registryKey);
        else
            stored.save();
    } catch (const std::exception& error) {
        logLine(std::string("Cannot save launcher settings: ") + error.what());
        // Every change is saved the moment it is made, so a broken settings
        // file or registry key fails every later save too: one dialog, not
        // one per click.
        if (!saveFailureShown_ && dialog == 0) {
            saveFailureShown_ = true;
            dialog = kMessageDialog;
            messageTitle = kMessageDialogTitle;
            messageText = kSaveFailedText;
        }
    }
}

void App::commitPendingSettings()
{
    if (!pendingModel) return;
    model = std::move(*pendingModel);
    // The pending model must be cleared after the move, or saveSettings would go on skipping every
    // save.
    pendingModel.reset();
    recomputeInstallation();
    nextReleasePollMs = 0;
    nextApiRefreshMs = 0;
}

void App::showMessage(std::wstring title, std::wstring text)
{
    bool taskRuns = false;
    {
        // The flag is read in a scope of its own, so taskMutex is free again before the model is
        // changed.
        std::lock_guard lock(taskMutex);
        taskRuns = busy;
    }
    // After a failed quick play this brings the player's own model back. While a task runs, the
    // pending model is left alone.
    if (pendingModel && !taskRuns) commitPendingSettings();
    // The dialog takes the keyboard: a field being edited is left first.
    commitFocusedField();
    messageTitle = std::move(title);
    messageText = std::move(text);
    dialog = kMessageDialog;
    invalidate();
}

}  // namespace lc
