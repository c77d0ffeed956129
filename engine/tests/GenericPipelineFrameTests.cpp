// A display list of many kinds of draws (primitives filled by colours, gradients and
// images, path fills, line strokes of every cap and join, text from glyph masks, a layer)
// drawn on devices that have not drawn it before: with the generic pipelines made ahead, the
// first frame compiles nothing and makes no pipeline on the drawing thread, and its picture
// is, byte for byte, the one the states' own pipelines draw.

#include "ShapeRecording.h"
#include "VulkanTestSupport.h"
#include "gpu/vulkan/PipelineLoaders.h"
#include "gpu/vulkan/VulkanDevice.h"
#include "render/gpu/DisplayListGPU.h"
#include "shaders/VulkanPipelines.h"

#include <Vantrel/QXDisplayList.h>
#include <Vantrel/QXFill.h>
#include <Vantrel/QXShape.h>

#include <GXGraphics/GXFont.h>
#include <GXGraphics/GXPath.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using QX::GPURender::FrameRequest;
using QX::GPURender::FrameResult;
using QX::Vulkan::Device;
namespace UberLevel = QX::Vulkan::UberLevel;
using Recording = qxtest::ShapeRecording;

const QXColor stops[3] = {QXColorMake(0.9f, 0.2f, 0.1f, 1), QXColorMake(0.2f, 0.8f, 0.3f, 0.6f),
                          QXColorMake(0.1f, 0.3f, 0.9f, 1)};
constexpr QXColorSpace srgb_colors = 1;

GXPath path_of(const std::function<void(GXMutablePath&)>& build) {
    GXMutablePath path;
    build(path);
    return path.copy();
}

QXShapeRef stroked(Recording& r, const GXPath& path, double width, QXLineCap cap, QXLineJoin join) {
    QXShapeRef shape = r.shape(QXShapeCreate());
    QXShapeSetStrokedPath(shape, r.value(path), nullptr, width, cap, join, 10, 0, nullptr, 0);
    return shape;
}

void text(Recording& r, QXDrawingStateRef state, const char* line, double size, GXPoint at, QXFillRef fill) {
    const GXFont font = GXFont::named("DejaVu Sans", size);
    std::vector<uint16_t> glyphs;
    std::vector<GXPoint> em;
    for (const GXShapedGlyph& g : font.shape(line).glyphs) {
        glyphs.push_back(uint16_t(g.glyph));
        em.push_back(GXPoint(g.position.x / size, g.position.y / size));
    }
    const GXAffineTransform saved = QXDrawingStateGetCTM(state);
    QXDrawingStateTranslateCTM(state, at.x, at.y);
    QXDrawingStateScaleCTM(state, size, size);
    QXShapeRef shape = r.shape(QXShapeCreate());
    QXShapeSetGlyphs(shape, glyphs.data(), em.data(), em.size(), font, 0);
    r.draw(state, shape, fill);
    QXDrawingStateSetCTM(state, &saved);
}

// The scene, in a square of 64 units.
void record_scene(Recording& r) {
    r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.95f, 0.92f, 0.85f));
    // Primitives: a rectangle, rounded rectangles and ellipses by colours and gradients.
    r.draw(r.state, r.rect({{3.5, 4}, {20, 14}}), r.color(0.8f, 0.1f, 0.3f));
    r.draw(r.state, r.rect({{26, 4}, {18, 16}}, 5), r.color(0.1f, 0.7f, 0.9f, 0.6f));
    r.draw(r.state, r.ellipse({{46, 3}, {15, 18}}), r.color(0.95f, 0.8f, 0.2f), 0.7f);
    QXFillRef axial = r.fill();
    QXFillSetAxialGradient(axial, GXPoint(4, 22), GXPoint(30, 40), 3, stops, srgb_colors, nullptr, 0);
    r.draw(r.state, r.ellipse({{4, 22}, {26, 18}}), axial);
    QXFillRef radial = r.fill();
    QXFillSetRadialGradient(radial, GXPoint(44, 30), 2, GXPoint(46, 32), 14, 3, stops, srgb_colors, nullptr, 0);
    r.draw(r.state, r.rect({{34, 22}, {26, 18}}, 4), radial);
    // A path by the even-odd rule.
    const GXPath star = path_of([](GXMutablePath& p) {
        p.moveTo(GXPoint(12, 44));
        p.lineTo(GXPoint(20, 62));
        p.lineTo(GXPoint(4, 50));
        p.lineTo(GXPoint(22, 50));
        p.lineTo(GXPoint(6, 62));
        p.closeSubpath();
    });
    r.draw(r.state, r.path(star, true), r.color(0.3f, 0.2f, 0.7f, 0.8f));
    // Strokes of several caps and joins.
    const GXPath zigzag = path_of([](GXMutablePath& p) {
        p.moveTo(GXPoint(26, 46));
        p.lineTo(GXPoint(32, 60));
        p.lineTo(GXPoint(38, 46));
        p.lineTo(GXPoint(44, 60));
    });
    r.draw(r.state, stroked(r, zigzag, 2.5, kQXLineCapSquare, kQXLineJoinMiter), r.color(0.1f, 0.5f, 0.2f));
    r.draw(r.state, stroked(r, zigzag, 1.5, kQXLineCapRound, kQXLineJoinBevel), r.color(0.9f, 0.4f, 0.1f, 0.7f));
    // A layer of a shape and text at 70 % alpha.
    QXDrawingStateRef layer = QXDrawingStateBeginLayer(r.state, 0);
    r.draw(layer, r.ellipse({{46, 42}, {16, 20}}), r.color(0.2f, 0.3f, 0.8f));
    text(r, layer, "Ag", 9, GXPoint(46, 46), r.color(1, 1, 1));
    QXDrawingStateDrawLayer(r.state, layer, 0.7f, 0);
}

// A device of the test's own, so that nothing of the scene is one it drew before.
std::unique_ptr<Device> own_device(int uber_level) {
    std::string reason;
    std::unique_ptr<Device> device = Device::make(reason);
    if (device) {
        QX::Vulkan::use_pipeline_descriptions(*device);
        device->set_uber_level(uber_level);
    }
    return device;
}

const FrameRequest request{128, 128, 2};

FrameResult draw(Device& device, Recording& r) { return QX::GPURender::render(&device, r.contents(), request); }

TEST(GenericPipelineFrames, AFrameOfNewStatesCompilesNothingWhereItIsDrawnAndDrawsAsTheirOwnPipelines) {
    REQUIRE_GPU();
    Recording r;
    record_scene(r);
    r.finish();

    // Every state's own pipeline, built where it is drawn.
    const std::unique_ptr<Device> own = own_device(UberLevel::none);
    ASSERT_NE(own, nullptr);
    const FrameResult reference = draw(*own, r);
    ASSERT_TRUE(reference.on_gpu) << reference.fallback_reason;

    const std::unique_ptr<Device> device = own_device(UberLevel::standard);
    ASSERT_NE(device, nullptr);
    ASSERT_GT(device->preload_uber_shader(VK_FORMAT_R8G8B8A8_UNORM), 0u);
    const auto before = device->pipelines().builds_elsewhere();
    const FrameResult first = draw(*device, r);
    ASSERT_TRUE(first.on_gpu) << first.fallback_reason;
    const auto after = device->pipelines().builds_elsewhere();
    EXPECT_EQ(after.shaders, before.shaders) << "programs compiled on the drawing thread";
    EXPECT_EQ(after.pipelines, before.pipelines) << "pipelines made on the drawing thread";
    EXPECT_EQ(first.pixels, reference.pixels);
    EXPECT_TRUE(device->reports().empty());

    // The second frame queues the states' own pipelines; once they are in, the picture
    // stays the same.
    const auto worker_before = device->pipelines().builds_on_worker();
    EXPECT_EQ(draw(*device, r).pixels, reference.pixels);
    device->finish_pipeline_loading();
    EXPECT_GT(device->pipelines().builds_on_worker().pipelines, worker_before.pipelines);
    const auto own_before = device->pipelines().builds_elsewhere();
    EXPECT_EQ(draw(*device, r).pixels, reference.pixels);
    EXPECT_EQ(device->pipelines().builds_elsewhere().pipelines, own_before.pipelines);
    EXPECT_TRUE(device->reports().empty());
}

} // namespace
