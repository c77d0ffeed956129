#pragma once

// What a layer's frames, snapshots and provided images are drawn into: one 8-bit sRGB
// bitmap of the 2-D context, premultiplied alpha first in 32-bit little-endian words.
// allocate_frame_surface is the one place that makes them; pooled surfaces take its place.

#include "base/Refcount.h"

#include <GXGraphics/GXContext.h>
#include <GXGraphics/GXImage.h>

#include <cstdint>
#include <memory>

namespace QX::Presentation {

class FrameSurface : public Refcount<FrameSurface> {
public:
    FrameSurface(std::unique_ptr<::GXContext> bitmap, uint64_t id);

    ::GXContext& bitmap() const { return *bitmap_; }
    uint32_t width() const { return uint32_t(bitmap_->width()); }
    uint32_t height() const { return uint32_t(bitmap_->height()); }
    // The buffer id the image queue knows the surface by; never 0.
    uint64_t id() const { return id_; }
    // The pixels of the top-left width x height region, as an image.
    GXImage image(uint32_t width, uint32_t height) const;

private:
    std::unique_ptr<::GXContext> bitmap_;
    uint64_t id_;
};

// None when the size is empty or beyond what a bitmap can hold.
refcounted_ptr<FrameSurface> allocate_frame_surface(uint32_t width, uint32_t height);

// The side a frame may not exceed.
inline constexpr uint32_t maximum_frame_side = 16384;

} // namespace QX::Presentation
