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

#include <memory>
#include <string>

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

} // namespace
