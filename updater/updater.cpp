/*
 * Holds the status that the worker writes and the window shows. The methods here take the mutex
 * for each access, so a reader gets the texts and the progress of one update together. The
 * progress sinks turn raw counts into a line of text and a bar fraction.
 */
#include "updater/updater.h"

#include <utility>

namespace lc {

Updater::Updater(const UpdaterPreset& chosen) : preset(chosen) {}

Updater::~Updater()
{
    // Must come before the join, which would otherwise wait for the whole job.
    cancelRequested.exchange(true);
    if (worker.joinable() && worker.get_id() != std::this_thread::get_id()) worker.join();
}

UpdaterStatus Updater::status() const
{
    std::lock_guard lock(mutex);
    return {statusTitle, statusDetail, progress, failed};
}

void Updater::setStatus(std::wstring title, std::wstring detail, double value)
{
    std::lock_guard lock(mutex);
    statusTitle = std::move(title);
    statusDetail = std::move(detail);
    progress = value;
}

std::wstring counterText(const wchar_t* prefix, std::uint64_t done, std::uint64_t total)
{
    return prefix + std::to_wstring(done) + L" / " + std::to_wstring(total);
}

double fraction(std::uint64_t done, std::uint64_t total)
{
    // Nothing to do counts as complete; 0 / 0 would give NaN.
    return total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
}

void Updater::onVerifyProgress(std::uint64_t checked, std::uint64_t total)
{
    setStatus(L"Проверка файлов...", counterText(L"Проверено ", checked, total), fraction(checked, total));
}

void Updater::onInstallProgress(std::uint64_t filesDone, std::uint64_t fileCount, std::uint64_t bytesDone,
                                std::uint64_t bytesTotal)
{
    // Shows the file being worked on, capped at the count: of 3 files, 0 done shows 1, while 2 and
    // 3 done both show 3.
    const std::uint64_t shown = filesDone + 1 < fileCount ? filesDone + 1 : fileCount;
    setStatus(L"Обновление программы...", counterText(L"Файл ", shown, fileCount), fraction(bytesDone, bytesTotal));
}

void Updater::onBundleProgress(std::uint64_t checked, std::uint64_t total)
{
    // Locks here instead of calling setStatus, because the title has to stay.
    std::lock_guard lock(mutex);
    statusDetail = counterText(L"Проверка TREVALON: ", checked, total);
    progress = fraction(checked, total);
}

}  // namespace lc
