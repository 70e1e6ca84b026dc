// The server badge of the server list: a hexagon lying on its side with
// rounded corners, defined on a 127 x 113 design grid that is stretched onto
// the badge's box (on the main screen one grid unit is one canvas unit).
#include "render/renderer.h"

namespace lc {
namespace {

constexpr float gridWidth = 127.0f;
constexpr float gridHeight = 113.0f;

struct GridPoint {
    float x;
    float y;
};

// One piece of the outline after the start point: a straight line to `end`,
// or a cubic Bezier through the two control points when `curve` is set.
struct OutlineStep {
    bool curve;
    GridPoint control1;
    GridPoint control2;
    GridPoint end;
};

constexpr GridPoint outlineStart{89.21609f, 0.0f};

// Mirror-symmetric about X = 63.5 and Y = 56.5. The control points of the
// left and right ends lie outside the grid so that the rounded points just
// reach the box's edges at mid-height.
constexpr OutlineStep outline[] = {
    {true, {93.52749f, 0.0f}, {97.511444f, 2.2956626f}, {99.66716f, 6.0222244f}},
    {false, {}, {}, {125.38366f, 50.477978f}},
    {true, {127.53878f, 54.20453f}, {127.53878f, 58.795773f}, {125.38366f, 62.522427f}},
    {false, {}, {}, {99.66716f, 106.97778f}},
    {true, {97.511444f, 110.70453f}, {93.52749f, 113.0f}, {89.21609f, 113.0f}},
    {false, {}, {}, {37.783913f, 113.0f}},
    {true, {33.472515f, 113.0f}, {29.488556f, 110.70453f}, {27.33285f, 106.97778f}},
    {false, {}, {}, {1.6167688f, 62.522427f}},
    {true, {-0.53892f, 58.795773f}, {-0.53892f, 54.20453f}, {1.6167688f, 50.477978f}},
    {false, {}, {}, {27.33285f, 6.0222244f}},
    {true, {29.488556f, 2.2956626f}, {33.472515f, 0.0f}, {37.783913f, 0.0f}},
};

constexpr wchar_t selectedOutlineColour[] = L"#FFFFFFFF";
constexpr float selectedOutlineWidth = 7.0f;
constexpr wchar_t plainOutlineColour[] = L"#FF7D7D7D";
constexpr float plainOutlineWidth = 2.0f;
constexpr wchar_t selectedIcon[] = L"selectservericon";

D2D1_POINT_2F mapped(Box box, GridPoint point)
{
    return D2D1::Point2F(box.x + box.width * point.x / gridWidth, box.y + box.height * point.y / gridHeight);
}

}  // namespace

void Renderer::drawServerBadge(Box box, const std::wstring& colour, bool selected, const std::wstring& gradient)
{
    ComPtr<ID2D1PathGeometry> path;
    checkGraphics(d2d_->CreatePathGeometry(&path));
    ComPtr<ID2D1GeometrySink> sink;
    checkGraphics(path->Open(&sink));
    sink->SetFillMode(D2D1_FILL_MODE_WINDING);
    sink->BeginFigure(mapped(box, outlineStart), D2D1_FIGURE_BEGIN_FILLED);
    for (const OutlineStep& step : outline) {
        if (step.curve)
            sink->AddBezier(
                D2D1::BezierSegment(mapped(box, step.control1), mapped(box, step.control2), mapped(box, step.end)));
        else
            sink->AddLine(mapped(box, step.end));
    }
    sink->EndFigure(D2D1_FIGURE_END_CLOSED);
    checkGraphics(sink->Close());

    target_->FillGeometry(path.Get(), solid(colour));

    if (!gradient.empty()) {
        // The solid fill underneath shows wherever the gradient is translucent.
        const D2D1_GRADIENT_STOP stops[] = {D2D1::GradientStop(0.0f, parseColor(gradient.c_str())),
                                            D2D1::GradientStop(1.0f, parseColor(colour.c_str()))};
        ComPtr<ID2D1GradientStopCollection> collection;
        checkGraphics(target_->CreateGradientStopCollection(stops, 2, &collection));
        ComPtr<ID2D1LinearGradientBrush> brush;
        checkGraphics(target_->CreateLinearGradientBrush(
            D2D1::LinearGradientBrushProperties(D2D1::Point2F(box.x, box.y), D2D1::Point2F(box.x, box.y + box.height)),
            collection.Get(), &brush));
        target_->FillGeometry(path.Get(), brush.Get());
    }

    if (selected)
        target_->DrawGeometry(path.Get(), solid(selectedOutlineColour), selectedOutlineWidth);
    else
        target_->DrawGeometry(path.Get(), solid(plainOutlineColour), plainOutlineWidth);

    if (selected)
        drawIcon(selectedIcon,
                 {box.x + 0.30f * box.width, box.y + 0.38f * box.height, 0.42f * box.width, 0.36f * box.height}, false,
                 1.0f);
}

}  // namespace lc
