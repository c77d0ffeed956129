// What one shader compile and one frame may take on the Vulkan device: text the engine did
// not write compiles in a process of its own held to memory, processor and wall-time bounds,
// and a frame whose GPU work does not finish in time fails with a report and is drawn by the
// CPU renderer.

#include "SampleIconShapes.h"
#include "ShapeRecording.h"
#include "VulkanTestSupport.h"
#include "gpu/vulkan/ShaderCompiler.h"
#include "render/gpu/DisplayListGPU.h"
#include "shaders/VulkanPipelines.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using QX::Vulkan::CompileBounds;
using QX::Vulkan::ShaderCompiler;
using QX::Vulkan::ShaderStage;

namespace {} // namespace

// Text compiled in its own process: good text gives the same program as a compile here; bad
// text fails with the compiler's message naming it; text past the bounds fails saying so.
TEST(CompileBounds, TextCompilesInAProcessOfItsOwnWithinItsBounds) {
    ShaderCompiler compiler;
    std::string message;
    const auto here = compiler.compile(qxtest::good_fragment, ShaderStage::fragment, "good.frag", message);
    if (!here) GTEST_SKIP() << "no shader compiler: " << message;
    const auto apart = compiler.compile_bounded(qxtest::good_fragment, ShaderStage::fragment, "good.frag", {}, message);
    ASSERT_TRUE(apart) << message;
    EXPECT_EQ(*apart, *here);
    ASSERT_FALSE(apart->empty());
    EXPECT_EQ((*apart)[0], qxtest::spirv_magic);

    struct Case {
        const char* what;
        std::string source;
        CompileBounds bounds;
        std::string message_part;
    };
    CompileBounds no_time;
    no_time.wall_seconds = 0;
    const Case cases[] = {
        {"text that does not compile", "#version 450\nvoid main() { undeclared = 1; }\n", {}, "bad.frag"},
        {"no time at all", qxtest::good_fragment, no_time, "passed its bounds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        message.clear();
        EXPECT_FALSE(compiler.compile_bounded(c.source, ShaderStage::fragment, "bad.frag", c.bounds, message));
        EXPECT_FALSE(message.empty());
        EXPECT_NE(message.find(c.message_part), std::string::npos) << message;
    }
}

// Text handed to the device compiles within the device's bounds: past them it fails with a
// shader-compile report.
TEST(CompileBounds, TheDevicesCompilesOfTextFromAboveAreBounded) {
    REQUIRE_DEVICE(device);
    ASSERT_TRUE(device->compile(qxtest::good_fragment, ShaderStage::fragment, "good.frag"));
    CompileBounds no_time;
    no_time.wall_seconds = 0;
    device->set_compile_bounds(no_time);
    QX::DeviceError error;
    const std::string other = qxtest::good_fragment + "// another text, not kept from an earlier compile\n";
    EXPECT_FALSE(device->compile(other, ShaderStage::fragment, "other.frag", &error));
    EXPECT_EQ(error.code, QX::DeviceError::shader_compile);
    EXPECT_NE(error.description.find("passed its bounds"), std::string::npos) << error.description;
}

// A program that keeps an array of a hundred million floats compiles quickly, but the
// driver's own compile of it runs through gigabytes: the device refuses it before.
TEST(CompileBounds, AProgramThatKeepsTooMuchForEachInvocationIsRefused) {
    REQUIRE_DEVICE(device);
    const std::string huge = "#version 450\nlayout(location = 0) out vec4 c;\nfloat a[100000000];\n"
                             "void main() { a[int(gl_FragCoord.x)] = 1.0; c = vec4(a[int(gl_FragCoord.y)]); }\n";
    QX::DeviceError error;
    EXPECT_FALSE(device->compile(huge, ShaderStage::fragment, "huge.frag", &error));
    EXPECT_EQ(error.code, QX::DeviceError::shader_compile);
    EXPECT_NE(error.description.find("bytes for each invocation"), std::string::npos) << error.description;
    // A small array is taken.
    const std::string small = "#version 450\nlayout(location = 0) out vec4 c;\nfloat a[64];\n"
                              "void main() { a[int(gl_FragCoord.x)] = 1.0; c = vec4(a[int(gl_FragCoord.y)]); }\n";
    EXPECT_TRUE(device->compile(small, ShaderStage::fragment, "small.frag"));
}

// A frame whose GPU work does not finish within the fence timeout fails with a report and is
// drawn by the CPU renderer; the device, whose GPU then finished, draws the next frame.
TEST(FenceTimeout, AFrameTheGPUDoesNotFinishInTimeIsDrawnByTheCPU) {
    REQUIRE_DEVICE(device);
    QX::Vulkan::use_pipeline_descriptions(*device);
    qxtest::ShapeRecording r;
    r.through_context(qxtest::draw_sample_icon);
    r.finish();
    const QX::GPURender::FrameRequest request{64, 64, 0.0625f};
    const QX::GPURender::FrameResult cpu = QX::GPURender::render_on_cpu(r.contents(), request, {});
    const QX::GPURender::FrameResult before = QX::GPURender::render(device.get(), r.contents(), request);
    ASSERT_TRUE(before.on_gpu) << before.fallback_reason;

    device->set_fence_timeout(std::chrono::milliseconds(1));
    device->inject_stall();
    const size_t reports = device->reports().size();
    const QX::GPURender::FrameResult stalled = QX::GPURender::render(device.get(), r.contents(), request);
    EXPECT_FALSE(stalled.on_gpu);
    EXPECT_EQ(stalled.pixels, cpu.pixels);
    const std::vector<nlohmann::json> after_reports = device->reports();
    ASSERT_GT(after_reports.size(), reports);
    const std::string said = after_reports[reports]["errorString"];
    EXPECT_EQ(said, "command buffer failed: the GPU did not finish it within 0.001 s");
    EXPECT_FALSE(device->is_lost());

    device->set_fence_timeout(std::chrono::seconds(30));
    const QX::GPURender::FrameResult after = QX::GPURender::render(device.get(), r.contents(), request);
    EXPECT_TRUE(after.on_gpu) << after.fallback_reason;
    EXPECT_EQ(after.pixels, before.pixels);
}
