// The player's manual refresh (F5): both polls become due at the next tick,
// or, for a launcher that only knows a legacy server feed, a task downloads
// the feed and hands it to the task completion, which applies it.
#include <stdexcept>
#include <string>

#include "core/downloads.h"
#include "core/files.h"
#include "core/folders.h"
#include "core/text.h"
#include "launcher/app/app.h"
#include "launcher/app/poll_settings.h"
#include "launcher/config/server_feed.h"

using nlohmann::json;

namespace lc {
namespace {

constexpr std::uint64_t kFeedCap = 16777216;
constexpr wchar_t kRefreshTitle[] = L"Получаем данные серверов";
constexpr wchar_t kRefreshed[] = L"Онлайн и адреса из вашего источника обновлены.";
constexpr wchar_t kNoSourceTitle[] = L"Данные серверов";
constexpr wchar_t kNoSourceText[] =
    L"На экране сохранён снимок оригинального лаунчера. Для обновления укажите feedUrl своего JSON-источника в "
    L"настройках копии. Аккаунты и токен Brenova не используются.";

struct FeedRefresh {
    App* app;
    std::wstring feedUrl;
    std::vector<Server> roster;
    KnownFolderLookup folders;

    std::wstring operator()() const
    {
        const json document = json::parse(httpGetText(feedUrl, kFeedCap), nullptr, true, false);
        // Checked on a scratch model first: an invalid feed ends the task
        // with its error and nothing is written.
        LauncherModel scratch;
        scratch.servers = roster;
        applyServerFeed(scratch, document);
        if (app->cancel) throw std::runtime_error("Cancelled");
        writeJsonAtomic(userDataFolder(folders) / L"feed.json", document);
        std::lock_guard lock(app->taskMutex);
        app->settingsPatch = document;
        return kRefreshed;
    }
};

}  // namespace

void App::refresh()
{
    nextReleasePollMs = 0;
    if (!textSetting(model.settings, "launcherApiUrl").empty()) {
        nextQueryMs = 0;
        nextApiRefreshMs = 0;
        return;
    }
    if (flagSetting(model.settings, "queryServer")) {
        nextQueryMs = 0;
        return;
    }
    const std::wstring feed = utf8ToWide(textSetting(model.settings, "feedUrl"));
    if (feed.empty()) {
        showMessage(kNoSourceTitle, kNoSourceText);
        return;
    }
    startTask(kRefreshTitle, FeedRefresh{this, feed, model.servers, seams_.knownFolders},
              true);
}

}  // namespace lc
