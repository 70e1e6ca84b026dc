// The cracked-glass pattern of the nickname effect, its drawing over the
// finished frame and the description an HTML page plays by itself.
//
// Every random draw comes from the effect's one generator in a fixed order,
// so one seed and one sequence of triggers give one pattern.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "render/nickname_effect.h"

namespace lc {
namespace {

constexpr double tau = 2 * std::numbers::pi;
// Diagonal of the 3600 x 2400 canvas.
const double diagonal = std::sqrt(18720000.0);

// Both widths also serve as tags: draw and timelineJson tell rays, rings and splinters apart by
// comparing a line's stored width exactly. They must stay different from each other and from the
// splinters' 1.5.
constexpr float rayWidth = 5.0f;
constexpr float ringWidth = 2.0f;

// Halves away from zero; anything that does not fit 32 bits (or NaN) is 0.
long long roundedCoordinate(float value)
{
    const double r = std::round(static_cast<double>(value));
    // Written as a negated range test because comparisons with NaN are false. It has to come
    // before the cast, which is undefined for values out of range.
    if (!(r >= std::numeric_limits<std::int32_t>::min() && r <= std::numeric_limits<std::int32_t>::max())) return 0;
    return static_cast<long long>(r);
}

}  // namespace

std::string polylinePath(const std::vector<Point>& points)
{
    // Gives text such as "M1800,1200 1810,1195 ": SVG reads the pairs after the first as line
    // ends, and the trailing space lets another path follow directly.
    std::string path = "M";
    for (const Point& point : points) {
        path += std::to_string(roundedCoordinate(point.x));
        path += ',';
        path += std::to_string(roundedCoordinate(point.y));
        path += ' ';
    }
    return path;
}

double NicknameEffect::random01()
{
    // Two statements fix which draw comes first. The second gives the upper 32 bits and the first
    // the lower 21, so the result lies in [0, 1): draws of 0 and 2^31 give 0.5.
    const std::uint64_t a = random_();
    const std::uint64_t b = random_();
    return static_cast<double>((b << 21) + (a >> 11)) / 9007199254740992.0;  // 2^53
}

std::uint32_t NicknameEffect::randomIndex(std::uint32_t n)
{
    // Multiply-shift with rejection: unbiased for every n.
    std::uint64_t m = std::uint64_t{random_()} * n;
    if (static_cast<std::uint32_t>(m) < n) {
        // The threshold is 2^32 mod n, which is below n, so the division is needed only when the
        // low half is below n. For n = 3 it is 1: just a low half of 0 is drawn again.
        const std::uint32_t threshold = static_cast<std::uint32_t>(-n) % n;
        while (static_cast<std::uint32_t>(m) < threshold) m = std::uint64_t{random_()} * n;
    }
    return static_cast<std::uint32_t>(m >> 32);
}

// Appends one line of segments + 1 points and uses segments - 1 calls of random01. The jitter is a
// full width: 28 moves an inner point at most 14 units to either side.
void NicknameEffect::addCrackLine(Point start, double angle, double length, int segments, double jitter, float width,
                                  float alpha)
{
    CrackLine line{{start}, width, alpha};
    line.points.reserve(static_cast<std::size_t>(segments) + 1);
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    for (int i = 1; i <= segments; ++i) {
        const double o = static_cast<double>(i) / segments;
        // The end point lies exactly on the straight line.
        const double t = i < segments ? (random01() - 0.5) * jitter : 0.0;
        line.points.push_back({static_cast<float>(start.x + c * length * o - t * s),
                               static_cast<float>(start.y + s * length * o + t * c)});
    }
    crackLines_.push_back(std::move(line));
}

void NicknameEffect::buildCracks()
{
    crackLines_.clear();
    glassOutline_.clear();

    // Impact point within 300 x 200 units of the canvas centre.
    const double cxDraw = (random01() - 0.5) * 600 + 1800;
    const double cyDraw = (random01() - 0.5) * 400 + 1200;
    const float cx = static_cast<float>(cxDraw);
    const float cy = static_cast<float>(cyDraw);

    const std::uint32_t n = 7 + randomIndex(3);
    std::vector<double> angles(n);
    std::vector<double> lengths(n);
    for (std::uint32_t k = 0; k < n; ++k) {
        // With nine rays the even spacing is about 0.70 radians and the shift at most 0.25 either
        // way, so neighbours keep their order.
        angles[k] = (random01() - 0.5) * 0.5 + k * tau / n;
        // Gives about 2380 to 3461 units, so a ray can run past the canvas edge, where draw clips
        // it.
        lengths[k] = random01() * diagonal * 0.25 + diagonal * 0.55;
    }
    // Only the angles are sorted: a ray may take its length from another draw.
    std::sort(angles.begin(), angles.end());

    for (std::uint32_t k = 0; k < n; ++k) {
        addCrackLine({cx, cy}, angles[k], lengths[k], 14, 28, rayWidth, 1);
        const int branches = 1 + static_cast<int>(random_() >> 31);
        for (int b = 0; b < branches; ++b) {
            const double f = random01() * 0.4 + 0.35;
            const Point start{static_cast<float>(cx + std::cos(angles[k]) * lengths[k] * f),
                              static_cast<float>(cy + std::sin(angles[k]) * lengths[k] * f)};
            const double a = angles[k] + (random01() - 0.5) * 1.4;
            const double l = (random01() * 0.25 + 0.18) * lengths[k];
            addCrackLine(start, a, l, 6, 18, rayWidth, 1);
        }
    }

    // Three rings, each broken into the arcs between neighbouring rays.
    for (int i = 1; i <= 3; ++i) {
        const double radius = i * diagonal * 0.13;
        for (std::uint32_t k = 0; k < n; ++k) {
            const double a1 = angles[k];
            double a2 = angles[(k + 1) % n];
            // Closes the circle: with eight evenly spaced rays the last arc runs from 5.50 to 6.28
            // rather than back to 0, which would sweep across the whole ring.
            if (a1 > a2) a2 += tau;
            if (random01() < 0.25) continue;
            CrackLine arc{{}, ringWidth, 220.0f / 255.0f};
            arc.points.reserve(8);
            for (int v = 0; v < 8; ++v) {
                const double w = a1 + v * (a2 - a1) / 7;
                const double rho = (random01() - 0.5) * 22 + radius;
                arc.points.push_back(
                    {static_cast<float>(cx + std::cos(w) * rho), static_cast<float>(cy + std::sin(w) * rho)});
            }
            crackLines_.push_back(std::move(arc));
        }
    }

    const std::uint32_t splinters = 35 + randomIndex(20);
    for (std::uint32_t i = 0; i < splinters; ++i) {
        const double theta = random01() * tau;
        // Starts at least 80 units out, just beyond the hole, whose points reach at most 79.
        const double r = random01() * diagonal * 0.55 + 80;
        const Point start{static_cast<float>(cx + std::cos(theta) * r), static_cast<float>(cy + std::sin(theta) * r)};
        const double a = random01() * tau;
        const double l = random01() * 100 + 25;
        addCrackLine(start, a, l, 2, 8, 1.5f, 2.0f / 3.0f);
    }

    // A jagged 14-point star around the impact point: the hole in the glass.
    glassOutline_.reserve(14);
    for (int j = 0; j < 14; ++j) {
        const double a = (random01() - 0.5) * 0.3 + j * tau / 14;
        // Odd points lie 32 to 44 units out and even ones 61 to 79, which makes the spikes.
        const double rho = j % 2 == 1 ? (random01() - 0.5) * 12 + 38 : (random01() - 0.5) * 18 + 70;
        glassOutline_.push_back(
            {static_cast<float>(cx + std::cos(a) * rho), static_cast<float>(cy + std::sin(a) * rho)});
    }
}

void NicknameEffect::draw(Renderer& renderer, std::uint64_t now)
{
    const NicknameEffectState s = stateAt(now);

    if (s.snapshotAlpha > 0 && !snapshot_.bytes.empty()) {
        if (!snapshotBitmap_) snapshotBitmap_ = renderer.createBitmap(snapshot_);
        const D2D1_MATRIX_3X2_F saved = renderer.getTransform();
        if (snapshotMoves_) {
            // The same mapping the window applies to the screen, so the
            // snapshot shakes with it.
            const D2D1::Matrix3x2F effect(s.scale, 0, 0, 1, 1800 - 1800 * s.scale + s.offsetX, 0);
            const D2D1::Matrix3x2F base(saved._11, saved._12, saved._21, saved._22, saved._31, saved._32);
            // Direct2D multiplies row vectors, so effect acts first, in canvas units, then the
            // transform already set. At scale 1.1 without offset, x = 1800 stays put and x = 0
            // moves to -180.
            renderer.setTransform(effect * base);
        }
        renderer.drawBitmap(snapshotBitmap_.Get(), {0, 0, canvasWidth, canvasHeight}, s.snapshotAlpha);
        renderer.setTransform(saved);
    } else if (slots_[0].active && now - slots_[0].start >= snapshotDuration) {
        // The pixels are freed only once the slot's time is over: a running slot that has no
        // snapshot yet also skips the drawing above, but must stay active.
        snapshotBitmap_.Reset();
        snapshot_ = {};
        slots_[0].active = false;
    }

    const float c = s.crackAlpha;
    if (c > 0) {
        renderer.pushClip({0, 0, canvasWidth, canvasHeight});
        for (const CrackLine& line : crackLines_) {
            // Rays and branches get two wider dark strokes first, so that the white line on top
            // keeps a shadow on both sides.
            if (line.width == rayWidth) {
                renderer.drawPolygon(line.points, D2D1::ColorF(0, 0, 0, 0.12f * c), 15, false, false);
                renderer.drawPolygon(line.points, D2D1::ColorF(0, 0, 0, 0.45f * c), 8, false, false);
            }
            renderer.drawPolygon(line.points, D2D1::ColorF(1, 1, 1, c * line.alpha), line.width, false, false);
        }
        renderer.drawPolygon(glassOutline_, D2D1::ColorF(8 / 255.0f, 8 / 255.0f, 14 / 255.0f, c * 230 / 255.0f), 0,
                             true, true);
        renderer.drawPolygon(glassOutline_, D2D1::ColorF(1, 1, 1, c), 3, true, false);
        renderer.popClip();
    }
}

// Row times count from now, so now has to be the trigger's time for row 0 to be the start. Kind 3
// reads the lines that trigger has just built.
nlohmann::json NicknameEffect::timelineJson(int kind, std::uint64_t now) const
{
    if (kind == 0) return nullptr;
    nlohmann::json description = {{"type", "nickname-effect"}, {"invert", kind == 1 || kind == 4}};
    if (kind == 2 || kind == 4) {
        // Sparse where the swell is slow, dense over the snap, and both sides
        // of every 45 ms step of the sideways jerk.
        nlohmann::json motion = nlohmann::json::array();
        for (std::uint64_t ms = 0; ms <= 1880; ++ms) {
            const std::uint64_t period = ms < 1400 ? 70 : 10;
            // The pair 1564 and 1565 shows why both sides of a step are kept: the offset is 0,
            // then -28, so a player that interpolates between rows still jumps within 1 ms.
            if (!((ms >= 1519 && (ms - 1519) % 45 < 2) || ms % period == 0)) continue;
            const NicknameEffectState s = stateAt(now + ms);
            // Five decimals keep the text short: the float 1.1 widened to double would be written
            // as 1.100000023841858.
            const float scaled = s.scale * 100000.0f;
            motion.push_back(nlohmann::json::array(
                {ms, std::round(static_cast<double>(scaled)) / 100000.0, static_cast<int>(s.offsetX)}));
        }
        description["motion"] = std::move(motion);
    }
    if (kind == 3) {
        std::string rays;
        std::string rings;
        std::string splinters;
        for (const CrackLine& line : crackLines_) {
            std::string& into = line.width == rayWidth ? rays : line.width == ringWidth ? rings : splinters;
            into += polylinePath(line.points);
        }
        description["glass"] = {
            {"rays", rays}, {"rings", rings}, {"splinters", splinters}, {"hole", polylinePath(glassOutline_) + "Z"}};
    }
    return description;
}

}  // namespace lc
