/*
 * Packs many small drawings into larger pooled surfaces and keeps track of who holds which
 * rectangle. A client's request waits in the group until a drawing pass gives it a rectangle,
 * draws its contents there and reports the place through the callback. A rectangle given back
 * after use stays taken until its commit marker has been displayed, and pruning drops empty
 * surfaces and copies the contents of sparse ones elsewhere. Drawing passes run one at a time
 * under queue_, while lock_ guards the group's lists and each surface has its own lock. Where
 * several are held they are taken in the order queue_, lock_, surface lock.
 */
#include "surface/SharedSurfaceGroup.h"

#include "base/BackgroundQueue.h"
#include "base/Config.h"
#include "base/Logs.h"
#include "base/Switches.h"
#include "cpu/Context.h"
#include "displaylist/Contents.h"
#include "displaylist/DisplayListRender.h"
#include "surface/FramePixels.h"
#include "surface/SurfaceLogs.h"

#include <GXGraphics/GXColor.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>
#include <map>

namespace QX {

namespace {

// Requests share a surface only if they agree in all of these. The scale is compared exactly, so 2
// and 2.0001 need separate surfaces.
bool same_type(const Surface& surface, float scale, float other_scale, PixelFormat format, ColorSpace space,
               uint32_t flags) {
    return surface.pixel_format() == format && surface.color_space() == space && surface.creation_flags() == flags &&
           scale == other_scale;
}

// One factor is widened first, so the product is made in 64 bits: 65536 x 65536 would come out as
// 0 in 32 bits.
int64_t area_of(BinAllocator::Size size) { return int64_t(size.width) * size.height; }

// The premultiplied clear colour as 8-bit BGRA.
std::array<uint8_t, 4> bgra_bytes(const ClearColor& color) {
    // Rounds to the nearest step rather than down, so 0.5 becomes 127.5 and then 128.
    const auto unit = [](float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
    // A premultiplied component can't exceed its alpha, so each is cut to it. Red 0.8, green 0.2,
    // blue 0 with alpha 0.5 gives the bytes 0, 51, 128, 128.
    const float a = std::clamp(color[3], 0.0f, 1.0f);
    return {unit(std::min(color[2], a)), unit(std::min(color[1], a)), unit(std::min(color[0], a)), unit(a)};
}

// Draws an update into a surface of a format beyond 8-bit BGRA (packed 10-bit, 16-bit,
// floats, grey): the contents go into an 8-bit bitmap of the update's size in the format's
// drawing space, over the clear colour or over nothing, and are stored into the region,
// replacing it or composited over what it held. False when the bitmap cannot be made.
bool draw_update_in_format(const SharedSurface::Update& u, const Presentation::FrameFormat& format, float scale,
                           XSurface& pixels) {
    // A space the platform cannot provide comes back null. That leaves the bitmap null as well,
    // and the caller counts the update as failed.
    const GXColorSpace* space = format.drawing_gx_space();
    std::unique_ptr<::GXContext> bitmap =
        space ? ::GXContext::makeBitmap(size_t(u.size.width), size_t(u.size.height), *space) : nullptr;
    if (!bitmap) return false;
    // The flag is used twice: here it fills the bitmap with the clear colour, and at the end it
    // decides whether the stored rows replace the region or are composited over it.
    const bool clears = u.flags & SharedSurfaceGroup::clear_first;
    if (clears) {
        const ClearColor& c = u.clear;
        const float a = std::clamp(c[3], 0.0f, 1.0f);
        bitmap->saveGState();
        // Copy writes the colour and its alpha as they are, so a translucent clear is not blended
        // with what the bitmap starts with.
        bitmap->setBlendMode(GXBlendMode::copy);
        // The clear colour is premultiplied and the fill takes a straight one, so the components
        // are divided by alpha: 0.25 at alpha 0.5 becomes 0.5. Alpha 0 gets its own branch because
        // the division would have no result.
        bitmap->setFillColor(a > 0
                                 ? GXColor::sRGB(std::min(c[0], a) / a, std::min(c[1], a) / a, std::min(c[2], a) / a, a)
                                 : GXColor::sRGB(0, 0, 0, 0));
        bitmap->fillRect(GXRect(0, 0, u.size.width, u.size.height));
        bitmap->restoreGState();
    }
    if (u.contents) {
        // The engine's context lives only in this block, so it is finished with the bitmap before
        // the rows are read below.
        GXContext engine_context(*bitmap, format.drawing_space(), scale);
        DisplayList::render(*u.contents, engine_context);
    }
    const uint64_t row = pixels.bytes_per_row();
    // The region starts origin.y whole rows down and origin.x pixels in. With rows of 4096 bytes,
    // 8 bytes a pixel and origin (10, 2) that is 8192 + 80 = 8272 bytes from the base.
    uint8_t* region =
        pixels.base_address() + row * uint64_t(u.origin.y) + uint64_t(format.bytes_per_pixel()) * uint64_t(u.origin.x);
    // The rows are blue first and their full scale stands for 1, which fits because the caller
    // builds the format without a headroom. The last value asks for compositing when nothing was
    // cleared, so the old pixels show through where the bitmap stayed transparent.
    Presentation::store_rows({bitmap->data(), bitmap->bytesPerRow(), true, 1, !clears}, format.drawing_space(),
                             uint32_t(u.size.width), uint32_t(u.size.height), region, size_t(row), format);
    return true;
}

} // namespace

// ---- subsurfaces ----

SurfaceContents* SharedSubsurface::contents() const {
    // These are the contents of the whole pool surface, so a user has to pick out its own part by
    // origin and size. A detached subsurface gives null.
    return surface ? surface->pool_surface().layer_contents() : nullptr;
}

Surface* SharedSubsurface::pool_surface() const { return surface ? &surface->pool_surface() : nullptr; }

// Gives the rectangle back as used, so it stays taken until the commit marker stored in the
// subsurface has been displayed. Detaching clears the surface pointer, which makes a second call
// do nothing.
void SharedSubsurface::reset() {
    if (surface) surface->group_->remove_subsurface(*this, true);
}

// ---- shared surfaces ----

SharedSurface::SharedSurface(SharedSurfaceGroup& group, Surface* pool_surface, float scale, uint32_t tick)
    : group_(&group), surface_(pool_surface), allocator_({pool_surface->width(), pool_surface->height()}),
      scale_(scale), last_active_(tick) {}

// The pool is reached through the group, so the group has to be alive when the last reference
// goes. This includes references handed out by surfaces().
SharedSurface::~SharedSurface() {
    log_surface(shared_surface_log(), "%p: delete (%08x)\n", static_cast<void*>(this), surface_->surface_id());
    group_->pool_->dealloc(surface_, nullptr);
}

uint32_t SharedSurface::last_active() const {
    std::lock_guard lock(lock_);
    return last_active_;
}

// Idle means no work is queued or running, no removal is waiting, and the last drawing is more
// than 12 ticks (a fifth of a second) old. The subtraction is signed and in 64 bits: at tick 5 the
// limit is -7, where unsigned values would wrap and make a new surface look old.
bool SharedSurface::is_idle(uint32_t tick) const {
    std::lock_guard lock(lock_);
    return !rendering_ && updates_.empty() && copies_.empty() && async_updates_.empty() && removes_.empty() &&
           int64_t(last_active_) < int64_t(tick) - 12;
}

// ---- the group ----

SharedSurfaceGroup::SharedSurfaceGroup(SurfaceDevice device, SurfacePool& pool, SurfacePool::Clock clock, Poster post)
    : device_(device), pool_(&pool), clock_(std::move(clock)), post_(std::move(post)),
      copy_disabled_(debug_bool("QX_DISABLE_SUBSURFACE_COPY").value_or(false)) {}

SharedSurfaceGroup::~SharedSurfaceGroup() {
    {
        // The group goes with its device: work it posted that runs from here on neither
        // draws on the device nor asks it for a prune. Work running now finishes first.
        std::lock_guard queue(queue_);
        draw_update_ = nullptr;
        collect_resources_ = nullptr;
    }
    // Posted work captures the group's bare pointer. With a poster supplied from outside nothing
    // is waited for here, so whoever supplied it has to see to it that no such work runs once the
    // group is gone.
    if (!post_) {
        // Work posted to the background queue refers to the group: let it run first.
        std::promise<void> done;
        BackgroundQueue::shared().post([&done] { done.set_value(); });
        done.get_future().wait();
    }
    std::lock_guard lock(lock_);
    requests_.clear();
    surfaces_.clear();
}

// A poster should queue the work rather than run it inside the call: callers here hold queue_ or
// lock_ while posting, and the posted work takes these locks itself.
void SharedSurfaceGroup::post(std::function<void()> work) {
    if (post_) {
        post_(std::move(work));
    } else {
        BackgroundQueue::shared().post(std::move(work));
    }
}

uint32_t SharedSurfaceGroup::current_tick() const { return uint32_t(int64_t(clock_() * 60 + 0.5)); }

// The preference is read once, on first use, so later changes have no effect while the process
// runs. A negative value counts as 0, which makes the preflight refuse every size.
int32_t SharedSurfaceGroup::max_subsurface_area() {
    static const int32_t area = std::max(prefs_int("QXMaxSubsurfaceArea").value_or(65536), 0);
    return area;
}

int32_t SharedSurfaceGroup::max_subsurface_size() {
    static const int32_t size = std::clamp(prefs_int("QXMaxSubsurfaceSize").value_or(512), 0, 2048);
    return size;
}

// Both limits must hold, the area and each side. With the defaults 512 x 128 is exactly 65536 and
// passes, 512 x 129 is over the area, and 600 x 10 is refused for its width.
bool SharedSurfaceGroup::preflight_subsurface(BinAllocator::Size size) {
    // The product in 64 bits: an absurd size is refused, never wrapped into a small one.
    return size.width > 0 && size.height > 0 && area_of(size) <= max_subsurface_area() &&
           size.width <= max_subsurface_size() && size.height <= max_subsurface_size();
}

size_t SharedSurfaceGroup::surface_count() const {
    std::lock_guard lock(lock_);
    return surfaces_.size();
}

// Returns a copy holding its own references, so the caller can walk it without the lock while the
// group adds or drops surfaces.
std::vector<refcounted_ptr<SharedSurface>> SharedSurfaceGroup::surfaces() const {
    std::lock_guard lock(lock_);
    return surfaces_;
}

size_t SharedSurfaceGroup::request_count() const {
    std::lock_guard lock(lock_);
    return requests_.size();
}

// Leaves a request for the next pass and returns its id, or 0 when it is refused; a refused
// request never gets its callback. The place itself is reported only through the callback, as a
// detached subsurface when no room could be made.
uint32_t SharedSurfaceGroup::add_subsurface(SharedSurfaceClient& client, PixelFormat format, ColorSpace color_space,
                                            float headroom, uint32_t creation_flags, BinAllocator::Size size,
                                            float scale, DisplayList::Contents* contents, uint32_t update_flags,
                                            ClearColor clear, Callback callback) {
    if (!(update_flags & skip_limits) && !preflight_subsurface(size)) return 0;
    // Even unlimited requests must be something a surface can hold.
    if (size.width <= 0 || size.height <= 0 || size.width > BinAllocator::max_side ||
        size.height > BinAllocator::max_side || !std::isfinite(scale))
        return 0;
    // Updates still queued for this client are out of date now. They are dropped before the count
    // below, because each of them holds one of the client's in_use_ places.
    if (client.async_updates_.load() > 0) cancel_async_updates(client);
    if (!wait_for_allocations(client)) return 0;
    const uint32_t id = next_id_.fetch_add(1) + 1;
    {
        std::lock_guard lock(lock_);
        // A client has at most one waiting request. A newer one overwrites the old in place, and
        // the old id then never gets an allocation.
        auto request = std::find_if(requests_.begin(), requests_.end(),
                                    [&](const Request& r) { return r.client.get() == &client; });
        if (request == requests_.end()) {
            requests_.emplace_back();
            request = std::prev(requests_.end());
            request->client.reset(&client);
            // Counted once per waiting request, when its slot is made and not when it is
            // overwritten. Placing does not count again; the count goes back when the subsurface
            // is detached or the request is given up.
            client.in_use_.fetch_add(1);
        }
        // A request replaced before it was placed is dropped without its callback.
        request->contents.reset(contents);
        request->size = size;
        request->clear = clear;
        request->headroom = headroom;
        request->id = id;
        request->flags = update_flags;
        request->callback = std::move(callback);
        request->format = format;
        request->creation_flags = creation_flags;
        request->scale = scale;
        request->color_space = color_space;
    }
    // Called with lock_ released, since a pass takes queue_ before lock_. Unless the pass is
    // deferred it runs right here, so the callback of a synchronous request can come before the
    // caller has the id.
    schedule_updates();
    return id;
}

// Holds a client to three rectangles, counting those in use and those waiting to be displayed.
// With 1 + 1 a new one is allowed at once; with 2 + 1 a removal has to finish first; with 3 + 0
// the request is refused, because no removal is under way that could make room.
bool SharedSurfaceGroup::wait_for_allocations(SharedSurfaceClient& client) {
    const uint32_t in_use = client.in_use_.load(), pending = client.pending_removals_.load();
    if (in_use + pending < 3) return true;
    if (pending == 0) return false;
    log_surface(shared_surface_log(), "%p: client has %d+%d buffers in use, recycling\n", static_cast<void*>(this),
                in_use, pending);
    refcounted_ptr<CommitMarker> earliest;
    {
        std::lock_guard lock(lock_);
        // Commit ids are compared within one context only, that of the first marker found; markers
        // of other contexts are passed over.
        const void* context = nullptr;
        bool found_context = false;
        for (const auto& surface : surfaces_) {
            for (const auto& remove : surface->removes_) {
                if (remove.client.get() != &client || !remove.commit_marker) continue;
                CommitMarker* marker = remove.commit_marker.get();
                if (!found_context) {
                    context = marker->context();
                    found_context = true;
                }
                if (marker->context() != context) continue;
                // A marker whose commit id is not known yet loses.
                const uint64_t id = marker->commit_id();
                if (id == 0 && earliest) continue;
                // Traced with ids 0, 9, 7 in this order: 0 is taken as the first, 9 replaces it
                // because 0 is unknown, and 7 replaces 9 as the smaller. A 0 met later is skipped
                // above.
                if (!earliest || earliest->commit_id() == 0 || (id != 0 && id < earliest->commit_id()))
                    earliest.reset(marker);
            }
        }
    }
    if (!earliest) return false;
    // Asked without lock_, so other threads can use the group meanwhile. The reference in earliest
    // keeps the marker alive even if its removal is committed by someone else.
    earliest->test_displayed(true);
    std::lock_guard lock(lock_);
    commit_removed_locked();
    return true;
}

// Drops the client's asynchronous updates that have not been drawn. Their callbacks are discarded
// without being called.
void SharedSurfaceGroup::cancel_async_updates(SharedSurfaceClient& client) {
    std::vector<SharedSubsurface> dropped;
    {
        std::lock_guard lock(lock_);
        for (const auto& surface : surfaces_) {
            std::lock_guard surface_lock(surface->lock_);
            auto& list = surface->async_updates_;
            // The index moves on only when nothing was erased, as erasing shifts the next entry
            // into the same position.
            for (size_t i = 0; i < list.size();) {
                if (list[i].client.get() == &client) {
                    dropped.push_back(std::move(list[i].subsurface));
                    client.async_updates_.fetch_sub(1);
                    list.erase(list.begin() + std::ptrdiff_t(i));
                } else {
                    ++i;
                }
            }
        }
    }
    // Done after the locks are released, because removing takes lock_ itself. Nothing was drawn or
    // shown in these rectangles, so they are passed as unused and are free again at once.
    for (SharedSubsurface& subsurface : dropped) remove_subsurface(subsurface, false);
}

// Returns true when the pass will run later, through the transaction hook, and false when it has
// already run. Further requests from a thread that has a pass scheduled join that pass instead of
// asking the hook again.
bool SharedSurfaceGroup::schedule_updates() {
    if (scheduled_thread_.load() == std::this_thread::get_id()) return true;
    if (transaction_hook_) {
        // Set before the hook is called, so that work the hook might run at once clears the mark
        // afterwards and not before. Set later, the mark would stay behind and block this thread's
        // next pass.
        scheduled_thread_.store(std::this_thread::get_id());
        const bool deferred = transaction_hook_([this] {
            // Cleared before drawing, so that a request made during or after this pass schedules a
            // new one.
            scheduled_thread_.store(std::thread::id());
            render_updates();
        });
        if (deferred) return true;
        scheduled_thread_.store(std::thread::id());
    }
    render_updates();
    return false;
}

// Tries to give the request a rectangle in this surface; lock_ must be held. When there is no room
// it returns false with nothing changed, and the request can be tried on another surface.
bool SharedSurfaceGroup::place_locked(SharedSurface& surface, Request& request, std::vector<Completion>& completions) {
    BinAllocator::Point origin;
    if (!surface.allocator_.alloc(request.size, origin)) return false;
    // Counts the rectangles taken in the allocator, including removed ones that wait to be
    // displayed. It goes down only together with a dealloc, so 0 means the surface can be dropped.
    ++surface.live_;
    SharedSurfaceClient& client = *request.client;
    const bool rotated = request.flags & SharedSurfaceGroup::rotated;
    surface.allocations_.push_back({request.client, origin, request.size, request.id, 0, rotated, false});
    log_surface(shared_surface_log(), "%p: add_subsurface %08x [%d, %d; %d, %d], client %p (%d, %d)\n",
                static_cast<void*>(&surface), request.id, origin.x, origin.y, request.size.width, request.size.height,
                static_cast<void*>(&client), client.in_use(), client.pending_removals());
    changed_ = true;
    SharedSubsurface subsurface;
    subsurface.surface = &surface;
    subsurface.origin = origin;
    subsurface.size = request.size;
    subsurface.id = request.id;
    subsurface.rotated = rotated;
    SharedSurface::Update update{request.client, request.contents, origin,     request.size,
                                 request.clear,  request.headroom, request.id, request.flags};
    std::lock_guard lock(surface.lock_);
    // A synchronous request's callback runs at the end of allocate_updates, before the pixels are
    // drawn: it tells the place, not that the drawing is done. An asynchronous one keeps its
    // callback with the update until render_async has drawn it.
    if (!(request.flags & asynchronous)) {
        surface.updates_.push_back(std::move(update));
        completions.emplace_back(std::move(request.callback), subsurface);
    } else {
        surface.async_updates_.push_back({request.client, subsurface, std::move(request.callback), std::move(update)});
        client.async_updates_.fetch_add(1);
    }
    // An empty client marks the request as placed. The entry itself stays in requests_, because
    // the caller works with indices into that list.
    request.client = {}; // spent
    return true;
}

// Places all waiting requests, first in surfaces that exist and then in new ones, and empties the
// list. Each request ends up with a rectangle or in failures.
void SharedSurfaceGroup::allocate_updates() {
    std::vector<Completion> completions;
    std::vector<Completion> failures;
    {
        std::lock_guard lock(lock_);
        if (requests_.empty()) return;
        std::vector<size_t> order(requests_.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        // Sorts indices, tallest first and then widest, so that neighbours in a row have similar
        // heights. Sizes 100 x 40, 60 x 80 and 90 x 80 are tried as 90 x 80, 60 x 80, 100 x 40.
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            const auto& x = requests_[a].size;
            const auto& y = requests_[b].size;
            return x.height != y.height ? x.height > y.height : x.width > y.width;
        });
        const auto waiting = [&](size_t i) { return bool(requests_[i].client); };
        for (const auto& surface : surfaces_) {
            for (size_t i : order) {
                Request& request = requests_[i];
                if (!waiting(i) || !same_type(surface->pool_surface(), surface->scale_, request.scale, request.format,
                                              request.color_space, request.creation_flags))
                    continue;
                place_locked(*surface, request, completions);
            }
        }
        // New surfaces for what is left, one type (format, space, scale, flags) at a time;
        // a type that gets no surface, or whose surface takes none of it, is given up.
        for (;;) {
            // Each round places at least one request of the chosen type or gives up the type as a
            // whole, so this list gets shorter every time and the loop ends.
            std::vector<size_t> left;
            for (size_t i : order)
                if (waiting(i)) left.push_back(i);
            if (left.empty()) break;
            const Request& first = requests_[left.front()];
            std::vector<size_t> type;
            BinAllocator::Size most{0, 0};
            int64_t total = 0;
            for (size_t i : left) {
                const Request& r = requests_[i];
                if (r.format != first.format || !(r.color_space == first.color_space) || r.scale != first.scale ||
                    r.creation_flags != first.creation_flags)
                    continue;
                type.push_back(i);
                most.width = std::max(most.width, r.size.width);
                most.height = std::max(most.height, r.size.height);
                total += area_of(r.size);
            }
            // Each side starts at 1024 and doubles until it holds four of the largest request or
            // reaches 2048. For a largest width of 300 the aim is 1200, so w becomes 2048; for a
            // height of 200 it is 800 and h stays 1024.
            int64_t w = 1024, h = 1024;
            while (w < std::min<int64_t>(4 * int64_t(most.width), 2048)) w *= 2;
            while (h < std::min<int64_t>(4 * int64_t(most.height), 2048)) h *= 2;
            // Narrows the trial width while 256 rows of it would hold more than twice the
            // requested area. One request of 100 x 50 goes 1024, 512, 256 and stops there, as 256
            // is below 4 x 100. The halving starts from at least four times the widest request, so
            // the result still holds two of them side by side.
            if (w >= 4 * int64_t(most.width) && w > 256) {
                while (w * 256 > 2 * total) {
                    const int64_t start = w;
                    w /= 2;
                    if (w < 4 * int64_t(most.width) || start <= 513) break;
                }
            }
            // A dry run that lays the requests out in rows to find the size needed; x is the
            // filled width of the current row, row its height, and used the height of the finished
            // rows. Nothing is allocated yet, and the allocator may arrange them differently.
            int64_t x = 0, row = 0, used = 0, widest = 0;
            bool stopped = false;
            for (size_t i : type) {
                // Heights count in steps of 16, so 50 takes 64 and 64 stays 64.
                const int64_t rw = requests_[i].size.width,
                              rh = (int64_t(requests_[i].size.height) + 15) & ~int64_t(15);
                if (rh <= row && rw <= w - x) {
                    x += rw;
                    continue;
                }
                widest = std::max(widest, x);
                used += row;
                row = rh;
                x = rw;
                // The row that would pass the bottom is not counted. Requests from here on may
                // still find a gap in the new surface, and otherwise wait for the next round.
                if (used + rh > h) {
                    stopped = true;
                    break;
                }
            }
            // Adds the last row, which no following row has closed. Five requests of 512 x 512 in
            // a width of 2048 fill one row of four and start a second, which gives 2048 x 1024.
            if (!stopped && x > 0) {
                widest = std::max(widest, x);
                used += row;
            }
            bool placed_any = false;
            if (widest > 0 && used > 0) {
                // Rounds up to a multiple of 64 and keeps it within 256 to 2048: 100 becomes 128
                // and then 256, 1030 becomes 1088. A request with a side beyond 2048, possible
                // with skip_limits, therefore fits no surface made here and ends among the
                // failures.
                const auto round = [](int64_t v) {
                    return int32_t(std::clamp<int64_t>((v + 63) / 64 * 64, 256, 2048));
                };
                const int32_t sw = round(widest), sh = round(used);
                Surface* pool_surface = pool_->alloc(&device_, sw, sh, first.format, first.color_space, 0,
                                                     SurfaceUsage::shared, nullptr, first.creation_flags, {}, nullptr);
                if (pool_surface) {
                    auto shared = refcounted_ptr<SharedSurface>::adopt(
                        new SharedSurface(*this, pool_surface, first.scale, current_tick()));
                    log_surface(shared_surface_log(), "%p: create %p (%08x)\n", static_cast<void*>(shared.get()),
                                static_cast<void*>(pool_surface), pool_surface->surface_id());
                    surfaces_.push_back(shared);
                    // The compound assignment does not short-circuit, so every request of the type
                    // is tried even after one was placed.
                    for (size_t i : type) placed_any |= place_locked(*shared, requests_[i], completions);
                } else {
                    error_log().log(DKLogLevel::fault, format_text("unable to create shared surface: %d x %d", sw, sh));
                }
            }
            if (!placed_any) {
                // Nothing more can be done for these now: their clients hear of it at once
                // (a detached subsurface) rather than the group retrying without end.
                for (size_t i : type) {
                    Request& r = requests_[i];
                    r.client->in_use_.fetch_sub(1);
                    failures.emplace_back(std::move(r.callback), SharedSubsurface{});
                    r.client = {};
                }
            }
        }
        requests_.clear();
    }
    // Called with lock_ released, so a callback may use functions that take it, such as those that
    // remove a subsurface. The pass still holds queue_ at this point.
    for (auto& [callback, subsurface] : completions)
        if (callback) callback(subsurface);
    for (auto& [callback, subsurface] : failures)
        if (callback) callback(subsurface);
}

void SharedSurfaceGroup::render_updates() {
    std::lock_guard queue(queue_);
    render_updates_locked_queue();
}

// One drawing pass, with queue_ held by the caller: place the requests, take the queued work out
// of the surfaces, draw it, then tell the owners of moved subsurfaces.
void SharedSurfaceGroup::render_updates_locked_queue() {
    allocate_updates();
    bool work = false, async = false;
    std::vector<SurfaceUpdate> taken;
    {
        std::lock_guard lock(lock_);
        for (const auto& surface : surfaces_) {
            std::lock_guard surface_lock(surface->lock_);
            work |= !surface->updates_.empty() || !surface->copies_.empty() || surface->rendering_;
            async |= !surface->async_updates_.empty();
        }
        if (work) {
            for (const auto& surface : surfaces_) {
                std::lock_guard surface_lock(surface->lock_);
                if (surface->updates_.empty() && surface->copies_.empty()) continue;
                // The work is moved out so that drawing needs neither lock_ nor the surface locks,
                // and new work can be queued meanwhile. The entry's reference keeps the surface
                // alive, and rendering_ keeps is_idle false until the drawing is done.
                taken.push_back({surface, std::move(surface->updates_), std::move(surface->copies_)});
                // A vector that was moved from is valid but its contents are not specified, so it
                // is emptied explicitly.
                surface->updates_.clear();
                surface->copies_.clear();
                surface->rendering_ = true;
            }
        }
    }
    if (!work) {
        // Asynchronous updates are never drawn in this pass. The posted render_async turns them
        // into ordinary updates first, and comes back here with that list empty, so the posting
        // does not repeat itself.
        if (async) post([this] { render_async(); });
        return;
    }
    const uint32_t stamp = render_updates_device(taken);
    for (SurfaceUpdate& update : taken) {
        std::lock_guard surface_lock(update.surface->lock_);
        update.surface->rendering_ = false;
        // A stamp of 0 counts as none and leaves the old time in place.
        if (stamp) update.surface->last_active_ = stamp;
    }
    // Owners hear of a move only after the copying above, and while taken still holds references
    // to both surfaces.
    for (SurfaceUpdate& update : taken) {
        for (const SharedSurface::Copy& copy : update.copies) {
            SharedSubsurface moved;
            moved.surface = update.surface.get();
            moved.origin = copy.destination_origin;
            moved.size = copy.size;
            moved.id = copy.new_id;
            moved.rotated = copy.rotated;
            move_subsurface(*copy.source, copy.old_id, moved);
        }
    }
    taken.clear();
    collect_resources();
    if (async) post([this] { render_async(); });
}

// Draws the updates and then the copies of each surface, with queue_ held but no other lock, and
// returns the tick it finished at. A failed update does not stop the others.
uint32_t SharedSurfaceGroup::render_updates_device(std::vector<SurfaceUpdate>& updates) {
    std::vector<refcounted_ptr<SharedSurfaceClient>> completed, failed;
    for (SurfaceUpdate& update : updates) {
        Surface& target = update.surface->pool_surface();
        XSurface* pixels = target.xsurface();
        const uint64_t row_bytes = pixels ? pixels->bytes_per_row() : 0;
        const uint32_t bpp = target.bytes_per_pixel();
        if (!update.updates.empty()) {
            // The device's drawer draws every format itself. The processor draws 8-bit BGRA
            // straight into the shared pixels, other formats through a bitmap of each
            // update's own.
            auto context = draw_update_ ? nullptr : target.bitmap_context();
            const Presentation::FrameFormat format{target.pixel_format(), target.color_space()};
            // Used only when the surface offers no bitmap context to draw into directly. With
            // neither way open, each update is counted as failed below.
            const bool in_format = !context && pixels && Presentation::stores_frame_format(format.pixel_format);
            for (SharedSurface::Update& u : update.updates) {
                log_surface(shared_surface_log(), "%p: render %08x [%d, %d; %d, %d]\n",
                            static_cast<void*>(update.surface.get()), u.id, u.origin.x, u.origin.y, u.size.width,
                            u.size.height);
                if (draw_update_) {
                    const bool drawn = draw_update_(u, target);
                    (drawn ? completed : failed).push_back(std::move(u.client));
                    continue;
                }
                if (in_format) {
                    const bool drawn = draw_update_in_format(u, format, update.surface->scale(), *pixels);
                    (drawn ? completed : failed).push_back(std::move(u.client));
                    continue;
                }
                if (!context) {
                    failed.push_back(std::move(u.client));
                    continue;
                }
                // The clear colour is written straight into memory, where row 0 is the top, so
                // origin.y is used as it stands; only drawing through the context needs the flip
                // below.
                if (u.flags & clear_first) {
                    const auto bytes = bgra_bytes(u.clear);
                    for (int32_t y = 0; y < u.size.height; ++y) {
                        uint8_t* p =
                            pixels->base_address() + row_bytes * uint64_t(u.origin.y + y) + 4 * uint64_t(u.origin.x);
                        for (int32_t x = 0; x < u.size.width; ++x) std::memcpy(p + 4 * x, bytes.data(), 4);
                    }
                }
                if (u.contents) {
                    // The platform's y axis points up: the subsurface's top row is the
                    // surface's height less its bottom edge.
                    context->saveGState();
                    // In a surface 1024 high, a subsurface 50 high at origin.y 100 has its lower
                    // edge at 1024 - 100 - 50 = 874.
                    context->translateCTM(u.origin.x, target.height() - u.origin.y - u.size.height);
                    // Neighbouring rectangles belong to other clients, so contents that reach
                    // beyond their own size must be cut off here.
                    context->clipToRect(GXRect{0, 0, double(u.size.width), double(u.size.height)});
                    {
                        GXContext engine_context(*context, target.color_space(), update.surface->scale());
                        DisplayList::render(*u.contents, engine_context);
                    }
                    context->restoreGState();
                }
                completed.push_back(std::move(u.client));
            }
            // Flushed before the copies below write into the same memory.
            if (context) context->flush();
        }
        for (SharedSurface::Copy& copy : update.copies) {
            Surface& source = copy.source->pool_surface();
            log_surface(shared_surface_log(), "%p: blit (%08x, %08x) [%d, %d], from %p [%d, %d]\n",
                        static_cast<void*>(update.surface.get()), copy.old_id, copy.new_id, copy.destination_origin.x,
                        copy.destination_origin.y, static_cast<void*>(copy.source.get()), copy.source_origin.x,
                        copy.source_origin.y);
            // Rows are copied as raw bytes, which gives the right pixels only if both surfaces use
            // the same number of bytes for each.
            if (!pixels || !source.xsurface() || source.bytes_per_pixel() != bpp) {
                failed.push_back(std::move(copy.client));
                continue;
            }
            const uint64_t source_row = source.xsurface()->bytes_per_row();
            // Copied row by row because the two surfaces can differ in width and so in bytes per
            // row.
            for (int32_t y = 0; y < copy.size.height; ++y) {
                const uint8_t* from = source.xsurface()->base_address() +
                                      source_row * uint64_t(copy.source_origin.y + y) +
                                      uint64_t(bpp) * uint64_t(copy.source_origin.x);
                uint8_t* to = pixels->base_address() + row_bytes * uint64_t(copy.destination_origin.y + y) +
                              uint64_t(bpp) * uint64_t(copy.destination_origin.x);
                std::memmove(to, from, size_t(bpp) * size_t(copy.size.width));
            }
            completed.push_back(std::move(copy.client));
        }
        target.invalidate_texture();
    }
    // The clients learn how their drawing went: a failure is told to the owner with whether
    // the one before failed too.
    for (auto& client : failed) {
        if (!client) continue;
        // The exchange stores the failure and returns what was there before, so the first failure
        // reports false and the next one in a row reports true.
        const bool before = client->failed_before_.exchange(true);
        if (auto owner = client->owner_ref())
            owner->command_buffer_error("the shared surface cannot be drawn into", before);
    }
    // Runs after the failures, so a client with both a failed and a successful drawing in this
    // pass starts afresh.
    for (auto& client : completed)
        if (client) client->failed_before_.store(false);
    return current_tick();
}

// Turns the queued asynchronous updates into ordinary ones and draws them in a pass of its own.
// The callbacks come last, so unlike those of synchronous requests they are called after the
// drawing.
void SharedSurfaceGroup::render_async() {
    std::lock_guard queue(queue_);
    std::vector<Completion> completions;
    bool work = false;
    {
        std::lock_guard lock(lock_);
        for (const auto& surface : surfaces_) {
            std::lock_guard surface_lock(surface->lock_);
            for (SharedSurface::AsyncUpdate& async : surface->async_updates_) {
                surface->updates_.push_back(std::move(async.update));
                completions.emplace_back(std::move(async.callback), async.subsurface);
                // From here on cancel_async_updates can no longer find the update, so the client's
                // count has to go down in the same locked step.
                async.client->async_updates_.fetch_sub(1);
            }
            surface->async_updates_.clear();
            work |= !surface->updates_.empty() || surface->rendering_;
        }
    }
    // Holds queue_ already, as this call requires, while lock_ was released with the block above.
    if (work) render_updates_locked_queue();
    for (auto& [callback, subsurface] : completions)
        if (callback) callback(subsurface);
}

// Draws on the calling thread, after any pass that is running now. A render_async posted earlier
// then simply finds nothing left to do.
void SharedSurfaceGroup::finish_async() { render_async(); }

void SharedSurfaceGroup::remove_subsurface(SharedSubsurface& subsurface, bool used) {
    if (!subsurface.surface) return;
    detach_subsurface(subsurface, used);
    collect_resources();
}

// Ends a client's hold on its rectangle. The pointer is cleared first, and the rectangle is taken
// from the surface's own record found by id, not from the origin and size in the subsurface.
void SharedSurfaceGroup::detach_subsurface(SharedSubsurface& subsurface, bool used) {
    std::lock_guard lock(lock_);
    SharedSurface& surface = *subsurface.surface;
    subsurface.surface = nullptr;
    log_surface(shared_surface_log(), "%p: remove_subsurface %08x [%d, %d; %d, %d]%s\n", static_cast<void*>(&surface),
                subsurface.id, subsurface.origin.x, subsurface.origin.y, subsurface.size.width, subsurface.size.height,
                used ? "" : " unused");
    auto found = std::find_if(surface.allocations_.begin(), surface.allocations_.end(),
                              [&](const SharedSurface::Allocation& a) { return a.id == subsurface.id; });
    if (found == surface.allocations_.end()) return; // already gone: nothing is freed twice
    refcounted_ptr<SharedSurfaceClient> client = std::move(found->client);
    const BinAllocator::Point origin = found->origin;
    const BinAllocator::Size size = found->size;
    surface.allocations_.erase(found);
    client->in_use_.fetch_sub(1);
    // A used rectangle may still be on screen, so it stays taken in the allocator and counted in
    // live_ until commit_removed_locked frees it. The client's total is unchanged by this: 2 in
    // use and 0 pending become 1 and 1.
    if (used) {
        client->pending_removals_.fetch_add(1);
        surface.removes_.push_back({std::move(client), subsurface.commit_marker, origin, size, subsurface.id});
    } else {
        surface.allocator_.dealloc(origin, size);
        --surface.live_;
    }
    changed_ = true;
}

// Frees the removed rectangles whose marker has been displayed, or that have no marker, and
// returns whether some still wait. Needs lock_.
bool SharedSurfaceGroup::commit_removed_locked() {
    bool left = false;
    for (const auto& surface : surfaces_) {
        auto& removes = surface->removes_;
        // Runs from the back, so erasing an entry moves only entries that were already looked at.
        // The test before the decrement also makes an empty list end at once.
        for (size_t i = removes.size(); i-- > 0;) {
            SharedSurface::Remove& remove = removes[i];
            if (remove.commit_marker && !remove.commit_marker->test_displayed(false)) {
                left = true;
                continue;
            }
            log_surface(shared_surface_log(), "%p: remove %08x [%d, %d; %d, %d]\n", static_cast<void*>(this), remove.id,
                        remove.origin.x, remove.origin.y, remove.size.width, remove.size.height);
            remove.client->pending_removals_.fetch_sub(1);
            surface->allocator_.dealloc(remove.origin, remove.size);
            --surface->live_;
            changed_ = true;
            removes.erase(removes.begin() + std::ptrdiff_t(i));
        }
    }
    return left;
}

// ---- pruning and relocation ----

bool SharedSurfaceGroup::test_markers(const std::vector<refcounted_ptr<CommitMarker>>& markers) {
    // A missing marker counts as displayed, as it does in commit_removed_locked, so removals
    // without one are not held up.
    return std::any_of(markers.begin(), markers.end(),
                       [](const refcounted_ptr<CommitMarker>& m) { return !m || m->test_displayed(false); });
}

// Returns true while there is a reason to prune again: removals still waiting, or a sparse surface
// that was too busy to be emptied.
bool SharedSurfaceGroup::prune_caches(uint32_t tick, bool purge) {
    std::lock_guard lock(lock_);
    const bool pending = prune_removed_locked();
    const bool work = prune_caches_locked(tick, purge);
    return pending || work;
}

bool SharedSurfaceGroup::prune_removed_locked() {
    std::vector<refcounted_ptr<CommitMarker>> markers;
    for (const auto& surface : surfaces_) {
        for (const auto& remove : surface->removes_) {
            // Each marker is listed once however many removals share it. A null marker is listed
            // too, and makes test_markers succeed.
            const bool known = std::any_of(markers.begin(), markers.end(), [&](const refcounted_ptr<CommitMarker>& m) {
                return m.get() == remove.commit_marker.get();
            });
            if (!known) markers.push_back(remove.commit_marker);
        }
    }
    if (markers.empty()) return false;
    // The check is put off to posted work, which takes queue_ first and so never frees rectangles
    // in the middle of a drawing pass. If no marker has been displayed by then it does nothing,
    // and a later prune asks again.
    post([this, markers] {
        std::lock_guard queue(queue_);
        if (!test_markers(markers)) return;
        {
            std::lock_guard lock(lock_);
            commit_removed_locked();
            prune_caches_locked(current_tick(), false);
        }
        collect_resources();
    });
    return true;
}

bool SharedSurfaceGroup::prune_caches_locked(uint32_t tick, bool purge) {
    const size_t before = surfaces_.size();
    // live_ also counts removed rectangles that wait to be displayed, so a surface that may still
    // be on screen is not dropped here.
    std::erase_if(surfaces_, [](const refcounted_ptr<SharedSurface>& s) { return s->live_ == 0; });
    if (surfaces_.size() != before) changed_ = true;
    const auto used_area = [](const SharedSurface& s) {
        return area_of(s.allocator_.size()) - s.allocator_.free_space();
    };
    // Fullest first, because placing and relocating both take the first surface with room. Full
    // surfaces fill up further and sparse ones get the chance to run empty.
    std::stable_sort(surfaces_.begin(), surfaces_.end(),
                     [&](const auto& a, const auto& b) { return used_area(*a) > used_area(*b); });
    bool work = false;
    if (!purge && !copy_disabled_ && !surfaces_.empty() && !background_.load()) {
        SharedSurface* sparse = nullptr;
        for (const auto& surface : surfaces_) {
            const int64_t area = area_of(surface->allocator_.size()), free = surface->allocator_.free_space();
            // Sparse means more than three quarters free; of several such surfaces the fullest is
            // taken, one per call. At 1024 x 1024 that is more than 786432 of 1048576 pixels.
            if (free > area - area / 4 && (!sparse || free < sparse->allocator_.free_space())) sparse = surface.get();
        }
        if (sparse) {
            if (sparse->is_idle(tick)) {
                const int64_t area = area_of(sparse->allocator_.size());
                // With more than seven eighths free (917504 pixels at 1024 x 1024) the contents
                // may also move into a new surface of half the width and height.
                relocate_surface(*sparse, sparse->allocator_.free_space() > area - area / 8, tick);
            } else {
                work = true;
            }
        }
    }
    if (verbose_mode(8) && (!surfaces_.empty() || changed_)) {
        std::fputs(print_locked(verbose_mode(16)).c_str(), stdout);
        std::fflush(stdout);
        changed_ = false;
    }
    return work;
}

std::string SharedSurfaceGroup::print_locked(bool drawing) const {
    std::string out = "\n** Shared surfaces **\n";
    for (const auto& surface : surfaces_) {
        const Surface& pool_surface = surface->pool_surface();
        const int64_t area = area_of(surface->allocator_.size());
        const int64_t used = area - surface->allocator_.free_space();
        out += format_text("  %08x  %4d x %4d  %-16s -- %d%% used, %d/%d (%d+%d).\n", pool_surface.surface_id(),
                           pool_surface.width(), pool_surface.height(), pixel_format_name(pool_surface.pixel_format()),
                           int(double(used) * 100 / double(area) + 0.5), int(used), int(area),
                           int(surface->allocations_.size()), int(surface->removes_.size()));
    }
    if (drawing) {
        out += "\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        out += "<display-list xmlns=\"https://tessaly.com/vantrel/display-list/1\">\n";
        out += "  <transform scale=\"0.5\"/>\n";
        for (const auto& surface : surfaces_) surface->allocator_.print(out);
        out += "</display-list>\n";
    }
    return out;
}

// Reserves a rectangle in another surface of the same type for each allocation that may move, and
// queues the copy. The old rectangle stays as it is, because the owner is asked only after the
// copy has been made, in move_subsurface. Needs lock_.
void SharedSurfaceGroup::relocate_surface(SharedSurface& source, bool shrink, uint32_t tick) {
    bool render = false;
    const Surface& from = source.pool_surface();
    for (SharedSurface::Allocation& allocation : source.allocations_) {
        // 600 ticks are ten seconds, and they must be fully over: an allocation with a last move
        // of 0 can go at tick 601, not at 600.
        if (allocation.moving || !(int64_t(allocation.last_move_tick) < int64_t(tick) - 600)) continue;
        SharedSurface* target = nullptr;
        BinAllocator::Point origin;
        for (const auto& other : surfaces_) {
            if (other.get() == &source || !same_type(other->pool_surface(), other->scale_, source.scale_,
                                                     from.pixel_format(), from.color_space(), from.creation_flags()))
                continue;
            if (other->allocator_.alloc(allocation.size, origin)) {
                target = other.get();
                break;
            }
        }
        const BinAllocator::Size size = source.allocator_.size();
        // A new surface is made only when no other had room and the allocation fits into half of
        // each side. A source of 1024 x 512 gives 512 x 256, which takes a rectangle of up to that
        // size.
        if (!target && shrink && size.width > 256 && size.height > 256 && allocation.size.width <= size.width / 2 &&
            allocation.size.height <= size.height / 2) {
            Surface* half = pool_->alloc(&device_, size.width / 2, size.height / 2, from.pixel_format(),
                                         from.color_space(), 0, SurfaceUsage::shared, nullptr, from.creation_flags(),
                                         {}, nullptr);
            if (half) {
                auto fresh = refcounted_ptr<SharedSurface>::adopt(new SharedSurface(*this, half, source.scale_, tick));
                log_surface(shared_surface_log(), "%p: create %p (%08x)\n", static_cast<void*>(fresh.get()),
                            static_cast<void*>(half), half->surface_id());
                // Put in front so that the remaining allocations of this source try it before the
                // others. The search through the list has ended by now, so inserting does not
                // disturb it.
                surfaces_.insert(surfaces_.begin(), fresh);
                if (fresh->allocator_.alloc(allocation.size, origin)) target = fresh.get();
            }
        }
        if (!target) continue;
        // Counted at once, so that pruning cannot drop the target as empty before the copy is
        // made.
        ++target->live_;
        const uint32_t new_id = next_id_.fetch_add(1) + 1;
        {
            std::lock_guard lock(target->lock_);
            // Only the first work queued on a target asks for a pass; where some is waiting
            // already, the pass that takes it takes this copy as well.
            if (target->updates_.empty() && target->copies_.empty()) render = true;
            target->copies_.push_back({allocation.client, refcounted_ptr<SharedSurface>(&source), allocation.id, new_id,
                                       allocation.origin, origin, allocation.size, allocation.rotated});
        }
        // The client holds both the old and the new rectangle for now, and both count towards its
        // three.
        allocation.client->in_use_.fetch_add(1);
        log_surface(shared_surface_log(), "%p: schedule_copy [%d, %d], from %p [%d, %d; %d, %d]\n",
                    static_cast<void*>(target), origin.x, origin.y, static_cast<void*>(&source), allocation.origin.x,
                    allocation.origin.y, allocation.size.width, allocation.size.height);
        // The copy starts with the current tick as its last move, so it is left alone for the next
        // 600 ticks.
        target->allocations_.push_back(
            {allocation.client, origin, allocation.size, new_id, tick, allocation.rotated, false});
        // Keeps later prunes from queueing a second copy of the same allocation. Only a move that
        // is given up clears it again.
        allocation.moving = true;
        changed_ = true;
    }
    // Posted and not called, since lock_ is held here and a pass takes queue_ before it.
    if (render) post([this] { render_updates(); });
}

// Offers a finished copy to the owner. The owner can accept it, refuse it, or be gone already, and
// in the last two cases the copy is undone.
void SharedSurfaceGroup::move_subsurface(SharedSurface& source, uint32_t old_id, const SharedSubsurface& moved) {
    const auto allocation_of = [](SharedSurface& surface, uint32_t id) {
        return std::find_if(surface.allocations_.begin(), surface.allocations_.end(),
                            [&](const SharedSurface::Allocation& a) { return a.id == id; });
    };
    // A move that cannot happen (group lock held): the source is not asked again before the
    // usual 600 ticks are over, and the copy's rectangle goes back, as nobody would ever
    // free it.
    const auto give_up = [&] {
        // Both allocations are looked up afresh by id, as either can have been removed while the
        // owner was asked without the lock.
        auto found = allocation_of(source, old_id);
        if (found != source.allocations_.end()) {
            found->moving = false;
            found->last_move_tick = current_tick();
        }
        SharedSurface& target = *moved.surface;
        auto copy = allocation_of(target, moved.id);
        if (copy != target.allocations_.end()) {
            copy->client->in_use_.fetch_sub(1);
            target.allocator_.dealloc(copy->origin, copy->size);
            --target.live_;
            target.allocations_.erase(copy);
            changed_ = true;
        }
        log_surface(shared_surface_log(), "%p: failed to move subsurface [%d, %d; %d, %d]\n",
                    static_cast<void*>(&source), moved.origin.x, moved.origin.y, moved.size.width, moved.size.height);
    };
    // Stays null when the old allocation has been removed meanwhile or its client's owner no
    // longer exists; then there is nobody to take the copy. Otherwise it keeps the owner alive
    // through the calls made outside the lock.
    std::shared_ptr<SharedSurfaceOwner> owner;
    {
        std::lock_guard lock(lock_);
        auto found = allocation_of(source, old_id);
        if (found != source.allocations_.end()) owner = found->client->owner_ref();
        if (!owner) {
            give_up();
            return;
        }
    }
    // The owner is asked outside the lock: its answer may remove subsurfaces.
    if (!owner->will_move_subsurface(old_id)) {
        std::lock_guard lock(lock_);
        give_up();
        return;
    }
    // Called without lock_, because the owner may give back its old subsurface in answer, and that
    // takes the lock.
    owner->move_subsurface(moved);
    log_surface(shared_surface_log(), "%p: moved subsurface [%d, %d; %d, %d]\n", static_cast<void*>(&source),
                moved.origin.x, moved.origin.y, moved.size.width, moved.size.height);
}

} // namespace QX
