// One frame of the updater screen on the renderer's 3600 x 2400 canvas:
// background, two warm glows, wordmark, spinner, the two status lines, the
// progress bar and the frame ring.
#include <d2d1.h>

#include "updater/updater.h"

namespace lc {

namespace {

constexpr unsigned kSpinnerTurnMs = 1200;
constexpr D2D1_POINT_2F kSpinnerCentre{1800.0f, 1532.0f};
constexpr Box kProgressTrack{1441, 2160, 720, 30};

// The spinner turns once per 1200 ms of the system clock, whatever the frame rate.
float spinnerAngle()
{
    return static_cast<float>(GetTickCount64() % kSpinnerTurnMs) * 360.0f / static_cast<float>(kSpinnerTurnMs);
}

// Turned about its centre; an exception leaves the transform to the next
// frame's beginFrame, which sets its own.
void drawSpinner(Renderer& renderer)
{
    const D2D1_MATRIX_3X2_F saved = renderer.getTransform();
    const D2D1::Matrix3x2F current(saved._11, saved._12, saved._21, saved._22, saved._31, saved._32);
    renderer.setTransform(D2D1::Matrix3x2F::Rotation(spinnerAngle(), kSpinnerCentre) * current);
    renderer.drawImage(L"icons/updater-spinner.png", {1730, 1462, 140, 140}, 0, 1, false, false);
    renderer.setTransform(saved);
}

}  // namespace

void Updater::paint()
{
    std::lock_guard lock(mutex);
    Renderer& r = *renderer;
    r.beginFrame();
    r.drawImage(L"background-clean.png", {0, 0, canvasWidth, canvasHeight}, 0, 1, false, false);
    r.fillRadialGlow({-700, 1600, 3112, 3112}, L"#FF7D04FF", L"#007D04FF", 0.65f);
    r.fillRadialGlow({900, 1900, 3112, 3112}, L"#FF7D04FF", L"#007D04FF", 0.65f);
    r.drawImage(L"brand/trevalon-wordmark.png", {1137, 1048, 1299, 304}, 0, 1, false, false);
    drawSpinner(r);
    r.drawText(statusTitle, {0, 1740, 3600, 160}, 100, L"#FFFFFFFF", true, DWRITE_TEXT_ALIGNMENT_CENTER, false, 0);
    r.drawText(statusDetail, {300, 1912, 3000, 250}, 65, L"#B3FFFFFF", false, DWRITE_TEXT_ALIGNMENT_CENTER, true, 0);
    if (progress > 0) {
        r.fillBox(kProgressTrack, L"#33FFFFFF", 20);
        Box bar = kProgressTrack;
        bar.width = static_cast<float>(static_cast<double>(kProgressTrack.width) * progress);
        r.fillBox(bar, L"#FFFFFFFF", 20);
    }
    r.drawUpdaterFrame();
    r.endFrame();
}

}  // namespace lc
