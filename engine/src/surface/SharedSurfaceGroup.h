#pragma once

// Shared surface groups: many small layers' drawings packed as subsurfaces into a few large
// pool surfaces (usage "QXShared"), each carved up by a shelf allocator. A layer (the client)
// asks for a subsurface of a size with display-list contents to draw:
//
//   auto client = refcounted_ptr<SharedSurfaceClient>::adopt(new SharedSurfaceClient(owner));
//   uint32_t id = group.add_subsurface(*client, format, space, headroom, flags, {w, h}, scale,
//                                      contents, update_flags, clear, [](SharedSubsurface s) {
//                                          ... keep s; show s.contents() at s.origin ...
//                                      });   // 0: refused, present another way
//
// Requests are batched until the current transaction commits (or placed at once when there
// is none; set_transaction_hook), placed tallest first, drawn in one pass into the shared
// pixels, and each client's callback receives its SharedSubsurface. A subsurface that was
// shown (mark_commit) stays reserved after its removal until the commit that last showed it
// reached the display; an unused one is freed at once. Pruning (prune_caches, driven by the
// device's cache pruning about once a second) releases empty surfaces and empties sparse
// idle ones by copying their subsurfaces elsewhere and asking the owners to move.
//
// Limits: requests larger than QXMaxSubsurfaceArea (65536 pixels) or QXMaxSubsurfaceSize
// (512, at most 2048) on a side are refused unless update flag 1 is set; a client holds at
// most three subsurfaces and removals at a time. Sizes are checked before any arithmetic,
// so absurd ones are refused, never wrapped.
//
// Lifetime: the group lives as long as its device; its clients give their subsurfaces back
// (reset) before it goes. Destroying it waits for work it posted to the background queue,
// so it is not destroyed from that queue.
//
// Threads: any thread may add or remove; the rendering and the marker tests run serialised
// on the group's queue (the caller's thread for synchronous work). Owners are told of moves
// and failures outside the group's lock.

#include "base/Refcount.h"
#include "color/ColorSpace.h"
#include "color/PixelFormat.h"
#include "surface/BinAllocator.h"
#include "surface/SurfacePool.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace QX {

namespace DisplayList {
class Contents;
}

class SharedSurface;
class SharedSurfaceGroup;

// The commit of a transaction that showed a subsurface: whether it has reached the display.
class CommitMarker : public Refcount<CommitMarker> {
public:
    // With wait, blocks until it has.
    virtual bool test_displayed(bool wait) = 0;
    // The commit's id, 0 while unknown; markers of one context compare by it.
    virtual uint64_t commit_id() const = 0;
    virtual const void* context() const = 0;
};

struct SharedSubsurface {
    SharedSurface* surface = nullptr; // null: detached
    BinAllocator::Point origin;
    BinAllocator::Size size;
    const void* context = nullptr;
    refcounted_ptr<CommitMarker> commit_marker;
    uint32_t id = 0;
    bool rotated = false;

    // The pool surface's contents object to show (null when detached).
    SurfaceContents* contents() const;
    // The pool surface the subsurface lies in (null when detached).
    Surface* pool_surface() const;
    // Gives the subsurface back as used (it stays reserved until its commit is displayed).
    void reset();
    void attach(const void* layer_context) { context = layer_context; }
    // The commit of the transaction that shows it now.
    void mark_commit(CommitMarker* marker) { commit_marker.reset(marker); }
};

// What a layer is told about its subsurface.
class SharedSurfaceOwner {
public:
    virtual ~SharedSurfaceOwner() = default;
    // Whether it will take a copy of subsurface old_id elsewhere.
    virtual bool will_move_subsurface(uint32_t old_id) = 0;
    // The copy: the owner replaces its subsurface and resets the old one.
    virtual void move_subsurface(const SharedSubsurface& moved) = 0;
    virtual void command_buffer_error(const std::string& error, bool failed_before) = 0;
};

class SharedSurfaceClient : public Refcount<SharedSurfaceClient> {
public:
    explicit SharedSurfaceClient(std::weak_ptr<SharedSurfaceOwner> owner) : owner_(std::move(owner)) {}
    void invalidate() {
        std::lock_guard lock(lock_);
        owner_.reset();
    }
    std::shared_ptr<SharedSurfaceOwner> owner_ref() const {
        std::lock_guard lock(lock_);
        return owner_.lock();
    }
    uint32_t in_use() const { return in_use_.load(); }
    uint32_t pending_removals() const { return pending_removals_.load(); }
    uint32_t async_updates() const { return async_updates_.load(); }
    bool failed_before() const { return failed_before_.load(); }

private:
    friend class SharedSurfaceGroup;
    mutable std::mutex lock_;
    std::weak_ptr<SharedSurfaceOwner> owner_;
    std::atomic<uint32_t> in_use_{0}, pending_removals_{0}, async_updates_{0};
    std::atomic<bool> failed_before_{false};
};

using ClearColor = std::array<float, 4>;

class SharedSurface : public Refcount<SharedSurface> {
public:
    struct Allocation {
        refcounted_ptr<SharedSurfaceClient> client;
        BinAllocator::Point origin;
        BinAllocator::Size size;
        uint32_t id = 0;
        uint32_t last_move_tick = 0;
        bool rotated = false, moving = false;
    };
    struct Remove {
        refcounted_ptr<SharedSurfaceClient> client;
        refcounted_ptr<CommitMarker> commit_marker;
        BinAllocator::Point origin;
        BinAllocator::Size size;
        uint32_t id = 0;
    };
    struct Update {
        refcounted_ptr<SharedSurfaceClient> client;
        refcounted_ptr<DisplayList::Contents> contents;
        BinAllocator::Point origin;
        BinAllocator::Size size;
        ClearColor clear{};
        float headroom = 0;
        uint32_t id = 0, flags = 0;
    };
    struct Copy {
        refcounted_ptr<SharedSurfaceClient> client;
        refcounted_ptr<SharedSurface> source;
        uint32_t old_id = 0, new_id = 0;
        BinAllocator::Point source_origin, destination_origin;
        BinAllocator::Size size;
        bool rotated = false;
    };
    using Callback = std::function<void(const SharedSubsurface&)>;
    struct AsyncUpdate {
        refcounted_ptr<SharedSurfaceClient> client;
        SharedSubsurface subsurface;
        Callback callback;
        Update update;
    };

    SharedSurface(SharedSurfaceGroup& group, Surface* pool_surface, float scale, uint32_t tick);

    Surface& pool_surface() const { return *surface_; }
    float scale() const { return scale_; }
    const BinAllocator& allocator() const { return allocator_; }
    uint32_t live() const { return live_; }
    const std::vector<Allocation>& allocations() const { return allocations_; }
    const std::vector<Remove>& removes() const { return removes_; }
    uint32_t last_active() const;
    // Nothing to draw, copy or remove, and untouched for 12 ticks.
    bool is_idle(uint32_t tick) const;

private:
    friend class SharedSurfaceGroup;
    friend struct SharedSubsurface;
    ~SharedSurface() override;

    SharedSurfaceGroup* group_;
    Surface* surface_; // one pool reference, given back on destruction
    BinAllocator allocator_;
    float scale_;
    std::vector<Allocation> allocations_;
    std::vector<Remove> removes_;
    uint32_t live_ = 0;
    mutable std::mutex lock_; // the lists below, last active and rendering
    std::vector<Update> updates_;
    std::vector<Copy> copies_;
    std::vector<AsyncUpdate> async_updates_;
    uint32_t last_active_;
    bool rendering_ = false;
};

class SharedSurfaceGroup {
public:
    // Update flags of a request.
    enum UpdateFlag : uint32_t { skip_limits = 1, rotated = 2, clear_first = 4, asynchronous = 8 };
    using Callback = SharedSurface::Callback;
    // Runs work later on the group's serial queue.
    using Poster = std::function<void(std::function<void()>)>;
    // Adds a commit handler to the current transaction; false when there is none or it is
    // too late for one (the group then draws at once).
    using TransactionHook = std::function<bool(std::function<void()> commit_handler)>;

    // device: the pool surfaces' device; clock: media time in seconds; post: the group's
    // queue (null: the process's background queue).
    SharedSurfaceGroup(SurfaceDevice device, SurfacePool& pool, SurfacePool::Clock clock, Poster post = nullptr);
    ~SharedSurfaceGroup();
    SharedSurfaceGroup(const SharedSurfaceGroup&) = delete;
    SharedSurfaceGroup& operator=(const SharedSurfaceGroup&) = delete;

    void set_transaction_hook(TransactionHook hook) { transaction_hook_ = std::move(hook); }
    // Asks the group's device to prune its caches soon (prune_caches): called after every
    // drawing, removal and carried-out commit, never under the group's lock. Set before use.
    void set_resource_collector(std::function<void()> collect) { collect_resources_ = std::move(collect); }
    // While the application runs in the background nothing is relocated.
    void set_running_in_background(bool background) { background_.store(background); }
    // Draws one update into its rectangle of the target's pixels, in the target's format
    // and colour space, over its clear colour or over what the rectangle holds (update flag
    // clear_first); false when it could not. A device's group draws on the device this way;
    // without one the processor draws. Set before use.
    using UpdateDrawer = std::function<bool(const SharedSurface::Update& update, Surface& target)>;
    void set_update_drawer(UpdateDrawer drawer) { draw_update_ = std::move(drawer); }

    static int32_t max_subsurface_area();
    static int32_t max_subsurface_size();
    static bool preflight_subsurface(BinAllocator::Size size);

    // The request's id, or 0 when refused.
    uint32_t add_subsurface(SharedSurfaceClient& client, PixelFormat format, ColorSpace color_space, float headroom,
                            uint32_t creation_flags, BinAllocator::Size size, float scale,
                            DisplayList::Contents* contents, uint32_t update_flags, ClearColor clear,
                            Callback callback);
    void remove_subsurface(SharedSubsurface& subsurface, bool used);
    void cancel_async_updates(SharedSurfaceClient& client);
    bool wait_for_allocations(SharedSurfaceClient& client);

    // Draws what is waiting: placed requests and relocation copies.
    void render_updates();
    void finish_async();

    // ---- pruning and relocation ----
    // Ticks: media time in sixtieths of a second.
    uint32_t current_tick() const;
    // Whether work remains.
    bool prune_caches(uint32_t tick, bool purge);
    bool commit_removed_locked();
    static bool test_markers(const std::vector<refcounted_ptr<CommitMarker>>& markers);
    // Prints the summary (verbose level 8) and drawing (level 16) of the surfaces.
    std::string print_locked(bool drawing) const;

    // ---- what the group holds (tests, diagnostics) ----
    size_t surface_count() const;
    std::vector<refcounted_ptr<SharedSurface>> surfaces() const;
    size_t request_count() const;

private:
    friend class SharedSurface;
    friend struct SharedSubsurface;
    struct Request {
        refcounted_ptr<SharedSurfaceClient> client;
        refcounted_ptr<DisplayList::Contents> contents;
        BinAllocator::Size size;
        ClearColor clear{};
        float headroom = 0;
        uint32_t id = 0, flags = 0;
        Callback callback;
        PixelFormat format = 0;
        uint32_t creation_flags = 0;
        float scale = 1;
        ColorSpace color_space;
    };
    struct SurfaceUpdate {
        refcounted_ptr<SharedSurface> surface;
        std::vector<SharedSurface::Update> updates;
        std::vector<SharedSurface::Copy> copies;
    };
    using Completion = std::pair<Callback, SharedSubsurface>;

    bool schedule_updates();
    void allocate_updates();
    void render_updates_locked_queue();
    uint32_t render_updates_device(std::vector<SurfaceUpdate>& updates);
    void render_async();
    bool place_locked(SharedSurface& surface, Request& request, std::vector<Completion>& completions);
    bool prune_removed_locked();
    bool prune_caches_locked(uint32_t tick, bool purge);
    void relocate_surface(SharedSurface& surface, bool shrink, uint32_t tick);
    void move_subsurface(SharedSurface& source, uint32_t old_id, const SharedSubsurface& moved);
    void post(std::function<void()> work);
    void detach_subsurface(SharedSubsurface& subsurface, bool used);
    void collect_resources() const {
        if (collect_resources_) collect_resources_();
    }

    SurfaceDevice device_;
    SurfacePool* pool_;
    SurfacePool::Clock clock_;
    Poster post_;
    TransactionHook transaction_hook_;
    std::function<void()> collect_resources_;
    UpdateDrawer draw_update_;
    mutable std::mutex lock_;    // surfaces and requests
    std::recursive_mutex queue_; // the serial queue of synchronous work
    std::vector<refcounted_ptr<SharedSurface>> surfaces_;
    std::vector<Request> requests_;
    std::atomic<std::thread::id> scheduled_thread_{};
    std::atomic<uint32_t> next_id_{0};
    std::atomic<bool> background_{false};
    bool copy_disabled_;
    bool changed_ = false;
};

} // namespace QX
