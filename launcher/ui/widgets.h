#pragma once
// Helpers the painters of the native face share beside App's widget members.
#include <functional>

#include "render/renderer.h"

namespace lc {

// Draws draw() scaled by scale about the centre of box, then puts the
// renderer's transform back, also when draw throws: the hover zoom of every
// zooming widget. Hit regions are never scaled.
void drawScaledAbout(Renderer& renderer, Box box, float scale, const std::function<void()>& draw);

// An axis-aligned clip held for one scope, so that a draw call that throws
// cannot leave the rest of the frame clipped.
class ClipScope {
public:
    ClipScope(Renderer& renderer, Box box) : renderer_(renderer) { renderer_.pushClip(box); }
    ~ClipScope() { renderer_.popClip(); }
    ClipScope(const ClipScope&) = delete;
    ClipScope& operator=(const ClipScope&) = delete;

private:
    Renderer& renderer_;
};

// The renderer's transform, put back when the scope ends.
class TransformScope {
public:
    explicit TransformScope(Renderer& renderer) : renderer_(renderer), saved_(renderer.getTransform()) {}
    ~TransformScope() { renderer_.setTransform(saved_); }
    TransformScope(const TransformScope&) = delete;
    TransformScope& operator=(const TransformScope&) = delete;
    const D2D1_MATRIX_3X2_F& saved() const noexcept { return saved_; }

private:
    Renderer& renderer_;
    D2D1_MATRIX_3X2_F saved_;
};

// a then b: a point is mapped by a first (row vectors, as Direct2D composes).
D2D1_MATRIX_3X2_F composeTransforms(const D2D1_MATRIX_3X2_F& a, const D2D1_MATRIX_3X2_F& b);

}  // namespace lc
