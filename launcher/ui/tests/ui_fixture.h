#pragma once
// An isolated App wired to a recording shell port and a real top-level
// window of its own, so that the clipboard, posted messages and repaint
// requests are the real ones.
#include <windows.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/unique_resource.h"
#include "launcher/app/tests/app_fixture.h"
#include "launcher/app/tests/recording_ui_port.h"

namespace lc::testing {

inline HWND createTestWindow()
{
    static const wchar_t kClass[] = L"LcUiTestWindow";
    static const bool registered = [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kClass;
        return RegisterClassW(&windowClass) != 0;
    }();
    if (!registered) return nullptr;
    return CreateWindowExW(0, kClass, L"", WS_OVERLAPPEDWINDOW, 0, 0, 320, 200, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

struct UiApp {
    std::shared_ptr<RecordingUiPort> port = std::make_shared<RecordingUiPort>();
    std::uint64_t clock = 1000;
    // With holdTasks, a started task's body is kept here instead of run: a
    // test sees which task an action chose, and nothing of it runs.
    const bool holdTasks;
    std::function<void()> heldTask;
    IsolatedApp fixture;
    App& app;
    UniqueWindow window{createTestWindow()};

    explicit UiApp(bool holdTasks = false) : holdTasks(holdTasks), fixture(seams()), app(*fixture.app)
    {
        app.window = window.get();
        // A hidden window keeps no update region: shown, a repaint request
        // can be seen.
        ShowWindow(window.get(), SW_SHOWNOACTIVATE);
        app.model.servers.clear();
        app.model.nicknames.clear();
        app.model.news.clear();
        app.model.events.clear();
        app.model.banners.clear();
        repainted();
    }
    ~UiApp() { app.window = nullptr; }

    AppSeams seams()
    {
        AppSeams seams;
        seams.ui = port;
        seams.clock = [this] { return clock; };
        if (holdTasks) {
            seams.startThread = [this](std::function<void()> body) {
                heldTask = std::move(body);
                return std::thread();
            };
        }
        return seams;
    }

    // Servers with ids 1..count, each with its own nickname.
    void useServers(int count)
    {
        app.model.servers.clear();
        app.model.nicknames.clear();
        for (int i = 0; i < count; ++i) {
            Server server;
            server.id = i + 1;
            app.model.servers.push_back(server);
            app.model.nicknames.push_back(L"Player_N" + std::wstring(1, static_cast<wchar_t>(L'a' + i)));
        }
        app.model.selectedServer = 0;
        app.model.nickname = app.model.nicknames.empty() ? L"" : app.model.nicknames[0];
    }

    void setBusy(bool busy)
    {
        std::lock_guard lock(app.taskMutex);
        app.busy = busy;
    }

    // Whether a repaint was requested since the last call; clears it.
    bool repainted()
    {
        RECT area{};
        const bool pending = GetUpdateRect(window.get(), &area, FALSE) != FALSE;
        ValidateRect(window.get(), nullptr);
        return pending;
    }

    // Whether WM_CLOSE was posted to the window; takes it off the queue.
    bool closePosted()
    {
        MSG message{};
        return PeekMessageW(&message, window.get(), WM_CLOSE, WM_CLOSE, PM_REMOVE) != FALSE;
    }

    void type(const std::wstring& text)
    {
        for (wchar_t unit : text) app.handleTextInput(unit);
    }
};

// One key press with the modifiers held around it.
struct Press {
    WPARAM key;
    bool ctrl = false;
    bool shift = false;
};

// Ctrl and Shift are set in this thread's key state, where GetKeyState
// reads them.
inline void press(App& app, Press p)
{
    BYTE saved[256];
    GetKeyboardState(saved);
    BYTE state[256];
    std::copy(std::begin(saved), std::end(saved), std::begin(state));
    state[VK_CONTROL] = p.ctrl ? 0x80 : 0;
    state[VK_SHIFT] = p.shift ? 0x80 : 0;
    SetKeyboardState(state);
    app.handleKeyDown(p.key);
    SetKeyboardState(saved);
}

// The clipboard is one for the whole Wine prefix, and ctest runs every case
// as its own process in parallel: a case that uses it holds this lock, so
// that no other case opens or replaces it meanwhile.
class ClipboardLock {
public:
    ClipboardLock() : mutex_(CreateMutexW(nullptr, FALSE, L"Local\\lc-ui-tests-clipboard"))
    {
        if (mutex_) {
            const DWORD waited = WaitForSingleObject(mutex_.get(), INFINITE);
            owned_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
        }
    }
    ~ClipboardLock()
    {
        if (owned_) ReleaseMutex(mutex_.get());
    }
    ClipboardLock(const ClipboardLock&) = delete;
    ClipboardLock& operator=(const ClipboardLock&) = delete;

private:
    UniqueHandle mutex_;
    bool owned_ = false;
};

inline void setClipboardText(HWND owner, const std::wstring& text)
{
    if (!OpenClipboard(owner)) return;
    EmptyClipboard();
    const SIZE_T bytes = (text.size() + 1) * sizeof(wchar_t);
    UniqueGlobalMemory memory(GlobalAlloc(GMEM_MOVEABLE, bytes));
    if (memory) {
        auto* data = static_cast<wchar_t*>(GlobalLock(memory.get()));
        std::copy(text.begin(), text.end(), data);
        data[text.size()] = L'\0';
        GlobalUnlock(memory.get());
        if (SetClipboardData(CF_UNICODETEXT, memory.get())) memory.release();
    }
    CloseClipboard();
}

inline std::wstring clipboardContent(HWND owner)
{
    std::wstring text;
    if (!OpenClipboard(owner)) return L"<clipboard busy>";
    if (HANDLE memory = GetClipboardData(CF_UNICODETEXT)) {
        if (auto* data = static_cast<const wchar_t*>(GlobalLock(memory))) {
            text = data;
            GlobalUnlock(memory);
        }
    }
    CloseClipboard();
    return text;
}

}  // namespace lc::testing
