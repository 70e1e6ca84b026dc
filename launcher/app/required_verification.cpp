// A folder whose install record asks for a full verification is verified by
// itself as soon as the launcher is idle and the game is not running. The
// start is made once per record: the flags are reset only when the record
// changes, so a failed start is not retried on every tick.
#include <exception>
#include <filesystem>

#include "core/text.h"
#include "launcher/app/app.h"
#include "launcher/session/game_process.h"

namespace lc {
namespace {

constexpr std::uint64_t kRequiredCheckPeriodMs = 1000;
constexpr wchar_t kRequiredCheckTitle[] = L"Проверка файлов";

}  // namespace

void App::pollRequiredVerification(std::uint64_t now, bool force)
{
    if ((isolated && !force) || closePending || !verificationRequired || requiredCheckStarted ||
        now < nextRequiredCheckMs)
        return;
    nextRequiredCheckMs = now + kRequiredCheckPeriodMs;
    {
        std::lock_guard lock(taskMutex);
        if (busy) return;
    }
    std::error_code error;
    const std::filesystem::path folder = model.gamePath;
    const bool present = !model.gamePath.empty() && std::filesystem::is_directory(folder, error) &&
                         (gameInstalled() || !installRecord.version.empty());
    if (dialog != 0 || !present || session.live() || isGameRunningIn(folder)) return;
    requiredCheckStarted = true;
    try {
        installFiles(std::nullopt, false);
    } catch (const std::exception& failure) {
        showMessage(kRequiredCheckTitle, utf8ToWideLenient(failure.what()));
    }
}

}  // namespace lc
