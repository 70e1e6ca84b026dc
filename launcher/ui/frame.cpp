// One frame of the native face: the main screen, the privacy button or the
// open dialog over the dimmed screen, the busy overlay and the nickname
// effect, together with the hit regions the next click is resolved against.
#include <cmath>
#include <exception>
#include <string>
#include <utility>

#include "core/launcher_log.h"
#include "launcher/app/app.h"
#include "launcher/app/dialog_ids.h"
#include "launcher/ui/widgets.h"

namespace lc {
namespace {

constexpr float kCentreX = 1800.0f;

using DialogPainter = void (App::*)();

// The dialogs this face paints, by App::dialog; any other value shows the
// dimmed main screen alone.
constexpr std::pair<int, DialogPainter> kDialogPainters[] = {
    {kSettingsDialog, &App::settingsDialog},
    {kLoginDialog, &App::loginDialog},
    {kPackagesDialog, &App::packagesDialog},
    {kMessageDialog, &App::messageDialog},
    {kFailedSessionDialog, &App::messageDialog},
    {kHelpDialog, &App::helpOverlayDialog},
    {kNicknameDialog, &App::nicknameModal},
    {kPrivacyDialog, &App::privacyDialog},
};

// Runs one layer of the frame. A layer that fails leaves the layers above it
// drawn, so a modal dialog or the busy overlay never loses its cover of the
// screen; the failure is written to the log once until another one happens.
template <class Draw>
void paintLayer(App& app, const char* layer, Draw&& draw)
{
    try {
        draw();
    } catch (const std::exception& error) {
        std::string text = std::string("Painting the ") + layer + " failed: " + error.what();
        if (text != app.lastPaintFailure) logLine(text);
        app.lastPaintFailure = std::move(text);
    }
}

// The frame transform of the nickname effect: x' = 1800 + (x - 1800) * scale
// + offsetX, y unchanged, in front of the canvas scale.
D2D1_MATRIX_3X2_F effectTransform(const NicknameEffectState& state)
{
    return {state.scale, 0, 0, 1, kCentreX - kCentreX * state.scale + state.offsetX, 0};
}

// Left edge of the moving bar of a task whose progress is unknown: a triangle
// wave from 950 to 2320 and back in two seconds.
float sweepingBarX(std::uint64_t now)
{
    const float phase = static_cast<float>(now % 2000) / 1000.0f;
    return 950.0f + 1370.0f * (1.0f - std::fabs(phase - 1.0f));
}

// Called with taskMutex held: the task thread writes these slots.
void paintBusyOverlay(App& app, std::uint64_t now)
{
    Renderer& r = *app.renderer;
    r.fillBox({0, 0, canvasWidth, canvasHeight}, L"#AA000000", 0);
    r.fillBox({800, 820, 2000, 760}, L"#FF091625", 50);
    r.drawText(app.taskTitle, {930, 950, 1740, 130}, 64, L"#F2EDEDED", true, DWRITE_TEXT_ALIGNMENT_CENTER, false, 0);
    r.drawText(app.taskDetail, {930, 1130, 1740, 170}, 42, L"#B3FFFFFF", false, DWRITE_TEXT_ALIGNMENT_CENTER, true, 0);
    r.fillBox({950, 1330, 1700, 24}, L"#33FFFFFF", 12);
    const Box bar = app.progress < 0 ? Box{sweepingBarX(now), 1330, 330, 24}
                                 : Box{950, 1330, static_cast<float>(app.progress) * 1700.0f, 24};
    r.fillBox(bar, L"#FF3B82F6", 12);
    app.button({1350, 1410, 900, 120}, L"Отмена", "cancel", 44, L"#1FFFFFFF");
}

}  // namespace

void App::paintFrame(bool withEffect)
{
    if (!renderer) return;
    hitRegions.clear();
    Renderer& r = *renderer;
    r.beginFrame();
    const D2D1_MATRIX_3X2_F base = r.getTransform();
    // The hit test reads the same clock, so a click maps through the squeeze
    // that was painted.
    const std::uint64_t now = fixedClock.value_or(nowMs());
    const NicknameEffectState state = withEffect ? effect.stateAt(now) : NicknameEffectState{};
    r.setTransform(composeTransforms(effectTransform(state), base));

    paintLayer(*this, "main screen", [&] { main(); });
    if (dialog == 0) {
        paintLayer(*this, "privacy button",
                   [&] { button({2320, 2330, 1120, 55}, L"Конфиденциальность", "privacy", 32, L"#1FFFFFFF"); });
    } else {
        // The screen stays visible under the shade but no longer reacts.
        hitRegions.clear();
        paintLayer(*this, "dialog", [&] {
            r.fillBox({0, 0, canvasWidth, canvasHeight}, L"#99000000", 0);
            for (const auto& [number, painter] : kDialogPainters)
                if (number == dialog) (this->*painter)();
        });
    }
    {
        std::lock_guard lock(taskMutex);
        if (busy && progressShown) {
            hitRegions.clear();
            paintLayer(*this, "busy overlay", [&] { paintBusyOverlay(*this, now); });
        }
    }
    r.setTransform(base);
    if (withEffect) paintLayer(*this, "nickname effect", [&] { effect.draw(r, now); });

    // A lost device loses this frame; the renderer rebuilt for the window
    // paints the next one. A failing rebuild propagates to the window.
    const HRESULT result = r.endFrame();
    if (replaceLostRenderer(result, renderer, [this] { effect.dropSnapshotBitmap(); })) invalidate();
}

void App::snapshotFrameForEffect()
{
    if (!renderer) return;
    std::unique_ptr<Renderer> live = std::move(renderer);
    std::vector<HitRegion> liveRegions = std::move(hitRegions);
    hitRegions.clear();
    try {
        const auto [width, height] = live->targetPixelSize();
        renderer = std::make_unique<Renderer>(assetsRoot / L"assets", nullptr, width, height);
        paintFrame(false);
        effect.setSnapshot(renderer->capturePixels());
    } catch (const std::exception& error) {
        logLine(std::string("Snapshot for the nickname effect failed: ") + error.what());
    }
    renderer = std::move(live);
    hitRegions = std::move(liveRegions);
}

}  // namespace lc
