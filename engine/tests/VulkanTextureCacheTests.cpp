// The texture caches of a Vulkan device, through the texture cache's calls: what a make
// call puts in a texture comes back from the GPU (the image's pixels at full size, their
// box averages at a reduced level), get calls only find what make calls made, colour copies
// convert, and invalidation drops derived textures but keeps a client's own.

#include "VulkanTestSupport.h"
#include <Vantrel/QXTextureCache.h>

#include "displaylist/fills/Image.h"
#include "gpu/vulkan/VulkanTextureCache.h"
#include "surface/XSurface.h"

#include <GXGraphics/GXImage.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using QX::Vulkan::TextureRef;

namespace {

// Premultiplied B, G, R, A bytes of a pattern with translucent parts.
std::vector<uint8_t> pattern(uint32_t width, uint32_t height) {
    std::vector<uint8_t> bytes(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &bytes[(size_t(y) * width + x) * 4];
            const uint8_t a = uint8_t(x < width / 2 ? 255 : 128 + (y * 3) % 100);
            p[0] = uint8_t((x * 7 + y * 3) % 256 * a / 255);
            p[1] = uint8_t((x * 2 + 40) % 256 * a / 255);
            p[2] = uint8_t((y * 5) % 256 * a / 255);
            p[3] = a;
        }
    return bytes;
}

QXGXImageRef image_of(const std::vector<uint8_t>& bytes, uint32_t width, uint32_t height) {
    return QXGXImageCreate(
        GXImage::makeWithBitmap(width, height, 8, width * 4, GXColorSpace::sRGB(), GXBitmapInfo{}, bytes));
}

QXImageData* data_of(QX::Fill::ImageData& data) { return reinterpret_cast<QXImageData*>(&data); }

// Asks for the texture's level 0, read back once the frame completed.
void read(QX::Vulkan::Frame& frame, const QXTexture* texture, std::shared_ptr<QX::Vulkan::SharedBuffer>& buffer) {
    auto* image = const_cast<QX::Vulkan::Image*>(reinterpret_cast<const QX::Vulkan::Image*>(texture));
    buffer = frame.read_texture(*image, 0);
}

std::vector<uint8_t> contents(const std::shared_ptr<QX::Vulkan::SharedBuffer>& buffer, size_t size) {
    if (!buffer) return {};
    return std::vector<uint8_t>(buffer->contents(), buffer->contents() + size);
}

// The averages of the 4 x 4 blocks of a square of side pixels (four bytes each).
std::vector<uint8_t> box_averages(const std::vector<uint8_t>& pixels, uint32_t side) {
    const uint32_t small = side / 4;
    std::vector<uint8_t> boxes(size_t(small) * small * 4);
    for (uint32_t y = 0; y < small; ++y)
        for (uint32_t x = 0; x < small; ++x)
            for (uint32_t c = 0; c < 4; ++c) {
                uint32_t sum = 0;
                for (uint32_t j = 0; j < 4; ++j)
                    for (uint32_t i = 0; i < 4; ++i) sum += pixels[((y * 4 + j) * side + x * 4 + i) * 4 + c];
                boxes[(y * small + x) * 4 + c] = uint8_t((sum + 8) / 16);
            }
    return boxes;
}

int largest_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return 256;
    int d = 0;
    for (size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(int(a[i]) - int(b[i])));
    return d;
}

} // namespace

TEST(VulkanTextureCache, ImagesAreDrawnAtTheirLevelAndFoundAgain) {
    REQUIRE_DEVICE(device);
    const uint32_t side = 64;
    const std::vector<uint8_t> pixels = pattern(side, side);
    QXGXImageRef image = image_of(pixels, side, side);
    QX::Fill::ImageData data;
    data.set_mode(QX::Interpolation::linear_level);
    // Scale factors of (6, 6) over 64 pixels: level 2, 16 x 16.
    const GXAffineTransform small(6, 0, 0, 6, 0, 0);
    std::shared_ptr<QX::Vulkan::SharedBuffer> full, reduced;
    {
        QX::Vulkan::Frame frame(*device);
        QXTextureRenderParams params{&frame, QX::srgb_space.value};
        EXPECT_EQ(QXGetCachedImageTexture(&params, image, data_of(data), nullptr, 0), nullptr);
        const QXTexture* level0 = QXMakeCachedImageTexture(&params, image, data_of(data), nullptr, 0);
        ASSERT_NE(level0, nullptr);
        EXPECT_EQ(QXGetCachedImageTexture(&params, image, data_of(data), nullptr, 0), level0);
        const QXTexture* level2 = QXMakeCachedImageTexture(&params, image, data_of(data), &small, 0);
        ASSERT_NE(level2, nullptr);
        EXPECT_NE(level2, level0);
        EXPECT_EQ(reinterpret_cast<const QX::Texture*>(level2)->width, 16u);
        EXPECT_EQ(QXGetCachedImageTexture(&params, image, data_of(data), &small, 0), level2);
        read(frame, level0, full);
        read(frame, level2, reduced);
        ASSERT_TRUE(frame.submit());
    }
    // Level 0 is the image's bytes as they are.
    EXPECT_EQ(contents(full, pixels.size()), pixels);
    // Level 2, downsampled from level 0 on the GPU in one step: the 4 x 4 box averages.
    const std::vector<uint8_t> boxes = box_averages(pixels, side);
    EXPECT_LE(largest_difference(contents(reduced, boxes.size()), boxes), 1);
    QXGXImageRelease(image);
}

TEST(VulkanTextureCache, ClientTexturesDownsampleAndSurviveInvalidation) {
    REQUIRE_DEVICE(device);
    const uint32_t side = 64;
    const std::vector<uint8_t> pixels = pattern(side, side);
    TextureRef client;
    std::shared_ptr<QX::Vulkan::SharedBuffer> reduced;
    QX::Fill::ImageData data;
    data.set_mode(QX::Interpolation::linear_level);
    const GXAffineTransform small(6, 0, 0, 6, 0, 0);
    const QXTexture* base = nullptr;
    uint32_t used_at = 0;
    {
        QX::Vulkan::Frame frame(*device);
        used_at = frame.tick();
        QX::BufferRegion region = frame.alloc_buffer_region(pixels.size(), 4, 0);
        ASSERT_NE(region.buffer, nullptr);
        std::memcpy(region.data(), pixels.data(), pixels.size());
        client = frame.texture_from_buffer(region, side * 4, VK_FORMAT_B8G8R8A8_UNORM, 80, side, side, QX::srgb_space);
        ASSERT_NE(client, nullptr);
        QXTextureRenderParams params{&frame, QX::srgb_space.value};
        base = QXMakeCachedFRNTexture(&params, &client, QX::srgb_space.value, data_of(data), nullptr, 0);
        EXPECT_EQ(reinterpret_cast<const QX::Texture*>(base), client.get());
        // A level-2 request is downsampled from the client's texture on the GPU.
        const QXTexture* level2 =
            QXMakeCachedFRNTexture(&params, &client, QX::srgb_space.value, data_of(data), &small, 0);
        ASSERT_NE(level2, nullptr);
        EXPECT_EQ(reinterpret_cast<const QX::Texture*>(level2)->width, 16u);
        read(frame, level2, reduced);
        ASSERT_TRUE(frame.submit());
    }
    const std::vector<uint8_t> boxes = box_averages(pixels, side);
    EXPECT_LE(largest_difference(contents(reduced, boxes.size()), boxes), 1);
    // Invalidation drops the level but keeps the client's own texture.
    auto& caches = QX::Vulkan::DeviceTextureCaches::of(*device).caches();
    const QX::TextureCacheKey key = QX::TextureCacheKey::client(client.get(), QX::srgb_space);
    ASSERT_NE(caches.find(key), nullptr);
    EXPECT_EQ(caches.find(key)->entries().size(), 2u);
    caches.invalidate_source(key.kind, key.identifier);
    ASSERT_EQ(caches.find(key)->entries().size(), 1u);
    EXPECT_EQ(QX::Vulkan::image_of(*caches.find(key)->entries()[0].texture), client);
    // The cache retains the client's texture until pruning drops the unused wrap (half a
    // second after the frame that used it, whose tick comes from the device's clock); then
    // the cache has no live source and is found no more.
    client.reset();
    EXPECT_NE(caches.find(key), nullptr);
    QX::Vulkan::DeviceTextureCaches::of(*device).prune(used_at + 100, false);
    EXPECT_EQ(caches.find(key), nullptr);
}

TEST(VulkanTextureCache, ColourCopiesConvertBetweenTransfers) {
    REQUIRE_DEVICE(device);
    const uint32_t side = 16;
    std::vector<uint8_t> pixels(side * side * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = pixels[i + 1] = pixels[i + 2] = uint8_t(i / 4);
        pixels[i + 3] = 255;
    }
    QX::Vulkan::FilterPrograms programs(*device);
    std::shared_ptr<QX::Vulkan::SharedBuffer> read_back;
    {
        QX::Vulkan::Frame frame(*device);
        QX::Vulkan::CacheFrame cache_frame(frame, programs);
        auto source =
            cache_frame.alloc_texture(80, side, side, 1, QX::CachedTexture::sampled, 0, QX::srgb_space, false);
        auto destination = cache_frame.alloc_texture(80, side, side, 1, QX::CachedTexture::sampled_rendered, 0,
                                                     QX::srgb_space.linear_form(), false);
        ASSERT_TRUE(source && destination);
        QX::BufferRegion region = frame.alloc_buffer_region(pixels.size(), 4, 0);
        std::memcpy(region.data(), pixels.data(), pixels.size());
        ASSERT_TRUE(frame.copy_buffer_to_texture(region, side * 4, *QX::Vulkan::image_of(*source), 0));
        ASSERT_TRUE(cache_frame.copy_texture(*source, *destination, false));
        read_back = frame.read_texture(*QX::Vulkan::image_of(*destination), 0);
        ASSERT_TRUE(frame.submit());
    }
    const std::vector<uint8_t> linear = contents(read_back, pixels.size());
    ASSERT_EQ(linear.size(), pixels.size());
    int largest = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) {
        const double c = pixels[i] / 255.0;
        const double decoded = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        largest = std::max(largest, std::abs(int(linear[i]) - int(std::lround(decoded * 255))));
        EXPECT_EQ(linear[i + 3], 255);
    }
    EXPECT_LE(largest, 1);
}

// A cached texture asked for with a swizzle is read through it; one that is drawn into
// cannot carry one.
TEST(VulkanTextureCache, SwizzledTexturesAreReadThroughTheirSwizzle) {
    REQUIRE_DEVICE(device);
    const uint32_t side = 8;
    const std::vector<uint8_t> pixels = pattern(side, side);
    QX::Vulkan::FilterPrograms programs(*device);
    std::shared_ptr<QX::Vulkan::SharedBuffer> read_back;
    {
        QX::Vulkan::Frame frame(*device);
        QX::Vulkan::CacheFrame cache_frame(frame, programs);
        const uint8_t rrr1 = 3;
        auto source =
            cache_frame.alloc_texture(80, side, side, 1, QX::CachedTexture::sampled, rrr1, QX::srgb_space, false);
        auto destination =
            cache_frame.alloc_texture(80, side, side, 1, QX::CachedTexture::sampled_rendered, 0, QX::srgb_space, false);
        ASSERT_TRUE(source && destination);
        EXPECT_EQ(source->swizzle, rrr1);
        EXPECT_EQ(cache_frame.alloc_texture(80, side, side, 1, QX::CachedTexture::sampled_rendered, rrr1,
                                            QX::srgb_space, false),
                  nullptr);
        QX::BufferRegion region = frame.alloc_buffer_region(pixels.size(), 4, 0);
        std::memcpy(region.data(), pixels.data(), pixels.size());
        ASSERT_TRUE(frame.copy_buffer_to_texture(region, side * 4, *QX::Vulkan::image_of(*source), 0));
        ASSERT_TRUE(cache_frame.copy_texture(*source, *destination, false));
        read_back = frame.read_texture(*QX::Vulkan::image_of(*destination), 0);
        ASSERT_TRUE(frame.submit());
    }
    const std::vector<uint8_t> copied = contents(read_back, pixels.size());
    ASSERT_EQ(copied.size(), pixels.size());
    // Stored blue, green, red, alpha: every channel takes red, and alpha is one.
    for (size_t i = 0; i < pixels.size(); i += 4) {
        const uint8_t red = pixels[i + 2];
        ASSERT_EQ(std::vector<uint8_t>(copied.begin() + i, copied.begin() + i + 4),
                  (std::vector<uint8_t>{red, red, red, 255}))
            << "pixel " << i / 4;
    }
}

TEST(VulkanTextureCache, SharedSurfacesAreReadAndInvalidated) {
    REQUIRE_DEVICE(device);
    const uint32_t width = 24, height = 10;
    QX::XSurface* surface = QX::XSurface::create(80, width, height, 0);
    ASSERT_NE(surface, nullptr);
    const std::vector<uint8_t> pixels = pattern(width, height);
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(surface->base_address() + y * surface->bytes_per_row(), &pixels[y * width * 4], width * 4);
    QX::Fill::ImageData data;
    std::shared_ptr<QX::Vulkan::SharedBuffer> read_back;
    {
        QX::Vulkan::Frame frame(*device);
        QXTextureRenderParams params{&frame, QX::srgb_space.value};
        EXPECT_EQ(QXGetCachedXsurfaceTexture(&params, surface, data_of(data), nullptr, 0), nullptr);
        const QXTexture* texture = QXMakeCachedXsurfaceTexture(&params, surface, data_of(data), nullptr, 0);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(QXGetCachedXsurfaceTexture(&params, surface, data_of(data), nullptr, 0), texture);
        read(frame, texture, read_back);
        ASSERT_TRUE(frame.submit());
    }
    EXPECT_EQ(contents(read_back, pixels.size()), pixels);
    // The surface's own texture is its base: invalidation keeps it.
    auto& caches = QX::Vulkan::DeviceTextureCaches::of(*device).caches();
    const QX::TextureCacheKey key = QX::TextureCacheKey::surface(surface->id());
    ASSERT_NE(caches.find(key), nullptr);
    caches.invalidate(key);
    EXPECT_EQ(caches.find(key)->entries().size(), 1u);
    surface->release();
}
