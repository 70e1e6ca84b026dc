#pragma once
// An App in its HTML face with a host over the fake web-view control, which
// answers at once and keeps every document posted to the page, so a test
// sees exactly what the page would receive.
#include <windows.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "launcher/ui/design_host.h"
#include "launcher/ui/tests/fake_design_backend.h"
#include "launcher/ui/tests/ui_fixture.h"

namespace lc::testing {

struct DesignPage {
    UiApp ui;
    App& app;
    std::shared_ptr<FakeControl> control = std::make_shared<FakeControl>();
    std::shared_ptr<design::Host> host;

    // ready: the page has already said "ready".
    explicit DesignPage(bool ready = true, bool holdTasks = false) : ui(holdTasks), app(ui.app)
    {
        host = std::make_shared<design::Host>(app.window, app.assetsRoot / L"assets" / L"design",
                                              std::make_shared<FakeBackend>(control));
        host->start(app.assetsRoot / L"DesignTest");
        host->startTick = ui.clock;
        host->ready = ready;
        app.designHost = host;
        app.designActive = true;
        failurePosted();
    }
    ~DesignPage()
    {
        app.designHost.reset();
        app.designActive = false;
    }

    // The page sends one message (JSON text) and the window drains it.
    void send(const std::string& text)
    {
        host->inbound.push_back(utf8ToWide(text));
        app.drainDesignMessages();
    }

    // The last document posted to the page.
    nlohmann::json lastPosted() const
    {
        return control->posted.empty() ? nlohmann::json() : nlohmann::json::parse(wideToUtf8(control->posted.back()));
    }

    // Whether WM_APP+51 was posted to the window; takes it off the queue.
    bool failurePosted()
    {
        MSG message{};
        bool any = false;
        while (PeekMessageW(&message, app.window, design::kDesignFailedMessage, design::kDesignFailedMessage,
                            PM_REMOVE))
            any = true;
        return any;
    }
};

}  // namespace lc::testing
