// A display list of many kinds of draws (primitives filled by colours and gradients, a path
// fill, line strokes of several caps and joins, text from glyph masks, a layer) drawn on
// devices that have not drawn it before: with the generic pipelines made ahead, the
// first frame compiles nothing and makes no pipeline on the drawing thread, and its picture
// is, byte for byte, the one the states' own pipelines draw.

#include "MixedStateScene.h"
#include "VulkanTestSupport.h"
#include "gpu/vulkan/VulkanDevice.h"
#include "render/gpu/DisplayListGPU.h"
#include "shaders/VulkanPipelines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using QX::GPURender::FrameResult;
using QX::Vulkan::Device;
namespace UberLevel = QX::Vulkan::UberLevel;
using Recording = qxtest::ShapeRecording;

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

FrameResult draw(Device& device, Recording& r) {
    return QX::GPURender::render(&device, r.contents(), qxtest::mixed_states_request);
}

TEST(GenericPipelineFrames, AFrameOfNewStatesCompilesNothingWhereItIsDrawnAndDrawsAsTheirOwnPipelines) {
    REQUIRE_GPU();
    Recording r;
    qxtest::record_mixed_states(r);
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

// Effects turn a layer's pixels into its output as it is composited. Each is drawn by the
// generic pipelines alone (QX_UBER_SHADER 3) and by the states' own (0): the pictures are
// the same, byte for byte, and the effect's state was one a generic pipeline drew.
TEST(GenericPipelineFrames, EffectsDrawAsTheirOwnPipelinesDo) {
    REQUIRE_GPU();
    const QXColor stops[3] = {QXColorMake(0.9f, 0.2f, 0.1f, 1), QXColorMake(0.2f, 0.8f, 0.3f, 0.6f),
                              QXColorMake(0.1f, 0.3f, 0.9f, 1)};
    const struct {
        const char* name;
        std::function<void(QXDrawingStateRef group, QXDrawingStateRef state)> add;
    } cases[] = {
        {"two-sided alpha threshold",
         [](QXDrawingStateRef group, QXDrawingStateRef) {
             QXDrawingStateAddAlphaThresholdFilter(group, 0.3f, 0.8f, QXColorMake(0.1f, 0.3f, 0.8f, 1));
         }},
        {"alpha threshold painting where the layer is transparent",
         [](QXDrawingStateRef group, QXDrawingStateRef) {
             QXDrawingStateAddAlphaThresholdFilter(group, -0.1f, 0.5f, QXColorMake(0.8f, 0.2f, 0.5f, 0.8f));
         }},
        {"gradient map",
         [&](QXDrawingStateRef, QXDrawingStateRef state) {
             QXDrawingStateAddAlphaGradientFilter(state, 3, stops, nullptr, 0);
         }},
        {"glass highlight",
         [](QXDrawingStateRef group, QXDrawingStateRef) {
             const QXDisplayListGlassHighlight highlight{3,    0,    QXColorMake(0.9f, 0.95f, 1, 1),
                                                         1,    0,    {0, 6},
                                                         6,    4,    0.6f,
                                                         1.2f, 0.6f, 0.3f};
             QXDrawingStateAddStyle(group, 2, &highlight);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recording r(true);
        r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.95f, 0.9f, 0.8f));
        QXDrawingStateRef group = QXDrawingStateBeginLayer(r.state, 0);
        c.add(group, r.state);
        r.draw(group, r.ellipse({{6, 8}, {50, 44}}), r.color(0.9f, 0.3f, 0.1f, 0.6f));
        r.draw(group, r.rect({{30, 28}, {26, 30}}), r.color(0.2f, 0.6f, 0.3f, 0.9f));
        QXDrawingStateDrawLayer(r.state, group, 0.8f, 0);
        r.finish();
        const std::unique_ptr<Device> own = own_device(UberLevel::none), generic = own_device(UberLevel::generic_only);
        ASSERT_TRUE(own && generic);
        const FrameResult expected = draw(*own, r), drawn = draw(*generic, r);
        ASSERT_TRUE(expected.on_gpu && drawn.on_gpu) << expected.fallback_reason << drawn.fallback_reason;
        EXPECT_EQ(drawn.pixels, expected.pixels);
        const std::vector<QX::RenderState> states = generic->pipelines().states_drawn_by_generic();
        EXPECT_TRUE(std::any_of(states.begin(), states.end(), [](QX::RenderState state) {
            return QX::state_program(state) == QX::Program::alpha_effect;
        })) << "no effect was drawn by a generic pipeline";
    }
}

} // namespace
