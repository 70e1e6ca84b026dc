// The web-view port mapped onto the control's SDK (its static loader and
// its interfaces). Built only with LC_WITH_WEBVIEW2; see the option in
// launcher/ui/CMakeLists.txt.
//
// Every handler the control calls is one small COM object forwarding to a
// std::function; it catches everything, since nothing may unwind into the
// control. Strings the control hands out are freed by their owner here.
// Interface ids come from __uuidof, so the compiler must see the ids the
// SDK's header declares (MinGW's GCC needs them declared for it).
#include <WebView2.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/com_ptr.h"
#include "core/unique_resource.h"
#include "launcher/ui/design_port.h"

namespace lc::design {
namespace {

// One COM object serves all events and completions: Interface is the SDK's handler interface, and
// Args must match the parameters of its Invoke exactly, or the override does not compile. Its
// lifetime is governed by the reference count alone.
template <class Interface, class... Args>
class Handler final : public Interface {
public:
    explicit Handler(std::function<HRESULT(Args...)> body) : body_(std::move(body)) {}

    // Answers to IUnknown and the one handler interface; for another id the out pointer is
    // cleared, as COM requires on failure.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (!out) return E_POINTER;
        // Both ids give the same pointer, which keeps the object's COM identity stable.
        if (iid == __uuidof(IUnknown) || iid == __uuidof(Interface)) {
            *out = static_cast<Interface*>(this);
            // The pointer handed out carries its own reference, which the receiver releases.
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The new count is kept in a local because the object may be gone after the delete, and
        // reading the member then would touch freed memory.
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override
    {
        // An exception from the body, including one thrown by the host's own handler, becomes a
        // failure code instead of crossing the COM boundary.
        try {
            return body_(args...);
        } catch (...) {
            return E_UNEXPECTED;
        }
    }

private:
    // Starts at 1 for the creator; makeHandler adopts that reference without adding another.
    // Starting at 0 would let a passing AddRef and Release pair destroy the object early.
    std::atomic<ULONG> references_{1};
    std::function<HRESULT(Args...)> body_;
};

// Interface is named by the caller while Args is deduced from the std::function. That is why
// callers wrap their lambdas in an explicit std::function: a bare lambda offers nothing to deduce
// from.
template <class Interface, class... Args>
ComPtr<Interface> makeHandler(std::function<HRESULT(Args...)> body)
{
    return adoptCom<Interface>(new Handler<Interface, Args...>(std::move(body)));
}

// Asks an object for another of its interfaces. The result code is not needed: a null source or an
// unsupported interface both leave the pointer null, and callers test that.
template <class Wanted, class Source>
ComPtr<Wanted> query(Source* source)
{
    ComPtr<Wanted> wanted;
    if (source) source->QueryInterface(__uuidof(Wanted), reinterpret_cast<void**>(wanted.GetAddressOf()));
    return wanted;
}

// A string out-parameter of the control, freed whatever happens to it.
template <class Read>
std::optional<std::wstring> takeString(const Read& read)
{
    LPWSTR raw = nullptr;
    const HRESULT result = read(&raw);
    // Ownership is taken before the result is looked at, so the memory is freed on a failed read
    // and also when building the wstring throws.
    const UniqueCoTaskMemory<wchar_t> owned(raw);
    // Nothing means a failed read or a null pointer; an empty string from the control comes back
    // as an empty wstring.
    if (FAILED(result) || !owned) return std::nullopt;
    return std::wstring(owned.get());
}

// The later settings interfaces are queried once, at construction, and stay null when the
// installed control does not offer them. The basic one must not be null, since set uses it
// unchecked; SdkWebView::settings ensures this.
class SdkSettings final : public Settings {
public:
    explicit SdkSettings(ComPtr<ICoreWebView2Settings> settings)
        : settings_(std::move(settings)),
          settings3_(query<ICoreWebView2Settings3>(settings_.Get())),
          settings5_(query<ICoreWebView2Settings5>(settings_.Get()))
    {
    }
    HRESULT set(Setting which, bool enabled) override
    {
        const BOOL value = enabled ? TRUE : FALSE;
        // There is no default case, so compilers that check enum switches can point out a Setting
        // added to the port but not mapped here.
        switch (which) {
        case Setting::defaultContextMenus: return settings_->put_AreDefaultContextMenusEnabled(value);
        case Setting::devTools: return settings_->put_AreDevToolsEnabled(value);
        case Setting::hostObjects: return settings_->put_AreHostObjectsAllowed(value);
        case Setting::statusBar: return settings_->put_IsStatusBarEnabled(value);
        case Setting::zoomControl: return settings_->put_IsZoomControlEnabled(value);
        case Setting::webMessages: return settings_->put_IsWebMessageEnabled(value);
        case Setting::browserAcceleratorKeys:
            // A missing interface affects this one switch; the caller sees E_NOINTERFACE and can
            // decide whether to go on without it.
            return settings3_ ? settings3_->put_AreBrowserAcceleratorKeysEnabled(value) : E_NOINTERFACE;
        case Setting::pinchZoom: return settings5_ ? settings5_->put_IsPinchZoomEnabled(value) : E_NOINTERFACE;
        }
        // Reached just by a value outside the enumeration.
        return E_INVALIDARG;
    }

private:
    // Must stay declared before the two below: members are initialised in declaration order, and
    // both are queried from this one.
    ComPtr<ICoreWebView2Settings> settings_;
    ComPtr<ICoreWebView2Settings3> settings3_;
    ComPtr<ICoreWebView2Settings5> settings5_;
};

// This and the three event classes after it borrow the control's argument object without taking a
// reference, so they must not be kept beyond the handler. subscribe creates them on its stack for
// that span.
class SdkNavigation final : public NavigationStarting {
public:
    using Args = ICoreWebView2NavigationStartingEventArgs;
    explicit SdkNavigation(Args* args) : args_(args) {}
    std::optional<std::wstring> uri() override
    {
        return takeString([this](LPWSTR* out) { return args_->get_Uri(out); });
    }
    // Has to be called before the handler returns, as the control then acts on the flag.
    HRESULT cancel() override { return args_->put_Cancel(TRUE); }

private:
    Args* args_;
};

class SdkNewWindow final : public NewWindowRequested {
public:
    using Args = ICoreWebView2NewWindowRequestedEventArgs;
    explicit SdkNewWindow(Args* args) : args_(args) {}
    // Marking the request handled without supplying a window means that none opens.
    HRESULT markHandled() override { return args_->put_Handled(TRUE); }

private:
    Args* args_;
};

class SdkWebMessage final : public WebMessageReceived {
public:
    using Args = ICoreWebView2WebMessageReceivedEventArgs;
    explicit SdkWebMessage(Args* args) : args_(args) {}
    std::optional<std::wstring> source() override
    {
        return takeString([this](LPWSTR* out) { return args_->get_Source(out); });
    }
    std::optional<std::wstring> json() override
    {
        // The JSON form keeps the type visible: a page posting the string hi arrives as "hi" with
        // its quotes, a number as bare digits.
        return takeString([this](LPWSTR* out) { return args_->get_WebMessageAsJson(out); });
    }

private:
    Args* args_;
};

class SdkProcessFailed final : public ProcessFailed {
public:
    using Args = ICoreWebView2ProcessFailedEventArgs;
    explicit SdkProcessFailed(Args* args) : args_(args) {}
    std::optional<int> kind() override
    {
        // Passed on as the SDK's plain number, so the port needs no SDK header; a reader must
        // compare it with the SDK's values.
        COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
        if (FAILED(args_->get_ProcessFailedKind(&kind))) return std::nullopt;
        return static_cast<int>(kind);
    }

private:
    Args* args_;
};

// Registers the port's handler for one event: SdkEvent wraps the control's
// arguments while the handler runs. A null argument is refused.
template <class SdkEvent, class SdkHandler, class PortEvent, class Add>
HRESULT subscribe(std::function<void(PortEvent&)> handler, const Add& add)
{
    using Args = typename SdkEvent::Args;
    // SdkEvent and SdkHandler are named by the caller, PortEvent follows from the handler's type.
    // The host's function is moved into the COM object and lives as long as that object does.
    const auto sink = makeHandler<SdkHandler>(
        std::function<HRESULT(ICoreWebView2*, Args*)>([handler = std::move(handler)](ICoreWebView2*, Args* args) {
            if (!args) return E_POINTER;
            // The wrapper lives on the stack for this one call; the host's handler receives it as
            // the port's abstract type.
            SdkEvent event(args);
            handler(event);
            return S_OK;
        }));
    // The token is dropped, so a single handler cannot be removed later; registrations last until
    // the control goes.
    EventRegistrationToken token{};
    // The control takes its own reference on success, so releasing the local one on return leaves
    // the handler alive. If registering fails, that release frees the handler and the host's
    // function with it.
    return add(sink.Get(), &token);
}

// Holds its own reference to the web view, apart from the controller's, so this object can still
// exist after the controller was closed.
class SdkWebView final : public WebView {
public:
    explicit SdkWebView(ComPtr<ICoreWebView2> webView) : webView_(std::move(webView)) {}

    std::shared_ptr<Settings> settings() override
    {
        ComPtr<ICoreWebView2Settings> settings;
        // A success code with a null pointer is treated as a failure too, since SdkSettings uses
        // the pointer without checking.
        if (FAILED(webView_->get_Settings(settings.GetAddressOf())) || !settings) return nullptr;
        return std::make_shared<SdkSettings>(std::move(settings));
    }
    HRESULT mapVirtualHost(const std::wstring& host, const std::filesystem::path& folder,
                           HostResourceAccess access) override
    {
        // Folder mapping sits on a later interface, so it is queried at the call, and an older
        // control answers E_NOINTERFACE.
        const auto webView3 = query<ICoreWebView2_3>(webView_.Get());
        if (!webView3) return E_NOINTERFACE;
        // Access is widened just for the two named values; whatever else arrives is mapped to the
        // strictest kind.
        const COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND kind =
            access == HostResourceAccess::allow      ? COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND_ALLOW
            : access == HostResourceAccess::denyCors ? COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND_DENY_CORS
                                                     : COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND_DENY;
        return webView3->SetVirtualHostNameToFolderMapping(host.c_str(), folder.c_str(), kind);
    }
    HRESULT onNavigationStarting(std::function<void(NavigationStarting&)> handler) override
    {
        // The lambda may capture this because subscribe calls it before returning; it is not
        // stored. The registrations below follow the same pattern, each with its own wrapper,
        // handler interface and add call.
        return subscribe<SdkNavigation, ICoreWebView2NavigationStartingEventHandler>(
            std::move(handler), [this](auto* sink, auto* token) { return webView_->add_NavigationStarting(sink, token); });
    }
    HRESULT onNewWindowRequested(std::function<void(NewWindowRequested&)> handler) override
    {
        return subscribe<SdkNewWindow, ICoreWebView2NewWindowRequestedEventHandler>(
            std::move(handler), [this](auto* sink, auto* token) { return webView_->add_NewWindowRequested(sink, token); });
    }
    HRESULT onWebMessageReceived(std::function<void(WebMessageReceived&)> handler) override
    {
        return subscribe<SdkWebMessage, ICoreWebView2WebMessageReceivedEventHandler>(
            std::move(handler), [this](auto* sink, auto* token) { return webView_->add_WebMessageReceived(sink, token); });
    }
    HRESULT onProcessFailed(std::function<void(ProcessFailed&)> handler) override
    {
        return subscribe<SdkProcessFailed, ICoreWebView2ProcessFailedEventHandler>(
            std::move(handler), [this](auto* sink, auto* token) { return webView_->add_ProcessFailed(sink, token); });
    }
    // Success means the navigation was accepted, not that the page has loaded.
    HRESULT navigate(const std::wstring& uri) override { return webView_->Navigate(uri.c_str()); }
    HRESULT postWebMessageAsJson(const std::wstring& json) override
    {
        // The text must be valid JSON, as the control parses it and refuses anything else.
        return webView_->PostWebMessageAsJson(json.c_str());
    }

private:
    ComPtr<ICoreWebView2> webView_;
};

// Owns the control's controller until close, which empties the pointer; from then on the object
// stays usable but inert. The methods check for that state, so a late call from a host that still
// holds a reference reaches no closed control.
class SdkController final : public Controller {
public:
    explicit SdkController(ComPtr<ICoreWebView2Controller> controller) : controller_(std::move(controller)) {}
    // The control stays in the window until it is closed; its owner closes
    // it, this is the last line for an owner that did not.
    ~SdkController() override { close(); }

    std::shared_ptr<WebView> webView() override
    {
        ComPtr<ICoreWebView2> webView;
        // Covers three cases with one null: already closed, a failed call, and a success without a
        // web view.
        if (!controller_ || FAILED(controller_->get_CoreWebView2(webView.GetAddressOf())) || !webView) return nullptr;
        return std::make_shared<SdkWebView>(std::move(webView));
    }
    HRESULT setDefaultBackgroundColour(Colour colour) override
    {
        // After close the query starts from a null pointer, so this method and
        // setAllowExternalDrop answer E_NOINTERFACE, where the methods below answer E_ABORT.
        const auto controller2 = query<ICoreWebView2Controller2>(controller_.Get());
        if (!controller2) return E_NOINTERFACE;
        COREWEBVIEW2_COLOR value{};
        value.A = colour.a;
        value.R = colour.r;
        value.G = colour.g;
        value.B = colour.b;
        return controller2->put_DefaultBackgroundColor(value);
    }
    HRESULT setAllowExternalDrop(bool allowed) override
    {
        const auto controller4 = query<ICoreWebView2Controller4>(controller_.Get());
        if (!controller4) return E_NOINTERFACE;
        return controller4->put_AllowExternalDrop(allowed ? TRUE : FALSE);
    }
    // E_ABORT is this adapter's answer for a closed controller.
    HRESULT setBounds(const RECT& bounds) override { return controller_ ? controller_->put_Bounds(bounds) : E_ABORT; }
    HRESULT setVisible(bool visible) override
    {
        return controller_ ? controller_->put_IsVisible(visible ? TRUE : FALSE) : E_ABORT;
    }
    HRESULT moveFocusProgrammatic() override
    {
        return controller_ ? controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC) : E_ABORT;
    }
    HRESULT notifyParentWindowPositionChanged() override
    {
        return controller_ ? controller_->NotifyParentWindowPositionChanged() : E_ABORT;
    }
    void close() override
    {
        // Close has to come before the reset: merely dropping the pointer would leave the control
        // in the window while somebody else holds a reference. A second call finds the pointer
        // empty and does nothing, so the destructor may follow an explicit close.
        if (controller_) controller_->Close();
        controller_.Reset();
    }

private:
    ComPtr<ICoreWebView2Controller> controller_;
};

// Creating a controller is asynchronous: the returned HRESULT covers the start of the request, and
// the outcome arrives through completed.
class SdkEnvironment final : public Environment {
public:
    explicit SdkEnvironment(ComPtr<ICoreWebView2Environment> environment) : environment_(std::move(environment)) {}
    HRESULT createController(HWND parent, ControllerCompleted completed) override
    {
        // The control keeps its own reference to the handler while the request runs, so the local
        // one may go when this function returns.
        const auto sink = makeHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
            std::function<HRESULT(HRESULT, ICoreWebView2Controller*)>(
                [completed = std::move(completed)](HRESULT result, ICoreWebView2Controller* controller) {
                    // The result code is passed on unchanged, with a null controller when the
                    // control gave none; the receiver has to check both. An exception thrown by
                    // completed is caught in Handler::Invoke.
                    completed(result, controller ? std::make_shared<SdkController>(ComPtr<ICoreWebView2Controller>(controller)) : nullptr);
                    return S_OK;
                }));
        return environment_->CreateCoreWebView2Controller(parent, sink.Get());
    }

private:
    ComPtr<ICoreWebView2Environment> environment_;
};

// Keeps no state between calls; what a request needs travels in its handler.
class SdkBackend final : public Backend {
public:
    HRESULT createEnvironment(const std::filesystem::path& userDataFolder, EnvironmentCompleted completed) override
    {
        const auto sink = makeHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            std::function<HRESULT(HRESULT, ICoreWebView2Environment*)>(
                [completed = std::move(completed)](HRESULT result, ICoreWebView2Environment* environment) {
                    // Same contract as for the controller: the code as received, and null without
                    // an environment. The new SdkEnvironment is shared with the receiver, who must
                    // keep it for as long as controllers are to be created from it.
                    completed(result,
                              environment ? std::make_shared<SdkEnvironment>(ComPtr<ICoreWebView2Environment>(environment)) : nullptr);
                    // S_OK even when creation failed, because the failure was already delivered
                    // through completed.
                    return S_OK;
                }));
        // No browser folder (the installed runtime) and no options.
        return CreateCoreWebView2EnvironmentWithOptions(nullptr, userDataFolder.c_str(), nullptr, sink.Get());
    }
};

}  // namespace

std::shared_ptr<Backend> webView2Backend()
{
    // Each call makes a new backend, which costs little as it holds no data.
    return std::make_shared<SdkBackend>();
}

}  // namespace lc::design
