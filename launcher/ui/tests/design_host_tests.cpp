// The HTML host against a fake control: the creation chain and its failures,
// the page's lock-down, the message queue's rules, the process failures that
// count, the bounds and visibility it keeps in step, and the host's release.
#include "launcher/ui/design_host.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/com_apartment.h"
#include "core/text.h"
#include "launcher/app/tests/app_fixture.h"
#include "launcher/ui/tests/fake_design_backend.h"
#include "launcher/ui/tests/launcher_window_fixture.h"

namespace lc::testing {
namespace {

using design::Host;
using design::kDesignFailedMessage;
using design::kDesignMessageQueued;
using design::kPageAddress;
using design::Setting;

constexpr wchar_t kTestWindowClass[] = L"LcDesignHostTestWindow";

// A plain hidden top-level window: the host's parent and the target of what
// it posts, which the test counts.
class ParentWindow {
public:
    // WS_POPUP gives the window no frame, so its client area equals the size passed in, and the
    // 400 by 300 default is what the bounds tests read back. Without WS_VISIBLE it starts hidden.
    // Registering the class again for a later instance fails, which does no harm because the first
    // registration lasts as long as the process.
    ParentWindow(int width = 400, int height = 300)
    {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kTestWindowClass;
        RegisterClassExW(&windowClass);
        handle = CreateWindowExW(0, kTestWindowClass, L"", WS_POPUP, 10, 10, width, height, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        EXPECT_NE(handle, nullptr);
    }
    ~ParentWindow() { DestroyWindow(handle); }
    ParentWindow(const ParentWindow&) = delete;
    ParentWindow& operator=(const ParentWindow&) = delete;

    // Takes every waiting message of that kind off the queue.
    int take(UINT message) const
    {
        // The filter names one window and one message number, and PM_REMOVE consumes what it
        // counts. A second call therefore reports just what was posted since the first, and the
        // tests rely on that to check one step at a time.
        int count = 0;
        MSG msg{};
        while (PeekMessageW(&msg, handle, message, message, PM_REMOVE)) ++count;
        return count;
    }

    HWND handle = nullptr;
};

// A started host on a fake control. Members are destroyed in reverse order, so the host goes
// before the window it posts to. The control is shared with the backend, which lets a test read
// what was sent to it even after the host is released.
struct HostUnderTest {
    ParentWindow window;
    std::shared_ptr<FakeControl> control = std::make_shared<FakeControl>();
    std::shared_ptr<Host> host;

    explicit HostUnderTest(const std::function<void(FakeControl&)>& setUp = {})
    {
        // Faults have to be set before start(), because with the fake the whole creation chain has
        // run by the time start() returns, unless holdEnvironment stops it.
        if (setUp) setUp(*control);
        host = std::make_shared<Host>(window.handle, L"C:\\launcher\\assets\\design",
                                      std::make_shared<FakeBackend>(control));
        host->start(L"C:\\data\\DesignTest");
    }

    // Both counters empty their part of the queue, so each can be read once per step.
    int failures() const { return window.take(kDesignFailedMessage); }
    int queuedNotices() const { return window.take(kDesignMessageQueued); }

    // Calls the handler the host registered directly, so the queue can be checked as soon as this
    // returns. Passing nullopt stands for an event that cannot give its source or its text.
    void message(std::optional<std::wstring> source, std::optional<std::wstring> json) const
    {
        FakeMessage event(std::move(source), std::move(json));
        control->webMessageReceived(event);
    }
};

TEST(DesignHost, AFullCreationLocksThePageDownAndNavigatesToIt)
{
    HostUnderTest test;
    EXPECT_EQ(test.failures(), 0);
    EXPECT_EQ(test.control->userDataFolder, L"C:\\data\\DesignTest");
    EXPECT_EQ(test.control->parent, test.window.handle);
    ASSERT_TRUE(test.control->background);
    EXPECT_EQ(test.control->background->a, 0xFF);
    EXPECT_EQ(test.control->background->r, 0x07);
    EXPECT_EQ(test.control->background->g, 0x0A);
    EXPECT_EQ(test.control->background->b, 0x1A);
    EXPECT_EQ(test.control->externalDrop, false);
    // The whole map is compared, so a setting the host forgets fails the test just as one it adds
    // does. Web messages are the one setting turned on, since the page's requests arrive through
    // them.
    const std::map<Setting, bool> expected{
        {Setting::defaultContextMenus, false}, {Setting::devTools, false},     {Setting::hostObjects, false},
        {Setting::statusBar, false},           {Setting::zoomControl, false},  {Setting::webMessages, true},
        {Setting::browserAcceleratorKeys, false}, {Setting::pinchZoom, false},
    };
    EXPECT_EQ(test.control->settings, expected);
    EXPECT_EQ(test.control->mappedHost, design::kVirtualHost);
    EXPECT_EQ(test.control->mappedFolder, std::filesystem::path(L"C:\\launcher\\assets\\design"));
    EXPECT_EQ(test.control->mappedAccess, design::HostResourceAccess::deny);
    EXPECT_TRUE(test.control->navigationStarting && test.control->newWindowRequested &&
                test.control->webMessageReceived && test.control->processFailed);
    EXPECT_EQ(test.control->navigations, std::vector<std::wstring>{kPageAddress});
    EXPECT_TRUE(test.host->hasController());
    // The page's address is built from the mapped host, so both checks of
    // the address match what the control serves.
    EXPECT_EQ(std::wstring(kPageAddress), L"https://" + std::wstring(design::kVirtualHost) + L"/index.html");
}

// The count must be exactly one: a broken step ends the chain, and neither a later step nor the
// caller reports it a second time.
TEST(DesignHost, EveryFatalStepOfTheCreationPostsOneFailure)
{
    // The environment and the controller can each fail in three ways: the call returns an error,
    // the completion brings an error, or the completion brings no object. The virtual host is
    // fatal even with E_NOINTERFACE, the same code that the next test tolerates for the background
    // and the drop setting.
    const struct {
        const char* step;
        std::function<void(FakeControl&)> breakIt;
    } cases[] = {
        {"environment call", [](FakeControl& c) { c.environmentCall = E_FAIL; }},
        {"environment result", [](FakeControl& c) { c.environmentResult = E_ACCESSDENIED; }},
        {"no environment", [](FakeControl& c) { c.giveEnvironment = false; }},
        {"controller call", [](FakeControl& c) { c.controllerCall = E_FAIL; }},
        {"controller result", [](FakeControl& c) { c.controllerResult = E_ABORT; }},
        {"no controller", [](FakeControl& c) { c.giveController = false; }},
        {"no web view", [](FakeControl& c) { c.giveWebView = false; }},
        {"no settings", [](FakeControl& c) { c.giveSettings = false; }},
        {"no virtual host", [](FakeControl& c) { c.mapResult = E_NOINTERFACE; }},
        {"virtual host refused", [](FakeControl& c) { c.mapResult = E_INVALIDARG; }},
        {"navigation handler", [](FakeControl& c) { c.navigationStartingResult = E_FAIL; }},
        {"new window handler", [](FakeControl& c) { c.newWindowResult = E_FAIL; }},
        {"web message handler", [](FakeControl& c) { c.webMessageResult = E_FAIL; }},
        {"navigation", [](FakeControl& c) { c.navigateResult = E_FAIL; }},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.step);
        // A new host and control for each case, so that one broken step cannot hide behind
        // another.
        HostUnderTest test(item.breakIt);
        EXPECT_EQ(test.failures(), 1);
    }
}

// The counterpart of the fatal list: the background, the drop setting, two of the settings and
// even the process failure handler may be refused, and the page is still navigated to with no
// failure posted.
TEST(DesignHost, OptionalPartsOfTheControlMayBeMissing)
{
    HostUnderTest test([](FakeControl& c) {
        c.backgroundResult = E_NOINTERFACE;
        c.externalDropResult = E_NOINTERFACE;
        c.missingSettings = {Setting::browserAcceleratorKeys, Setting::pinchZoom};
        c.processFailedResult = E_FAIL;
        c.settings.clear();
    });
    EXPECT_EQ(test.failures(), 0);
    EXPECT_EQ(test.control->navigations, std::vector<std::wstring>{kPageAddress});
    EXPECT_EQ(test.control->settings.count(Setting::webMessages), 1u);
}

// The backend that stands in for a missing control reports through the same posted message as a
// failed creation, so the window needs one path for both. The host stays usable as an object:
// postJson answers false instead of failing harder.
TEST(DesignHost, ABuildWithoutTheControlReportsTheFaceFailed)
{
    ParentWindow window;
    const auto host = std::make_shared<Host>(window.handle, L"C:\\launcher\\assets\\design",
                                             design::missingControlBackend());
    host->start(L"C:\\data\\DesignTest");
    EXPECT_EQ(window.take(kDesignFailedMessage), 1);
    EXPECT_FALSE(host->hasController());
    EXPECT_FALSE(host->postJson(L"{}"));
}

TEST(DesignHost, OnlyThePageAddressItselfMayBeNavigatedTo)
{
    HostUnderTest test;
    // The address is compared as exact text. A query, a fragment or another letter case in the
    // host name is enough to cancel, although host names in URLs ignore case. An empty or
    // unreadable address is cancelled too.
    const struct {
        std::optional<std::wstring> uri;
        bool cancelled;
    } cases[] = {
        {kPageAddress, false},
        {std::wstring(kPageAddress) + L"?x=1", true},
        {std::wstring(kPageAddress) + L"#top", true},
        {L"https://LAUNCHER.trevalon.invalid/index.html", true},
        {L"https://launcher.trevalon.invalid/Index.html", true},
        {L"https://launcher.trevalon.invalid/other.html", true},
        {L"https://launcher.trevalon.invalid/", true},
        {L"http://launcher.trevalon.invalid/index.html", true},
        {L"https://example.com/", true},
        {L"", true},
        {std::nullopt, true},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.uri ? wideToUtf8(*item.uri) : "no address");
        // Each case has its own event, so a cancel left by an earlier case cannot be mistaken for
        // this one's.
        FakeNavigation event(item.uri);
        test.control->navigationStarting(event);
        EXPECT_EQ(event.cancelled, item.cancelled);
    }
}

// The host refuses by marking the request handled. The release test further down shows the same
// event left unmarked once the host is gone.
TEST(DesignHost, NoNewWindowIsEverOpened)
{
    HostUnderTest test;
    FakeNewWindow event;
    test.control->newWindowRequested(event);
    EXPECT_TRUE(event.handled);
}

TEST(DesignHost, OnlyMessagesOfThePageItselfAreQueued)
{
    HostUnderTest test;
    // The source follows the same exact-text rule as navigation, so a page under the mapped host
    // but with another path, query or letter case is a stranger.
    const std::optional<std::wstring> strangers[] = {
        std::wstring(kPageAddress) + L"?frame=1",
        std::wstring(kPageAddress) + L"#x",
        L"https://launcher.trevalon.invalid/frame.html",
        L"https://Launcher.Trevalon.Invalid/index.html",
        L"https://example.com/index.html",
        std::nullopt,
    };
    // The body is a well-formed request each time, which leaves the source as the sole reason for
    // the drop. Dropping is silent: nothing is queued and no notice is posted.
    for (const auto& source : strangers) test.message(source, LR"({"type":"play"})");
    EXPECT_TRUE(test.host->inbound.empty());
    EXPECT_EQ(test.queuedNotices(), 0);

    test.message(kPageAddress, LR"({"type":"ready"})");
    ASSERT_EQ(test.host->inbound.size(), 1u);
    EXPECT_EQ(test.host->inbound.front(), LR"({"type":"ready"})");
    EXPECT_EQ(test.queuedNotices(), 1);
}

TEST(DesignHost, MessagesAreTakenAsJsonText)
{
    HostUnderTest test;
    // A page posting a bare string arrives as its JSON text, quotes and all,
    // so that the drain sees a value that is no object.
    test.message(kPageAddress, LR"("play")");
    // An event without JSON text is dropped, so the counts below stay at one.
    test.message(kPageAddress, std::nullopt);
    ASSERT_EQ(test.host->inbound.size(), 1u);
    EXPECT_EQ(test.host->inbound.front(), LR"("play")");
    EXPECT_EQ(test.queuedNotices(), 1);
}

TEST(DesignHost, AMessageMayHoldUpTo16384Units)
{
    HostUnderTest test;
    // The two quotes count towards the limit: 16384 units are 16382 letters and the quotes. One
    // unit more and the message is dropped whole, not cut.
    const auto ofLength = [](std::size_t units) { return L"\"" + std::wstring(units - 2, L'a') + L"\""; };
    test.message(kPageAddress, ofLength(16384));
    test.message(kPageAddress, ofLength(16385));
    ASSERT_EQ(test.host->inbound.size(), 1u);
    EXPECT_EQ(test.host->inbound.front().size(), 16384u);
    EXPECT_EQ(test.queuedNotices(), 1);
}

TEST(DesignHost, TheQueueHoldsAtMost128Messages)
{
    HostUnderTest test;
    // Fills the queue with n from 0 to 127. Each accepted message posts its own notice, hence 128
    // of them, and reading the count clears them for the next step.
    for (int i = 0; i < 128; ++i) test.message(kPageAddress, L"{\"n\":" + std::to_wstring(i) + L"}");
    EXPECT_EQ(test.queuedNotices(), 128);
    // When the queue is full the newest message is lost and the waiting ones stay, so the back is
    // still n 127. No notice goes out either, as there is nothing new to drain.
    test.message(kPageAddress, LR"({"n":128})");
    EXPECT_EQ(test.host->inbound.size(), 128u);
    EXPECT_EQ(test.host->inbound.back(), LR"({"n":127})");
    EXPECT_EQ(test.queuedNotices(), 0);

    // Room again once the drain has taken one.
    test.host->inbound.pop_front();
    test.message(kPageAddress, LR"({"n":129})");
    EXPECT_EQ(test.host->inbound.back(), LR"({"n":129})");
    EXPECT_EQ(test.queuedNotices(), 1);
}

// All cases go to one host, so this also shows that a reported failure does not silence the next:
// kind 0 posts one message and kind 1 posts another. Other numbers, a negative one and an
// unreadable kind post nothing.
TEST(DesignHost, OnlyTheBrowserOrRendererEndingCountsAsFailure)
{
    HostUnderTest test;
    const struct {
        std::optional<int> kind;
        int failures;
    } cases[] = {{0, 1}, {1, 1}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {-1, 0}, {std::nullopt, 0}};
    for (const auto& item : cases) {
        SCOPED_TRACE(item.kind ? std::to_string(*item.kind) : "unreadable");
        FakeProcessFailure event(item.kind);
        test.control->processFailed(event);
        EXPECT_EQ(test.failures(), item.failures);
    }
}

TEST(DesignHost, BoundsAndVisibilityAreSentOnlyWhenTheyChange)
{
    HostUnderTest test;
    // Attaching sent the hidden window's client area and its invisibility.
    ASSERT_EQ(test.control->bounds.size(), 1u);
    EXPECT_EQ(test.control->bounds[0].right, 400);
    EXPECT_EQ(test.control->bounds[0].bottom, 300);
    EXPECT_EQ(test.control->visibility, std::vector<bool>{false});
    // lastVisible holds what the control last accepted: 0 is hidden, and -1, seen in the retry
    // test, means nothing has been accepted yet.
    EXPECT_EQ(test.host->lastVisible, 0);

    // Nothing has changed since attaching, so this sync must leave both records at one entry.
    test.host->syncBounds();
    EXPECT_EQ(test.control->bounds.size(), 1u);
    EXPECT_EQ(test.control->visibility.size(), 1u);

    ShowWindow(test.window.handle, SW_SHOWNOACTIVATE);
    // With no frame the client area becomes 500 by 320. One sync then has to send both the new
    // size and the new visibility.
    SetWindowPos(test.window.handle, nullptr, 0, 0, 500, 320, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    test.host->syncBounds();
    ASSERT_EQ(test.control->bounds.size(), 2u);
    EXPECT_EQ(test.control->bounds[1].right, 500);
    EXPECT_EQ(test.control->bounds[1].bottom, 320);
    EXPECT_EQ(test.control->visibility, (std::vector<bool>{false, true}));
}

TEST(DesignHost, AZeroSizedClientAreaKeepsTheBoundsButHidesTheControl)
{
    HostUnderTest test;
    ShowWindow(test.window.handle, SW_SHOWNOACTIVATE);
    test.host->syncBounds();
    // Counted after the window is shown, so the steps below are measured against a control that
    // already has a real size and is visible.
    const std::size_t sent = test.control->bounds.size();
    const RECT kept = test.host->lastBounds;

    // A frameless window can shrink to nothing. The host must not pass the empty rectangle on, and
    // must keep lastBounds as it was, or the last real size would be forgotten.
    SetWindowPos(test.window.handle, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    test.host->syncBounds();
    EXPECT_EQ(test.control->bounds.size(), sent);
    EXPECT_EQ(test.host->lastBounds.right, kept.right);

    // Minimising must hide the control, again without sending any new bounds.
    ShowWindow(test.window.handle, SW_MINIMIZE);
    test.host->syncBounds();
    EXPECT_EQ(test.control->bounds.size(), sent);
    EXPECT_EQ(test.control->visibility.back(), false);
    EXPECT_EQ(test.host->lastVisible, 0);
}

// The host may remember a value only after the control has taken it. If it stored the refused one,
// the next sync would see no difference and the control would stay without bounds or visibility.
TEST(DesignHost, ARefusedBoundsOrVisibilityChangeIsTriedAgain)
{
    HostUnderTest test([](FakeControl& c) {
        c.boundsResult = E_FAIL;
        c.visibleResult = E_FAIL;
    });
    EXPECT_TRUE(test.control->bounds.empty());
    // Still -1, which differs from both hidden and shown, so the next sync sends the visibility
    // even though the window is hidden.
    EXPECT_EQ(test.host->lastVisible, -1);
    test.control->boundsResult = S_OK;
    test.control->visibleResult = S_OK;
    test.host->syncBounds();
    EXPECT_EQ(test.control->bounds.size(), 1u);
    EXPECT_EQ(test.control->visibility, std::vector<bool>{false});
}

TEST(DesignHost, PostsAndFocusReachTheControlOnlyOnceItExists)
{
    // Holding the environment leaves the host started but without a control, the state in which
    // the window may already be calling it. All three calls must pass without effect.
    HostUnderTest early([](FakeControl& c) { c.holdEnvironment = true; });
    EXPECT_FALSE(early.host->postJson(L"{}"));
    early.host->moveFocus();
    early.host->syncBounds();
    EXPECT_EQ(early.control->focusMoves, 0);
    EXPECT_TRUE(early.control->bounds.empty());

    HostUnderTest test;
    EXPECT_TRUE(test.host->postJson(LR"({"version":"2.0.117"})"));
    EXPECT_EQ(test.control->posted, std::vector<std::wstring>{LR"({"version":"2.0.117"})"});
    // A post the control refuses also gives false, so callers cannot tell it from a missing
    // control.
    test.control->postResult = E_FAIL;
    EXPECT_FALSE(test.host->postJson(L"{}"));
    test.host->moveFocus();
    EXPECT_EQ(test.control->focusMoves, 1);
}

TEST(DesignHost, CallbacksAfterTheReleaseDoNothing)
{
    // The environment arrives after the host is gone: no controller is asked
    // for and nothing is posted.
    HostUnderTest late([](FakeControl& c) { c.holdEnvironment = true; });
    // The completion still waits in the fake, and complete() delivers it now. For this to work the
    // pending callback must not keep the host alive; the parent stays null because no controller
    // was asked for.
    late.host.reset();
    FakeBackend::complete(late.control);
    EXPECT_EQ(late.control->parent, nullptr);
    EXPECT_EQ(late.failures(), 0);

    // The same late arrival with an error: it must not be reported either, or the window would
    // receive a failure for a host it has already dropped.
    HostUnderTest late2([](FakeControl& c) {
        c.holdEnvironment = true;
        c.environmentResult = E_FAIL;
    });
    late2.host.reset();
    FakeBackend::complete(late2.control);
    EXPECT_EQ(late2.failures(), 0);

    // Events of a released host's control: it is closed, and whatever it
    // still delivers is dropped.
    HostUnderTest test;
    // Releasing the host closes the control exactly once. The fake keeps the handlers callable, so
    // the events below reach them with no host behind them.
    test.host.reset();
    EXPECT_EQ(test.control->closes, 1);
    test.message(kPageAddress, LR"({"type":"ready"})");
    FakeProcessFailure crash(0);
    test.control->processFailed(crash);
    FakeNavigation away(L"https://example.com/");
    test.control->navigationStarting(away);
    FakeNewWindow popup;
    test.control->newWindowRequested(popup);
    EXPECT_EQ(test.queuedNotices(), 0);
    EXPECT_EQ(test.failures(), 0);
    // Left untouched, not refused: without a host the handlers make no decision at all.
    EXPECT_FALSE(away.cancelled);
    EXPECT_FALSE(popup.handled);
}

// The launcher window in the HTML face: the host is made on creation, kept
// in step by the window's messages and released with the window.
struct HtmlFaceWindow {
    // COM is entered before the App exists and left after it is gone, since members are destroyed
    // in reverse order. The app reference needs the fixture declared before it.
    ComApartment com{COINIT_APARTMENTTHREADED};
    IsolatedApp fixture;
    App& app = *fixture.app;
    HWND window = nullptr;

    HtmlFaceWindow()
    {
        // Must be set before the window is created, because creation decides there whether to make
        // a host or a renderer.
        app.designActive = true;
        window = createTestLauncherWindow(app);
        EXPECT_NE(window, nullptr) << app.windowCreationError;
    }
    ~HtmlFaceWindow()
    {
        // A test may have destroyed the window already. The loop then throws away what is left in
        // the thread's queue without dispatching it, so that nothing leaks into the next test.
        if (IsWindow(window)) DestroyWindow(window);
        MSG msg{};
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    // A host on the fake control in place of the one creation made.
    std::shared_ptr<FakeControl> attachFake()
    {
        // Assigning the new host releases the one made on creation. The failure that one posted
        // still waits in the queue, so tests using this must not pump messages, or the face would
        // turn native under them. The returned pointer keeps the control readable after its host
        // is gone.
        auto control = std::make_shared<FakeControl>();
        app.designHost = std::make_shared<Host>(window, app.assetsRoot / L"assets" / L"design",
                                                std::make_shared<FakeBackend>(control));
        app.designHost->start(L"C:\\data\\DesignTest");
        return control;
    }
};

TEST(DesignHostWindow, WithoutTheControlTheHtmlFaceTurnsNativeOnItsFirstMessages)
{
    HtmlFaceWindow test;
    ASSERT_TRUE(test.window);
    ASSERT_TRUE(test.app.designHost);
    EXPECT_FALSE(test.app.renderer);
    EXPECT_EQ(test.app.designHost->window(), test.window);
    EXPECT_EQ(test.app.designHost->root(), programFolder() / L"assets" / L"design");
    MSG msg{};
    // PM_NOREMOVE leaves the message for the pump below. The fallback thus runs from the message
    // loop and not inside window creation, where the face is still HTML and no renderer exists.
    ASSERT_TRUE(PeekMessageW(&msg, test.window, kDesignFailedMessage, kDesignFailedMessage, PM_NOREMOVE));

    pumpPendingMessages();
    EXPECT_FALSE(test.app.designActive);
    EXPECT_FALSE(test.app.designHost);
    EXPECT_TRUE(test.app.renderer);
}

TEST(DesignHostWindow, SizeMoveAndFocusReachTheControl)
{
    HtmlFaceWindow test;
    ASSERT_TRUE(test.window);
    const auto control = test.attachFake();
    const std::size_t sent = control->bounds.size();

    // WM_SIZE is sent during this call, not posted, so the control has its new bounds on return
    // without any pumping.
    SetWindowPos(test.window, nullptr, 0, 0, 800, 500, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_EQ(control->bounds.size(), sent + 1);
    RECT client{};
    // The client area is read back because 800 by 500 is the outer size of the window.
    GetClientRect(test.window, &client);
    EXPECT_EQ(control->bounds.back().right, client.right);
    EXPECT_EQ(control->bounds.back().bottom, client.bottom);

    SendMessageW(test.window, WM_MOVE, 0, MAKELPARAM(50, 60));
    EXPECT_EQ(control->parentMoves, 1);

    // The page takes the focus only once it has said it is ready.
    SendMessageW(test.window, WM_SETFOCUS, 0, 0);
    EXPECT_EQ(control->focusMoves, 0);
    // Set by hand here; on the real road the page's ready message does it.
    test.app.designHost->ready = true;
    SendMessageW(test.window, WM_SETFOCUS, 0, 0);
    EXPECT_EQ(control->focusMoves, 1);

    // Minimised: WM_SIZE still reaches the host, which hides the control.
    // (Wine keeps a minimised window's client area, so its bounds are not
    // looked at here; the zero-sized case is the host's own test.)
    ShowWindow(test.window, SW_SHOWNOACTIVATE);
    // Showing a window need not bring a WM_SIZE, so the host is synced by hand before the minimise
    // is tested.
    test.app.designHost->syncBounds();
    EXPECT_EQ(control->visibility.back(), true);
    ShowWindow(test.window, SW_MINIMIZE);
    EXPECT_EQ(control->visibility.back(), false);
    ShowWindow(test.window, SW_HIDE);
}

TEST(DesignHostWindow, DestroyingTheWindowReleasesAndClosesTheHost)
{
    HtmlFaceWindow test;
    ASSERT_TRUE(test.window);
    const auto control = test.attachFake();
    // A weak reference, so that its expiry proves nothing besides the App kept the host alive.
    const std::weak_ptr<Host> host = test.app.designHost;
    DestroyWindow(test.window);
    EXPECT_FALSE(test.app.designHost);
    EXPECT_TRUE(host.expired());
    EXPECT_EQ(control->closes, 1);
}

}  // namespace
}  // namespace lc::testing
