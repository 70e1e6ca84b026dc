#include "launcher/ui/design_host.h"

#include <array>
#include <utility>

namespace lc::design {
namespace {

// The page gets no browser chrome and no way into the launcher's process
// beyond web messages. Script stays on: the page is its script.
struct SettingValue {
    Setting which;
    bool enabled;
};

constexpr std::array kLockedDownSettings{
    SettingValue{Setting::defaultContextMenus, false},
    SettingValue{Setting::devTools, false},
    SettingValue{Setting::hostObjects, false},
    SettingValue{Setting::statusBar, false},
    SettingValue{Setting::zoomControl, false},
    SettingValue{Setting::webMessages, true},
    SettingValue{Setting::browserAcceleratorKeys, false},
    SettingValue{Setting::pinchZoom, false},
};

// Only the browser's and the renderer's end leave the page dead; a hung
// renderer or a failed helper process recovers on its own.
constexpr int kBrowserProcessExited = 0;
constexpr int kRenderProcessExited = 1;

bool sameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

void postDesignFailure(HWND window)
{
    if (window) PostMessageW(window, kDesignFailedMessage, 0, 0);
}

std::shared_ptr<Backend> installedBackend()
{
#if defined(LC_WITH_WEBVIEW2)
    return webView2Backend();
#else
    return missingControlBackend();
#endif
}

Host::Host(HWND window, std::filesystem::path root, std::shared_ptr<Backend> backend)
    : startTick(GetTickCount64()), window_(window), root_(std::move(root)), backend_(std::move(backend))
{
}

Host::~Host()
{
    // Releasing our reference alone may leave the control's window over the
    // client area the native face is about to paint.
    if (controller_) controller_->close();
}

// A handler of the control that reaches the host only while it lives.
template <class Event>
std::function<void(Event&)> weakly(const std::weak_ptr<Host>& weak, void (Host::*member)(Event&))
{
    return [weak, member](Event& event) {
        if (const auto self = weak.lock()) ((*self).*member)(event);
    };
}

void Host::start(const std::filesystem::path& userDataFolder)
{
    EnvironmentCompleted completed = [weak = weak_from_this()](HRESULT result,
                                                               std::shared_ptr<Environment> environment) {
        if (const auto self = weak.lock()) self->onEnvironmentCreated(result, environment);
    };
    if (FAILED(backend_->createEnvironment(userDataFolder, std::move(completed)))) postDesignFailure(window_);
}

void Host::onEnvironmentCreated(HRESULT result, const std::shared_ptr<Environment>& environment)
{
    if (FAILED(result) || !environment) return postDesignFailure(window_);
    ControllerCompleted completed = [weak = weak_from_this()](HRESULT created,
                                                              std::shared_ptr<Controller> controller) {
        if (const auto self = weak.lock()) self->onControllerCreated(created, controller);
    };
    if (FAILED(environment->createController(window_, std::move(completed)))) postDesignFailure(window_);
}

void Host::onControllerCreated(HRESULT result, const std::shared_ptr<Controller>& controller)
{
    if (FAILED(result) || !controller || !attach(controller)) postDesignFailure(window_);
}

bool Host::attach(const std::shared_ptr<Controller>& controller)
{
    if (controller_ && controller_ != controller) controller_->close();
    controller_ = controller;
    webView_.reset();
    webView_ = controller_->webView();
    if (!webView_) return false;

    // Both live on later controller interfaces; a control without them
    // keeps its white background and its file drop.
    controller_->setDefaultBackgroundColour(kBackgroundColour);
    controller_->setAllowExternalDrop(false);

    const auto settings = webView_->settings();
    if (!settings) return false;
    for (const SettingValue& value : kLockedDownSettings) settings->set(value.which, value.enabled);

    if (FAILED(webView_->mapVirtualHost(kVirtualHost, root_, HostResourceAccess::deny))) return false;

    const std::weak_ptr<Host> weak = weak_from_this();
    if (FAILED(webView_->onNavigationStarting(weakly(weak, &Host::onNavigationStarting)))) return false;
    if (FAILED(webView_->onNewWindowRequested(weakly(weak, &Host::onNewWindowRequested)))) return false;
    if (FAILED(webView_->onWebMessageReceived(weakly(weak, &Host::onWebMessageReceived)))) return false;
    // Without it a crash is still found by the state push's ready watch.
    webView_->onProcessFailed(weakly(weak, &Host::onProcessFailed));

    syncBounds();
    return SUCCEEDED(webView_->navigate(kPageAddress));
}

void Host::onNavigationStarting(NavigationStarting& event)
{
    // The page can never leave itself, not even for itself with a query or
    // a fragment: outside links go through the launcher.
    const auto uri = event.uri();
    if (!uri || *uri != kPageAddress) event.cancel();
}

void Host::onNewWindowRequested(NewWindowRequested& event)
{
    event.markHandled();
}

void Host::onWebMessageReceived(WebMessageReceived& event)
{
    if (inbound.size() >= kQueueLimit) return;
    // Frames and documents other than the page itself have no say.
    const auto source = event.source();
    if (!source || *source != kPageAddress) return;
    auto json = event.json();
    if (!json || json->size() > kMessageSizeLimit) return;
    inbound.push_back(std::move(*json));
    PostMessageW(window_, kDesignMessageQueued, 0, 0);
}

void Host::onProcessFailed(ProcessFailed& event)
{
    const auto kind = event.kind();
    if (kind && (*kind == kBrowserProcessExited || *kind == kRenderProcessExited)) postDesignFailure(window_);
}

void Host::syncBounds()
{
    if (!controller_) return;
    // A window whose client area cannot be read is on its way out; there
    // is nothing to keep in step with.
    RECT client{};
    if (GetClientRect(window_, &client) && client.right > client.left && client.bottom > client.top &&
        !sameRect(client, lastBounds)) {
        if (SUCCEEDED(controller_->setBounds(client))) lastBounds = client;
    }
    const int visible = IsWindowVisible(window_) && !IsIconic(window_) ? 1 : 0;
    if (visible != lastVisible && SUCCEEDED(controller_->setVisible(visible == 1))) lastVisible = visible;
}

bool Host::postJson(const std::wstring& json)
{
    return webView_ && SUCCEEDED(webView_->postWebMessageAsJson(json));
}

void Host::moveFocus()
{
    if (controller_) controller_->moveFocusProgrammatic();
}

void Host::notifyParentMoved()
{
    if (controller_) controller_->notifyParentWindowPositionChanged();
}

}  // namespace lc::design
