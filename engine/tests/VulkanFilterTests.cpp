// Multipass filters on the GPU: the narrow kernels and the pass schedules of the blur and
// distance renderers, and their results on a Vulkan device held to the processor's blur
// and distance filter: at most 2 levels per channel apart, on all but 0.5 % of the pixels.

#include "CustomShaderTestSupport.h"
#include "StyleTestSupport.h"
#include "VulkanTestSupport.h"
#include "base/GaussianKernel.h"
#include "color/FillColor.h"
#include "cpu/Context.h"
#include "cpu/PixelBuffer.h"
#include "displaylist/fills/FillData.h"
#include "displaylist/filters/BitmapFilters.h"
#include "displaylist/filters/ColorFilters.h"
#include "displaylist/filters/CustomFilter.h"
#include "displaylist/filters/Distance.h"
#include "displaylist/filters/GaussianBlur.h"
#include "gpu/ColorFilterDraws.h"
#include "gpu/MultipassFilter.h"
#include "gpu/vulkan/LayerUpsample.h"
#include "gpu/vulkan/VulkanFilters.h"
#include "shaders/ImageFilter.h"
#include "shaders/VulkanCustomFilter.h"
#include "shaders/VulkanFunctions.h"

#include <GXGraphics/GXContext.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using QX::Filter::BlurRenderer;
using QX::Filter::BlurSettings;
using QX::Filter::DistanceRenderer;
using QX::Filter::DistanceSettings;
using QX::Filter::FilterDraw;
using QX::Filter::Int2;
using QX::Filter::NarrowBlurKernel;
using QX::Vulkan::FilterGroup;
using QX::Vulkan::FilterPrograms;
using QX::Vulkan::TextureRef;
using QX::Vulkan::TextureUsage;

namespace {

// Keeps the draws a renderer makes.
class RecordingTarget final : public QX::Filter::FilterTarget {
public:
    void draw(const FilterDraw& draw) override { draws.push_back(draw); }
    std::vector<FilterDraw> draws;
};

// Runs a renderer on the recording target until it is finished (at most 100 passes),
// then once more as the group's composite does for renderers with a scratch format.
std::vector<FilterDraw> run(QX::Filter::MultipassRenderer& renderer, bool composite) {
    RecordingTarget target;
    QX::Texture texture;
    uint32_t k = 0;
    while (k < 100 && !renderer.render(target, k, {0, 0}, &texture, {0, 0}, 0)) ++k;
    if (composite) renderer.render(target, k + 1, {0, 0}, &texture, {0, 0}, 0);
    return target.draws;
}

} // namespace

TEST(MultipassFilters, NarrowKernelsSumToOneHalfAndKeepTheirWidth) {
    // A narrow kernel is the engine's Gaussian of its variance: it reaches ceil(2.8 sigma)
    // pixels (at most the 15 its eight taps span) and its taps sum to one half per side.
    const NarrowBlurKernel& k15 = NarrowBlurKernel::max_kernel_15();
    for (size_t k = 6; k < 8; ++k) EXPECT_EQ(k15.weight[k], 0.0f) << k; // ten pixels: taps 0 to 5
    const struct {
        float variance;
        uint32_t width;
    } cases[] = {{0.5f, 7}, {2.0f, 15}, {12.25f, 23}, {27.5625f, 31}, {49.0f, 31}};
    for (const auto& c : cases) {
        NarrowBlurKernel cache;
        const NarrowBlurKernel& kernel = NarrowBlurKernel::get(c.variance, cache);
        float sum = 0;
        for (float w : kernel.weight) sum += w;
        EXPECT_NEAR(sum, 0.5f, 1e-5f) << c.variance;
        EXPECT_EQ(kernel.width, c.width) << c.variance;
        EXPECT_EQ(kernel.variant, 3 + (c.width - 7) / 8) << c.variance;
        // Each pair of pixels the taps sample weighs what the Gaussian gives them: the
        // centre tap (half the centre pixel and the one next to it) as the weights say.
        const std::vector<double> w = QX::Gaussian::weights(std::sqrt(c.variance), 15);
        double kept = 0;
        for (double v : w) kept += v;
        const size_t centre = w.size() / 2;
        EXPECT_NEAR(kernel.weight[0], (w[centre] / 2 + (w.size() > 1 ? w[centre + 1] : 0)) / kept, 1e-6) << c.variance;
    }
    // The distance field's smoothing keeps to 7 pixels, as the processor's 15 taps do.
    const NarrowBlurKernel& smoothing = NarrowBlurKernel::smoothing_kernel();
    EXPECT_EQ(smoothing.width, 15u);
    float smoothing_sum = 0;
    for (float w : smoothing.weight) smoothing_sum += w;
    EXPECT_NEAR(smoothing_sum, 0.5f, 1e-5f);
    // The shared kernels serve variances within 0.01 of theirs; others go to the cache.
    NarrowBlurKernel cache;
    EXPECT_EQ(&NarrowBlurKernel::get(12.255f, cache), &NarrowBlurKernel::max_kernel_15());
    EXPECT_EQ(&NarrowBlurKernel::get(48.995f, cache), &NarrowBlurKernel::max_kernel_31());
    EXPECT_EQ(&NarrowBlurKernel::get(20.0f, cache), &cache);
    EXPECT_EQ(cache.variance, 20.0f);
}

TEST(MultipassFilters, BlurSchedulesDownsampleWideBlursAndDrawBackUp) {
    // A narrow blur: one horizontal and one vertical pass at full size, in the layer's
    // format (a composite call, should a group make one, copies the result).
    {
        BlurSettings settings{3, 3};
        BlurRenderer renderer(settings, {100, 80}, {0, 0}, {100, 80});
        EXPECT_EQ(renderer.intermediate_format(70), 0u);
        const auto draws = run(renderer, true);
        ASSERT_EQ(draws.size(), 3u);
        EXPECT_NE(draws[0].globals[8], 0.0f); // horizontal taps
        EXPECT_EQ(draws[0].globals[9], 0.0f);
        EXPECT_EQ(draws[1].globals[8], 0.0f);
        EXPECT_NE(draws[1].globals[9], 0.0f);
        EXPECT_EQ(draws[1].rect, QX::Bounds(0, 0, 100, 80));
        EXPECT_EQ(QX::Filter::blur_variant(draws[2].state), QX::Filter::BlurVariant::copy);
        EXPECT_EQ(draws[2].rect, QX::Bounds(0, 0, 100, 80));
        EXPECT_EQ(draws[2].globals[0], 1.0f);
    }
    // Radius 13: seven pass pairs, still at the full size.
    {
        BlurSettings settings{13, 13};
        BlurRenderer renderer(settings, {100, 80}, {0, 0}, {100, 80});
        EXPECT_EQ(renderer.passes(), 7);
        EXPECT_EQ(renderer.intermediate_format(70), 125u) << "several pairs in floats over a layer of bytes";
        EXPECT_EQ(renderer.intermediate_format(10), 0u) << "an alpha-only layer keeps its own format";
        EXPECT_EQ(BlurRenderer::first_texture_size({100, 80}, 7, false), (Int2{100, 80}));
        const auto draws = run(renderer, false);
        EXPECT_EQ(draws.size(), 14u);
        for (const FilterDraw& draw : draws) EXPECT_EQ(draw.rect, QX::Bounds(0, 0, 100, 80));
    }
    // Radius 20 at normal quality: 15 pass pairs of 5.25 squared, so a 4x step first, then
    // narrow passes at a quarter size, then one pass back to the full size, all in floats.
    {
        BlurSettings settings{20, 20};
        EXPECT_EQ(BlurRenderer::pass_count(400, 400, 5.25f * 5.25f), 15);
        EXPECT_EQ(BlurRenderer::first_texture_size({101, 80}, 15, false), (Int2{26, 20}));
        BlurRenderer renderer(settings, {101, 80}, {0, 0}, {101, 80});
        EXPECT_EQ(renderer.intermediate_format(70), 125u) << "a downsampled blur rounds once as well, in floats";
        const auto draws = run(renderer, false);
        ASSERT_GE(draws.size(), 4u);
        EXPECT_EQ(QX::Filter::blur_variant(draws.front().state), QX::Filter::BlurVariant::box4);
        EXPECT_EQ(draws.front().rect, QX::Bounds(0, 0, 26, 20));
        EXPECT_EQ(draws.front().globals[0], 4.0f);
        EXPECT_EQ(draws.back().rect, QX::Bounds(0, 0, 101, 80));
        EXPECT_EQ(draws.back().globals[0], 0.25f);
        // Whatever follows the step blurs at a quarter size, in pairs.
        EXPECT_EQ((draws.size() - 2) % 2, 0u);
    }
    // An opaque blur marks its last blur pass opaque, and its copy into the layer.
    {
        BlurSettings settings{2, 2, true};
        BlurRenderer renderer(settings, {40, 40}, {0, 0}, {40, 40});
        const auto draws = run(renderer, true);
        ASSERT_EQ(draws.size(), 3u);
        EXPECT_FALSE(draws[0].state & QX::Filter::blur_opaque_bit);
        EXPECT_TRUE(draws[1].state & QX::Filter::blur_opaque_bit);
        EXPECT_TRUE(draws[2].state & QX::Filter::blur_opaque_bit);
    }
    EXPECT_FALSE(QX::Filter::blur_draws(0.2f, 0.2f));
    EXPECT_TRUE(QX::Filter::blur_draws(0.2f, 0.3f));
}

TEST(MultipassFilters, DistanceJumpsHalveFromThePowerOfTwoAboveTheRange) {
    const struct {
        float range;
        std::vector<float> steps;
    } cases[] = {
        {5, {4, 2, 1}},
        {4, {2, 1}},
        {0.5f, {2, 1}},
        {10000, {2048, 1024, 512, 256, 128, 64, 32, 16, 8, 4, 2, 1}},
    };
    for (const auto& c : cases) {
        DistanceSettings settings{c.range, -c.range, 0};
        DistanceRenderer renderer(settings, {32, 32});
        const auto draws = run(renderer, true);
        std::vector<float> steps;
        for (const FilterDraw& draw : draws)
            if (QX::Filter::distance_variant(draw.state) == QX::Filter::DistanceVariant::jump)
                steps.push_back(draw.globals[32]);
        EXPECT_EQ(steps, c.steps) << c.range;
        EXPECT_EQ(QX::Filter::distance_variant(draws.front().state), QX::Filter::DistanceVariant::seed);
        EXPECT_EQ(QX::Filter::distance_variant(draws.back().state), QX::Filter::DistanceVariant::normalise);
    }
    // Smoothing "high" (4) of a coloured format: three horizontal-vertical pairs before the
    // final pass.
    DistanceSettings settings{4, -4, (1u << 1) | (4u << 5)};
    DistanceRenderer renderer(settings, {32, 32});
    size_t smoothing = 0;
    const auto draws = run(renderer, true);
    for (const FilterDraw& draw : draws)
        if (QX::state_program(draw.state) == QX::Program::filter_blur) ++smoothing;
    EXPECT_EQ(smoothing, 6u);
    EXPECT_EQ(QX::Filter::distance_variant(draws.back().state), QX::Filter::DistanceVariant::final);
}

namespace {

constexpr uint32_t filter_side = 96;

// A test layer: shapes in several colours and alphas, a transparent margin around them.
std::vector<uint8_t> layer_pixels() {
    auto bitmap = ::GXContext::makeBitmap(filter_side, filter_side, GXColorSpace::sRGB());
    bitmap->setFillColor(GXColor(GXColorSpace::sRGB(), {0.9, 0.2, 0.1, 1}));
    bitmap->fillEllipseInRect(GXRect(20, 22, 40, 34));
    bitmap->setFillColor(GXColor(GXColorSpace::sRGB(), {0.1, 0.4, 0.9, 0.7}));
    bitmap->fillRect(GXRect(44, 40, 30, 30));
    bitmap->setFillColor(GXColor(GXColorSpace::sRGB(), {1, 1, 1, 1}));
    bitmap->fillRect(GXRect(30.5, 66.25, 12, 6.5));
    const uint8_t* data = bitmap->data();
    std::vector<uint8_t> pixels(size_t(filter_side) * filter_side * 4);
    for (uint32_t y = 0; y < filter_side; ++y)
        std::memcpy(&pixels[y * filter_side * 4], data + y * bitmap->bytesPerRow(), filter_side * 4);
    return pixels;
}

// The processor's filter over a copy of the layer (blue, green, red, alpha bytes).
std::vector<uint8_t> on_cpu(const std::vector<uint8_t>& pixels, const std::function<void(QX::GXContext&)>& filter) {
    std::vector<uint8_t> copy = pixels;
    auto bitmap = ::GXContext::makeBitmap(copy.data(), filter_side, filter_side, filter_side * 4, GXColorSpace::sRGB());
    {
        QX::GXContext context(*bitmap, QX::srgb_space, 1);
        filter(context);
    }
    bitmap->flush();
    return copy;
}

std::vector<uint8_t> swap_red_blue(std::vector<uint8_t> pixels) {
    for (size_t i = 0; i < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
    return pixels;
}

// A layer texture of the frame holding the pixels (blue, green, red, alpha bytes; none: the
// texture as allocated); null when the frame cannot have it.
TextureRef layer_texture(QX::Vulkan::Frame& frame, const std::vector<uint8_t>& pixels) {
    TextureRef layer = frame.alloc_texture(VK_FORMAT_R8G8B8A8_UNORM, 70, filter_side, filter_side, 1, QX::srgb_space,
                                           TextureUsage::render_target);
    if (!layer || pixels.empty()) return layer;
    const std::vector<uint8_t> rgba = swap_red_blue(pixels);
    QX::BufferRegion region = frame.alloc_buffer_region(rgba.size(), 4, 0);
    if (!region.buffer) return nullptr;
    std::memcpy(region.data(), rgba.data(), rgba.size());
    return frame.copy_buffer_to_texture(region, filter_side * 4, *layer, 0) ? layer : nullptr;
}

// The filter group's result over the layer; none when the frame failed.
std::optional<std::vector<uint8_t>> on_gpu(QX::Vulkan::Device& device, const std::vector<uint8_t>& pixels,
                                           const std::function<void(FilterGroup&, const QX::Texture*)>& add) {
    FilterPrograms programs(device);
    std::shared_ptr<QX::Vulkan::SharedBuffer> read;
    {
        QX::Vulkan::Frame frame(device);
        TextureRef layer = layer_texture(frame, pixels);
        if (!layer) return std::nullopt;
        FilterGroup group;
        add(group, frame.use(layer));
        group.resolve(frame, programs, layer);
        read = frame.read_texture(*layer, 0);
        if (!read || !frame.submit()) return std::nullopt;
    }
    return swap_red_blue(
        std::vector<uint8_t>(read->contents(), read->contents() + size_t(filter_side) * filter_side * 4));
}

struct Difference {
    int largest = 0;
    double beyond_two = 0; // the fraction of pixels with a channel more than 2 apart
};

Difference compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    Difference d;
    size_t beyond = 0;
    for (size_t i = 0; i < a.size(); i += 4) {
        int worst = 0;
        for (size_t c = 0; c < 4; ++c) worst = std::max(worst, std::abs(int(a[i + c]) - int(b[i + c])));
        d.largest = std::max(d.largest, worst);
        beyond += worst > 2;
    }
    d.beyond_two = double(beyond) / double(a.size() / 4);
    return d;
}

} // namespace

TEST(VulkanFilters, BlurMatchesTheProcessorsBlur) {
    REQUIRE_DEVICE(device);
    const std::vector<uint8_t> pixels = layer_pixels();
    // allowed: the fraction of pixels more than 2 levels apart. Both draw the engine's
    // Gaussian: narrow blurs in one pass pair, wider ones in several whose variances add
    // up, the widest downsampled, blurred small and drawn back up with bilinear samples,
    // whose own blur the plan takes out of what is left to blur: 0.5 % at most, as the
    // GPU table allows. An opaque result divides the colour by alpha, which magnifies a
    // level of difference in the faint tails into many. The high-quality steps downsample
    // through a filter of their own.
    const struct {
        float radius;
        bool opaque;
        uint32_t quality;
        double allowed;
    } cases[] = {{1.5f, false, 0, 0.005}, {3, false, 0, 0.005},  {4, false, 0, 0.005},  {7, false, 0, 0.005},
                 {9, false, 0, 0.005},    {14, false, 0, 0.005}, {20, false, 0, 0.005}, {40, false, 0, 0.005},
                 {4, true, 0, 0.05},      {9, false, 3, 0.13}};
    for (const auto& c : cases) {
        const std::vector<uint8_t> cpu = on_cpu(pixels, [&](QX::GXContext& context) {
            context.apply_blur(c.radius, c.opaque ? QX::GXContext::blur_opaque : 0);
        });
        const auto gpu = on_gpu(*device, pixels, [&](FilterGroup& group, const QX::Texture*) {
            BlurSettings settings{c.radius, c.radius, c.opaque, c.quality};
            const Int2 size{int32_t(filter_side), int32_t(filter_side)};
            auto renderer =
                std::make_unique<BlurRenderer>(settings, size, std::array<float, 2>{0, 0},
                                               std::array<float, 2>{float(filter_side), float(filter_side)});
            // The scratch holds the full region: a renderer may end on either texture. The
            // layer holds bytes (format 70): the frame's own choice of scratch format.
            const QX::PixelFormat scratch = renderer->intermediate_format(70);
            group.add_multipass_renderer(std::move(renderer), {0, 0}, size, scratch, QX::srgb_space);
        });
        ASSERT_TRUE(gpu) << "the frame failed";
        const Difference d = compare(cpu, *gpu);
        EXPECT_LE(d.beyond_two, c.allowed)
            << "radius " << c.radius << " opaque " << c.opaque << ": largest " << d.largest;
        std::printf("blur radius %g%s%s: largest difference %d, %.3f%% beyond 2\n", c.radius, c.opaque ? " opaque" : "",
                    c.quality == 3 ? " high quality" : "", d.largest, d.beyond_two * 100);
    }
}

// The group's scratch comes from the device's pool holding whatever it last held. A blur
// that rounds once, in floats (four to seven pass pairs at the full size, and downsampled
// beyond), draws the same picture over scratch left full of NaN as the processor does.
TEST(VulkanFilters, BlursInFloatsReadNothingTheirScratchHeldBefore) {
    REQUIRE_DEVICE(device);
    const std::vector<uint8_t> pixels = layer_pixels();
    for (const float radius : {11.0f, 40.0f}) {
        const BlurSettings settings{radius, radius, false, 0};
        const Int2 size{int32_t(filter_side), int32_t(filter_side)};
        const auto renderer = [&] {
            return std::make_unique<BlurRenderer>(settings, size, std::array<float, 2>{0, 0},
                                                  std::array<float, 2>{float(filter_side), float(filter_side)});
        };
        const QX::PixelFormat scratch = renderer()->intermediate_format(70);
        ASSERT_NE(scratch, 0) << "radius " << radius << " rounds once, in a scratch format";
        {
            // Scratch of the group's format and size, every bit set (NaN), back to the pool.
            QX::Vulkan::Frame frame(*device);
            const VkFormat format = QX::Vulkan::filter_vk_format(scratch);
            const uint32_t bytes = QX::Vulkan::format_bytes(format);
            std::vector<TextureRef> held;
            for (int k = 0; k < 2; ++k) {
                TextureRef texture = frame.alloc_texture(format, scratch, filter_side, filter_side, 1, QX::srgb_space,
                                                         TextureUsage::render_target);
                ASSERT_TRUE(texture);
                QX::BufferRegion region = frame.alloc_buffer_region(size_t(filter_side) * filter_side * bytes, 4, 0);
                ASSERT_TRUE(region.buffer);
                std::memset(region.data(), 0xFF, size_t(filter_side) * filter_side * bytes);
                ASSERT_TRUE(frame.copy_buffer_to_texture(region, filter_side * bytes, *texture, 0));
                held.push_back(texture);
            }
            ASSERT_TRUE(frame.submit());
        }
        const std::vector<uint8_t> cpu = on_cpu(pixels, [&](QX::GXContext& context) { context.apply_blur(radius, 0); });
        const auto gpu = on_gpu(*device, pixels, [&](FilterGroup& group, const QX::Texture*) {
            group.add_multipass_renderer(renderer(), {0, 0}, size, scratch, QX::srgb_space);
        });
        ASSERT_TRUE(gpu) << "the frame failed";
        const Difference d = compare(cpu, *gpu);
        EXPECT_LE(d.beyond_two, 0.005) << "radius " << radius << ": largest " << d.largest;
    }
}

// A layer rasterised at a reduced scale, drawn back up by its pass: every value is the
// layer's texels interpolated linearly in doubles (held at its first and last texels),
// scaled by how much of the pixel the layer covers, rounded once; nothing of the texels
// around the layer's in the texture is read.
TEST(VulkanFilters, ReducedLayersAreDrawnBackUpByExactLinearWeights) {
    REQUIRE_DEVICE(device);
    constexpr int32_t tw = 40, th = 30;
    const QX::Bounds texels(5, 4, 23, 17);
    // Premultiplied values in the layer, opaque white around it.
    const auto value = [&](int32_t x, int32_t y, int32_t k) -> uint8_t {
        if (x < texels.x || y < texels.y || x >= texels.x + texels.width || y >= texels.y + texels.height) return 255;
        const unsigned alpha = unsigned(x * 37 + y * 53) % 256;
        return uint8_t(k == 3 ? alpha : alpha * unsigned(k + 1 + x % 3) / 6);
    };
    const struct {
        float scale;
        double left, top; // where the layer's first texel's edges lie in the reader's pixels
    } cases[] = {{0.875f, 3.3, 2.6}, {0.4375f, 0.5, 7.25}, {0.21875f, 2.0, 1.9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        QX::Vulkan::ReducedLayer layer;
        layer.texels = texels;
        layer.scale = c.scale;
        layer.offset = {float(texels.x - c.scale * c.left), float(texels.y - c.scale * c.top)};
        const double right = c.left + texels.width / double(c.scale), bottom = c.top + texels.height / double(c.scale);
        const QX::Bounds area(int32_t(std::floor(c.left)) - 1, int32_t(std::floor(c.top)) - 1,
                              int32_t(std::ceil(right)) + 2 - int32_t(std::floor(c.left)),
                              int32_t(std::ceil(bottom)) + 2 - int32_t(std::floor(c.top)));
        FilterPrograms programs(*device);
        std::shared_ptr<QX::Vulkan::SharedBuffer> read;
        {
            QX::Vulkan::Frame frame(*device);
            TextureRef source = frame.alloc_texture(VK_FORMAT_R8G8B8A8_UNORM, 70, tw, th, 1, QX::srgb_space,
                                                    TextureUsage::render_target);
            TextureRef target = frame.alloc_texture(VK_FORMAT_R8G8B8A8_UNORM, 70, uint32_t(area.width),
                                                    uint32_t(area.height), 1, QX::srgb_space,
                                                    TextureUsage::render_target);
            ASSERT_TRUE(source && target);
            QX::BufferRegion region = frame.alloc_buffer_region(size_t(tw) * th * 4, 4, 0);
            ASSERT_TRUE(region.buffer);
            for (int32_t y = 0; y < th; ++y)
                for (int32_t x = 0; x < tw; ++x)
                    for (int32_t k = 0; k < 4; ++k)
                        region.data()[(size_t(y) * tw + size_t(x)) * 4 + size_t(k)] = value(x, y, k);
            ASSERT_TRUE(frame.copy_buffer_to_texture(region, tw * 4, *source, 0));
            layer.source = frame.use(source);
            ASSERT_TRUE(QX::Vulkan::draw_layer_upsampled(frame, programs, target, layer, area));
            read = frame.read_texture(*target, 0);
            ASSERT_TRUE(read && frame.submit());
        }
        // Along one axis: the texel below the pixel's centre, the next one's share, and how
        // much of the pixel the layer covers.
        struct Sample {
            int32_t below;
            double share, cover;
        };
        const auto sample = [&](int32_t p, double edge, double end, int32_t first, int32_t count, float offset) {
            const double u = std::clamp(c.scale * (p + 0.5) + offset - 0.5, double(first), double(first + count - 1));
            const double below = std::min(std::floor(u), double(first + count - 2));
            return Sample{int32_t(below), u - below,
                          std::clamp(std::min(double(p) + 1, end) - std::max(double(p), edge), 0.0, 1.0)};
        };
        double worst = 0;
        for (int32_t y = 0; y < area.height; ++y) {
            const Sample down = sample(area.y + y, c.top, bottom, texels.y, texels.height, layer.offset[1]);
            for (int32_t x = 0; x < area.width; ++x) {
                const Sample across = sample(area.x + x, c.left, right, texels.x, texels.width, layer.offset[0]);
                for (int32_t k = 0; k < 4; ++k) {
                    const auto at = [&](int32_t dx, int32_t dy) {
                        return double(value(across.below + dx, down.below + dy, k));
                    };
                    const double top = at(0, 0) * (1 - across.share) + at(1, 0) * across.share,
                                 under = at(0, 1) * (1 - across.share) + at(1, 1) * across.share;
                    const double expected = (top * (1 - down.share) + under * down.share) * across.cover * down.cover;
                    const double drawn = read->contents()[(size_t(y) * size_t(area.width) + size_t(x)) * 4 + size_t(k)];
                    worst = std::max(worst, std::fabs(drawn - expected));
                }
            }
        }
        EXPECT_LE(worst, 0.51) << "rounded once, to the nearest level";
    }
}

TEST(VulkanFilters, DistanceFieldMatchesTheProcessorsDistanceFilter) {
    REQUIRE_DEVICE(device);
    const std::vector<uint8_t> pixels = layer_pixels();
    // allowed: the fraction of pixels more than 2 levels apart. The GPU carries the
    // nearest edge point by jump flooding, the processor by two sweeps that also drop the
    // part of a short vector along the edge: the grey distances differ by a level or two
    // more on about 1 % of the pixels. The coloured formats write alpha 255 wherever the
    // value is not 0, so a value one level apart at the range's outer end is 255 apart in
    // alpha, and there their direction encodes slopes close to 0.
    const struct {
        float outer, inner;
        uint32_t flags;
        const char* name;
        double allowed;
    } cases[] = {
        {6, -6, 0, "grey", 0.01},
        {10, -3, 1u << 9, "grey, exact edges", 0.01},
        {8, -8, (1u << 1), "gradient", 0.02},
        {8, -8, (2u << 1) | (1u << 5), "gradient-inverse, no smoothing", 0.06},
        {8, -8, (1u << 1) | (4u << 9), "gradient, alpha is distance", 0.012},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> cpu = on_cpu(pixels, [&](QX::GXContext& context) {
            context.apply_distance_filter({c.outer, c.inner}, c.flags);
        });
        const auto gpu = on_gpu(*device, pixels, [&](FilterGroup& group, const QX::Texture*) {
            DistanceSettings settings{c.outer, c.inner, c.flags};
            const Int2 size{int32_t(filter_side), int32_t(filter_side)};
            group.add_multipass_renderer(std::make_unique<DistanceRenderer>(settings, size), {0, 0}, size,
                                         settings.intermediate_format(), QX::srgb_space);
        });
        ASSERT_TRUE(gpu) << "the frame failed";
        const Difference d = compare(cpu, *gpu);
        EXPECT_LE(d.beyond_two, c.allowed) << c.name << ": largest " << d.largest;
        std::printf("distance %s: largest difference %d, %.3f%% beyond 2\n", c.name, d.largest, d.beyond_two * 100);
    }
}

namespace {

// A single-pass colour filter over the layer, drawn into a texture of its own.
std::optional<std::vector<uint8_t>> colour_on_gpu(QX::Vulkan::Device& device, const std::vector<uint8_t>& pixels,
                                                  const std::function<FilterDraw(const QX::Texture*)>& make) {
    std::optional<std::vector<uint8_t>> result;
    QX::Vulkan::FilterPrograms programs(device);
    std::shared_ptr<QX::Vulkan::SharedBuffer> read;
    {
        QX::Vulkan::Frame frame(device);
        TextureRef layer = layer_texture(frame, pixels), out = layer_texture(frame, {});
        if (!layer || !out) return result;
        {
            QX::Vulkan::FilterPassEncoder pass(frame, programs, out, "filter-layer");
            pass.draw(make(frame.use(layer)));
        }
        read = frame.read_texture(*out, 0);
        if (!read || !frame.submit()) return result;
    }
    result =
        swap_red_blue(std::vector<uint8_t>(read->contents(), read->contents() + size_t(filter_side) * filter_side * 4));
    return result;
}

} // namespace

TEST(VulkanFilters, ColourFiltersMatchTheProcessorsFilters) {
    REQUIRE_DEVICE(device);
    const std::vector<uint8_t> pixels = layer_pixels();
    const QX::Bounds whole(0, 0, int32_t(filter_side), int32_t(filter_side));
    QX::ColorMatrix saturate, diagonal, alpha_multiply, offset;
    saturate.set_saturate(0.3f);
    diagonal.set_color({QX::half(0.5f), QX::half(1.0f), QX::half(0.25f), QX::half(0.75f)});
    alpha_multiply.set_alpha_multiply({QX::half(0.2f), QX::half(0.6f), QX::half(0.9f), QX::half(1.0f)}, false);
    offset.set_brightness(0.2f);
    const struct {
        const char* name;
        const QX::ColorMatrix* matrix;
        bool premultiplied;
        uint32_t variant;
    } matrices[] = {
        {"saturation", &saturate, false, QX::Filter::ColorVariant::full_no_alpha},
        {"saturation, premultiplied", &saturate, true, QX::Filter::ColorVariant::full_no_alpha},
        {"diagonal", &diagonal, false, QX::Filter::ColorVariant::diagonal},
        {"alpha multiply", &alpha_multiply, false, QX::Filter::ColorVariant::alpha_multiply},
        {"brightness", &offset, false, QX::Filter::ColorVariant::full_offset},
        {"brightness, premultiplied", &offset, true, QX::Filter::ColorVariant::full},
    };
    for (const auto& c : matrices) {
        EXPECT_EQ(QX::Filter::color_matrix_variant(*c.matrix, c.premultiplied), c.variant) << c.name;
        const auto cpu = on_cpu(pixels, [&](QX::GXContext& context) {
            QX::Filter::apply_color_matrix(context, *c.matrix, c.premultiplied);
        });
        const auto gpu = colour_on_gpu(*device, pixels, [&](const QX::Texture* layer) {
            return QX::Filter::color_matrix_draw(*c.matrix, c.premultiplied, whole, {0, 0}, layer);
        });
        ASSERT_TRUE(gpu) << "the frame failed";
        const Difference d = compare(cpu, *gpu);
        EXPECT_LE(d.largest, 2) << c.name;
        std::printf("colour matrix %s: largest difference %d\n", c.name, d.largest);
    }
    // A luminance curve with a translucent tint, and per-channel curves.
    const std::array<float, 4> curve{0.1f, 0.8f, 0.3f, 0.9f};
    const QX::Fill::Color tint{QX::half(0.9f), QX::half(0.5f), QX::half(0.1f), QX::half(0.7f),
                               QX::half(0.0f), QX::half(0.0f), std::nullopt};
    const auto cpu_curve =
        on_cpu(pixels, [&](QX::GXContext& context) { QX::Filter::apply_luminance_curve(context, curve, tint); });
    const auto gpu_curve = colour_on_gpu(*device, pixels, [&](const QX::Texture* layer) {
        return QX::Filter::luminance_curve_draw(curve, {0.9f, 0.5f, 0.1f, 0.7f}, whole, {0, 0}, layer);
    });
    ASSERT_TRUE(gpu_curve);
    EXPECT_LE(compare(cpu_curve, *gpu_curve).largest, 2);
    const std::array<std::array<float, 4>, 4> curves{
        {{0, 0.6f, 0.8f, 1}, {0.2f, 0.2f, 0.5f, 0.9f}, {0, 1.0f / 3, 2.0f / 3, 1}, {0, 0.5f, 0.9f, 1}}};
    for (const bool premultiplied : {false, true}) {
        const auto cpu = on_cpu(pixels, [&](QX::GXContext& context) {
            QX::Filter::apply_rgba_curves(context, curves, premultiplied);
        });
        const auto gpu = colour_on_gpu(*device, pixels, [&](const QX::Texture* layer) {
            return QX::Filter::rgba_curves_draw(curves, premultiplied, whole, {0, 0}, layer);
        });
        ASSERT_TRUE(gpu);
        EXPECT_LE(compare(cpu, *gpu).largest, 2) << "premultiplied " << premultiplied;
    }
}

// The display list's filters reach the same passes: their GPU halves against their own
// processor halves.
TEST(VulkanFilters, LayerFiltersDrawTheirGpuHalves) {
    REQUIRE_DEVICE(device);
    const std::vector<uint8_t> pixels = layer_pixels();
    const Int2 size{int32_t(filter_side), int32_t(filter_side)};
    {
        const QX::Filter::GaussianBlur blur(3, nullptr, nullptr, 0);
        const auto cpu = on_cpu(pixels, [&](QX::GXContext& context) { blur.render(context); });
        const auto gpu = on_gpu(*device, pixels, [&](FilterGroup& group, const QX::Texture*) {
            group.add_multipass_renderer(blur.gpu_renderer({0, 0}, size, {0, 0}), {0, 0}, size, 0, QX::srgb_space);
        });
        ASSERT_TRUE(gpu);
        // Sigma 3 is below the narrow kernels' first width step: its taps end at 7 pixels
        // (2.3 sigma), the rest of the weight added to the centre.
        EXPECT_LE(compare(cpu, *gpu).beyond_two, 0.02);
        // Radii below a quarter pixel have no renderer.
        EXPECT_EQ(QX::Filter::GaussianBlur(0.2f, nullptr, nullptr, 0).gpu_renderer({0, 0}, size, {0, 0}), nullptr);
    }
    {
        const QX::Filter::Distance distance(5, -5, 1, 0);
        const auto cpu = on_cpu(pixels, [&](QX::GXContext& context) { distance.render(context); });
        const auto gpu = on_gpu(*device, pixels, [&](FilterGroup& group, const QX::Texture*) {
            group.add_multipass_renderer(distance.gpu_renderer(size), {0, 0}, size,
                                         distance.gpu_settings().intermediate_format(), QX::srgb_space);
        });
        ASSERT_TRUE(gpu);
        EXPECT_LE(compare(cpu, *gpu).beyond_two, 0.015);
        // Nothing to measure: no renderer, one constant pass.
        EXPECT_EQ(QX::Filter::Distance(0, 0, 1, 0).gpu_renderer(size), nullptr);
    }
    const QX::Bounds whole(0, 0, int32_t(filter_side), int32_t(filter_side));
    {
        QX::Filter::LuminanceCurve curve;
        curve.curve = QX::Filter::Curve{{0.2f, 0.9f, 0.1f, 0.7f}};
        curve.color = QX::Fill::Color{QX::half(0.3f), QX::half(0.8f), QX::half(0.6f), QX::half(0.5f),
                                      QX::half(0.0f), QX::half(0.0f), QX::srgb_space};
        const auto cpu = on_cpu(pixels, [&](QX::GXContext& context) { curve.render(context); });
        const auto gpu = colour_on_gpu(*device, pixels, [&](const QX::Texture* layer) {
            return *curve.gpu_draw(QX::srgb_space, whole, {0, 0}, layer);
        });
        ASSERT_TRUE(gpu);
        EXPECT_LE(compare(cpu, *gpu).largest, 2);
        // A transparent tint draws nothing.
        curve.color.a = QX::half(0.0f);
        EXPECT_FALSE(curve.gpu_draw(QX::srgb_space, whole, {0, 0}, nullptr));
    }
    {
        QX::Filter::RGBACurves curves;
        curves.red = QX::Filter::Curve{{0.1f, 0.3f, 0.9f, 1}};
        curves.alpha = QX::Filter::Curve{{0, 0.6f, 0.9f, 1}};
        const auto cpu = on_cpu(pixels, [&](QX::GXContext& context) { curves.render(context); });
        const auto gpu = colour_on_gpu(*device, pixels, [&](const QX::Texture* layer) {
            return *curves.gpu_draw(QX::srgb_space, whole, {0, 0}, layer);
        });
        ASSERT_TRUE(gpu);
        EXPECT_LE(compare(cpu, *gpu).largest, 2);
    }
    // A colour-matrix filter without functions draws nothing.
    EXPECT_FALSE(QX::Filter::ColorMatrix(0, nullptr).gpu_draw(QX::srgb_space, whole, {0, 0}, nullptr));
}

// ---- variable blur ----

TEST(MultipassFilters, VariableBlurBuildsItsPyramidThenComposites) {
    // Sigma 6 on a 96-pixel pass: levels up to the first whose sigma reaches 6 (level 3),
    // one pass each after the copy of the pass, then the composite.
    using QX::Filter::VariableBlurRenderer;
    EXPECT_EQ(VariableBlurRenderer::level_count(6, {96, 96}), 3u);
    EXPECT_GE(VariableBlurRenderer::level_sigma(3), 6.0f);
    EXPECT_LT(VariableBlurRenderer::level_sigma(2), 6.0f);
    // Never past the largest level, nor below a level of two pixels.
    EXPECT_EQ(VariableBlurRenderer::level_count(1000, {4096, 4096}), VariableBlurRenderer::max_levels);
    EXPECT_EQ(VariableBlurRenderer::level_count(1000, {8, 8}), 3u);
    QX::Texture mask;
    VariableBlurRenderer renderer(6, false, {96, 90}, {0, 0}, {96, 90}, &mask, {0, 0});
    EXPECT_EQ(VariableBlurRenderer::scratch_size({96, 90}), (Int2{97, 136}));
    const auto draws = run(renderer, true);
    // The copy of the pass over the whole scratch; per level a copy of what was made and
    // the level; the composite.
    ASSERT_EQ(draws.size(), 1u + 2 * 3 + 1u);
    EXPECT_EQ(draws[0].rect, QX::Bounds(0, 0, 97, 136));
    EXPECT_EQ(draws[1].rect, QX::Bounds(0, 0, 97, 136));
    const auto variant = [](const FilterDraw& draw) { return QX::Filter::blur_variant(draw.state); };
    EXPECT_EQ(variant(draws.front()), QX::Filter::BlurVariant::copy);
    EXPECT_EQ(variant(draws[2]), QX::Filter::BlurVariant::four_neighbours);
    EXPECT_EQ(draws[2].rect, QX::Bounds(0, 90, 48, 45));
    EXPECT_EQ(draws[6].rect, QX::Bounds(48 + 24, 90, 12, 12));
    EXPECT_EQ(variant(draws.back()), QX::Filter::BlurVariant::variable);
    EXPECT_EQ(draws.back().textures[1], &mask);
    EXPECT_EQ(draws.back().rect, QX::Bounds(0, 0, 96, 90));
    // The filter's halves: a blur without a mask or a texture for it has no such renderer.
    EXPECT_EQ(
        QX::Filter::GaussianBlur(6, nullptr, nullptr, 0).gpu_variable_renderer({0, 0}, {96, 90}, {0, 0}, &mask, {0, 0}),
        nullptr);
    EXPECT_FALSE(QX::Filter::variable_blur_draws(0.8f, 0.8f));
    EXPECT_TRUE(QX::Filter::variable_blur_draws(0.9f, 0.9f));
}

namespace {

// The variable blur over the layer, the mask's coverage given as one byte a pixel.
using MaskedRenderer = std::function<std::unique_ptr<QX::Filter::MultipassRenderer>(const QX::Texture* mask)>;

// A variable blur's renderer over the layer, made for the mask texture of the coverage
// (one byte a pixel); none when the frame failed.
std::optional<std::vector<uint8_t>> variable_on_gpu(QX::Vulkan::Device& device, const std::vector<uint8_t>& pixels,
                                                    const std::vector<uint8_t>& strength, const MaskedRenderer& make) {
    FilterPrograms programs(device);
    std::shared_ptr<QX::Vulkan::SharedBuffer> read;
    {
        QX::Vulkan::Frame frame(device);
        TextureRef layer = layer_texture(frame, pixels);
        TextureRef mask = QX::Vulkan::filter_mask_texture(frame, strength, filter_side, filter_side);
        if (!layer || !mask) return std::nullopt;
        auto renderer = make(frame.use(mask));
        if (!renderer) return std::nullopt;
        FilterGroup group;
        using QX::Filter::VariableBlurRenderer;
        group.add_multipass_renderer(std::move(renderer), {0, 0},
                                     VariableBlurRenderer::scratch_size({int32_t(filter_side), int32_t(filter_side)}),
                                     VariableBlurRenderer::intermediate_format(), QX::srgb_space);
        group.resolve(frame, programs, layer);
        read = frame.read_texture(*layer, 0);
        if (!read || !frame.submit()) return std::nullopt;
    }
    return swap_red_blue(
        std::vector<uint8_t>(read->contents(), read->contents() + size_t(filter_side) * filter_side * 4));
}

} // namespace

TEST(VulkanFilters, VariableBlurFollowsTheProcessorsVariableBlur) {
    REQUIRE_DEVICE(device);
    const std::vector<uint8_t> pixels = layer_pixels();
    // Masks: strength rising from nothing on the left to the whole blur on the right, and
    // the whole blur inside a disc with nothing outside.
    std::vector<uint8_t> ramp(size_t(filter_side) * filter_side), disc(size_t(filter_side) * filter_side);
    for (uint32_t y = 0; y < filter_side; ++y)
        for (uint32_t x = 0; x < filter_side; ++x) {
            ramp[y * filter_side + x] = uint8_t(x * 255 / (filter_side - 1));
            disc[y * filter_side + x] = std::hypot(x + 0.5f - 48.0f, y + 0.5f - 48.0f) < 30.0f ? 255 : 0;
        }
    // The two differ by definition: the processor mixes four Gaussians a quarter of the
    // sigma apart, the GPU (above its first level's sigma, about 1.4) two levels of a
    // pyramid whose sigmas double from level to level, each upsampled by a smooth spline and
    // mixed to the sigma's variance. The mixtures' shapes differ by up to a dozen levels
    // across the layer's edges where the strength is partial; where it is 0 both keep the
    // pixels. An opaque result divides the colour by alpha, which magnifies a level of
    // difference in the faint tails into many.
    // allowed: the fraction of pixels more than 2 levels apart; largest: the bound on any
    // pixel.
    const struct {
        const char* name;
        const std::vector<uint8_t>* mask;
        float sigma;
        bool opaque;
        double allowed;
        int largest;
    } cases[] = {
        {"ramp, sigma 2", &ramp, 2, false, 0.04, 16},         {"ramp, sigma 6", &ramp, 6, false, 0.12, 16},
        {"ramp, sigma 12", &ramp, 12, false, 0.18, 20},       {"disc, sigma 6", &disc, 6, false, 0.04, 8},
        {"disc, sigma 4, opaque", &disc, 4, true, 0.18, 255},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> cpu = on_cpu(pixels, [&](QX::GXContext& context) {
            QX::Typed_pixelvecBuffer<uint8_t> strength(filter_side, filter_side);
            for (uint32_t y = 0; y < filter_side; ++y)
                for (uint32_t x = 0; x < filter_side; ++x) strength.at(x, y) = (*c.mask)[y * filter_side + x];
            context.apply_variable_blur(c.sigma, strength, c.opaque ? QX::GXContext::blur_opaque : 0);
        });
        const auto gpu = variable_on_gpu(*device, pixels, *c.mask, [&](const QX::Texture* mask) {
            const std::array<float, 2> whole{float(filter_side), float(filter_side)};
            return std::make_unique<QX::Filter::VariableBlurRenderer>(c.sigma, c.opaque,
                                                                      Int2{int32_t(filter_side), int32_t(filter_side)},
                                                                      std::array<float, 2>{0, 0}, whole, mask,
                                                                      Int2{0, 0});
        });
        ASSERT_TRUE(gpu) << "the frame failed";
        const Difference d = compare(cpu, *gpu);
        EXPECT_LE(d.beyond_two, c.allowed) << c.name << ": largest " << d.largest;
        EXPECT_LE(d.largest, c.largest) << c.name;
        std::printf("variable blur %s: largest difference %d, %.3f%% beyond 2\n", c.name, d.largest,
                    d.beyond_two * 100);
        // Where the mask leaves the layer unblurred, the layer is untouched.
        size_t unblurred = 0;
        for (size_t i = 0; i < c.mask->size(); ++i) {
            if ((*c.mask)[i] != 0 || c.opaque) continue;
            ++unblurred;
            for (size_t k = 0; k < 4; ++k) ASSERT_EQ((*gpu)[4 * i + k], pixels[4 * i + k]) << c.name << " at " << i;
        }
        EXPECT_GT(unblurred + c.opaque, 0u);
    }
}

// ---- custom filters ----

namespace {

// A client's colour filter in GLSL: the colour drawn towards a tint by an amount that
// grows from nothing at the left edge to the whole at the right, premultiplied in and out.
const char* const fade_source = R"(half4 fade(float2 p, half4 c, float4 tint, float amount) {
    float k = amount * clamp(p.x / 96.0, 0.0, 1.0);
    return half4(mix(c.rgb, tint.rgb * c.a, k), c.a);
}
half4 split(float2 p, half4 c) { return p.x < 24.0 ? c : half4(c.a, 0.0, 0.0, c.a); }
)";

// The same function on the processor, as a client hands it to a 2-D context: pixel
// centres, rows from the top, as the GPU's pixels are.
class FadeFilter final : public QX::ImageFilter {
public:
    FadeFilter(std::array<float, 4> tint, float amount) : tint_(tint), amount_(amount) {}
    void apply(QX::GXContext& context, const QX::AffineTransform&, bool) const override {
        ::GXContext& bitmap = context.platform();
        uint8_t* data = bitmap.data();
        for (size_t y = 0; y < bitmap.height(); ++y)
            for (size_t x = 0; x < bitmap.width(); ++x) {
                uint8_t* p = data + y * bitmap.bytesPerRow() + 4 * x; // blue, green, red, alpha
                const float a = float(p[3]) / 255;
                const float k = amount_ * std::clamp((float(x) + 0.5f) / 96, 0.0f, 1.0f);
                for (int c = 0; c < 3; ++c) {
                    const float v = float(p[c]) / 255;
                    const float t = tint_[size_t(2 - c)] * a;
                    p[c] = uint8_t(std::lround(std::clamp(v + (t - v) * k, 0.0f, 1.0f) * 255));
                }
            }
    }

private:
    std::array<float, 4> tint_;
    float amount_;
};

// The filter's pass over the layer, drawn into a texture of its own; none when the frame
// failed, empty when the filter drew nothing.
std::optional<std::vector<uint8_t>> custom_on_gpu(QX::Vulkan::Device& device, const std::vector<uint8_t>& pixels,
                                                  const QX::Filter::Custom& filter) {
    const QX::Bounds whole(0, 0, int32_t(filter_side), int32_t(filter_side));
    FilterPrograms programs(device);
    std::shared_ptr<QX::Vulkan::SharedBuffer> read;
    {
        QX::Vulkan::Frame frame(device);
        TextureRef layer = layer_texture(frame, pixels), out = layer_texture(frame, {});
        if (!layer || !out) return std::nullopt;
        auto draw = filter.gpu_draw(frame, QX::srgb_space, whole, {0, 0}, frame.use(layer), {0, 0});
        if (!draw) return std::vector<uint8_t>();
        {
            QX::Vulkan::FilterPassEncoder pass(frame, programs, out, "filter-layer");
            pass.draw(std::move(*draw));
        }
        read = frame.read_texture(*out, 0);
        if (!read || !frame.submit()) return std::nullopt;
    }
    return swap_red_blue(
        std::vector<uint8_t>(read->contents(), read->contents() + size_t(filter_side) * filter_side * 4));
}

} // namespace

TEST(VulkanFilters, CustomFiltersRunTheClientsFunction) {
    REQUIRE_DEVICE(device);
    QX::Vulkan::enable_source_functions(*device);
    using QX::CustomShader::Library;
    const std::vector<uint8_t> pixels = layer_pixels();
    auto* library = new Library(Library::source_text, fade_source);
    const std::array<float, 4> tint{0.2f, 0.9f, 0.4f, 1};
    QX::CustomShader::Closure closure;
    closure.function = library->intern_function("fade");
    closure.args.push_back(
        qxtest::shader_value({tint[0], tint[1], tint[2], tint[3]}, QX::CustomShader::float4_value_type));
    closure.args.push_back(qxtest::shader_value({0.8f}));
    closure.imagefilter_provider = std::make_shared<QX::CustomShader::ImageFilterProvider>(
        [&](const QX::CustomShader::Closure&, QX::CustomShader::Type, const QX::Rect*, QX::AffineTransform&) {
            return std::make_shared<FadeFilter>(tint, 0.8f);
        });
    // The filter on the GPU against the client's own processor filter: one rounding apart.
    const QX::Filter::Custom fade(closure, QX::Rect(), 0);
    const auto cpu = on_cpu(pixels, [&](QX::GXContext& context) { fade.render(context); });
    const auto gpu = custom_on_gpu(*device, pixels, fade);
    ASSERT_TRUE(gpu) << "the frame failed";
    ASSERT_EQ(gpu->size(), pixels.size()) << "the filter drew nothing";
    EXPECT_LE(compare(cpu, *gpu).largest, 1);
    EXPECT_NE(compare(pixels, *gpu).largest, 0);

    // The filter's transform takes its space to the layer's: scaled by 2, the function's
    // split at x = 24 falls at pixel 48.
    QX::CustomShader::Closure split_closure;
    split_closure.function = library->intern_function("split");
    QX::Filter::Custom split(split_closure, QX::Rect(), 0);
    split.transform = QX::AffineTransform{2, 0, 0, 2, 0, 0};
    const auto split_pixels = custom_on_gpu(*device, pixels, split);
    ASSERT_TRUE(split_pixels && split_pixels->size() == pixels.size());
    for (uint32_t y = 0; y < filter_side; ++y)
        for (uint32_t x = 0; x < filter_side; ++x) {
            const size_t i = (size_t(y) * filter_side + x) * 4;
            const uint8_t a = pixels[i + 3];
            // Blue, green, red, alpha.
            const std::array<uint8_t, 4> want = x < 48
                                                    ? std::array<uint8_t, 4>{pixels[i], pixels[i + 1], pixels[i + 2], a}
                                                    : std::array<uint8_t, 4>{0, 0, a, a};
            for (size_t c = 0; c < 4; ++c) ASSERT_EQ((*split_pixels)[i + c], want[c]) << x << ", " << y;
        }

    // Arguments that do not fit the function, and a function the library lacks, draw
    // nothing.
    QX::CustomShader::Closure short_closure = closure;
    short_closure.args.pop_back();
    EXPECT_EQ(custom_on_gpu(*device, pixels, QX::Filter::Custom(short_closure, QX::Rect(), 0)), std::vector<uint8_t>());
    QX::CustomShader::Closure missing;
    missing.function = library->intern_function("missing");
    EXPECT_EQ(custom_on_gpu(*device, pixels, QX::Filter::Custom(missing, QX::Rect(), 0)), std::vector<uint8_t>());

    // A function whose text does not compile fails the frame with the device's report of
    // why, and nothing stops.
    auto* broken = new Library(Library::source_text, "half4 broken(float2 p, half4 c) { return undefined_name; }\n");
    QX::CustomShader::Closure broken_closure;
    broken_closure.function = broken->intern_function("broken");
    const size_t before = device->reports().size();
    EXPECT_FALSE(custom_on_gpu(*device, pixels, QX::Filter::Custom(broken_closure, QX::Rect(), 0)));
    const auto reports = device->reports();
    ASSERT_GT(reports.size(), before);
    EXPECT_EQ(reports[before]["errorCode"], QX::DeviceError::shader_compile);
    EXPECT_NE(reports[before]["errorString"].get<std::string>().find("undefined_name"), std::string::npos);
    broken->release();
    library->release();
}

// The display list's variable blur: its mask item's coverage drawn on the processor and
// handed to the GPU's renderer as a texture, against the filter's own processor half.
TEST(VulkanFilters, VariableBlurFilterDrawsItsMaskItem) {
    REQUIRE_DEVICE(device);
    const std::vector<uint8_t> pixels = layer_pixels();
    QX::DisplayList::Builder builder;
    builder.reset_contents();
    qxstyle::draw_rect(builder, builder.state(), QX::Rect(10, 10, 50, 70),
                       QX::FillData{QX::Fill::Color{QX::half(1.0f), QX::half(0.0f), QX::half(0.0f), QX::half(1.0f),
                                                    QX::half(0.0f), QX::half(0.0f), std::nullopt}});
    QX::DisplayList::Item* mask = builder.contents()->root.items;
    builder.contents()->root.items = builder.contents()->root.last_item = nullptr;
    ASSERT_NE(mask, nullptr);
    const QX::Filter::GaussianBlur blur(6, mask, nullptr, 0);
    const auto cpu = on_cpu(pixels, [&](QX::GXContext& context) { blur.render(context); });
    const std::vector<uint8_t> coverage =
        blur.mask_coverage(filter_side, filter_side, QX::AffineTransform{}, QX::srgb_space, 1);
    const auto blurred = variable_on_gpu(*device, pixels, coverage, [&](const QX::Texture* mask_texture) {
        return blur.gpu_variable_renderer({0, 0}, {int32_t(filter_side), int32_t(filter_side)}, {0, 0}, mask_texture,
                                          {0, 0});
    });
    ASSERT_TRUE(blurred) << "the frame failed, or the blur has no renderer";
    // Sigma 6 where the rectangle covers, nothing elsewhere: as the disc of sigma 6 above.
    const Difference d = compare(cpu, *blurred);
    EXPECT_LE(d.beyond_two, 0.04);
    EXPECT_LE(d.largest, 8);
    EXPECT_NE(compare(pixels, *blurred).largest, 0);
}

TEST(VulkanFilters, CustomFiltersWorkInLinearLightAndDither) {
    REQUIRE_DEVICE(device);
    QX::Vulkan::enable_source_functions(*device);
    using QX::CustomShader::Library;
    const std::vector<uint8_t> pixels = layer_pixels();
    auto* library =
        new Library(Library::source_text, "half4 darker(float2 p, half4 c) { return half4(c.rgb * 0.5, c.a); }\n");
    QX::CustomShader::Closure closure;
    closure.function = library->intern_function("darker");
    // In linear light each colour halves before the sRGB curve encodes it again.
    const auto linear =
        custom_on_gpu(*device, pixels, QX::Filter::Custom(closure, QX::Rect(), QX::Filter::Custom::linear));
    ASSERT_TRUE(linear && linear->size() == pixels.size());
    const auto decode = [](float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
    const auto encode = [](float v) { return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1 / 2.4f) - 0.055f; };
    int largest = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) {
        const float a = float(pixels[i + 3]) / 255;
        EXPECT_EQ((*linear)[i + 3], pixels[i + 3]);
        for (size_t c = 0; c < 3 && a > 0; ++c) {
            const float straight = std::min(float(pixels[i + c]) / 255 / a, 1.0f);
            const int want = int(std::lround(encode(decode(straight) * 0.5f) * a * 255));
            largest = std::max(largest, std::abs(int((*linear)[i + c]) - want));
        }
    }
    EXPECT_LE(largest, 1);
    // Dithered, each colour moves by the noise at its pixel, a step at most and never past
    // the alpha.
    const auto plain = custom_on_gpu(*device, pixels, QX::Filter::Custom(closure, QX::Rect(), 0));
    const auto dithered =
        custom_on_gpu(*device, pixels, QX::Filter::Custom(closure, QX::Rect(), QX::Filter::Custom::dither));
    ASSERT_TRUE(plain && dithered && plain->size() == pixels.size() && dithered->size() == pixels.size());
    size_t moved = 0;
    for (size_t i = 0; i < pixels.size(); i += 4)
        for (size_t c = 0; c < 4; ++c) {
            EXPECT_LE(std::abs(int((*dithered)[i + c]) - int((*plain)[i + c])), 1) << i / 4;
            EXPECT_LE((*dithered)[i + c], (*dithered)[i + 3]) << i / 4;
            moved += (*dithered)[i + c] != (*plain)[i + c];
        }
    EXPECT_GT(moved, 0u);
    library->release();
}
