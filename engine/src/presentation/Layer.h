#pragma once

// A layer that shows a display list. When displayed it records a fresh list (its draw
// callback fills it), renders the list into a frame surface and presents the surface
// through an image queue held by a sublayer of its own. Rendering is synchronous (the
// caller waits) or asynchronous on the render queue; asynchronous layers may join a layer
// group, so the frames of all layers drawn in one transaction appear together. The layer
// follows the screen's headroom, reacts to visibility changes and render errors, and
// keeps frame statistics in its drawable.
//
// A small layer may instead draw into a region of a shared surface (a subsurface of the
// device's shared surface group, set_shared_surface_group), with a one-pixel border around
// its pixels; a sublayer of its own (SurfaceContentsLayer) shows the region. The group
// keeps shared surfaces of each frame format (8-bit BGRA, packed 10-bit, half floats, grey
// ...) apart; frames that keep values above white always go through the image queue.
//
// The window system side (a view's layer tree) is a LayerHost: it tells the layer its
// geometry and visibility, asks it to display, and shows what the image queue holds.

#include "presentation/AnimationTimer.h"
#include "presentation/Drawable.h"
#include "presentation/ImageQueue.h"
#include "presentation/Transaction.h"
#include "surface/FramePixels.h"
#include "surface/SharedSurfaceGroup.h"

#include <GXGraphics/GXColor.h>
#include <GXGraphics/GXContext.h>
#include <GXGraphics/GXGeometry.h>
#include <GXGraphics/GXImage.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace QX::DisplayList {
class List;
class Contents;
} // namespace QX::DisplayList
namespace QX::Vulkan {
class Device;
}

namespace QX::Presentation {

class Layer;

class LayerHost {
public:
    virtual ~LayerHost() = default;
    // The screen showing the layer; none outside any window.
    virtual Screen* screen() { return nullptr; }
    // The image queue has a new frame; any thread.
    virtual void frame_inserted() = 0;
    // The layer wants display() again; any thread.
    virtual void set_needs_display() = 0;
    // Start or stop telling the layer when the screen's headroom may have changed.
    virtual void observe_display_headroom(bool) {}
};

// Frames of asynchronous layers drawn in one transaction, shown together once all were
// rendered and the transaction committed.
class LayerGroup : public std::enable_shared_from_this<LayerGroup> {
public:
    LayerGroup();
    // The current transaction's instance id.
    uint32_t begin_instance();
    void add_handler(std::function<void()> handler, uint32_t id);
    void end_instance(uint32_t id);
    size_t instance_count() const;

private:
    struct Instance {
        uint32_t id;
        uint32_t count;
        std::vector<std::function<void()>> handlers;
    };
    std::string id_key_;
    std::atomic<uint32_t> last_id_{0};
    mutable std::mutex lock_;
    std::vector<Instance> instances_; // newest first
};

// The layer's private sublayer of the image-queue path. When it goes, the surface pool is
// told to forget its queue (the pool invalidates it a moment later).
struct ImageQueueLayer {
    static constexpr float speed = 1.17549435e-38f;

    explicit ImageQueueLayer(uint32_t slots) : queue(refcounted_ptr<ImageQueue>::adopt(new ImageQueue(slots))) {
        queue->set_flags(ImageQueue::layer_flags);
    }
    ~ImageQueueLayer();
    ImageQueueLayer(const ImageQueueLayer&) = delete;
    ImageQueueLayer& operator=(const ImageQueueLayer&) = delete;
    refcounted_ptr<ImageQueue> queue;
    refcounted_ptr<FrameSurface> surface; // the last one submitted
    double time_offset = 0;
    double contents_scale = 1;
    GXPoint position;
    bool wants_extended_range = false;
    float max_desired_headroom = 0;
};

// The layer's private sublayer of the subsurface path: the shared surface's contents
// object, the region of it shown, in unit coordinates of the shared surface, and where the
// region goes in the layer: a region stored turned a quarter (rotated) is turned back by
// the transform.
struct SurfaceContentsLayer {
    refcounted_ptr<SurfaceContents> contents;
    GXRect contents_rect;
    GXAffineTransform transform;
    double contents_scale = 1;
    bool rotated = false;
};

class Layer : public std::enable_shared_from_this<Layer>, public SharedSurfaceOwner, public ImageQueueWatcher {
public:
    // How frames use extended range: up to the display's headroom when the content has
    // some, up to the content's own headroom, not at all, or up to the content's target.
    enum HDRMode : int32_t { hdr_display = 0, hdr_content = 1, hdr_none = 2, hdr_target = 3 };

    using DrawCallback = std::function<void(Layer& layer, DisplayList::List& list)>;
    using SnapshotHandler = std::function<void(std::optional<GXImage> image)>;

    // Keys of copy_image_in_rect's options, as the public interface names them.
    struct CopyOptions {
        std::optional<double> scale;
        std::optional<bool> promotes_framebuffer, opaque, clears_background, disable_ignore_alpha_blend_modes;
        std::optional<std::array<float, 4>> clear_color;
    };

    static std::shared_ptr<Layer> make();
    ~Layer();

    void set_host(LayerHost* host);
    void set_draw(DrawCallback draw) { draw_ = std::move(draw); }

    // Geometry and state the window system gives.
    GXRect bounds() const { return bounds_; }
    void set_bounds(GXRect bounds);
    double contents_scale() const { return contents_scale_; }
    void set_contents_scale(double scale) { contents_scale_ = scale; }
    bool is_opaque() const { return opaque_; }
    void set_opaque(bool opaque) { opaque_ = opaque; }
    bool contents_are_flipped() const { return flipped_; }
    void set_contents_are_flipped(bool flipped) { flipped_ = flipped; }
    const std::string& name() const { return name_; }
    void set_name(std::string name) { name_ = std::move(name); }
    bool is_visible() const { return visible_; }

    // Properties.
    bool renders_asynchronously = false;
    std::shared_ptr<LayerGroup> asynchronous_group;
    HDRMode hdr_mode = hdr_display;
    float display_headroom_limit = 1;
    bool promotes_framebuffer = true;
    bool clears_background = true;
    std::array<float, 4> clear_color{0, 0, 0, 0};
    bool allows_packed_drawable = true;
    bool allows_bottom_left_origin = false;
    bool needs_synchronous_update = true;
    int64_t max_drawable_count() const { return max_drawable_count_; }
    // The colour mode frames are drawn for (public numbering); setting it also resets the
    // pixel format.
    QXColorMode color_mode() const { return color_mode_; }
    void set_color_mode(QXColorMode mode);
    // The format frames are stored in; 0 lets the colour mode choose. Only a format a shared
    // surface can have (one with a four-character code) is kept; any other stores 0.
    PixelFormat pixel_format() const { return pixel_format_; }
    void set_pixel_format(PixelFormat format);
    // The format and space of the last frame displayed.
    FrameFormat frame_format() const;
    void set_max_drawable_count(int64_t count) { max_drawable_count_ = std::clamp<int64_t>(count, 2, 3); }

    // The GPU device frames and snapshots are drawn on (none: the processor draws them); it
    // must outlive the layer. Frames it cannot draw get the processor's pixels.
    Vulkan::Device* device() const;
    void set_device(Vulkan::Device* device);

    // The device's shared surface group small layers draw into (none: always the image
    // queue), and the layer context that commits the layer; the group outlives the layer.
    void set_shared_surface_group(SharedSurfaceGroup* group, std::shared_ptr<LayerContext> context);
    // The region of the shared surface shown (unit coordinates of the surface of the given
    // size): the subsurface without its one-pixel border, mirrored vertically unless the
    // contents are flipped.
    static GXRect subsurface_contents_rect(BinAllocator::Point origin, BinAllocator::Size size,
                                           BinAllocator::Size surface_size, bool flipped);
    // What a frame of width x height pixels (top-left origin) stored turned by the rotation
    // (4: a quarter turn, 2 and 1: mirrors) is drawn through: the inverse of the rotation.
    static GXAffineTransform rotation_transform(uint32_t rotation, int32_t width, int32_t height);
    // Where the contents sublayer puts the region for bounds (points): moved to the bounds'
    // origin, and for a rotated region turned back a quarter.
    static GXAffineTransform subsurface_layer_transform(GXRect bounds, bool rotated, bool flipped);

    // Records and presents a frame when visible.
    void display();
    // False when hidden or the size cannot be rendered; true when handled.
    bool display_with_bounds(GXRect bounds, const std::function<void(DisplayList::List&)>& callback);
    void draw_in_display_list(DisplayList::List& list);
    // Drops the presented frame (and the queue sublayer).
    void clear_contents();
    bool is_drawable_available();
    // Waits for the frames in flight. Main thread only: elsewhere a fatal precondition.
    void wait_until_async_rendering_completed();

    // The window system's notification that the layer became visible or hidden.
    void did_become_visible(bool visible);
    // A render error: codes 1 and 2 (internal error, timeout) and 7 (not permitted).
    void command_buffer_error(int code, bool failed_before);

    // Headroom.
    float effective_display_headroom() const;
    uint32_t display_id() const;
    float display_headroom() const;
    void update_display_headroom(float display, float content, bool has_contents_layer, bool locked);
    bool display_headroom_may_have_changed();
    bool tracking_display_headroom() const { return tracking_dpy_headroom_; }

    // Animation: calls the handler once at the time, on the layer's screen.
    void schedule_animation(const std::shared_ptr<AnimationHandler>& handler, double time, float max_velocity);

    // Statistics, kept by the drawable.
    void reset_statistics(uint64_t mask, double alpha);
    std::vector<Drawable::Entry> statistics() const;
    void set_statistics_handler(std::function<void(Layer&)> handler);

    // Snapshots: the rectangle (points) rendered to an image handed to the handler, once
    // and never synchronously, on the run loop given; and the layer drawn into a context.
    void copy_image_in_rect(GXRect rect, const CopyOptions& options, dk::RunLoop& queue, SnapshotHandler handler);
    void render_in_context(::GXContext& context);

    // What the window system shows.
    std::shared_ptr<ImageQueueLayer> queue_layer() const;
    std::shared_ptr<SurfaceContentsLayer> contents_layer() const;
    // A copy of the subsurface shown (detached when none), to look at, never to reset.
    SharedSubsurface subsurface() const;
    // What the contents sublayer shows, as the window shows it: a copy of the region
    // without its border, turned upright, first row at the top. None when the layer shows
    // no subsurface or the same one was taken before.
    std::optional<GXImage> take_subsurface_frame();
    bool pending_subsurface() const;
    refcounted_ptr<Drawable> drawable() const;
    bool failed_to_render() const { return failed_to_render_; }
    bool needs_display_on_visible() const { return needs_display_on_visible_; }

    // The queue asynchronous frames render on, and the layers' shared queue where they
    // are presented; both are run loop threads of their own.
    static dk::RunLoop& render_queue();
    static dk::RunLoop& layer_queue();

    // The shared surface group's side: moves of the subsurface and drawing failures.
    bool will_move_subsurface(uint32_t old_id) override;
    void move_subsurface(const SharedSubsurface& moved) override;
    void command_buffer_error(const std::string& error, bool failed_before) override;
    // The surface pool's side: the image queue that had no room has a free buffer again.
    void set_needs_display() override { request_display(); }

private:
    Layer();
    // Leaves the subsurface path: the subsurface goes back as used and the next frame is
    // synchronous.
    void clear_subsurface_locked();
    // Shows the subsurface, unless it is older than the one shown; marker: the commit that
    // shows it (none for moves).
    // False for a stale one.
    bool update_subsurface_locked(const SharedSubsurface& subsurface, QX::CommitMarker* marker);
    void set_subsurface(const SharedSubsurface& subsurface, QX::CommitMarker* marker, bool rotated, GXRect bounds,
                        double scale, float content, float display);
    // The subsurface path (width x height: the region without its border, in landscape
    // order); false when the group refuses the frame.
    bool display_subsurface(const refcounted_ptr<const DisplayList::Contents>& contents, const FrameFormat& format,
                            int32_t width, int32_t height, bool rotated, GXRect bounds, bool synchronous, bool clears,
                            const std::array<float, 4>& clear, float display, float content);
    refcounted_ptr<Drawable> ensure_drawable_locked();
    // The format of a frame of the contents shown with the display's headroom.
    FrameFormat format_for(const DisplayList::Contents* contents, float display, bool opaque, bool promotes) const;
    void present(const refcounted_ptr<FrameSurface>& surface, uint32_t width, uint32_t height, float display,
                 float content, const std::shared_ptr<ImageQueueLayer>& queue_layer);
    void request_display();

    mutable std::mutex lock_;
    Vulkan::Device* device_ = nullptr;
    LayerHost* host_ = nullptr;
    DrawCallback draw_;
    refcounted_ptr<Drawable> drawable_;
    std::shared_ptr<ImageQueueLayer> queue_layer_;
    SharedSurfaceGroup* surface_group_ = nullptr;
    std::shared_ptr<LayerContext> layer_context_;
    refcounted_ptr<SharedSurfaceClient> surface_client_;
    SharedSubsurface subsurface_;
    std::shared_ptr<SurfaceContentsLayer> contents_layer_;
    uint32_t taken_subsurface_id_ = 0;
    SharedSurfaceGroup* pending_async_surface_ = nullptr;
    bool pending_subsurface_ = false;
    bool subsurface_refused_ = false;
    std::atomic<bool> failed_before_{false};
    float dpy_headroom_ = 0, content_headroom_ = 0;
    bool tracking_dpy_headroom_ = false;
    bool visible_ = false;
    bool needs_display_on_visible_ = false;
    bool pending_visible_callback_ = false;
    std::atomic<bool> failed_to_render_{false};
    GXRect bounds_;
    double contents_scale_ = 1;
    bool opaque_ = true;
    bool flipped_ = false;
    std::string name_;
    int64_t max_drawable_count_ = 3;
    QXColorMode color_mode_ = 0;
    PixelFormat pixel_format_ = 0;
    FrameFormat frame_format_;
};

} // namespace QX::Presentation
