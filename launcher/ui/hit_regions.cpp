// The native screens have no child windows: every clickable thing is a box
// with an id, registered while the frame is painted and looked up when the
// pointer acts. Regions registered later lie on top.
#include <utility>

#include "launcher/app/app.h"

namespace lc {
namespace {

constexpr float kCanvasCentreX = 1800.0f;

bool contains(const Box& box, float x, float y)
{
    return x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height;
}

}  // namespace

void App::addHitRegion(Box box, std::string id)
{
    hitRegions.push_back({box, std::move(id)});
}

std::string App::hitTest(float x, float y) const
{
    // The nickname effect squeezes and shifts the painted frame about the
    // canvas centre line; a click must hit what the player sees there.
    const NicknameEffectState state = effect.stateAt(fixedClock.value_or(nowMs()));
    const float scale = state.scale == 0.0f ? 1.0f : state.scale;
    const float frameX = (x - state.offsetX - kCanvasCentreX) / scale + kCanvasCentreX;
    for (auto region = hitRegions.rbegin(); region != hitRegions.rend(); ++region)
        if (contains(region->box, frameX, y)) return region->id;
    return {};
}

}  // namespace lc
