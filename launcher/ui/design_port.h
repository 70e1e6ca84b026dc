#pragma once
// The few calls of the web-view control the HTML face uses, as plain C++.
// The host is written against this port only; an adapter maps it onto the
// control's own interfaces (design_webview2_backend.cpp), another one stands
// for a machine without the control (design_default_backend.cpp), and tests
// bring a fake that answers at once.
//
// Results are HRESULTs so that an adapter can hand the control's own code
// through. An optional interface the control does not offer answers
// E_NOINTERFACE. Strings come back as std::wstring or nothing: the adapter
// frees the control's own allocations.
//
// Every callback runs on the thread that owns the window the control was
// created for; the port keeps a registered handler until the object that
// took it is gone.
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lc::design {

struct Colour {
    std::uint8_t a = 0;
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
};

// What a mapped virtual host may reach of other origins.
enum class HostResourceAccess { deny, allow, denyCors };

// The switches of the control's settings the host sets. The last two live
// on later settings interfaces the control may not offer.
enum class Setting {
    defaultContextMenus,
    devTools,
    hostObjects,
    statusBar,
    zoomControl,
    webMessages,
    browserAcceleratorKeys,
    pinchZoom,
};

class Settings {
public:
    virtual ~Settings() = default;
    virtual HRESULT set(Setting which, bool enabled) = 0;
};

// Arguments of the events; valid only while the handler runs.
class NavigationStarting {
public:
    virtual ~NavigationStarting() = default;
    // Nothing when the address cannot be read or is absent.
    virtual std::optional<std::wstring> uri() = 0;
    virtual HRESULT cancel() = 0;
};

class NewWindowRequested {
public:
    virtual ~NewWindowRequested() = default;
    virtual HRESULT markHandled() = 0;
};

class WebMessageReceived {
public:
    virtual ~WebMessageReceived() = default;
    // The address of the document that sent the message.
    virtual std::optional<std::wstring> source() = 0;
    // The message as JSON text, whatever its type.
    virtual std::optional<std::wstring> json() = 0;
};

class ProcessFailed {
public:
    virtual ~ProcessFailed() = default;
    // The control's failure kind; nothing when it cannot be read.
    virtual std::optional<int> kind() = 0;
};

class WebView {
public:
    virtual ~WebView() = default;
    // Null when the settings cannot be read.
    virtual std::shared_ptr<Settings> settings() = 0;
    virtual HRESULT mapVirtualHost(const std::wstring& host, const std::filesystem::path& folder,
                                   HostResourceAccess access) = 0;
    virtual HRESULT onNavigationStarting(std::function<void(NavigationStarting&)> handler) = 0;
    virtual HRESULT onNewWindowRequested(std::function<void(NewWindowRequested&)> handler) = 0;
    virtual HRESULT onWebMessageReceived(std::function<void(WebMessageReceived&)> handler) = 0;
    virtual HRESULT onProcessFailed(std::function<void(ProcessFailed&)> handler) = 0;
    virtual HRESULT navigate(const std::wstring& uri) = 0;
    virtual HRESULT postWebMessageAsJson(const std::wstring& json) = 0;
};

class Controller {
public:
    virtual ~Controller() = default;
    // Null when the control's web view cannot be had.
    virtual std::shared_ptr<WebView> webView() = 0;
    virtual HRESULT setDefaultBackgroundColour(Colour colour) = 0;
    virtual HRESULT setAllowExternalDrop(bool allowed) = 0;
    virtual HRESULT setBounds(const RECT& bounds) = 0;
    virtual HRESULT setVisible(bool visible) = 0;
    virtual HRESULT moveFocusProgrammatic() = 0;
    virtual HRESULT notifyParentWindowPositionChanged() = 0;
    // Takes the control out of the window at once, whoever still holds a
    // reference; nothing it had registered is called afterwards.
    virtual void close() = 0;
};

using ControllerCompleted = std::function<void(HRESULT, std::shared_ptr<Controller>)>;

class Environment {
public:
    virtual ~Environment() = default;
    virtual HRESULT createController(HWND parent, ControllerCompleted completed) = 0;
};

using EnvironmentCompleted = std::function<void(HRESULT, std::shared_ptr<Environment>)>;

// Where a host gets its environment: the installed runtime, no options.
class Backend {
public:
    virtual ~Backend() = default;
    virtual HRESULT createEnvironment(const std::filesystem::path& userDataFolder,
                                      EnvironmentCompleted completed) = 0;
};

// The backend this build carries: the control's adapter when the build was
// made with its SDK, else the one that reports the control missing.
std::shared_ptr<Backend> installedBackend();
// The backend without the control (design_default_backend.cpp).
std::shared_ptr<Backend> missingControlBackend();
#if defined(LC_WITH_WEBVIEW2)
// The control's adapter (design_webview2_backend.cpp), only in builds made
// with the control's SDK.
std::shared_ptr<Backend> webView2Backend();
#endif

}  // namespace lc::design
