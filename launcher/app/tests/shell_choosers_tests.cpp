// The shell's real file and folder choosers, shown and cancelled the way a
// player cancels them: each answers an empty path and leaves the process's
// current folder alone.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "core/com_apartment.h"
#include "launcher/app/ui_port.h"

namespace {

// Finds the chooser this process opened and presses its Cancel button.
class ChooserCanceller {
public:
    // The search starts before the chooser exists, because the call that opens the chooser blocks
    // the test's thread until it is closed.
    ChooserCanceller() : thread_([this] { run(); }) {}
    // Waits until the thread has cancelled a dialog or its 20 seconds are over.
    ~ChooserCanceller() { thread_.join(); }
    ChooserCanceller(const ChooserCanceller&) = delete;
    ChooserCanceller& operator=(const ChooserCanceller&) = delete;
    bool found() const { return found_.load(); }

private:
    void run()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            HWND dialog = nullptr;
            EnumWindows(
                [](HWND window, LPARAM out) -> BOOL {
                    DWORD process = 0;
                    GetWindowThreadProcessId(window, &process);
                    wchar_t name[16] = {};
                    GetClassNameW(window, name, 16);
                    // #32770 is the window class of standard Windows dialogs. The process check
                    // leaves the dialogs of other programs alone, and the visibility check skips
                    // one that is not shown yet.
                    if (process != GetCurrentProcessId() || std::wstring(name) != L"#32770" || !IsWindowVisible(window))
                        return TRUE;
                    *reinterpret_cast<HWND*>(out) = window;
                    return FALSE;
                },
                reinterpret_cast<LPARAM>(&dialog));
            if (dialog) {
                found_ = true;
                // Posted, not sent, so this thread does not wait for the dialog to handle the
                // message.
                PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // Must stand before thread_: members are initialised in this order, and the thread may write
    // here at once. It is atomic because found() reads it before the join.
    std::atomic_bool found_{false};
    std::thread thread_;
};

TEST(ShellChoosers, CancelledChoosersAnswerEmptyAndKeepTheCurrentFolder)
{
    const lc::ComApartment apartment(COINIT_APARTMENTTHREADED);
    const std::filesystem::path before = std::filesystem::current_path();
    const auto port = lc::shellUiPort();
    {
        // A scope for each chooser joins its canceller before the next one starts.
        const ChooserCanceller canceller;
        EXPECT_EQ(port->chooseFile(nullptr, {{L"Изображения PNG", L"*.png"}}, L"Изображение подсказки F1"), L"");
        EXPECT_TRUE(canceller.found());
    }
    {
        const ChooserCanceller canceller;
        EXPECT_EQ(port->chooseFolder(nullptr, L"Выберите папку игры для копии лаунчера"), L"");
        EXPECT_TRUE(canceller.found());
    }
    EXPECT_EQ(std::filesystem::current_path(), before);
}

}  // namespace
