// Curved primitives' coverage held to the exact area: circles, ellipses, a rounded rectangle
// and a round-capped line drawn in white by the primitive programs on the Vulkan device, and
// all but the line (whose cap the 2-D context's stroker flattens) by the CPU renderer, each
// pixel's alpha against the share of the pixel the true shape covers, sampled in doubles.

#include "ShapeRecording.h"
#include "VulkanTestSupport.h"
#include "displaylist/Contents.h"
#include "render/gpu/DisplayListGPU.h"

#include <Vantrel/QXShape.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace {

using Recording = qxtest::ShapeRecording;

constexpr int curve_side = 64;

struct CurvedShape {
    const char* name;
    std::function<QXShapeRef(Recording&)> make;
    // Whether a point of the recording's space (y up) lies inside the shape.
    std::function<bool(double, double)> inside;
};

bool in_ellipse(double x, double y, double cx, double cy, double rx, double ry) {
    const double u = (x - cx) / rx, v = (y - cy) / ry;
    return u * u + v * v <= 1;
}

bool in_rounded_rect(double x, double y, GXRect r, double radius) {
    const double qx = std::fabs(x - (r.origin.x + r.size.width / 2)) - (r.size.width / 2 - radius);
    const double qy = std::fabs(y - (r.origin.y + r.size.height / 2)) - (r.size.height / 2 - radius);
    if (qx <= 0 || qy <= 0) return qx <= radius && qy <= radius;
    return qx * qx + qy * qy <= radius * radius;
}

// Within half the width of the segment from a to b.
bool near_segment(double x, double y, GXPoint a, GXPoint b, double half_width) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double t = std::clamp(((x - a.x) * dx + (y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(x - a.x - t * dx, y - a.y - t * dy) <= half_width;
}

// The share of the pixel in column px and row py (from the top) the shape covers, from 64 by
// 64 samples.
double exact_share(const CurvedShape& shape, int px, int py) {
    constexpr int n = 64;
    const double bottom = curve_side - 1 - py;
    int inside = 0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) inside += shape.inside(px + (i + 0.5) / n, bottom + (j + 0.5) / n);
    return double(inside) / (n * n);
}

const std::vector<CurvedShape>& curved_shapes() {
    static const std::vector<CurvedShape> shapes = {
        {"circle of radius 1.5",
         [](Recording& r) {
             return r.ellipse({{9.1, 8.35}, {3, 3}});
         },
         [](double x, double y) { return in_ellipse(x, y, 10.6, 9.85, 1.5, 1.5); }},
        {"circle of radius 3",
         [](Recording& r) {
             return r.ellipse({{7.3, 9.6}, {6, 6}});
         },
         [](double x, double y) { return in_ellipse(x, y, 10.3, 12.6, 3, 3); }},
        {"circle of radius 20",
         [](Recording& r) {
             return r.ellipse({{12.37, 11.81}, {40, 40}});
         },
         [](double x, double y) { return in_ellipse(x, y, 32.37, 31.81, 20, 20); }},
        {"wide ellipse",
         [](Recording& r) {
             return r.ellipse({{10.2, 20.6}, {24, 11}});
         },
         [](double x, double y) { return in_ellipse(x, y, 22.2, 26.1, 12, 5.5); }},
        {"tall ellipse",
         [](Recording& r) {
             return r.ellipse({{40.7, 10.3}, {9, 30}});
         },
         [](double x, double y) { return in_ellipse(x, y, 45.2, 25.3, 4.5, 15); }},
        {"rounded rectangle",
         [](Recording& r) {
             return r.rect({{8.3, 9.7}, {30, 20}}, 4);
         },
         [](double x, double y) {
             return in_rounded_rect(x, y, {{8.3, 9.7}, {30, 20}}, 4);
         }},
        // Last: the CPU renderer's cap is the stroker's.
        {"round-capped line",
         [](Recording& r) {
             QXShapeRef line = r.shape(QXShapeCreate());
             QXShapeSetStrokedLine(line, {10.4, 12.2}, {50.3, 41.7}, 5, kQXLineCapRound);
             return line;
         },
         [](double x, double y) {
             return near_segment(x, y, {10.4, 12.2}, {50.3, 41.7}, 2.5);
         }},
    };
    return shapes;
}

// The largest difference between a frame's alpha and the shape's exact coverage, in levels.
double worst_difference(const QX::GPURender::FrameResult& drawn, const CurvedShape& shape) {
    double worst = 0;
    for (int py = 0; py < curve_side; ++py)
        for (int px = 0; px < curve_side; ++px)
            worst = std::max(worst, std::fabs(drawn.pixels[size_t(py * curve_side + px) * 4 + 3] -
                                              255 * exact_share(shape, px, py)));
    return worst;
}

QX::DisplayList::Contents* drawn_in_white(Recording& r, const CurvedShape& shape) {
    r.draw(r.state, shape.make(r), r.color(1, 1, 1));
    r.finish();
    return &r.contents();
}

constexpr QX::GPURender::FrameRequest request{curve_side, curve_side, 1};

TEST(PrimitiveCurveCoverage, TheProgramsCoverCurvedEdgesByTheirExactAreaWithinTwoLevels) {
    REQUIRE_GPU();
    for (const CurvedShape& shape : curved_shapes()) {
        SCOPED_TRACE(shape.name);
        Recording r;
        const QX::GPURender::FrameResult drawn =
            QX::GPURender::render(qxtest::gpu(), *drawn_in_white(r, shape), request);
        ASSERT_TRUE(drawn.on_gpu) << drawn.fallback_reason;
        // Two levels, and the half level an alpha's rounding adds.
        EXPECT_LE(worst_difference(drawn, shape), 2.5);
    }
}

// The CPU renderer hands the 2-D context polygons a hundredth of a pixel from the curves.
TEST(PrimitiveCurveCoverage, TheCPURendererCoversCurvedFillsByTheirExactAreaWithinThreeLevels) {
    const std::vector<CurvedShape>& shapes = curved_shapes();
    for (auto shape = shapes.begin(); shape + 1 != shapes.end(); ++shape) {
        SCOPED_TRACE(shape->name);
        Recording r;
        const QX::GPURender::FrameResult drawn = QX::GPURender::render_on_cpu(*drawn_in_white(r, *shape), request, {});
        EXPECT_LE(worst_difference(drawn, *shape), 3.5);
    }
}

} // namespace
