// Triggers and the timeline of the nickname effect.
#include "render/nickname_effect.h"

#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace lc {
namespace {

// Sideways jerk of the motion slot, one entry per 45 ms from 1520 ms on.
constexpr float shake[] = {0, -28, 22, -16, 12, -8, 5, 0};

double snapshotAlphaAt(double t)
{
    if (t < 550) return cubicBezierEase(t / 550, 0.4, 0, 0.2, 1);
    if (t < 3450) return 1;
    if (t < 4000) return 1 - cubicBezierEase((t - 3450) / 550, 0.4, 0, 0.6, 1);
    return 0;
}

double crackAlphaAt(double t)
{
    if (t < 120) return t / 120;
    if (t < 1800) return 1;
    if (t < 2600) return 1 - (t - 1800) / 800;
    return 0;
}

// Swells to 110 % over 1.4 s, snaps to about 97 % in 0.12 s, then springs
// back to 100 % with a damped wobble of 2.25 periods.
double motionScaleAt(double t)
{
    if (t < 1400) return 1 + 0.1 * (t / 1400) * (t / 1400);
    if (t < 1520) {
        const double u = 1 - (t - 1400) / 140;
        return 1.1 - 0.13 * (1 - u * u);
    }
    if (t < 1800) {
        const double d = 1 - (t - 1520) / 280;
        const double f = (std::exp(4 * d) - 1) / (std::exp(4.0) - 1);
        return 0.97 + 0.03 * (1 - f * std::sin(4.5 * std::numbers::pi * d));
    }
    return 1;
}

float motionOffsetAt(double t)
{
    if (t < 1520 || t >= 1880) return 0;
    const auto index = std::min<std::size_t>(7, static_cast<std::size_t>(std::floor((t - 1520) / 45)));
    return shake[index];
}

}  // namespace

double cubicBezierEase(double x, double x1, double y1, double x2, double y2)
{
    double lo = 0;
    double hi = 1;
    for (int i = 0; i < 18; ++i) {
        const double m = (lo + hi) / 2;
        const double bx = 3 * (1 - m) * (1 - m) * m * x1 + 3 * (1 - m) * m * m * x2 + m * m * m;
        if (x > bx)
            lo = m;
        else
            hi = m;
    }
    const double t = (lo + hi) / 2;
    return 3 * (1 - t) * (1 - t) * t * y1 + 3 * (1 - t) * t * t * y2 + t * t * t;
}

NicknameEffect::NicknameEffect(std::uint32_t seed, NicknameKindOf kindOf) : kindOf_(std::move(kindOf)), random_(seed)
{
}

NicknameEffect::~NicknameEffect()
{
    // Asynchronous playback reads sound_ until it ends; stop it before the
    // bytes go away. Also after a failed later start: whether that failure
    // cut off the earlier sound is not promised.
    if (soundStarted_) PlaySoundW(nullptr, nullptr, 0);
}

bool NicknameEffect::runs(const Slot& slot, std::uint64_t duration, std::uint64_t now) noexcept
{
    // Unsigned difference: a start later than now counts as not running.
    return slot.active && now - slot.start < duration;
}

int NicknameEffect::trigger(std::wstring_view nickname, std::uint64_t now)
{
    const int kind = kindOf_ ? kindOf_(nickname) : 0;
    if (kind < 1 || kind > 4) return 0;
    const std::wstring key(nickname);
    if (const auto seen = lastTrigger_.find(key); seen != lastTrigger_.end() && now - seen->second < repeatGuard)
        return 0;
    lastTrigger_[key] = now;

    if (kind == 1 || kind == 4) {
        slots_[0] = {now, true};
        snapshot_ = {};
        snapshotBitmap_.Reset();
        snapshotMoves_ = kind == 4;
        if (kind == 4) {
            slots_[2].active = false;
            crackLines_.clear();
            glassOutline_.clear();
        }
    }
    if (kind == 2 || kind == 4) {
        slots_[1] = {now, true};
        if (sound_.empty()) synthesizeSound();
    }
    if (kind == 3) {
        slots_[2] = {now, true};
        buildCracks();
    }
    return kind;
}

bool NicknameEffect::isRunning(std::uint64_t now) const
{
    return runs(slots_[0], snapshotDuration, now) || runs(slots_[1], motionDuration, now) ||
           runs(slots_[2], cracksDuration, now);
}

NicknameEffectState NicknameEffect::stateAt(std::uint64_t now) const
{
    NicknameEffectState state;
    const auto elapsed = [now](const Slot& slot) { return static_cast<double>(now - slot.start); };
    if (slots_[0].active && slots_[0].start <= now)
        state.snapshotAlpha = static_cast<float>(snapshotAlphaAt(elapsed(slots_[0])));
    if (slots_[2].active && slots_[2].start <= now)
        state.crackAlpha = static_cast<float>(crackAlphaAt(elapsed(slots_[2])));
    if (slots_[1].active && slots_[1].start <= now) {
        const double t = elapsed(slots_[1]);
        state.scale = static_cast<float>(motionScaleAt(t));
        state.offsetX = motionOffsetAt(t);
    }
    return state;
}

void NicknameEffect::setSnapshot(PixelFrame frame)
{
    // Blue, green and red of every whole pixel; alpha stays. For the opaque
    // frames of the launcher's screen this is the colour negative.
    const std::size_t whole = frame.bytes.size() / 4 * 4;
    for (std::size_t i = 0; i < whole; i += 4) {
        frame.bytes[i] = static_cast<std::uint8_t>(~frame.bytes[i]);
        frame.bytes[i + 1] = static_cast<std::uint8_t>(~frame.bytes[i + 1]);
        frame.bytes[i + 2] = static_cast<std::uint8_t>(~frame.bytes[i + 2]);
    }
    snapshot_ = std::move(frame);
    snapshotBitmap_.Reset();
}

void NicknameEffect::dropSnapshotBitmap() noexcept
{
    snapshotBitmap_.Reset();
}

void NicknameEffect::playSound()
{
    if (sound_.empty()) return;
    // The bytes stay unchanged until this object is destroyed, which stops
    // the playback first, so the asynchronous player never reads freed memory.
    // No default system sound when the device is missing.
    soundPlaying_ =
        PlaySoundW(reinterpret_cast<LPCWSTR>(sound_.data()), nullptr, SND_MEMORY | SND_NODEFAULT | SND_ASYNC) != FALSE;
    soundStarted_ = soundStarted_ || soundPlaying_;
}

}  // namespace lc
