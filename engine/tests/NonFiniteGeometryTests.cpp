// Items whose geometry holds NaN, infinite or very large (1e9) numbers, in path points,
// rectangles, transforms, gradients, clips and layers, drawn by the CPU renderer and on the
// Vulkan device: neither crashes, both draw the same picture, and an item whose geometry is
// not a number, infinite or reaches beyond 2^24 units is dropped by both, so that the
// picture equals the one drawn without it. Gradients reaching 1e9 are drawn alike.

#include "PixelProbes.h"
#include "ShapeRecording.h"
#include "VulkanTestSupport.h"
#include "displaylist/Contents.h"
#include "gpu/vulkan/VulkanDevice.h"
#include "render/gpu/DisplayListGPU.h"

#include <Vantrel/QXDisplayList.h>
#include <Vantrel/QXFill.h>
#include <Vantrel/QXShape.h>

#include <GXGraphics/GXPath.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using QX::GPURender::FrameRequest;
using QX::GPURender::FrameResult;

namespace {

using Recording = qxtest::ShapeRecording;

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();
constexpr double infinite = std::numeric_limits<double>::infinity();
constexpr double huge = 1e9;

GXPath triangle(GXPoint a, GXPoint b, GXPoint c) {
    GXMutablePath p;
    p.moveTo(a);
    p.lineTo(b);
    p.lineTo(c);
    p.closeSubpath();
    return p.copy();
}

QXFillRef axial_fill(Recording& r, GXPoint start, GXPoint end) {
    static const QXColor colors[2] = {QXColorMake(0.9f, 0.2f, 0.1f, 1), QXColorMake(0.1f, 0.2f, 0.9f, 1)};
    QXFillRef fill = r.fill();
    QXFillSetAxialGradient(fill, start, end, 2, colors, 1, nullptr, 0);
    return fill;
}

QXFillRef radial(Recording& r, GXPoint centre, double radius) {
    static const QXColor colors[2] = {QXColorMake(0.2f, 0.8f, 0.3f, 1), QXColorMake(0.1f, 0.2f, 0.9f, 1)};
    QXFillRef fill = r.fill();
    QXFillSetRadialGradient(fill, centre, 0, centre, radius, 2, colors, 1, nullptr, 0);
    return fill;
}

struct Case {
    const char* name;
    // Draws the case's item (or clip, layer or transform) on the state, between a backdrop
    // and a square drawn after it.
    std::function<void(Recording&, QXDrawingStateRef)> hostile;
    // Whether both renderers drop what hostile draws: the picture is the one drawn without it.
    bool dropped;
};

GXAffineTransform transform(double a, double b, double c, double d, double tx, double ty) {
    GXAffineTransform m;
    m.a = a, m.b = b, m.c = c, m.d = d, m.tx = tx, m.ty = ty;
    return m;
}

const QXColor hostile_colour = QXColorMake(0.8f, 0.1f, 0.5f, 1);

// An item drawn through the state with a transform concatenated first.
void through(Recording& r, QXDrawingStateRef state, const GXAffineTransform& m) {
    QXDrawingStateRef inner = QXDrawingStateBeginLayer(state, 0);
    QXDrawingStateConcatCTM(inner, &m);
    r.draw(inner, r.rect({{4, 4}, {20, 20}}), r.color(0.8f, 0.1f, 0.5f));
    QXDrawingStateDrawLayer(state, inner, 1, 0);
}

void clipped_by(Recording& r, QXDrawingStateRef state, QXShapeRef clip) {
    QXDrawingStateRef inner = QXDrawingStateBeginLayer(state, 0);
    QXDrawingStateClipShape(inner, clip, 0);
    r.draw(inner, r.rect({{0, 0}, {64, 64}}), r.color(0.8f, 0.1f, 0.5f));
    QXDrawingStateDrawLayer(state, inner, 1, 0);
}

std::vector<Case> cases() {
    auto fill = [](Recording& r) { return r.color(0.8f, 0.1f, 0.5f); };
    return {
        // Path points.
        {"a path with a point not a number",
         [=](Recording& r, QXDrawingStateRef s) {
             r.draw(s, r.path(triangle({8, 8}, {not_a_number, 40}, {40, 12}), false), fill(r));
         },
         true},
        {"a path with an infinite point",
         [=](Recording& r, QXDrawingStateRef s) {
             r.draw(s, r.path(triangle({8, 8}, {infinite, 40}, {40, 12}), false), fill(r));
         },
         true},
        {"a path with a point at minus infinity",
         [=](Recording& r, QXDrawingStateRef s) {
             r.draw(s, r.path(triangle({8, 8}, {20, -infinite}, {40, 12}), false), fill(r));
         },
         true},
        {"a path reaching 1e9",
         [=](Recording& r, QXDrawingStateRef s) {
             r.draw(s, r.path(triangle({8, 8}, {huge, 40}, {8, 40}), false), fill(r));
         },
         true},
        // Rectangles and the other primitives.
        {"a rectangle at a corner not a number",
         [=](Recording& r, QXDrawingStateRef s) {
             r.draw(s, r.rect({{not_a_number, 8}, {20, 20}}), fill(r));
         },
         true},
        // The recording keeps an infinitely wide rectangle as the widest a float holds: the
        // infinite bounds of a coverage, drawn to the frame's edge by both.
        {"a rectangle infinitely wide",
         [=](Recording& r, QXDrawingStateRef s) {
             r.draw(s, r.rect({{8, 8}, {infinite, 20}}), fill(r));
         },
         false},
        {"a rectangle 1e9 wide and high",
         [=](Recording& r, QXDrawingStateRef s) {
             r.draw(s, r.rect({{8, 8}, {huge, huge}}), fill(r));
         },
         true},
        {"a rectangle at 1e9",
         [=](Recording& r, QXDrawingStateRef s) {
             r.draw(s, r.rect({{huge, huge}, {20, 20}}), fill(r));
         },
         true},
        {"a rectangle around 1e9 on each side",
         [=](Recording& r, QXDrawingStateRef s) {
             r.draw(s, r.rect({{-huge, -huge}, {2 * huge, 2 * huge}}), fill(r));
         },
         true},
        {"an ellipse of a height not a number",
         [=](Recording& r, QXDrawingStateRef s) {
             r.draw(s, r.ellipse({{8, 8}, {30, not_a_number}}), fill(r));
         },
         true},
        {"a rounded rectangle of a radius not a number",
         [=](Recording& r, QXDrawingStateRef s) {
             r.draw(s, r.rect({{8, 8}, {30, 30}}, not_a_number), fill(r));
         },
         false},
        {"a rounded rectangle of an infinite radius",
         [=](Recording& r, QXDrawingStateRef s) {
             r.draw(s, r.rect({{8, 8}, {30, 30}}, infinite), fill(r));
         },
         false},
        // Transforms.
        {"a transform scaling by a number not a number",
         [](Recording& r, QXDrawingStateRef s) { through(r, s, transform(not_a_number, 0, 0, 1, 0, 0)); }, true},
        {"a transform moving infinitely far",
         [](Recording& r, QXDrawingStateRef s) { through(r, s, transform(1, 0, 0, 1, infinite, 0)); }, true},
        {"a transform scaling by 1e9",
         [](Recording& r, QXDrawingStateRef s) { through(r, s, transform(huge, 0, 0, huge, 0, 0)); }, true},
        {"a transform moving by 1e9",
         [](Recording& r, QXDrawingStateRef s) { through(r, s, transform(1, 0, 0, 1, huge, 0)); }, true},
        // Gradients.
        {"an axial gradient starting at a point not a number",
         [](Recording& r, QXDrawingStateRef s) {
             r.draw(s, r.rect({{8, 8}, {40, 40}}), axial_fill(r, {not_a_number, 8}, {48, 48}));
         },
         true},
        {"an axial gradient ending infinitely far",
         [](Recording& r, QXDrawingStateRef s) {
             r.draw(s, r.rect({{8, 8}, {40, 40}}), axial_fill(r, {8, 8}, {infinite, 48}));
         },
         true},
        {"an axial gradient 1e9 long",
         [](Recording& r, QXDrawingStateRef s) {
             r.draw(s, r.rect({{8, 8}, {40, 40}}), axial_fill(r, {8, 8}, {huge, 48}));
         },
         false},
        {"a radial gradient of a radius not a number",
         [](Recording& r, QXDrawingStateRef s) {
             r.draw(s, r.rect({{8, 8}, {40, 40}}), radial(r, {28, 28}, not_a_number));
         },
         true},
        {"a radial gradient of radius 1e9",
         [](Recording& r, QXDrawingStateRef s) {
             r.draw(s, r.rect({{8, 8}, {40, 40}}), radial(r, {28, 28}, huge));
         },
         false},
        // Clips.
        {"a clip by a rectangle not a number",
         [](Recording& r, QXDrawingStateRef s) {
             clipped_by(r, s, r.rect({{not_a_number, 8}, {30, 30}}));
         },
         true},
        {"a clip by a path with an infinite point",
         [](Recording& r, QXDrawingStateRef s) {
             clipped_by(r, s, r.path(triangle({8, 8}, {infinite, 40}, {40, 12}), false));
         },
         true},
        {"a clip by a rectangle around 1e9",
         [](Recording& r, QXDrawingStateRef s) {
             clipped_by(r, s, r.rect({{-huge, -huge}, {2 * huge, 2 * huge}}));
         },
         true},
        // Layers whose bounds come from such items.
        {"a layer holding an item not a number",
         [=](Recording& r, QXDrawingStateRef s) {
             QXDrawingStateRef layer = QXDrawingStateBeginLayer(s, 0);
             r.draw(layer, r.rect({{not_a_number, not_a_number}, {20, 20}}), fill(r));
             QXDrawingStateDrawLayer(s, layer, 0.7f, 0);
         },
         true},
        {"a layer holding an item reaching 1e9",
         [=](Recording& r, QXDrawingStateRef s) {
             QXDrawingStateRef layer = QXDrawingStateBeginLayer(s, 0);
             r.draw(layer, r.rect({{8, 8}, {huge, 20}}), fill(r));
             QXDrawingStateDrawLayer(s, layer, 0.7f, 0);
         },
         true},
    };
}

// The case's hostile part between a backdrop and a square drawn after it (which shows that
// the renderer went on); without the hostile part when asked.
void record(Recording& r, const Case& c, bool with_hostile) {
    r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.95f, 0.9f, 0.8f));
    if (with_hostile) c.hostile(r, r.state);
    r.draw(r.state, r.rect({{40, 40}, {16, 16}}), r.color(0.1f, 0.5f, 0.9f, 0.8f));
}

} // namespace

TEST(NonFiniteGeometry, BothRenderersDropTheSameItemsAndAgreeOnTheRest) {
    constexpr uint32_t side = 96;
    const FrameRequest request{side, side, 1.5f};
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        Recording r;
        record(r, c, true);
        r.finish();
        const FrameResult cpu = QX::GPURender::render_on_cpu(r.contents(), request, {});
        ASSERT_EQ(cpu.pixels.size(), size_t(side) * side * 4);
        if (c.dropped) {
            Recording without;
            record(without, c, false);
            without.finish();
            const FrameResult expected = QX::GPURender::render_on_cpu(without.contents(), request, {});
            EXPECT_EQ(cpu.pixels, expected.pixels) << "the CPU renderer drew the item";
        }
        if (!qxtest::gpu()) continue;
        const FrameResult gpu = QX::GPURender::render(qxtest::gpu(), r.contents(), request);
        ASSERT_EQ(gpu.pixels.size(), cpu.pixels.size());
        EXPECT_TRUE(gpu.on_gpu) << gpu.fallback_reason;
        const qxtest::Agreement a = qxtest::compare_pictures(cpu.pixels, gpu.pixels, side, side, 2);
        // A rounded rectangle whose radius the recording clamps becomes a capsule, whose
        // shallow edges the CPU antialiases more coarsely than the GPU: one percent there.
        EXPECT_TRUE(a.beyond_two_off_edge == 0 && double(a.beyond_two) <= 0.01 * double(a.pixels))
            << a.beyond_two << " pixels beyond two levels, " << a.beyond_two_off_edge << " off edges, worst "
            << a.worst;
    }
}
