// A surface's texture on the Vulkan device: where the driver shares memory by file
// descriptor, the texture starts with the surface's pixels and lives in exported memory, so
// that what is written through one import of it reads back through another; imports of
// memory from another GPU or driver, or of too little memory, are refused.

#include "SurfaceTestSupport.h"
#include "TestPixelFormats.h"
#include "gpu/vulkan/VulkanDevice.h"
#include "surface/SurfacePool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using QX::Surface;
using QX::Vulkan::SharedImageMemory;

namespace {

// Passed together with qxtest::bgra8_format wherever an image is made or imported, so the two must
// go on describing the same four-byte layout.
constexpr VkFormat bgra_vk_format = VK_FORMAT_B8G8R8A8_UNORM;
// With x at most 7 and y at most 3, x * 16 peaks at 112 and y * 32 at 96, so no two pixels of one
// pattern are equal, even where a seed makes the bytes wrap.
constexpr int32_t surface_width = 8, surface_height = 4;

// Tight rows of BGRA pixels, each from its position and the seed.
std::vector<uint8_t> pattern(uint8_t seed) {
    std::vector<uint8_t> bytes(size_t(surface_width) * surface_height * 4);
    for (int32_t y = 0; y < surface_height; ++y)
        for (int32_t x = 0; x < surface_width; ++x) {
            // Pixel (3, 2) with seed 1 starts at byte (2 * 8 + 3) * 4 = 76 and holds 49, 65, 2,
            // 255.
            uint8_t* p = bytes.data() + (size_t(y) * surface_width + x) * 4;
            p[0] = uint8_t(x * 16 + seed);
            p[1] = uint8_t(y * 32 + seed);
            p[2] = uint8_t((x ^ y) + seed);
            // Alpha ignores the seed, so two patterns can differ only in the first three bytes of
            // a pixel.
            p[3] = 255;
        }
    return bytes;
}

// Member order matters here: reason must exist before make() fills it, and the queue before the
// pool that is given its clock and scheduler. Destruction runs the other way, so the device
// outlives the pool and the surface description that points at it.
struct SharedTextureFixture {
    std::string reason;
    std::unique_ptr<QX::Vulkan::Device> device = QX::Vulkan::Device::make(reason);
    qxtest::ManualPoolQueue queue;
    // Both closures capture the address of queue, so the queue must stay in place for as long as
    // the pool may call them.
    QX::SurfacePool pool{queue.clock(), queue.scheduler()};
    QX::SurfaceDevice surface_device;
    Surface* surface = nullptr;

    SharedTextureFixture() {
        // Without a device the surface stays null; REQUIRE_SHARING looks at the device first, so
        // such a machine skips the test instead of failing it.
        if (!device) return;
        // A plain pointer: the unique_ptr above remains the owner.
        surface_device = {1, int32_t(device->max_texture_size()), device.get()};
        surface = pool.alloc(&surface_device, surface_width, surface_height, qxtest::bgra8_format, QX::ColorSpace(0x11),
                             0, QX::SurfaceUsage::generic, nullptr, 0, {}, nullptr);
    }
    ~SharedTextureFixture() {
        // The texture is dropped first, then the surface goes back to the pool and the pool is
        // collected. All of it happens in the destructor's body, while the device is still alive.
        if (surface) surface->invalidate_texture();
        pool.dealloc(surface, nullptr);
        pool.collect(true);
    }
    // Writes tight rows into the surface's shared pixels, whose rows are aligned.
    void write_pixels(const std::vector<uint8_t>& pixels) {
        QX::XSurface& x = *surface->xsurface();
        // Copied row by row because the strides may differ: the source advances 8 * 4 = 32 bytes a
        // row, the surface bytes_per_row(). Padding at the end of a row is left as it was.
        for (int32_t y = 0; y < surface_height; ++y)
            std::memcpy(x.base_address() + x.bytes_per_row() * size_t(y), pixels.data() + size_t(y) * surface_width * 4,
                        size_t(surface_width) * 4);
    }
};

// A macro because GTEST_SKIP and ASSERT_NE return from the function they stand in, which has to be
// the test itself. It also declares f there, so the fixture lasts until the test ends.
#define REQUIRE_SHARING(f)                                                                          \
    SharedTextureFixture f;                                                                         \
    if (!f.device) GTEST_SKIP() << "no Vulkan device: " << f.reason;                                \
    if (!f.device->shares_format(bgra_vk_format) || !f.device->shares_format(bgra_vk_format, true)) \
        GTEST_SKIP() << f.device->name()                                                            \
                     << " offers no export and import of image memory by file "                     \
                        "descriptor";                                                               \
    ASSERT_NE(f.surface, nullptr)

} // namespace

TEST(SurfaceTexture, AnImageWrittenThroughOneImportReadsBackThroughAnother) {
    REQUIRE_SHARING(f);
    const std::vector<uint8_t> first = pattern(1);
    // Must come before the first call of texture(), since the pixels present then are the ones the
    // texture is expected to start with.
    f.write_pixels(first);
    QX::Vulkan::Image* texture = f.surface->texture(f.device.get());
    ASSERT_NE(texture, nullptr);
    EXPECT_TRUE(texture->shareable()) << "the texture lives in memory the device exports";
    EXPECT_EQ(f.device->read_pixels(*texture), first) << "the texture starts with the surface's pixels";

    // One export for each import; the descriptors must be valid and distinct, though they stand
    // for the same memory.
    SharedImageMemory one = f.surface->export_texture(), two = f.surface->export_texture();
    ASSERT_GE(one.fd, 0);
    ASSERT_GE(two.fd, 0);
    EXPECT_NE(one.fd, two.fd);
    // At least the 8 * 4 * 4 = 128 bytes of the pixels; a driver may need more for alignment or
    // layout, so equality is not asked.
    EXPECT_GE(one.size, uint64_t(surface_width) * surface_height * 4);
    auto writer = f.device->import_image(one, surface_width, surface_height, bgra_vk_format, qxtest::bgra8_format);
    auto reader = f.device->import_image(two, surface_width, surface_height, bgra_vk_format, qxtest::bgra8_format);
    ASSERT_TRUE(writer && reader);

    // Seeds 1 and 77 give different colour bytes in every pixel, so a stale read cannot pass for
    // the new contents.
    const std::vector<uint8_t> second = pattern(77);
    ASSERT_TRUE(f.device->replace(*writer, 0, second, surface_width * 4));
    EXPECT_EQ(f.device->read_pixels(*reader), second) << "both imports are the same memory";
    EXPECT_EQ(f.device->read_pixels(*texture), second) << "and so is the surface's own texture";
    EXPECT_EQ(f.surface->texture(f.device.get()), texture) << "the texture is made once";
}

TEST(SurfaceTexture, ImportsOfForeignOrShortMemoryAreRefused) {
    REQUIRE_SHARING(f);
    ASSERT_NE(f.surface->texture(f.device.get()), nullptr);
    // Counted from here, so that reports made while setting up do not disturb the sum at the end.
    const size_t reports = f.device->reports().size();

    // Memory another driver made cannot be read as an image: refused before the driver sees it.
    SharedImageMemory foreign = f.surface->export_texture();
    ASSERT_GE(foreign.fd, 0);
    // Flipping all bits of one byte makes the identifier differ whatever it was, while the
    // descriptor and size stay those of a real export.
    foreign.driver_uuid[0] ^= 0xff;
    EXPECT_EQ(f.device->import_image(foreign, surface_width, surface_height, bgra_vk_format, qxtest::bgra8_format),
              nullptr);

    // An import that claims more pixels than the memory holds.
    SharedImageMemory small = f.surface->export_texture();
    ASSERT_GE(small.fd, 0);
    // 512 by 256 pixels of four bytes come to 524288 bytes, against 128 for the pixels of the real
    // surface.
    EXPECT_EQ(f.device->import_image(small, surface_width * 64, surface_height * 64, bgra_vk_format,
                                     qxtest::bgra8_format),
              nullptr);

    EXPECT_EQ(f.device->reports().size(), reports + 2) << "each refusal is reported";
    // The device still works after the refusals.
    SharedImageMemory good = f.surface->export_texture();
    EXPECT_NE(f.device->import_image(good, surface_width, surface_height, bgra_vk_format, qxtest::bgra8_format),
              nullptr);
}

// Needs only a device, not REQUIRE_SHARING, so it also runs where the driver cannot share memory.
TEST(SurfaceTexture, AnImageThatIsACopyExportsNothing) {
    std::string reason;
    auto device = QX::Vulkan::Device::make(reason);
    if (!device) GTEST_SKIP() << "no Vulkan device: " << reason;
    const std::vector<uint8_t> pixels = pattern(5);
    auto copy =
        device->make_texture(surface_width, surface_height, bgra_vk_format, qxtest::bgra8_format, pixels, std::nullopt);
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->shareable());
    // -1 marks the absence of a descriptor; the tests above take 0 and up as valid.
    EXPECT_EQ(device->export_memory(*copy).fd, -1);
    EXPECT_EQ(device->read_pixels(*copy), pixels);
}
