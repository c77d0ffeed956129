#pragma once

// A pooled shared surface: an XSurface (pixel memory another process can map) with the
// engine's bookkeeping around it. It is handed out by the SurfacePool (SurfacePool.h) and
// given back there; while handed out its owner draws into it:
//
//   - on the processor: `bitmap_context()` wraps plane 0 in a 2-D graphics bitmap context
//     (8-bit BGRA formats), so display lists draw straight into the shared pixels;
//   - on the GPU: `texture(device)` makes a sampled image of the pixels on the Vulkan
//     device (kept until the pixels change: `invalidate_texture()`).
//
// A consumer (a compositor, a window) shows the surface through `layer_contents()`, which
// hands out the XSurface and, for another process, its file descriptor. A layer image
// queue (ImageQueue) registers the surface under a buffer id of its own.

#include "base/Refcount.h"
#include "color/ColorSpace.h"
#include "color/PixelFormat.h"
#include "surface/XSurface.h"

#include <GXGraphics/GXContext.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace QX {

namespace Vulkan {
class Device;
class Image;
struct SharedImageMemory;
} // namespace Vulkan

// The creation flag that puts the clean aperture's vertical offset below the centre
// instead of above it.
inline constexpr uint32_t surface_flipped_aperture = 128;

// What a surface is for: its name in diagnostics.
enum class SurfaceUsage : int8_t { generic = 0, shared = 1, layer = 2, image_renderer = 3 };
// "Vantrel", "QXShared", "QXLayer", "QXImageRenderer"; null for any other value.
const char* surface_usage_name(SurfaceUsage usage);

// The device a surface is made for: its unique id (0: none) and the largest texture side
// it takes; gpu, when set, is the Vulkan device textures are made on.
struct SurfaceDevice {
    uint32_t id = 0;
    int32_t max_texture_size = 16384;
    Vulkan::Device* gpu = nullptr;
};

// A layer's queue of images shown by a consumer: surfaces are registered with it under
// buffer ids; collecting releases the buffers the consumer is done with (their producers
// give the surfaces back to the pool).
class ImageQueue : public Refcount<ImageQueue> {
public:
    virtual uint64_t register_buffer(XSurface& surface) = 0;
    virtual void unregister_buffer(uint64_t id) = 0;
    // True when a buffer was freed.
    virtual bool collect() = 0;
    // Marks the images queued for times in [from, to] consumed; true when that worked.
    virtual bool consume_unconsumed(double from, double to) = 0;
    // Media time of the last image the consumer took.
    virtual double last_update() const = 0;
    virtual void set_flag(uint32_t flag, bool on) = 0;
    // The queue is gone for good: its consumer stops showing it.
    virtual void invalidate() = 0;
};

// The contents object a consumer shows: the shared surface, and the value it renders.
class SurfaceContents : public Refcount<SurfaceContents> {
public:
    explicit SurfaceContents(XSurface& surface) : surface_(&surface), render_value_(&surface) {}
    XSurface& xsurface() const { return *surface_; }
    // The value the consumer renders (with one more reference for the caller); the colour
    // space a consumer may ask for is not looked at.
    refcounted_ptr<XSurface> copy_render_value() const { return render_value_; }
    // What archiving the contents archives: the shared surface itself.
    XSurface& replacement_for_archive() const { return *surface_; }

private:
    refcounted_ptr<XSurface> surface_;
    refcounted_ptr<XSurface> render_value_;
};

class SurfacePool;

class Surface : public Refcount<Surface> {
public:
    // Makes the shared surface; without one (refused size, no memory) xsurface() is null and
    // the pool discards the object.
    Surface(uint32_t device_id, int32_t width, int32_t height, PixelFormat format, ColorSpace color_space,
            uint32_t creation_flags);

    XSurface* xsurface() const { return xsurface_.get(); }
    uint32_t device_id() const { return device_id_; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    PixelFormat pixel_format() const { return format_; }
    ColorSpace color_space() const { return color_space_; }
    uint32_t creation_flags() const { return creation_flags_; }
    uint32_t surface_id() const { return surface_id_; }
    uint8_t bytes_per_pixel() const { return bytes_per_pixel_; }
    uint64_t bytes() const { return uint64_t(width_) * uint64_t(height_) * bytes_per_pixel_; }
    float headroom() const { return headroom_; }
    SurfaceUsage usage() const { return usage_; }
    const std::string& label() const { return label_; }
    bool is_volatile() const { return volatile_; }
    bool maybe_in_use() const { return maybe_in_use_; }
    double last_used() const { return last_used_; }
    // 0 when idle in the pool; the queue it was handed out for, or 1 without a queue.
    uintptr_t owner() const { return owner_; }
    struct Padding {
        int32_t x = 0, y = 0;
        friend bool operator==(const Padding&, const Padding&) = default;
    };
    Padding padding() const { return padding_; }

    // ---- drawing ----
    // A bitmap context over plane 0 for 8-bit BGRA surfaces (none for other formats); the
    // surface must outlive it.
    std::unique_ptr<::GXContext> bitmap_context() const;
    // The texture of the pixels on the device, made once and kept (null without a device, for
    // a device other than the one that made it, or for a format the device has no image
    // format for). Where the device shares memory by file descriptor the texture lives in
    // memory it can export, and starts with a copy of the shared pixels; elsewhere it is a
    // copy of the pixels.
    Vulkan::Image* texture(Vulkan::Device* device, std::optional<ColorSpace> color_space = std::nullopt);
    // A new descriptor of the texture's memory, which another import reads and writes as the
    // same image (Vulkan::Device::import_image); fd -1 when the texture is a copy or not
    // made yet. The caller closes the descriptor or hands it to an import.
    Vulkan::SharedImageMemory export_texture() const;
    // Drops the texture after the pixels changed.
    void invalidate_texture();
    // The contents object a consumer shows, made on first use (null without a shared
    // surface).
    SurfaceContents* layer_contents();

    // ---- image queues ----
    // The surface's buffer id in the queue, registering it on first use (0 for null).
    uint64_t queue_id(ImageQueue* queue);
    bool has_queue_id(ImageQueue* queue) const;
    void remove_queue_id(ImageQueue* queue);
    // Drops the contents object and unregisters from every queue.
    void invalidate_xsurface();

    void set_padding(Padding padding);
    void set_usage(SurfaceUsage usage, const char* label);
    void set_volatile(bool v);

private:
    friend class SurfacePool;
    ~Surface() override;

    mutable std::mutex lock_; // queue ids and contents
    uint32_t device_id_;
    int32_t width_, height_;
    PixelFormat format_;
    uint32_t creation_flags_;
    uint32_t surface_id_ = 0;
    refcounted_ptr<XSurface> xsurface_;
    std::unique_ptr<Vulkan::Image> texture_;
    Vulkan::Device* texture_device_ = nullptr;
    refcounted_ptr<SurfaceContents> contents_;
    struct QueueId {
        refcounted_ptr<ImageQueue> queue;
        uint64_t id = 0;
    };
    std::vector<QueueId> queue_ids_;
    uintptr_t owner_ = 0;
    std::string label_;
    double last_used_ = 0;
    float headroom_ = 0;
    Padding padding_;
    ColorSpace color_space_;
    uint8_t bytes_per_pixel_ = 0;
    SurfaceUsage usage_ = SurfaceUsage::generic;
    bool volatile_ = false;
    bool maybe_in_use_ = false;
};

} // namespace QX
