#pragma once

// The process's pool of shared surfaces. Every producer of shared surfaces (shared surface
// groups, layers presenting through an image queue, the image renderer) asks the pool for a
// surface and gives it back:
//
//   Surface* s = SurfacePool::shared().alloc(device, w, h, format, space, 0, usage, "label",
//                                            0, {}, queue);   // one reference, or null
//   ... draw into s (Surface.h) and show it ...
//   SurfacePool::shared().dealloc(s, queue);                   // always consumes it
//
// The pool reuses an idle surface of exactly the same description (size, format, colour
// space, creation flags, device), preferring the one given back last and one already
// registered with the requesting queue; marks idle surfaces purgeable at once; and destroys
// idle ones after a grace period that shrinks as idle surfaces outnumber the ones in use or
// the volatile memory passes 64 MiB. Collections run on the pool's own serial queue after a
// give-back, and again when the next surface's grace runs out.
//
// Tests make a pool of their own with a manual clock and a manual scheduler; the process's
// pool reads the monotonic clock and runs its collections on a thread of its own.

#include "surface/Surface.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace QX {

class SharedSurfaceGroup;

// A layer waiting for room in its image queue; asked to redisplay once a buffer is back.
class ImageQueueWatcher {
public:
    virtual ~ImageQueueWatcher() = default;
    virtual void set_needs_display() = 0;
};

class SurfacePool {
public:
    // Media time in seconds.
    using Clock = std::function<double()>;
    // Runs work on the pool's serial queue, after delay seconds (0: as soon as it can).
    using Scheduler = std::function<void(double delay, std::function<void()> work)>;
    // Runs work on the main thread (redisplay requests).
    using MainPoster = std::function<void(std::function<void()> work)>;

    // The process's pool, made on first use and never destroyed.
    static SurfacePool& shared();
    // How the pool knows a Vulkan device: a serial of its own per device (in the order the
    // pool first met them, never given to another device, even one made at the address of
    // a freed one) and its largest texture side.
    static SurfaceDevice device_of(Vulkan::Device& device);

    SurfacePool(Clock clock, Scheduler scheduler, MainPoster main = nullptr);
    ~SurfacePool();
    SurfacePool(const SurfacePool&) = delete;
    SurfacePool& operator=(const SurfacePool&) = delete;

    // A surface of the description, retained for the caller, or null when the device cannot
    // hold the size, the queue has no room, or no surface can be made.
    Surface* alloc(const SurfaceDevice* device, int32_t width, int32_t height, PixelFormat format,
                   ColorSpace color_space, float headroom, SurfaceUsage usage, const char* label,
                   uint32_t creation_flags, Surface::Padding padding, ImageQueue* queue);
    // Gives a surface back (null: nothing); always consumes the caller's reference. A
    // give-back by anyone but its owner is ignored.
    void dealloc(Surface* surface, ImageQueue* queue);

    // One collection pass; purge destroys every idle surface.
    void collect(bool purge);
    // Schedules one collection on the pool's queue unless one is pending.
    void collect_async();
    // What a prune of a device does to its surfaces: the device's shared surface group (when
    // there is one) is pruned by the tick, and a forced prune (a purge) also destroys every
    // idle surface of the pool. True when the group holds more that a later prune may free.
    bool prune_caches(SharedSurfaceGroup* group, uint32_t tick, bool force);
    // Makes every prune of the device prune_caches with its group; the id detaches it
    // (Vulkan::Device::remove_cache_pruner). Pool and group must outlive the attachment.
    uint32_t attach_device(Vulkan::Device& device, SharedSurfaceGroup* group);
    // Gives the group to the device, which then owns it: every prune of the device runs
    // prune_caches with the group (at the group's own tick), the group's drawings and
    // removals ask the device for a collection, and the group goes with the device. The pool
    // must outlive the device.
    void give_group_to_device(Vulkan::Device& device, std::shared_ptr<SharedSurfaceGroup> group);
    // Makes room in a layer image queue; false when it stays full.
    bool wait_image_queue(ImageQueue* queue);
    void watch_queue(ImageQueue* queue, const std::shared_ptr<ImageQueueWatcher>& layer);
    void unwatch_queues(const ImageQueueWatcher* layer);
    // Takes over one reference of the queue; it is invalidated 0.1 s later.
    void erase_queue(ImageQueue* queue);
    // The platform tells that the shared surface of that id is no longer shown.
    void notifier_callback(uint32_t surface_id);
    void set_surface_volatile(Surface& surface, bool v);

    // ---- what the pool holds ----
    struct Stats {
        size_t surfaces = 0, in_use = 0;
        uint64_t resident_bytes = 0, volatile_bytes = 0, max_resident_bytes = 0, max_volatile_bytes = 0;
        double next_collection = std::numeric_limits<double>::infinity();
    };
    Stats stats() const;
    std::string print(bool with_queues) const;

    // The volatile memory past which idle surfaces are destroyed without grace.
    static constexpr uint64_t volatile_budget = 64ull << 20;

private:
    // Runs one collection on the pool's queue and clears the pending mark first.
    void post_collection();
    void set_surface_volatile_locked(Surface& surface, bool v);
    void remove_watched_queue_locked(ImageQueue* queue, bool display, std::vector<std::function<void()>>& redisplay);
    std::string print_locked(bool with_queues) const;
    bool still_in_use(Surface& surface) const;

    Clock clock_;
    Scheduler scheduler_;
    MainPoster main_;
    mutable std::mutex lock_;
    std::vector<Surface*> surfaces_; // one reference each; given back last at the end
    struct ErasedQueue {
        ImageQueue* queue;
        double deadline;
    };
    std::vector<ErasedQueue> erased_;
    struct Watch {
        ImageQueue* queue;
        std::weak_ptr<ImageQueueWatcher> layer;
        const ImageQueueWatcher* key;
    };
    std::vector<Watch> watched_;
    double next_collection_ = std::numeric_limits<double>::infinity();
    bool async_pending_ = false;
    uint64_t resident_bytes_ = 0, volatile_bytes_ = 0, max_resident_bytes_ = 0, max_volatile_bytes_ = 0;
};

} // namespace QX
