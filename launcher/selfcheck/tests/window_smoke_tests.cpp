// The window self-check on the launcher's own window procedure, in this
// process: all ten cases in their order, and what the probe leaves behind.
#include <gtest/gtest.h>

#include <string>

#include "core/com_apartment.h"
#include "core/files.h"
#include "launcher/app/tests/app_fixture.h"
#include "launcher/selfcheck/window_smoke.h"
#include "render/tests/render_test_support.h"

namespace {

using nlohmann::json;

// The names in the order the probe runs them.
const char* const kCaseNames[] = {
    "native launcher window has a Windows sizing frame",
    "standard frame is removed and client occupies whole window",
    "DWM cannot paint a system border over the launcher",
    "activation and theme cycles retain disabled system frame",
    "visible grip receives actual HTBOTTOMRIGHT from WindowProc",
    "footer receives client hit rather than resize hit",
    "native WM_SIZING is handled",
    "native resize keeps exact 3 to 2 client ratio",
    "Direct2D target resizes together with native client",
    "manual size is remembered in DPI independent units",
};

// Wine has no DWM non-client rendering to ask: the two cases that read it
// must report the platform's answer, a failure, and only those two.
bool expectedToPass(std::size_t index)
{
    return !(lc::rendertest::underWine() && (index == 2 || index == 3));
}

TEST(WindowSmoke, TheProbeRunsAllTenCasesOnTheLauncherWindowProcedure)
{
    const lc::ComApartment apartment(COINIT_APARTMENTTHREADED);
    const lc::testing::TempFolder out;
    lc::testing::IsolatedApp test;
    lc::App& app = *test.app;
    const int code = lc::windowSmoke(app, out / "window.json");

    const json report = json::parse(lc::testing::readFile(out / "window.json"));
    EXPECT_EQ(report["mode"], "Hidden native test window; no desktop input or game interaction");
    EXPECT_FALSE(report.contains("passed"));
    ASSERT_EQ(report["checks"], 10);
    ASSERT_EQ(report["cases"].size(), 10u);
    int failed = 0;
    for (std::size_t i = 0; i < 10; ++i) {
        const json& entry = report["cases"][i];
        EXPECT_EQ(entry["name"], kCaseNames[i]);
        EXPECT_EQ(entry["passed"].get<bool>(), expectedToPass(i)) << kCaseNames[i];
        if (!entry["passed"].get<bool>()) ++failed;
    }
    EXPECT_EQ(report["failed"], failed);
    EXPECT_EQ(code, failed == 0 ? 0 : 1);

    // The probe is gone and the App no longer points at it.
    EXPECT_EQ(app.window, nullptr);
}

}  // namespace
