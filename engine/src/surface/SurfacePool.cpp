/*
 * Lends shared surfaces out and takes them back under one lock, lock_. alloc picks an idle surface
 * or makes one and writes the borrower into owner_; dealloc clears it, moves the surface to the
 * end of surfaces_ and posts a collection; collect destroys idle surfaces or marks them volatile
 * and books its own next run. lock_ is not recursive, and image queues, the scheduler and
 * redisplay work can lead back into the pool, so such work runs with the lock released.
 */
#include "surface/SurfacePool.h"

#include "base/Logs.h"
#include "base/Switches.h"
#include "base/Time.h"
#include "gpu/vulkan/VulkanDevice.h"
#include "surface/SharedSurfaceGroup.h"
#include "surface/SurfaceLogs.h"

#include <DKFoundation/RunLoopThread.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>

namespace QX {

namespace {

// The pool whose wait_image_queue runs on this thread: give-backs that the queue's collect
// causes neither make their surfaces volatile nor schedule collections.
thread_local SurfacePool* allocating_pool = nullptr;

constexpr double infinity = std::numeric_limits<double>::infinity();

} // namespace

SurfaceDevice SurfacePool::device_of(Vulkan::Device& device) {
    // A device's serial lives as long as the device does: the device keeps it among the
    // caches it prunes (a pruner that frees nothing) and lets go of it when it goes. A device
    // made later, at the same address or not, gets a serial of its own, so no surface made
    // for a freed device is handed to another.
    struct Serial {
        uint32_t id;
    };
    static std::mutex lock;
    // Ids start at 1, since ++last runs before the first is given out; alloc uses 0 for a surface
    // without a device.
    static uint32_t last = 0;
    static auto* serials = new std::map<Vulkan::Device*, std::weak_ptr<const Serial>>;
    std::lock_guard guard(lock);
    // The map does not own the serial: the pruner added below does, so the entry expires once the
    // device drops its pruners. The erase skips this entry, which keeps the reference valid.
    std::weak_ptr<const Serial>& entry = (*serials)[&device];
    std::shared_ptr<const Serial> serial = entry.lock();
    if (!serial) {
        // Entries of devices gone are dropped as new devices come, so the map stays as large
        // as the devices alive.
        std::erase_if(*serials,
                      [&device](const auto& other) { return other.first != &device && other.second.expired(); });
        serial = std::make_shared<const Serial>(Serial{++last});
        entry = serial;
        device.add_cache_pruner([serial](uint32_t, bool) { return false; });
    }
    return SurfaceDevice{serial->id, int32_t(device.max_texture_size()), &device};
}

SurfacePool& SurfacePool::shared() {
    static SurfacePool* pool = [] {
        // The pool's serial queue: a run-loop thread kept for the life of the process. When
        // the system gives no thread, collections run at once on the caller's.
        dk::RunLoopThread* queue = nullptr;
        try {
            queue = new dk::RunLoopThread;
        } catch (...) {
            queue = nullptr;
        }
        // No main poster is passed, so redisplay requests run directly on the thread that gave the
        // surface back.
        return new SurfacePool([] { return current_time_seconds(); },
                               [queue](double delay, std::function<void()> work) {
                                   if (!queue) {
                                       work();
                                   } else if (delay > 0) {
                                       queue->runLoop().performAfter(dk::RunLoop::Seconds(delay),
                                                                     {dk::RunLoop::defaultMode}, std::move(work));
                                   } else {
                                       queue->runLoop().perform(0, {dk::RunLoop::defaultMode}, std::move(work));
                                   }
                               });
    }();
    return *pool;
}

bool SurfacePool::prune_caches(SharedSurfaceGroup* group, uint32_t tick, bool force) {
    // The group goes first, so surfaces it gives back here are already idle when the forced
    // collection runs.
    const bool more = group && group->prune_caches(tick, force);
    if (force) collect(true);
    return more;
}

uint32_t SurfacePool::attach_device(Vulkan::Device& device, SharedSurfaceGroup* group) {
    return device.add_cache_pruner(
        [this, group](uint32_t tick, bool force) { return prune_caches(group, tick, force); });
}

// The pruner's shared_ptr keeps the group alive as long as the device keeps the pruner. The
// collector holds a plain reference to the device and must not be called after the device is gone.
void SurfacePool::give_group_to_device(Vulkan::Device& device, std::shared_ptr<SharedSurfaceGroup> group) {
    group->set_resource_collector([&device] { device.collect_resources(); });
    // The group ages by the media clock its surfaces were stamped with, not the device's.
    device.add_cache_pruner(
        [this, group](uint32_t, bool force) { return prune_caches(group.get(), group->current_tick(), force); });
}

SurfacePool::SurfacePool(Clock clock, Scheduler scheduler, MainPoster main)
    : clock_(std::move(clock)), scheduler_(std::move(scheduler)), main_(std::move(main)) {}

// A surface still lent out lives on by its borrower's reference. Erased queues are invalidated
// without waiting for their deadlines. Scheduled work captures this, so none may run afterwards.
SurfacePool::~SurfacePool() {
    for (Surface* surface : surfaces_) surface->release();
    for (const ErasedQueue& erased : erased_) {
        erased.queue->invalidate();
        erased.queue->release();
    }
}

bool SurfacePool::still_in_use(Surface& surface) const { return surface.xsurface_ && surface.xsurface_->in_use(); }

void SurfacePool::set_surface_volatile(Surface& surface, bool v) {
    std::lock_guard lock(lock_);
    set_surface_volatile_locked(surface, v);
}

// Needs lock_ held. Moves the surface's bytes between the totals: an 8 MiB surface turned volatile
// takes 8 MiB off resident_bytes_ and adds it to volatile_bytes_. The std::min keeps the unsigned
// totals from wrapping below zero.
void SurfacePool::set_surface_volatile_locked(Surface& surface, bool v) {
    if (surface.volatile_ == v) return;
    surface.set_volatile(v);
    if (surface.volatile_ != v) return; // the platform refused: counters stay
    const uint64_t bytes = surface.bytes();
    if (v) {
        resident_bytes_ -= std::min(resident_bytes_, bytes);
        volatile_bytes_ += bytes;
        max_volatile_bytes_ = std::max(max_volatile_bytes_, volatile_bytes_);
    } else {
        volatile_bytes_ -= std::min(volatile_bytes_, bytes);
        resident_bytes_ += bytes;
        max_resident_bytes_ = std::max(max_resident_bytes_, resident_bytes_);
    }
}

// Prefers a resident match registered with the queue, then another resident match, then a volatile
// one, then a new surface. If the scan, which starts at the end, meets volatile A, resident but
// unregistered B and registered resident C, a request with the queue takes C; without C it takes
// B.
Surface* SurfacePool::alloc(const SurfaceDevice* device, int32_t width, int32_t height, PixelFormat format,
                            ColorSpace color_space, float headroom, SurfaceUsage usage, const char* label,
                            uint32_t creation_flags, Surface::Padding padding, ImageQueue* queue) {
    if (device && (width <= 0 || height <= 0 || width > device->max_texture_size || height > device->max_texture_size))
        return nullptr;
    // Runs before lock_ is taken, because wait_image_queue takes it itself and the queue's collect
    // may come back through dealloc.
    if (queue) {
        SurfacePool* previous = allocating_pool;
        allocating_pool = this;
        const bool room = wait_image_queue(queue);
        allocating_pool = previous;
        if (!room) return nullptr;
    }
    const uint32_t device_id = device ? device->id : 0;
    std::unique_lock lock(lock_);
    Surface* chosen = nullptr;
    Surface* resident_match = nullptr;
    Surface* volatile_match = nullptr;
    for (size_t i = surfaces_.size(); i-- > 0;) {
        Surface* s = surfaces_[i];
        if (s->owner_) continue;
        bool match = s->width_ == width && s->height_ == height && s->format_ == format &&
                     s->color_space_ == color_space && s->creation_flags_ == creation_flags &&
                     s->device_id_ == device_id;
        bool shown = false;
        // The platform is asked only while the flag is set. A surface still shown is neither lent
        // out nor made volatile; one found free is not asked about again until dealloc sets the
        // flag.
        if (s->maybe_in_use_) {
            shown = still_in_use(*s);
            if (!shown) s->maybe_in_use_ = false;
        }
        if (match && shown) match = false;
        if (match) {
            if (!s->volatile_) {
                if (!queue || s->has_queue_id(queue)) {
                    chosen = s;
                    break;
                }
                if (!resident_match) resident_match = s;
            } else if (!volatile_match) {
                volatile_match = s;
            }
        } else if (!s->volatile_ && !shown) {
            // Catches idle surfaces left resident, such as those given back during the wait above.
            // A scan that ends early leaves the rest to collect.
            set_surface_volatile_locked(*s, true);
        }
    }
    if (!chosen) chosen = resident_match;
    if (!chosen && volatile_match) {
        chosen = volatile_match;
        set_surface_volatile_locked(*chosen, false);
    }
    if (!chosen) {
        // Made without the lock so other threads can use the pool meanwhile; nobody else can be
        // lent the surface, as it joins surfaces_ only once the lock is held again.
        lock.unlock();
        auto* fresh = new Surface(device_id, width, height, format, color_space, creation_flags);
        lock.lock();
        if (!fresh->xsurface()) {
            lock.unlock();
            fresh->release();
            return nullptr;
        }
        resident_bytes_ += fresh->bytes();
        max_resident_bytes_ = std::max(max_resident_bytes_, resident_bytes_);
        surfaces_.push_back(fresh);
        chosen = fresh;
    }
    chosen->set_padding(padding);
    chosen->headroom_ = headroom;
    chosen->set_usage(usage, label);
    // In owner_, 0 means idle, 1 lent without a queue, and other values are the queue's address,
    // which collect turns back into a pointer.
    chosen->owner_ = queue ? reinterpret_cast<uintptr_t>(queue) : 1;
    const double now = clock_();
    chosen->last_used_ = now;
    log_surface(surface_pool_log(), "%f: alloc %p: [%d %d] -> %p\n", now, static_cast<void*>(queue), width, height,
                static_cast<void*>(chosen));
    chosen->retain();
    return chosen;
}

void SurfacePool::dealloc(Surface* surface, ImageQueue* queue) {
    if (!surface) return;
    // Gathered under lock_ and run after it is released: a posted collection or a redisplay
    // request may run at once and take the lock again.
    std::vector<std::function<void()>> after;
    refcounted_ptr<SurfaceContents> contents;
    {
        std::lock_guard lock(lock_);
        const double now = clock_();
        const uintptr_t expected = queue ? reinterpret_cast<uintptr_t>(queue) : 1;
        // A second give-back finds owner_ at 0, and one with the wrong queue finds another value.
        // The pool's records then stay as they are, but the reference is still released below.
        if (surface->owner_ != expected) {
            log_surface(surface_pool_log(), "%f: ignore dealloc %p: %p [%p, %f]\n", now, static_cast<void*>(queue),
                        static_cast<void*>(surface), reinterpret_cast<void*>(surface->owner_), surface->last_used_);
        } else {
            surface->owner_ = 0;
            surface->last_used_ = now;
            if (!queue) surface->maybe_in_use_ = true;
            {
                std::lock_guard surface_lock(surface->lock_);
                contents = std::move(surface->contents_);
            }
            // During alloc's wait the surface stays resident, so the scan that follows can reuse
            // it without turning it volatile and back.
            const bool inside_wait = allocating_pool == this;
            if (!inside_wait) {
                const bool shown = surface->maybe_in_use_ && still_in_use(*surface);
                if (!shown) {
                    surface->maybe_in_use_ = false;
                    set_surface_volatile_locked(*surface, true);
                }
            }
            const auto at = std::find(surfaces_.begin(), surfaces_.end(), surface);
            // Keeps the order of the others: giving back A in [A, B, C] leaves [B, C, A], and
            // alloc meets A first.
            if (at != surfaces_.end()) std::rotate(at, at + 1, surfaces_.end());
            remove_watched_queue_locked(queue, true, after);
            if (!inside_wait && !async_pending_) {
                async_pending_ = true;
                after.push_back([this] { post_collection(); });
            }
            log_surface(surface_pool_log(), "%f: dealloc %p: %p%s\n", now, static_cast<void*>(queue),
                        static_cast<void*>(surface), surface->volatile_ ? " volatile" : "");
        }
    }
    for (auto& work : after) work();
    contents.reset();
    surface->release();
}

void SurfacePool::collect_async() {
    {
        std::lock_guard lock(lock_);
        if (async_pending_) return;
        async_pending_ = true;
    }
    post_collection();
}

void SurfacePool::post_collection() {
    scheduler_(0, [this] {
        {
            std::lock_guard lock(lock_);
            // Cleared before the pass rather than after, so a give-back while collect runs can
            // post another one and is not missed.
            async_pending_ = false;
        }
        collect(false);
    });
}

// Retires erased queues, lets the queues holding surfaces give buffers back, then judges the idle
// surfaces, so those freed by the second step are seen in the same pass. next gathers the earliest
// time another pass is wanted.
void SurfacePool::collect(bool purge) {
    const double now = clock_();
    double next = infinity;

    // Queues erased more than their deadline ago are invalidated.
    std::vector<ImageQueue*> expired;
    {
        std::lock_guard lock(lock_);
        for (size_t i = 0; i < erased_.size();) {
            if (erased_[i].deadline <= now) {
                ImageQueue* queue = erased_[i].queue;
                log_surface(surface_pool_log(), "%f: collect erasing %p\n", now, static_cast<void*>(queue));
                for (Surface* s : surfaces_) s->remove_queue_id(queue);
                expired.push_back(queue);
                erased_.erase(erased_.begin() + std::ptrdiff_t(i));
            } else {
                next = std::min(next, erased_[i].deadline);
                ++i;
            }
        }
    }
    for (ImageQueue* queue : expired) {
        queue->invalidate();
        queue->release();
    }

    // The queues holding surfaces give back the buffers their consumers are done with.
    std::vector<refcounted_ptr<ImageQueue>> owners;
    {
        std::lock_guard lock(lock_);
        std::map<uintptr_t, std::pair<size_t, bool>> held; // surfaces, one used in the last second
        for (Surface* s : surfaces_) {
            if (s->owner_ < 2) continue;
            auto& entry = held[s->owner_];
            if (entry.first == 0) owners.emplace_back(reinterpret_cast<ImageQueue*>(s->owner_));
            ++entry.first;
            if (now - s->last_used_ < 1.0) entry.second = true;
        }
        // A queue with two surfaces, one used 0.4 s ago, asks for another pass in 0.1 s; a queue
        // with a single surface, or none used within a second, does not.
        for (const auto& [queue, entry] : held)
            if (entry.first > 1 && entry.second) next = std::min(next, now + 0.1);
    }
    for (auto& queue : owners) {
        if (now - queue->last_update() > 1.0) queue->consume_unconsumed(-infinity, -infinity);
        queue->collect();
    }
    owners.clear();

    std::vector<Surface*> destroyed;
    std::vector<std::function<void()>> after;
    {
        std::lock_guard lock(lock_);
        size_t in_use = 0;
        for (Surface* s : surfaces_)
            if (s->owner_) ++in_use;
        resident_bytes_ = volatile_bytes_ = 0;
        // With 2 surfaces in use, 13 idle get no grace (12 < 13), 7 get 0.2 s (6 < 7) and 6 get 10
        // s; with none in use, even one idle surface gets none. The volatile bytes were reset
        // above, so they cover just the surfaces visited so far in this pass.
        const auto grace_of = [&](size_t idle) {
            if (6 * in_use < idle || volatile_bytes_ > volatile_budget) return 0.0;
            if (3 * in_use < idle) return 0.2;
            return 10.0;
        };
        for (size_t i = 0; i < surfaces_.size();) {
            Surface* s = surfaces_[i];
            if (!s->owner_) {
                // Counted anew as surfaces go: with 1 in use and 7 idle, the one given back
                // longest ago has no grace, and once it is destroyed the other 6 get 0.2 s.
                const size_t idle = surfaces_.size() - in_use;
                const double grace = grace_of(idle);
                // Even a surface without grace stays until 10 ms after its last use; a purge
                // ignores both the margin and the grace.
                if (purge || s->last_used_ + 0.01 + grace <= now) {
                    log_surface(surface_pool_log(), "%f: collect destroy %p (%f)\n", now, static_cast<void*>(s),
                                s->last_used_);
                    destroyed.push_back(s);
                    surfaces_.erase(surfaces_.begin() + std::ptrdiff_t(i));
                    continue;
                }
                const bool flagged = s->maybe_in_use_;
                if (flagged && still_in_use(*s)) {
                    // No notifier here tells when the consumer lets go: look again soon.
                    if (now - s->last_used_ < 1.0) next = std::min(next, now + 0.1);
                } else {
                    s->maybe_in_use_ = false;
                    if (!s->volatile_) {
                        log_surface(surface_pool_log(), "%f: collect volatile %p (%f)\n", now, static_cast<void*>(s),
                                    s->last_used_);
                        // Bypasses set_surface_volatile_locked because the totals are being
                        // rebuilt here and the surface's bytes are added below.
                        s->set_volatile(true);
                    }
                    next = std::min(next, s->last_used_ + grace_of(surfaces_.size() - in_use));
                }
            }
            (s->volatile_ ? volatile_bytes_ : resident_bytes_) += s->bytes();
            ++i;
        }
        max_resident_bytes_ = std::max(max_resident_bytes_, resident_bytes_);
        max_volatile_bytes_ = std::max(max_volatile_bytes_, volatile_bytes_);
        // Books a pass only when it is wanted earlier than the one already booked. The delay is at
        // least 0.1 s, so a time already past does not make passes run back to back.
        if (next < next_collection_) {
            const double delay = std::max(next - now, 0.1);
            next_collection_ = next;
            after.push_back([this, delay] {
                scheduler_(delay, [this] {
                    {
                        std::lock_guard lock(lock_);
                        // Forgets the booked time first; otherwise the pass could not book a
                        // follow-up later than it.
                        next_collection_ = infinity;
                    }
                    collect(false);
                });
            });
            log_surface(surface_pool_log(), "%f: next collection %f\n", now, next);
        }
        if (verbose_mode(4)) {
            std::fputs(print_locked(false).c_str(), stdout);
            std::fflush(stdout);
        }
    }
    for (auto& work : after) work();
    for (Surface* s : destroyed) s->release();
}

// Call without lock_, which this takes to drop the queue's watches. A queue not updated for over
// 0.2 s gets one attempt at consuming and no wait; a fresher one is retried for about 0.1 s.
bool SurfacePool::wait_image_queue(ImageQueue* queue) {
    if (!queue) return true;
    std::vector<std::function<void()>> redisplay;
    {
        std::lock_guard lock(lock_);
        remove_watched_queue_locked(queue, false, redisplay);
    }
    if (queue->collect()) return true;
    const double start = clock_();
    log_surface(surface_pool_log(), "%f: wait_image_queue slow: %p\n", start, static_cast<void*>(queue));
    if (start - queue->last_update() > 0.2) {
        if (queue->consume_unconsumed(-infinity, infinity) && queue->collect()) {
            log_surface(surface_pool_log(), "%f: wait_image_queue: %p, consumed\n", clock_(),
                        static_cast<void*>(queue));
            return true;
        }
        log_surface(surface_pool_log(), "%f: wait_image_queue: %p, stale\n", clock_(), static_cast<void*>(queue));
        error_log().log(DKLogLevel::error, format_text("QXLayer: stale image queue, %p", static_cast<void*>(queue)));
        return false;
    }
    // The wait is bounded by the pool's clock and by the real one, so that a clock that
    // stands still (a test's) cannot hold the caller.
    const auto real_start = std::chrono::steady_clock::now();
    // The pause doubles up to a cap: 100, 200, 400, 800 and 1600 microseconds, then 2000 each
    // time, so short waits end quickly and long ones do not spin.
    unsigned sleep_us = 100;
    while (!queue->collect()) {
        log_surface(surface_pool_log(), "%f: wait_image_queue: %p, ping\n", clock_(), static_cast<void*>(queue));
        queue->set_flag(1, true);
        queue->set_flag(1, false);
        if (clock_() - start >= 0.1 ||
            std::chrono::steady_clock::now() - real_start >= std::chrono::milliseconds(100)) {
            log_surface(surface_pool_log(), "%f: wait_image_queue: %p, timeout\n", clock_(), static_cast<void*>(queue));
            error_log().log(DKLogLevel::error, format_text("QXLayer: full image queue, %p", static_cast<void*>(queue)));
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(sleep_us));
        sleep_us = std::min(sleep_us * 2, 2000u);
    }
    return true;
}

void SurfacePool::watch_queue(ImageQueue* queue, const std::shared_ptr<ImageQueueWatcher>& layer) {
    std::lock_guard lock(lock_);
    log_surface(surface_pool_log(), "%f: watch_queue: %p, %p\n", clock_(), static_cast<void*>(queue),
                static_cast<void*>(layer.get()));
    for (const Watch& watch : watched_)
        if (watch.queue == queue && watch.key == layer.get()) return;
    // The weak pointer does not keep the layer alive; the raw key is only compared, so
    // unwatch_queues still finds the watch after the layer has expired.
    watched_.push_back({queue, layer, layer.get()});
}

// Needs lock_ held. With display set, each watch removed adds a request to redisplay, which the
// caller must run after releasing the lock; without it the list is left untouched.
void SurfacePool::remove_watched_queue_locked(ImageQueue* queue, bool display,
                                              std::vector<std::function<void()>>& redisplay) {
    for (size_t i = 0; i < watched_.size();) {
        if (watched_[i].queue != queue) {
            ++i;
            continue;
        }
        log_surface(surface_pool_log(), "%f: remove_watched_queue: %p, %p%s\n", clock_(), static_cast<void*>(queue),
                    static_cast<const void*>(watched_[i].key), display ? ", display" : "");
        if (display) {
            redisplay.push_back([this, layer = watched_[i].layer] {
                auto work = [layer] {
                    if (auto alive = layer.lock()) alive->set_needs_display();
                };
                if (main_) {
                    main_(work);
                } else {
                    work();
                }
            });
        }
        // Fills the gap with the last watch; i stays where it is, as the watch moved in has not
        // been looked at yet.
        watched_[i] = std::move(watched_.back());
        watched_.pop_back();
    }
}

void SurfacePool::unwatch_queues(const ImageQueueWatcher* layer) {
    std::lock_guard lock(lock_);
    std::erase_if(watched_, [&](const Watch& watch) { return watch.key == layer; });
}

// The posted pass usually comes too early to retire the queue but books the one that does: erased
// at 5.0, the queue has deadline 5.1, so a pass at 5.0 schedules another 0.1 s later.
void SurfacePool::erase_queue(ImageQueue* queue) {
    if (!queue) return;
    bool schedule = false;
    {
        std::lock_guard lock(lock_);
        const double now = clock_();
        log_surface(surface_pool_log(), "%f: erase_queue %p\n", now, static_cast<void*>(queue));
        erased_.push_back({queue, now + 0.1});
        if (!async_pending_) schedule = async_pending_ = true;
        std::vector<std::function<void()>> none;
        remove_watched_queue_locked(queue, false, none);
    }
    if (schedule) post_collection();
}

// A surface already lent out again is passed over. The collection runs on the calling thread,
// after lock_ is released because collect takes it.
void SurfacePool::notifier_callback(uint32_t surface_id) {
    bool found = false;
    {
        std::lock_guard lock(lock_);
        for (Surface* s : surfaces_) {
            if (!s->owner_ && s->surface_id_ == surface_id) {
                log_surface(surface_pool_log(), "%f: notified about %p\n", clock_(), static_cast<void*>(s));
                found = true;
                break;
            }
        }
    }
    if (found) collect(false);
}

SurfacePool::Stats SurfacePool::stats() const {
    std::lock_guard lock(lock_);
    Stats stats;
    stats.surfaces = surfaces_.size();
    for (const Surface* s : surfaces_)
        if (s->owner_) ++stats.in_use;
    stats.resident_bytes = resident_bytes_;
    stats.volatile_bytes = volatile_bytes_;
    stats.max_resident_bytes = max_resident_bytes_;
    stats.max_volatile_bytes = max_volatile_bytes_;
    stats.next_collection = next_collection_;
    return stats;
}

std::string SurfacePool::print(bool with_queues) const {
    std::lock_guard lock(lock_);
    return print_locked(with_queues);
}

std::string SurfacePool::print_locked(bool with_queues) const {
    // format_text keeps at most 511 characters per call, so each line is formatted by itself and
    // appended.
    std::string out = format_text("SurfacePool %p at %f\n", static_cast<const void*>(this), clock_());
    for (const ErasedQueue& erased : erased_)
        out += format_text("  Erased Queue %p; deadline %f\n", static_cast<void*>(erased.queue), erased.deadline);
    for (const Surface* s : surfaces_) {
        out += format_text("  Surface %p; [%d %d]; Xsurface %lx%s; owner %p; last used %f\n",
                           static_cast<const void*>(s), s->width_, s->height_,
                           static_cast<unsigned long>(s->surface_id_), s->volatile_ ? " volatile" : "",
                           reinterpret_cast<void*>(s->owner_), s->last_used_);
        if (with_queues) {
            // Takes the surface's lock while holding lock_, the same order as in dealloc; the
            // opposite order elsewhere could deadlock.
            std::lock_guard surface_lock(s->lock_);
            for (const auto& entry : s->queue_ids_)
                out += format_text("    queue %p -> %llx\n", static_cast<void*>(entry.queue.get()),
                                   static_cast<unsigned long long>(entry.id));
        }
    }
    out += format_text("  Resident: %.2f MB (max %.2f), volatile: %.2f MB (max %.2f).\n\n",
                       double(resident_bytes_) / 1048576, double(max_resident_bytes_) / 1048576,
                       double(volatile_bytes_) / 1048576, double(max_volatile_bytes_) / 1048576);
    return out;
}

} // namespace QX
