// A display list of many kinds of draws (primitives filled by colours and gradients, a path
// fill, line strokes of several caps and joins, text from glyph masks, a layer) drawn on
// devices that have not drawn it before: with the generic pipelines made ahead, the
// first frame compiles nothing and makes no pipeline on the drawing thread, and its picture
// is, byte for byte, the one the states' own pipelines draw. Effects and images, drawn by the
// generic pipelines alone, are held to the states' own pictures the same way. Filter passes
// (blurs, a distance field, colour filters, a shadow) on a device preloaded for the frame's
// format compile nothing where they are drawn either.

#include "MixedStateScene.h"
#include "RecordingFixtures.h"
#include "VulkanTestSupport.h"
#include "gpu/vulkan/VulkanDevice.h"
#include "gpu/vulkan/VulkanTextureCache.h"
#include "render/gpu/DisplayListGPU.h"
#include "shaders/PipelinePreload.h"
#include "shaders/VulkanPipelines.h"

#include <Vantrel/QXImage.h>

#include <GXGraphics/GXImage.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace {

using QX::GPURender::FrameResult;
namespace UberLevel = QX::Vulkan::UberLevel;
using Recording = qxtest::ShapeRecording;

// A device of the test's own, so that nothing of the scene is one it drew before.
std::unique_ptr<QX::Vulkan::Device> own_device(int uber_level) {
    std::string reason;
    std::unique_ptr<QX::Vulkan::Device> device = QX::Vulkan::Device::make(reason);
    if (device) {
        QX::Vulkan::use_pipeline_descriptions(*device);
        device->set_uber_level(uber_level);
    }
    return device;
}

FrameResult draw(QX::Vulkan::Device& device, Recording& r) {
    return QX::GPURender::render(&device, r.contents(), qxtest::mixed_states_request);
}

TEST(GenericPipelineFrames, AFrameOfNewStatesCompilesNothingWhereItIsDrawnAndDrawsAsTheirOwnPipelines) {
    REQUIRE_GPU();
    Recording r;
    qxtest::record_mixed_states(r);
    r.finish();

    // Every state's own pipeline, built where it is drawn.
    const std::unique_ptr<QX::Vulkan::Device> own = own_device(UberLevel::none);
    ASSERT_NE(own, nullptr);
    const FrameResult reference = draw(*own, r);
    ASSERT_TRUE(reference.on_gpu) << reference.fallback_reason;

    const std::unique_ptr<QX::Vulkan::Device> device = own_device(UberLevel::standard);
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

// A layer of two shapes at 80 % alpha over a backdrop, the call adding its effect.
void layer_through(Recording& r, const std::function<void(QXDrawingStateRef group, QXDrawingStateRef state)>& add) {
    r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.95f, 0.9f, 0.8f));
    QXDrawingStateRef group = QXDrawingStateBeginLayer(r.state, 0);
    add(group, r.state);
    r.draw(group, r.ellipse({{6, 8}, {50, 44}}), r.color(0.9f, 0.3f, 0.1f, 0.6f));
    r.draw(group, r.rect({{30, 28}, {26, 30}}), r.color(0.2f, 0.6f, 0.3f, 0.9f));
    QXDrawingStateDrawLayer(r.state, group, 0.8f, 0);
}

// Layers through every kind of filter pass: blurs narrow, rounded once at the full size and
// downsampled, a colour matrix with an alpha offset, a saturation, a distance field and a
// shadow. A device preloaded for the frame's pixel format (as an application preloads at
// start) draws the first such frame without a compile or a pipeline made on the drawing
// thread, and as a device that made every program where it was drawn.
TEST(GenericPipelineFrames, AFirstFrameOfFiltersOnAPreloadedDeviceCompilesNothingWhereItIsDrawn) {
    REQUIRE_GPU();
    static const float offset_matrix[20] = {0.5f, 0.2f, 0,    0, 0.1f, 0, 1, 0, 0,    0,
                                            0.3f, 0,    0.6f, 0, 0,    0, 0, 0, 0.8f, 0.1f};
    Recording r(true);
    for (const double radius : {1.0, 5.0, 12.0})
        layer_through(r, [radius](QXDrawingStateRef group, QXDrawingStateRef) {
            QXDrawingStateAddBlurFilter(group, radius, GXRect::null(), 0);
        });
    layer_through(r, [](QXDrawingStateRef group, QXDrawingStateRef) {
        QXDrawingStateAddColorMatrixFilter(group, offset_matrix, 0);
        QXDrawingStateAddSaturationFilter(group, 0.3f, 0);
    });
    layer_through(r,
                  [](QXDrawingStateRef group, QXDrawingStateRef) { QXDrawingStateAddDistanceFilter(group, 4, 1, 2); });
    layer_through(r, [](QXDrawingStateRef group, QXDrawingStateRef) {
        QXDrawingStateAddShadowStyle(group, 3, GXSize(3, -2), QXColorMake(0.1f, 0.1f, 0.3f, 0.6f), 0, 0);
    });
    r.finish();

    const std::unique_ptr<QX::Vulkan::Device> own = own_device(UberLevel::none);
    ASSERT_NE(own, nullptr);
    const FrameResult reference = draw(*own, r);
    ASSERT_TRUE(reference.on_gpu) << reference.fallback_reason;
    // The scene is drawn through filter passes at all.
    ASSERT_GT(QX::Vulkan::DeviceTextureCaches::of(*own).programs().pipelines_made(), 0u);

    const std::unique_ptr<QX::Vulkan::Device> device = own_device(UberLevel::standard);
    ASSERT_NE(device, nullptr);
    std::promise<void> preloaded;
    QX::Vulkan::preload_color_format(*device, 70, false, [&](size_t) { preloaded.set_value(); });
    preloaded.get_future().get();
    const QX::Vulkan::FilterPrograms& programs = QX::Vulkan::DeviceTextureCaches::of(*device).programs();
    const auto before = device->pipelines().builds_elsewhere();
    const uint64_t filters_before = programs.pipelines_made();
    const FrameResult first = draw(*device, r);
    ASSERT_TRUE(first.on_gpu) << first.fallback_reason;
    const auto after = device->pipelines().builds_elsewhere();
    EXPECT_EQ(after.shaders, before.shaders) << "programs compiled on the drawing thread";
    EXPECT_EQ(after.pipelines, before.pipelines) << "pipelines made on the drawing thread";
    EXPECT_EQ(programs.pipelines_made(), filters_before) << "filter pipelines made on the drawing thread";
    EXPECT_EQ(first.pixels, reference.pixels);
    // Preloading again finds every program; a target with no layer format makes none.
    EXPECT_EQ(QX::Vulkan::preload_filter_programs(*device, VK_FORMAT_R8G8B8A8_UNORM), 0u);
    EXPECT_EQ(QX::Vulkan::preload_filter_programs(*device, VK_FORMAT_UNDEFINED), 0u);
    EXPECT_TRUE(device->reports().empty());
}

// An opaque 16 x 16 image of smooth colours, placed over the rectangle.
QXFillRef image_over(Recording& r, GXRect over) {
    static const std::unique_ptr<const QXGXImageObject, void (*)(QXGXImageRef)> image(qxtest::make_opaque_image(),
                                                                                      QXGXImageRelease);
    QXFillRef fill = r.fill();
    const GXAffineTransform placed(over.size.width, 0, 0, over.size.height, over.origin.x, over.origin.y);
    QXFillSetImage(fill, QXImageMakeGXImage(image.get()), placed, 1, QXColorMake(1, 1, 1, 1), 1, 0);
    return fill;
}

// Recordings drawn by the generic pipelines alone (QX_UBER_SHADER 3) and by the states' own
// (0): the pictures are the same, byte for byte, and a state of the program each case is
// about was one a generic pipeline drew. Effects turn a layer's pixels into its output as
// it is composited; images are drawn over primitives and through a path's coverage.
TEST(GenericPipelineFrames, GenericPipelinesAloneDrawAsTheStatesOwn) {
    REQUIRE_GPU();
    const QXColor stops[3] = {QXColorMake(0.9f, 0.2f, 0.1f, 1), QXColorMake(0.2f, 0.8f, 0.3f, 0.6f),
                              QXColorMake(0.1f, 0.3f, 0.9f, 1)};
    const struct {
        const char* name;
        std::function<void(Recording&)> record;
        uint8_t program;
    } cases[] = {
        {"two-sided alpha threshold",
         [](Recording& r) {
             layer_through(r, [](QXDrawingStateRef group, QXDrawingStateRef) {
                 QXDrawingStateAddAlphaThresholdFilter(group, 0.3f, 0.8f, QXColorMake(0.1f, 0.3f, 0.8f, 1));
             });
         },
         QX::Program::alpha_effect},
        {"alpha threshold painting where the layer is transparent",
         [](Recording& r) {
             layer_through(r, [](QXDrawingStateRef group, QXDrawingStateRef) {
                 QXDrawingStateAddAlphaThresholdFilter(group, -0.1f, 0.5f, QXColorMake(0.8f, 0.2f, 0.5f, 0.8f));
             });
         },
         QX::Program::alpha_effect},
        {"gradient map",
         [&](Recording& r) {
             layer_through(r, [&](QXDrawingStateRef, QXDrawingStateRef state) {
                 QXDrawingStateAddAlphaGradientFilter(state, 3, stops, nullptr, 0);
             });
         },
         QX::Program::alpha_effect},
        {"glass highlight",
         [](Recording& r) {
             layer_through(r, [](QXDrawingStateRef group, QXDrawingStateRef) {
                 const QXDisplayListGlassHighlight highlight{3,    0,    QXColorMake(0.9f, 0.95f, 1, 1),
                                                             1,    0,    {0, 6},
                                                             6,    4,    0.6f,
                                                             1.2f, 0.6f, 0.3f};
                 QXDrawingStateAddStyle(group, 2, &highlight);
             });
         },
         QX::Program::alpha_effect},
        {"images over a rounded rectangle and an ellipse",
         [](Recording& r) {
             r.draw(r.state, r.rect({{4, 4}, {36, 28}}, 6), image_over(r, {{4, 4}, {36, 28}}));
             r.draw(r.state, r.ellipse({{24, 20}, {36, 40}}), image_over(r, {{24, 20}, {36, 40}}), 0.6f);
         },
         QX::Program::primitive_image},
        {"an image through a path",
         [](Recording& r) {
             const GXPath star = qxtest::path_of([](GXMutablePath& p) {
                 p.moveTo(GXPoint(32, 4));
                 p.lineTo(GXPoint(50, 60));
                 p.lineTo(GXPoint(4, 24));
                 p.lineTo(GXPoint(60, 24));
                 p.lineTo(GXPoint(14, 60));
                 p.closeSubpath();
             });
             r.draw(r.state, r.path(star, false), image_over(r, {{4, 4}, {56, 56}}));
         },
         QX::Program::accumulator_image},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recording r(true);
        c.record(r);
        r.finish();
        const std::unique_ptr<QX::Vulkan::Device> own = own_device(UberLevel::none),
                                                  generic = own_device(UberLevel::generic_only);
        ASSERT_TRUE(own && generic);
        const FrameResult expected = draw(*own, r), drawn = draw(*generic, r);
        ASSERT_TRUE(expected.on_gpu && drawn.on_gpu) << expected.fallback_reason << drawn.fallback_reason;
        EXPECT_EQ(drawn.pixels, expected.pixels);
        const std::vector<QX::RenderState> states = generic->pipelines().states_drawn_by_generic();
        EXPECT_TRUE(std::any_of(states.begin(), states.end(),
                                [&](QX::RenderState state) { return QX::state_program(state) == c.program; }))
            << "no state of program " << unsigned(c.program) << " was drawn by a generic pipeline";
    }
}

} // namespace
