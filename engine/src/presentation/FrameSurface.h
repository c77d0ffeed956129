#pragma once

// What a layer's frames, snapshots and provided images are drawn into: a surface of the
// process's surface pool in the frame's format (FramePixels.h). 8-bit BGRA frames
// (premultiplied alpha first in 32-bit little-endian words) are drawn through a bitmap
// context over the shared pixels; frames of other formats or spaces through an 8-bit bitmap
// of their own, stored into the shared pixels when drawn (finish). The frame
// surface holds one pool reference and gives it back when it goes; while a window shows it
// (begin_use to end_use) the pool does not hand it out again. allocate_frame_surface is the
// one place that makes them. A frame made for a layer image queue is owned by that queue in
// the pool: the pool first makes room in the queue, and the frame goes back with it.

#include "base/Refcount.h"
#include "surface/FramePixels.h"

#include <GXGraphics/GXContext.h>
#include <GXGraphics/GXImage.h>

#include <cstdint>
#include <memory>
#include <string>

namespace QX {
class Surface;
class ImageQueue;
namespace Vulkan {
class Device;
}
} // namespace QX

namespace QX::Presentation {

class FrameSurface : public Refcount<FrameSurface> {
public:
    // Takes over one pool reference of surface and draws through bitmap, a context over its
    // pixels.
    FrameSurface(Surface* surface, std::unique_ptr<::GXContext> bitmap, uint64_t id, QX::ImageQueue* queue = nullptr,
                 FrameFormat format = {});
    ~FrameSurface();

    // What drawing goes into; call finish() once drawn.
    ::GXContext& bitmap() const { return *bitmap_; }
    const FrameFormat& format() const { return format_; }
    // Stores what the bitmap holds into the shared pixels (nothing for 8-bit BGRA frames,
    // drawn there directly).
    void finish();
    // The shared pixels' rows.
    const uint8_t* pixels() const;
    size_t bytes_per_row() const;
    uint32_t width() const { return uint32_t(bitmap_->width()); }
    uint32_t height() const { return uint32_t(bitmap_->height()); }
    // The buffer id the image queue knows the surface by; never 0.
    uint64_t id() const { return id_; }
    // The shared pixels of the top-left width x height region, as an image (frame_image).
    GXImage image(uint32_t width, uint32_t height) const;
    // The pool surface the pixels live in.
    Surface& pool_surface() const { return *surface_; }
    // The image queue the surface was handed out for (null: none).
    QX::ImageQueue* queue() const { return queue_.get(); }
    // A window shows the frame from begin_use to end_use.
    void begin_use() const;
    void end_use() const;
    // Whether the GPU drew the pixels (render_frame_on_device); else the processor did.
    bool drawn_on_device() const { return drawn_on_device_; }
    void set_drawn_on_device(bool drawn) { drawn_on_device_ = drawn; }

private:
    Surface* surface_;
    std::unique_ptr<::GXContext> bitmap_;
    uint64_t id_;
    refcounted_ptr<QX::ImageQueue> queue_;
    FrameFormat format_;
    bool drawn_on_device_ = false;
};

// None when the size is empty or beyond what a bitmap can hold, or the pool has no surface
// (for a queue: also when the queue stays full). The pixels start transparent black. The
// pool surface carries the headroom the frame is drawn for, and is made for the device the
// frame is drawn on (none: the processor).
refcounted_ptr<FrameSurface> allocate_frame_surface(uint32_t width, uint32_t height, QX::ImageQueue* queue = nullptr,
                                                    const char* label = "QXLayer", FrameFormat format = {},
                                                    float headroom = 0, Vulkan::Device* device = nullptr);

// The side a frame may not exceed.
inline constexpr uint32_t maximum_frame_side = 16384;

// The memory one frame may take: its stored pixels and, for a format not drawn directly,
// the 8-bit bitmap it is drawn into. A layer holds a few frames' worth at most (a frame
// shown, one drawn, a snapshot and their read-backs), so this bounds what a layer takes;
// a larger frame is refused with an error rather than drawn. The bound leaves room for a
// full-screen 8K frame in half floats (stored pixels and the bitmap drawn into: about 400 MB).
inline constexpr uint64_t maximum_frame_bytes = uint64_t(512) << 20;

// The bytes a frame of the size takes (see maximum_frame_bytes).
uint64_t frame_bytes(uint32_t width, uint32_t height, const FrameFormat& format);
// Whether a frame of the size keeps within the side and memory bounds; when not, and
// refusal is given, it tells why in words.
bool frame_fits(uint32_t width, uint32_t height, const FrameFormat& format, std::string* refusal = nullptr);

} // namespace QX::Presentation
