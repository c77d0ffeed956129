// The Vulkan device: what frames and passes draw comes back from the GPU pixel for pixel,
// its built-in resources hold what the draws read, and failures (memory, a lost device, a
// program that does not compile) come back as reports without bringing anything down. On a
// machine without Vulkan the tests that need the GPU skip with the device's reason.

#include "VulkanTestSupport.h"
#include "base/BlendMode.h"
#include "base/Heap.h"
#include "base/Logs.h"
#include "base/Sampling.h"
#include "cpu/Context.h"
#include "displaylist/CustomEffect.h"
#include "displaylist/fills/Custom.h"
#include "displaylist/fills/Gradient.h"
#include "displaylist/fills/GradientRendering.h"
#include "displaylist/fills/Image.h"
#include "displaylist/fills/ImageRendering.h"
#include "displaylist/styles/AlphaEffects.h"
#include "gpu/BuiltinData.h"
#include "gpu/DeviceError.h"
#include "gpu/DrawFormats.h"
#include "gpu/ShaderGlobals.h"
#include "gpu/vulkan/DrawScheduler.h"
#include "gpu/vulkan/Programs.h"
#include "gpu/vulkan/VulkanFrame.h"
#include "shaders/CompiledFunction.h"
#include "shaders/VulkanFunctions.h"
#include "shaders/VulkanPipelines.h"

#include "CustomShaderTestSupport.h"
#include "PixelProbes.h"
#include "RecordedPipelineStates.h"

#include <DKFoundation/DKLog.h>
#include <GXGraphics/GXContext.h>
#include <GXGraphics/GXImage.h>
#include <GXGraphics/GXPath.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <unistd.h>

using QX::Vulkan::Target;

namespace {

// A state word by name: the program, its variant (the coverage state), the blend mode and
// the fill's own bits.
constexpr QX::RenderState state_word(uint8_t program, uint32_t variant, QX::BlendMode blend, uint32_t fill = 0) {
    return QX::RenderState(program) | QX::RenderState(variant) << QX::coverage_state_shift |
           QX::RenderState(blend) << QX::blend_mode_shift | QX::RenderState(fill) << QX::fill_state_shift;
}
// The states the hand-made passes draw with: a colour over the path's coverage or its outer
// distance ramp, the path's exterior and distance programs over a buffer of lines, an alpha
// threshold of the alpha component and a dithered custom effect reading two textures.
constexpr QX::RenderState color_over_coverage =
    state_word(QX::Program::accumulator_color, QX::CoverageCode::filled, QX::BlendMode::source_over);
constexpr QX::RenderState color_over_outer_ramp =
    state_word(QX::Program::accumulator_color, QX::CoverageCode::outer_distance, QX::BlendMode::source_over);
constexpr QX::RenderState path_exterior_lines =
    state_word(QX::Program::path_exterior, QX::PathVariant::line_buffer, QX::BlendMode::additive);
constexpr QX::RenderState path_distance_lines =
    state_word(QX::Program::path_distance, QX::PathVariant::line_buffer, QX::BlendMode::maximum);
constexpr uint32_t alpha_component = 3;
constexpr QX::RenderState alpha_threshold =
    state_word(QX::Program::alpha_effect,
               alpha_component | QX::AlphaEffectVariant::of_kind(QX::AlphaEffectVariant::threshold),
               QX::BlendMode::source_over);
constexpr QX::RenderState dithered_custom_effect =
    state_word(QX::Program::custom_effect,
               2 | QX::CustomEffectVariant::dithered | 1u << QX::CustomEffectVariant::system_kind_shift,
               QX::BlendMode::source_in);

// The pipeline cache goes to a folder of the test's own, not the user's cache, removed when
// the program ends (the process's device is never destroyed, so nothing writes after).
const std::string cache_home = [] {
    const std::string folder = std::filesystem::temp_directory_path() / ("vantrel-cache-" + std::to_string(::getpid()));
    ::setenv("XDG_CACHE_HOME", folder.c_str(), 1);
    return folder;
}();
const struct CacheRemoval {
    ~CacheRemoval() {
        std::error_code error;
        std::filesystem::remove_all(cache_home, error);
    }
} cache_removal;

// The process's device as the layers above the GPU's use it: custom functions of source
// libraries and pipelines made from their descriptions.
using qxtest::gpu;

struct Pixel {
    uint8_t r, g, b, a;
    friend bool operator==(const Pixel&, const Pixel&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Pixel& p) {
        return out << '(' << int(p.r) << ", " << int(p.g) << ", " << int(p.b) << ", " << int(p.a) << ')';
    }
};

Pixel at(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t x, uint32_t y) {
    const uint8_t* p = pixels.data() + (size_t(y) * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// The colour paint's record: the plane of a rectangle and the colour as halves.
struct ColorRecord {
    QX::Shader::PlaneGlobals plane;
    QX::half4 color;
};
static_assert(sizeof(ColorRecord) == 36);

QX::half4 halves(float r, float g, float b, float a) { return {QX::half(r), QX::half(g), QX::half(b), QX::half(a)}; }

Pixel expected(const QX::half4& c) {
    return {qxtest::byte_of(float(c.r)), qxtest::byte_of(float(c.g)), qxtest::byte_of(float(c.b)),
            qxtest::byte_of(float(c.a))};
}

// Binds the colour paint's record (the plane of the rectangle, the colour) as the parameters.
void bind_color_record(QX::Vulkan::Pass& pass, const QX::Rect& rect, const QX::half4& color) {
    ColorRecord record{};
    QX::Coverage::set_plane(record.plane, pass, rect);
    record.color = color;
    QX::BufferRegion region = pass.frame().alloc_buffer_region(sizeof record, 4, 0);
    ASSERT_NE(region.buffer, nullptr);
    std::memcpy(region.data(), &record, sizeof record);
    pass.bind_parameters(region);
}

// Paints a colour over a rectangle of the pass the way the path renderer's colour paint
// does, without a coverage attachment: the plane in the parameter buffer, one quad.
void paint(QX::Vulkan::Pass& pass, const QX::Rect& rect, const QX::half4& color, QX::BlendMode blend,
           QX::PrimitiveType primitive = QX::PrimitiveType::triangle_strip) {
    bind_color_record(pass, rect, color);
    const QX::RenderState state = QX::Program::accumulator_color | QX::blend_bits(uint8_t(blend));
    const bool strip = primitive == QX::PrimitiveType::triangle_strip;
    pass.draw_indexed_primitives(state, QX::Bounds(rect), primitive,
                                 strip ? pass.device().path_quad_region() : pass.device().path_triangle_region(),
                                 strip ? 4 : 3, 1);
}

// Binds the plane of a rectangle of the pass as the parameters of the next draws.
void bind_plane(QX::Vulkan::Pass& pass, const QX::Rect& rect) {
    QX::Shader::PlaneGlobals plane{};
    QX::Coverage::set_plane(plane, pass, rect);
    QX::BufferRegion region = pass.frame().alloc_buffer_region(sizeof plane, 4, 0);
    ASSERT_NE(region.buffer, nullptr);
    std::memcpy(region.data(), &plane, sizeof plane);
    pass.bind_parameters(region);
}

// Reads the target back after the frame's passes, submits the frame and gives the pixels
// (none when the frame failed).
std::vector<uint8_t> drawn(QX::Vulkan::Frame& frame, Target& target) {
    frame.read_back(target);
    const bool submitted = frame.submit();
    EXPECT_TRUE(submitted);
    return submitted ? target.pixels() : std::vector<uint8_t>(size_t(target.width()) * target.height() * 4);
}

// Binds, as the parameters and segments of the next draws, the record of the distance and
// interior programs (identity transform, the pass's scale, the distance amount) and the
// outline of the square from (4, 4) to (12, 12).
void bind_square_path(QX::Vulkan::Pass& pass, float amount) {
    const std::array<float, 2> square[] = {{4, 4}, {12, 4}, {12, 12}, {4, 12}, {4, 4}};
    const float record[13] = {1, 0, 0, 1, 0, 0, pass.device_scale[0], pass.device_scale[1], 8, 8, 0, 16, amount};
    QX::BufferRegion parameters = pass.frame().alloc_buffer_region(sizeof record, 4, 0);
    QX::BufferRegion segments = pass.frame().alloc_buffer_region(8 * (std::size(square) + 1), 8, 0);
    ASSERT_TRUE(parameters.buffer && segments.buffer);
    const uint32_t count = std::size(square) - 1;
    std::memcpy(parameters.data(), record, sizeof record);
    std::memcpy(segments.data(), &count, 4);
    for (size_t i = 0; i < std::size(square); ++i) std::memcpy(segments.data() + 8 * (i + 1), square[i].data(), 8);
    pass.bind_parameters(parameters);
    pass.bind_segments(segments);
}

// The bound path's interior fan: its winding at the pixel centres added into the coverage.
// bits: added to the state word (the layer bit of a layer pass's draws).
void draw_square_interior(QX::Vulkan::Pass& pass, uint32_t side, QX::RenderState bits = 0) {
    pass.draw_indexed_primitives(bits | QX::Program::path_interior | (QX::RenderState(1) << 6) |
                                     QX::blend_bits(uint8_t(QX::BlendMode::additive)),
                                 QX::Bounds(0, 0, side, side), QX::PrimitiveType::triangles,
                                 pass.device().path_triangle_region(), 63, 1);
}

// Makes the square from (4, 4) to (12, 12), times the alpha, the clip mask of the pass's
// coverage target: its winding added up, then copied into the mask. Two draws, their
// states with the bits added.
void clip_to_square(QX::Vulkan::Pass& pass, uint32_t side, float alpha, QX::RenderState bits = 0) {
    bind_square_path(pass, 3);
    draw_square_interior(pass, side, bits);
    struct {
        QX::Shader::PlaneGlobals plane;
        QX::half alpha;
    } record{};
    QX::Coverage::set_plane(record.plane, pass, QX::Rect(0, 0, side, side));
    record.alpha = QX::half(alpha);
    QX::BufferRegion region = pass.frame().alloc_buffer_region(sizeof record, 4, 0);
    ASSERT_NE(region.buffer, nullptr);
    std::memcpy(region.data(), &record, sizeof record);
    pass.bind_parameters(region);
    pass.draw_indexed_primitives(bits | QX::Program::accumulator_coverage | (QX::RenderState(1) << 6) |
                                     QX::blend_bits(uint8_t(QX::BlendMode::clip_copy)),
                                 QX::Bounds(0, 0, side, side), QX::PrimitiveType::triangle_strip,
                                 pass.device().path_quad_region(), 4, 1);
}

// What clip_to_square leaves in the mask at a pixel.
float square_clip(uint32_t x, uint32_t y, float alpha) { return x >= 4 && x < 12 && y >= 4 && y < 12 ? alpha : 0; }

// The pass an effect is drawn in: its clear colour, and whether it is a layer pass (of the
// second kind, with a layer target its draws go into).
struct EffectPass {
    std::array<float, 4> clear{0, 0, 0, 0};
    bool layer = false;
};

// Draws an alpha effect over a square layer of the given RGBA pixels, through the whole
// target, and gives what the target and the layer target (empty without one) hold
// afterwards. With a clip alpha the pass first makes the square of clip_to_square its clip
// mask, and the effect is drawn through it.
template <typename Effect>
std::pair<std::vector<uint8_t>, std::vector<uint8_t>> gpu_effect_targets(const Effect& effect, uint32_t side,
                                                                         const std::vector<uint8_t>& source,
                                                                         std::optional<float> clip_alpha,
                                                                         const EffectPass& kind) {
    auto target = Target::make(*gpu(), side, side, QX::srgb_space);
    EXPECT_NE(target, nullptr);
    if (!target) return {};
    auto coverage = clip_alpha ? Target::make_coverage(*gpu(), side, side) : nullptr;
    if (coverage) coverage->set_transient(true);
    auto layer = kind.layer ? Target::make_layer(*gpu(), side, side, target->image().vk_format(), QX::srgb_space)
                            : nullptr;
    EXPECT_EQ(layer != nullptr, kind.layer);
    QX::Vulkan::Frame frame(*gpu());
    {
        QX::Vulkan::Pass pass(frame, *target, kind.clear, coverage.get(), nullptr, nullptr, layer.get());
        if (kind.layer) pass.kind = QX::RenderPass::second_kind;
        if (clip_alpha) clip_to_square(pass, side, *clip_alpha);
        QX::EffectDraw draw;
        draw.flag = clip_alpha.has_value();
        draw.destination = QX::Rect(0, 0, side, side);
        draw.source = frame.add_texture(&source, side, side, VK_FORMAT_R8G8B8A8_UNORM, source, QX::srgb_space);
        EXPECT_NE(draw.source, nullptr);
        if (!draw.source) return {};
        draw.source_rect = QX::Rect(0, 0, side, side);
        draw.blend = QX::BlendMode::source_over;
        effect.render(pass, draw);
        pass.end();
        EXPECT_EQ(pass.draws_encoded(), clip_alpha ? 3u : 1u);
        if (layer) {
            // The layer starts transparent black and, being the caller's, is kept.
            EXPECT_EQ(pass.layer_actions().load, VK_ATTACHMENT_LOAD_OP_CLEAR);
            EXPECT_EQ(pass.layer_actions().store, VK_ATTACHMENT_STORE_OP_STORE);
        }
    }
    if (layer) frame.read_back(*layer);
    std::vector<uint8_t> color = drawn(frame, *target);
    if (color.empty()) return {};
    return {color, layer ? layer->pixels() : std::vector<uint8_t>()};
}

template <typename Effect>
std::vector<uint8_t> gpu_effect(const Effect& effect, uint32_t side, const std::vector<uint8_t>& source,
                                std::optional<float> clip_alpha = std::nullopt) {
    return gpu_effect_targets(effect, side, source, clip_alpha, EffectPass()).first;
}

// Keeps what the error log receives while alive.
class LogCapture {
public:
    LogCapture() {
        DKLog::setSink([this](const DKLog&, DKLogLevel, std::string_view message) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(message);
        });
    }
    ~LogCapture() { DKLog::setSink(nullptr); }
    bool contains(std::string_view text) const {
        std::lock_guard lock(mutex_);
        for (const std::string& line : lines_)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

} // namespace

TEST(VulkanDevice, ClearReadsBackExactly) {
    REQUIRE_GPU();
    auto target = Target::make(*gpu(), 8, 8, QX::srgb_space);
    ASSERT_NE(target, nullptr);
    QX::Vulkan::Frame frame(*gpu());
    { QX::Vulkan::Pass pass(frame, *target, std::array<float, 4>{51 / 255.0f, 102 / 255.0f, 204 / 255.0f, 1}); }
    const auto pixels = drawn(frame, *target);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) EXPECT_EQ(at(pixels, 8, x, y), (Pixel{51, 102, 204, 255})) << x << "," << y;
}

TEST(VulkanDevice, ColourPaintCoversItsRectangleExactly) {
    REQUIRE_GPU();
    auto target = Target::make(*gpu(), 16, 16, QX::srgb_space);
    ASSERT_NE(target, nullptr);
    QX::Vulkan::Frame frame(*gpu());
    const QX::half4 color = halves(0.2f, 0.4f, 0.6f, 1.0f);
    {
        QX::Vulkan::Pass pass(frame, *target, std::array<float, 4>{0, 0, 0, 0});
        paint(pass, QX::Rect(4, 2, 8, 10), color, QX::BlendMode::source_over);
        pass.end();
        EXPECT_EQ(pass.draws_encoded(), 1u);
    }
    const auto pixels = drawn(frame, *target);
    for (uint32_t y = 0; y < 16; ++y) {
        for (uint32_t x = 0; x < 16; ++x) {
            const bool inside = x >= 4 && x < 12 && y >= 2 && y < 12;
            EXPECT_EQ(at(pixels, 16, x, y), (inside ? expected(color) : Pixel{0, 0, 0, 0})) << x << "," << y;
        }
    }
}

TEST(VulkanDevice, TriangleFollowsTheCentreRule) {
    REQUIRE_GPU();
    auto target = Target::make(*gpu(), 16, 16, QX::srgb_space);
    ASSERT_NE(target, nullptr);
    QX::Vulkan::Frame frame(*gpu());
    const QX::half4 color = halves(1, 1, 1, 1);
    {
        QX::Vulkan::Pass pass(frame, *target, std::array<float, 4>{0, 0, 0, 1});
        // Corners 0, 1 and 2 of the plane: (0, 0), (16, 0) and (0, 12) in pixels.
        paint(pass, QX::Rect(0, 0, 16, 12), color, QX::BlendMode::source_over, QX::PrimitiveType::triangles);
    }
    const auto pixels = drawn(frame, *target);
    // A pixel is drawn when its centre lies inside: x / 16 + y / 12 < 1 at (x + .5, y + .5),
    // that is 12x + 16y < 178, which no centre meets with equality.
    for (uint32_t y = 0; y < 16; ++y) {
        for (uint32_t x = 0; x < 16; ++x) {
            const bool inside = 12 * x + 16 * y < 178;
            EXPECT_EQ(at(pixels, 16, x, y), (inside ? Pixel{255, 255, 255, 255} : Pixel{0, 0, 0, 255}))
                << x << "," << y;
        }
    }
}

TEST(VulkanDevice, ImageFillSamplesItsTexels) {
    REQUIRE_GPU();
    auto target = Target::make(*gpu(), 12, 12, QX::srgb_space);
    ASSERT_NE(target, nullptr);
    QX::Vulkan::Frame frame(*gpu());
    // 4 x 4 texels, each its own colour, drawn 2 x 2 pixels each over (2, 2, 8, 8).
    std::vector<uint8_t> texels;
    for (uint8_t y = 0; y < 4; ++y)
        for (uint8_t x = 0; x < 4; ++x) texels.insert(texels.end(), {uint8_t(x * 60), uint8_t(y * 60), 200, 255});
    const int image_object = 0;
    const QX::Texture* texture =
        frame.add_texture(&image_object, 4, 4, VK_FORMAT_R8G8B8A8_UNORM, texels, QX::srgb_space);
    ASSERT_NE(texture, nullptr);
    {
        QX::Vulkan::Pass pass(frame, *target, std::array<float, 4>{0, 0, 0, 0});
        QX::Fill::ImageData data;
        data.word = QX::Fill::ImageData::clamped | (QX::Interpolation::none << QX::Fill::ImageData::mode_shift);
        data.matrix = QX::ProjectionMatrix{{8, 0, 0, 0, 8, 0, 2, 2, 1}};
        QX::Shader::ImageGlobals globals{};
        QX::Fill::set_image(globals, pass, texture, QX::AffineTransform::identity(), data, 1.0f);
        EXPECT_EQ(pass.textures[0].texture, texture);
        const QX::RenderState state = QX::Program::accumulator_image |
                                      (QX::RenderState(globals.flags) << QX::fill_state_shift) |
                                      QX::blend_bits(uint8_t(QX::BlendMode::source_over));
        ASSERT_TRUE(QX::Fill::set_image_globals(pass, &globals, sizeof globals, 4, state));
        bind_plane(pass, QX::Rect(2, 2, 8, 8));
        pass.draw_indexed_primitives(state, QX::Bounds(2, 2, 8, 8), QX::PrimitiveType::triangle_strip,
                                     pass.device().path_quad_region(), 4, 1);
        pass.end();
        EXPECT_EQ(pass.draws_encoded(), 1u);
    }
    const auto pixels = drawn(frame, *target);
    for (uint32_t y = 0; y < 12; ++y) {
        for (uint32_t x = 0; x < 12; ++x) {
            const bool inside = x >= 2 && x < 10 && y >= 2 && y < 10;
            const Pixel want = inside ? Pixel{uint8_t((x - 2) / 2 * 60), uint8_t((y - 2) / 2 * 60), 200, 255}
                                      : Pixel{0, 0, 0, 0};
            EXPECT_EQ(at(pixels, 12, x, y), want) << x << "," << y;
        }
    }
}

namespace {

// Checks the two images against the tolerance pixel by pixel and prints the largest
// difference of any channel.
void compare_pixels(const std::vector<uint8_t>& gpu_pixels, const std::vector<uint8_t>& cpu_pixels, uint32_t width,
                    uint32_t height, int tolerance, const char* what) {
    int largest = 0;
    if (gpu_pixels.size() != cpu_pixels.size()) {
        ADD_FAILURE() << what << ": no pixels";
        return;
    }
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const Pixel g = at(gpu_pixels, width, x, y), p = at(cpu_pixels, width, x, y);
            const int d =
                std::max({std::abs(g.r - p.r), std::abs(g.g - p.g), std::abs(g.b - p.b), std::abs(g.a - p.a)});
            largest = std::max(largest, d);
            EXPECT_LE(d, tolerance) << what << " at " << x << ", " << y << ": " << g << " against " << p;
        }
    std::printf("%s: largest difference %d\n", what, largest);
}

// Paints a gradient over the whole target as the path renderer's gradient paint does: its
// fill state, globals and stop table, one quad. The pixels (none when the frame failed);
// the globals it drew with when asked.
std::vector<uint8_t> gpu_gradient(const QX::Fill::Gradient& gradient, uint32_t width, uint32_t height,
                                  QX::Shader::GradientGlobals* drawn_globals = nullptr) {
    auto target = Target::make(*gpu(), width, height, QX::srgb_space);
    EXPECT_NE(target, nullptr);
    if (!target) return {};
    QX::Vulkan::Frame frame(*gpu());
    {
        QX::Vulkan::Pass pass(frame, *target, std::array<float, 4>{0, 0, 0, 0});
        QX::RenderState state = QX::Program::accumulator_gradient | QX::blend_bits(uint8_t(QX::BlendMode::source_over));
        gradient.set_fill_state(state, pass, 1);
        QX::Shader::GradientGlobals globals{};
        gradient.set_gradient(globals, 1, pass, QX::AffineTransform{});
        QX::BufferRegion fill = frame.alloc_buffer_region(sizeof globals, 4, 0);
        EXPECT_NE(fill.buffer, nullptr);
        if (!fill.buffer) return {};
        std::memcpy(fill.data(), &globals, sizeof globals);
        if (drawn_globals) *drawn_globals = globals;
        pass.fill_globals = pass.binding(fill);
        bind_plane(pass, QX::Coverage::pass_rect(pass));
        pass.draw_indexed_primitives(state, pass.bounds, QX::PrimitiveType::triangle_strip,
                                     pass.device().path_quad_region(), 4, 1);
        pass.end();
        EXPECT_EQ(pass.draws_encoded(), 1u);
    }
    return drawn(frame, *target);
}

// The processor's pixels of the same gradient. Its device space has y up from the bottom
// row where the pass's has y down from the top, so the gradient's point (x, y) is the
// pixel (x, y) of either, each counted its own way.
std::vector<uint8_t> cpu_gradient(const QX::Fill::Gradient& gradient, uint32_t width, uint32_t height) {
    auto bitmap = ::GXContext::makeBitmap(width, height, GXColorSpace::sRGB());
    EXPECT_TRUE(bitmap);
    if (!bitmap) return {};
    {
        QX::GXContext context(*bitmap, QX::srgb_space, 1);
        gradient.fill(context);
    }
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const auto c = qxtest::pixel(*bitmap, x, y);
            uint8_t* p = pixels.data() + (size_t(y) * width + x) * 4;
            for (int k = 0; k < 4; ++k) p[k] = uint8_t(c[k]);
        }
    return pixels;
}

// Expects a pixel of an opaque gradient to hold the mix of its two premultiplied half
// colours at f, to within one step a channel for the GPU's single rounding.
void expect_mix(const Pixel& got, const QX::half4& c0, const QX::half4& c1, float f, const std::string& where) {
    auto mix = [f](QX::half a, QX::half b) { return float(a) + (float(b) - float(a)) * f; };
    EXPECT_NEAR(got.r, qxtest::byte_of(mix(c0.r, c1.r)), 1) << where;
    EXPECT_NEAR(got.g, qxtest::byte_of(mix(c0.g, c1.g)), 1) << where;
    EXPECT_NEAR(got.b, qxtest::byte_of(mix(c0.b, c1.b)), 1) << where;
    EXPECT_EQ(got.a, 255) << where;
}

// A gradient to draw both ways: its kind, stops and geometry.
struct GradientCase {
    const char* name;
    QX::Fill::Gradient::Type type;
    uint64_t count;
    const QXColor* colors;
    const double* locations;
    QX::float2 start, end;
    float r0, r1;
    uint32_t flags;
};

} // namespace

TEST(VulkanDevice, AxialGradientMixesAlongItsAxis) {
    REQUIRE_GPU();
    alignas(16) char block[1024];
    QX::Heap heap{block, sizeof block, 0};
    const QXColor colors[] = {{1, 0, 0, 1}, {0, 0, 1, 1}};
    const QX::Fill::Gradient gradient(heap, QX::Fill::Gradient::Type::axial, 2, colors, QX::srgb_space, 0, nullptr,
                                      {0, 0}, {16, 0}, 0, 0, 0);
    QX::Shader::GradientGlobals globals{};
    const auto pixels = gpu_gradient(gradient, 16, 4, &globals);
    ASSERT_EQ(pixels.size(), 16u * 4 * 4);
    // The value at each pixel centre is the mix of the two colours at (x + 0.5) / 16; the GPU
    // mixes in single precision and rounds once, so a channel may differ by one step.
    const QX::half4 c0 = globals.color.color0, c1 = globals.color.color1;
    for (uint32_t x = 0; x < 16; ++x)
        expect_mix(at(pixels, 16, x, 2), c0, c1, (x + 0.5f) / 16, "at " + std::to_string(x));
    // The CPU renderer draws the same gradient to within two steps a channel: it mixes in
    // its own precision, without the half-float colours the GPU reads.
    compare_pixels(pixels, cpu_gradient(gradient, 16, 4), 16, 4, 2, "axial of two colours");
}

// One gradient of every kind and stop form, on the GPU against the processor, pixel by
// pixel over the whole target. The two mix the same stops in the same encoding; they
// differ by the precision of the colours (halves on the GPU, the platform gradient's own
// on the processor) and of the parameter, so a channel may differ by one step; the largest
// difference over each gradient is printed. Every case paints opaque colours, so no alpha
// rounding enters.
TEST(VulkanDevice, GradientsOfEveryKindMatchTheProcessors) {
    REQUIRE_GPU();
    using Type = QX::Fill::Gradient::Type;
    using QX::Fill::Gradient;
    constexpr uint32_t side = 16;
    constexpr int tolerance = 1;
    const QXColor three[] = {{1, 0, 0, 1}, {0.1f, 0.9f, 0.2f, 1}, {0, 0.2f, 1, 1}};
    const QXColor four[] = {{1, 0.9f, 0, 1}, {0.8f, 0.1f, 0.5f, 1}, {0, 0.6f, 0.6f, 1}, {0.1f, 0.1f, 0.9f, 1}};
    const double explicit_locations[] = {0, 0.2, 0.7, 1};
    const double smooth_locations[] = {0, 0.3, 0.6, 1};
    constexpr float pi = 3.14159265f;
    using Case = GradientCase;
    const Case cases[] = {
        {"axial of stops at their own locations", Type::axial, 4, four, explicit_locations, {1, 3}, {15, 12}, 0, 0, 0},
        {"axial of evenly spaced stops", Type::axial, 3, three, nullptr, {0, 0}, {16, 16}, 0, 0, 0},
        {"axial of smooth stops",
         Type::axial,
         4,
         four,
         smooth_locations,
         {2, 8},
         {14, 8},
         0,
         0,
         Gradient::stops_smooth},
        {"radial about one centre", Type::radial, 3, three, nullptr, {8, 7}, {8, 7}, 1.5f, 7.5f, 0},
        {"radial between two circles", Type::radial, 2, three, nullptr, {6, 9}, {9, 7}, 1, 8, 0},
        {"radial narrowing to a point", Type::radial, 3, three, nullptr, {5, 5}, {11, 10}, 9, 0, 0},
        {"conic", Type::conic, 3, three, nullptr, {8, 8}, {8, 8}, 0.3f, 0, 0},
        {"angular over three quarters of a turn",
         Type::angular,
         4,
         four,
         explicit_locations,
         {8, 8},
         {8, 8},
         0.5f,
         0.5f + 1.5f * pi,
         0},
    };
    for (const Case& c : cases) {
        alignas(16) char block[2048];
        QX::Heap heap{block, sizeof block, 0};
        const Gradient gradient(heap, c.type, c.count, c.colors, QX::srgb_space, 0, c.locations, c.start, c.end, c.r0,
                                c.r1, c.flags);
        const std::vector<uint8_t> gpu_pixels = gpu_gradient(gradient, side, side);
        const std::vector<uint8_t> cpu_pixels = cpu_gradient(gradient, side, side);
        compare_pixels(gpu_pixels, cpu_pixels, side, side, tolerance, c.name);
    }
}

// Gradients whose colours mix in linear light or in the perceptual space of an sRGB pass:
// the GPU mixes the stops in that space and brings the result back through the sRGB
// curve's tables. The processor draws such a gradient as straight pieces in the pass's
// encoding, which here lie up to twelve steps off the curve, so the pixels are checked
// against the curve itself: within one step, for the half-float colours and the tables'
// half-float entries.
TEST(VulkanDevice, GradientsMixedInAnotherSpaceFollowTheirCurve) {
    REQUIRE_GPU();
    using QX::Fill::Gradient;
    const QXColor colors[] = {{1, 0, 0, 1}, {0.1f, 0.9f, 0.2f, 1}, {0, 0.2f, 1, 1}};
    auto linear = [](const QXColor& c) {
        return QX::float3v{QX::srgb_decode(c.red), QX::srgb_decode(c.green), QX::srgb_decode(c.blue)};
    };
    for (const uint32_t interpolation : {Gradient::interpolate_linear, Gradient::interpolate_perceptual}) {
        const bool oklab = interpolation == Gradient::interpolate_perceptual;
        alignas(16) char block[1024];
        QX::Heap heap{block, sizeof block, 0};
        const Gradient gradient(heap, Gradient::Type::axial, 3, colors, QX::srgb_space, 0, nullptr, {0, 0}, {32, 0}, 0,
                                0, interpolation << Gradient::color_interpolation_shift);
        const std::vector<uint8_t> pixels = gpu_gradient(gradient, 32, 2);
        ASSERT_EQ(pixels.size(), 32u * 2 * 4);
        int largest = 0;
        for (uint32_t x = 0; x < 32; ++x) {
            const float t = (x + 0.5f) / 32;
            const size_t i = t < 0.5f ? 0 : 1;
            const float f = (t - 0.5f * float(i)) / 0.5f;
            QX::float3v a = linear(colors[i]), b = linear(colors[i + 1]);
            if (oklab) {
                a = QX::linear_srgb_to_oklab(a);
                b = QX::linear_srgb_to_oklab(b);
            }
            QX::float3v m{a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f};
            if (oklab) m = QX::oklab_to_linear_srgb(m);
            const Pixel want{qxtest::byte_of(QX::srgb_encode(m.r)), qxtest::byte_of(QX::srgb_encode(m.g)),
                             qxtest::byte_of(QX::srgb_encode(m.b)), 255};
            const Pixel got = at(pixels, 32, x, 1);
            const int d = std::max({std::abs(got.r - want.r), std::abs(got.g - want.g), std::abs(got.b - want.b),
                                    std::abs(got.a - want.a)});
            largest = std::max(largest, d);
            EXPECT_LE(d, 1) << (oklab ? "perceptual" : "linear") << " at " << x << ": " << got << " against " << want;
        }
        std::printf("mixed in %s: largest difference %d\n", oklab ? "the perceptual space" : "linear light", largest);
    }
}

// A gradient's edge mode past its ends: repeat starts again from the first colour, mirror
// runs back, unclamped (also any mode with the third bit) runs the end colours on along
// the line through them; the pixels follow the mix at the folded parameter to within a
// step, and the processor paints the same.
TEST(VulkanDevice, GradientEdgesRepeatAndMirror) {
    REQUIRE_GPU();
    using QX::Fill::Gradient;
    const QXColor colors[] = {{1, 0.2f, 0, 1}, {0, 0.4f, 1, 1}};
    for (const uint32_t edge : {Gradient::edge_repeat, Gradient::edge_mirror, Gradient::edge_unclamped, 5u}) {
        alignas(16) char block[1024];
        QX::Heap heap{block, sizeof block, 0};
        // Over a quarter of the target from x = 4.
        const Gradient gradient(heap, Gradient::Type::axial, 2, colors, QX::srgb_space, 0, nullptr, {4, 0}, {12, 0}, 0,
                                0, edge);
        QX::Shader::GradientGlobals globals{};
        const std::vector<uint8_t> pixels = gpu_gradient(gradient, 32, 2, &globals);
        ASSERT_EQ(pixels.size(), 32u * 2 * 4);
        const QX::half4 c0 = globals.color.color0, c1 = globals.color.color1;
        for (uint32_t x = 0; x < 32; ++x) {
            const float t = (x + 0.5f - 4) / 8;
            float folded = t - std::floor(t);
            if (edge == Gradient::edge_mirror) {
                const float m = t - 2 * std::floor(t / 2);
                folded = m > 1 ? 2 - m : m;
            }
            if (edge >= Gradient::edge_unclamped) folded = t;
            expect_mix(at(pixels, 32, x, 1), c0, c1, folded, std::to_string(edge) + " at " + std::to_string(x));
        }
        compare_pixels(pixels, cpu_gradient(gradient, 32, 2), 32, 2, 1, "axial edge");
    }
}

// Every edge mode over gradients of each kind and stop form, on the GPU against the
// processor, which paints the edges pixel by pixel through the same canonical space. The
// cases reach far past both ends, where the colours of unclamped gradients leave the
// range and are clipped at the target.
TEST(VulkanDevice, GradientEdgesMatchTheProcessors) {
    REQUIRE_GPU();
    using Type = QX::Fill::Gradient::Type;
    using QX::Fill::Gradient;
    constexpr uint32_t side = 16;
    const QXColor three[] = {{0.9f, 0.2f, 0.1f, 1}, {0.3f, 0.7f, 0.3f, 1}, {0.2f, 0.3f, 0.8f, 1}};
    // One colour whose alpha runs past 1 and below 0 when unclamped: a premultiplied
    // colour brighter than its alpha has no place in the processor's bitmap.
    const QXColor translucent[] = {{0.5f, 0.4f, 0.45f, 0.9f}, {0.5f, 0.4f, 0.45f, 0.4f}};
    const double explicit_locations[] = {0.1, 0.4, 0.8};
    const double midpoints[] = {0.2, 0.25, 0.6, 0.75, 0.9, 0};
    using Case = GradientCase;
    const Case cases[] = {
        {"axial of evenly spaced stops", Type::axial, 3, three, nullptr, {5.2f, 4.1f}, {10.3f, 9}, 0, 0, 0},
        {"axial of stops at their own locations", Type::axial, 3, three, explicit_locations, {4, 8}, {12, 8}, 0, 0, 0},
        {"axial of bent stops", Type::axial, 3, three, midpoints, {4, 2}, {12, 2}, 0, 0, Gradient::stops_midpoint},
        {"axial of smooth stops", Type::axial, 3, three, nullptr, {6, 0}, {11, 0}, 0, 0, Gradient::stops_smooth},
        {"axial of translucent colours", Type::axial, 2, translucent, nullptr, {6, 0}, {10, 0}, 0, 0, 0},
        {"radial about one centre", Type::radial, 3, three, nullptr, {8, 7}, {8, 7}, 1.5f, 4.5f, 0},
        {"radial between two circles", Type::radial, 2, three, nullptr, {6, 9}, {9, 7}, 1, 4, 0},
        {"radial narrowing to a point", Type::radial, 3, three, nullptr, {5, 5}, {11, 10}, 5, 0, 0},
    };
    for (const uint32_t edge : {Gradient::edge_repeat, Gradient::edge_mirror, Gradient::edge_unclamped}) {
        for (const Case& c : cases) {
            alignas(16) char block[2048];
            QX::Heap heap{block, sizeof block, 0};
            const Gradient gradient(heap, c.type, c.count, c.colors, QX::srgb_space, 0, c.locations, c.start, c.end,
                                    c.r0, c.r1, c.flags | edge);
            const std::string name = std::string(c.name) + (edge == Gradient::edge_repeat   ? ", repeated"
                                                            : edge == Gradient::edge_mirror ? ", mirrored"
                                                                                            : ", unclamped");
            compare_pixels(gpu_gradient(gradient, side, side), cpu_gradient(gradient, side, side), side, side, 2,
                           name.c_str());
        }
    }
}

// An unclamped gradient runs its end segments on as straight lines past the stops, also
// when they are bent within; the target clips the colours.
TEST(VulkanDevice, UnclampedGradientsRunOnPastTheirStops) {
    REQUIRE_GPU();
    using QX::Fill::Gradient;
    const QXColor colors[] = {{0.4f, 0.5f, 0.45f, 1}, {0.6f, 0.45f, 0.55f, 1}};
    // The midpoint at 0.3 bends the segment within; past it the line runs on straight.
    const double locations[] = {0, 0.3, 1, 0};
    alignas(16) char block[1024];
    QX::Heap heap{block, sizeof block, 0};
    const Gradient gradient(heap, Gradient::Type::axial, 2, colors, QX::srgb_space, 0, locations, {12, 0}, {20, 0}, 0,
                            0, Gradient::edge_unclamped | Gradient::stops_midpoint);
    QX::Shader::GradientGlobals globals{};
    const std::vector<uint8_t> pixels = gpu_gradient(gradient, 32, 2, &globals);
    ASSERT_EQ(pixels.size(), 32u * 2 * 4);
    const QX::half4 c0 = globals.color.color0, c1 = globals.color.color1;
    const float exponent = -std::log(2.0f) / std::log(0.3f);
    for (uint32_t x = 0; x < 32; ++x) {
        const float t = (x + 0.5f - 12) / 8;
        const float f = t >= 0 && t <= 1 ? std::pow(t, exponent) : t;
        expect_mix(at(pixels, 32, x, 1), c0, c1, f, "at " + std::to_string(x));
    }
    compare_pixels(pixels, cpu_gradient(gradient, 32, 2), 32, 2, 2, "unclamped and bent");
}

// A two-circle gradient whose focus cannot be told from its second centre: a second
// circle too small against the first to move the focus is the point the cone narrows to,
// and centres too close to tell apart make the circles concentric. Both paint (no NaN) as
// those gradients do, on the GPU and on the processor.
TEST(VulkanDevice, TwoCircleGradientsWithTheirFocusOnTheSecondCentre) {
    REQUIRE_GPU();
    using QX::Fill::Gradient;
    constexpr uint32_t side = 16;
    const QXColor colors[] = {{0.9f, 0.2f, 0.1f, 1}, {0.3f, 0.7f, 0.3f, 1}, {0.2f, 0.3f, 0.8f, 1}};
    const float next_to_eight = std::nextafter(8.0f, 9.0f);
    struct Case {
        const char* name;
        QX::float2 start, end;
        float r0, r1;
        // What it draws as.
        QX::float2 like_start, like_end;
        float like_r0, like_r1;
    };
    const Case cases[] = {
        {"second circle of 1e-9", {5, 5}, {11, 10}, 7, 1e-9f, {5, 5}, {11, 10}, 7, 0},
        {"centres an ulp apart", {8, 8}, {next_to_eight, 8}, 7, 1, {8, 8}, {8, 8}, 7, 1},
    };
    for (const uint32_t edge : {0u, Gradient::edge_repeat}) {
        for (const Case& c : cases) {
            alignas(16) char block[2048];
            QX::Heap heap{block, sizeof block, 0};
            const Gradient gradient(heap, Gradient::Type::radial, 3, colors, QX::srgb_space, 0, nullptr, c.start, c.end,
                                    c.r0, c.r1, edge);
            const Gradient like(heap, Gradient::Type::radial, 3, colors, QX::srgb_space, 0, nullptr, c.like_start,
                                c.like_end, c.like_r0, c.like_r1, edge);
            QX::Shader::GradientGlobals globals{};
            const std::vector<uint8_t> pixels = gpu_gradient(gradient, side, side, &globals);
            for (const float term : {globals.geometry.p0, globals.geometry.p1, globals.geometry.p2})
                EXPECT_TRUE(std::isfinite(term)) << c.name;
            for (const float m : globals.geometry.matrix) EXPECT_TRUE(std::isfinite(m)) << c.name;
            const std::string name = std::string(c.name) + (edge ? ", repeated" : "");
            compare_pixels(pixels, gpu_gradient(like, side, side), side, side, 1, (name + " against its like").c_str());
            compare_pixels(pixels, cpu_gradient(gradient, side, side), side, side, 2,
                           (name + " on the processor").c_str());
        }
    }
}

// Colours mixed in linear light on a pass with a PQ, HLG or power-curve encoding: the GPU
// mixes the two linear colours and encodes the result with the pass's own curve, the one
// the processor's conversions use, not the sRGB curve of its tables.
TEST(VulkanDevice, GradientsMixedInLinearLightFollowThePassCurve) {
    REQUIRE_GPU();
    using QX::Fill::Gradient;
    const QXColor colors[] = {{0.9f, 0.1f, 0.2f, 1}, {0.1f, 0.6f, 0.9f, 1}};
    const QX::ColorSpace power_space = QX::ColorSpace::make(QX::ColorSpace::srgb, 5);
    for (const QX::ColorSpace space : {QX::pq_space, QX::hlg_space, power_space}) {
        alignas(16) char block[1024];
        QX::Heap heap{block, sizeof block, 0};
        const Gradient gradient(heap, Gradient::Type::axial, 2, colors, QX::srgb_space, 0, nullptr, {0, 0}, {32, 0}, 0,
                                0, Gradient::interpolate_linear << Gradient::color_interpolation_shift);
        auto target = Target::make(*gpu(), 32, 2, space);
        ASSERT_NE(target, nullptr);
        QX::Vulkan::Frame frame(*gpu());
        QX::Shader::GradientGlobals globals{};
        {
            QX::Vulkan::Pass pass(frame, *target, std::array<float, 4>{0, 0, 0, 0});
            QX::RenderState state = QX::Program::accumulator_gradient |
                                    QX::blend_bits(uint8_t(QX::BlendMode::source_over));
            gradient.set_fill_state(state, pass, 1);
            gradient.set_gradient(globals, 1, pass, QX::AffineTransform{});
            QX::BufferRegion fill = frame.alloc_buffer_region(sizeof globals, 4, 0);
            ASSERT_NE(fill.buffer, nullptr);
            std::memcpy(fill.data(), &globals, sizeof globals);
            pass.fill_globals = pass.binding(fill);
            bind_plane(pass, QX::Coverage::pass_rect(pass));
            pass.draw_indexed_primitives(state, pass.bounds, QX::PrimitiveType::triangle_strip,
                                         pass.device().path_quad_region(), 4, 1);
            pass.end();
        }
        const std::vector<uint8_t> pixels = drawn(frame, *target);
        ASSERT_EQ(pixels.size(), 32u * 2 * 4);
        const QX::half4 c0 = globals.color.color0, c1 = globals.color.color1;
        const uint8_t transfer = space.transfer_fn();
        int largest = 0;
        for (uint32_t x = 0; x < 32; ++x) {
            const float t = (x + 0.5f) / 32;
            auto mix = [t](QX::half a, QX::half b) { return float(a) + (float(b) - float(a)) * t; };
            const QX::float3v linear{mix(c0.r, c1.r), mix(c0.g, c1.g), mix(c0.b, c1.b)};
            QX::float3v encoded;
            if (space.transfer_type() == QX::ColorSpace::pq_transfer) {
                encoded = QX::apply_pq(linear);
            } else if (space.transfer_type() == QX::ColorSpace::hlg_transfer) {
                encoded = QX::apply_hlg(linear);
            } else {
                const auto p = QX::power_encode_params(transfer);
                encoded = {QX::power_curve(linear.r, p), QX::power_curve(linear.g, p), QX::power_curve(linear.b, p)};
            }
            const Pixel want{qxtest::byte_of(encoded.r), qxtest::byte_of(encoded.g), qxtest::byte_of(encoded.b), 255};
            const Pixel got = at(pixels, 32, x, 1);
            const int d = std::max({std::abs(got.r - want.r), std::abs(got.g - want.g), std::abs(got.b - want.b),
                                    std::abs(got.a - want.a)});
            largest = std::max(largest, d);
            EXPECT_LE(d, 1) << int(space.value) << " at " << x << ": " << got << " against " << want;
        }
        std::printf("mixed in linear light, pass space 0x%02x: largest difference %d\n", space.value, largest);
    }
}

// A gradient whose stops are bent by midpoints: the colour of each segment is the mix at
// the fraction raised to the power that puts half way at the midpoint. The processor draws
// the bend as two straight pieces, so the pixels are checked against the curve itself, to
// within one step for the GPU's single rounding of a mix of half-float colours.
TEST(VulkanDevice, GradientMidpointsBendTheirSegments) {
    REQUIRE_GPU();
    const QXColor colors[] = {{1, 0, 0, 1}, {0, 0, 1, 1}, {0, 1, 0, 1}};
    // Location, then the absolute midpoint of the segment it starts.
    const double locations[] = {0, 0.2, 0.5, 0.9, 1, 0};
    alignas(16) char block[1024];
    QX::Heap heap{block, sizeof block, 0};
    const QX::Fill::Gradient gradient(heap, QX::Fill::Gradient::Type::axial, 3, colors, QX::srgb_space, 0, locations,
                                      {0, 0}, {32, 0}, 0, 0, QX::Fill::Gradient::stops_midpoint);
    ASSERT_EQ(gradient.stop_interpolation(), QX::Fill::Gradient::stops_midpoint);
    const std::vector<uint8_t> pixels = gpu_gradient(gradient, 32, 2);
    ASSERT_EQ(pixels.size(), 32u * 2 * 4);
    for (uint32_t x = 0; x < 32; ++x) {
        const float t = (x + 0.5f) / 32;
        const bool first = t < 0.5f;
        const float f = first ? t / 0.5f : (t - 0.5f) / 0.5f;
        const float m = first ? 0.2f / 0.5f : (0.9f - 0.5f) / 0.5f;
        const float bent = std::pow(f, -std::log(2.0f) / std::log(m));
        const QXColor& a = colors[first ? 0 : 1];
        const QXColor& b = colors[first ? 1 : 2];
        const Pixel got = at(pixels, 32, x, 1);
        EXPECT_NEAR(got.r, qxtest::byte_of(float(a.red + (b.red - a.red) * bent)), 1) << x;
        EXPECT_NEAR(got.g, qxtest::byte_of(float(a.green + (b.green - a.green) * bent)), 1) << x;
        EXPECT_NEAR(got.b, qxtest::byte_of(float(a.blue + (b.blue - a.blue) * bent)), 1) << x;
        EXPECT_EQ(got.a, 255) << x;
    }
}

namespace {

// Binds a custom fill of the library's function over the rectangle as a renderer would: the
// function made for the frame, its globals, argument block and plane bound, its fill state
// added to the state word. False when the function cannot be made.
bool bind_custom_fill(QX::Vulkan::Pass& pass, QX::CustomShader::Library& library, const char* name,
                      const std::vector<QX::CustomShader::Value>& values, const QX::Rect& rect,
                      QX::RenderState& state) {
    QX::Fill::Custom fill;
    fill.closure.function = library.intern_function(name);
    for (const auto& value : values) fill.closure.args.push_back(value);
    QX::Function* compiled = fill.function(pass);
    EXPECT_NE(compiled, nullptr);
    if (!compiled) return false;
    fill.set_fill_state(state, *compiled, pass);
    QX::Shader::CustomGlobals globals{};
    std::vector<uint8_t> block(std::max<uint32_t>(compiled->info().block_size, 4));
    EXPECT_TRUE(fill.set_custom(globals, *compiled, block.data(), 1.0f, pass, QX::AffineTransform{}));
    auto bind = [&](const void* bytes, size_t size) {
        QX::BufferRegion region = pass.frame().alloc_buffer_region(size, 4, 0);
        EXPECT_NE(region.buffer, nullptr);
        if (region.buffer) std::memcpy(region.data(), bytes, size);
        return pass.binding(region);
    };
    pass.custom_globals = bind(&globals, sizeof globals);
    pass.custom_args = bind(block.data(), block.size());
    QX::Shader::PlaneGlobals plane{};
    QX::Coverage::set_plane(plane, pass, rect);
    pass.parameters = bind(&plane, sizeof plane);
    return true;
}

// Paints the pass with a custom fill of the library's function, as a renderer would, one
// quad. The number of draws the pass could encode.
size_t paint_custom(QX::Vulkan::Frame& frame, Target& target, QX::CustomShader::Library& library, const char* name,
                    std::vector<QX::CustomShader::Value> values) {
    QX::Vulkan::Pass pass(frame, target, std::array<float, 4>{0, 0, 0, 0});
    QX::RenderState state = QX::Program::accumulator_custom | QX::blend_bits(uint8_t(QX::BlendMode::source_over));
    if (!bind_custom_fill(pass, library, name, values, QX::Coverage::pass_rect(pass), state)) return 0;
    pass.draw_indexed_primitives(state, pass.bounds, QX::PrimitiveType::triangle_strip,
                                 pass.device().path_quad_region(), 4, 1);
    pass.end();
    return pass.draws_encoded();
}

// Paints an 8 x 4 target with the library's function halves(left, right) of red and blue,
// which must give red left of x = 4 and blue right of it.
void expect_halves(Target& target, QX::CustomShader::Library& library) {
    {
        QX::Vulkan::Frame frame(*gpu());
        EXPECT_EQ(paint_custom(frame, target, library, "halves",
                               {qxtest::shader_value({1, 0, 0, 1}, QX::CustomShader::float4_value_type),
                                qxtest::shader_value({0, 0, 1, 1}, QX::CustomShader::float4_value_type)}),
                  1u);
        frame.read_back(target);
        ASSERT_TRUE(frame.submit());
    }
    const auto pixels = target.pixels();
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            EXPECT_EQ(at(pixels, 8, x, y), (x < 4 ? Pixel{255, 0, 0, 255} : Pixel{0, 0, 255, 255})) << x << "," << y;
}

} // namespace

TEST(VulkanDevice, AClientLibraryInGLSLDraws) {
    REQUIRE_GPU();
    using QX::CustomShader::Library;
    auto* library =
        new Library(Library::source_text,
                    "half4 halves(float2 p, float4 left, float4 right) { return p.x < 4.0 ? left : right; }\n");
    auto target = Target::make(*gpu(), 8, 4, QX::srgb_space);
    ASSERT_NE(target, nullptr);
    expect_halves(*target, *library);

    // A library whose text does not compile draws nothing, and the device reports why.
    auto* broken = new Library(Library::source_text, "half4 broken(float2 p) { return undefined_name; }\n");
    const size_t before = gpu()->reports().size();
    {
        QX::Vulkan::Frame frame(*gpu());
        EXPECT_EQ(paint_custom(frame, *target, *broken, "broken", {}), 0u);
        EXPECT_FALSE(frame.submit());
    }
    const auto reports = gpu()->reports();
    ASSERT_GT(reports.size(), before);
    EXPECT_EQ(reports[before]["errorCode"], QX::DeviceError::shader_compile);
    EXPECT_NE(reports[before]["errorString"].get<std::string>().find("undefined_name"), std::string::npos);
    broken->release();
    library->release();
}

namespace {

// A library given as SPIR-V data: a fragment program written to the custom paint's
// interface (the argument block at its binding, the colour at location 0), compiled here,
// with its entry point named after the function.
std::string spirv_library(const std::string& glsl, const std::string& function) {
    auto words = gpu()->compile(glsl, QX::Vulkan::ShaderStage::fragment, "library.frag");
    EXPECT_TRUE(words.has_value());
    if (!words) return {};
    // "main" and a name of up to seven letters both take two words with their terminator.
    EXPECT_LE(function.size(), 7u);
    for (size_t i = 5; i < words->size();) {
        const uint32_t count = (*words)[i] >> 16;
        if (((*words)[i] & 0xffff) == 15) {
            char name[8] = {};
            std::memcpy(name, function.data(), function.size());
            std::memcpy(&(*words)[i + 3], name, 8);
        }
        i += count ? count : 1;
    }
    return std::string(reinterpret_cast<const char*>(words->data()), words->size() * 4);
}

} // namespace

TEST(VulkanDevice, AClientLibraryInSPIRVDraws) {
    REQUIRE_GPU();
    using QX::CustomShader::Library;
    const std::string halves = R"(#version 450
layout(std430, set = 0, binding = 6) readonly buffer Arguments { vec4 left; vec4 right; } arguments;
layout(location = 0) out vec4 color;
void main() { color = gl_FragCoord.x < 4.0 ? arguments.left : arguments.right; }
)";
    auto* library = new Library(Library::data, spirv_library(halves, "halves"));
    auto target = Target::make(*gpu(), 8, 4, QX::srgb_space);
    ASSERT_NE(target, nullptr);
    expect_halves(*target, *library);
    library->release();

    // Malformed or foreign data draws nothing: each is refused with a shader-compile report
    // that says why, and the frame fails without anything stopping.
    const std::string module = spirv_library(halves, "halves");
    std::string garbage = module;
    for (size_t i = 24; i < garbage.size(); i += 7) garbage[i] = char(0xa5);
    const std::string set_one = spirv_library(R"(#version 450
layout(std430, set = 1, binding = 6) readonly buffer Arguments { vec4 left; } arguments;
layout(location = 0) out vec4 color;
void main() { color = arguments.left; }
)",
                                              "halves");
    const struct {
        std::string bytes;
        const char* reason;
    } refused[] = {
        {module.substr(0, module.size() - 2), "not a whole SPIR-V module"},
        {std::string(64, '\x11'), "no SPIR-V magic number"},
        {garbage, "SPIR-V library refused for halves: "},
        {spirv_library(halves, "other"), "no fragment entry point named halves"},
        {set_one, "binds set 1"},
    };
    for (const auto& entry : refused) {
        auto* broken = new Library(Library::data, entry.bytes);
        const size_t before = gpu()->reports().size();
        {
            QX::Vulkan::Frame frame(*gpu());
            EXPECT_EQ(paint_custom(frame, *target, *broken, "halves",
                                   {qxtest::shader_value({1, 0, 0, 1}, QX::CustomShader::float4_value_type),
                                    qxtest::shader_value({0, 0, 1, 1}, QX::CustomShader::float4_value_type)}),
                      0u)
                << entry.reason;
            EXPECT_FALSE(frame.submit());
        }
        const auto reports = gpu()->reports();
        ASSERT_GT(reports.size(), before) << entry.reason;
        EXPECT_EQ(reports[before]["errorCode"], QX::DeviceError::shader_compile) << entry.reason;
        EXPECT_NE(reports[before]["errorString"].get<std::string>().find(entry.reason), std::string::npos)
            << reports[before]["errorString"];
        broken->release();
    }
}

TEST(VulkanDevice, ShadersCompileAheadOfDrawing) {
    REQUIRE_GPU();
    using QX::CustomShader::Library;
    // A library compiles whole: the broken function has a library of its own.
    auto* library = new Library(Library::source_text, "half4 tint(float2 p, float4 c) { return c; }\n");
    auto* broken = new Library(Library::source_text, "half4 broken(float2 p) { return missing_value; }\n");
    QX::CustomShader::Closure good;
    good.function = library->intern_function("tint");
    good.args.push_back(qxtest::shader_value({1, 0, 0, 1}, QX::CustomShader::float4_value_type));
    QX::ShaderError error;
    EXPECT_TRUE(QX::Vulkan::compile_shader(*gpu(), good, QX::CustomShader::Type::color, &error)) << error.description;

    QX::CustomShader::Closure bad;
    bad.function = broken->intern_function("broken");
    EXPECT_FALSE(QX::Vulkan::compile_shader(*gpu(), bad, QX::CustomShader::Type::color, &error));
    EXPECT_NE(error.description.find("missing_value"), std::string::npos) << error.description;

    // On the shared queue: each handler hears its own result.
    std::promise<std::optional<QX::ShaderError>> compiled, failed;
    QX::Vulkan::compile_shader_async(*gpu(), good, QX::CustomShader::Type::color,
                                     [&](std::optional<QX::ShaderError> e) { compiled.set_value(std::move(e)); });
    QX::Vulkan::compile_shader_async(*gpu(), bad, QX::CustomShader::Type::color,
                                     [&](std::optional<QX::ShaderError> e) { failed.set_value(std::move(e)); });
    EXPECT_FALSE(compiled.get_future().get().has_value());
    const auto failure = failed.get_future().get();
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->description.find("missing_value"), std::string::npos);
    broken->release();
    library->release();
}

TEST(VulkanDevice, ADeviceWaitsForTheCompilesQueuedOnIt) {
    REQUIRE_GPU();
    std::string reason;
    auto own = QX::Vulkan::Device::make(reason);
    ASSERT_TRUE(own) << reason;
    QX::Vulkan::enable_source_functions(*own);
    QX::Vulkan::use_pipeline_descriptions(*own);
    auto* library = new QX::CustomShader::Library(QX::CustomShader::Library::source_text,
                                                  "half4 tint(float2 p, float4 c) { return c; }\n");
    QX::CustomShader::Closure closure;
    closure.function = library->intern_function("tint");
    closure.args.push_back(qxtest::shader_value({1, 0, 0, 1}, QX::CustomShader::float4_value_type));
    // Destroying the device straight after queueing must not leave the compile a device
    // already torn down: the handler has run by the time the device is gone.
    std::atomic<int> heard{0};
    for (int i = 0; i < 3; ++i)
        QX::Vulkan::compile_shader_async(*own, closure, QX::CustomShader::Type::color,
                                         [&](std::optional<QX::ShaderError> e) { heard += e ? 100 : 1; });
    own.reset();
    EXPECT_EQ(heard.load(), 3);
    library->release();
}

TEST(VulkanDevice, BlendModesComposeOverWhatIsThere) {
    REQUIRE_GPU();
    // The fixed blends come from the pipeline descriptions (which leave copy to the shader,
    // as a copy through coverage must mix).
    struct Case {
        QX::BlendMode mode;
        Pixel result; // of premultiplied (0.2, 0, 0, 0.6) over opaque blue
    };
    const QX::half4 source = halves(0.2f, 0, 0, 0.6f);
    const float a = float(source.a), r = float(source.r);
    const Case cases[] = {
        {QX::BlendMode::source_over, {qxtest::byte_of(r), 0, qxtest::byte_of(1 - a), 255}},
        {QX::BlendMode::additive, {qxtest::byte_of(r), 0, 255, 255}},
        {QX::BlendMode::dest_out, {0, 0, qxtest::byte_of(1 - a), qxtest::byte_of(1 - a)}},
    };
    for (const Case& c : cases) {
        auto target = Target::make(*gpu(), 4, 4, QX::srgb_space);
        ASSERT_NE(target, nullptr);
        QX::Vulkan::Frame frame(*gpu());
        {
            QX::Vulkan::Pass pass(frame, *target, std::array<float, 4>{0, 0, 1, 1});
            paint(pass, QX::Rect(0, 0, 4, 4), source, c.mode);
        }
        frame.read_back(*target);
        ASSERT_TRUE(frame.submit());
        EXPECT_EQ(at(target->pixels(), 4, 2, 2), c.result) << "mode " << int(c.mode);
    }
}

TEST(VulkanDevice, ABindingPastItsBufferReadsNothing) {
    REQUIRE_GPU();
    auto target = Target::make(*gpu(), 4, 4, QX::srgb_space);
    ASSERT_NE(target, nullptr);
    QX::Vulkan::Frame frame(*gpu());
    {
        QX::Vulkan::Pass pass(frame, *target, std::array<float, 4>{0, 0, 0, 0});
        paint(pass, QX::Rect(0, 0, 4, 4), halves(1, 0, 0, 1), QX::BlendMode::source_over);
        // The same draw with its parameters moved beyond the buffer's end: it reads the
        // empty buffer, whose plane covers nothing.
        pass.parameters.offset = uint32_t(gpu()->buffer_size());
        pass.draw_indexed_primitives(QX::Program::accumulator_color |
                                         QX::blend_bits(uint8_t(QX::BlendMode::source_over)),
                                     QX::Bounds(0, 0, 4, 4), QX::PrimitiveType::triangle_strip,
                                     pass.device().path_quad_region(), 4, 1);
        pass.end();
        EXPECT_EQ(pass.draws_encoded(), 2u);
    }
    EXPECT_EQ(at(drawn(frame, *target), 4, 1, 1), (Pixel{255, 0, 0, 255}));
}

TEST(VulkanDevice, PipelinesAreMadeOnceAndPurgedOnRequest) {
    REQUIRE_GPU();
    auto target = Target::make(*gpu(), 4, 4, QX::srgb_space);
    ASSERT_NE(target, nullptr);
    auto draw = [&](float red) {
        QX::Vulkan::Frame frame(*gpu());
        {
            QX::Vulkan::Pass pass(frame, *target, std::array<float, 4>{0, 0, 0, 0});
            paint(pass, QX::Rect(0, 0, 4, 4), halves(red, 0, 0, 1), QX::BlendMode::source_over);
        }
        return at(drawn(frame, *target), 4, 1, 1);
    };
    EXPECT_EQ(draw(1), (Pixel{255, 0, 0, 255}));
    const size_t made = gpu()->pipeline_count();
    EXPECT_GE(made, 1u);
    // The same state again takes the pipeline made for it.
    EXPECT_EQ(draw(0), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(gpu()->pipeline_count(), made);
    // A forced prune drops every pipeline and pooled buffer; the next draw makes its own
    // again.
    EXPECT_FALSE(gpu()->prune_caches(true, 0));
    EXPECT_EQ(gpu()->pipeline_count(), 0u);
    EXPECT_EQ(draw(1), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(gpu()->pipeline_count(), 1u);
}

TEST(VulkanDevice, SharedBuffersComeBackAfterTheirFrame) {
    REQUIRE_GPU();
    QX::Buffer* first = nullptr;
    {
        QX::Vulkan::Frame frame(*gpu());
        QX::BufferRegion region = frame.alloc_buffer_region(100, 4, 0);
        ASSERT_NE(region.buffer, nullptr);
        first = region.buffer;
        // Regions are aligned for storage buffer offsets.
        QX::BufferRegion second = frame.alloc_buffer_region(8, 4, 0);
        EXPECT_EQ(second.buffer, first);
        EXPECT_EQ(second.offset % gpu()->storage_alignment(), 0u);
        EXPECT_GE(second.offset, 100u);
        // A request beyond the shared size gets a buffer of its own.
        QX::BufferRegion big = frame.alloc_buffer_region(gpu()->buffer_size() + 1, 4, 0);
        ASSERT_NE(big.buffer, nullptr);
        EXPECT_NE(big.buffer, first);
        EXPECT_EQ(big.offset, 0u);
        EXPECT_NE(frame.buffer_handle(frame.buffer_id(big.buffer)), VK_NULL_HANDLE);
        ASSERT_TRUE(frame.submit());
    }
    bool reused = false;
    for (int i = 0; i < 8 && !reused; ++i) {
        QX::Vulkan::Frame frame(*gpu());
        reused = frame.alloc_buffer_region(16, 4, 0).buffer == first;
        frame.submit();
    }
    EXPECT_TRUE(reused);
}

TEST(VulkanDevice, BuiltInResourcesHoldTheirTables) {
    // The tables themselves need no GPU.
    const auto noise = QX::noise_data();
    uint64_t sum = 0;
    for (size_t i = 0; i < noise.size(); ++i) {
        if (i % 4 == 3) {
            EXPECT_EQ(noise[i], 255);
            continue;
        }
        EXPECT_GE(noise[i], 3);
        EXPECT_LE(noise[i], 254);
        sum += noise[i];
    }
    EXPECT_NEAR(double(sum) / 3072, 127, 4);
    const auto distance = QX::distance_values();
    EXPECT_FLOAT_EQ(float(distance[0]), float(QX::half(0.468506f)));
    for (int c = 0; c < 16; ++c) EXPECT_NEAR(float(distance[c]), (7.5f - c) / 16, 1e-3f) << c;
    EXPECT_EQ(float(distance[4 * 16 + 8]), float(QX::half(-0.030090f)));
    EXPECT_EQ(float(distance[4 * 16 + 7]), float(QX::half(0.030075f)));
    EXPECT_EQ(float(distance[9 * 16 + 15]), -float(distance[9 * 16]));

    REQUIRE_GPU();
    EXPECT_NE(gpu()->noise_texture(), nullptr);
    EXPECT_NE(gpu()->distance_texture(), nullptr);
    ASSERT_NE(gpu()->tables_buffer(), nullptr);
    EXPECT_EQ(gpu()->tables_buffer()->length(), 16384u);
    EXPECT_NE(gpu()->builtin_image(&gpu()->engine().invalid_texture()), nullptr);
    EXPECT_NE(gpu()->builtin_image(&gpu()->engine().clear_texture()), nullptr);
    EXPECT_NE(gpu()->index_buffer(), VK_NULL_HANDLE);
}

TEST(VulkanDevice, ADrawWithoutAProgramEndsThePassWithAReport) {
    REQUIRE_GPU();
    auto target = Target::make(*gpu(), 8, 8, QX::srgb_space);
    ASSERT_NE(target, nullptr);
    const size_t before = gpu()->reports().size();
    QX::Vulkan::Frame frame(*gpu());
    {
        QX::Vulkan::Pass pass(frame, *target, std::array<float, 4>{0, 0, 0, 0});
        paint(pass, QX::Rect(0, 0, 8, 8), halves(1, 0, 0, 1), QX::BlendMode::source_over);
        // A program the device has no text for, then a draw it could make.
        pass.draw_indexed_primitives(QX::Program::path_distance, QX::Bounds(0, 0, 8, 8),
                                     QX::PrimitiveType::triangle_strip, pass.device().path_quad_region(), 4, 1);
        paint(pass, QX::Rect(0, 0, 8, 8), halves(0, 1, 0, 1), QX::BlendMode::source_over);
        pass.end();
        EXPECT_EQ(pass.draws_encoded(), 1u);
    }
    frame.read_back(*target);
    EXPECT_FALSE(frame.submit());
    // The draw before the failed one is there; the one after is not.
    EXPECT_EQ(at(target->pixels(), 8, 3, 3), (Pixel{255, 0, 0, 255}));
    const auto reports = gpu()->reports();
    ASSERT_GT(reports.size(), before);
    EXPECT_EQ(reports.back()["errorCode"], QX::DeviceError::no_pipeline);
}

TEST(VulkanDevice, ProgramsThatDoNotCompileAreReported) {
    REQUIRE_GPU();
    LogCapture log;
    std::vector<QX::DeviceError> heard;
    const uint32_t handler =
        gpu()->add_error_handler([&](const QX::DeviceError& error, const nlohmann::json&) { heard.push_back(error); });
    const auto words = gpu()->compile(QX::Vulkan::program_prelude() + "void main() { undeclared = 1; }\n",
                                      QX::Vulkan::ShaderStage::fragment, "broken.frag");
    gpu()->remove_error_handler(handler);
    EXPECT_FALSE(words.has_value());
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].code, QX::DeviceError::shader_compile);
    EXPECT_NE(heard[0].description.find("broken.frag"), std::string::npos);
    EXPECT_NE(heard[0].description.find("undeclared"), std::string::npos);
    EXPECT_TRUE(log.contains("failed to compile broken.frag"));
    // The same text, corrected, compiles.
    EXPECT_TRUE(gpu()->compile(QX::Vulkan::program_prelude() +
                                   "layout(location = 0) out vec4 c;\nvoid main() { c = vec4(parameter(0u)); }\n",
                               QX::Vulkan::ShaderStage::fragment, "fixed.frag"));
}

TEST(VulkanDevice, AbsurdAllocationsFailWithAReport) {
    REQUIRE_GPU();
    LogCapture log;
    const size_t before = gpu()->reports().size();
    EXPECT_EQ(gpu()->make_shared_buffer(uint64_t(1) << 50), nullptr);
    EXPECT_EQ(gpu()->make_image(1u << 20, 1u << 20, VK_FORMAT_R8G8B8A8_UNORM, 70, VK_IMAGE_USAGE_SAMPLED_BIT), nullptr);
    const auto reports = gpu()->reports();
    ASSERT_GE(reports.size(), before + 2);
    EXPECT_EQ(reports[before]["errorCode"], QX::DeviceError::out_of_memory);
    EXPECT_TRUE(reports[before].contains("deviceInfo"));
    EXPECT_TRUE(log.contains("unable to create buffer: 1125899906842624 bytes"));
    EXPECT_TRUE(log.contains("unable to create texture: [1048576, 1048576, 70]"));
    // A frame whose region cannot be had gives a null region rather than stopping.
    QX::Vulkan::Frame frame(*gpu());
    EXPECT_EQ(frame.alloc_buffer_region(uint64_t(1) << 50, 4, 0).buffer, nullptr);
    EXPECT_TRUE(frame.submit());
}

TEST(VulkanDevice, ALostDeviceComesBackAsACommandBufferReport) {
    REQUIRE_GPU();
    // The driver here cannot be made to lose its device, so the loss goes through the
    // device's injection point; a device of its own, as it stays lost.
    std::string reason;
    auto device = QX::Vulkan::Device::make(reason);
    ASSERT_NE(device, nullptr) << reason;
    LogCapture log;
    nlohmann::json heard;
    device->add_error_handler([&](const QX::DeviceError&, const nlohmann::json& report) { heard = report; });
    auto target = Target::make(*device, 4, 4, QX::srgb_space);
    ASSERT_NE(target, nullptr);
    device->inject_device_loss();
    {
        QX::Vulkan::Frame frame(*device, 0, 3);
        { QX::Vulkan::Pass pass(frame, *target, std::array<float, 4>{1, 1, 1, 1}); }
        EXPECT_FALSE(frame.submit());
    }
    EXPECT_TRUE(device->is_lost());
    ASSERT_TRUE(heard.is_object());
    EXPECT_EQ(heard["errorCode"], QX::DeviceError::device_lost);
    ASSERT_TRUE(heard.contains("encoders"));
    EXPECT_EQ(heard["encoders"][0]["label"], "root-layer");
    EXPECT_EQ(heard["deviceInfo"]["name"], device->name());
    EXPECT_TRUE(log.contains("command buffer error: "));
    EXPECT_TRUE(log.contains(", 3, 2, {Render.0 4x4"));
    EXPECT_TRUE(log.contains("enabling extra error reporting"));
    EXPECT_TRUE(device->debug_errors() & QX::Vulkan::Device::extra_signposts);
    // Everything after the loss fails the same way, and nothing stops.
    EXPECT_EQ(device->make_shared_buffer(64), nullptr);
    QX::Vulkan::Frame later(*device);
    EXPECT_FALSE(later.submit());
}

TEST(VulkanDevice, DescriptionsGiveTheColourTargetsState) {
    const QX::RenderState over = QX::Program::accumulator_color | QX::blend_bits(uint8_t(QX::BlendMode::source_over));
    const auto description = QX::PipelineDescription::make(over, QX::Vulkan::pass_attributes());
    ASSERT_TRUE(description);
    const auto state = QX::Vulkan::color_target_state(*description);
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->blendEnable);
    EXPECT_EQ(state->srcColorBlendFactor, VK_BLEND_FACTOR_ONE);
    EXPECT_EQ(state->dstColorBlendFactor, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(state->colorWriteMask, 15u);
    // A mode the shader blends has no fixed state for these programs.
    const auto multiply =
        QX::PipelineDescription::make(QX::Program::accumulator_color | QX::blend_bits(uint8_t(QX::BlendMode::multiply)),
                                      QX::Vulkan::pass_attributes());
    ASSERT_TRUE(multiply);
    EXPECT_FALSE(QX::Vulkan::color_target_state(*multiply));
    EXPECT_FALSE(QX::Vulkan::target_blend(*multiply));
    // The image plane reads the backdrop and blends in its program: fixed blending is off.
    const auto image =
        QX::PipelineDescription::make(QX::Program::accumulator_image | QX::blend_bits(uint8_t(QX::BlendMode::multiply)),
                                      QX::Vulkan::pass_attributes());
    ASSERT_TRUE(image);
    const auto backdrop_blend = QX::Vulkan::target_blend(*image);
    ASSERT_TRUE(backdrop_blend);
    EXPECT_FALSE(backdrop_blend->attachments[0].blendEnable);
    EXPECT_EQ(backdrop_blend->attachments[0].colorWriteMask, 15u);

    REQUIRE_GPU();
    auto target = Target::make(*gpu(), 4, 4, QX::srgb_space);
    ASSERT_NE(target, nullptr);
    const size_t before = gpu()->reports().size();
    QX::Vulkan::Frame frame(*gpu());
    {
        QX::Vulkan::Pass pass(frame, *target, std::array<float, 4>{0, 0, 0, 0});
        paint(pass, QX::Rect(0, 0, 4, 4), halves(1, 0, 0, 1), QX::BlendMode::multiply);
        pass.end();
        EXPECT_EQ(pass.draws_encoded(), 0u);
    }
    EXPECT_FALSE(frame.submit());
    const auto reports = gpu()->reports();
    ASSERT_GT(reports.size(), before);
    EXPECT_EQ(reports[before]["errorCode"], QX::DeviceError::no_pipeline);
}

namespace {

// The system library's distance gradient over two layers, the custom effect the recording
// tests queue; null when the device cannot compile it.
QX::Function* system_distance_gradient() {
    auto& system = QX::CustomShader::Library::system_library();
    QX::FunctionLibrary* functions = QX::function_library(gpu()->engine(), system);
    if (!functions) return nullptr;
    const QX::CustomShader::Value encoding = qxtest::shader_value({0.5f, 0.5f}, QX::CustomShader::float2_value_type);
    return functions->function(*system.intern_function(QX::CustomShader::distance_gradient_name),
                               QX::CustomShader::Type::two_layer, &encoding, 1);
}

} // namespace

// Every state the recording tests queue builds its pipeline in a pass with the targets
// those draws had: the coverage target, and the stencil where the pass had one. The
// custom effect's program is its function's: the recorded one draws the system
// library's distance gradient over two layers.
TEST(VulkanDevice, RecordedStatesBuildPipelines) {
    REQUIRE_GPU();
    auto topology = [](QX::RenderState state) {
        switch (QX::state_function(state)) {
        case QX::Program::path_edges: return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
        case QX::Program::path_interior: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
        default: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
        }
    };
    QX::Function* distance_gradient = system_distance_gradient();
    ASSERT_NE(distance_gradient, nullptr);

    const size_t before = gpu()->reports().size();
    for (const auto& recorded : qxtest::recorded_pipeline_states()) {
        const QX::PassAttributes attributes = qxtest::recorded_pass_attributes(recorded);
        const uint32_t targets = QX::Vulkan::pass_targets(attributes);
        EXPECT_EQ(QX::Vulkan::pass_attributes(targets).depth_stencil, attributes.depth_stencil);
        const bool custom = QX::state_function(recorded.state) == QX::Program::custom_effect;
        const QX::Function* function = custom ? distance_gradient : nullptr;
        const QX::Vulkan::PipelineKey key{recorded.state, custom ? gpu()->function_source().key(*function) : 0,
                                          topology(recorded.state), VK_FORMAT_R8G8B8A8_UNORM, targets};
        const VkPipeline pipeline = gpu()->pipeline(
            key, [&] { return QX::Vulkan::program_source(recorded.state, function, *gpu(), targets); }, 1);
        EXPECT_NE(pipeline, VK_NULL_HANDLE) << std::hex << recorded.state << " in a pass of targets " << targets;
    }
    // Every one compiled and was accepted.
    const auto reports = gpu()->reports();
    for (size_t i = before; i < reports.size(); ++i) ADD_FAILURE() << reports[i].dump();
    // The same states in the device's own passes (no coverage target) have no program.
    EXPECT_FALSE(QX::Vulkan::program_source(path_exterior_lines, nullptr, *gpu()));
    EXPECT_FALSE(QX::Vulkan::program_source(color_over_coverage, nullptr, *gpu()));
    EXPECT_FALSE(QX::Vulkan::program_source(path_distance_lines, nullptr, *gpu()));
    // A threshold with clip coverage needs the coverage target, one of a layer pass the
    // layer target; a custom effect needs its function.
    EXPECT_TRUE(QX::Vulkan::program_source(alpha_threshold, nullptr, *gpu()));
    EXPECT_FALSE(QX::Vulkan::program_source((alpha_threshold | QX::fill_flag_bit | QX::second_pass_kind_bit), nullptr,
                                            *gpu(), QX::Vulkan::PassTarget::layer));
    EXPECT_FALSE(QX::Vulkan::program_source((alpha_threshold | QX::fill_flag_bit | QX::second_pass_kind_bit), nullptr,
                                            *gpu(), QX::Vulkan::PassTarget::coverage));
    EXPECT_FALSE(QX::Vulkan::program_source(dithered_custom_effect, nullptr, *gpu()));
}

// A path's coverage added up on the GPU against the processor's antialiased fill of the
// same path. A pentagram: its middle is wound twice, which the non-zero rule covers once.
// The exterior program alone gives the exact share of every pixel; the fan of the
// interior program gives the winding at the pixel centres, which the exterior's sum
// equals wherever a pixel is wholly inside or outside.
TEST(VulkanDevice, PathCoverageMatchesTheProcessorsFill) {
    REQUIRE_GPU();
    constexpr uint32_t side = 16;
    std::vector<std::array<float, 2>> star;
    for (int k = 0; k <= 5; ++k) {
        const double angle = -M_PI / 2 + (k % 5) * 4 * M_PI / 5;
        star.push_back({float(8.0 + 7.2 * std::cos(angle)), float(8.3 + 7.2 * std::sin(angle))});
    }
    // Coverage as the GPU adds it up (green of the coverage target) with the exterior
    // quads or the interior fan.
    auto coverage = [&](bool fan, uint32_t claimed = 0) -> std::vector<float> {
        auto target = Target::make(*gpu(), side, side, QX::srgb_space);
        auto accumulated = Target::make_coverage(*gpu(), side, side);
        if (!target || !accumulated) return {};
        QX::Vulkan::Frame frame(*gpu());
        {
            QX::Vulkan::Pass pass(frame, *target, std::array<float, 4>{0, 0, 0, 0}, accumulated.get());
            const float record[13] = {1, 0, 0, 1, 0, 0, pass.device_scale[0], pass.device_scale[1], 8, 8, 0, 16, 0};
            QX::BufferRegion parameters = frame.alloc_buffer_region(sizeof record, 4, 0);
            // The line buffer: the segment count, a word of padding, then the vertices.
            // A header may claim more segments than the buffer holds (claimed): the
            // programs go no further than its end.
            const uint32_t count = claimed ? claimed : uint32_t(star.size() - 1);
            QX::BufferRegion segments = frame.alloc_buffer_region(8 * (star.size() + 1), 8, 0);
            if (!parameters.buffer || !segments.buffer) return {};
            std::memcpy(parameters.data(), record, sizeof record);
            std::memcpy(segments.data(), &count, 4);
            for (size_t i = 0; i < star.size(); ++i) std::memcpy(segments.data() + 8 * (i + 1), star[i].data(), 8);
            pass.bind_parameters(parameters);
            pass.bind_segments(segments);
            const QX::RenderState state = (fan ? QX::Program::path_interior : QX::Program::path_exterior) |
                                          (QX::RenderState(1) << 6) | QX::blend_bits(uint8_t(QX::BlendMode::additive));
            const uint32_t per_instance = fan ? 21 : 13;
            pass.draw_indexed_primitives(state, QX::Bounds(0, 0, side, side),
                                         fan ? QX::PrimitiveType::triangles : QX::PrimitiveType::triangle_strip,
                                         fan ? pass.device().path_triangle_region() : pass.device().path_quad_region(),
                                         fan ? 63 : 64, (count + per_instance - 1) / per_instance);
            pass.end();
            EXPECT_EQ(pass.draws_encoded(), 1u);
        }
        frame.read_back(*accumulated);
        if (!frame.submit()) return {};
        const std::vector<uint8_t> bytes = accumulated->pixels();
        std::vector<float> green(side * side);
        for (size_t i = 0; i < green.size(); ++i) {
            uint16_t bits;
            std::memcpy(&bits, bytes.data() + 4 * i + 2, 2);
            QX::half h;
            std::memcpy(&h, &bits, 2);
            green[i] = float(h);
        }
        return green;
    };
    const auto exterior = coverage(false), interior = coverage(true);
    EXPECT_EQ(coverage(false, 1000), exterior);
    EXPECT_EQ(coverage(true, 1000), interior);
    ASSERT_EQ(exterior.size(), size_t(side * side));
    ASSERT_EQ(interior.size(), size_t(side * side));

    // The processor's fill, in its coordinates (y up).
    auto bitmap = ::GXContext::makeBitmap(side, side, GXColorSpace::sRGB());
    ASSERT_NE(bitmap, nullptr);
    GXMutablePath path;
    for (size_t i = 0; i < star.size(); ++i) {
        const GXPoint p(star[i][0], side - star[i][1]);
        if (i == 0) path.moveTo(p);
        else path.lineTo(p);
    }
    path.closeSubpath();
    bitmap->setFillColor(GXColor::sRGB(1, 1, 1));
    bitmap->beginPath();
    bitmap->addPath(path.copy());
    bitmap->fillPath(GXPathFillRule::winding);

    int twice_wound = 0, partial = 0;
    for (uint32_t y = 0; y < side; ++y) {
        for (uint32_t x = 0; x < side; ++x) {
            const float w = exterior[y * side + x];
            const float expected = float(qxtest::pixel(*bitmap, x, side - 1 - y)[3]) / 255;
            EXPECT_NEAR(std::min(std::abs(w), 1.0f), expected, 3.0f / 255) << "pixel " << x << ", " << y;
            if (std::abs(w) > 1.9f) ++twice_wound;
            // Sums of halves: a whole pixel's is within a few steps of a whole number.
            if (std::abs(w - std::round(w)) > 1.0f / 256) {
                ++partial;
            } else {
                EXPECT_NEAR(interior[y * side + x], w, 1.0f / 128) << "pixel " << x << ", " << y;
            }
        }
    }
    EXPECT_GT(twice_wound, 0);
    EXPECT_GT(partial, 0);
}

namespace {

// The bound path's outer and inner distance ramp into the coverage, then its interior fan.
void draw_square_distance(QX::Vulkan::Pass& pass, uint32_t side, float amount) {
    bind_square_path(pass, amount);
    pass.draw_indexed_primitives(path_distance_lines, QX::Bounds(0, 0, side, side), QX::PrimitiveType::triangle_strip,
                                 pass.device().path_quad_region(), 64, 1);
    draw_square_interior(pass, side);
}

} // namespace

// The distance ramps' first draw keeps, in the coverage target's green channel, how near
// each pixel's centre lies to the path's nearest edge (1 on it, 0 from the distance amount
// on, never reaching 1), and the interior fan then adds the winding at the centre as the
// whole part: the paints over the ramps read both back. The path is a square; the
// description the pipeline is made from keeps the larger value in green.
TEST(VulkanDevice, DistanceRampsKeepTheNearestEdge) {
    const QX::RenderState distance_state = path_distance_lines;
    const auto description =
        QX::PipelineDescription::make(distance_state, QX::Vulkan::pass_attributes(QX::Vulkan::PassTarget::coverage));
    ASSERT_TRUE(description);
    const auto blend = QX::Vulkan::target_blend(*description);
    ASSERT_TRUE(blend);
    EXPECT_EQ(blend->attachments[QX::coverage_target].colorBlendOp, VK_BLEND_OP_MAX);
    EXPECT_EQ(blend->attachments[QX::coverage_target].colorWriteMask, VK_COLOR_COMPONENT_G_BIT);
    EXPECT_EQ(blend->attachments[QX::color_target].colorWriteMask, 0u);

    REQUIRE_GPU();
    constexpr uint32_t side = 16;
    constexpr float amount = 3;
    auto target = Target::make(*gpu(), side, side, QX::srgb_space);
    auto accumulated = Target::make_coverage(*gpu(), side, side);
    ASSERT_NE(target, nullptr);
    ASSERT_NE(accumulated, nullptr);
    QX::Vulkan::Frame frame(*gpu());
    {
        QX::Vulkan::Pass pass(frame, *target, std::array<float, 4>{0, 0, 0, 0}, accumulated.get());
        draw_square_distance(pass, side, amount);
        pass.end();
        EXPECT_EQ(pass.draws_encoded(), 2u);
    }
    frame.read_back(*accumulated);
    ASSERT_TRUE(frame.submit());
    const std::vector<uint8_t> bytes = accumulated->pixels();
    int ramps = 0;
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            uint16_t bits;
            std::memcpy(&bits, bytes.data() + 4 * (y * side + x) + 2, 2);
            QX::half h;
            std::memcpy(&h, &bits, 2);
            const float green = float(h), winding = std::floor(green);
            // The centre's distance to the square's outline.
            const float cx = x + 0.5f, cy = y + 0.5f;
            const bool inside = cx > 4 && cx < 12 && cy > 4 && cy < 12;
            const float dx = std::max({4 - cx, cx - 12, 0.0f}), dy = std::max({4 - cy, cy - 12, 0.0f});
            const float distance = inside ? std::min({cx - 4, 12 - cx, cy - 4, 12 - cy}) : std::hypot(dx, dy);
            const float near = std::clamp(1 - distance / amount, 0.0f, 0.99f);
            EXPECT_EQ(std::abs(winding), inside ? 1.0f : 0.0f) << x << ", " << y;
            EXPECT_NEAR(green - winding, near, 1.0f / 512) << x << ", " << y;
            ramps += near > 0 && near < 0.99f;
        }
    EXPECT_GT(ramps, 0);
}

// A paint over the outer distance reads the coverage target the pass is drawing into: the
// path distance program leaves the ramp there, the interior fan the winding, and the paint
// colours each pixel by what it finds (all of it inside the square, the ramp outside) and
// clears the coverage behind it. A second paint over the same pixels must see the cleared
// coverage, not what the first read, so it leaves the pixels as they are. The GPU keeps the
// ramp in half floats within 1/512 of the formula, so the bytes may differ by one.
TEST(VulkanDevice, PaintOverTheOuterDistanceReadsTheCoverage) {
    REQUIRE_GPU();
    constexpr uint32_t side = 16;
    constexpr float amount = 3;
    const QX::RenderState paint_state = color_over_outer_ramp;
    const QX::half4 color = halves(0.2f, 0.4f, 0.8f, 1);
    auto target = Target::make(*gpu(), side, side, QX::srgb_space);
    auto accumulated = Target::make_coverage(*gpu(), side, side);
    ASSERT_NE(target, nullptr);
    ASSERT_NE(accumulated, nullptr);
    const size_t before = gpu()->reports().size();
    QX::Vulkan::Frame frame(*gpu());
    {
        QX::Vulkan::Pass pass(frame, *target, std::array<float, 4>{0, 0, 0, 0}, accumulated.get());
        draw_square_distance(pass, side, amount);
        for (int paint = 0; paint < 2; ++paint) {
            ColorRecord colour{};
            QX::Coverage::set_plane(colour.plane, pass, QX::Rect(0, 0, side, side));
            colour.color = color;
            QX::BufferRegion region = frame.alloc_buffer_region(sizeof colour, 4, 0);
            ASSERT_NE(region.buffer, nullptr);
            std::memcpy(region.data(), &colour, sizeof colour);
            pass.bind_parameters(region);
            pass.draw_indexed_primitives(paint_state, QX::Bounds(0, 0, side, side), QX::PrimitiveType::triangle_strip,
                                         pass.device().path_quad_region(), 4, 1);
        }
        pass.end();
        EXPECT_EQ(pass.draws_encoded(), 4u);
    }
    frame.read_back(*accumulated);
    const std::vector<uint8_t> pixels = drawn(frame, *target);
    const auto reports = gpu()->reports();
    for (size_t i = before; i < reports.size(); ++i) ADD_FAILURE() << reports[i].dump();
    const std::vector<uint8_t> left = accumulated->pixels();
    int ramps = 0;
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            const float cx = x + 0.5f, cy = y + 0.5f;
            const bool inside = cx > 4 && cx < 12 && cy > 4 && cy < 12;
            const float dx = std::max({4 - cx, cx - 12, 0.0f}), dy = std::max({4 - cy, cy - 12, 0.0f});
            const float c = inside ? 1.0f : std::clamp(1 - std::hypot(dx, dy) / amount, 0.0f, 0.99f);
            const Pixel want{qxtest::byte_of(float(color.r) * c), qxtest::byte_of(float(color.g) * c),
                             qxtest::byte_of(float(color.b) * c), qxtest::byte_of(float(color.a) * c)};
            const Pixel got = at(pixels, side, x, y);
            EXPECT_NEAR(got.r, want.r, 1) << x << ", " << y;
            EXPECT_NEAR(got.g, want.g, 1) << x << ", " << y;
            EXPECT_NEAR(got.b, want.b, 1) << x << ", " << y;
            EXPECT_NEAR(got.a, want.a, 1) << x << ", " << y;
            ramps += c > 0 && c < 0.99f;
            // The paint leaves the path's coverage at nothing.
            uint16_t green;
            std::memcpy(&green, left.data() + 4 * (y * side + x) + 2, 2);
            EXPECT_EQ(green & 0x7fff, 0) << x << ", " << y;
        }
    EXPECT_GT(ramps, 0);
}

// A pass with a stencil target beside its coverage: the interior fan of a square adds its
// winding and marks the square in the stencil with the reference. A red paint over the
// filled coverage that passes only where the stencil differs from it finds nothing to
// colour (and leaves the square's coverage); a green one that passes only where it equals
// it then colours the square. Without the stencil test the red paint would take the
// square and clear its coverage before the green one.
// The same with the coverage and stencil targets the pass makes itself when asked for them.
TEST(VulkanDevice, StencilModesTestAndMarkThePassesStencil) {
    REQUIRE_GPU();
    for (const bool made : {false, true}) {
        SCOPED_TRACE(made ? "targets made by the pass" : "targets given");
        constexpr uint32_t side = 16;
        auto target = Target::make(*gpu(), side, side, QX::srgb_space);
        auto accumulated = made ? nullptr : Target::make_coverage(*gpu(), side, side);
        auto stencil = made ? nullptr : Target::make_stencil(*gpu(), side, side);
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(made || (accumulated && stencil));
        const size_t before = gpu()->reports().size();
        QX::Vulkan::Frame frame(*gpu());
        {
            QX::Vulkan::Pass pass(frame, *target, std::array<float, 4>{0, 0, 0, 0}, accumulated.get(), stencil.get());
            if (made)
                EXPECT_TRUE(pass.set_extra_attachments(QX::Vulkan::Pass::ExtraAttachments::coverage |
                                                       QX::Vulkan::Pass::ExtraAttachments::stencil));
            EXPECT_EQ(pass.depth_stencil, QX::DepthStencilFormat::stencil);
            bind_square_path(pass, 3);
            pass.stencil_mode = QX::StencilMode::mark;
            pass.stencil_reference = 1;
            draw_square_interior(pass, side);
            const struct {
                uint8_t mode;
                QX::half4 color;
            } paints[] = {{QX::StencilMode::not_equal, halves(1, 0, 0, 1)},
                          {QX::StencilMode::equal, halves(0, 1, 0, 1)}};
            for (const auto& paint : paints) {
                ColorRecord colour{};
                QX::Coverage::set_plane(colour.plane, pass, QX::Rect(0, 0, side, side));
                colour.color = paint.color;
                QX::BufferRegion region = frame.alloc_buffer_region(sizeof colour, 4, 0);
                ASSERT_NE(region.buffer, nullptr);
                std::memcpy(region.data(), &colour, sizeof colour);
                pass.bind_parameters(region);
                pass.stencil_mode = paint.mode;
                pass.draw_indexed_primitives(color_over_coverage, QX::Bounds(0, 0, side, side),
                                             QX::PrimitiveType::triangle_strip, pass.device().path_quad_region(), 4, 1);
            }
            pass.end();
            EXPECT_EQ(pass.draws_encoded(), 3u);
        }
        const std::vector<uint8_t> pixels = drawn(frame, *target);
        const auto reports = gpu()->reports();
        for (size_t i = before; i < reports.size(); ++i) ADD_FAILURE() << reports[i].dump();
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x) {
                const bool inside = x >= 4 && x < 12 && y >= 4 && y < 12;
                EXPECT_EQ(at(pixels, side, x, y), inside ? (Pixel{0, 255, 0, 255}) : (Pixel{0, 0, 0, 0}))
                    << x << ", " << y;
            }
    }
}

// A threshold over a layer's texture on the GPU against the processor's: the source's red
// rises across the columns and falls down the rows, and both paint the effect's colour
// where it lies within the range, antialiased at its edges the same way. The component is
// red: the effect takes every texture with alpha for one of alpha only, so it would read
// red for alpha anyway.
TEST(VulkanDevice, AlphaThresholdMatchesTheProcessors) {
    REQUIRE_GPU();
    constexpr uint32_t side = 16;
    // Opaque, red the product of two ramps.
    auto red_at = [](uint32_t x, uint32_t y) { return uint8_t(std::lround(255.0 * (x / 15.0) * (1 - y / 30.0))); };
    // Two-sided, then one-sided.
    for (const QX::Point2f range : {QX::Point2f{0.3f, 0.7f}, QX::Point2f{0.45f, INFINITY}}) {
        QX::AlphaThresholdEffect effect;
        effect.component = 0;
        effect.range = range;
        effect.color = QX::Fill::Color{QX::half(0.2f), QX::half(0.6f), QX::half(0.4f), QX::half(1.0f),
                                       QX::half(0.0f), QX::half(0.0f), std::nullopt};

        std::vector<uint8_t> source(side * side * 4);
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x) {
                uint8_t* p = source.data() + (y * side + x) * 4;
                p[0] = red_at(x, y);
                p[1] = p[2] = 40;
                p[3] = 255;
            }
        const std::vector<uint8_t> gpu_pixels = gpu_effect(effect, side, source);
        ASSERT_EQ(gpu_pixels.size(), side * side * 4);

        auto bitmap = ::GXContext::makeBitmap(side, side, GXColorSpace::sRGB());
        ASSERT_NE(bitmap, nullptr);
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x) {
                // Blue, green, red, alpha.
                uint8_t* p = bitmap->data() + y * bitmap->bytesPerRow() + 4 * x;
                p[2] = red_at(x, y);
                p[0] = p[1] = 40;
                p[3] = 255;
            }
        {
            QX::GXContext context(*bitmap, QX::srgb_space, 1);
            QX::apply_component_threshold(context, effect.component, effect.range, effect.color);
        }
        int painted = 0, edges = 0;
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x) {
                const Pixel g = at(gpu_pixels, side, x, y);
                const auto c = qxtest::pixel(*bitmap, x, side - 1 - y);
                EXPECT_LE(qxtest::difference({g.r, g.g, g.b, g.a}, c), 3)
                    << "pixel " << x << ", " << y << ": " << g << " against alpha " << c[3];
                painted += g.a > 250;
                edges += g.a > 5 && g.a < 250;
            }
        EXPECT_GT(painted, 0);
        EXPECT_GT(edges, 0);
    }
}

namespace {

// Draws an alpha effect over a square layer of the given premultiplied RGBA pixels on the
// GPU, and on the processor over a bitmap of the same pixels; gives both, rows top first.
template <typename Effect>
std::pair<std::vector<uint8_t>, std::vector<uint8_t>> effect_on_both(const Effect& effect, uint32_t side,
                                                                     const std::vector<uint8_t>& source) {
    std::pair<std::vector<uint8_t>, std::vector<uint8_t>> result;
    result.first = gpu_effect(effect, side, source);

    auto bitmap = ::GXContext::makeBitmap(side, side, GXColorSpace::sRGB());
    EXPECT_NE(bitmap, nullptr);
    if (!bitmap) return result;
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            // Blue, green, red, alpha.
            const uint8_t* s = source.data() + (y * side + x) * 4;
            uint8_t* p = bitmap->data() + y * bitmap->bytesPerRow() + 4 * x;
            p[0] = s[2];
            p[1] = s[1];
            p[2] = s[0];
            p[3] = s[3];
        }
    {
        QX::GXContext context(*bitmap, QX::srgb_space, 1);
        effect.render(context);
    }
    result.second.resize(size_t(side) * side * 4);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            const auto c = qxtest::pixel(*bitmap, x, side - 1 - y);
            for (int k = 0; k < 4; ++k) result.second[(size_t(y) * side + x) * 4 + k] = uint8_t(c[k]);
        }
    return result;
}

} // namespace

// A gradient map over a layer on the GPU against the processor's table of the same
// gradient: red rising across the columns is mapped through three stops between 0.1 and
// 0.9. The processor's table rounds each entry once; the GPU mixes half-float colours.
TEST(VulkanDevice, AlphaGradientMatchesTheProcessors) {
    REQUIRE_GPU();
    constexpr uint32_t side = 16;
    alignas(16) char block[1024];
    QX::Heap heap{block, sizeof block, 0};
    const QXColor colors[] = {{0.1f, 0.2f, 0.9f, 1}, {0.9f, 0.8f, 0.1f, 1}, {0.3f, 0.7f, 0.3f, 1}};
    QX::AlphaGradientEffect effect;
    effect.component = 0;
    effect.range = {0.1f, 0.9f};
    effect.gradient = QX::Fill::Gradient(heap, QX::Fill::Gradient::Type::alpha, 3, colors, QX::srgb_space, 0, nullptr,
                                         {0, 0}, {0, 0}, 0, 0, 0);
    std::vector<uint8_t> source(side * side * 4);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            uint8_t* p = source.data() + (y * side + x) * 4;
            p[0] = uint8_t(x * 16 + y);
            p[1] = p[2] = 30;
            p[3] = 255;
        }
    const auto [gpu_pixels, cpu_pixels] = effect_on_both(effect, side, source);
    compare_pixels(gpu_pixels, cpu_pixels, side, side, 1, "gradient map");

    // Through a clip mask of half inside the square and nothing outside: the processor's
    // pixels times the mask, within a step more for the second rounding.
    const std::vector<uint8_t> clipped = gpu_effect(effect, side, source, 0.5f);
    std::vector<uint8_t> expected(cpu_pixels.size());
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x)
            for (int k = 0; k < 4; ++k) {
                const size_t i = (size_t(y) * side + x) * 4 + k;
                expected[i] = uint8_t(std::lround(cpu_pixels[i] * square_clip(x, y, 0.5f)));
            }
    compare_pixels(clipped, expected, side, side, 2, "clipped gradient map");
}

// The glass highlight over a soft disc on the GPU against the processor's: the rim where
// the distance the alpha gives lies within the height, lit from one side. Both shade the
// same 2 x 2 blocks with the same slope and the same blurred surface direction; they
// differ by the precision of the blur and of the half-float values the GPU reads.
TEST(VulkanDevice, GlassHighlightMatchesTheProcessors) {
    REQUIRE_GPU();
    constexpr uint32_t side = 24;
    QX::GlassHighlightEffect effect;
    effect.color = QX::Fill::Color{QX::half(0.9f), QX::half(0.95f), QX::half(1.0f), QX::half(1.0f),
                                   QX::half(0.0f), QX::half(0.0f),  std::nullopt};
    effect.range = {0, 6};
    effect.offset = 6;
    effect.height = 4;
    effect.angle = 0.6f;
    effect.spread = 1.2f;
    effect.bias = 0.6f;
    effect.curvature = 0.3f;
    std::vector<uint8_t> source(side * side * 4);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            const float r = std::hypot(x + 0.5f - 12.0f, y + 0.5f - 11.0f);
            const uint8_t a = uint8_t(std::lround(255 * std::clamp((9.0f - r) / 6.0f, 0.0f, 1.0f)));
            uint8_t* p = source.data() + (y * side + x) * 4;
            p[0] = p[1] = p[2] = p[3] = a;
        }
    auto lit = [](const std::vector<uint8_t>& pixels) {
        int count = 0;
        for (size_t i = 3; i < pixels.size(); i += 4) count += pixels[i] > 128;
        return count;
    };
    const auto [gpu_pixels, cpu_pixels] = effect_on_both(effect, side, source);
    EXPECT_GT(lit(gpu_pixels), 0);
    compare_pixels(gpu_pixels, cpu_pixels, side, side, 2, "glass highlight");

    // The same disc with its direction stored as bytes in green and blue (2 x byte - 1,
    // x right and y up, pointing out of the disc) and its ramp in red, opaque throughout.
    effect.distance_gradient = QX::DistanceGradient::stored;
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            const float dx = x + 0.5f - 12.0f, dy = 11.0f - (y + 0.5f), r = std::hypot(dx, dy);
            uint8_t* p = source.data() + (y * side + x) * 4;
            p[0] = uint8_t(std::lround(255 * std::clamp((9.0f - r) / 6.0f, 0.0f, 1.0f)));
            p[1] = uint8_t(std::lround(127.5f + 127.5f * dx / r));
            p[2] = uint8_t(std::lround(127.5f + 127.5f * dy / r));
            p[3] = 255;
        }
    const auto [stored_gpu, stored_cpu] = effect_on_both(effect, side, source);
    EXPECT_GT(lit(stored_gpu), 0);
    compare_pixels(stored_gpu, stored_cpu, side, side, 2, "glass highlight of a stored direction");
}

// The glass displacement has no form on the processor; its map is checked against what
// it encodes. A layer whose red rises across the columns, with a stored direction
// pointing right (green 1, blue 0, as values), under a range and offset that make the
// distance 1 - red and a height of 1: the move is as strong as red, turned by the angle 0
// to point left, and the mask offset far below covers every pixel. Red holds
// 0.5 + move.x / 2, green 0.5 + move.y / 2, alpha the cover.
TEST(VulkanDevice, GlassDisplacementEncodesItsMove) {
    REQUIRE_GPU();
    constexpr uint32_t side = 16;
    QX::GlassDisplacementEffect effect;
    effect.range = {0, 1};
    effect.offset = 1;
    effect.height = 1;
    effect.curvature = 0;
    effect.angle = 0;
    effect.mask_offset = -10;
    effect.distance_gradient = QX::DistanceGradient::stored_float;
    std::vector<uint8_t> source(side * side * 4);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            uint8_t* p = source.data() + (y * side + x) * 4;
            p[0] = uint8_t(x * 17);
            p[1] = 255;
            p[2] = 0;
            p[3] = 255;
        }
    const std::vector<uint8_t> pixels = gpu_effect(effect, side, source);
    ASSERT_EQ(pixels.size(), side * side * 4);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            const float strength = float(x * 17) / 255;
            const Pixel got = at(pixels, side, x, y);
            EXPECT_NEAR(got.r, qxtest::byte_of(0.5f - 0.5f * strength), 1) << x << ", " << y;
            EXPECT_NEAR(got.g, 128, 1) << x << ", " << y;
            EXPECT_EQ(got.b, 0) << x << ", " << y;
            EXPECT_EQ(got.a, 255) << x << ", " << y;
        }
}

namespace {

// Draws a custom effect over a square layer of the given RGBA pixels, through the whole
// target, and gives what the target holds afterwards; with a clip alpha through the clip
// mask of clip_to_square.
std::vector<uint8_t> gpu_custom_effect(const QX::CustomEffect& effect, uint32_t side,
                                       const std::vector<uint8_t>& source,
                                       std::optional<float> clip_alpha = std::nullopt) {
    auto target = Target::make(*gpu(), side, side, QX::srgb_space);
    EXPECT_NE(target, nullptr);
    if (!target) return {};
    auto coverage = clip_alpha ? Target::make_coverage(*gpu(), side, side) : nullptr;
    QX::Vulkan::Frame frame(*gpu());
    {
        QX::Vulkan::Pass pass(frame, *target, std::array<float, 4>{0, 0, 0, 0}, coverage.get());
        if (clip_alpha) clip_to_square(pass, side, *clip_alpha);
        const QX::Texture* texture =
            frame.add_texture(&source, side, side, VK_FORMAT_R8G8B8A8_UNORM, source, QX::srgb_space);
        EXPECT_NE(texture, nullptr);
        // The texture's unit square onto the pass's pixels; sampled within half a texel of
        // its edges.
        const float inset = 0.5f / side;
        effect.render(pass, nullptr, QX::Rect(0, 0, side, side), {0, 0}, texture, QX::InterpolationMode(0),
                      QX::AffineTransform{double(side), 0, 0, double(side), 0, 0},
                      QX::Rect(inset, inset, 1 - 2 * inset, 1 - 2 * inset), clip_alpha.has_value(), 1,
                      QX::BlendMode::source_over);
        pass.end();
        EXPECT_EQ(pass.draws_encoded(), clip_alpha ? 3u : 1u);
    }
    return drawn(frame, *target);
}

} // namespace

// A custom effect of the system library's distance gradient over a soft disc, on the GPU
// against the processor: coverage in red, the blurred direction across the rim in green
// and blue, opaque wherever the disc shows. Red and alpha are exact; the direction's
// bytes may differ by a step, as both blur in single precision but sum in different
// orders (here they come out equal).
TEST(VulkanDevice, CustomEffectOfTheDistanceGradientMatchesTheProcessors) {
    REQUIRE_GPU();
    constexpr uint32_t side = 32;
    std::vector<uint8_t> source(side * side * 4);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            const float r = std::hypot(x + 0.5f - 16.0f, y + 0.5f - 15.0f);
            const uint8_t a = uint8_t(std::lround(255 * std::clamp((11.0f - r) / 4.0f, 0.0f, 1.0f)));
            uint8_t* p = source.data() + (y * side + x) * 4;
            p[0] = p[1] = p[2] = p[3] = a;
        }
    const QX::CustomShader::Closure closure =
        qxtest::system_closure("distanceGradient",
                               {qxtest::shader_value({0.5f, 0.5f}, QX::CustomShader::float2_value_type)});
    const QX::CustomEffect effect(closure, nullptr, {0, 0}, {0, 0}, QX::Rect(), 0);
    auto draw = [&](const QX::CustomEffect& drawn_effect) { return gpu_custom_effect(drawn_effect, side, source); };
    const std::vector<uint8_t> gpu_pixels = draw(effect);
    ASSERT_EQ(gpu_pixels.size(), side * side * 4);

    auto bitmap = ::GXContext::makeBitmap(side, side, GXColorSpace::sRGB());
    ASSERT_NE(bitmap, nullptr);
    for (uint32_t y = 0; y < side; ++y)
        std::memcpy(bitmap->data() + y * bitmap->bytesPerRow(), source.data() + y * side * 4, side * 4);
    {
        QX::GXContext context(*bitmap, QX::srgb_space, 1);
        effect.render(context);
    }
    int shown = 0, largest = 0;
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            const Pixel g = at(gpu_pixels, side, x, y);
            // Memory is blue, green, red, alpha by row from the top.
            const uint8_t* c = bitmap->data() + y * bitmap->bytesPerRow() + 4 * x;
            const Pixel p{c[2], c[1], c[0], c[3]};
            EXPECT_EQ(g.r, p.r) << x << ", " << y;
            EXPECT_EQ(g.a, p.a) << x << ", " << y;
            EXPECT_LE(std::abs(g.g - p.g), 1) << x << ", " << y << ": " << g << " against " << p;
            EXPECT_LE(std::abs(g.b - p.b), 1) << x << ", " << y << ": " << g << " against " << p;
            largest = std::max({largest, std::abs(g.g - p.g), std::abs(g.b - p.b)});
            shown += g.a == 255;
        }
    EXPECT_GT(shown, 0);
    std::printf("distance gradient: largest difference %d\n", largest);

    // Dithered, each colour moves by the noise at its pixel, a step at most and never past
    // the alpha.
    const std::vector<uint8_t> dithered =
        draw(QX::CustomEffect(closure, nullptr, {0, 0}, {0, 0}, QX::Rect(), QX::CustomEffect::dither));
    ASSERT_EQ(dithered.size(), gpu_pixels.size());
    int moved = 0;
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            const Pixel d = at(dithered, side, x, y), g = at(gpu_pixels, side, x, y);
            EXPECT_EQ(d.a, g.a) << x << ", " << y;
            EXPECT_LE(std::max({std::abs(d.r - g.r), std::abs(d.g - g.g), std::abs(d.b - g.b)}), 1)
                << x << ", " << y << ": " << d << " against " << g;
            EXPECT_LE(std::max({d.r, d.g, d.b}), d.a) << x << ", " << y;
            moved += !(d == g);
        }
    EXPECT_GT(moved, 0);

    // Through a clip mask of a quarter inside the square and nothing outside: the
    // processor's pixels times the mask, within a step for the second rounding.
    const std::vector<uint8_t> clipped = gpu_custom_effect(effect, side, source, 0.25f);
    ASSERT_EQ(clipped.size(), gpu_pixels.size());
    int inside = 0;
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            const uint8_t* c = bitmap->data() + y * bitmap->bytesPerRow() + 4 * x;
            const float mask = square_clip(x, y, 0.25f);
            const Pixel want{uint8_t(std::lround(c[2] * mask)), uint8_t(std::lround(c[1] * mask)),
                             uint8_t(std::lround(c[0] * mask)), uint8_t(std::lround(c[3] * mask))};
            const Pixel got = at(clipped, side, x, y);
            EXPECT_LE(std::max({std::abs(got.r - want.r), std::abs(got.g - want.g), std::abs(got.b - want.b),
                                std::abs(got.a - want.a)}),
                      1)
                << x << ", " << y << ": " << got << " against " << want;
            inside += mask > 0 && got.a > 0;
        }
    EXPECT_GT(inside, 0);
}

// Work waiting for a frame runs once its command buffer was taken and once it ran: in
// that order, once each, a failed frame's completed work with the failure. Completions
// of other frames leave it waiting, and the completed frame number never goes back.
TEST(VulkanDevice, FrameContinuationsRunOnceForTheirFrame) {
    REQUIRE_GPU();
    std::string reason;
    auto device = QX::Vulkan::Device::make(reason);
    ASSERT_NE(device, nullptr) << reason;
    using Type = QX::Vulkan::Device::ContinuationType;
    auto target = Target::make(*device, 4, 4, QX::srgb_space);
    ASSERT_NE(target, nullptr);
    std::vector<std::string> events;
    {
        QX::Vulkan::Frame frame(*device);
        { QX::Vulkan::Pass pass(frame, *target, std::array<float, 4>{1, 1, 1, 1}); }
        frame.add_scheduled_handler([&] { events.push_back("scheduled"); });
        frame.add_completed_handler(
            [&](const QX::DeviceError* error) { events.push_back(error ? "failed" : "completed"); });
        frame.add_completed_handler([&](const QX::DeviceError*) { events.push_back("completed again"); });
        EXPECT_EQ(device->continuation_count(), 3u);
        ASSERT_TRUE(frame.submit());
        EXPECT_EQ(device->completed_frame(), frame.number());
    }
    // The completed work runs after the scheduled work, in no particular order.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], "scheduled");
    std::sort(events.begin() + 1, events.end());
    EXPECT_EQ(events, (std::vector<std::string>{"scheduled", "completed", "completed again"}));
    EXPECT_EQ(device->continuation_count(), 0u);

    // Directly: two for frame 1005 and one for 1006; 1007 completes first, then 1005.
    int first = 0, second = 0, other = 0;
    device->add_frame_continuation(1005, Type::completed, [&](const QX::DeviceError*) { ++first; });
    device->add_frame_continuation(1006, Type::completed, [&](const QX::DeviceError*) { ++other; });
    device->add_frame_continuation(1005, Type::completed, [&](const QX::DeviceError*) { ++second; });
    device->dispatch_frame_continuation(1007, Type::completed, nullptr);
    EXPECT_EQ(device->completed_frame(), 1007u);
    device->dispatch_frame_continuation(1005, Type::scheduled, nullptr);
    EXPECT_EQ(first + second, 0) << "a scheduled notice runs no completed work";
    device->dispatch_frame_continuation(1005, Type::completed, nullptr);
    device->dispatch_frame_continuation(1005, Type::completed, nullptr);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(other, 0);
    EXPECT_EQ(device->completed_frame(), 1007u) << "a late completion does not take the number back";
    EXPECT_EQ(device->continuation_count(), 1u);

    // A frame the GPU fails hands its failure on; the device stays lost, so this goes last.
    device->inject_device_loss();
    int32_t failure = QX::DeviceError::none;
    bool scheduled = false;
    {
        QX::Vulkan::Frame frame(*device);
        frame.add_scheduled_handler([&] { scheduled = true; });
        frame.add_completed_handler([&](const QX::DeviceError* error) { failure = error ? error->code : -1; });
        EXPECT_FALSE(frame.submit());
    }
    EXPECT_TRUE(scheduled);
    EXPECT_EQ(failure, QX::DeviceError::device_lost);
}

// A pass that starts from nothing worth keeping draws what its draws cover; transient
// coverage and stencil targets are cleared only when a draw reads them and are not
// written back, except while the pass stops for a copy of the coverage a paint reads.
TEST(VulkanDevice, DontCareActionsKeepWhatTheDrawsCover) {
    REQUIRE_GPU();
    constexpr uint32_t side = 16;
    auto target = Target::make(*gpu(), side, side, QX::srgb_space);
    auto coverage = Target::make_coverage(*gpu(), side, side);
    auto stencil = Target::make_stencil(*gpu(), side, side);
    ASSERT_TRUE(target && coverage && stencil);
    const size_t before = gpu()->reports().size();
    {
        QX::Vulkan::Frame frame(*gpu());
        { QX::Vulkan::Pass fill(frame, *target, std::array<float, 4>{0, 0, 1, 1}); }
        QX::Vulkan::Pass pass(frame, *target);
        EXPECT_EQ(pass.initial_state(), QX::Vulkan::Pass::InitialState::load);
        pass.set_initial_state(QX::Vulkan::Pass::InitialState::dont_care);
        paint(pass, QX::Rect(0, 0, side, side), halves(1, 0, 0, 1), QX::BlendMode::source_over);
        pass.end();
        EXPECT_EQ(pass.color_actions().load, VK_ATTACHMENT_LOAD_OP_DONT_CARE);
        EXPECT_EQ(pass.color_actions().store, VK_ATTACHMENT_STORE_OP_STORE);
        const std::vector<uint8_t> pixels = drawn(frame, *target);
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x) EXPECT_EQ(at(pixels, side, x, y), (Pixel{255, 0, 0, 255}));
    }

    // The square's winding added into the coverage, marking the stencil.
    auto mark_square = [&](QX::Vulkan::Pass& pass, bool transient) {
        coverage->set_transient(transient);
        stencil->set_transient(transient);
        bind_square_path(pass, 3);
        pass.stencil_mode = QX::StencilMode::mark;
        pass.stencil_reference = 1;
        draw_square_interior(pass, side);
    };
    // Targets the caller reads back keep their actions; transient ones are not kept, and
    // not cleared when nothing reads them: the stencil here is only written, the coverage
    // added into (which reads it).
    for (bool transient : {false, true}) {
        QX::Vulkan::Frame frame(*gpu());
        QX::Vulkan::Pass pass(frame, *target, std::array<float, 4>{0, 0, 0, 0}, coverage.get(), stencil.get());
        mark_square(pass, transient);
        pass.end();
        const auto clear = transient ? VK_ATTACHMENT_LOAD_OP_DONT_CARE : VK_ATTACHMENT_LOAD_OP_CLEAR;
        const auto store = transient ? VK_ATTACHMENT_STORE_OP_DONT_CARE : VK_ATTACHMENT_STORE_OP_STORE;
        EXPECT_EQ(pass.coverage_actions().load, VK_ATTACHMENT_LOAD_OP_CLEAR) << transient;
        EXPECT_EQ(pass.coverage_actions().store, store) << transient;
        EXPECT_EQ(pass.stencil_actions().load, clear) << transient;
        EXPECT_EQ(pass.stencil_actions().store, store) << transient;
        EXPECT_TRUE(frame.submit());
    }

    // Paints that read the transient coverage and test the stencil: both are cleared, and
    // the picture is the one of targets kept whole.
    for (bool transient : {false, true}) {
        QX::Vulkan::Frame frame(*gpu());
        QX::Vulkan::Pass pass(frame, *target, std::array<float, 4>{0, 0, 0, 0}, coverage.get(), stencil.get());
        mark_square(pass, transient);
        for (const QX::Rect& area : {QX::Rect(0, 0, side, 8), QX::Rect(0, 8, side, 8)}) {
            ColorRecord colour{};
            QX::Coverage::set_plane(colour.plane, pass, area);
            colour.color = halves(0, 1, 0, 1);
            QX::BufferRegion region = frame.alloc_buffer_region(sizeof colour, 4, 0);
            ASSERT_NE(region.buffer, nullptr);
            std::memcpy(region.data(), &colour, sizeof colour);
            pass.bind_parameters(region);
            pass.stencil_mode = QX::StencilMode::equal;
            pass.draw_indexed_primitives(color_over_coverage, QX::Bounds(area), QX::PrimitiveType::triangle_strip,
                                         pass.device().path_quad_region(), 4, 1);
        }
        pass.end();
        EXPECT_EQ(pass.draws_encoded(), 3u);
        EXPECT_EQ(pass.coverage_actions().load, VK_ATTACHMENT_LOAD_OP_CLEAR);
        EXPECT_EQ(pass.stencil_actions().load, VK_ATTACHMENT_LOAD_OP_CLEAR);
        EXPECT_EQ(pass.coverage_actions().store,
                  transient ? VK_ATTACHMENT_STORE_OP_DONT_CARE : VK_ATTACHMENT_STORE_OP_STORE);
        const std::vector<uint8_t> pixels = drawn(frame, *target);
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x) {
                const bool inside = x >= 4 && x < 12 && y >= 4 && y < 12;
                EXPECT_EQ(at(pixels, side, x, y), inside ? (Pixel{0, 255, 0, 255}) : (Pixel{0, 0, 0, 0}))
                    << x << ", " << y << (transient ? " transient" : "");
            }
    }
    const auto reports = gpu()->reports();
    for (size_t i = before; i < reports.size(); ++i) ADD_FAILURE() << reports[i].dump();
}

// A copy into a space of other primaries is drawn on the device with the pipeline
// descriptions too: sRGB red becomes Display P3's, as the processor converts it.
TEST(VulkanDevice, CopiesIntoOtherSpacesDrawOnTheSharedDevice) {
    REQUIRE_GPU();
    const std::vector<uint8_t> red = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
    std::shared_ptr<QX::Vulkan::SharedBuffer> read;
    const size_t before = gpu()->reports().size();
    {
        QX::Vulkan::Frame frame(*gpu());
        QX::BufferRegion region = frame.alloc_buffer_region(red.size(), 4, 0);
        ASSERT_NE(region.buffer, nullptr);
        std::memcpy(region.data(), red.data(), red.size());
        QX::Vulkan::TextureRef source =
            frame.texture_from_buffer(region, 8, VK_FORMAT_R8G8B8A8_UNORM, 70, 2, 2, QX::srgb_space);
        ASSERT_NE(source, nullptr);
        QX::Vulkan::TextureRef converted = frame.copy_texture(source, QX::display_p3_space, 0);
        ASSERT_NE(converted, nullptr);
        read = frame.read_texture(*converted, 0);
        ASSERT_NE(read, nullptr);
        ASSERT_TRUE(frame.submit());
    }
    const auto reports = gpu()->reports();
    for (size_t i = before; i < reports.size(); ++i) ADD_FAILURE() << reports[i].dump();
    const QX::float3v want =
        QX::ColorSpace::Conversion(QX::srgb_space, 1, QX::display_p3_space, 1)(QX::float3v{1, 0, 0});
    const uint8_t* got = read->contents();
    for (int pixel = 0; pixel < 4; ++pixel) {
        EXPECT_NEAR(got[4 * pixel + 0], qxtest::byte_of(want.r), 1);
        EXPECT_NEAR(got[4 * pixel + 1], qxtest::byte_of(want.g), 1);
        EXPECT_NEAR(got[4 * pixel + 2], qxtest::byte_of(want.b), 1);
        EXPECT_EQ(got[4 * pixel + 3], 255);
    }
}

namespace {

// Six squares side by side, green painted over and red added alternately, and a
// translucent blue paint over everything.
void paint_squares_under_blue(QX::Vulkan::Pass& pass, uint32_t side) {
    const QX::BlendMode modes[] = {QX::BlendMode::source_over, QX::BlendMode::additive};
    for (uint32_t i = 0; i < 6; ++i)
        paint(pass, QX::Rect(float(i % 3) * 5, float(i / 3) * 8, 4, 8), halves(float(i % 2), 1 - float(i % 2), 0, 1),
              modes[i % 2]);
    paint(pass, QX::Rect(0, 0, float(side), float(side)), halves(0, 0, 0.5f, 0.5f), QX::BlendMode::source_over);
}

} // namespace

// The scheduler reorders draws that cannot see each other so that equal states meet, and
// the picture is the one the recorded order draws: opaque squares of two blend modes in
// turn, apart, then a translucent paint over all of them, which stays last.
TEST(VulkanDevice, ScheduledDrawsDrawTheRecordedPicture) {
    REQUIRE_GPU();
    constexpr uint32_t side = 16;
    auto target = Target::make(*gpu(), side, side, QX::srgb_space);
    ASSERT_NE(target, nullptr);
    auto draw = [&](uint32_t scheduling, std::vector<uint32_t>& order) {
        QX::Vulkan::Frame frame(*gpu());
        QX::Vulkan::Pass pass(frame, *target, std::array<float, 4>{0, 0, 0, 0});
        pass.scheduling = scheduling;
        paint_squares_under_blue(pass, side);
        pass.end();
        order = pass.encoded_order();
        return drawn(frame, *target);
    };
    std::vector<uint32_t> recorded, scheduled;
    const std::vector<uint8_t> plain = draw(0, recorded);
    const std::vector<uint8_t> reordered = draw(QX::Vulkan::Scheduling::all, scheduled);
    EXPECT_EQ(recorded, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6}));
    ASSERT_EQ(scheduled.size(), 7u);
    EXPECT_EQ(scheduled.back(), 6u) << "the paint over everything stays last";
    size_t changes = 0;
    for (size_t i = 1; i + 1 < scheduled.size(); ++i) changes += scheduled[i] % 2 != scheduled[i - 1] % 2;
    EXPECT_EQ(changes, 1u) << "the squares of each blend mode meet";
    EXPECT_EQ(reordered, plain);
    // Half of the green square under the translucent blue, and the blue alone between.
    for (const auto& [x, want] : {std::pair{0u, Pixel{0, 128, 128, 255}}, std::pair{4u, Pixel{0, 0, 128, 128}},
                                  std::pair{5u, Pixel{128, 0, 128, 255}}}) {
        const Pixel got = at(plain, side, x, 0);
        EXPECT_LE(std::max({std::abs(got.r - want.r), std::abs(got.g - want.g), std::abs(got.b - want.b),
                            std::abs(got.a - want.a)}),
                  1)
            << x << ": " << got << " against " << want;
    }
}

// Draws lie at the depth their globals give (the pass's draw depth when they are filled):
// a depth-writing draw hides the depth-tested draws that lie behind it, not those in front,
// and draws without a depth state are not tested. The same with the depth in the stencil
// target, and with the (transient) targets the pass makes itself when asked for them.
TEST(VulkanDevice, DepthTestedDrawsResolveOverlapByTheirDepth) {
    REQUIRE_GPU();
    constexpr uint32_t side = 16;
    for (const bool made : {false, true})
        for (const bool with_stencil : {false, true}) {
            SCOPED_TRACE(with_stencil ? "depth and stencil" : "depth");
            SCOPED_TRACE(made ? "made by the pass" : "given");
            auto target = Target::make(*gpu(), side, side, QX::srgb_space);
            auto depth = made           ? nullptr
                         : with_stencil ? Target::make_stencil(*gpu(), side, side)
                                        : Target::make_depth(*gpu(), side, side);
            ASSERT_NE(target, nullptr);
            ASSERT_TRUE(made || depth);
            const size_t before = gpu()->reports().size();
            QX::Vulkan::Frame frame(*gpu());
            {
                QX::Vulkan::Pass pass(frame, *target, std::array<float, 4>{0, 0, 0, 0}, nullptr,
                                      with_stencil ? depth.get() : nullptr, depth.get());
                if (made)
                    EXPECT_TRUE(
                        pass.set_extra_attachments(QX::Vulkan::Pass::ExtraAttachments::depth |
                                                   (with_stencil ? QX::Vulkan::Pass::ExtraAttachments::stencil : 0)));
                EXPECT_EQ(pass.depth_stencil,
                          with_stencil ? QX::DepthStencilFormat::depth_stencil : QX::DepthStencilFormat::depth);
                pass.scheduling = 0;
                const struct {
                    float depth;
                    uint8_t depth_state;
                    QX::Rect rect;
                    QX::half4 color;
                } draws[] = {
                    {0.5f, 2, QX::Rect(0, 0, 8, side), halves(0, 0, 1, 1)},     // blue, written
                    {0.25f, 1, QX::Rect(0, 0, side, side), halves(1, 0, 0, 1)}, // red, behind the blue
                    {0.75f, 1, QX::Rect(0, 0, side, 8), halves(0, 1, 0, 1)},    // green, in front
                    {0.125f, 0, QX::Rect(12, 12, 4, 4), halves(1, 1, 1, 1)},    // white, untested
                };
                for (const auto& draw : draws) {
                    pass.draw_depth = draw.depth;
                    pass.depth_state = draw.depth_state;
                    paint(pass, draw.rect, draw.color, QX::BlendMode::source_over);
                }
                pass.end();
                EXPECT_EQ(pass.draws_encoded(), 4u);
                EXPECT_EQ(pass.depth_actions().load, VK_ATTACHMENT_LOAD_OP_CLEAR);
                EXPECT_EQ(pass.depth_actions().store,
                          made ? VK_ATTACHMENT_STORE_OP_DONT_CARE : VK_ATTACHMENT_STORE_OP_STORE);
            }
            const std::vector<uint8_t> pixels = drawn(frame, *target);
            const auto reports = gpu()->reports();
            for (size_t i = before; i < reports.size(); ++i) ADD_FAILURE() << reports[i].dump();
            for (uint32_t y = 0; y < side; ++y)
                for (uint32_t x = 0; x < side; ++x) {
                    const Pixel want = x >= 12 && y >= 12 ? Pixel{255, 255, 255, 255}
                                       : y < 8            ? Pixel{0, 255, 0, 255}
                                       : x < 8            ? Pixel{0, 0, 255, 255}
                                                          : Pixel{255, 0, 0, 255};
                    EXPECT_EQ(at(pixels, side, x, y), want) << x << ", " << y;
                }
        }
}

TEST(VulkanDevice, DepthTestedDrawsNeedADepthAttachment) {
    REQUIRE_GPU();
    auto target = Target::make(*gpu(), 8, 8, QX::srgb_space);
    ASSERT_NE(target, nullptr);
    const size_t before = gpu()->reports().size();
    QX::Vulkan::Frame frame(*gpu());
    {
        QX::Vulkan::Pass pass(frame, *target, std::array<float, 4>{0, 0, 0, 0});
        pass.depth_state = 1;
        paint(pass, QX::Rect(0, 0, 8, 8), halves(1, 0, 0, 1), QX::BlendMode::source_over);
        pass.end();
        EXPECT_EQ(pass.draws_encoded(), 0u);
    }
    frame.read_back(*target);
    EXPECT_FALSE(frame.submit());
    const auto reports = gpu()->reports();
    bool reported = false;
    for (size_t i = before; i < reports.size(); ++i)
        reported |= reports[i].dump().find("depth-tested draws need a depth attachment") != std::string::npos;
    EXPECT_TRUE(reported);
}

// The pass makes only the targets it lacks. Its layer target is a texture of the frame in
// the colour format's four-channel equivalent and the pass's colour space, whose contents
// are not kept past the pass.
TEST(VulkanDevice, ExtraAttachmentsAreMadeOnlyWhereMissing) {
    REQUIRE_GPU();
    constexpr uint32_t side = 8;
    auto target = Target::make(*gpu(), side, side, QX::srgb_space);
    auto depth = Target::make_depth(*gpu(), side, side);
    ASSERT_NE(target, nullptr);
    ASSERT_NE(depth, nullptr);
    QX::Vulkan::Frame frame(*gpu());
    {
        QX::Vulkan::Pass pass(frame, *target, std::array<float, 4>{0, 0, 0, 0}, nullptr, nullptr, depth.get());
        EXPECT_TRUE(pass.set_extra_attachments(QX::Vulkan::Pass::ExtraAttachments::stencil))
            << "the depth target stands for both";
        EXPECT_EQ(pass.depth_stencil, QX::DepthStencilFormat::depth);
        EXPECT_EQ(pass.layer_target(), nullptr);
        EXPECT_TRUE(pass.set_extra_attachments(QX::Vulkan::Pass::ExtraAttachments::layer |
                                               QX::Vulkan::Pass::ExtraAttachments::coverage));
        Target* layer = pass.layer_target();
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->image().vk_format(), target->image().vk_format());
        EXPECT_EQ(layer->image().usage(), QX::Vulkan::TextureUsage::layer);
        EXPECT_EQ(layer->width(), side);
        EXPECT_EQ(layer->height(), side);
        EXPECT_EQ(layer->color_space(), QX::srgb_space);
        EXPECT_TRUE(layer->transient());
        EXPECT_TRUE(pass.set_extra_attachments(QX::Vulkan::Pass::ExtraAttachments::layer |
                                               QX::Vulkan::Pass::ExtraAttachments::coverage))
            << "both were made";
        EXPECT_EQ(pass.layer_target(), layer);
        EXPECT_TRUE(pass.set_extra_attachments(0));
        pass.end();
        // Nothing drew into the layer, so nothing in it was worth clearing or keeping.
        EXPECT_EQ(pass.layer_actions().load, VK_ATTACHMENT_LOAD_OP_DONT_CARE);
        EXPECT_EQ(pass.layer_actions().store, VK_ATTACHMENT_STORE_OP_DONT_CARE);
    }
    EXPECT_TRUE(frame.submit());
}

namespace {

// Draws the band threshold the recording tests draw in a layer pass (green at half alpha
// where the source's blue lies in [0.25, 0.75]), clipped to the square of clip_to_square
// when clipped (the pass then has a coverage target), over a source whose blue rises
// across the columns. Gives the colour target's and the layer's pixels (the latter empty
// without a layer); both empty when the frame failed.
std::pair<std::vector<uint8_t>, std::vector<uint8_t>> band_in_pass(const EffectPass& kind, bool clipped) {
    constexpr uint32_t side = 16;
    std::vector<uint8_t> source(side * side * 4);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            uint8_t* p = source.data() + (y * side + x) * 4;
            p[0] = p[1] = 30;
            p[2] = uint8_t(x * 17);
            p[3] = 255;
        }
    QX::AlphaThresholdEffect band;
    band.range = {0.25f, 0.75f};
    band.component = 2;
    band.color = QX::Fill::Color{QX::half(0.0f), QX::half(1.0f), QX::half(0.0f), QX::half(0.5f),
                                 QX::half(0.0f), QX::half(0.0f), std::nullopt};
    return gpu_effect_targets(band, side, source, clipped ? std::optional<float>(1.0f) : std::nullopt, kind);
}

} // namespace

// A layer pass's draws go into its layer target, which starts transparent black: the colour
// target keeps its clear colour exactly, and the layer holds exactly what the same draws
// leave in a colour target cleared to transparent black. Clipped, the pass has a coverage
// target between the two; unclipped, the layer follows the colour target alone.
TEST(VulkanDevice, LayerPassesDrawIntoTheLayerTarget) {
    REQUIRE_GPU();
    constexpr uint32_t side = 16;
    const std::array<float, 4> clear{51 / 255.0f, 102 / 255.0f, 153 / 255.0f, 1};
    for (const bool clipped : {true, false}) {
        SCOPED_TRACE(clipped ? "clipped" : "unclipped");
        const auto [color, layer] = band_in_pass({clear, true}, clipped);
        const auto [reference, no_layer] = band_in_pass({}, clipped);
        ASSERT_EQ(color.size(), side * side * 4);
        ASSERT_EQ(layer.size(), side * side * 4);
        ASSERT_EQ(reference.size(), side * side * 4);
        EXPECT_TRUE(no_layer.empty());
        int painted = 0, clear_outside = 0;
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x) {
                EXPECT_EQ(at(color, side, x, y), (Pixel{51, 102, 153, 255})) << x << ", " << y;
                EXPECT_EQ(at(layer, side, x, y), at(reference, side, x, y)) << x << ", " << y;
                const bool clipped_out = clipped && square_clip(x, y, 1) == 0;
                if (clipped_out) EXPECT_EQ(at(layer, side, x, y), (Pixel{0, 0, 0, 0})) << x << ", " << y;
                painted += at(layer, side, x, y) == Pixel{0, 128, 0, 128};
                // Columns whose blue lies well outside the band.
                clear_outside += (x < 2 || x > 13) && at(layer, side, x, y) == Pixel{0, 0, 0, 0};
            }
        // Half-alpha green where the blue lies in the band (inside the clip).
        EXPECT_GT(painted, 0);
        EXPECT_EQ(clear_outside, int(4 * side));
    }
}

// Entering a layer copies the colour under the rectangle into the layer target; leaving it
// composites the layer back by its alpha and blend mode, reading the layer at each pixel
// while the pass draws into both, and leaves the layer clear.
TEST(VulkanDevice, LeavingALayerCompositesWhatEnteringCopied) {
    REQUIRE_GPU();
    constexpr uint32_t side = 16;
    constexpr QX::RenderState entering = QX::RenderState(1) << QX::fill_state_shift;
    auto spill = [](QX::Vulkan::Pass& pass, const QX::Rect& rect, bool enter, float alpha, QX::BlendMode blend) {
        ColorRecord record{};
        QX::Coverage::set_plane(record.plane, pass, rect);
        record.color = halves(alpha, 0, 0, 0);
        QX::BufferRegion region = pass.frame().alloc_buffer_region(sizeof record, 4, 0);
        ASSERT_NE(region.buffer, nullptr);
        std::memcpy(region.data(), &record, sizeof record);
        pass.bind_parameters(region);
        QX::RenderState state = QX::Program::spill | QX::blend_bits(uint8_t(blend));
        if (enter) state |= entering | QX::second_pass_kind_bit;
        pass.draw_indexed_primitives(state, QX::Bounds(rect), QX::PrimitiveType::triangle_strip,
                                     pass.device().path_quad_region(), 4, 1);
    };
    const QX::Rect inside(4, 4, 8, 8);
    const size_t before = gpu()->reports().size();
    for (const bool over : {false, true}) {
        SCOPED_TRACE(over ? "half alpha, source over" : "copy");
        auto target = Target::make(*gpu(), side, side, QX::srgb_space);
        ASSERT_NE(target, nullptr);
        auto layer = Target::make_layer(*gpu(), side, side, target->image().vk_format(), QX::srgb_space);
        ASSERT_NE(layer, nullptr);
        QX::Vulkan::Frame frame(*gpu());
        {
            QX::Vulkan::Pass pass(frame, *target, std::array<float, 4>{0.4f, 0.8f, 0.4f, 1}, nullptr, nullptr, nullptr,
                                  layer.get());
            paint(pass, QX::Rect(0, 0, side / 2, side), halves(0.8f, 0.4f, 0.8f, 1), QX::BlendMode::source_over);
            spill(pass, inside, true, 1, QX::BlendMode::copy);
            paint(pass, QX::Rect(0, 0, side, side), halves(0, 0, 0.4f, 1), QX::BlendMode::source_over);
            spill(pass, inside, false, over ? 0.5f : 1, over ? QX::BlendMode::source_over : QX::BlendMode::copy);
            pass.end();
            EXPECT_EQ(pass.draws_encoded(), 4u);
        }
        frame.read_back(*layer);
        const std::vector<uint8_t> color = drawn(frame, *target);
        ASSERT_EQ(color.size(), side * side * 4);
        const std::vector<uint8_t> left_in_layer = layer->pixels();
        ASSERT_EQ(left_in_layer.size(), side * side * 4);
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x) {
                const bool in = x >= 4 && x < 12 && y >= 4 && y < 12, left = x < side / 2;
                // Half of the layer's colour over the blue: 0.5 L + 0.5 (0, 0, 0.4, 1).
                const Pixel copied = left ? Pixel{204, 102, 204, 255} : Pixel{102, 204, 102, 255};
                const Pixel composed = left ? Pixel{102, 51, 153, 255} : Pixel{51, 102, 102, 255};
                const Pixel want = !in ? Pixel{0, 0, 102, 255} : over ? composed : copied;
                EXPECT_EQ(at(color, side, x, y), want) << x << ", " << y;
                EXPECT_EQ(at(left_in_layer, side, x, y), (Pixel{0, 0, 0, 0})) << x << ", " << y;
            }
    }
    const auto reports = gpu()->reports();
    for (size_t i = before; i < reports.size(); ++i) ADD_FAILURE() << reports[i].dump();
}

// The copy's fill bits: a source without alpha is drawn opaque, whatever its fourth
// channel holds; a forced copy keeps the alpha as the source has it, as an unmarked copy
// does; the forced bit alone is no copy this device draws.
TEST(VulkanDevice, CopyDrawsFollowTheirAlphaBits) {
    REQUIRE_GPU();
    constexpr uint32_t side = 4;
    // Premultiplied, half covered.
    const std::vector<uint8_t> source = {60, 30, 90, 128};
    std::vector<uint8_t> texels;
    for (uint32_t i = 0; i < side * side; ++i) texels.insert(texels.end(), source.begin(), source.end());
    using QX::Vulkan::CopyFill::forced;
    using QX::Vulkan::CopyFill::no_source_alpha;
    const struct {
        uint32_t fill;
        Pixel want;
    } cases[] = {{0, {60, 30, 90, 128}},
                 {no_source_alpha, {60, 30, 90, 255}},
                 {no_source_alpha | forced, {60, 30, 90, 128}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fill);
        auto target = Target::make(*gpu(), side, side, QX::srgb_space);
        ASSERT_NE(target, nullptr);
        QX::Vulkan::Frame frame(*gpu());
        {
            QX::Vulkan::Pass pass(frame, *target, std::array<float, 4>{0, 0, 0, 0});
            bind_plane(pass, QX::Rect(0, 0, side, side));
            const QX::Vulkan::ColorConversionRecord record =
                QX::Vulkan::color_conversion_record(QX::srgb_space, 0, QX::srgb_space, 0);
            QX::BufferRegion globals = frame.alloc_buffer_region(sizeof record, 4, 0);
            ASSERT_NE(globals.buffer, nullptr);
            std::memcpy(globals.data(), &record, sizeof record);
            pass.fill_globals = pass.binding(globals);
            const QX::Texture* texture =
                frame.add_texture(&texels, side, side, VK_FORMAT_R8G8B8A8_UNORM, texels, QX::srgb_space);
            ASSERT_NE(texture, nullptr);
            pass.set_texture(0, texture, 1);
            pass.draw_indexed_primitives(QX::Program::resolve_sample |
                                             (QX::RenderState(c.fill) << QX::fill_state_shift) |
                                             QX::blend_bits(uint8_t(QX::BlendMode::source_over)),
                                         QX::Bounds(0, 0, side, side), QX::PrimitiveType::triangle_strip,
                                         pass.device().path_quad_region(), 4, 1);
            pass.end();
            EXPECT_EQ(pass.draws_encoded(), 1u);
        }
        const std::vector<uint8_t> pixels = drawn(frame, *target);
        ASSERT_EQ(pixels.size(), side * side * 4);
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x) EXPECT_EQ(at(pixels, side, x, y), c.want) << x << ", " << y;
    }
    // The forced bit without the other has no program: the pass ends with a report.
    auto target = Target::make(*gpu(), side, side, QX::srgb_space);
    ASSERT_NE(target, nullptr);
    const size_t before = gpu()->reports().size();
    QX::Vulkan::Frame frame(*gpu());
    {
        QX::Vulkan::Pass pass(frame, *target, std::array<float, 4>{0, 0, 0, 0});
        bind_plane(pass, QX::Rect(0, 0, side, side));
        pass.draw_indexed_primitives(QX::Program::resolve_sample | (QX::RenderState(forced) << QX::fill_state_shift) |
                                         QX::blend_bits(uint8_t(QX::BlendMode::source_over)),
                                     QX::Bounds(0, 0, side, side), QX::PrimitiveType::triangle_strip,
                                     pass.device().path_quad_region(), 4, 1);
        pass.end();
        EXPECT_EQ(pass.draws_encoded(), 0u);
    }
    EXPECT_FALSE(frame.submit());
    const auto reports = gpu()->reports();
    ASSERT_GT(reports.size(), before);
    EXPECT_EQ(reports.back()["errorCode"], QX::DeviceError::no_pipeline);
}

// Every state word of a layer pass that the recording tests queue draws on this device, in
// a pass whose layer (and coverage, and stencil or depth where the recorded pass had them)
// the pass made itself.
TEST(VulkanDevice, RecordedLayerStatesDraw) {
    REQUIRE_GPU();
    constexpr uint32_t side = 8;
    QX::Function* distance_gradient = system_distance_gradient();
    ASSERT_NE(distance_gradient, nullptr);
    const std::vector<uint8_t> source(side * side * 4, 128);
    int layer_states = 0;
    const size_t before = gpu()->reports().size();
    for (const auto& recorded : qxtest::recorded_pipeline_states()) {
        if (!QX::layer_attachment(recorded.state)) continue;
        ++layer_states;
        SCOPED_TRACE(testing::Message() << std::hex << recorded.state);
        auto target = Target::make(*gpu(), side, side, QX::srgb_space);
        ASSERT_NE(target, nullptr);
        QX::Vulkan::Frame frame(*gpu());
        {
            QX::Vulkan::Pass pass(frame, *target, std::array<float, 4>{0, 0, 0, 0});
            uint32_t extras = QX::Vulkan::Pass::ExtraAttachments::layer | QX::Vulkan::Pass::ExtraAttachments::coverage;
            if (QX::depth_stencil_format_has_stencil(recorded.depth_stencil))
                extras |= QX::Vulkan::Pass::ExtraAttachments::stencil;
            if (QX::depth_stencil_format_has_depth(recorded.depth_stencil))
                extras |= QX::Vulkan::Pass::ExtraAttachments::depth;
            ASSERT_TRUE(pass.set_extra_attachments(extras));
            ASSERT_EQ(pass.depth_stencil, recorded.depth_stencil);
            if (QX::state_function(recorded.state) == QX::Program::custom_effect)
                QX::use_function(frame, *distance_gradient);
            // Zeroed parameters and globals, a grey texture in every slot.
            QX::BufferRegion zeros = frame.alloc_buffer_region(1024, 4, 0);
            ASSERT_NE(zeros.buffer, nullptr);
            std::memset(zeros.data(), 0, 1024);
            const QX::Binding binding = pass.binding(zeros);
            pass.parameters = pass.segments = pass.extra = pass.fill_globals = pass.gradient = binding;
            pass.custom_globals = pass.custom_args = pass.custom_arrays = binding;
            const QX::Texture* texture =
                frame.add_texture(&source, side, side, VK_FORMAT_R8G8B8A8_UNORM, source, QX::srgb_space);
            ASSERT_NE(texture, nullptr);
            for (uint32_t slot = 0; slot < 3; ++slot) pass.set_texture(slot, texture, 1);
            const uint8_t function = QX::state_function(recorded.state);
            const bool lines = function == QX::Program::path_edges, triangles = function == QX::Program::path_interior;
            pass.draw_indexed_primitives(recorded.state, QX::Bounds(0, 0, side, side),
                                         lines       ? QX::PrimitiveType::lines
                                         : triangles ? QX::PrimitiveType::triangles
                                                     : QX::PrimitiveType::triangle_strip,
                                         lines       ? pass.device().path_line_region()
                                         : triangles ? pass.device().path_triangle_region()
                                                     : pass.device().path_quad_region(),
                                         lines || triangles ? 0 : 4, 1);
            pass.end();
            EXPECT_EQ(pass.draws_encoded(), 1u);
        }
        EXPECT_TRUE(frame.submit());
    }
    EXPECT_GT(layer_states, 0);
    const auto reports = gpu()->reports();
    for (size_t i = before; i < reports.size(); ++i) ADD_FAILURE() << reports[i].dump();
}

namespace {

// One paint as its renderer draws it into a pass: the setup and the draws, every state word
// with the bits added (the layer bit in a layer pass).
using PassPaint = std::function<void(QX::Vulkan::Pass& pass, QX::Vulkan::Frame& frame, QX::RenderState bits)>;

// Draws the paint over a 16 x 16 pass with a coverage target: a plain pass cleared to
// transparent black, or a layer pass whose colour target is cleared to an opaque colour and
// whose draws carry the layer bit. Gives the colour target's and the layer target's pixels
// (the latter empty without a layer).
std::pair<std::vector<uint8_t>, std::vector<uint8_t>> paint_in_pass(const PassPaint& paint, bool layer) {
    constexpr uint32_t side = 16;
    auto target = Target::make(*gpu(), side, side, QX::srgb_space);
    auto coverage = Target::make_coverage(*gpu(), side, side);
    EXPECT_TRUE(target && coverage);
    if (!target || !coverage) return {};
    coverage->set_transient(true);
    auto layer_target = layer ? Target::make_layer(*gpu(), side, side, target->image().vk_format(), QX::srgb_space)
                              : nullptr;
    EXPECT_EQ(layer_target != nullptr, layer);
    QX::Vulkan::Frame frame(*gpu());
    {
        const std::array<float, 4> clear = layer ? std::array<float, 4>{0.2f, 0.4f, 0.6f, 1} : std::array<float, 4>{};
        QX::Vulkan::Pass pass(frame, *target, clear, coverage.get(), nullptr, nullptr, layer_target.get());
        if (layer) pass.kind = QX::RenderPass::second_kind;
        paint(pass, frame, layer ? QX::second_pass_kind_bit : 0);
        pass.end();
    }
    if (layer_target) frame.read_back(*layer_target);
    std::vector<uint8_t> color = drawn(frame, *target);
    return {color, layer_target ? layer_target->pixels() : std::vector<uint8_t>()};
}

void draw_quad(QX::Vulkan::Pass& pass, QX::RenderState state, const QX::Bounds& bounds) {
    pass.draw_indexed_primitives(state, bounds, QX::PrimitiveType::triangle_strip, pass.device().path_quad_region(), 4,
                                 1);
}

// The part of the pass that the gradient and the copy paint.
const QX::Rect partial_rect(1, 2, 13, 11);

// A gradient across the pass, from red to translucent blue, with its fill state, globals and
// stop table bound, painted over partial_rect; the state word to draw it with (its variant
// and blend mode given).
QX::RenderState bind_gradient(QX::Vulkan::Pass& pass, QX::RenderState state) {
    alignas(16) char block[1024];
    QX::Heap heap{block, sizeof block, 0};
    const QXColor colors[] = {{1, 0, 0, 1}, {0, 0, 1, 0.5}};
    const QX::Fill::Gradient gradient(heap, QX::Fill::Gradient::Type::axial, 2, colors, QX::srgb_space, 0, nullptr,
                                      {0, 0}, {16, 4}, 0, 0, 0);
    gradient.set_fill_state(state, pass, 1);
    QX::Shader::GradientGlobals globals{};
    gradient.set_gradient(globals, 1, pass, QX::AffineTransform{});
    QX::BufferRegion fill = pass.frame().alloc_buffer_region(sizeof globals, 4, 0);
    EXPECT_NE(fill.buffer, nullptr);
    if (fill.buffer) std::memcpy(fill.data(), &globals, sizeof globals);
    pass.fill_globals = pass.binding(fill);
    bind_plane(pass, partial_rect);
    return state;
}

// A texture of 4 x 4 texels, each its own colour, drawn 2 x 2 pixels each over (2, 2, 8, 8)
// with its image globals bound; the state word to draw it with.
QX::RenderState bind_image(QX::Vulkan::Pass& pass, QX::Vulkan::Frame& frame, QX::RenderState state) {
    static const std::vector<uint8_t> texels = [] {
        std::vector<uint8_t> bytes;
        for (uint8_t y = 0; y < 4; ++y)
            for (uint8_t x = 0; x < 4; ++x) bytes.insert(bytes.end(), {uint8_t(x * 60), uint8_t(y * 60), 200, 255});
        return bytes;
    }();
    const QX::Texture* texture = frame.add_texture(&texels, 4, 4, VK_FORMAT_R8G8B8A8_UNORM, texels, QX::srgb_space);
    EXPECT_NE(texture, nullptr);
    QX::Fill::ImageData data;
    data.word = QX::Fill::ImageData::clamped | (QX::Interpolation::none << QX::Fill::ImageData::mode_shift);
    data.matrix = QX::ProjectionMatrix{{8, 0, 0, 0, 8, 0, 2, 2, 1}};
    QX::Shader::ImageGlobals globals{};
    QX::Fill::set_image(globals, pass, texture, QX::AffineTransform::identity(), data, 1.0f);
    state |= QX::RenderState(globals.flags) << QX::fill_state_shift;
    EXPECT_TRUE(QX::Fill::set_image_globals(pass, &globals, sizeof globals, 4, state));
    bind_plane(pass, QX::Coverage::pass_rect(pass));
    return state;
}

} // namespace

// Every paint draws into a layer pass's layer target byte for byte what it draws into a
// colour target, and leaves the colour target as it was: plane paints of each fill, clipped
// or not, a mesh's triangles, the copy, and the recorded paints over a path's coverage. A draw with the layer
// bit has no program in a pass without a layer target.
TEST(VulkanDevice, PaintsOfALayerPassDrawIntoTheLayerTarget) {
    REQUIRE_GPU();
    constexpr uint32_t side = 16;
    using QX::CustomShader::Library;
    auto* library =
        new Library(Library::source_text,
                    "half4 halves(float2 p, float4 left, float4 right) { return p.x < 4.0 ? left : right; }\n");
    const QX::RenderState over = QX::blend_bits(uint8_t(QX::BlendMode::source_over));
    const QX::RenderState on_coverage = QX::RenderState(1) << QX::coverage_state_shift;
    const QX::half4 color = halves(0.2f, 0.4f, 0.1f, 0.8f);
    // The square's coverage added up in green, for the paints over it.
    auto square = [](QX::Vulkan::Pass& pass, QX::RenderState bits) {
        bind_square_path(pass, 0);
        draw_square_interior(pass, side, bits);
    };
    const struct {
        const char* name;
        PassPaint paint;
    } paints[] = {
        {"colour",
         [&](QX::Vulkan::Pass& pass, QX::Vulkan::Frame&, QX::RenderState bits) {
             bind_color_record(pass, QX::Rect(2, 3, 10, 9), color);
             draw_quad(pass, bits | QX::Program::accumulator_color | over, QX::Bounds(2, 3, 10, 9));
         }},
        {"colour, clipped",
         [&](QX::Vulkan::Pass& pass, QX::Vulkan::Frame&, QX::RenderState bits) {
             clip_to_square(pass, side, 0.5f, bits);
             bind_color_record(pass, QX::Rect(0, 0, side, side), color);
             draw_quad(pass, bits | QX::fill_flag_bit | QX::Program::accumulator_color | over, pass.bounds);
         }},
        {"colour over the path's coverage (recorded)",
         [&](QX::Vulkan::Pass& pass, QX::Vulkan::Frame&, QX::RenderState bits) {
             square(pass, bits);
             bind_color_record(pass, QX::Rect(0, 0, side, side), color);
             draw_quad(pass, bits | color_over_coverage, pass.bounds);
         }},
        {"colour over the distance ramp (recorded)",
         [&](QX::Vulkan::Pass& pass, QX::Vulkan::Frame&, QX::RenderState bits) {
             square(pass, bits);
             bind_color_record(pass, QX::Rect(0, 0, side, side), color);
             draw_quad(pass, bits | color_over_outer_ramp, pass.bounds);
         }},
        {"gradient",
         [&](QX::Vulkan::Pass& pass, QX::Vulkan::Frame&, QX::RenderState bits) {
             draw_quad(pass, bind_gradient(pass, bits | QX::Program::accumulator_gradient | over),
                       QX::Bounds(partial_rect));
         }},
        {"gradient over the path's coverage",
         [&](QX::Vulkan::Pass& pass, QX::Vulkan::Frame&, QX::RenderState bits) {
             square(pass, bits);
             draw_quad(pass, bind_gradient(pass, bits | QX::Program::accumulator_gradient | on_coverage | over),
                       pass.bounds);
         }},
        {"image",
         [&](QX::Vulkan::Pass& pass, QX::Vulkan::Frame& frame, QX::RenderState bits) {
             draw_quad(pass, bind_image(pass, frame, bits | QX::Program::accumulator_image | over), pass.bounds);
         }},
        {"image, clipped",
         [&](QX::Vulkan::Pass& pass, QX::Vulkan::Frame& frame, QX::RenderState bits) {
             clip_to_square(pass, side, 1, bits);
             draw_quad(pass, bind_image(pass, frame, bits | QX::fill_flag_bit | QX::Program::accumulator_image | over),
                       pass.bounds);
         }},
        {"image over the path's coverage",
         [&](QX::Vulkan::Pass& pass, QX::Vulkan::Frame& frame, QX::RenderState bits) {
             square(pass, bits);
             draw_quad(pass, bind_image(pass, frame, bits | QX::Program::accumulator_image | on_coverage | over),
                       pass.bounds);
         }},
        {"mesh gradient",
         [&](QX::Vulkan::Pass& pass, QX::Vulkan::Frame& frame, QX::RenderState bits) {
             // One triangle of separate triangles (variant 2), its corners red, green and
             // half-covered blue; the map from pixels to clip space as the mesh renderer
             // makes it.
             struct Vertex {
                 float x, y;
                 QX::half4 color;
             };
             const Vertex triangle[] = {{2, 2, halves(1, 0, 0, 1)},
                                        {14, 3, halves(0, 1, 0, 1)},
                                        {5, 13, halves(0, 0, 0.5f, 0.5f)}};
             const float sx = pass.device_scale[0], sy = pass.device_scale[1];
             const float parameters[7] = {sx, 0, 0, -sy, -1, 1, pass.draw_depth};
             QX::BufferRegion vertices = frame.alloc_buffer_region(sizeof triangle, 8, 0);
             QX::BufferRegion map = frame.alloc_buffer_region(sizeof parameters, 4, 0);
             ASSERT_TRUE(vertices.buffer && map.buffer);
             std::memcpy(vertices.data(), triangle, sizeof triangle);
             std::memcpy(map.data(), parameters, sizeof parameters);
             pass.bind_parameters(map);
             pass.bind_segments(vertices);
             constexpr QX::RenderState separate_triangles = QX::RenderState(2 << 3) << QX::fill_state_shift;
             pass.draw_indexed_primitives(bits | QX::Program::accumulator_mesh_gradient | separate_triangles | over,
                                          pass.bounds, QX::PrimitiveType::triangles, pass.device().quad_region(), 3, 1);
         }},
        {"custom paint",
         [&](QX::Vulkan::Pass& pass, QX::Vulkan::Frame&, QX::RenderState bits) {
             QX::RenderState state = bits | QX::Program::accumulator_custom | over;
             ASSERT_TRUE(bind_custom_fill(pass, *library, "halves",
                                          {qxtest::shader_value({1, 0, 0, 1}, QX::CustomShader::float4_value_type),
                                           qxtest::shader_value({0, 0, 0.5, 0.5}, QX::CustomShader::float4_value_type)},
                                          QX::Rect(1, 1, 12, 12), state));
             draw_quad(pass, state, QX::Bounds(1, 1, 12, 12));
         }},
        {"copy",
         [&](QX::Vulkan::Pass& pass, QX::Vulkan::Frame& frame, QX::RenderState bits) {
             static const std::vector<uint8_t> texels = [] {
                 std::vector<uint8_t> bytes;
                 for (uint32_t i = 0; i < side * side; ++i) bytes.insert(bytes.end(), {uint8_t(i), 40, 90, 200});
                 return bytes;
             }();
             const QX::Vulkan::ColorConversionRecord record =
                 QX::Vulkan::color_conversion_record(QX::srgb_space, 0, QX::srgb_space, 0);
             QX::BufferRegion globals = frame.alloc_buffer_region(sizeof record, 4, 0);
             ASSERT_NE(globals.buffer, nullptr);
             std::memcpy(globals.data(), &record, sizeof record);
             pass.fill_globals = pass.binding(globals);
             const QX::Texture* texture =
                 frame.add_texture(&texels, side, side, VK_FORMAT_R8G8B8A8_UNORM, texels, QX::srgb_space);
             ASSERT_NE(texture, nullptr);
             pass.set_texture(0, texture, 1);
             bind_plane(pass, partial_rect);
             draw_quad(pass, bits | QX::Program::resolve_sample | over, QX::Bounds(partial_rect));
         }},
    };
    const size_t before = gpu()->reports().size();
    for (const auto& p : paints) {
        SCOPED_TRACE(p.name);
        const auto [reference, no_layer] = paint_in_pass(p.paint, false);
        const auto [color, layer] = paint_in_pass(p.paint, true);
        ASSERT_EQ(reference.size(), side * side * 4);
        ASSERT_EQ(layer.size(), side * side * 4);
        EXPECT_TRUE(no_layer.empty());
        int painted = 0;
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x) {
                EXPECT_EQ(at(color, side, x, y), (Pixel{51, 102, 153, 255})) << x << ", " << y;
                EXPECT_EQ(at(layer, side, x, y), at(reference, side, x, y)) << x << ", " << y;
                painted += at(reference, side, x, y).a != 0;
            }
        // Each paint covers part of the pass, not all of it.
        EXPECT_GT(painted, 0);
        EXPECT_LT(painted, int(side * side));
    }
    const auto reports = gpu()->reports();
    for (size_t i = before; i < reports.size(); ++i) ADD_FAILURE() << reports[i].dump();
    library->release();

    // Without a layer target there is nothing for a draw of a layer pass to paint into.
    for (const QX::RenderState state :
         {QX::RenderState(QX::Program::accumulator_color), QX::RenderState(QX::Program::resolve_sample),
          QX::RenderState(QX::Program::accumulator_color) | on_coverage}) {
        const QX::RenderState layered = state | QX::second_pass_kind_bit | over;
        EXPECT_FALSE(QX::Vulkan::program_source(layered, nullptr, *gpu(), QX::Vulkan::PassTarget::coverage))
            << std::hex << layered;
        EXPECT_TRUE(QX::Vulkan::program_source(layered, nullptr, *gpu(),
                                               QX::Vulkan::PassTarget::coverage | QX::Vulkan::PassTarget::layer))
            << std::hex << layered;
    }
}

// Each run of draws of equal state in the encoded order begins with the state-change flag:
// without scheduling every draw begins one; scheduled, the squares of each blend mode meet
// and begin a run once, and the paint over everything begins its own.
TEST(VulkanDevice, StateChangesMarkTheRunsOfEqualState) {
    REQUIRE_GPU();
    constexpr uint32_t side = 16;
    auto target = Target::make(*gpu(), side, side, QX::srgb_space);
    ASSERT_NE(target, nullptr);
    const struct {
        uint32_t scheduling;
        std::vector<bool> changes; // in the encoded order
    } cases[] = {
        {0, {true, true, true, true, true, true, true}},
        {QX::Vulkan::Scheduling::grouping, {true, false, false, true, false, false, true}},
        {QX::Vulkan::Scheduling::all, {true, false, false, true, false, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scheduling);
        QX::Vulkan::Frame frame(*gpu());
        QX::Vulkan::Pass pass(frame, *target, std::array<float, 4>{0, 0, 0, 0});
        pass.scheduling = c.scheduling;
        paint_squares_under_blue(pass, side);
        pass.end();
        const std::vector<uint32_t>& order = pass.encoded_order();
        ASSERT_EQ(order.size(), c.changes.size());
        std::vector<bool> changes;
        for (uint32_t index : order)
            changes.push_back(pass.encoded_depths()[index].flags & QX::Vulkan::Pass::state_change);
        EXPECT_EQ(changes, c.changes);
        for (size_t i = 1; i < order.size(); ++i)
            if (!changes[i]) EXPECT_EQ(order[i] % 2, order[i - 1] % 2) << "a run holds one blend mode";
    }
}

// The depth partition draws the opaque draws (copies of a texture, which read nothing)
// first, front to back, and tests the translucent paints against them: the picture is the
// one drawn in the recorded order without it.
TEST(VulkanDevice, DepthPartitionDrawsTheRecordedPicture) {
    REQUIRE_GPU();
    constexpr uint32_t side = 16;
    auto target = Target::make(*gpu(), side, side, QX::srgb_space);
    ASSERT_NE(target, nullptr);
    const Pixel colors[] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
    struct Drawn {
        std::vector<uint8_t> pixels;
        std::vector<uint32_t> order;
        std::vector<QX::Vulkan::Pass::EncodedDepth> depths;
    };
    auto draw = [&](uint32_t scheduling, bool with_depth) {
        auto depth = with_depth ? Target::make_depth(*gpu(), side, side) : nullptr;
        EXPECT_EQ(depth != nullptr, with_depth);
        Drawn result;
        QX::Vulkan::Frame frame(*gpu());
        std::vector<const QX::Texture*> textures;
        std::vector<std::vector<uint8_t>> texels(std::size(colors));
        for (size_t i = 0; i < std::size(colors); ++i) {
            for (uint32_t n = 0; n < side * side; ++n)
                texels[i].insert(texels[i].end(), {colors[i].r, colors[i].g, colors[i].b, colors[i].a});
            textures.push_back(
                frame.add_texture(&colors[i], side, side, VK_FORMAT_R8G8B8A8_UNORM, texels[i], QX::srgb_space));
            EXPECT_NE(textures.back(), nullptr);
        }
        const QX::Vulkan::ColorConversionRecord same{};
        QX::BufferRegion conversion = frame.alloc_buffer_region(sizeof same, 4, 0);
        EXPECT_NE(conversion.buffer, nullptr);
        std::memcpy(conversion.data(), &same, sizeof same);
        {
            QX::Vulkan::Pass pass(frame, *target, std::array<float, 4>{0, 0, 0, 0}, nullptr, nullptr, depth.get());
            pass.scheduling = scheduling;
            // The texture's pixels copied into a rectangle of the pass.
            auto copy = [&](const QX::Rect& rect, size_t texture) {
                bind_plane(pass, rect);
                pass.fill_globals = pass.binding(conversion);
                pass.set_texture(0, textures[texture], 1);
                pass.draw_indexed_primitives(QX::RenderState(QX::Program::resolve_sample) |
                                                 QX::blend_bits(uint8_t(QX::BlendMode::copy)),
                                             QX::Bounds(rect), QX::PrimitiveType::triangle_strip,
                                             pass.device().path_quad_region(), 4, 1);
                pass.set_texture(0, nullptr);
                pass.fill_globals = {};
            };
            copy(QX::Rect(0, 0, 10, 10), 0);
            paint(pass, QX::Rect(4, 4, 8, 8), halves(0, 0, 0.5f, 0.5f), QX::BlendMode::source_over);
            copy(QX::Rect(6, 0, 10, 16), 1);
            paint(pass, QX::Rect(0, 8, 16, 8), halves(0.5f, 0.5f, 0.5f, 0.5f), QX::BlendMode::source_over);
            copy(QX::Rect(12, 12, 4, 4), 2);
            pass.end();
            EXPECT_EQ(pass.draws_encoded(), 5u);
            result.order = pass.encoded_order();
            result.depths = pass.encoded_depths();
        }
        result.pixels = drawn(frame, *target);
        return result;
    };
    const size_t before = gpu()->reports().size();
    const Drawn plain = draw(0, true);
    const Drawn partitioned = draw(QX::Vulkan::Scheduling::all, true);
    const Drawn windows_only = draw(QX::Vulkan::Scheduling::sinking | QX::Vulkan::Scheduling::grouping, true);
    const Drawn without_depth = draw(QX::Vulkan::Scheduling::all, false);
    const auto reports = gpu()->reports();
    for (size_t i = before; i < reports.size(); ++i) ADD_FAILURE() << reports[i].dump();

    EXPECT_EQ(plain.order, (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    ASSERT_EQ(partitioned.order.size(), 5u);
    ASSERT_EQ(partitioned.depths.size(), 5u);
    std::vector<size_t> position(5);
    for (size_t i = 0; i < 5; ++i) position[partitioned.order[i]] = i;
    EXPECT_LT(position[4], position[2]) << "front to back";
    EXPECT_LT(position[2], position[0]) << "front to back";
    EXPECT_LT(position[0], position[1]) << "the opaque draws first";
    for (uint32_t i = 0; i < 5; ++i) {
        const bool opaque = i % 2 == 0;
        EXPECT_EQ(partitioned.depths[i].depth_state, opaque ? 2 : 1) << i;
        EXPECT_EQ(partitioned.depths[i].flags & QX::Vulkan::Pass::depth_partition_moved,
                  opaque ? QX::Vulkan::Pass::depth_partition_moved : 0)
            << i;
        for (const Drawn* other : {&plain, &windows_only, &without_depth}) {
            ASSERT_EQ(other->depths.size(), 5u);
            EXPECT_EQ(other->depths[i].depth_state, 0) << i;
            EXPECT_EQ(other->depths[i].flags & QX::Vulkan::Pass::depth_partition_moved, 0) << i;
        }
    }
    EXPECT_EQ(partitioned.pixels, plain.pixels);
    EXPECT_EQ(windows_only.pixels, plain.pixels);
    EXPECT_EQ(without_depth.pixels, plain.pixels);
    // Each copy where no later one covers it; the translucent paints over what they cover.
    for (const auto& [x, y, want] :
         {std::tuple{1u, 1u, colors[0]}, std::tuple{7u, 1u, colors[1]}, std::tuple{7u, 5u, colors[1]},
          std::tuple{13u, 13u, colors[2]}, std::tuple{5u, 5u, Pixel{128, 0, 128, 255}},
          std::tuple{1u, 12u, Pixel{128, 128, 128, 128}}}) {
        const Pixel got = at(plain.pixels, side, x, y);
        EXPECT_LE(std::max({std::abs(got.r - want.r), std::abs(got.g - want.g), std::abs(got.b - want.b),
                            std::abs(got.a - want.a)}),
                  1)
            << x << ", " << y << ": " << got << " against " << want;
    }
}

TEST(DeviceErrors, EncoderSummaryAndReport) {
    EXPECT_EQ(QX::encoder_summary({}), "no debug info");
    const QX::EncoderInfo encoders[] = {{0, "a", {"one", "two"}}, {4, "", {"three"}}, {2, "", {}}};
    EXPECT_EQ(QX::encoder_summary(encoders), "{one; two;} {State 4; three;} {State 2;}");
    const QX::DeviceError error{QX::DeviceError::device_lost, "lost"};
    const nlohmann::json report = QX::error_report(error, {{"name", "gpu"}}, encoders);
    EXPECT_EQ(report["errorCode"], 2);
    EXPECT_EQ(report["errorString"], "lost");
    EXPECT_EQ(report["deviceInfo"]["name"], "gpu");
    EXPECT_EQ(report["encoders"].size(), 3u);
    EXPECT_EQ(report["encoders"][0]["label"], "a");
    EXPECT_FALSE(report["encoders"][2].contains("signposts"));
    EXPECT_FALSE(QX::error_report(error, {}, {}).contains("encoders"));
    // A long summary is cut with "...".
    std::vector<std::string> many(3000, "signpost");
    const QX::EncoderInfo big[] = {{0, "", many}};
    const std::string text = QX::encoder_summary(big);
    EXPECT_LT(text.size(), 8300u);
    EXPECT_NE(text.find("..."), std::string::npos);
}

TEST(VulkanDevice, DeviceInfoAndThePipelineCacheFile) {
    REQUIRE_GPU();
    const nlohmann::json info = gpu()->device_info();
    EXPECT_EQ(info["name"], gpu()->name());
    EXPECT_EQ(info["bufferSize"], gpu()->buffer_size());
    EXPECT_TRUE(info["limits"].contains("framebufferReadSupported"));
    // Kept in the cache folder, written whole.
    const std::string path = gpu()->pipeline_cache_path();
    EXPECT_EQ(path.rfind(cache_home + "/com.tessaly.Vantrel/pipelines-", 0), 0u) << path;
    ASSERT_TRUE(gpu()->save_pipeline_cache());
    EXPECT_GT(std::filesystem::file_size(path), 0u);
}

namespace {

// The stencil scene: a square's winding marks the stencil, and a green paint over the
// coverage colours it where the stencil says; then a blue band over the top rows in a
// second pass. Drawn by a frame that encodes at once or on the encoder queue.
std::vector<uint8_t> stencil_scene(bool asynchronous) {
    constexpr uint32_t side = 16;
    auto target = Target::make(*gpu(), side, side, QX::srgb_space);
    auto coverage = Target::make_coverage(*gpu(), side, side);
    auto stencil = Target::make_stencil(*gpu(), side, side);
    EXPECT_TRUE(target && coverage && stencil);
    if (!target || !coverage || !stencil) return {};
    QX::Vulkan::Frame frame(*gpu());
    if (asynchronous) frame.encode_asynchronously();
    {
        QX::Vulkan::Pass pass(frame, *target, std::array<float, 4>{0, 0, 0, 0}, coverage.get(), stencil.get());
        bind_square_path(pass, 3);
        pass.stencil_mode = QX::StencilMode::mark;
        pass.stencil_reference = 1;
        draw_square_interior(pass, side);
        ColorRecord colour{};
        QX::Coverage::set_plane(colour.plane, pass, QX::Rect(0, 0, side, side));
        colour.color = halves(0, 1, 0, 1);
        QX::BufferRegion region = frame.alloc_buffer_region(sizeof colour, 4, 0);
        EXPECT_NE(region.buffer, nullptr);
        if (!region.buffer) return {};
        std::memcpy(region.data(), &colour, sizeof colour);
        pass.bind_parameters(region);
        pass.stencil_mode = QX::StencilMode::equal;
        pass.draw_indexed_primitives(color_over_coverage, QX::Bounds(0, 0, side, side),
                                     QX::PrimitiveType::triangle_strip, pass.device().path_quad_region(), 4, 1);
    }
    {
        QX::Vulkan::Pass band(frame, *target);
        paint(band, QX::Rect(0, 0, side, 4), halves(0, 0, 1, 1), QX::BlendMode::source_over);
    }
    EXPECT_EQ(frame.encodes_asynchronously(), asynchronous);
    return drawn(frame, *target);
}

} // namespace

// A frame that records on the device's encoder queue draws what one recording at once
// draws: its passes are encoded in order behind each other, and its read-back after them.
TEST(VulkanDevice, AsynchronousFramesDrawWhatImmediateOnesDraw) {
    REQUIRE_GPU();
    const std::vector<uint8_t> immediate = stencil_scene(false);
    const std::vector<uint8_t> queued = stencil_scene(true);
    ASSERT_EQ(immediate.size(), 16u * 16 * 4);
    EXPECT_EQ(queued, immediate);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            const bool inside = x >= 4 && x < 12 && y >= 4 && y < 12;
            const Pixel want = y < 4 ? Pixel{0, 0, 255, 255} : inside ? Pixel{0, 255, 0, 255} : Pixel{0, 0, 0, 0};
            EXPECT_EQ(at(queued, 16, x, y), want) << x << ", " << y;
        }
}

// 1025 draws into one pass: the first 1024 are handed over before the pass ends, which
// moves the frame's recording to the encoder queue for the rest of its life, and the
// picture holds every draw.
TEST(VulkanDevice, AFullQueueOfDrawsIsHandedOverAndEncodedAsynchronously) {
    REQUIRE_GPU();
    constexpr uint32_t width = 32, height = 33, count = 1025;
    auto target = Target::make(*gpu(), width, height, QX::srgb_space);
    ASSERT_NE(target, nullptr);
    auto color_of = [](uint32_t i) { return halves(float(i % 4) / 3, float(i % 6) / 5, float(i % 3) / 2, 1); };
    const size_t before = gpu()->reports().size();
    QX::Vulkan::Frame frame(*gpu());
    QX::Vulkan::Pass pass(frame, *target, std::array<float, 4>{0, 0, 0, 0});
    for (uint32_t i = 0; i < count; ++i) {
        if (i == 1024) EXPECT_FALSE(frame.encodes_asynchronously()) << "1024 draws are held";
        paint(pass, QX::Rect(float(i % width), float(i / width), 1, 1), color_of(i), QX::BlendMode::source_over);
    }
    EXPECT_TRUE(frame.encodes_asynchronously());
    pass.end();
    const std::vector<uint8_t> pixels = drawn(frame, *target);
    EXPECT_EQ(pass.draws_encoded(), count);
    EXPECT_EQ(pass.encoded_order().size(), count);
    const auto reports = gpu()->reports();
    for (size_t i = before; i < reports.size(); ++i) ADD_FAILURE() << reports[i].dump();
    for (uint32_t i = 0; i < width * height; ++i) {
        const Pixel got = at(pixels, width, i % width, i / width);
        const Pixel want = i < count ? expected(color_of(i)) : Pixel{0, 0, 0, 0};
        EXPECT_LE(std::max({std::abs(got.r - want.r), std::abs(got.g - want.g), std::abs(got.b - want.b),
                            std::abs(got.a - want.a)}),
                  1)
            << "pixel " << i << ": " << got << " against " << want;
    }
}
