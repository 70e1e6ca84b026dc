// The frame ring of the updater window. One path geometry with two figures
// filled in alternate mode (outer rectangle, inner rounded rectangle): Wine's
// Direct2D lacks geometry combination, and the figure pair gives the same
// ring everywhere.
#include <d2d1.h>

#include <array>

#include "render/color.h"
#include "render/renderer.h"

namespace lc {

namespace {

// Ring geometry in canvas units. On the 3600 x 2400 canvas the hole runs from 50 to 3550 across
// and from 50 to 2350 down, with corners of radius 47, so the band is 50 wide along the straight
// sides and thicker at the corners.
constexpr float kRingInset = 50.0f;
constexpr float kRingRadius = 47.0f;
constexpr float kRingOpacity = 0.65f;

struct RingStop {
    float position;
    const wchar_t* colour;
};
// Positions must stay in ascending order from 0 to 1. The steps are about a seventh each, except
// the last, which is twice as long (0.714 to 1.0), so the final blend is stretched over the end of
// the gradient.
constexpr std::array<RingStop, 7> kRingStops{{{0.0f, L"#AE00FF"},
                                              {0.143f, L"#FF941F"},
                                              {0.286f, L"#E90351"},
                                              {0.429f, L"#541F64"},
                                              {0.571f, L"#4B54FF"},
                                              {0.714f, L"#A200ED"},
                                              {1.0f, L"#F60046"}}};

// The rounded rectangle as one closed figure, clockwise from the top edge.
// Each corner is the cubic Bezier that matches a quarter circle: Wine's
// geometry sink draws an arc segment as a straight line.
void addRoundedFigure(ID2D1GeometrySink* sink, D2D1_RECT_F r, float radius)
{
    // Distance of a control point from its end of the curve, as a share of the radius. For radius
    // 47, k is about 25.96: the top right corner of the hole starts at (3503, 50), has control
    // points near (3528.96, 50) and (3550, 71.04), and ends at (3550, 97).
    constexpr float kQuarterCircle = 0.5522847f;
    const float k = radius * kQuarterCircle;
    const auto corner = [&](float x1, float y1, float x2, float y2, float x3, float y3) {
        sink->AddBezier(D2D1::BezierSegment(D2D1::Point2F(x1, y1), D2D1::Point2F(x2, y2), D2D1::Point2F(x3, y3)));
    };
    // Starts just past the top left corner, so the last curve comes back to this very point and
    // closing the figure adds no visible edge.
    sink->BeginFigure(D2D1::Point2F(r.left + radius, r.top), D2D1_FIGURE_BEGIN_FILLED);
    sink->AddLine(D2D1::Point2F(r.right - radius, r.top));
    corner(r.right - radius + k, r.top, r.right, r.top + radius - k, r.right, r.top + radius);
    sink->AddLine(D2D1::Point2F(r.right, r.bottom - radius));
    corner(r.right, r.bottom - radius + k, r.right - radius + k, r.bottom, r.right - radius, r.bottom);
    sink->AddLine(D2D1::Point2F(r.left + radius, r.bottom));
    corner(r.left + radius - k, r.bottom, r.left, r.bottom - radius + k, r.left, r.bottom - radius);
    sink->AddLine(D2D1::Point2F(r.left, r.top + radius));
    corner(r.left, r.top + radius - k, r.left + radius - k, r.top, r.left + radius, r.top);
    sink->EndFigure(D2D1_FIGURE_END_CLOSED);
}

void addRectangleFigure(ID2D1GeometrySink* sink, D2D1_RECT_F r)
{
    sink->BeginFigure(D2D1::Point2F(r.left, r.top), D2D1_FIGURE_BEGIN_FILLED);
    const D2D1_POINT_2F corners[] = {D2D1::Point2F(r.right, r.top), D2D1::Point2F(r.right, r.bottom),
                                     D2D1::Point2F(r.left, r.bottom)};
    // Three points are enough: closing the figure draws the left edge back to the start.
    sink->AddLines(corners, 3);
    sink->EndFigure(D2D1_FIGURE_END_CLOSED);
}

}  // namespace

// Builds geometry, stops and brush anew on each call, then fills once. It draws on target_, so
// paint() calls it between beginFrame and endFrame, last, which puts the ring over everything
// else.
void Renderer::drawUpdaterFrame()
{
    ComPtr<ID2D1PathGeometry> ring;
    checkGraphics(d2d_->CreatePathGeometry(&ring));
    ComPtr<ID2D1GeometrySink> sink;
    checkGraphics(ring->Open(&sink));
    // Must come before the first figure. Both figures run clockwise, so a winding fill would cover
    // the hole too; alternate mode leaves out the area enclosed twice.
    sink->SetFillMode(D2D1_FILL_MODE_ALTERNATE);
    addRectangleFigure(sink.Get(), D2D1::RectF(0, 0, canvasWidth, canvasHeight));
    addRoundedFigure(sink.Get(),
                     D2D1::RectF(kRingInset, kRingInset, canvasWidth - kRingInset, canvasHeight - kRingInset),
                     kRingRadius);
    // The sink's drawing calls return nothing, so an error in them surfaces here. The geometry
    // cannot be filled until its sink is closed.
    checkGraphics(sink->Close());

    std::array<D2D1_GRADIENT_STOP, kRingStops.size()> stops{};
    for (std::size_t i = 0; i < kRingStops.size(); ++i)
        stops[i] = D2D1::GradientStop(kRingStops[i].position, parseColor(kRingStops[i].colour));
    ComPtr<ID2D1GradientStopCollection> collection;
    checkGraphics(target_->CreateGradientStopCollection(stops.data(), static_cast<UINT32>(stops.size()),
                                                        D2D1_GAMMA_2_2, D2D1_EXTEND_MODE_CLAMP, &collection));
    ComPtr<ID2D1LinearGradientBrush> brush;
    // The gradient axis runs from the bottom left corner to the top right one, so the first stop
    // colours the bottom left. The brush opacity scales all the stops together.
    checkGraphics(target_->CreateLinearGradientBrush(
        D2D1::LinearGradientBrushProperties(D2D1::Point2F(0, canvasHeight), D2D1::Point2F(canvasWidth, 0)),
        D2D1::BrushProperties(kRingOpacity), collection.Get(), &brush));
    target_->FillGeometry(ring.Get(), brush.Get());
}

}  // namespace lc
