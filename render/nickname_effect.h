#pragma once
// The launcher's nickname effect: a few special nicknames play a short show
// over the screen, made of up to three overlapping timed slots:
//   1 snapshot (4000 ms): a colour-inverted snapshot of the screen fades in,
//     stays and fades out;
//   2 motion (2220 ms): the screen swells horizontally, snaps back and shakes,
//     with the synthesised sound;
//   3 cracks (2600 ms): a pattern of cracked glass shows and fades out.
// Kind 1 starts slot 1, kind 2 slot 2, kind 3 slot 3; kind 4 starts slots 1
// and 2 together, lets the snapshot shake with the screen and stops cracks.
//
// Times are milliseconds of the caller's clock. The object lives on the UI
// thread and is not locked. One seed gives one crack pattern and one sound,
// so a chosen moment of the effect can be rendered again exactly.
#include <d2d1.h>

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/com_ptr.h"
#include "render/renderer.h"

namespace lc {

// How the window must transform and overlay one frame. Every canvas point
// (x, y) is drawn at (1800 + (x - 1800) * scale + offsetX, y), in front of the
// canvas scale; pointer positions map back through the inverse before hit
// testing.
struct NicknameEffectState {
    float scale = 1;
    float offsetX = 0;
    float snapshotAlpha = 0;
    float crackAlpha = 0;
};

struct CrackLine {
    std::vector<Point> points;
    float width = 0;  // 5 ray or branch, 2 ring arc, 1.5 splinter
    float alpha = 0;
};

// Which effect kind (0 none, 1..4) a committed nickname starts. The launcher
// passes its nickname rule's classifier; the renderer does not know the list.
using NicknameKindOf = std::function<int(std::wstring_view nickname)>;

// CSS-style cubic Bezier timing curve through (0, 0), (x1, y1), (x2, y2), (1, 1).
double cubicBezierEase(double x, double x1, double y1, double x2, double y2);

// SVG path data of the points: "M" and "x,y " per point, rounded half away
// from zero; an empty list gives "M".
std::string polylinePath(const std::vector<Point>& points);

class NicknameEffect {
public:
    static constexpr std::uint64_t snapshotDuration = 4000;
    static constexpr std::uint64_t motionDuration = 2220;
    static constexpr std::uint64_t cracksDuration = 2600;
    static constexpr std::uint64_t repeatGuard = 15000;

    NicknameEffect(std::uint32_t seed, NicknameKindOf kindOf);
    // Stops a sound this object started: playback reads the object's bytes.
    ~NicknameEffect();
    NicknameEffect(const NicknameEffect&) = delete;
    NicknameEffect& operator=(const NicknameEffect&) = delete;

    // The kind started (0 when nothing started: an ordinary nickname, or the
    // same nickname again within 15 s of its last accepted trigger). After 1
    // or 4 the caller renders the screen without the effect and passes it to
    // setSnapshot; after 2 or 4 it calls playSound.
    int trigger(std::wstring_view nickname, std::uint64_t now);
    bool isRunning(std::uint64_t now) const;
    NicknameEffectState stateAt(std::uint64_t now) const;

    // Keeps the frame with blue, green and red inverted.
    void setSnapshot(PixelFrame frame);
    // A device bitmap does not survive its renderer: the window calls this
    // after it replaced a lost one.
    void dropSnapshotBitmap() noexcept;
    void playSound();

    // Paints the snapshot and the cracks over a finished frame; the caller has
    // restored the plain canvas transform.
    void draw(Renderer& renderer, std::uint64_t now);
    // The description of an effect just triggered at now, for the HTML page
    // (null for kind 0).
    nlohmann::json timelineJson(int kind, std::uint64_t now) const;

    // --- Pattern and sound building (public so a seed's output can be checked)
    double random01();
    std::uint32_t randomIndex(std::uint32_t n);
    void addCrackLine(Point start, double angle, double length, int segments, double jitter, float width, float alpha);
    void buildCracks();
    void synthesizeSound();

    // --- Read-only views -----------------------------------------------------
    const std::vector<CrackLine>& crackLines() const noexcept { return crackLines_; }
    const std::vector<Point>& glassOutline() const noexcept { return glassOutline_; }
    const PixelFrame& snapshot() const noexcept { return snapshot_; }
    bool hasSnapshotBitmap() const noexcept { return snapshotBitmap_ != nullptr; }
    const std::vector<std::uint8_t>& sound() const noexcept { return sound_; }
    bool soundPlaying() const noexcept { return soundPlaying_; }
    bool snapshotMoves() const noexcept { return snapshotMoves_; }
    bool slotActive(int slot) const noexcept { return slots_[slot - 1].active; }
    std::uint64_t slotStart(int slot) const noexcept { return slots_[slot - 1].start; }
    const std::map<std::wstring, std::uint64_t>& lastTriggers() const noexcept { return lastTrigger_; }

private:
    struct Slot {
        std::uint64_t start = 0;
        bool active = false;
    };
    static bool runs(const Slot& slot, std::uint64_t duration, std::uint64_t now) noexcept;

    NicknameKindOf kindOf_;
    std::map<std::wstring, std::uint64_t> lastTrigger_;
    Slot slots_[3];
    std::mt19937 random_;
    std::vector<CrackLine> crackLines_;
    std::vector<Point> glassOutline_;
    PixelFrame snapshot_;
    ComPtr<ID2D1Bitmap> snapshotBitmap_;
    std::vector<std::uint8_t> sound_;
    bool soundPlaying_ = false;
    bool soundStarted_ = false;  // some start of this object succeeded
    bool snapshotMoves_ = false;
};

}  // namespace lc
