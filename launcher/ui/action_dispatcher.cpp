// Every click, shortcut and page request that acts ends here: one table of
// action ids, walked in order, the first matching row acting. Long work is
// handed on; a failing action is reported in the message dialog.
#include <algorithm>
#include <array>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "builddata/game_bar_page.h"
#include "builddata/privacy_policy.h"
#include "core/text.h"
#include "core/win_error.h"
#include "launcher/app/app.h"
#include "launcher/app/dialog_ids.h"
#include "launcher/config/settings_document.h"
#include "launcher/launch/enb_switch.h"
#include "launcher/launch/help_overlay.h"
#include "launcher/launch/starter_command_line.h"
#include "launcher/launch/tweak_files.h"
#include "launcher/ui/file_choosers.h"
#include "launcher/ui/links.h"
#include "launcher/ui/play_actions.h"
#include "launcher/ui/text_field.h"

using nlohmann::json;

namespace lc {
namespace {

constexpr wchar_t kEventTitle[] = L"Событие TREVALON";
constexpr wchar_t kGraphicsSavedTitle[] = L"Настройка сохранена";
constexpr wchar_t kGraphicsSavedText[] =
    L"Улучшенная графика переключится после закрытия игры. Текущая игра продолжит работать.";

// The position is the number in the action id, so "link:2" opens the store; changing the order
// changes what the buttons open.
constexpr std::array<const char*, 4> kSectionNames = {"website", "forum", "store", "help"};

// What a handler tells dispatchAction: repaint has the window redrawn, nothing leaves it as it is.
enum class After { repaint, nothing };

// A decimal tail as the ids carry it: leading blanks and a sign allowed,
// trailing characters ignored.
int decimalTail(std::string_view tail)
{
    // std::stoi needs a std::string, so the view is copied. "12x" gives 12 and " -3" gives -3,
    // while an empty tail or one without digits throws.
    const std::string text(tail);
    // The library's exceptions are replaced by ones with fixed texts, because dispatchAction shows
    // the text to the user and the wording of std::stoi's own differs between standard libraries.
    try {
        return std::stoi(text);
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument("invalid stoi argument");
    } catch (const std::out_of_range&) {
        throw std::out_of_range("stoi argument out of range");
    }
}

template <class List>
bool indexes(const List& list, int index)
{
    // The sign is tested first, so only a non-negative index is converted to the unsigned type.
    return index >= 0 && static_cast<std::size_t>(index) < list.size();
}

json& userOverrides(App& app)
{
    // Indexing creates the member as null when it is missing, and writing a key into that null
    // turns it into an object, so callers need not prepare it.
    return app.model.settings["userOverrides"];
}

After focusFieldAction(App& app, std::string_view tail)
{
    app.focusField(decimalTail(tail));
    return After::repaint;
}

// Each server has its own nickname, and model.nickname is the one for the selected server. The
// current name must be put back into the list before selectedServer changes, or it would be filed
// under the new server or lost. When the list has no entry for the new server, the current name
// stays. The saved and last committed names then follow the new one.
After selectServer(App& app, std::string_view tail)
{
    const int index = decimalTail(tail);
    LauncherModel& model = app.model;
    if (!indexes(model.servers, index)) return After::nothing;
    if (indexes(model.nicknames, model.selectedServer)) model.nicknames[model.selectedServer] = model.nickname;
    model.selectedServer = index;
    if (indexes(model.nicknames, index)) model.nickname = model.nicknames[index];
    app.savedNickname = model.nickname;
    app.lastCommittedNickname = model.nickname;
    app.saveSettings();
    return After::repaint;
}

After toggleProjects(App& app, std::string_view)
{
    app.projectsOpen = !app.projectsOpen;
    return After::repaint;
}

After closeProjects(App& app, std::string_view)
{
    app.projectsOpen = false;
    return After::repaint;
}

After openSettings(App& app, std::string_view)
{
    app.dialog = kSettingsDialog;
    app.projectsOpen = false;
    return After::repaint;
}

After minimize(App& app, std::string_view)
{
    if (app.window) ShowWindow(app.window, SW_MINIMIZE);
    return After::repaint;
}

// The close is posted, not sent, so this action returns before the window handles WM_CLOSE.
After postClose(App& app, std::string_view)
{
    if (app.window) checkWin(PostMessageW(app.window, WM_CLOSE, 0, 0), "Cannot close the launcher window");
    return After::repaint;
}

// The four section buttons; any other number names no section and does
// nothing.
After sectionLink(App& app, std::string_view tail)
{
    const int index = decimalTail(tail);
    if (!indexes(kSectionNames, index)) return After::nothing;
    app.openSectionLink(kSectionNames[static_cast<std::size_t>(index)]);
    return After::repaint;
}

After websiteLink(App& app, std::string_view)
{
    app.openSectionLink("website");
    return After::repaint;
}

After registrationLink(App& app, std::string_view)
{
    app.openSectionLink("registration");
    return After::repaint;
}

After showEvent(App& app, std::string_view)
{
    const auto& events = app.model.events;
    // Has to come before the remainder below, which is undefined for a divisor of zero. The
    // remainder brings an index beyond the list back into it: with 3 events, index 4 shows event
    // 1.
    if (events.empty()) return After::repaint;
    const LauncherEvent& event = events[app.eventIndex % events.size()];
    if (!event.url.empty())
        openWebLink(app, event.url);
    else
        app.showMessage(kEventTitle, event.title);
    return After::repaint;
}

After nextBanner(App& app, std::string_view)
{
    // At least 1, so that an empty banner list does not divide by zero.
    const int count = std::max<int>(1, static_cast<int>(app.model.banners.size()));
    // The second remainder makes the result non-negative even if the index was not. With 3
    // banners, 2 goes on to 0, and -5 gives (-1 + 3) % 3 = 2.
    app.bannerIndex = ((app.bannerIndex + 1) % count + count) % count;
    app.carouselSwitchMs = app.nowMs();
    return After::repaint;
}

// A dot outside the banner list would leave the carousel on a banner that
// does not exist: ignored.
After chooseBanner(App& app, std::string_view tail)
{
    const int index = decimalTail(tail);
    if (!indexes(app.model.banners, index)) return After::nothing;
    app.bannerIndex = index;
    app.carouselSwitchMs = app.nowMs();
    return After::repaint;
}

After openNews(App& app, std::string_view tail)
{
    const int index = decimalTail(tail);
    // Unlike the other indexed actions this one throws, so a news number outside the list is
    // reported in the message dialog and not silently ignored.
    if (!indexes(app.model.news, index)) throw std::out_of_range("invalid vector subscript");
    const NewsItem& item = app.model.news[static_cast<std::size_t>(index)];
    // An item is shown by the best thing it has: its page, else its own text with the time above
    // it, else the forum.
    if (!item.url.empty())
        openWebLink(app, item.url);
    else if (!item.body.empty())
        app.showMessage(item.title, item.time.empty() ? item.body : item.time + L"\n\n" + item.body);
    else
        app.openSectionLink("forum");
    return After::repaint;
}

// Flips one boolean setting named by the tail; a setting that is missing counts as false. If
// applying or saving the change throws, the setting gets its old value back and the exception goes
// on to dispatchAction, which shows it.
After toggleSetting(App& app, std::string_view tail)
{
    const std::string key(tail);
    json& settings = app.model.settings;
    // Throws when the stored value is not a boolean. This stands outside the try block, where
    // nothing has been changed yet.
    const bool old = settings.value(key, false);
    // Written before applyEnbSetting is called, because that function is given the model and has
    // to find the new value there.
    settings[key] = !old;
    try {
        if (key == "useEnb" && !app.isolated) {
            // A deferred switch is remembered in the application and in the settings, and the user
            // is told that the graphics change only after the game closes. Any other result clears
            // both marks.
            app.graphicsPending = applyEnbSetting(app.model) == EnbSwitch::kDeferred;
            settings["graphicsPending"] = app.graphicsPending;
            if (app.graphicsPending) app.showMessage(kGraphicsSavedTitle, kGraphicsSavedText);
        }
        // Records that the user chose this value, next to the value itself, so that the save below
        // stores both together.
        userOverrides(app)[key] = true;
        app.saveSettings();
    } catch (const std::exception&) {
        settings[key] = old;
        throw;
    }
    return After::repaint;
}

After toggleSpeedList(App& app, std::string_view)
{
    app.speedListOpen = !app.speedListOpen;
    return After::repaint;
}

After setSpeed(App& app, std::string_view tail)
{
    // Parsed before anything is written, so a tail that is no number leaves the settings and the
    // open list as they were.
    const int limit = decimalTail(tail);
    app.model.settings["speedLimit"] = limit;
    userOverrides(app)["speedLimit"] = true;
    app.speedListOpen = false;
    app.saveSettings();
    return After::repaint;
}

After toggleGpuList(App& app, std::string_view)
{
    app.gpuListOpen = !app.gpuListOpen;
    return After::repaint;
}

After automaticGpu(App& app, std::string_view)
{
    app.model.settings["gpuName"] = kAutomaticAdapter;
    app.gpuListOpen = false;
    app.saveSettings();
    return After::repaint;
}

After defaultGameFolder(App& app, std::string_view)
{
    app.setGameFolder(kDefaultGamePath);
    return After::repaint;
}

After defaultHelpImage(App& app, std::string_view)
{
    // Both changes are saved before the game folder is touched. If restoring the image throws, the
    // reset itself is already stored.
    app.model.settings["replaceHelp"] = false;
    app.model.settings.erase("helpImage");
    app.saveSettings();
    // A folder without the game's help image has nothing to put back; the
    // reset itself has succeeded and must not be reported as failed.
    if (!app.model.gamePath.empty() &&
        fileStatus(std::filesystem::path(app.model.gamePath) / std::filesystem::u8path(kHelpImagePath)).regular)
        (void)applyHelpOverlay(app.model);
    return After::repaint;
}

After openPackages(App& app, std::string_view)
{
    app.dialog = kPackagesDialog;
    return After::repaint;
}

After gameBarPage(App& app, std::string_view)
{
    openWebLink(app, gameBarStorePage.get());
    return After::repaint;
}

After openLogin(App& app, std::string_view)
{
    app.openLoginDialog();
    return After::repaint;
}

After generateNickname(App& app, std::string_view)
{
    LauncherModel& model = app.model;
    model.nickname = randomNickname();
    // The list is updated along with model.nickname, because chooseLoginServer takes its names
    // from the list.
    if (indexes(model.nicknames, model.selectedServer)) model.nicknames[model.selectedServer] = model.nickname;
    app.saveSettings();
    app.dialog = kNoDialog;
    app.focusField(kMainNicknameField);
    return After::repaint;
}

After typeOwnNickname(App& app, std::string_view)
{
    app.dialog = kNoDialog;
    app.focusField(kMainNicknameField);
    app.selectionAnchor = 0;
    return After::repaint;
}

After chooseInterfaceMode(App& app, std::string_view tail)
{
    app.chooseInterface(std::string(tail));
    return After::repaint;
}

After chooseCopyFolder(App& app, std::string_view)
{
    chooseLauncherCopyFolder(app);
    return After::repaint;
}

// Rows without a tail give their handler an empty one, so it cannot tell which id called it.
// Making the id a template argument yields one function for each id with the signature the table
// needs.
template <const char* Id>
After chooseFile(App& app, std::string_view)
{
    chooseSettingFile(app, Id);
    return After::repaint;
}

// Named arrays because a string literal cannot be a template argument of pointer type. The same
// array serves as the row's id in the table, so the two cannot drift apart.
constexpr char kHelpImage[] = "helpimage";
constexpr char kExecutable[] = "executable";
constexpr char kManifest[] = "manifest";

After commitLogin(App& app, std::string_view)
{
    app.commitLoginServer(false);
    return After::repaint;
}

After playLogin(App& app, std::string_view)
{
    app.commitLoginServer(true);
    return After::repaint;
}

After toggleLoginServers(App& app, std::string_view)
{
    app.loginServerListOpen = !app.loginServerListOpen;
    return After::repaint;
}

After chooseLoginServer(App& app, std::string_view tail)
{
    // The tail is the server's id, not its position as in selectServer. With servers whose ids are
    // 5 and 9, "loginserver:9" finds position 1 and takes the nickname stored there.
    const int id = decimalTail(tail);
    app.loginServerListOpen = false;
    // Picking the server that is already chosen keeps the name typed into the field.
    if (id != app.loginServer) {
        app.loginServer = id;
        // Emptied first, so that a server without a stored nickname shows an empty field and not
        // the previous server's name.
        app.loginNickname.clear();
        const auto& servers = app.model.servers;
        for (std::size_t i = 0; i < servers.size(); ++i) {
            if (servers[i].id != id) continue;
            if (i < app.model.nicknames.size()) app.loginNickname = app.model.nicknames[i];
            break;
        }
    }
    app.focusedField = kLoginNicknameField;
    // With the caret at the end and the anchor at 0 the whole nickname is selected, ready to be
    // typed over.
    app.caret = app.loginNickname.size();
    app.selectionAnchor = 0;
    return After::repaint;
}

After dismiss(App& app, std::string_view)
{
    // Tested before the dialog is cleared below. Closing the privacy notice this way is not
    // consent: the waiting Play is dropped and the notice counts as not passed, but settings that
    // were waiting on it are still committed.
    if (app.dialog == kPrivacyDialog) {
        app.playPending = false;
        app.privacyPassed = false;
        app.commitPendingSettings();
    }
    app.dialog = 0;
    app.sessionReport = nullptr;
    app.supportReportBody = nullptr;
    // The facts of a launch whose game is still starting or running belong
    // to the report its end makes: a dialog closed meanwhile (the notice of
    // a second Play, a message) must not take them from it.
    if (!app.session.live()) app.pendingEvidence = nullptr;
    return After::repaint;
}

After cancelTask(App& app, std::string_view)
{
    // The flag is raised before the task is resumed, so a task that was waiting finds it set when
    // it goes on. In the other order it could do more work first.
    app.cancel.store(true);
    app.resumeTask();
    return After::repaint;
}

// Like chooseFile, one function for each id. runPlayStep reports whether the window has to be
// redrawn.
template <const char* Id>
After playStep(App& app, std::string_view)
{
    return runPlayStep(app, Id) ? After::repaint : After::nothing;
}

// Used both as template arguments and as row ids, for the same reason as the file ids above.
constexpr char kPlay[] = "play";
constexpr char kRetryEntry[] = "retry-entry";
constexpr char kRepairPlay[] = "repair-play";

After verify(App& app, std::string_view)
{
    return verifyFolder(app) ? After::repaint : After::nothing;
}

After privacy(App& app, std::string_view)
{
    return openPrivacyNotice(app) ? After::repaint : After::nothing;
}

After privacyContinue(App& app, std::string_view)
{
    return acceptPrivacyNotice(app) ? After::repaint : After::nothing;
}

After sendCrash(App& app, std::string_view)
{
    app.sendSessionCrash();
    return After::repaint;
}

After saveCrash(App& app, std::string_view)
{
    saveCrashReportDialog(app);
    return After::repaint;
}

After privacyOpen(App& app, std::string_view)
{
    // Acts only while the privacy notice is open; an id that arrives after it was closed causes no
    // more than a repaint. The two package actions below check their dialog in the same way.
    if (app.dialog == kPrivacyDialog) openWebLink(app, utf8ToWide(privacyPolicyPageUrl()));
    return After::repaint;
}

After packagesBack(App& app, std::string_view)
{
    if (app.dialog == kPackagesDialog) app.dialog = kSettingsDialog;
    return After::repaint;
}

After packagesInstall(App& app, std::string_view)
{
    if (app.dialog == kPackagesDialog) app.installPackages();
    return After::repaint;
}

// One entry of the table. An exact row needs the whole id to match and its handler gets an empty
// tail; a family row matches any id that begins with its own and hands over the rest.
struct ActionRow {
    std::string_view id;
    bool family;  // id is a prefix followed by a tail
    After (*act)(App& app, std::string_view tail);
};

// Walked in order; the first matching row acts.
const ActionRow kActions[] = {
    {"field:", true, focusFieldAction},
    {"server:", true, selectServer},
    {"projects", false, toggleProjects},
    {"project:online", false, closeProjects},
    {"settings", false, openSettings},
    {"accounts", false, openLogin},
    {"minimize", false, minimize},
    {"close", false, postClose},
    {kPlay, false, playStep<kPlay>},
    {kRetryEntry, false, playStep<kRetryEntry>},
    {kRepairPlay, false, playStep<kRepairPlay>},
    {"nick-generate", false, generateNickname},
    {"nick-manual", false, typeOwnNickname},
    {"link:", true, sectionLink},
    {"lowerbanner", false, websiteLink},
    {"event", false, showEvent},
    {"banner", false, nextBanner},
    {"dot:", true, chooseBanner},
    {"news:", true, openNews},
    {"interface:", true, chooseInterfaceMode},
    {"toggle:", true, toggleSetting},
    {"speed", false, toggleSpeedList},
    {"setspeed:", true, setSpeed},
    {"gpu", false, toggleGpuList},
    {"setgpu:auto", false, automaticGpu},
    {"path", false, chooseCopyFolder},
    {"default-path", false, defaultGameFolder},
    {"verify", false, verify},
    {"privacy", false, privacy},
    {"privacy-open", false, privacyOpen},
    {"privacy-continue", false, privacyContinue},
    {"send-crash", false, sendCrash},
    {"save-crash", false, saveCrash},
    {"packages-back", false, packagesBack},
    {"packages-install", false, packagesInstall},
    {"packages", false, openPackages},
    {"gamebar", false, gameBarPage},
    {"helpimage-default", false, defaultHelpImage},
    {kHelpImage, false, chooseFile<kHelpImage>},
    {kExecutable, false, chooseFile<kExecutable>},
    {kManifest, false, chooseFile<kManifest>},
    {"registration", false, registrationLink},
    {"loginservers", false, toggleLoginServers},
    {"loginserver:", true, chooseLoginServer},
    {"save-login", false, commitLogin},
    {"play-login", false, playLogin},
    {"dismiss", false, dismiss},
    {"cancel", false, cancelTask},
};

// While a task runs only these act: the task itself and the window.
constexpr std::array<std::string_view, 3> kBusyActions = {"cancel", "close", "minimize"};

// An exception's text is UTF-8; a text that is not must still be shown.
std::wstring errorText(const char* what)
{
    // If the conversion throws, each byte becomes one wide character. The ASCII part of the
    // message stays readable, and reporting one error does not raise another.
    try {
        return utf8ToWide(what);
    } catch (const std::exception&) {
        const std::string_view bytes(what);
        return std::wstring(bytes.begin(), bytes.end());
    }
}

bool allowedWhileBusy(std::string_view id)
{
    // The whole id must match, so the rows for tails and prefixes play no part here.
    for (std::string_view allowed : kBusyActions)
        if (allowed == id) return true;
    return false;
}

After runRow(App& app, std::string_view id)
{
    for (const ActionRow& row : kActions) {
        // "dot:3" matches the family "dot:" and passes on "3". An id shorter than the prefix gives
        // a shorter piece and simply does not match. Exact rows compare the whole id, so
        // "privacy-open" is not caught by the earlier "privacy".
        if (row.family ? id.substr(0, row.id.size()) == row.id : id == row.id)
            return row.act(app, row.family ? id.substr(row.id.size()) : std::string_view());
    }
    // An id that no row knows is not an error; the window is just repainted.
    return After::repaint;
}

}  // namespace

// The way from an id to its effect: refuse it if a task is running and the id is not on the short
// list, commit the field being edited, run the matching row, and repaint if the row asks for it. A
// std::exception from any step after the busy check ends in the message dialog, so handlers may
// throw freely to report a failure.
void App::dispatchAction(const std::string& id)
{
    {
        // The lock covers only the look at busy and is released with this block. Held any longer,
        // it would block a handler that needs taskMutex, and the task itself.
        std::lock_guard lock(taskMutex);
        if (busy && !allowedWhileBusy(id)) return;
    }
    try {
        // An empty id closes the project list and the dialog but does not do the rest of dismiss:
        // the session report, the report body and the pending evidence stay.
        if (id.empty()) {
            commitFocusedField();
            projectsOpen = false;
            dialog = 0;
            invalidate();
            return;
        }
        // Comes before the row runs, so that the handler sees what was just typed; selectServer,
        // for one, files model.nickname under the old server.
        commitFocusedField();
        if (runRow(*this, id) == After::repaint) invalidate();
    } catch (const std::exception& error) {
        showMessage(kActionFailedTitle, errorText(error.what()));
        invalidate();
    }
}

}  // namespace lc
