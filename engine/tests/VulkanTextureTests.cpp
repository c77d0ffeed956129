// The Vulkan device's textures: what copies, buffer uploads and mipmap generation put in a
// texture comes back from the GPU byte for byte, pooled textures and heaps are recycled by
// the pools' rules, and pruning ages the pools out. Pool counts are read from a device of
// each test's own, so other tests' textures do not mix in.

#include "gpu/vulkan/Programs.h"
#include "gpu/vulkan/VulkanFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using QX::Vulkan::Target;
using QX::Vulkan::TextureRef;
using QX::Vulkan::TextureUsage;

namespace {

constexpr VkFormat texel_rgba = VK_FORMAT_R8G8B8A8_UNORM;
constexpr QX::PixelFormat rgba_pixels = 70;

// The tests age the pools by ticks of their own: frames take tick 0 unless given one, and
// the collections they start wait on a queue that never runs them.
std::unique_ptr<QX::Vulkan::Device> own_device(std::string& reason) {
    std::unique_ptr<QX::Vulkan::Device> device = QX::Vulkan::Device::make(reason);
    if (device) device->set_collection_queue([](double, std::function<void()>) {}, [] { return 0u; });
    return device;
}

#define REQUIRE_OWN_DEVICE(device)    \
    std::string reason;               \
    auto device = own_device(reason); \
    if (!device) GTEST_SKIP() << "no Vulkan device: " << reason

// Rows of width x height RGBA pixels, the value of each from its position.
std::vector<uint8_t> texture_pattern(uint32_t width, uint32_t height) {
    std::vector<uint8_t> bytes(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = bytes.data() + (size_t(y) * width + x) * 4;
            p[0] = uint8_t(x * 16 + 1);
            p[1] = uint8_t(y * 16 + 2);
            p[2] = uint8_t(x ^ y);
            p[3] = 255;
        }
    return bytes;
}

std::vector<uint8_t> contents(const std::shared_ptr<QX::Vulkan::SharedBuffer>& buffer) {
    if (!buffer) return {};
    return std::vector<uint8_t>(buffer->contents(), buffer->contents() + buffer->length());
}

// A sampled texture filled from a frame region with the pixels, read back in the same frame.
TextureRef uploaded(QX::Vulkan::Frame& frame, const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height,
                    uint32_t levels = 1, TextureUsage usage = TextureUsage::sampled) {
    QX::BufferRegion region = frame.alloc_buffer_region(pixels.size(), 4, 0);
    if (!region.buffer) return nullptr;
    std::memcpy(region.data(), pixels.data(), pixels.size());
    TextureRef texture = frame.alloc_texture(texel_rgba, rgba_pixels, width, height, levels, QX::srgb_space, usage);
    if (!texture || !frame.copy_buffer_to_texture(region, width * 4, *texture, 0)) return nullptr;
    return texture;
}

} // namespace

TEST(VulkanTextures, BufferUploadsReadBackExactly) {
    REQUIRE_OWN_DEVICE(device);
    const auto pixels = texture_pattern(13, 7);
    std::shared_ptr<QX::Vulkan::SharedBuffer> read;
    {
        QX::Vulkan::Frame frame(*device);
        // Rows further apart than the texture is wide: the copy follows the rows' stride.
        std::vector<uint8_t> padded(size_t(16) * 4 * 7, 0xee);
        for (uint32_t y = 0; y < 7; ++y) std::memcpy(&padded[size_t(y) * 64], &pixels[size_t(y) * 52], 52);
        QX::BufferRegion region = frame.alloc_buffer_region(padded.size(), 4, 0);
        ASSERT_NE(region.buffer, nullptr);
        std::memcpy(region.data(), padded.data(), padded.size());
        TextureRef texture = frame.texture_from_buffer(region, 64, texel_rgba, rgba_pixels, 13, 7, QX::srgb_space);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->width, 13u);
        EXPECT_EQ(texture->color_space, QX::srgb_space);
        read = frame.read_texture(*texture, 0);
        ASSERT_TRUE(frame.submit());
    }
    EXPECT_EQ(contents(read), pixels);

    // A region that does not cover the level is refused with a report, not copied.
    QX::Vulkan::Frame frame(*device);
    QX::BufferRegion short_region = frame.alloc_buffer_region(16, 4, 0);
    TextureRef texture = frame.alloc_texture(texel_rgba, rgba_pixels, 4, 4, 1, QX::srgb_space, TextureUsage::sampled);
    ASSERT_NE(texture, nullptr);
    const size_t before = device->reports().size();
    EXPECT_FALSE(frame.copy_buffer_to_texture(short_region, 16, *texture, 0));
    EXPECT_FALSE(frame.copy_buffer_to_texture(short_region, 16, *texture, 5));
    ASSERT_EQ(device->reports().size(), before + 2);
    EXPECT_EQ(device->reports().back()["errorCode"], QX::DeviceError::invalid_request);
    EXPECT_TRUE(frame.submit());
}

TEST(VulkanTextures, CopiesKeepTheBytesAndViewsChangeOnlyTheFormat) {
    REQUIRE_OWN_DEVICE(device);
    const auto pixels = texture_pattern(8, 6);
    QX::Vulkan::Frame frame(*device);
    TextureRef source = uploaded(frame, pixels, 8, 6);
    ASSERT_NE(source, nullptr);

    // Nothing to change: the source itself.
    EXPECT_EQ(frame.copy_texture(source, std::nullopt, 0), source);
    EXPECT_EQ(frame.copy_texture(source, QX::srgb_space, 0), source);
    // Forced: a render target of its own with the same bytes.
    TextureRef copy = frame.copy_texture(source, std::nullopt, QX::Vulkan::Frame::copy_forced);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, source);
    EXPECT_EQ(copy->usage(), TextureUsage::render_target);
    EXPECT_EQ(copy->vk_format(), texel_rgba);
    // A reusable texture that fits takes the next copy.
    EXPECT_EQ(frame.copy_texture(source, std::nullopt, QX::Vulkan::Frame::copy_forced, copy), copy);
    // Into the linear form of its space: a view that decodes the same bytes.
    TextureRef linear = frame.copy_texture(source, QX::srgb_space.linear_form(), 0);
    ASSERT_NE(linear, nullptr);
    EXPECT_TRUE(linear->is_view());
    EXPECT_EQ(linear->parent(), source);
    EXPECT_EQ(linear->vk_format(), VK_FORMAT_R8G8B8A8_SRGB);
    EXPECT_EQ(linear->color_space, QX::srgb_space.linear_form());
    // The view made once is found again, and a view back to the curve reads the source.
    EXPECT_EQ(frame.copy_texture(source, QX::srgb_space.linear_form(), 0), linear);
    EXPECT_EQ(frame.copy_texture(linear, QX::srgb_space, 0), source);
    // Forced into the linear form: a copy in the decoding format.
    TextureRef linear_copy = frame.copy_texture(source, QX::srgb_space.linear_form(), QX::Vulkan::Frame::copy_forced);
    ASSERT_NE(linear_copy, nullptr);
    EXPECT_FALSE(linear_copy->is_view());
    EXPECT_EQ(linear_copy->vk_format(), VK_FORMAT_R8G8B8A8_SRGB);
    auto read_copy = frame.read_texture(*copy, 0);
    auto read_linear = frame.read_texture(*linear_copy, 0);
    ASSERT_TRUE(frame.submit());
    EXPECT_EQ(contents(read_copy), pixels);
    EXPECT_EQ(contents(read_linear), pixels);
}

// Each swizzle spelled out channel by channel, and read through one swizzle after another.
TEST(VulkanTextures, SwizzlesNameTheirChannelsAndCompose) {
    constexpr VkComponentSwizzle r = VK_COMPONENT_SWIZZLE_R, g = VK_COMPONENT_SWIZZLE_G, b = VK_COMPONENT_SWIZZLE_B,
                                 a = VK_COMPONENT_SWIZZLE_A, one = VK_COMPONENT_SWIZZLE_ONE;
    const std::pair<QX::PixelSwizzle, std::array<VkComponentSwizzle, 4>> mappings[] = {
        {0, {r, g, b, a}},
        {1, {r, g, b, one}},
        {2, {r, r, r, r}},
        {3, {r, r, r, one}},
        {4, {r, r, r, g}},
        // Values no swizzle has read as stored.
        {5, {r, g, b, a}},
        {255, {r, g, b, a}},
    };
    for (const auto& [swizzle, want] : mappings) {
        const VkComponentMapping m = QX::Vulkan::swizzle_components(swizzle);
        EXPECT_EQ((std::array{m.r, m.g, m.b, m.a}), want) << int(swizzle);
    }
    // first, then second: the swizzle that reads alike.
    const std::array<QX::PixelSwizzle, 3> compositions[] = {
        {0, 3, 3}, {3, 0, 3}, {1, 4, 4}, {4, 1, 3}, {4, 4, 2}, {3, 4, 2}, {2, 1, 3}, {1, 1, 1}, {9, 2, 2}, {2, 9, 2},
    };
    for (const auto& [first, second, want] : compositions)
        EXPECT_EQ(QX::Vulkan::compose_swizzles(first, second), want) << int(first) << " then " << int(second);
}

namespace {

// Texels whose channels all differ, premultiplied however they are swizzled (red below
// green below alpha): red 20 + 10x, green 150 + 5y, blue 90, alpha 220, of which a format
// of fewer channels holds the first ones.
std::array<uint8_t, 4> swizzle_texel(uint32_t x, uint32_t y) {
    return {uint8_t(20 + 10 * x), uint8_t(150 + 5 * y), 90, 220};
}

// What a swizzle's letters read of a texel: a channel of it, or one.
std::array<uint8_t, 4> swizzled(const std::array<uint8_t, 4>& texel, const char* letters) {
    std::array<uint8_t, 4> out{};
    for (size_t c = 0; c < 4; ++c) out[c] = letters[c] == '1' ? 255 : texel[std::string_view("rgba").find(letters[c])];
    return out;
}

// A region's pixels as red, green, blue, alpha, whichever of the two 8-bit orders the
// texture holds them in.
std::vector<uint8_t> rgba_order(const std::vector<uint8_t>& bytes, VkFormat format) {
    std::vector<uint8_t> out = bytes;
    if (format == VK_FORMAT_B8G8R8A8_UNORM || format == VK_FORMAT_B8G8R8A8_SRGB)
        for (size_t i = 0; i + 3 < out.size(); i += 4) std::swap(out[i], out[i + 2]);
    return out;
}

// Draws the texture's texels, as slot 0 reads them, into the target: the copy program with
// no change of colour, over transparent black.
void draw_texels(QX::Vulkan::Frame& frame, Target& target, const TextureRef& texture) {
    QX::Vulkan::Pass pass(frame, target, std::array<float, 4>{0, 0, 0, 0});
    const float plane[7] = {2, 0, 0, 2, -1, -1, 0};
    const QX::Vulkan::ColorConversionRecord record =
        QX::Vulkan::color_conversion_record(QX::srgb_space, 0, QX::srgb_space, 0);
    QX::BufferRegion parameters = frame.alloc_buffer_region(sizeof plane, 4, 0);
    QX::BufferRegion globals = frame.alloc_buffer_region(sizeof record, 4, 0);
    ASSERT_TRUE(parameters.buffer && globals.buffer);
    std::memcpy(parameters.data(), plane, sizeof plane);
    std::memcpy(globals.data(), &record, sizeof record);
    pass.bind_parameters(parameters);
    pass.fill_globals = pass.binding(globals);
    constexpr uint8_t nearest_sampler = 1;
    pass.set_texture(0, frame.use(texture), nearest_sampler);
    pass.draw_indexed_primitives(QX::Program::resolve_sample | QX::blend_bits(uint8_t(QX::BlendMode::source_over)),
                                 QX::Bounds(0, 0, int32_t(target.width()), int32_t(target.height())),
                                 QX::PrimitiveType::triangle_strip, pass.device().path_quad_region(), 4, 1);
    pass.end();
    EXPECT_EQ(pass.draws_encoded(), 1u);
}

} // namespace

// A swizzled texture, made so or a view of another (a view of a swizzled one reads through
// both), reads through its swizzle wherever it is read: drawn, copied (into a texture that
// holds what it reads, in four channels), and copied into another space, which converts
// what it reads exactly as it converts a texture that holds those texels.
TEST(VulkanTextures, SwizzledTexturesReadThroughTheirSwizzle) {
    REQUIRE_OWN_DEVICE(device);
    constexpr uint32_t side = 4;
    const struct {
        VkFormat format;
        QX::PixelFormat pixel;
        QX::PixelSwizzle made, viewed;
        const char* reads;
    } cases[] = {
        {texel_rgba, rgba_pixels, 0, 0, "rgba"},
        {texel_rgba, rgba_pixels, 1, 0, "rgb1"},
        {texel_rgba, rgba_pixels, 2, 0, "rrrr"},
        {texel_rgba, rgba_pixels, 3, 0, "rrr1"},
        {texel_rgba, rgba_pixels, 4, 0, "rrrg"},
        {texel_rgba, rgba_pixels, 0, 1, "rgb1"},
        {texel_rgba, rgba_pixels, 0, 2, "rrrr"},
        {texel_rgba, rgba_pixels, 0, 3, "rrr1"},
        {texel_rgba, rgba_pixels, 0, 4, "rrrg"},
        {texel_rgba, rgba_pixels, 1, 4, "rrrg"},
        {texel_rgba, rgba_pixels, 4, 1, "rrr1"},
        // One channel as grey, opaque or its own alpha: the format holds no alpha, the
        // swizzle gives it.
        {VK_FORMAT_R8_UNORM, 10, 3, 0, "rrr1"},
        {VK_FORMAT_R8_UNORM, 10, 2, 0, "rrrr"},
        {VK_FORMAT_R8_UNORM, 10, 0, 2, "rrrr"},
    };
    const size_t before = device->reports().size();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " made " << int(c.made) << ", viewed " << int(c.viewed));
        const uint32_t channels = c.format == texel_rgba ? 4 : 1;
        std::vector<uint8_t> stored, want;
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x) {
                const auto texel = swizzle_texel(x, y);
                stored.insert(stored.end(), texel.begin(), texel.begin() + channels);
                const auto read = swizzled(texel, c.reads);
                want.insert(want.end(), read.begin(), read.end());
            }
        auto target = Target::make(*device, side, side, QX::srgb_space);
        ASSERT_NE(target, nullptr);
        QX::Vulkan::Frame frame(*device);
        QX::BufferRegion region = frame.alloc_buffer_region(stored.size(), 4, 0);
        ASSERT_NE(region.buffer, nullptr);
        std::memcpy(region.data(), stored.data(), stored.size());
        TextureRef source =
            frame.alloc_texture(c.format, c.pixel, side, side, 1, QX::srgb_space, TextureUsage::sampled, c.made);
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->swizzle(), c.made);
        ASSERT_TRUE(frame.copy_buffer_to_texture(region, side * channels, *source, 0));
        TextureRef texture =
            c.viewed ? device->alloc_shared_texture_view(source, c.format, c.pixel, QX::srgb_space, 0, c.viewed)
                     : source;
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->is_view(), c.viewed != 0);
        // Nothing to change: the texture itself, which reads as it should already.
        EXPECT_EQ(frame.copy_texture(texture, std::nullopt, 0), texture);
        draw_texels(frame, *target, texture);
        TextureRef copy = frame.copy_texture(texture, std::nullopt, QX::Vulkan::Frame::copy_forced);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->swizzle(), 0);
        EXPECT_EQ(QX::Vulkan::format_bytes(copy->vk_format()), 4u);
        // The same texels held as they read, converted alike.
        QX::BufferRegion plain_region = frame.alloc_buffer_region(want.size(), 4, 0);
        ASSERT_NE(plain_region.buffer, nullptr);
        std::memcpy(plain_region.data(), want.data(), want.size());
        TextureRef plain =
            frame.alloc_texture(texel_rgba, rgba_pixels, side, side, 1, QX::srgb_space, TextureUsage::sampled);
        ASSERT_TRUE(plain && frame.copy_buffer_to_texture(plain_region, side * 4, *plain, 0));
        TextureRef converted = frame.copy_texture(texture, QX::display_p3_space.linear_form(), 0);
        TextureRef plain_converted = frame.copy_texture(plain, QX::display_p3_space.linear_form(), 0);
        ASSERT_TRUE(converted && plain_converted);
        EXPECT_NE(converted, texture);
        auto read_copy = frame.read_texture(*copy, 0);
        auto read_converted = frame.read_texture(*converted, 0);
        auto read_plain_converted = frame.read_texture(*plain_converted, 0);
        frame.read_back(*target);
        ASSERT_TRUE(frame.submit());
        EXPECT_EQ(target->pixels(), want);
        EXPECT_EQ(rgba_order(contents(read_copy), copy->vk_format()), want);
        const std::vector<uint8_t> expected_conversion =
            rgba_order(contents(read_plain_converted), plain_converted->vk_format());
        // The conversion changed the colours, greys too, so the comparison is not of the
        // texels themselves; only white (each channel its alpha) stays white.
        if (std::string_view(c.reads) != "rrrr") EXPECT_NE(expected_conversion, want);
        EXPECT_EQ(rgba_order(contents(read_converted), converted->vk_format()), expected_conversion);
    }
    const auto reports = device->reports();
    for (size_t i = before; i < reports.size(); ++i) ADD_FAILURE() << reports[i].dump();

    // A texture that is drawn into is attached through its view, which reads as stored: it
    // is not made swizzled, and says why.
    QX::Vulkan::Frame frame(*device);
    EXPECT_EQ(frame.alloc_texture(texel_rgba, rgba_pixels, side, side, 1, QX::srgb_space, TextureUsage::render_target,
                                  2),
              nullptr);
    ASSERT_GT(device->reports().size(), reports.size());
    EXPECT_EQ(device->reports().back()["errorCode"], QX::DeviceError::invalid_request);
    EXPECT_TRUE(frame.submit());
}

// Alpha alone has no colour to convert: a copy into another space, or one with a tone
// curve, keeps its format and its bytes, the alpha where the format holds it.
TEST(VulkanTextures, AlphaOnlyCopiesKeepTheirAlpha) {
    REQUIRE_OWN_DEVICE(device);
    constexpr uint32_t width = 8, height = 4;
    std::vector<uint8_t> alpha(width * height);
    for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = uint8_t(i * 7 + 3);
    QX::Vulkan::Frame frame(*device);
    QX::BufferRegion region = frame.alloc_buffer_region(alpha.size(), 4, 0);
    ASSERT_NE(region.buffer, nullptr);
    std::memcpy(region.data(), alpha.data(), alpha.size());
    TextureRef source = frame.alloc_texture(VK_FORMAT_R8_UNORM, QX::PixelFormats::a8_unorm, width, height, 1,
                                            QX::srgb_space, TextureUsage::sampled);
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(frame.copy_buffer_to_texture(region, width, *source, 0));
    // Into other primaries, and into a curve the source is brighter than.
    const std::pair<QX::ColorSpace, QX::Vulkan::CopyHeadroom> copies[] = {{QX::display_p3_space, {}},
                                                                          {QX::pq_space, {4, 1}}};
    std::vector<std::shared_ptr<QX::Vulkan::SharedBuffer>> reads;
    for (const auto& [space, headroom] : copies) {
        TextureRef copy = frame.copy_texture(source, space, QX::Vulkan::Frame::copy_forced, nullptr, headroom);
        ASSERT_NE(copy, nullptr) << space.name();
        EXPECT_NE(copy, source);
        EXPECT_EQ(copy->vk_format(), VK_FORMAT_R8_UNORM);
        EXPECT_EQ(copy->format, QX::PixelFormats::a8_unorm);
        reads.push_back(frame.read_texture(*copy, 0));
    }
    ASSERT_TRUE(frame.submit());
    for (const auto& read : reads) EXPECT_EQ(contents(read), alpha);
}

// Copies into spaces of other primaries or curves convert each texel as the processor's
// conversion does, on the colour divided by its alpha: within a step of its bytes.
TEST(VulkanTextures, CopiesIntoOtherSpacesConvertTheColours) {
    REQUIRE_OWN_DEVICE(device);
    constexpr uint32_t width = 8, height = 6;
    // Premultiplied: translucent in the lower rows.
    std::vector<uint8_t> pixels = texture_pattern(width, height);
    for (uint32_t y = 3; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = pixels.data() + (size_t(y) * width + x) * 4;
            p[3] = uint8_t(60 + 30 * y);
            for (int k = 0; k < 3; ++k) p[k] = uint8_t(p[k] * p[3] / 255);
        }
    const QX::ColorSpace spaces[] = {QX::display_p3_space, QX::display_p3_linear_space, QX::pq_space};
    // Recorded at once, and on the device's encoder queue.
    for (bool asynchronous : {false, true}) {
        SCOPED_TRACE(asynchronous ? "asynchronous" : "immediate");
        std::vector<std::shared_ptr<QX::Vulkan::SharedBuffer>> reads;
        {
            QX::Vulkan::Frame frame(*device);
            if (asynchronous) frame.encode_asynchronously();
            TextureRef source = uploaded(frame, pixels, width, height);
            ASSERT_NE(source, nullptr);
            for (const QX::ColorSpace space : spaces) {
                TextureRef converted = frame.copy_texture(source, space, 0);
                ASSERT_NE(converted, nullptr) << space.name();
                EXPECT_NE(converted, source);
                EXPECT_EQ(converted->color_space, space);
                EXPECT_EQ(converted->vk_format(), texel_rgba);
                reads.push_back(frame.read_texture(*converted, 0));
            }
            ASSERT_TRUE(frame.submit());
        }
        for (size_t s = 0; s < std::size(spaces); ++s) {
            const QX::ColorSpace::Conversion conversion(QX::srgb_space, 1, spaces[s], 1);
            const std::vector<uint8_t> got = contents(reads[s]);
            ASSERT_EQ(got.size(), pixels.size());
            int largest = 0;
            for (size_t i = 0; i < pixels.size(); i += 4) {
                const float a = pixels[i + 3] / 255.0f;
                const QX::float3v c = conversion(
                    QX::float3v{pixels[i] / 255.0f / a, pixels[i + 1] / 255.0f / a, pixels[i + 2] / 255.0f / a});
                const float want[4] = {c.r * a, c.g * a, c.b * a, a};
                for (int k = 0; k < 4; ++k) {
                    const int expected = int(std::lround(std::clamp(want[k], 0.0f, 1.0f) * 255));
                    largest = std::max(largest, std::abs(got[i + k] - expected));
                    EXPECT_LE(std::abs(got[i + k] - expected), 1)
                        << spaces[s].name() << ", texel " << i / 4 << ", channel " << k;
                }
            }
            std::printf("%s: largest difference %d\n", spaces[s].name(), largest);
        }
    }
}

// A source brighter than white, copied with its headroom, is tone-mapped down to the
// destination's as the processor's conversion does it (the tone curve between the
// primaries' matrices), within a step of an 8-bit channel; into its own space the tone
// curve alone changes it. Without the headroom nothing is tone-mapped.
TEST(VulkanTextures, CopiesAboveTheHeadroomAreToneMappedAsTheProcessorDoes) {
    REQUIRE_OWN_DEVICE(device);
    constexpr uint32_t width = 8, height = 4;
    constexpr VkFormat half_rgba = VK_FORMAT_R16G16B16A16_SFLOAT;
    constexpr QX::PixelFormat half_rgba_pixels = 115;
    constexpr float source_headroom = 4;
    const QX::ColorSpace linear = QX::srgb_linear_space;
    // Premultiplied halves: channels from 0 up to the headroom and past it, translucent in
    // the last row.
    std::vector<float> colours(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            float* c = &colours[(size_t(y) * width + x) * 4];
            const float a = y + 1 == height ? 0.5f : 1.0f;
            c[0] = (0.1f + 0.65f * float(x)) * a;
            c[1] = (0.2f + 0.5f * float(y)) * a;
            c[2] = 0.3f * float(x ^ y) * a;
            c[3] = a;
        }
    std::vector<QX::half> texels(colours.begin(), colours.end());
    const QX::ColorSpace spaces[] = {linear, QX::display_p3_space};
    std::vector<std::shared_ptr<QX::Vulkan::SharedBuffer>> reads;
    {
        QX::Vulkan::Frame frame(*device);
        QX::BufferRegion region = frame.alloc_buffer_region(texels.size() * sizeof(QX::half), 8, 0);
        ASSERT_NE(region.buffer, nullptr);
        std::memcpy(region.data(), texels.data(), texels.size() * sizeof(QX::half));
        TextureRef source =
            frame.texture_from_buffer(region, width * 8, half_rgba, half_rgba_pixels, width, height, linear);
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(frame.copy_texture(source, linear, 0), source) << "no headroom, nothing to change";
        for (const QX::ColorSpace space : spaces) {
            TextureRef copy = frame.copy_texture(source, space, 0, nullptr, {source_headroom, 0});
            ASSERT_NE(copy, nullptr) << space.name();
            EXPECT_NE(copy, source);
            EXPECT_EQ(copy->vk_format(), half_rgba);
            EXPECT_EQ(copy->format, half_rgba_pixels);
            reads.push_back(frame.read_texture(*copy, 0));
        }
        ASSERT_TRUE(frame.submit());
    }
    for (size_t s = 0; s < std::size(spaces); ++s) {
        const QX::ColorSpace::Conversion conversion(linear, source_headroom, spaces[s], 0);
        const QX::ColorSpace::Conversion untoned(linear, 0, spaces[s], 0);
        ASSERT_TRUE(conversion.tone_maps());
        const std::vector<uint8_t> got = contents(reads[s]);
        ASSERT_EQ(got.size(), texels.size() * sizeof(QX::half));
        float largest = 0, toned = 0;
        for (size_t i = 0; i < colours.size(); i += 4) {
            const float a = colours[i + 3];
            const QX::float3v straight{float(texels[i]) / a, float(texels[i + 1]) / a, float(texels[i + 2]) / a};
            const QX::float3v c = conversion(straight), plain = untoned(straight);
            const float want[4] = {c.r * a, c.g * a, c.b * a, a};
            toned = std::max(toned, std::fabs(plain.r - c.r) * a);
            for (int k = 0; k < 4; ++k) {
                uint16_t bits;
                std::memcpy(&bits, got.data() + (i + k) * sizeof bits, sizeof bits);
                const float value = QX::half::from_bits(bits);
                largest = std::max(largest, std::fabs(value - want[k]));
                EXPECT_NEAR(value, want[k], 1.0f / 255) << spaces[s].name() << ", texel " << i / 4 << ", channel " << k;
            }
        }
        // The curve did change the brightest colours.
        EXPECT_GT(toned, 0.25f) << spaces[s].name();
        std::printf("%s: largest difference %g\n", spaces[s].name(), largest);
    }
}

// The format a copy is drawn into: the renderable equivalent of the source's (with a
// swizzle, the four-channel one), kept when it has none or the device cannot make it; and
// the format of a pass's layer target: the colour format's four-channel equivalent.
TEST(VulkanTextures, CopyAndLayerFormatsFollowTheFormatTraits) {
    using QX::Vulkan::FormatPair;
    struct CopyCase {
        FormatPair source;
        bool swizzled;
        FormatPair destination;
    };
    const CopyCase copies[] = {
        {{texel_rgba, rgba_pixels}, false, {texel_rgba, rgba_pixels}},
        {{texel_rgba, rgba_pixels}, true, {texel_rgba, rgba_pixels}},
        {{VK_FORMAT_R8G8B8A8_SRGB, 71}, false, {VK_FORMAT_R8G8B8A8_SRGB, 71}},
        {{VK_FORMAT_R8_UNORM, 10}, false, {VK_FORMAT_R8_UNORM, 10}},
        {{VK_FORMAT_R8_UNORM, 10}, true, {VK_FORMAT_B8G8R8A8_UNORM, 80}},
        {{VK_FORMAT_R16_SFLOAT, 25}, true, {VK_FORMAT_R16G16B16A16_SFLOAT, 115}},
        // Alpha only stays in the channel that holds it, swizzled or not.
        {{VK_FORMAT_R8_UNORM, QX::PixelFormats::a8_unorm}, false, {VK_FORMAT_R8_UNORM, QX::PixelFormats::a8_unorm}},
        {{VK_FORMAT_R8_UNORM, QX::PixelFormats::a8_unorm}, true, {VK_FORMAT_R8_UNORM, QX::PixelFormats::a8_unorm}},
        // A video format whose renderable equivalent the device cannot make.
        {{VK_FORMAT_G8_B8R8_2PLANE_420_UNORM, QX::PixelFormats::ycbcr8_420_2p},
         false,
         {VK_FORMAT_G8_B8R8_2PLANE_420_UNORM, QX::PixelFormats::ycbcr8_420_2p}},
    };
    for (const CopyCase& c : copies)
        EXPECT_EQ(QX::Vulkan::copy_destination_format(c.source, c.swizzled), c.destination)
            << c.source.pixel << (c.swizzled ? " swizzled" : "");
    const std::pair<VkFormat, FormatPair> layers[] = {
        {texel_rgba, {texel_rgba, rgba_pixels}},
        {VK_FORMAT_B8G8R8A8_SRGB, {VK_FORMAT_B8G8R8A8_SRGB, 81}},
        {VK_FORMAT_R8_UNORM, {VK_FORMAT_B8G8R8A8_UNORM, 80}},
        {VK_FORMAT_R16G16_SFLOAT, {VK_FORMAT_R16G16B16A16_SFLOAT, 115}},
        {VK_FORMAT_R16G16B16A16_SFLOAT, {VK_FORMAT_R16G16B16A16_SFLOAT, 115}},
        // Unknown to the engine: the colour format itself.
        {VK_FORMAT_A2B10G10R10_UNORM_PACK32, {VK_FORMAT_A2B10G10R10_UNORM_PACK32, 0}},
    };
    for (const auto& [color, layer] : layers) EXPECT_EQ(QX::Vulkan::layer_format(color), layer) << color;
}

TEST(VulkanTextures, MipmapsAreMadeFromTheFirstLevel) {
    REQUIRE_OWN_DEVICE(device);
    // Four quadrants of one colour each: the third level (2 x 2) is the quadrants, the last
    // their average, both exact.
    const uint8_t quadrants[4][4] = {{0, 200, 40, 255}, {100, 0, 120, 255}, {200, 100, 0, 255}, {40, 40, 80, 255}};
    std::vector<uint8_t> pixels(8 * 8 * 4);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) std::memcpy(&pixels[(y * 8 + x) * 4], quadrants[(y / 4) * 2 + x / 4], 4);
    // Recorded at once, and on the device's encoder queue.
    for (bool asynchronous : {false, true}) {
        SCOPED_TRACE(asynchronous ? "asynchronous" : "immediate");
        std::shared_ptr<QX::Vulkan::SharedBuffer> level2, level3, copied3;
        {
            QX::Vulkan::Frame frame(*device);
            if (asynchronous) frame.encode_asynchronously();
            // Ten levels asked of an 8 x 8 texture: it has four.
            TextureRef texture = uploaded(frame, pixels, 8, 8, 10);
            ASSERT_NE(texture, nullptr);
            EXPECT_EQ(texture->levels(), 4u);
            frame.invalidate_mipmaps(texture);
            frame.invalidate_mipmaps(texture);
            level2 = frame.read_texture(*texture, 2);
            level3 = frame.read_texture(*texture, 3);
            // A copy with its mipmaps has every level made again from the copied first.
            TextureRef copy = frame.copy_texture(texture, std::nullopt,
                                                 QX::Vulkan::Frame::copy_forced | QX::Vulkan::Frame::copy_mipmaps);
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(copy->levels(), 4u);
            EXPECT_TRUE(copy->mipmaps_pending);
            copied3 = frame.read_texture(*copy, 3);
            EXPECT_FALSE(copy->mipmaps_pending);
            ASSERT_TRUE(frame.submit());
        }
        std::vector<uint8_t> expected2;
        for (int q : {0, 1, 2, 3}) expected2.insert(expected2.end(), quadrants[q], quadrants[q] + 4);
        EXPECT_EQ(contents(level2), expected2);
        const std::vector<uint8_t> average = {85, 85, 60, 255};
        EXPECT_EQ(contents(level3), average);
        EXPECT_EQ(contents(copied3), average);
    }

    // A level above the first filled directly takes that level's own size.
    QX::Vulkan::Frame frame(*device);
    TextureRef texture = frame.alloc_texture(texel_rgba, rgba_pixels, 8, 8, 4, QX::srgb_space, TextureUsage::sampled);
    ASSERT_NE(texture, nullptr);
    const auto small = texture_pattern(2, 2);
    EXPECT_TRUE(device->replace(*texture, 2, small, 8));
    EXPECT_FALSE(device->replace(*texture, 4, small, 8));
    auto read = frame.read_texture(*texture, 2);
    ASSERT_TRUE(frame.submit());
    EXPECT_EQ(contents(read), small);
}

TEST(VulkanTextures, PooledTexturesComeBackByFormatLevelsUsageAndSize) {
    REQUIRE_OWN_DEVICE(device);
    EXPECT_EQ(QX::Vulkan::mip_levels(8, 8, 0), 1u);
    EXPECT_EQ(QX::Vulkan::mip_levels(8, 8, 10), 4u);
    // Not exact: 100 x 100 is made 128 x 128 and comes back for another request of a size
    // up to 128.
    const QX::Vulkan::Image* first = nullptr;
    {
        TextureRef texture = device->alloc_shared_texture(texel_rgba, rgba_pixels, 100, 100, 1, QX::srgb_space,
                                                          TextureUsage::render_target, false);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->width, 128u);
        EXPECT_EQ(texture->height, 128u);
        first = texture.get();
    }
    EXPECT_EQ(device->pool_counts().recycled_textures, 1u);
    EXPECT_GT(device->pool_counts().recycled_texture_bytes, 0u);
    {
        // Another usage, another level count or an exact size does not take it.
        TextureRef sampled = device->alloc_shared_texture(texel_rgba, rgba_pixels, 100, 100, 1, QX::srgb_space,
                                                          TextureUsage::sampled, false);
        TextureRef levels = device->alloc_shared_texture(texel_rgba, rgba_pixels, 100, 100, 2, QX::srgb_space,
                                                         TextureUsage::render_target, false);
        TextureRef exact = device->alloc_shared_texture(texel_rgba, rgba_pixels, 100, 100, 1, QX::srgb_space,
                                                        TextureUsage::render_target, true);
        ASSERT_TRUE(sampled && levels && exact);
        EXPECT_NE(sampled.get(), first);
        EXPECT_NE(levels.get(), first);
        EXPECT_NE(exact.get(), first);
        EXPECT_EQ(exact->width, 100u);
        EXPECT_EQ(device->pool_counts().recycled_textures, 1u);
    }
    EXPECT_EQ(device->pool_counts().recycled_textures, 4u);
    TextureRef again = device->alloc_shared_texture(texel_rgba, rgba_pixels, 120, 97, 1, QX::ColorSpace(0x01),
                                                    TextureUsage::render_target, false);
    EXPECT_EQ(again.get(), first);
    EXPECT_EQ(again->color_space, QX::ColorSpace(0x01));
    EXPECT_EQ(device->pool_counts().recycled_textures, 3u);

    // Views: the texture itself in its own format, one view per format and space, none for
    // formats that cannot share the texel or textures not made for views.
    EXPECT_EQ(device->alloc_shared_texture_view(again, texel_rgba, rgba_pixels, QX::srgb_space, 0), again);
    TextureRef view = device->alloc_shared_texture_view(again, VK_FORMAT_R8G8B8A8_SRGB, rgba_pixels, QX::srgb_space, 0);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(device->alloc_shared_texture_view(again, VK_FORMAT_R8G8B8A8_SRGB, rgba_pixels, QX::srgb_space, 0), view);
    // A view asked for the texture's own format and channels is the texture.
    EXPECT_EQ(device->alloc_shared_texture_view(view, texel_rgba, rgba_pixels, QX::srgb_space, 0), again);
    EXPECT_EQ(device->alloc_shared_texture_view(again, VK_FORMAT_R16G16B16A16_SFLOAT, 115, QX::srgb_space, 0), nullptr);
    TextureRef attachment =
        device->alloc_shared_texture(texel_rgba, rgba_pixels, 16, 16, 1, QX::srgb_space, TextureUsage::transient, true);
    ASSERT_NE(attachment, nullptr);
    EXPECT_EQ(device->alloc_shared_texture_view(attachment, VK_FORMAT_R8G8B8A8_SRGB, rgba_pixels, QX::srgb_space, 0),
              nullptr);
    EXPECT_EQ(device->pool_counts().texture_views, 1u);

    // Sizes: none for an empty side or one past the largest; the largest itself is made.
    const uint32_t largest = device->max_texture_size();
    EXPECT_EQ(device->alloc_shared_texture(texel_rgba, rgba_pixels, 0, 10, 1, QX::srgb_space, TextureUsage::sampled,
                                           true),
              nullptr);
    EXPECT_EQ(device->alloc_shared_texture(VK_FORMAT_R8_UNORM, 10, largest + 1, 1, 1, QX::srgb_space,
                                           TextureUsage::sampled, true),
              nullptr);
    EXPECT_NE(device->alloc_shared_texture(VK_FORMAT_R8_UNORM, 10, largest, 1, 1, QX::srgb_space, TextureUsage::sampled,
                                           true),
              nullptr);

    // The swizzle is part of what a pooled texture is: only a request for the same one takes
    // it, and a view of it in another swizzle is made once.
    const QX::Vulkan::Image* grey = nullptr;
    {
        TextureRef texture = device->alloc_shared_texture(VK_FORMAT_R8_UNORM, 10, 8, 8, 1, QX::srgb_space,
                                                          TextureUsage::sampled, true, 3);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->swizzle(), 3);
        grey = texture.get();
    }
    TextureRef unswizzled =
        device->alloc_shared_texture(VK_FORMAT_R8_UNORM, 10, 8, 8, 1, QX::srgb_space, TextureUsage::sampled, true);
    ASSERT_NE(unswizzled, nullptr);
    EXPECT_NE(unswizzled.get(), grey);
    EXPECT_EQ(unswizzled->swizzle(), 0);
    TextureRef same =
        device->alloc_shared_texture(VK_FORMAT_R8_UNORM, 10, 8, 8, 1, QX::srgb_space, TextureUsage::sampled, true, 3);
    EXPECT_EQ(same.get(), grey);
    TextureRef alpha = device->alloc_shared_texture_view(same, VK_FORMAT_R8_UNORM, 10, QX::srgb_space, 0, 2);
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->swizzle(), 2);
    EXPECT_EQ(alpha->parent(), same);
    EXPECT_EQ(device->alloc_shared_texture_view(same, VK_FORMAT_R8_UNORM, 10, QX::srgb_space, 0, 2), alpha);
    // Read through the view as stored: its texture's swizzle again.
    EXPECT_EQ(device->alloc_shared_texture_view(same, VK_FORMAT_R8_UNORM, 10, QX::srgb_space, 0, 0), same);
}

TEST(VulkanTextures, HeapsAreRecycledBySize) {
    REQUIRE_OWN_DEVICE(device);
    const QX::Vulkan::Heap* small = nullptr;
    {
        QX::Vulkan::HeapRef heap = device->alloc_shared_heap(1);
        ASSERT_NE(heap, nullptr);
        EXPECT_EQ(heap->size(), 65536u);
        small = heap.get();
        QX::Vulkan::HeapRef large = device->alloc_shared_heap(3 * 65536);
        ASSERT_NE(large, nullptr);
    }
    EXPECT_EQ(device->pool_counts().recycled_heaps, 2u);
    EXPECT_EQ(device->pool_counts().recycled_heap_bytes, 4u * 65536);
    // Three times the size is too large to serve 65536 bytes: the one of that size is taken.
    QX::Vulkan::HeapRef again = device->alloc_shared_heap(65536);
    EXPECT_EQ(again.get(), small);
    QX::Vulkan::HeapRef another = device->alloc_shared_heap(65536);
    ASSERT_NE(another, nullptr);
    EXPECT_EQ(another->size(), 65536u);
    EXPECT_EQ(device->pool_counts().recycled_heaps, 1u);

    // With heaps on, a frame places its render targets in one heap after the other, and the
    // heap comes back when the frame and its textures let go; sampled textures stay out.
    device->set_use_heaps(true);
    const auto pixels = texture_pattern(16, 16);
    std::shared_ptr<QX::Vulkan::SharedBuffer> read;
    {
        QX::Vulkan::Frame frame(*device);
        TextureRef a =
            frame.alloc_texture(texel_rgba, rgba_pixels, 16, 16, 1, QX::srgb_space, TextureUsage::render_target);
        TextureRef b =
            frame.alloc_texture(texel_rgba, rgba_pixels, 16, 16, 1, QX::srgb_space, TextureUsage::render_target);
        TextureRef c = frame.alloc_texture(texel_rgba, rgba_pixels, 16, 16, 1, QX::srgb_space, TextureUsage::sampled);
        ASSERT_TRUE(a && b && c);
        EXPECT_TRUE(a->in_heap());
        EXPECT_TRUE(b->in_heap());
        EXPECT_FALSE(c->in_heap());
        // What is placed in a heap holds its contents like any texture.
        QX::BufferRegion region = frame.alloc_buffer_region(pixels.size(), 4, 0);
        std::memcpy(region.data(), pixels.data(), pixels.size());
        ASSERT_TRUE(frame.copy_buffer_to_texture(region, 64, *b, 0));
        read = frame.read_texture(*b, 0);
        ASSERT_TRUE(frame.submit());
    }
    EXPECT_EQ(contents(read), pixels);
    EXPECT_EQ(device->pool_counts().recycled_heaps, 2u);
}

TEST(VulkanTextures, PruningAgesThePoolsOut) {
    REQUIRE_OWN_DEVICE(device);
    const uint32_t start = 100000;
    // A shared buffer of a frame not yet completed is in flight: no prune frees it.
    {
        QX::Vulkan::Frame frame(*device, start);
        ASSERT_NE(frame.alloc_buffer_region(64, 4, 0).buffer, nullptr);
        EXPECT_TRUE(device->prune_caches(false, start + 6000));
        EXPECT_EQ(device->pool_counts().shared_buffers, 1u);
        ASSERT_TRUE(frame.submit());
    }
    // Once it completed, it stays for ten seconds of idleness, then goes.
    EXPECT_TRUE(device->prune_caches(false, start + 599));
    EXPECT_EQ(device->pool_counts().shared_buffers, 1u);
    device->prune_caches(false, start + 600);
    EXPECT_EQ(device->pool_counts().shared_buffers, 0u);

    // Recycled textures: ten seconds, or half a second once the pool holds more than
    // 128 MiB; the walk stops at the first one used since.
    auto recycle = [&](uint32_t side, uint32_t tick) {
        TextureRef texture = device->alloc_shared_texture(texel_rgba, rgba_pixels, side, side, 1, QX::srgb_space,
                                                          TextureUsage::sampled, true);
        ASSERT_NE(texture, nullptr);
        texture->last_tick = tick;
    };
    recycle(64, start);
    recycle(65, start + 100);
    device->prune_caches(false, start + 40);
    EXPECT_EQ(device->pool_counts().recycled_textures, 2u);
    device->prune_caches(false, start + 600);
    EXPECT_EQ(device->pool_counts().recycled_textures, 1u);
    device->prune_caches(false, start + 700);
    EXPECT_EQ(device->pool_counts().recycled_textures, 0u);
    // 6000 x 6000 x 4 bytes: past 128 MiB, so half a second is enough.
    recycle(6000, start);
    ASSERT_GT(device->pool_counts().recycled_texture_bytes, uint64_t(128) << 20);
    device->prune_caches(false, start + 29);
    EXPECT_EQ(device->pool_counts().recycled_textures, 1u);
    device->prune_caches(false, start + 30);
    EXPECT_EQ(device->pool_counts().recycled_textures, 0u);

    // Views go after half a second unused.
    TextureRef texture =
        device->alloc_shared_texture(texel_rgba, rgba_pixels, 8, 8, 1, QX::srgb_space, TextureUsage::sampled, true);
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(device->alloc_shared_texture_view(texture, VK_FORMAT_R8G8B8A8_SRGB, rgba_pixels, QX::srgb_space, start),
              nullptr);
    device->prune_caches(false, start + 29);
    EXPECT_EQ(device->pool_counts().texture_views, 1u);
    device->prune_caches(false, start + 30);
    EXPECT_EQ(device->pool_counts().texture_views, 0u);

    // A forced prune empties every pool; a prune right after has nothing left to free.
    texture.reset();
    { QX::Vulkan::HeapRef heap = device->alloc_shared_heap(1); }
    EXPECT_FALSE(device->prune_caches(true, start));
    const auto counts = device->pool_counts();
    EXPECT_EQ(counts.recycled_textures + counts.recycled_heaps + counts.texture_views + counts.shared_buffers, 0u);
    EXPECT_EQ(counts.recycled_texture_bytes + counts.recycled_heap_bytes, 0u);
    EXPECT_FALSE(device->prune_caches(false, start));
}

TEST(VulkanTextures, FailuresComeBackAsReports) {
    REQUIRE_OWN_DEVICE(device);
    // A heap larger than the device's memory fails before the driver is asked.
    size_t before = device->reports().size();
    EXPECT_EQ(device->alloc_shared_heap(uint64_t(1) << 50), nullptr);
    ASSERT_EQ(device->reports().size(), before + 1);
    EXPECT_EQ(device->reports().back()["errorCode"], QX::DeviceError::out_of_memory);

    // After the device is lost nothing new is made, a texture let go of is not kept, and
    // frames fail with the loss's report.
    TextureRef kept =
        device->alloc_shared_texture(texel_rgba, rgba_pixels, 8, 8, 1, QX::srgb_space, TextureUsage::sampled, true);
    ASSERT_NE(kept, nullptr);
    device->inject_device_loss();
    {
        QX::Vulkan::Frame frame(*device);
        frame.use(kept);
        EXPECT_FALSE(frame.submit());
    }
    EXPECT_TRUE(device->is_lost());
    kept.reset();
    EXPECT_EQ(device->pool_counts().recycled_textures, 0u);
    before = device->reports().size();
    EXPECT_EQ(device->alloc_shared_texture(texel_rgba, rgba_pixels, 8, 8, 1, QX::srgb_space, TextureUsage::sampled,
                                           true),
              nullptr);
    EXPECT_EQ(device->alloc_shared_heap(1), nullptr);
    const auto reports = device->reports();
    ASSERT_GE(reports.size(), before + 2);
    EXPECT_EQ(reports[before]["errorCode"], QX::DeviceError::device_lost);
    EXPECT_EQ(reports.back()["errorCode"], QX::DeviceError::device_lost);
}
