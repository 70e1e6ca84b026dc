/*
 * Blocks until a caller's condition holds or a deadline passes, testing it again after each change
 * notification from the folder itself, not its subfolders.
 */
#include "testing/folder_change.h"

#include <windows.h>

#include "core/text.h"
#include "core/unique_resource.h"
#include "core/win_error.h"

namespace lc::testing {

bool waitForChangeIn(const std::filesystem::path& folder, const std::function<bool()>& ready,
                     std::chrono::milliseconds deadline)
{
    using Clock = std::chrono::steady_clock;
    // Watching starts before the first look, so a change between the look
    // and the wait still wakes the wait.
    UniqueChangeNotification change(FindFirstChangeNotificationW(
        folder.c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE));
    if (!change) lc::throwLastError("cannot watch " + lc::wideToUtf8(folder.native()) + " for changes");
    const Clock::time_point until = Clock::now() + deadline;
    for (;;) {
        if (ready()) return true;
        // Measured against the fixed end, so frequent changes cannot extend the deadline; less
        // than a millisecond left counts as none.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return false;
        // Re-arming comes before the next ready(), so later changes wake the next wait. A timeout
        // also loops, giving ready() one last look.
        if (WaitForSingleObject(change.get(), static_cast<DWORD>(left)) == WAIT_OBJECT_0)
            lc::checkWin(FindNextChangeNotification(change.get()), "cannot go on watching a folder for changes");
    }
}

}  // namespace lc::testing
