// Filled and stroked primitives, clips and layers of the renderer.
#include <cfloat>

#include "render/renderer.h"

namespace lc {
namespace {

// Turns position and size into the edges Direct2D works with: {1000, 0, 500, 500} becomes left
// 1000, top 0, right 1500, bottom 500.
D2D1_RECT_F rectOf(Box box)
{
    return D2D1::RectF(box.x, box.y, box.x + box.width, box.y + box.height);
}

// "Not equal to 0" on purpose: a NaN radius rounds (and draws nothing useful),
// as the platform would with it.
bool rounded(float radius)
{
    return radius != 0.0f;
}

// The returned parameters hold plain pointers and take no references, so the caller must keep the
// mask and the brush alive until PushLayer has been called with them. A null opacity brush leaves
// the content at full opacity inside the mask.
const D2D1_LAYER_PARAMETERS maskLayer(ID2D1Geometry* mask, D2D1_RECT_F bounds, ID2D1Brush* opacityBrush)
{
    return D2D1::LayerParameters(bounds, mask, D2D1_ANTIALIAS_MODE_PER_PRIMITIVE, D2D1::IdentityMatrix(), 1.0f,
                                 opacityBrush, D2D1_LAYER_OPTIONS_NONE);
}

}  // namespace

// Recolours the one shared brush and returns it without passing ownership. The next call, or a
// drawPolygon, changes the same brush, so draw with the result before asking for another colour.
ID2D1SolidColorBrush* Renderer::solid(const std::wstring& colour)
{
    brush_->SetColor(parseColor(colour.c_str()));
    return brush_.Get();
}

void Renderer::fillBox(Box box, const std::wstring& colour, float radius)
{
    ID2D1SolidColorBrush* brush = solid(colour);
    if (rounded(radius))
        target_->FillRoundedRectangle(D2D1::RoundedRect(rectOf(box), radius, radius), brush);
    else
        target_->FillRectangle(rectOf(box), brush);
}

// Direct2D centres a stroke on its outline, so the outline is moved inwards first. A 100 x 50 box
// at the origin with width 10 gives an outline from (5, 5) to (95, 45), and the stroke then covers
// 0 to 100 across. The radius applies to that centre line, so the visible outer corner is rounder
// by half the width.
void Renderer::strokeBox(Box box, const std::wstring& colour, float width, float radius)
{
    ID2D1SolidColorBrush* brush = solid(colour);
    // Shrunk by half the stroke so the stroke's outer edge lies on the box.
    const float left = box.x + width / 2;
    const float top = box.y + width / 2;
    const D2D1_RECT_F inner = D2D1::RectF(left, top, left + (box.width - width), top + (box.height - width));
    if (radius == 0.0f)
        target_->DrawRectangle(inner, brush, width);
    else
        target_->DrawRoundedRectangle(D2D1::RoundedRect(inner, radius, radius), brush, width);
}

void Renderer::fillEllipse(Box box, const std::wstring& colour)
{
    const D2D1_POINT_2F centre = D2D1::Point2F(box.x + box.width / 2, box.y + box.height / 2);
    target_->FillEllipse(D2D1::Ellipse(centre, box.width / 2, box.height / 2), solid(colour));
}

// Builds a new stop collection and brush on each call; a failure in either step throws before
// anything is drawn.
void Renderer::fillGradient(Box box, const std::vector<GradientStop>& stops, bool diagonal, float radius)
{
    std::vector<D2D1_GRADIENT_STOP> platformStops;
    platformStops.reserve(stops.size());
    for (const GradientStop& stop : stops)
        platformStops.push_back(D2D1::GradientStop(stop.position, parseColor(stop.colour.c_str())));
    ComPtr<ID2D1GradientStopCollection> collection;
    checkGraphics(target_->CreateGradientStopCollection(platformStops.data(), static_cast<UINT32>(platformStops.size()),
                                                        D2D1_GAMMA_2_2, D2D1_EXTEND_MODE_CLAMP, &collection));
    // The gradient runs along the top edge, or from the top left to the bottom right corner.
    // Colours are constant at right angles to that line, so on a 200 x 100 box the diagonal form
    // puts the top right corner at position 0.8 and the bottom left at 0.2.
    const D2D1_POINT_2F end =
        diagonal ? D2D1::Point2F(box.x + box.width, box.y + box.height) : D2D1::Point2F(box.x + box.width, box.y);
    ComPtr<ID2D1LinearGradientBrush> brush;
    checkGraphics(target_->CreateLinearGradientBrush(
        D2D1::LinearGradientBrushProperties(D2D1::Point2F(box.x, box.y), end), collection.Get(), &brush));
    if (rounded(radius))
        target_->FillRoundedRectangle(D2D1::RoundedRect(rectOf(box), radius, radius), brush.Get());
    else
        target_->FillRectangle(rectOf(box), brush.Get());
}

// Horizontal and vertical radii are taken separately, so the glow follows the box's proportions.
// For a 200 x 100 box at the origin the inner colour spans x 50 to 150 along the middle line and
// reaches the outer colour at 0 and 200. The opacity scales both colours.
void Renderer::fillRadialGlow(Box box, const std::wstring& inner, const std::wstring& outer, float opacity)
{
    // With the clamp mode the inner colour fills the inner half of the radius evenly.
    const D2D1_GRADIENT_STOP stops[] = {D2D1::GradientStop(0.5f, parseColor(inner.c_str())),
                                        D2D1::GradientStop(1.0f, parseColor(outer.c_str()))};
    ComPtr<ID2D1GradientStopCollection> collection;
    checkGraphics(target_->CreateGradientStopCollection(stops, 2, D2D1_GAMMA_2_2, D2D1_EXTEND_MODE_CLAMP, &collection));
    const D2D1_POINT_2F centre = D2D1::Point2F(box.x + box.width / 2, box.y + box.height / 2);
    ComPtr<ID2D1RadialGradientBrush> brush;
    checkGraphics(target_->CreateRadialGradientBrush(
        D2D1::RadialGradientBrushProperties(centre, D2D1::Point2F(0, 0), box.width / 2, box.height / 2),
        D2D1::BrushProperties(opacity), collection.Get(), &brush));
    target_->FillEllipse(D2D1::Ellipse(centre, box.width / 2, box.height / 2), brush.Get());
}

void Renderer::drawLine(float x1, float y1, float x2, float y2, const std::wstring& colour, float width)
{
    target_->DrawLine(D2D1::Point2F(x1, y1), D2D1::Point2F(x2, y2), solid(colour), width);
}

void Renderer::drawPolygon(const std::vector<Point>& points, D2D1_COLOR_F colour, float width, bool closed, bool fill)
{
    // Leaves before any geometry is built; the code below also relies on there being a first
    // point.
    if (points.size() < 2 || colour.a <= 0.0f) return;
    ComPtr<ID2D1PathGeometry> path;
    checkGraphics(d2d_->CreatePathGeometry(&path));
    ComPtr<ID2D1GeometrySink> sink;
    checkGraphics(path->Open(&sink));
    sink->BeginFigure(D2D1::Point2F(points.front().x, points.front().y),
                      fill ? D2D1_FIGURE_BEGIN_FILLED : D2D1_FIGURE_BEGIN_HOLLOW);
    // Wine 8 ignores this flag and draws miter joins; Windows rounds every corner.
    sink->SetSegmentFlags(D2D1_PATH_SEGMENT_FORCE_ROUND_LINE_JOIN);
    // Starts at 1 because BeginFigure already took point 0. Three points add two lines here, and
    // the third side comes from closing the figure.
    for (std::size_t i = 1; i < points.size(); ++i) sink->AddLine(D2D1::Point2F(points[i].x, points[i].y));
    sink->EndFigure(closed ? D2D1_FIGURE_END_CLOSED : D2D1_FIGURE_END_OPEN);
    checkGraphics(sink->Close());
    brush_->SetColor(colour);
    // The outline goes over the fill in the same colour. With a translucent colour the inner half
    // of the stroke is therefore blended twice: alpha 0.5 covers 0.75 there.
    if (fill) target_->FillGeometry(path.Get(), brush_.Get());
    if (width > 0) target_->DrawGeometry(path.Get(), brush_.Get(), width);
}

// Clips nest, and pushes_ records them in the same order as the target's own stack. Pair this with
// popClip before the frame ends.
void Renderer::pushClip(Box box)
{
    target_->PushAxisAlignedClip(rectOf(box), D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
    pushes_.push_back(Pushed::Clip);
}

void Renderer::popClip()
{
    target_->PopAxisAlignedClip();
    // Removes the newest entry without looking at its kind, so clips and layers must be popped in
    // the reverse order of their pushes. The check is needed because pop_back on an empty vector
    // is undefined.
    if (!pushes_.empty()) pushes_.pop_back();
}

void Renderer::pushRoundedClip(Box box, float radius)
{
    // Wine 8 ignores layer masks and draws the content unclipped; Windows clips.
    ComPtr<ID2D1RoundedRectangleGeometry> mask;
    checkGraphics(d2d_->CreateRoundedRectangleGeometry(D2D1::RoundedRect(rectOf(box), radius, radius), &mask));
    // Unlimited bounds leave the clipping to the rounded mask alone.
    const D2D1_RECT_F infinite = D2D1::RectF(-FLT_MAX, -FLT_MAX, FLT_MAX, FLT_MAX);
    target_->PushLayer(maskLayer(mask.Get(), infinite, nullptr), nullptr);
    pushes_.push_back(Pushed::Layer);
}

// Shows content fully down to the given fraction of the box's height, then fades it out towards
// the bottom edge. With y 100, height 400 and fraction 0.75, it is opaque to y 400, half visible
// at 450 and gone at 500. The fraction must lie between 0 and 1 to keep the stops in order.
void Renderer::pushFadeLayer(Box box, float fraction)
{
    ComPtr<ID2D1RectangleGeometry> mask;
    checkGraphics(d2d_->CreateRectangleGeometry(rectOf(box), &mask));
    const D2D1_GRADIENT_STOP stops[] = {D2D1::GradientStop(0.0f, D2D1::ColorF(1, 1, 1, 1)),
                                        D2D1::GradientStop(fraction, D2D1::ColorF(1, 1, 1, 1)),
                                        D2D1::GradientStop(1.0f, D2D1::ColorF(1, 1, 1, 0))};
    ComPtr<ID2D1GradientStopCollection> collection;
    checkGraphics(target_->CreateGradientStopCollection(stops, 3, D2D1_GAMMA_2_2, D2D1_EXTEND_MODE_CLAMP, &collection));
    ComPtr<ID2D1LinearGradientBrush> fade;
    checkGraphics(target_->CreateLinearGradientBrush(
        D2D1::LinearGradientBrushProperties(D2D1::Point2F(box.x, box.y), D2D1::Point2F(box.x, box.y + box.height)),
        collection.Get(), &fade));
    // Everything that can throw has run by now, so a failure leaves neither a pushed layer nor an
    // entry in pushes_.
    target_->PushLayer(maskLayer(mask.Get(), rectOf(box), fade.Get()), nullptr);
    pushes_.push_back(Pushed::Layer);
}

// Ends a rounded clip as well as a fade, since both are pushed as layers.
void Renderer::popLayer()
{
    target_->PopLayer();
    if (!pushes_.empty()) pushes_.pop_back();
}

}  // namespace lc
