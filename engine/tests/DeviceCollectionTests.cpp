// The Vulkan device's periodic collection, driven by a manual queue and clock: one prune a
// second after it is asked for (or after a frame left something in the pools), again while
// the prune reports more left and not after;
// caches above the device (the shared surfaces) are pruned with it, and a purge also
// destroys the surface pool's idle surfaces. A device that goes with a collection scheduled
// leaves that collection nothing to do.

#include "SurfaceTestSupport.h"
#include "VulkanTestSupport.h"
#include "gpu/vulkan/VulkanDevice.h"
#include "gpu/vulkan/VulkanFrame.h"
#include "surface/SurfacePool.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// The device's queue and clock: work is kept with its delay and runs when the test says.
struct ManualDeviceQueue {
    uint32_t tick = 1000;
    std::vector<std::pair<double, std::function<void()>>> work;

    void attach(QX::Vulkan::Device& device) {
        device.set_collection_queue([this](double delay,
                                           std::function<void()> w) { work.emplace_back(delay, std::move(w)); },
                                    [this] { return tick; });
    }
    // Runs what is queued now (what it queues waits for the next call).
    size_t run() {
        auto due = std::move(work);
        work.clear();
        for (auto& [delay, w] : due) w();
        return due.size();
    }
};

// Pruner calls as the device makes them.
struct PrunerLog {
    std::vector<std::pair<uint32_t, bool>> calls;
    bool more = false;
    QX::Vulkan::Device::CachePruner pruner() {
        return [this](uint32_t tick, bool force) {
            calls.emplace_back(tick, force);
            return more;
        };
    }
};

} // namespace

TEST(DeviceCollection, PrunesASecondLaterAndAgainWhileMoreIsLeft) {
    REQUIRE_DEVICE(device);
    ManualDeviceQueue queue;
    queue.attach(*device);
    PrunerLog log;
    device->add_cache_pruner(log.pruner());

    // One shared buffer used at the current tick by frame 0 (completed): kept for ten seconds.
    ASSERT_NE(device->alloc_shared_buffer(0, queue.tick), nullptr);
    EXPECT_FALSE(device->collection_scheduled());
    device->collect_resources();
    device->collect_resources();
    ASSERT_EQ(queue.work.size(), 1u) << "a second request while one is scheduled adds none";
    EXPECT_EQ(queue.work[0].first, 1.0);
    EXPECT_TRUE(device->collection_scheduled());

    queue.tick += 60; // a second later
    EXPECT_EQ(queue.run(), 1u);
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0], std::make_pair(queue.tick, false)) << "the surfaces are pruned by age, with the tick";
    EXPECT_EQ(device->pool_counts().shared_buffers, 1u);
    ASSERT_EQ(queue.work.size(), 1u) << "the buffer is left: the collection comes again";
    EXPECT_EQ(queue.work[0].first, 1.0);

    // Ten seconds idle: the buffer goes, nothing is left, and the collection stops.
    queue.tick += 600;
    EXPECT_EQ(queue.run(), 1u);
    EXPECT_EQ(device->pool_counts().shared_buffers, 0u);
    EXPECT_TRUE(queue.work.empty()) << "nothing left: no further collection";
    EXPECT_FALSE(device->collection_scheduled());

    // A pruner that holds more keeps the collection going, and a new request starts it again.
    log.more = true;
    device->collect_resources();
    EXPECT_EQ(queue.run(), 1u);
    EXPECT_EQ(queue.work.size(), 1u);
    log.more = false;
    EXPECT_EQ(queue.run(), 1u);
    EXPECT_TRUE(queue.work.empty());
}

TEST(DeviceCollection, FramesTakeTheClocksTickAndStartTheCollection) {
    REQUIRE_DEVICE(device);
    ManualDeviceQueue queue;
    queue.attach(*device);
    {
        QX::Vulkan::Frame frame(*device);
        EXPECT_EQ(frame.tick(), queue.tick);
        ASSERT_NE(frame.alloc_buffer_region(64, 4, 0).buffer, nullptr);
        EXPECT_FALSE(device->collection_scheduled());
        ASSERT_TRUE(frame.submit());
    }
    // The frame's shared buffer went back to the pool: a collection comes a second later,
    // and the one after ten idle seconds frees it and stops.
    ASSERT_EQ(queue.work.size(), 1u);
    EXPECT_EQ(queue.work[0].first, 1.0);
    EXPECT_EQ(device->pool_counts().shared_buffers, 1u);
    queue.tick += 600;
    EXPECT_EQ(queue.run(), 1u);
    EXPECT_EQ(device->pool_counts().shared_buffers, 0u);
    EXPECT_FALSE(device->collection_scheduled());

    // A frame that leaves nothing behind starts none; one given its own tick keeps it.
    {
        QX::Vulkan::Frame frame(*device, 5);
        EXPECT_EQ(frame.tick(), 5u);
        ASSERT_TRUE(frame.submit());
    }
    EXPECT_TRUE(queue.work.empty());
}

TEST(DeviceCollection, APurgeForcesThePrunersAndEmptiesThePools) {
    REQUIRE_DEVICE(device);
    ManualDeviceQueue queue;
    queue.attach(*device);
    PrunerLog log;
    const uint32_t id = device->add_cache_pruner(log.pruner());
    ASSERT_NE(device->alloc_shared_buffer(0, queue.tick), nullptr);
    device->purge_resources();
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0], std::make_pair(queue.tick, true));
    const QX::Vulkan::Device::PoolCounts counts = device->pool_counts();
    EXPECT_EQ(counts.shared_buffers, 0u);
    EXPECT_EQ(counts.shared_buffer_bytes + counts.recycled_texture_bytes + counts.recycled_heap_bytes, 0u);
    EXPECT_FALSE(device->prune_caches(false, queue.tick)) << "nothing is left after a purge";

    device->remove_cache_pruner(id);
    device->prune_caches(false, queue.tick);
    EXPECT_EQ(log.calls.size(), 2u) << "a removed pruner is not called";
}

TEST(DeviceCollection, APurgeDestroysTheSurfacePoolsIdleSurfacesAndAnAgedPruneKeepsThem) {
    REQUIRE_DEVICE(device);
    ManualDeviceQueue device_queue;
    device_queue.attach(*device);
    qxtest::ManualPoolQueue pool_queue;
    QX::SurfacePool pool{pool_queue.clock(), pool_queue.scheduler()};
    const uint32_t id = pool.attach_device(*device, nullptr);
    QX::Surface* surface =
        pool.alloc(nullptr, 16, 16, 80, QX::ColorSpace(0x11), 0, QX::SurfaceUsage::generic, nullptr, 0, {}, nullptr);
    ASSERT_NE(surface, nullptr);
    pool.dealloc(surface, nullptr);
    ASSERT_EQ(pool.stats().surfaces, 1u);

    device->prune_caches(false, device_queue.tick);
    EXPECT_EQ(pool.stats().surfaces, 1u) << "the pool ages its idle surfaces itself";
    device->purge_resources();
    EXPECT_EQ(pool.stats().surfaces, 0u) << "a purge leaves no idle surface";
    device->remove_cache_pruner(id);
}

TEST(DeviceCollection, ACollectionScheduledForADeviceThatWentDoesNothing) {
    ManualDeviceQueue queue;
    PrunerLog log;
    {
        REQUIRE_DEVICE(device);
        queue.attach(*device);
        device->add_cache_pruner(log.pruner());
        device->collect_resources();
        ASSERT_EQ(queue.work.size(), 1u);
    }
    EXPECT_EQ(queue.run(), 1u);
    EXPECT_TRUE(log.calls.empty());
    EXPECT_TRUE(queue.work.empty());
}
