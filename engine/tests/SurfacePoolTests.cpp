// The surface pool: reuse of idle surfaces, give-backs by the wrong owner, the grace
// periods of idle surfaces, erased and full image queues, refused sizes, and a long run of
// short-lived surfaces that the pool's own collections keep within bounds. Surfaces are
// shared memory: another mapping of their descriptor sees the same pixels.

#include "SurfaceTestSupport.h"
#include "TestPixelFormats.h"
#include "gpu/vulkan/VulkanDevice.h"
#include "surface/SurfacePool.h"
#include "surface/XSurface.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>

using QX::ColorSpace;
using QX::Surface;
using QX::SurfacePool;
using QX::SurfaceUsage;
using QX::XSurface;

namespace {

struct PoolFixture {
    qxtest::ManualPoolQueue queue;
    SurfacePool pool{queue.clock(), queue.scheduler()};

    Surface* take(int32_t width, int32_t height, QX::ImageQueue* image_queue = nullptr,
                  const QX::SurfaceDevice* device = nullptr) {
        return pool.alloc(device, width, height, qxtest::bgra8_format, ColorSpace(0x11), 0, SurfaceUsage::generic,
                          nullptr, 0, {}, image_queue);
    }
};

} // namespace

TEST(SurfacePool, ReusesAGivenBackSurfaceOfTheSameDescriptionOnly) {
    PoolFixture f;
    Surface* a = f.take(64, 32);
    Surface* b = f.take(64, 32);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b) << "two hand-outs without a give-back are two surfaces";
    EXPECT_EQ(a->owner(), 1u);
    EXPECT_NE(a->surface_id(), b->surface_id());
    f.pool.dealloc(a, nullptr);
    EXPECT_TRUE(a->is_volatile()) << "an idle surface is purgeable at once";
    Surface* other = f.take(64, 33);
    EXPECT_NE(other, a) << "another size is another surface";
    Surface* c = f.take(64, 32);
    EXPECT_EQ(c, a);
    EXPECT_FALSE(c->is_volatile());
    EXPECT_EQ(f.pool.stats().surfaces, 3u);
    EXPECT_EQ(f.pool.stats().in_use, 3u);
    for (Surface* s : {b, c, other}) f.pool.dealloc(s, nullptr);
    f.pool.dealloc(nullptr, nullptr); // nothing
    f.pool.collect(true);
    EXPECT_EQ(f.pool.stats().surfaces, 0u);
}

// Devices are told apart by their serial, not their address: a device made after another
// was freed (at its address, as the allocator likes to) is handed none of its surfaces.
TEST(SurfacePool, ASurfaceOfAFreedDeviceIsNeverHandedToOneMadeAfterIt) {
    std::string reason;
    std::unique_ptr<QX::Vulkan::Device> first = QX::Vulkan::Device::make(reason);
    if (!first) GTEST_SKIP() << "no Vulkan device: " << reason;
    PoolFixture f;
    const QX::SurfaceDevice first_device = SurfacePool::device_of(*first);
    EXPECT_EQ(SurfacePool::device_of(*first).id, first_device.id) << "the same device, the same serial";
    Surface* made = f.take(32, 32, nullptr, &first_device);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->device_id(), first_device.id);
    f.pool.dealloc(made, nullptr);
    first.reset();
    for (int remade = 0; remade < 3; ++remade) {
        std::unique_ptr<QX::Vulkan::Device> next = QX::Vulkan::Device::make(reason);
        ASSERT_NE(next, nullptr) << reason;
        const QX::SurfaceDevice next_device = SurfacePool::device_of(*next);
        EXPECT_NE(next_device.id, first_device.id);
        Surface* taken = f.take(32, 32, nullptr, &next_device);
        ASSERT_NE(taken, nullptr);
        EXPECT_NE(taken, made) << "the freed device's surface crossed to a new one";
        EXPECT_EQ(taken->device_id(), next_device.id);
        f.pool.dealloc(taken, nullptr);
    }
    f.pool.collect(true);
}

TEST(SurfacePool, AGiveBackByAnotherOwnerIsIgnoredButConsumesTheReference) {
    PoolFixture f;
    auto* image_queue = new qxtest::TestImageQueue;
    image_queue->frees_on_collect = 1;
    Surface* s = f.take(32, 32, image_queue);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->owner(), reinterpret_cast<uintptr_t>(image_queue));
    s->retain(); // the wrong give-back's reference
    const uint32_t count = s->retain_count();
    f.pool.dealloc(s, nullptr);
    EXPECT_EQ(s->retain_count(), count - 1);
    EXPECT_EQ(s->owner(), reinterpret_cast<uintptr_t>(image_queue)) << "still owned by its queue";
    f.pool.dealloc(s, image_queue);
    EXPECT_EQ(s->owner(), 0u);
    f.pool.dealloc(f.take(8, 8), nullptr);
    f.pool.collect(true);
    image_queue->release();
}

// One surface in use and seven idle ones used 0.05 s ago: idle outnumber six times the used
// ones, so the first idle one has no grace; the six left have 0.2 s; three would have 10 s.
TEST(SurfacePool, IdleSurfacesGetLessGraceTheMoreTheyOutnumberTheUsedOnes) {
    PoolFixture f;
    Surface* used = f.take(16, 16);
    std::vector<Surface*> idle;
    for (int i = 0; i < 7; ++i) idle.push_back(f.take(16, 16 + i));
    for (Surface* s : idle) f.pool.dealloc(s, nullptr);
    const double given_back = f.queue.now;
    f.queue.work.clear(); // this test runs its collections itself
    f.queue.now += 0.05;
    f.pool.collect(false);
    auto stats = f.pool.stats();
    EXPECT_EQ(stats.surfaces, 7u) << "only the first idle surface goes";
    EXPECT_DOUBLE_EQ(stats.next_collection, given_back + 0.2);
    ASSERT_EQ(f.queue.work.size(), 1u);
    EXPECT_NEAR(f.queue.work.begin()->first, given_back + 0.2, 1e-9);
    f.queue.advance(0.15 + 0.011);
    EXPECT_EQ(f.pool.stats().surfaces, 4u) << "idle ones go until three are left, which keep ten seconds";
    f.queue.work.clear();
    f.queue.now += 9.0;
    f.pool.collect(false);
    EXPECT_EQ(f.pool.stats().surfaces, 4u);
    f.queue.now += 1.02;
    f.pool.collect(false);
    EXPECT_EQ(f.pool.stats().surfaces, 1u);
    f.pool.dealloc(used, nullptr);
    f.pool.collect(true);
    EXPECT_EQ(f.pool.stats().surfaces, 0u);
}

// Many short-lived surfaces of changing sizes, a few held at any time: the collections the
// pool schedules for itself keep the idle surfaces within the grace rules (at most six per
// surface in use, besides those given back in the last hundredth of a second), and once
// everything is given back and the grace is over the pool is empty.
TEST(SurfacePool, TenThousandShortLivedSurfacesLeaveThePoolWithinItsBudget) {
    PoolFixture f;
    std::deque<Surface*> held;
    constexpr size_t keep = 3;
    constexpr double step = 0.001;
    size_t most = 0;
    uint64_t largest = 0;
    for (int i = 0; i < 10000; ++i) {
        const int32_t width = 16 + 16 * (i % 23), height = 16 + 8 * ((i * 7) % 31);
        Surface* s = f.take(width, height);
        ASSERT_NE(s, nullptr) << i;
        largest = std::max(largest, s->bytes());
        if (i % 5 == 0) {
            held.push_back(s);
            if (held.size() > keep) {
                f.pool.dealloc(held.front(), nullptr);
                held.pop_front();
            }
        } else {
            f.pool.dealloc(s, nullptr);
        }
        f.queue.advance(step);
        const auto stats = f.pool.stats();
        const size_t recent = size_t(0.01 / step) + 2;
        ASSERT_LE(stats.surfaces, stats.in_use + 6 * stats.in_use + recent) << "after surface " << i;
        most = std::max(most, stats.surfaces);
    }
    EXPECT_GT(f.queue.runs, 1000u) << "the pool collected after give-backs by itself";
    const auto during = f.pool.stats();
    EXPECT_LE(during.max_resident_bytes, (most + 1) * largest);
    EXPECT_LE(during.max_volatile_bytes, (most + 1) * largest);
    for (Surface* s : held) f.pool.dealloc(s, nullptr);
    held.clear();
    f.queue.advance(0.05);
    f.queue.advance(11.0);
    f.pool.collect(false);
    const auto after = f.pool.stats();
    EXPECT_EQ(after.surfaces, 0u);
    EXPECT_EQ(after.resident_bytes, 0u);
    EXPECT_EQ(after.volatile_bytes, 0u);
}

TEST(SurfacePool, RefusesSizesTheDeviceOrTheSystemCannotHold) {
    PoolFixture f;
    const QX::SurfaceDevice device{7, 4096, nullptr};
    const std::pair<int32_t, int32_t> sizes[] = {{0, 10}, {10, 0}, {-1, 10}, {4097, 10}, {10, 1 << 30}};
    for (const auto& [w, h] : sizes) EXPECT_EQ(f.take(w, h, nullptr, &device), nullptr) << w << " x " << h;
    // Without a device the shared memory's own bounds hold.
    const std::pair<int32_t, int32_t> absurd[] = {{1 << 20, 1 << 20}, {16385, 1}, {1, 16385}, {-5, -5}, {0, 0}};
    for (const auto& [w, h] : absurd) EXPECT_EQ(f.take(w, h), nullptr) << w << " x " << h;
    EXPECT_EQ(f.pool.stats().surfaces, 0u);
    EXPECT_EQ(f.pool.stats().resident_bytes, 0u);
    Surface* s = f.take(4096, 10, nullptr, &device);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->device_id(), 7u);
    f.pool.dealloc(s, nullptr);
    f.pool.collect(true);
}

TEST(SurfacePool, AnErasedQueueIsInvalidatedByTheFirstCollectionAfterItsDeadline) {
    PoolFixture f;
    auto* image_queue = new qxtest::TestImageQueue;
    image_queue->frees_on_collect = 2;
    Surface* shown = f.take(8, 8); // one in use: the idle one keeps ten seconds of grace
    Surface* s = f.take(32, 32, image_queue);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->has_queue_id(image_queue)) << "registered when first presented";
    const uint64_t id = s->queue_id(image_queue);
    EXPECT_EQ(id, 0x100u);
    EXPECT_EQ(s->queue_id(image_queue), id);
    EXPECT_TRUE(s->has_queue_id(image_queue));
    EXPECT_EQ(image_queue->registered, 1) << "registered once";
    f.pool.dealloc(s, image_queue);
    // A surface already registered with the queue is preferred.
    Surface* again = f.take(32, 32, image_queue);
    EXPECT_EQ(again, s);
    f.pool.dealloc(again, image_queue);

    image_queue->retain();
    f.pool.erase_queue(image_queue);
    f.queue.advance(0.05);
    EXPECT_FALSE(image_queue->invalidated) << "valid for 0.1 s";
    f.queue.advance(0.06);
    f.pool.collect(false);
    EXPECT_TRUE(image_queue->invalidated);
    EXPECT_FALSE(s->has_queue_id(image_queue));
    f.pool.dealloc(shown, nullptr);
    f.pool.collect(true);
    image_queue->release();
}

TEST(SurfacePool, AFullOrStaleImageQueueGivesNoSurface) {
    PoolFixture f;
    auto* stale = new qxtest::TestImageQueue;
    stale->last = f.queue.now - 1.0; // the consumer stopped a second ago
    EXPECT_EQ(f.take(16, 16, stale), nullptr);
    EXPECT_EQ(stale->consumes, 1);

    stale->consumable = true; // its images can be marked consumed, which frees a buffer
    Surface* s = f.take(16, 16, stale);
    ASSERT_NE(s, nullptr);
    f.pool.dealloc(s, stale);

    auto* full = new qxtest::TestImageQueue;
    full->last = f.queue.now; // a live consumer that frees nothing: the wait times out
    EXPECT_EQ(f.take(16, 16, full), nullptr);
    EXPECT_GT(full->pings, 0);
    EXPECT_EQ(f.pool.stats().in_use, 0u);
    f.pool.collect(true);
    stale->release();
    full->release();
}

namespace {
struct Watcher : QX::ImageQueueWatcher {
    int redisplays = 0;
    void set_needs_display() override { ++redisplays; }
};
} // namespace

TEST(SurfacePool, ALayerWaitingForItsQueueRedisplaysWhenABufferComesBack) {
    PoolFixture f;
    auto* image_queue = new qxtest::TestImageQueue;
    image_queue->frees_on_collect = 1;
    Surface* s = f.take(16, 16, image_queue);
    auto layer = std::make_shared<Watcher>();
    f.pool.watch_queue(image_queue, layer);
    f.pool.watch_queue(image_queue, layer); // once
    f.pool.dealloc(s, image_queue);
    EXPECT_EQ(layer->redisplays, 1);
    // A layer that went away is not called; an unwatched one neither.
    image_queue->frees_on_collect = 1;
    s = f.take(16, 16, image_queue);
    ASSERT_NE(s, nullptr);
    auto gone = std::make_shared<Watcher>();
    f.pool.watch_queue(image_queue, gone);
    gone.reset();
    f.pool.watch_queue(image_queue, layer);
    f.pool.unwatch_queues(layer.get());
    f.pool.dealloc(s, image_queue);
    EXPECT_EQ(layer->redisplays, 1);
    f.pool.collect(true);
    image_queue->release();
}

TEST(SurfacePool, ASurfaceAConsumerStillShowsIsNeitherReusedNorPurged) {
    PoolFixture f;
    Surface* s = f.take(24, 24);
    s->xsurface()->begin_use(); // a window shows it
    f.pool.dealloc(s, nullptr);
    EXPECT_TRUE(s->maybe_in_use());
    EXPECT_FALSE(s->is_volatile());
    Surface* other = f.take(24, 24);
    EXPECT_NE(other, s);
    s->xsurface()->end_use();
    f.pool.notifier_callback(s->surface_id());
    EXPECT_FALSE(s->maybe_in_use());
    EXPECT_TRUE(s->is_volatile());
    f.pool.dealloc(other, nullptr);
    f.pool.collect(true);
    EXPECT_EQ(f.pool.stats().surfaces, 0u);
}

TEST(SurfacePool, PrintsItsSurfacesAndMemory) {
    PoolFixture f;
    Surface* s = f.take(256, 256);
    const std::string text = f.pool.print(false);
    EXPECT_NE(text.find("; [256 256]; Xsurface "), std::string::npos) << text;
    EXPECT_NE(text.find("Resident: 0.25 MB (max 0.25), volatile: 0.00 MB"), std::string::npos) << text;
    f.pool.dealloc(s, nullptr);
    f.pool.collect(true);
}

TEST(SurfaceSharing, AnotherMappingOfTheDescriptorSeesTheSamePixels) {
    PoolFixture f;
    Surface* s = f.pool.alloc(nullptr, 40, 20, qxtest::bgra8_format, ColorSpace(0x11), 0, SurfaceUsage::shared, "icons",
                              0, {5, 4}, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->xsurface()->name(), "QXShared(icons)");
    const auto aperture = s->xsurface()->clean_aperture();
    ASSERT_TRUE(aperture);
    EXPECT_EQ(*aperture, (XSurface::Aperture{35, 16, -2.5, -2}));
    EXPECT_TRUE(s->xsurface()->color_space_description() || s->xsurface()->color_code_points().first);

    // Drawn through the surface's bitmap context, read through an imported descriptor.
    {
        auto context = s->bitmap_context();
        ASSERT_NE(context, nullptr);
        context->setFillColor(GXColor::sRGB(1, 0, 0));
        context->fillRect(GXRect{0, 0, 40, 20});
        context->flush();
    }
    const int fd = s->xsurface()->export_fd();
    ASSERT_GE(fd, 0);
    XSurface* peer = XSurface::import(fd, qxtest::bgra8_format, 40, 20, 0);
    ASSERT_NE(peer, nullptr);
    const uint8_t* pixel = peer->base_address() + peer->bytes_per_row() * 10 + 4 * 20;
    EXPECT_EQ(pixel[2], 255); // red
    EXPECT_EQ(pixel[3], 255);
    s->xsurface()->base_address()[0] = 42;
    EXPECT_EQ(peer->base_address()[0], 42);
    peer->release();

    // Another process writes through the descriptor; the pool's surface sees it.
    const int shared_fd = s->xsurface()->export_fd();
    ASSERT_GE(shared_fd, 0);
    const size_t length = s->xsurface()->allocation_size();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        void* memory = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, shared_fd, 0);
        if (memory == MAP_FAILED) _exit(1);
        static_cast<uint8_t*>(memory)[1] = 77;
        _exit(0);
    }
    close(shared_fd);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(s->xsurface()->base_address()[1], 77);
    f.pool.dealloc(s, nullptr);
    f.pool.collect(true);
}

TEST(SurfaceSharing, ADescriptorThatCannotHoldTheSurfaceIsRefused) {
    // Too small for the size claimed.
    XSurface* small = XSurface::create(qxtest::bgra8_format, 8, 8, 0);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(XSurface::import(small->export_fd(), qxtest::bgra8_format, 1024, 1024, 0), nullptr);
    EXPECT_EQ(XSurface::import(small->export_fd(), qxtest::bgra8_format, 1 << 20, 1 << 20, 0), nullptr);
    small->release();
    // More pixel memory than a surface may have (8 bytes a pixel, 2 GiB).
    EXPECT_EQ(XSurface::create(115, 16384, 16384, 0), nullptr);
    // A memory file that could still shrink under the mapping, a pipe, nothing.
    const int loose = memfd_create("loose", MFD_CLOEXEC);
    ASSERT_GE(loose, 0);
    ASSERT_EQ(ftruncate(loose, 1 << 20), 0);
    EXPECT_EQ(XSurface::import(loose, qxtest::bgra8_format, 8, 8, 0), nullptr);
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    EXPECT_EQ(XSurface::import(pipe_ends[0], qxtest::bgra8_format, 8, 8, 0), nullptr);
    close(pipe_ends[1]);
    EXPECT_EQ(XSurface::import(-1, qxtest::bgra8_format, 8, 8, 0), nullptr);
}

TEST(SurfaceSharing, ASurfaceBecomesATextureOfItsPixelsOnTheGpu) {
    QX::Vulkan::Device* gpu = QX::Vulkan::Device::shared();
    if (!gpu) GTEST_SKIP() << "no Vulkan device: " << QX::Vulkan::Device::unavailable_reason();
    PoolFixture f;
    const QX::SurfaceDevice device{2, 16384, gpu};
    Surface* s = f.take(24, 12, nullptr, &device);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->texture(nullptr), nullptr) << "no device, no texture";
    const QX::Vulkan::Image* texture = s->texture(gpu);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->width, 24u);
    EXPECT_EQ(texture->height, 12u);
    EXPECT_EQ(texture->vk_format(), VK_FORMAT_B8G8R8A8_UNORM);
    EXPECT_EQ(s->texture(gpu), texture) << "kept";
    // Another device cannot sample the first one's texture: it is handed none.
    std::string reason;
    if (const std::unique_ptr<QX::Vulkan::Device> other = QX::Vulkan::Device::make(reason)) {
        EXPECT_EQ(s->texture(other.get()), nullptr);
        EXPECT_EQ(s->texture(gpu), texture);
    }
    s->invalidate_texture();
    EXPECT_NE(s->texture(gpu), nullptr);
    // A format the device has no image format for gets none.
    Surface* planar = f.pool.alloc(&device, 16, 16, QX::PixelFormats::ycbcr8_420_2p, ColorSpace(0x11), 0,
                                   SurfaceUsage::generic, nullptr, 0, {}, nullptr);
    ASSERT_NE(planar, nullptr);
    EXPECT_EQ(planar->texture(gpu), nullptr);
    f.pool.dealloc(planar, nullptr);
    f.pool.dealloc(s, nullptr);
    f.pool.collect(true);
}
