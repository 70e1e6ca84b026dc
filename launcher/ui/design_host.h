#pragma once
// The host of the HTML face: one web-view control covering the launcher
// window's client area, showing the local page from the launcher's assets.
// It locks the page down (it can neither leave itself nor open windows),
// queues the page's JSON messages for the UI thread, keeps the control's
// bounds and visibility in step with the window, and reports every failure
// of the control by posting kDesignFailedMessage, after which the launcher
// falls back to its native face and releases the host.
//
// UI thread only: the control calls back on the thread that owns the
// window. Every callback holds the host weakly, so the window procedure may
// release it at any time; a late callback then does nothing.
#include <windows.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>

#include "launcher/ui/design_port.h"

namespace lc::design {

// Posted to the window, both parameters zero.
inline constexpr UINT kDesignMessageQueued = WM_APP + 50;
inline constexpr UINT kDesignFailedMessage = WM_APP + 51;

// Tells the window that the HTML face failed (kDesignFailedMessage);
// nothing without a window, whose fallback would have no face to leave.
void postDesignFailure(HWND window);

// The page's folder is served under this name; the reserved top-level
// domain keeps it from ever meaning a host on the network.
inline constexpr wchar_t kVirtualHost[] = L"launcher.trevalon.invalid";
inline constexpr wchar_t kPageAddress[] = L"https://launcher.trevalon.invalid/index.html";
// In UTF-16 units of the JSON text.
inline constexpr std::size_t kMessageSizeLimit = 16384;
inline constexpr std::size_t kQueueLimit = 128;
inline constexpr Colour kBackgroundColour{0xFF, 0x07, 0x0A, 0x1A};

class Host : public std::enable_shared_from_this<Host> {
public:
    // Starts nothing; make it with std::make_shared, then call start.
    Host(HWND window, std::filesystem::path root, std::shared_ptr<Backend> backend = installedBackend());
    // Closes the control, so that the window is left to the native face.
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Begins the asynchronous creation; any failure on the way is posted.
    void start(const std::filesystem::path& userDataFolder);
    // On WM_SIZE and before every state push: bounds only for a non-empty
    // client area, visibility from the window; each sent only when changed.
    void syncBounds();
    // PostWebMessageAsJson; false on failure or without a web view.
    [[nodiscard]] bool postJson(const std::wstring& json);
    // MoveFocus (programmatic); nothing without a controller.
    void moveFocus();
    // WM_MOVE: the control places its own popups from the parent's position.
    void notifyParentMoved();
    bool hasController() const { return controller_ != nullptr; }
    HWND window() const { return window_; }
    const std::filesystem::path& root() const { return root_; }

    // The creation chain and the control's events.
    void onEnvironmentCreated(HRESULT result, const std::shared_ptr<Environment>& environment);
    void onControllerCreated(HRESULT result, const std::shared_ptr<Controller>& controller);
    // Configures the control and navigates; false at the first fatal step.
    [[nodiscard]] bool attach(const std::shared_ptr<Controller>& controller);
    void onNavigationStarting(NavigationStarting& event);
    void onNewWindowRequested(NewWindowRequested& event);
    void onWebMessageReceived(WebMessageReceived& event);
    void onProcessFailed(ProcessFailed& event);

    // ===== State the page messages and the state push share
    // Page messages not yet handled, oldest first.
    std::deque<std::wstring> inbound;
    // UTF-8 text of the last state document posted to the page.
    std::string lastPushed;
    // The window's rectangle before the page's maximise.
    RECT restoreRect{};
    bool maximized = false;
    // What the controller was last given; lastVisible -1 is unknown.
    RECT lastBounds{};
    int lastVisible = -1;
    std::uint64_t startTick = 0;
    // The page has sent "ready".
    bool ready = false;
    // The inbound queue is being handled.
    bool draining = false;

private:

    HWND window_;
    std::filesystem::path root_;
    std::shared_ptr<Backend> backend_;
    std::shared_ptr<Controller> controller_;
    std::shared_ptr<WebView> webView_;
};

}  // namespace lc::design
