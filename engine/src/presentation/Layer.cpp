/*
 * Turns what a layer draws into frames on screen along one of two paths. display records a display
 * list and picks the frame format; a small layer's recording goes to the shared surface group,
 * which answers through set_subsurface, and other frames are rendered into a pooled surface that
 * present inserts into the layer's image queue. Rendering runs on the caller's thread when
 * synchronous, else on the render queue, and a layer group holds frames back so that they are
 * committed together. lock_ guards state such as the queue layer and the subsurface, and methods
 * ending in _locked expect it to be held.
 */
#include "presentation/Layer.h"

#include "base/Config.h"
#include "base/Logs.h"
#include "base/Precondition.h"
#include "color/SharedColorSpaces.h"
#include "displaylist/Contents.h"
#include "displaylist/List.h"
#include "presentation/FrameRendering.h"
#include "presentation/MediaClock.h"
#include "presentation/SurfaceCommitMarker.h"

#include <DKFoundation/RunLoopThread.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace QX::Presentation {

namespace {

// The threads are held by plain pointers that are not deleted, so no destructor tears them down at
// exit while work may still be queued on them.
dk::RunLoopThread& queue_thread(int which) {
    // Made once, kept for the life of the process.
    static auto* render = new dk::RunLoopThread();
    static auto* layer = new dk::RunLoopThread();
    return which == 0 ? *render : *layer;
}

void log_message(const DKLog& log, DKLogLevel level, const std::string& text) {
    if (log.isEnabled(level)) log.log(level, text);
}

// Text beyond 255 characters is cut off, as snprintf stops at the size of the buffer.
std::string format(const char* pattern, auto... args) {
    char text[256];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

bool subsurface_disabled() {
    static const bool disabled = debug_bool("QX_DISABLE_SUBSURFACE").value_or(false);
    return disabled;
}

} // namespace

// Drops a pixel format set earlier, so a caller that wants both has to set the colour mode first.
void Layer::set_color_mode(QXColorMode mode) {
    color_mode_ = mode;
    pixel_format_ = 0;
}

Vulkan::Device* Layer::device() const {
    std::lock_guard lock(lock_);
    return device_;
}

void Layer::set_device(Vulkan::Device* device) {
    std::lock_guard lock(lock_);
    device_ = device;
}

// A format without a four-character code is stored as 0, the same value set_color_mode leaves
// behind.
void Layer::set_pixel_format(PixelFormat format) {
    pixel_format_ = pixel_format_traits(format).four_cc != 0 ? format : 0;
}

FrameFormat Layer::format_for(const DisplayList::Contents* contents, float display, bool opaque, bool promotes) const {
    // What the content needs of the frame's format: a depth that depends on the headroom
    // takes the display's (or the target's) headroom.
    ColorDepth depth = contents ? contents->root.color_info().depth : 0;
    if (depth == headroom_dependent_depth && (hdr_mode == hdr_display || hdr_mode == hdr_target))
        depth = headroom_color_depth(hdr_mode == hdr_display ? display : float(contents->root.target_headroom));
    return layer_frame_format(color_mode_, pixel_format_, opaque, promotes, depth);
}

FrameFormat Layer::frame_format() const {
    std::lock_guard lock(lock_);
    return frame_format_;
}

// Maps a point of a width by height box into the turned box. Rotation 4 looks up 7, so the three
// steps below all apply: in a box 10 wide and 20 high, (2, 3) goes to (2, 17), then (8, 17), then
// (3, 8). In general (x, y) lands at (y, width - x).
GXAffineTransform Layer::rotation_transform(uint32_t rotation, int32_t width, int32_t height) {
    // Drawing turned by a rotation is turned back by its inverse.
    static constexpr uint32_t inverse[8] = {0, 1, 2, 3, 7, 6, 5, 4};
    const uint32_t r = inverse[rotation & 7];
    const double w = width, h = height;
    GXAffineTransform turn;
    // Applied in order: the vertical mirror, the horizontal mirror, the quarter turn.
    if (r & 1) turn = turn.concat(GXAffineTransform(1, 0, 0, -1, 0, h));
    if (r & 2) turn = turn.concat(GXAffineTransform(-1, 0, 0, 1, w, 0));
    if (r & 4) turn = turn.concat(GXAffineTransform(0, 1, -1, 0, h, 0));
    return turn;
}

// Places a stored region in the layer's bounds. A region stored turned is wide where the layer is
// high: for bounds 10 wide and 20 high at the origin, unflipped, the stored corner (0, 0) goes to
// (0, 20) and (20, 10) goes to (10, 0).
GXAffineTransform Layer::subsurface_layer_transform(GXRect bounds, bool rotated, bool flipped) {
    const double x = bounds.origin.x, y = bounds.origin.y, w = bounds.size.width, h = bounds.size.height;
    if (!rotated) return GXAffineTransform(1, 0, 0, 1, x, y);
    if (flipped) return GXAffineTransform(0, 1, -1, 0, x + w, y);
    return GXAffineTransform(0, -1, 1, 0, x, y + h);
}

dk::RunLoop& Layer::render_queue() { return queue_thread(0).runLoop(); }
dk::RunLoop& Layer::layer_queue() { return queue_thread(1).runLoop(); }

// ---- Layer groups

LayerGroup::LayerGroup() : id_key_(format("QXLayerGroup:%p", static_cast<void*>(this))) {}

// Layers that display within one transaction get the same id, because it is stored in the
// transaction under a key made from the group's address. The count is the number of holds on the
// instance, and each caller gives its own back with end_instance.
uint32_t LayerGroup::begin_instance() {
    auto& transaction = Transaction::current();
    auto stored = std::static_pointer_cast<uint32_t>(transaction.value(id_key_));
    if (!stored) {
        stored = std::make_shared<uint32_t>(++last_id_);
        transaction.set_value(id_key_, stored);
    }
    const uint32_t id = *stored;
    bool ends_at_commit = false;
    {
        std::lock_guard lock(lock_);
        auto found = std::find_if(instances_.begin(), instances_.end(), [&](const Instance& i) { return i.id == id; });
        if (found == instances_.end()) {
            instances_.insert(instances_.begin(), Instance{id, 0, {}});
            found = instances_.begin();
            // A further hold belongs to the commit itself. Two layers in one transaction bring the
            // count to 3, and it reaches 0 after both have rendered and the transaction has
            // committed, so a fast rendering cannot close the instance before the second layer
            // joins. Past that phase there is no commit left to wait for.
            if (transaction.phase_less_than(Transaction::post_commit)) {
                ++found->count;
                ends_at_commit = true;
            }
        }
        ++found->count;
    }
    if (ends_at_commit) {
        std::weak_ptr<LayerGroup> weak = weak_from_this();
        // Held weakly, so a transaction that has not committed yet does not keep the group alive.
        transaction.add_commit_handler(Transaction::post_commit, [weak, id] {
            if (auto group = weak.lock()) group->end_instance(id);
        });
    }
    return id;
}

// A handler for an instance that has already ended is dropped without notice, so the caller must
// still have its own hold on the instance when adding one.
void LayerGroup::add_handler(std::function<void()> handler, uint32_t id) {
    std::lock_guard lock(lock_);
    for (auto& instance : instances_) {
        if (instance.id != id) continue;
        instance.handlers.push_back(std::move(handler));
        return;
    }
}

// Gives back one hold. The last one takes the instance out of the list and sends its handlers to
// the layer queue as a single task, where they run in the order they were added and share one
// commit, so the frames of the group appear together. An unknown id does nothing.
void LayerGroup::end_instance(uint32_t id) {
    std::vector<std::function<void()>> handlers;
    {
        std::lock_guard lock(lock_);
        auto found = std::find_if(instances_.begin(), instances_.end(), [&](const Instance& i) { return i.id == id; });
        if (found == instances_.end() || --found->count > 0) return;
        handlers = std::move(found->handlers);
        instances_.erase(found);
    }
    Layer::layer_queue().perform(0, {dk::RunLoop::defaultMode}, [handlers = std::move(handlers)] {
        for (const auto& handler : handlers) handler();
        Transaction::current().commit();
    });
}

size_t LayerGroup::instance_count() const {
    std::lock_guard lock(lock_);
    return instances_.size();
}

// ---- Layers

ImageQueueLayer::~ImageQueueLayer() {
    // The pool takes over this reference; frames still shown go back once it is invalidated.
    ImageQueue* erased = queue.get();
    // Retained before the member lets go of its own reference, so the queue is still alive when it
    // is passed to the pool.
    erased->retain();
    queue.reset();
    SurfacePool::shared().erase_queue(erased);
}

// Layers have to be owned by a shared_ptr: rendering, the group's answers and the pool's watch
// rely on weak_from_this and shared_from_this, which need such an owner.
std::shared_ptr<Layer> Layer::make() { return std::shared_ptr<Layer>(new Layer()); }

Layer::Layer() = default;

Layer::~Layer() {
    // The pool stops watching on behalf of this layer before its members go away. The drawable can
    // outlive the layer, since a queued rendering holds a reference to it, and so its statistics
    // handler is taken off first.
    SurfacePool::shared().unwatch_queues(this);
    if (drawable_) drawable_->set_statistics_handler({});
    if (surface_client_) surface_client_->invalidate();
    if (subsurface_.surface) subsurface_.reset();
}

void Layer::set_shared_surface_group(SharedSurfaceGroup* group, std::shared_ptr<LayerContext> context) {
    std::lock_guard lock(lock_);
    // Setting the same group again keeps the region on screen and the client, and replaces just
    // the context.
    if (group != surface_group_) {
        clear_subsurface_locked();
        if (surface_client_) surface_client_->invalidate();
        surface_client_.reset();
        // Each group numbers its subsurfaces from 1: the new group's first region may carry
        // the id of the one last taken from the old group, and must not pass for it.
        taken_subsurface_id_ = 0;
    }
    surface_group_ = group;
    layer_context_ = std::move(context);
}

std::shared_ptr<SurfaceContentsLayer> Layer::contents_layer() const {
    std::lock_guard lock(lock_);
    return contents_layer_;
}

SharedSubsurface Layer::subsurface() const {
    std::lock_guard lock(lock_);
    return subsurface_;
}

// Copies the shown region out of the shared surface, at most once for each subsurface id. None
// when there is no region, when its pixels cannot be reached, or when this id was already taken.
std::optional<GXImage> Layer::take_subsurface_frame() {
    std::lock_guard lock(lock_);
    Surface* pool_surface = subsurface_.pool_surface();
    XSurface* pixels = pool_surface ? pool_surface->xsurface() : nullptr;
    if (!pixels || !contents_layer_ || subsurface_.id == taken_subsurface_id_) return std::nullopt;
    const bool rotated = subsurface_.rotated;
    const FrameFormat format{pool_surface->pixel_format(), pool_surface->color_space()};
    const size_t bpp = pool_surface->bytes_per_pixel();
    // The copy steps through memory by the surface's pixel size while the image is read by the
    // format's, so the two have to agree.
    if (!stores_frame_format(format.pixel_format) || bpp != format.bytes_per_pixel()) return std::nullopt;
    // The region includes a border of one pixel on each side: a region of 22 by 12 holds 20 by 10
    // pixels, which a turned layer shows as 10 wide and 20 high.
    const int32_t stored_width = subsurface_.size.width - 2, stored_height = subsurface_.size.height - 2;
    if (stored_width < 1 || stored_height < 1) return std::nullopt;
    // Recorded after the checks, so a region that was turned down above can still be taken by a
    // later call.
    taken_subsurface_id_ = subsurface_.id;
    // The region stays the layer's while its lock is held: it is copied now, so the group may
    // draw over it once the commit that showed it counts as displayed.
    const size_t width = size_t(rotated ? stored_height : stored_width);
    const size_t height = size_t(rotated ? stored_width : stored_height);
    std::vector<uint8_t> copy(width * height * bpp);
    const uint64_t row = pixels->bytes_per_row();
    const uint8_t* base =
        pixels->base_address() + row * uint64_t(subsurface_.origin.y + 1) + bpp * uint64_t(subsurface_.origin.x + 1);
    // For a turned layer 10 pixels wide, the first row reads stored column 0 from row 9 up to row
    // 0, and the next row does the same in column 1.
    for (size_t y = 0; y < height; ++y) {
        uint8_t* to = copy.data() + y * width * bpp;
        if (!rotated) {
            std::memcpy(to, base + row * y, width * bpp);
            continue;
        }
        // Stored turned a quarter: the layer's pixel (x, y) is the stored (y, width - 1 - x).
        for (size_t x = 0; x < width; ++x) std::memcpy(to + bpp * x, base + row * (width - 1 - x) + bpp * y, bpp);
    }
    return frame_image(copy.data(), width * bpp, uint32_t(width), uint32_t(height), format);
}

bool Layer::pending_subsurface() const {
    std::lock_guard lock(lock_);
    return pending_subsurface_;
}

// The region without its border, as fractions of the surface. Origin (10, 20) and size 22 by 12 in
// a surface of 100 by 100 give x 0.11, y 0.21, width 0.2 and height 0.1; unflipped, y is measured
// from the other edge and becomes 1 - 0.31 = 0.69.
GXRect Layer::subsurface_contents_rect(BinAllocator::Point origin, BinAllocator::Size size,
                                       BinAllocator::Size surface_size, bool flipped) {
    const double sw = surface_size.width, sh = surface_size.height;
    GXRect rect((origin.x + 1) / sw, (origin.y + 1) / sh, (size.width - 2) / sw, (size.height - 2) / sh);
    if (!flipped) rect.origin.y = 1 - (rect.origin.y + rect.size.height);
    return rect;
}

// Needs lock_ held, and does nothing when no region is shown. Otherwise it also makes the next
// frame synchronous, as nothing is left on screen to bridge the wait for an asynchronous one.
void Layer::clear_subsurface_locked() {
    if (!subsurface_.surface) return;
    // Removed as used: the region stays reserved until the commit that showed it is displayed.
    subsurface_.reset();
    pending_subsurface_ = false;
    pending_async_surface_ = nullptr;
    needs_synchronous_update = true;
    contents_layer_.reset();
}

// Needs lock_ held, and returns false with nothing changed when the region is stale. The signed
// difference survives the wrap of the ids: with 0xFFFFFFFF shown, id 1 gives -2 and is accepted,
// while with 5 shown, id 3 gives 2 and is refused.
bool Layer::update_subsurface_locked(const SharedSubsurface& next, QX::CommitMarker* marker) {
    // A subsurface older than the one shown is stale (ids compare modulo 2^32).
    if (subsurface_.surface && int32_t(subsurface_.id - next.id) > 0) return false;
    // A layer shows a region or an image queue, not both. A frame still on its way to the dropped
    // queue is discarded by present, which compares queue layers.
    queue_layer_.reset();
    // When the region passed in is the member itself, resetting it here would wipe it before it
    // was copied.
    if (&next != &subsurface_) {
        if (subsurface_.surface) subsurface_.reset();
        subsurface_ = SharedSubsurface{};
        subsurface_.surface = next.surface;
        subsurface_.origin = next.origin;
        subsurface_.size = next.size;
        subsurface_.id = next.id;
        subsurface_.rotated = next.rotated;
    }
    subsurface_.attach(layer_context_.get());
    // The commit that shows the region: it is drawn over only once that commit counts as
    // displayed. A move comes on the group's queue, where no transaction commits: it is
    // shown by the layer's next commit, and carries no marker.
    if (marker) subsurface_.mark_commit(marker);
    if (!contents_layer_) contents_layer_ = std::make_shared<SurfaceContentsLayer>();
    Surface* pool_surface = subsurface_.pool_surface();
    contents_layer_->contents.reset(subsurface_.contents());
    if (pool_surface)
        contents_layer_->contents_rect = subsurface_contents_rect(subsurface_.origin, subsurface_.size,
                                                                  {pool_surface->width(), pool_surface->height()},
                                                                  flipped_);
    return true;
}

// The group's answer to display_subsurface, which can arrive during add_subsurface or later. A
// region without a surface means the frame was refused. The layer's lock must be free on entry.
void Layer::set_subsurface(const SharedSubsurface& subsurface, QX::CommitMarker* marker, bool rotated, GXRect bounds,
                           double scale, float content, float display) {
    LayerHost* host;
    const bool placed = subsurface.surface != nullptr;
    {
        std::lock_guard lock(lock_);
        pending_subsurface_ = false;
        pending_async_surface_ = nullptr;
        // The group found no room for the frame: it is drawn again through the image queue
        // until the layer's size changes.
        if (placed && update_subsurface_locked(subsurface, marker)) {
            // A region stored turned a quarter is shown turned back.
            contents_layer_->contents_scale = scale;
            contents_layer_->rotated = rotated;
            contents_layer_->transform = subsurface_layer_transform(bounds, rotated, flipped_);
        } else if (!placed) {
            // Stays set until set_bounds sees a new size, so the display requested below goes to
            // the image queue instead of asking the group again.
            subsurface_refused_ = true;
        }
        host = host_;
    }
    if (!placed) {
        // Called after the lock is released, because request_display takes it again to read the
        // host.
        request_display();
        return;
    }
    update_display_headroom(display, content, true, false);
    if (host) host->frame_inserted();
}

// Gives up when the layer is busy instead of waiting for it. After true the same thread has to
// call move_subsurface, as that is what releases the lock; after false the lock is not held by
// this call.
bool Layer::will_move_subsurface(uint32_t old_id) {
    // The lock stays held when the move is agreed, until move_subsurface.
    if (!lock_.try_lock()) return false;
    if (subsurface_.surface && subsurface_.id == old_id) return true;
    lock_.unlock();
    return false;
}

// Second half of a move: runs under the lock that will_move_subsurface left held, and must not be
// called without it.
void Layer::move_subsurface(const SharedSubsurface& moved) {
    update_subsurface_locked(moved, nullptr);
    lock_.unlock();
}

// An error of the group is treated as code 1, which asks for a new display unless the last attempt
// failed too.
void Layer::command_buffer_error(const std::string&, bool failed_before) { command_buffer_error(1, failed_before); }

// Hands the recording to the shared surface group. True means the group accepted it and
// set_subsurface reports the outcome; false, without a group or when it returns id 0, leaves the
// frame to the image queue.
bool Layer::display_subsurface(const refcounted_ptr<const DisplayList::Contents>& contents, const FrameFormat& format,
                               int32_t width, int32_t height, bool rotated, GXRect bounds, bool synchronous,
                               bool clears, const std::array<float, 4>& clear, float display, float content) {
    SharedSurfaceGroup* group;
    refcounted_ptr<SharedSurfaceClient> client;
    refcounted_ptr<QX::CommitMarker> marker;
    uint32_t flags = SharedSurfaceGroup::skip_limits;
    {
        std::lock_guard lock(lock_);
        ensure_drawable_locked();
        group = surface_group_;
        if (!group) return false;
        if (!surface_client_)
            surface_client_ = refcounted_ptr<SharedSurfaceClient>::adopt(
                new SharedSurfaceClient(std::weak_ptr<SharedSurfaceOwner>(weak_from_this())));
        // Copied so that the group can be called without the lock: it may place the region at
        // once, and set_subsurface then takes the lock itself.
        client = surface_client_;
        // Asynchronous only while an earlier region is there to stay on screen; a first region is
        // drawn at once even if the caller allowed otherwise.
        if (!synchronous && subsurface_.surface) flags |= SharedSurfaceGroup::asynchronous;
        // The group places the frame when the caller's transaction commits: that commit
        // shows it.
        if (layer_context_) marker = SurfaceCommitMarker::current(layer_context_);
    }
    if (clears) flags |= SharedSurfaceGroup::clear_first;
    if (rotated) flags |= SharedSurfaceGroup::rotated;
    // The scale, like the bounds, is captured with the request, so the region is placed with the
    // values it was drawn for even if the layer has changed by the time the group answers.
    const double scale = contents_scale_;
    std::weak_ptr<Layer> weak = weak_from_this();
    const uint32_t id =
        group->add_subsurface(*client, format.pixel_format, format.color_space, display, 0, {width + 2, height + 2},
                              float(contents_scale_), const_cast<DisplayList::Contents*>(contents.get()), flags, clear,
                              [weak, marker, rotated, bounds, scale, content, display](const SharedSubsurface& placed) {
                                  if (auto self = weak.lock())
                                      self->set_subsurface(placed, marker.get(), rotated, bounds, scale, content,
                                                           display);
                              });
    if (id == 0) return false;
    std::lock_guard lock(lock_);
    // Unless the group placed and drew it already.
    if (subsurface_.id != id) {
        pending_subsurface_ = true;
        // Remembered so that wait_until_async_rendering_completed knows which group to finish.
        if (flags & SharedSurfaceGroup::asynchronous) pending_async_surface_ = group;
    }
    return true;
}

void Layer::set_host(LayerHost* host) {
    std::lock_guard lock(lock_);
    host_ = host;
}

// The host is read under the lock and called without it, so it may call back into the layer.
void Layer::request_display() {
    LayerHost* host;
    {
        std::lock_guard lock(lock_);
        host = host_;
    }
    if (host) host->set_needs_display();
}

// Only a change of size matters here, not a move. It gives a refused layer another chance at the
// shared surface, and a visible layer that shows an image queue is redrawn synchronously, so that
// the old frame is not shown at the new size while a rendering is pending.
void Layer::set_bounds(GXRect bounds) {
    const bool resized = bounds.size.width != bounds_.size.width || bounds.size.height != bounds_.size.height;
    if (resized) {
        std::lock_guard lock(lock_);
        subsurface_refused_ = false;
    }
    if (visible_ && resized && queue_layer()) {
        needs_synchronous_update = true;
        request_display();
    }
    bounds_ = bounds;
}

std::shared_ptr<ImageQueueLayer> Layer::queue_layer() const {
    std::lock_guard lock(lock_);
    return queue_layer_;
}

refcounted_ptr<Drawable> Layer::drawable() const {
    std::lock_guard lock(lock_);
    return drawable_;
}

// Needs lock_ held. The drawable takes its frame limit from max_drawable_count_ at the moment it
// is first needed.
refcounted_ptr<Drawable> Layer::ensure_drawable_locked() {
    if (!drawable_) drawable_ = refcounted_ptr<Drawable>::adopt(new Drawable(uint32_t(max_drawable_count_)));
    return drawable_;
}

// A hidden layer draws nothing and just remembers the request, which did_become_visible takes up.
void Layer::display() {
    if (visible_) {
        display_with_bounds(bounds_, [this](DisplayList::List& list) { draw_in_display_list(list); });
    } else {
        needs_display_on_visible_ = true;
    }
}

void Layer::draw_in_display_list(DisplayList::List& list) {
    if (draw_) draw_(*this, list);
}

void Layer::clear_contents() {
    // Declared outside the locked block so that the queue layer, if this was its last reference,
    // is destroyed after the lock is released; its destructor calls into the surface pool.
    std::shared_ptr<ImageQueueLayer> dropped;
    {
        std::lock_guard lock(lock_);
        dropped = std::move(queue_layer_);
        clear_subsurface_locked();
        needs_display_on_visible_ = false;
    }
}

// Records one frame and sends it down one of the two paths. False when the layer is hidden or the
// frame cannot be stored; true for empty bounds, which clear the layer. True does not mean the
// frame is on screen yet, since an asynchronous one is still queued.
bool Layer::display_with_bounds(GXRect bounds, const std::function<void(DisplayList::List&)>& callback) {
    if (!visible_) return false;
    const double scale = contents_scale_;
    // Rounded up so that a partly covered pixel gets storage: 33.3 points at scale 2 make 67
    // pixels. Sizes below one pixel, not a number or beyond 32 bits become 0 and count as empty,
    // as converting them to an integer could be undefined.
    const double w = std::ceil(bounds.size.width * scale), h = std::ceil(bounds.size.height * scale);
    const int32_t width = w >= 1 && w < 2147483648.0 ? int32_t(w) : 0;
    const int32_t height = h >= 1 && h < 2147483648.0 ? int32_t(h) : 0;
    if (width < 1 || height < 1) {
        clear_contents();
        return true;
    }

    // Asynchrony: the first frame, and every frame after a resize, is synchronous.
    bool synchronous = true;
    std::shared_ptr<LayerGroup> group;
    if (!renders_asynchronously) {
        needs_synchronous_update = false;
    } else {
        // Read and cleared in one step: a request for a synchronous frame is used up by this
        // frame, and one raised later counts for the next.
        const bool was = std::exchange(needs_synchronous_update, false);
        if (!was) {
            synchronous = false;
            group = asynchronous_group;
        }
    }

    // Content transform: points of the bounds to pixels, top-left origin unless the
    // layer allows a bottom-left one and its contents are not flipped.
    GXAffineTransform transform(scale, 0, 0, scale, -bounds.origin.x * scale, -bounds.origin.y * scale);
    if (allows_bottom_left_origin && !flipped_)
        transform = GXAffineTransform(scale, 0, 0, -scale, -bounds.origin.x * scale,
                                      (bounds.origin.y + bounds.size.height) * scale);

    // Small layers without statistics or a layer group draw into the shared surface group,
    // their pixels framed by a one-pixel border; the group's surfaces are y up. Regions are
    // asked for in landscape order: portrait content is stored turned a quarter.
    bool use_subsurface;
    {
        std::lock_guard lock(lock_);
        use_subsurface =
            surface_group_ && !subsurface_refused_ && allows_packed_drawable && !asynchronous_group &&
            !subsurface_disabled() && (!drawable_ || drawable_->statistics_mask() == 0) &&
            std::max(width, height) < 65536 &&
            SharedSurfaceGroup::preflight_subsurface({std::max(width, height) + 2, std::min(width, height) + 2});
    }
    // A layer of 10 by 20 pixels is turned into a target of 20 by 10, and asks the group for 22 by
    // 12 with the border.
    const uint32_t rotation = use_subsurface && width < height ? 4 : 0;
    const GXAffineTransform turn = rotation_transform(rotation, width, height);
    const int32_t target_width = rotation & 4 ? height : width, target_height = rotation & 4 ? width : height;
    // Moves the drawing in by one pixel and turns y upward: for a target 10 pixels high, (0, 0)
    // goes to (1, 11) and (0, 10) to (1, 1), which leaves the border free.
    const GXAffineTransform bordered(1, 0, 0, -1, 1, target_height + 1);

    DisplayList::List list(true);
    list.set_profile(2);
    list.set_content_rect(use_subsurface ? GXRect(0, 0, target_width + 2, target_height + 2)
                                         : GXRect(0, 0, width, height));
    if (use_subsurface) {
        // Concatenated in the reverse of the order points pass through: the layer's own transform
        // first, then the turn, then the border.
        DisplayList::concat_ctm(list.state(), bordered);
        if (rotation) DisplayList::concat_ctm(list.state(), turn);
    }
    DisplayList::concat_ctm(list.state(), transform);
    callback(list);
    refcounted_ptr<const DisplayList::Contents> contents =
        refcounted_ptr<const DisplayList::Contents>::adopt(list.move_contents());

    // Headroom of the content and the display it is shown on.
    float content_headroom = 0, target_headroom = 0;
    if (contents) {
        content_headroom = float(contents->root.color_info().headroom);
        target_headroom = float(contents->root.target_headroom);
    }
    float display = 0, argument = 0;
    // With hdr_display, content headroom 4, target headroom 2 and a display at 1.6, display is 1.6
    // and the frame keeps values up to 1.6. Content without headroom leaves display at 0, and the
    // target's value is used instead.
    switch (hdr_mode) {
    case hdr_display:
        display = content_headroom > 1 ? effective_display_headroom() : 0;
        argument = target_headroom;
        break;
    case hdr_target: argument = target_headroom; break;
    case hdr_content: argument = content_headroom; break;
    default: break;
    }
    FrameFormat format = format_for(contents.get(), display, opaque_, promotes_framebuffer);
    // Values above white reach up to the display's headroom, or else to the one the frame is
    // drawn for.
    format.headroom = display != 0 ? display : argument;
    {
        std::lock_guard lock(lock_);
        // Kept for update_display_headroom, which checks whether the format can hold values above
        // 1.
        frame_format_ = format;
    }

    const bool opaque = opaque_;
    const bool clears = clears_background;
    std::array<float, 4> clear{0, 0, 0, 0};
    if (clears) {
        const float a = clear_color[3];
        // The clear colour is premultiplied: (1, 0.5, 0) with alpha 0.5 becomes (0.5, 0.25, 0,
        // 0.5). An opaque layer keeps the colour as it is and forces alpha to 1.
        clear = opaque ? std::array<float, 4>{clear_color[0], clear_color[1], clear_color[2], 1}
                       : std::array<float, 4>{clear_color[0] * a, clear_color[1] * a, clear_color[2] * a, a};
    }
    // Extended range of the content's own does not fit the shared surfaces.
    if (use_subsurface && hdr_mode == hdr_content && content_headroom != 0) use_subsurface = false;
    // Nor does a frame that keeps values above white: the shared surfaces are drawn for none.
    // Any format frames are stored in has shared surfaces of its own.
    if (!stores_frame_format(format.pixel_format) || format.drawing_scale() != 1) use_subsurface = false;
    if (use_subsurface && display_subsurface(contents, format, target_width, target_height, rotation != 0, bounds,
                                             synchronous, clears, clear, display, argument))
        return true;
    // Surfaces are allocated in steps of 32 pixels per side; the queue shows the rest.
    const uint32_t render_width = (uint32_t(width) + 31) & ~31u, render_height = (uint32_t(height) + 31) & ~31u;
    std::string refusal;
    // Checked with the rounded size: a frame of 100 by 33 needs a surface of 128 by 64.
    if (!frame_fits(render_width, render_height, format, &refusal)) {
        log_message(error_log(), DKLogLevel::fault,
                    QX::Presentation::format("QXLayer: unable to create texture: %s, [%d, %d]: %s",
                                             pixel_format_name(format.pixel_format), width, height, refusal.c_str()));
        return false;
    }

    // Image-queue path.
    std::unique_lock lock(lock_);
    // Showing a region had dropped the queue layer, so a layer coming back from the shared surface
    // gets a new queue below and draws this frame synchronously.
    clear_subsurface_locked();
    auto drawable = ensure_drawable_locked();
    if (!queue_layer_) {
        queue_layer_ = std::make_shared<ImageQueueLayer>(drawable->frames_in_flight());
        queue_layer_->contents_scale = scale;
        synchronous = true;
    }
    if (queue_layer_->contents_scale != scale) {
        queue_layer_->contents_scale = scale;
        synchronous = true;
    }
    queue_layer_->position = bounds.origin;
    auto queue_layer = queue_layer_;
    Vulkan::Device* device = device_;
    // Released before rendering, because a synchronous frame runs present on this thread, and
    // present takes the lock.
    lock.unlock();

    uint32_t instance = 0;
    // A synchronous frame leaves the group out and is presented directly. Otherwise the hold taken
    // here is given back by end_instance in both outcomes of the rendering below; a missing call
    // would keep the group's other frames from being shown.
    if (!synchronous && group) instance = group->begin_instance();
    else group.reset();

    // Matched by cancel_frame or end_frame in the rendering, whichever way it ends.
    drawable->begin_frame();
    std::weak_ptr<Layer> weak = weak_from_this();
    // A recording made for the shared surface is drawn back into the frame's space.
    const std::optional<GXAffineTransform> recorded_for =
        use_subsurface ? std::optional<GXAffineTransform>(turn.concat(bordered).inverted()) : std::nullopt;
    const std::string label = name_.empty() ? std::string("QXLayer") : name_;
    // Everything the rendering needs is captured by value, since it may run later on another
    // thread while the layer changes. The layer itself is held weakly, so a queued frame does not
    // keep it alive, and a layer that is gone has its frame cancelled.
    auto render = [weak, drawable, contents, queue_layer, group, instance, width, height, render_width, render_height,
                   clears, clear, display, argument, synchronous, recorded_for, label, format, device] {
        auto self = weak.lock();
        const double started = media_time();
        // The pool hands out a surface for the queue only when the queue has room. It
        // carries the content's headroom unless the display's is followed.
        refcounted_ptr<FrameSurface> surface = allocate_frame_surface(render_width, render_height,
                                                                      queue_layer->queue.get(), label.c_str(), format,
                                                                      display == 0 ? argument : 0, device);
        // The first time no surface is to be had, the frame still goes on to present, which asks
        // the pool to watch the queue. Further failures stop here, as that watch is already in
        // place.
        if (!self || (self->failed_to_render_ && !surface)) {
            if (group) group->end_instance(instance);
            drawable->cancel_frame();
            return;
        }
        if (surface) {
            render_frame_on_device(device, contents.get(), *surface, clears ? 2 : 1, clear,
                                   recorded_for ? &*recorded_for : nullptr);
        }
        const double submitted = media_time();
        drawable->submit_frame({1, 0, 0, uint64_t(render_width) * render_height * format.bytes_per_pixel(), 0,
                                uint64_t(width) * height},
                               submitted - started);
        auto present = [weak, surface, width, height, display, argument, queue_layer] {
            if (auto layer = weak.lock()) layer->present(surface, width, height, display, argument, queue_layer);
        };
        if (group) {
            // Added before the hold is given back, since end_instance may close the instance and a
            // later handler would be lost.
            group->add_handler(present, instance);
            group->end_instance(instance);
        } else if (synchronous) {
            present();
        } else {
            // Presented from the layer queue, the same thread that shows the frames of layer
            // groups, rather than from the render queue.
            layer_queue().perform(0, {dk::RunLoop::defaultMode}, present);
        }
        drawable->end_frame(media_time() - started);
        self->failed_before_ = false;
    };
    if (synchronous) {
        render();
    } else {
        render_queue().perform(0, {dk::RunLoop::defaultMode}, render);
        // Without a contents layer this call does no more than stop tracking the display's
        // headroom; present works it out again from the frame's own values.
        update_display_headroom(0, 0, false, false);
    }
    return true;
}

// Puts a rendered frame into the image queue and tells the host. A null surface means the pool had
// none to give. Runs on the caller's thread for synchronous frames and on the layer queue
// otherwise.
void Layer::present(const refcounted_ptr<FrameSurface>& surface, uint32_t width, uint32_t height, float display,
                    float content, const std::shared_ptr<ImageQueueLayer>& queue_layer) {
    LayerHost* host;
    {
        std::lock_guard lock(lock_);
        host = host_;
        // A layer whose contents were dropped meanwhile shows nothing of this frame.
        if (queue_layer != queue_layer_) return;
    }
    SurfacePool& pool = SurfacePool::shared();
    ImageQueue& queue = *queue_layer->queue;
    // The queue had no room: the pool asks for a display once one of its buffers is back.
    if (!surface) {
        pool.watch_queue(&queue, shared_from_this());
        // Makes later renderings without a surface give up early, until a frame gets through and
        // clears it.
        failed_to_render_ = true;
        pool.collect_async();
        return;
    }
    // The buffer id the queue knows the surface by; a queue that is gone takes none (the
    // frame then goes back to the pool with the last reference).
    const uint64_t buffer = surface->pool_surface().queue_id(&queue);
    if (buffer == 0) {
        pool.collect_async();
        return;
    }
    // Each frame is stamped one second after the one before.
    const double time = queue_layer->time_offset + 1.0;
    queue.set_size(width, height);
    ImageQueue::Image image;
    image.surface = surface;
    image.id = buffer;
    image.flags = ImageQueue::layer_flags | 128;
    image.rotation = queue.rotation_flags();
    image.time = time;
    image.width = width;
    image.height = height;
    // The stamp advances only when the frame was taken, so a refused frame leaves its time to the
    // next one. Distinct times let the queue recognise a new frame in a buffer it has shown
    // before.
    if (queue.insert(std::move(image))) {
        queue_layer->surface = surface;
        queue_layer->time_offset = time;
        update_display_headroom(display, content, true, false);
    }
    failed_to_render_ = false;
    pool.collect_async();
    if (host) host->frame_inserted();
}

// True without a queue layer or with a synchronous frame due, as the next display does not depend
// on a free slot then. Otherwise collecting gives released frames back first, so the answer counts
// the slots they free. Their callbacks run while the layer's lock is held.
bool Layer::is_drawable_available() {
    std::lock_guard lock(lock_);
    if (needs_synchronous_update || !queue_layer_) return true;
    return queue_layer_->queue->collect();
}

void Layer::wait_until_async_rendering_completed() {
    if (!dk::RunLoop::main().isCurrent())
        precondition_failure("%s may only be called on main thread", "-[QXLayer waitUntilAsyncRenderingCompleted]");
    refcounted_ptr<Drawable> drawable;
    SharedSurfaceGroup* pending;
    {
        // Only read under the lock: finishing the group's work hands regions over through
        // set_subsurface, which takes the lock itself and would otherwise be kept waiting.
        std::lock_guard lock(lock_);
        drawable = drawable_;
        pending = pending_async_surface_;
    }
    // The group's asynchronous updates of this layer are drawn and handed over before this
    // returns; the image-queue path's frames in flight are waited for too.
    if (pending) pending->finish_async();
    if (drawable) drawable->finish();
}

// Showing the layer makes up for a display missed while hidden. Hiding it drops the contents
// later, from the main run loop.
void Layer::did_become_visible(bool visible) {
    if (visible) {
        if (needs_display_on_visible_) {
            needs_synchronous_update = true;
            needs_display_on_visible_ = false;
            request_display();
        }
    } else if (!pending_visible_callback_) {
        // Hiding, showing and hiding again before the run loop gets there posts one callback, not
        // two.
        pending_visible_callback_ = true;
        std::weak_ptr<Layer> weak = weak_from_this();
        dk::RunLoop::main().perform(0, {dk::RunLoop::commonModes}, [weak] {
            auto self = weak.lock();
            if (!self) return;
            self->pending_visible_callback_ = false;
            // Checked again when the callback runs: a layer shown again in the meantime keeps its
            // contents and needs no new frame.
            if (!self->visible_) {
                self->clear_contents();
                self->needs_display_on_visible_ = true;
            }
        });
    }
    visible_ = visible;
}

// Codes 1 and 2 ask for one more display, but not after a failure in a row, which would redraw
// without end. Code 7 waits until the layer is shown again, and other codes are ignored.
void Layer::command_buffer_error(int code, bool failed_before) {
    if (code == 1 || code == 2) {
        log_message(misc_log(), DKLogLevel::info,
                    format("QXLayer %p: error, failed before %d", static_cast<void*>(this), int(failed_before)));
        if (!failed_before) request_display();
    } else if (code == 7) {
        log_message(misc_log(), DKLogLevel::info,
                    format("QXLayer %p: access error, redraw when visible", static_cast<void*>(this)));
        needs_display_on_visible_ = true;
    }
}

// ---- Headroom

uint32_t Layer::display_id() const {
    Screen* screen = host_ ? host_->screen() : nullptr;
    return screen ? screen->display_id() : 0;
}

float Layer::display_headroom() const {
    Screen* screen = host_ ? host_->screen() : nullptr;
    return screen ? screen->maximum_headroom() : 0;
}

// A limit of 1 or less is returned as it is, without asking the screen. Otherwise the smaller
// value counts: a display at 4 with a limit of 2 gives 2, and a layer without a screen gives 0.
float Layer::effective_display_headroom() const {
    const float limit = display_headroom_limit;
    if (limit <= 1.0f) return limit;
    return std::min(display_headroom(), limit);
}

// Decides whether the queue layer asks for extended range and whether the host reports headroom
// changes. The last argument says whether the caller already holds lock_. With hdr_display, a
// limit of 2, content 4 and display 1.6, the effective headroom is 2, and an extended format asks
// for range up to 2 and starts tracking.
void Layer::update_display_headroom(float display, float content, bool has_contents_layer, bool locked) {
    const float limit = std::max(display_headroom_limit, 1.0f);
    const float effective = std::min(limit, content);
    bool tracking = false;
    std::unique_lock lock(lock_, std::defer_lock);
    if (!locked) lock.lock();
    if (has_contents_layer && queue_layer_) {
        // Only a frame format that keeps values beyond 1 can use the display's extended range.
        const bool wants = frame_format_.extended() &&
                           ((display != 0 || hdr_mode == hdr_target) ? effective > 1 : content > 1);
        const bool was = queue_layer_->wants_extended_range;
        queue_layer_->wants_extended_range = wants;
        // Also written when the wish has just ended, to reset it to 0; a layer that did not and
        // does not want the range is left alone.
        if (was || wants) queue_layer_->max_desired_headroom = wants ? effective : 0;
        tracking = hdr_mode == hdr_display && effective > 1 && display != 0;
    }
    // The host hears about changes only, so repeated frames with the same answer do not subscribe
    // again.
    if (tracking != tracking_dpy_headroom_) {
        if (host_) host_->observe_display_headroom(tracking);
        tracking_dpy_headroom_ = tracking;
    }
    // Kept as the values the frame was made for, which display_headroom_may_have_changed compares
    // with the display's later ones.
    if (has_contents_layer) {
        dpy_headroom_ = display;
        content_headroom_ = effective;
    }
}

// Returns whether the layer tracks the display at all, not whether it will be redrawn.
bool Layer::display_headroom_may_have_changed() {
    bool redisplay = false;
    {
        std::lock_guard lock(lock_);
        if (!tracking_dpy_headroom_) return false;
        float display = 0;
        if (content_headroom_ > 1) {
            display = display_headroom_limit <= 1 ? 1.0f : std::min(display_headroom(), display_headroom_limit);
        }
        if (display != dpy_headroom_) {
            // Redrawn only if the content exceeds the old or the new headroom. Content at 2 is
            // redrawn when the display goes from 1.6 to 3, but not from 3 to 4, where it fitted
            // before and still fits.
            redisplay = content_headroom_ > dpy_headroom_ || content_headroom_ > display;
            dpy_headroom_ = display;
        }
    }
    if (redisplay) request_display();
    return true;
}

void Layer::schedule_animation(const std::shared_ptr<AnimationHandler>& handler, double time, float max_velocity) {
    // Without a host or a screen the handler is registered with a null screen.
    Screen* screen = host_ ? host_->screen() : nullptr;
    AnimationTimer::shared().set_handler(screen, time, max_velocity, handler);
}

// ---- Statistics

void Layer::reset_statistics(uint64_t mask, double alpha) {
    refcounted_ptr<Drawable> drawable;
    {
        std::lock_guard lock(lock_);
        // A mask needs a drawable to gather statistics in, so one is made; a mask of 0 has nothing
        // to reset unless one exists already.
        drawable = mask ? ensure_drawable_locked() : drawable_;
    }
    if (drawable) drawable->reset_statistics(mask, alpha);
}

std::vector<Drawable::Entry> Layer::statistics() const {
    auto drawable = this->drawable();
    return drawable ? drawable->statistics_dictionary() : std::vector<Drawable::Entry>{};
}

void Layer::set_statistics_handler(std::function<void(Layer&)> handler) {
    refcounted_ptr<Drawable> drawable;
    {
        std::lock_guard lock(lock_);
        // Taking the handler off does not create a drawable just to clear it.
        drawable = handler ? ensure_drawable_locked() : drawable_;
    }
    if (!drawable) return;
    if (!handler) {
        drawable->set_statistics_handler({});
        return;
    }
    // The owner passed below is this layer as an untyped pointer, so the cast back gives the same
    // object.
    auto block = [handler](const std::shared_ptr<void>& owner) { handler(*static_cast<Layer*>(owner.get())); };
    drawable->set_statistics_handler(refcounted_ptr<Drawable::StatisticsHandler>::adopt(
        new Drawable::StatisticsHandler(block, std::static_pointer_cast<void>(shared_from_this()))));
}

} // namespace QX::Presentation
