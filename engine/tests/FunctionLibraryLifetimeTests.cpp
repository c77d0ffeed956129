// A device's compiled functions of a client library live as long as the library: a client
// that makes and drops libraries over and over leaves no functions behind, a frame still
// drawing with a dropped library's functions keeps them until it is done, and a library
// that stays keeps drawing. Once over a recording frame (any machine), once through the
// Vulkan device.

#include "VulkanTestSupport.h"
#include "displaylist/fills/Custom.h"
#include "gpu/Recording.h"
#include "gpu/ShaderGlobals.h"
#include "gpu/vulkan/VulkanFrame.h"
#include "shaders/CompiledFunction.h"
#include "shaders/VulkanPipelines.h"

#include "CustomShaderTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using QX::CustomShader::Library;

namespace {

constexpr int dropped_library_count = 200;
// Each library's pipeline is compiled anew on the GPU, so fewer there: the count is
// checked after every one.
constexpr int dropped_gpu_library_count = 8;

// A client library of source text with one function, tint(colour), of a name of its own.
Library* tint_library(int number) {
    return new Library(Library::source_text,
                       "half4 tint" + std::to_string(number) + "(float2 p, float4 c) { return c; }\n");
}

QX::Fill::Custom tint_fill(Library& library, int number, std::initializer_list<float> colour) {
    QX::Fill::Custom fill;
    fill.closure.function = library.intern_function("tint" + std::to_string(number));
    fill.closure.args.push_back(qxtest::shader_value(colour, QX::CustomShader::float4_value_type));
    return fill;
}

// Makes the fill's function for the pass and registers it with the pass's frame, as a
// renderer does before it draws; null when the device cannot make it.
QX::Function* use_fill(const QX::Fill::Custom& fill, QX::RenderPass& pass, QX::RenderState& state) {
    QX::Function* compiled = fill.function(pass);
    if (compiled) fill.set_fill_state(state, *compiled, pass);
    return compiled;
}

// A device that makes functions of source text, drawing into recordings.
struct RecordingDevice {
    RecordingDevice() { device.compiles_source = true; }
    QX::Device device;
};

} // namespace

TEST(FunctionLibraryLifetime, DroppedLibrariesLeaveNoCompiledFunctions) {
    RecordingDevice d;
    Library* kept = tint_library(0);
    auto kept_fill = std::make_unique<QX::Fill::Custom>(tint_fill(*kept, 0, {1, 0, 0, 1}));
    QX::Function* kept_function = nullptr;
    for (int i = 1; i <= dropped_library_count; ++i) {
        QX::RecordingFrame frame(d.device);
        QX::RecordingPass pass(frame);
        Library* library = tint_library(i);
        {
            const QX::Fill::Custom fill = tint_fill(*library, i, {0, 0, 1, 1});
            QX::RenderState state = 0;
            ASSERT_NE(use_fill(fill, pass, state), nullptr) << i;
        }
        library->release();
        QX::RenderState state = 0;
        QX::Function* function = use_fill(*kept_fill, pass, state);
        ASSERT_NE(function, nullptr) << i;
        // The library that stays keeps the functions made of it.
        if (!kept_function) kept_function = function;
        EXPECT_EQ(function, kept_function) << i;
        EXPECT_LE(d.device.function_library_count(), 2u) << i;
    }
    EXPECT_EQ(d.device.function_library_count(), 1u);
    // The fill's closure holds the library too.
    kept_fill.reset();
    kept->release();
    EXPECT_EQ(d.device.function_library_count(), 0u);
}

TEST(FunctionLibraryLifetime, AFrameKeepsTheFunctionsItDrawsWith) {
    RecordingDevice d;
    Library* library = tint_library(1);
    {
        QX::RecordingFrame frame(d.device);
        QX::RecordingPass pass(frame);
        QX::Function* function = nullptr;
        {
            const QX::Fill::Custom fill = tint_fill(*library, 1, {0, 1, 0, 1});
            QX::RenderState state = 0;
            function = use_fill(fill, pass, state);
            ASSERT_NE(function, nullptr);
        }
        // The client lets go while the frame still draws: the function stays usable, its
        // text made from the library, until the frame is done.
        library->release();
        EXPECT_EQ(d.device.function_library_count(), 1u);
        ASSERT_EQ(frame.functions().size(), 1u);
        ASSERT_NE(function->library, nullptr);
        const std::optional<std::string> text = function->load_source(*function->library);
        ASSERT_TRUE(text.has_value());
        EXPECT_NE(text->find("tint1"), std::string::npos) << *text;
    }
    EXPECT_EQ(d.device.function_library_count(), 0u);
}

TEST(FunctionLibraryLifetime, ALibraryOutlivesTheDevicesThatCompiledIt) {
    Library* library = tint_library(2);
    for (int round = 0; round < 2; ++round) {
        auto d = std::make_unique<RecordingDevice>();
        QX::RecordingFrame frame(d->device);
        QX::RecordingPass pass(frame);
        const QX::Fill::Custom fill = tint_fill(*library, 2, {1, 1, 1, 1});
        QX::RenderState state = 0;
        EXPECT_NE(use_fill(fill, pass, state), nullptr);
        EXPECT_EQ(d->device.function_library_count(), 1u);
    }
    // The devices went first: the library's going reaches none of them.
    library->release();
}

namespace {

using QX::Vulkan::Frame;
using QX::Vulkan::Target;

// Paints the whole target with the fill, as a renderer would: the fill's function made for
// the frame, its globals, argument block and plane bound. The number of draws encoded.
size_t paint(Frame& frame, Target& target, const QX::Fill::Custom& fill) {
    QX::Vulkan::Pass pass(frame, target, std::array<float, 4>{0, 0, 0, 0});
    QX::RenderState state = QX::Program::accumulator_custom | QX::blend_bits(uint8_t(QX::BlendMode::source_over));
    QX::Function* compiled = use_fill(fill, pass, state);
    if (!compiled) return 0;
    QX::Shader::CustomGlobals globals{};
    std::vector<uint8_t> block(std::max<uint32_t>(compiled->info().block_size, 4));
    if (!fill.set_custom(globals, *compiled, block.data(), 1.0f, pass, QX::AffineTransform{})) return 0;
    auto bind = [&](const void* bytes, size_t size) {
        QX::BufferRegion region = frame.alloc_buffer_region(size, 4, 0);
        if (region.buffer) std::memcpy(region.data(), bytes, size);
        return pass.binding(region);
    };
    pass.custom_globals = bind(&globals, sizeof globals);
    pass.custom_args = bind(block.data(), block.size());
    QX::Shader::PlaneGlobals plane{};
    QX::Coverage::set_plane(plane, pass, QX::Coverage::pass_rect(pass));
    pass.parameters = bind(&plane, sizeof plane);
    pass.draw_indexed_primitives(state, pass.bounds, QX::PrimitiveType::triangle_strip,
                                 pass.device().path_quad_region(), 4, 1);
    pass.end();
    return pass.draws_encoded();
}

// The target's first pixel after painting it with the fill; none when the frame failed.
std::optional<std::array<uint8_t, 4>> painted(QX::Vulkan::Device& device, Target& target,
                                              const QX::Fill::Custom& fill) {
    Frame frame(device);
    if (paint(frame, target, fill) != 1) return std::nullopt;
    frame.read_back(target);
    if (!frame.submit()) return std::nullopt;
    const std::vector<uint8_t> pixels = target.pixels();
    return std::array<uint8_t, 4>{pixels[0], pixels[1], pixels[2], pixels[3]};
}

} // namespace

TEST(FunctionLibraryLifetime, TheVulkanDeviceLetsDroppedLibrariesGo) {
    // A device of the test's own, so that no other test's libraries are counted.
    REQUIRE_GPU();
    REQUIRE_DEVICE(gpu);
    QX::Vulkan::enable_source_functions(*gpu);
    QX::Vulkan::use_pipeline_descriptions(*gpu);
    auto target = Target::make(*gpu, 2, 2, QX::srgb_space);
    ASSERT_NE(target, nullptr);
    using Pixel = std::array<uint8_t, 4>;
    Library* kept = tint_library(0);
    auto kept_fill = std::make_unique<QX::Fill::Custom>(tint_fill(*kept, 0, {1, 0, 0, 1}));
    EXPECT_EQ(painted(*gpu, *target, *kept_fill), (Pixel{255, 0, 0, 255}));
    for (int i = 1; i <= dropped_gpu_library_count; ++i) {
        Library* library = tint_library(i);
        const std::optional<Pixel> pixel = painted(*gpu, *target, tint_fill(*library, i, {0, 0, 1, 1}));
        library->release();
        ASSERT_EQ(pixel, (Pixel{0, 0, 255, 255})) << i;
        ASSERT_EQ(gpu->engine().function_library_count(), 1u) << i;
    }
    // The library that stayed draws as it did.
    EXPECT_EQ(painted(*gpu, *target, *kept_fill), (Pixel{255, 0, 0, 255}));
    kept_fill.reset();
    kept->release();
    EXPECT_EQ(gpu->engine().function_library_count(), 0u);
}
