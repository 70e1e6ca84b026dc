/*
 * Plays the browser control behind the design interfaces, so the host's start-up, messages and
 * failures can be tested without a real one. Control passes from backend to environment,
 * controller, web view and settings; each object is created by the one before and holds only a
 * shared pointer to the common FakeControl. A test sets the results there before the host starts
 * and afterwards reads what the host passed in. Handlers registered by the host are stored there
 * as well, and the test calls them with the event structs at the end to act as the browser.
 */
#pragma once
// A web-view control for tests of the HTML host: every completion runs at
// once (unless held), every call is recorded, and each step can be made to
// fail. All of it shares one FakeControl, which the test keeps.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "launcher/ui/design_port.h"

namespace lc::testing {

// With the defaults every step succeeds. A step made to fail returns its code and leaves its
// record below untouched, so a test can check both that the host saw the error and that nothing
// took effect. Focus moves, parent moves and closing have no failure switch and are only counted.
struct FakeControl {
    // ===== What fails, step by step
    HRESULT environmentCall = S_OK;
    // The call's own result and the completion's result are separate. A failing environmentCall
    // means the completion does not run at all; a failing environmentResult reaches the host
    // through the completion while the call still returns S_OK.
    HRESULT environmentResult = S_OK;
    // False hands over a null pointer whatever the result says, so success without an object can
    // be tested.
    bool giveEnvironment = true;
    // Keeps the environment's completion in heldEnvironment instead of
    // running it, for callbacks that arrive late.
    bool holdEnvironment = false;
    // The same pair as for the environment: a failure of the call itself, or one reported later to
    // the completion.
    HRESULT controllerCall = S_OK;
    HRESULT controllerResult = S_OK;
    bool giveController = true;
    // This step has no result code, so a null pointer is the only way it can fail. The same holds
    // for the settings.
    bool giveWebView = true;
    bool giveSettings = true;
    HRESULT backgroundResult = S_OK;
    HRESULT externalDropResult = S_OK;
    // Settings answering E_NOINTERFACE, as a control without the later
    // settings interfaces does.
    std::vector<design::Setting> missingSettings;
    HRESULT mapResult = S_OK;
    HRESULT navigationStartingResult = S_OK;
    HRESULT newWindowResult = S_OK;
    HRESULT webMessageResult = S_OK;
    HRESULT processFailedResult = S_OK;
    HRESULT navigateResult = S_OK;
    HRESULT boundsResult = S_OK;
    HRESULT visibleResult = S_OK;
    HRESULT postResult = S_OK;

    // ===== What the host did
    std::wstring userDataFolder;
    HWND parent = nullptr;
    // Filled only while holdEnvironment is set; FakeBackend::complete takes it out again and runs
    // it.
    design::EnvironmentCompleted heldEnvironment;
    // Optional, so that "not called" differs from a call with a default value.
    std::optional<design::Colour> background;
    std::optional<bool> externalDrop;
    // Holds the last value given to each setting. One the host did not touch, or was refused, has
    // no entry.
    std::map<design::Setting, bool> settings;
    std::wstring mappedHost;
    std::filesystem::path mappedFolder;
    std::optional<design::HostResourceAccess> mappedAccess;
    // Empty until the host registers it, and calling an empty std::function throws, so a test must
    // let registration succeed before it fires an event.
    std::function<void(design::NavigationStarting&)> navigationStarting;
    std::function<void(design::NewWindowRequested&)> newWindowRequested;
    std::function<void(design::WebMessageReceived&)> webMessageReceived;
    std::function<void(design::ProcessFailed&)> processFailed;
    // This list and the three after it get one entry for each successful call, in call order, so
    // repeats can be counted too.
    std::vector<std::wstring> navigations;
    std::vector<RECT> bounds;
    std::vector<bool> visibility;
    std::vector<std::wstring> posted;
    int focusMoves = 0;
    int parentMoves = 0;
    int closes = 0;
};

class FakeSettings final : public design::Settings {
public:
    explicit FakeSettings(std::shared_ptr<FakeControl> control) : control_(std::move(control)) {}
    HRESULT set(design::Setting which, bool enabled) override
    {
        // Refusals come before the record, so a refused setting does not look as if it had been
        // applied.
        for (const design::Setting missing : control_->missingSettings)
            if (missing == which) return E_NOINTERFACE;
        control_->settings[which] = enabled;
        return S_OK;
    }

private:
    std::shared_ptr<FakeControl> control_;
};

// Registers a handler unless the step is made to fail.
template <class Handler>
HRESULT registerHandler(HRESULT result, Handler& slot, Handler handler)
{
    // On failure the slot keeps what it held. Both parameters deduce the same Handler type, so
    // callers pass a std::function that matches the slot; a bare lambda would not compile.
    if (SUCCEEDED(result)) slot = std::move(handler);
    return result;
}

// Keeps no state of its own. Two web views made from one control are therefore interchangeable,
// and the records outlive both for as long as the test keeps the control.
class FakeWebView final : public design::WebView {
public:
    explicit FakeWebView(std::shared_ptr<FakeControl> control) : control_(std::move(control)) {}
    std::shared_ptr<design::Settings> settings() override
    {
        return control_->giveSettings ? std::make_shared<FakeSettings>(control_) : nullptr;
    }
    HRESULT mapVirtualHost(const std::wstring& host, const std::filesystem::path& folder,
                           design::HostResourceAccess access) override
    {
        // Leaves before any of the three fields is written, so host, folder and access are
        // recorded together or not at all.
        if (FAILED(control_->mapResult)) return control_->mapResult;
        control_->mappedHost = host;
        control_->mappedFolder = folder;
        control_->mappedAccess = access;
        return S_OK;
    }
    HRESULT onNavigationStarting(std::function<void(design::NavigationStarting&)> handler) override
    {
        return registerHandler(control_->navigationStartingResult, control_->navigationStarting, std::move(handler));
    }
    HRESULT onNewWindowRequested(std::function<void(design::NewWindowRequested&)> handler) override
    {
        return registerHandler(control_->newWindowResult, control_->newWindowRequested, std::move(handler));
    }
    HRESULT onWebMessageReceived(std::function<void(design::WebMessageReceived&)> handler) override
    {
        return registerHandler(control_->webMessageResult, control_->webMessageReceived, std::move(handler));
    }
    HRESULT onProcessFailed(std::function<void(design::ProcessFailed&)> handler) override
    {
        return registerHandler(control_->processFailedResult, control_->processFailed, std::move(handler));
    }
    HRESULT navigate(const std::wstring& uri) override
    {
        // SUCCEEDED also accepts success codes other than S_OK, such as S_FALSE: the address is
        // then recorded and the code is still returned to the host.
        if (SUCCEEDED(control_->navigateResult)) control_->navigations.push_back(uri);
        return control_->navigateResult;
    }
    HRESULT postWebMessageAsJson(const std::wstring& json) override
    {
        if (SUCCEEDED(control_->postResult)) control_->posted.push_back(json);
        return control_->postResult;
    }

private:
    std::shared_ptr<FakeControl> control_;
};

class FakeController final : public design::Controller {
public:
    explicit FakeController(std::shared_ptr<FakeControl> control) : control_(std::move(control)) {}
    std::shared_ptr<design::WebView> webView() override
    {
        // A new object for each request, which is harmless because all its state sits in the
        // shared control.
        return control_->giveWebView ? std::make_shared<FakeWebView>(control_) : nullptr;
    }
    HRESULT setDefaultBackgroundColour(design::Colour colour) override
    {
        if (SUCCEEDED(control_->backgroundResult)) control_->background = colour;
        return control_->backgroundResult;
    }
    HRESULT setAllowExternalDrop(bool allowed) override
    {
        if (SUCCEEDED(control_->externalDropResult)) control_->externalDrop = allowed;
        return control_->externalDropResult;
    }
    HRESULT setBounds(const RECT& bounds) override
    {
        if (SUCCEEDED(control_->boundsResult)) control_->bounds.push_back(bounds);
        return control_->boundsResult;
    }
    HRESULT setVisible(bool visible) override
    {
        if (SUCCEEDED(control_->visibleResult)) control_->visibility.push_back(visible);
        return control_->visibleResult;
    }
    HRESULT moveFocusProgrammatic() override
    {
        ++control_->focusMoves;
        return S_OK;
    }
    HRESULT notifyParentWindowPositionChanged() override
    {
        ++control_->parentMoves;
        return S_OK;
    }
    // Counts and changes nothing else: stored handlers stay callable, so a test can fire an event
    // that arrives after closing.
    void close() override { ++control_->closes; }

private:
    std::shared_ptr<FakeControl> control_;
};

class FakeEnvironment final : public design::Environment {
public:
    explicit FakeEnvironment(std::shared_ptr<FakeControl> control) : control_(std::move(control)) {}
    HRESULT createController(HWND parent, design::ControllerCompleted completed) override
    {
        // A failing call returns before the parent is recorded and without running the completion,
        // so the host learns of it from the return value alone.
        if (FAILED(control_->controllerCall)) return control_->controllerCall;
        control_->parent = parent;
        // Runs inside this call, so the host's whole continuation, from the web view to the first
        // navigation, may be over before createController returns.
        completed(control_->controllerResult,
                  control_->giveController ? std::make_shared<FakeController>(control_) : nullptr);
        return S_OK;
    }

private:
    std::shared_ptr<FakeControl> control_;
};

class FakeBackend final : public design::Backend {
public:
    explicit FakeBackend(std::shared_ptr<FakeControl> control) : control_(std::move(control)) {}
    HRESULT createEnvironment(const std::filesystem::path& userDataFolder,
                              design::EnvironmentCompleted completed) override
    {
        if (FAILED(control_->environmentCall)) return control_->environmentCall;
        // Recorded before the hold is looked at, so a test can check the folder while the
        // completion is still waiting.
        control_->userDataFolder = userDataFolder.wstring();
        if (control_->holdEnvironment) {
            // The host sees S_OK and has to wait. Meanwhile the test can close or destroy it and
            // then let the callback arrive late.
            control_->heldEnvironment = std::move(completed);
            return S_OK;
        }
        completed(control_->environmentResult,
                  control_->giveEnvironment ? std::make_shared<FakeEnvironment>(control_) : nullptr);
        return S_OK;
    }
    // Runs a held completion the way the control would have.
    static void complete(const std::shared_ptr<FakeControl>& control)
    {
        // Call this only after createEnvironment ran with holdEnvironment set, or there is no
        // completion to run. It is moved to a local first, so a callback that asks for another
        // environment can fill the slot again without destroying the function being run.
        auto completed = std::move(control->heldEnvironment);
        // The result is read now and not when the call was held, so a test may change it in
        // between. The environment is supplied in any case; giveEnvironment plays no part here.
        completed(control->environmentResult, std::make_shared<FakeEnvironment>(control));
    }

private:
    std::shared_ptr<FakeControl> control_;
};

// Event arguments as the control would hand them to a handler.
struct FakeNavigation final : design::NavigationStarting {
    // An empty optional is a navigation that gives no address, which differs from one with an
    // empty address.
    std::optional<std::wstring> address;
    // Set only through cancel, so after the handler has run it tells whether the host refused the
    // navigation.
    bool cancelled = false;
    explicit FakeNavigation(std::optional<std::wstring> uri) : address(std::move(uri)) {}
    std::optional<std::wstring> uri() override { return address; }
    HRESULT cancel() override
    {
        cancelled = true;
        return S_OK;
    }
};

struct FakeNewWindow final : design::NewWindowRequested {
    bool handled = false;
    HRESULT markHandled() override
    {
        handled = true;
        return S_OK;
    }
};

// Sender and text can be absent independently, so a test can pair a known sender with no text, or
// a text with no sender.
struct FakeMessage final : design::WebMessageReceived {
    std::optional<std::wstring> sender;
    std::optional<std::wstring> text;
    FakeMessage(std::optional<std::wstring> from, std::optional<std::wstring> json)
        : sender(std::move(from)), text(std::move(json))
    {
    }
    std::optional<std::wstring> source() override { return sender; }
    std::optional<std::wstring> json() override { return text; }
};

struct FakeProcessFailure final : design::ProcessFailed {
    // Empty when the failure does not say of what kind it is.
    std::optional<int> failureKind;
    explicit FakeProcessFailure(std::optional<int> kind) : failureKind(kind) {}
    std::optional<int> kind() override { return failureKind; }
};

}  // namespace lc::testing
