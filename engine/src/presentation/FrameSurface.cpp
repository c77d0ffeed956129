/*
 * Makes the surfaces frames are drawn into and moves their pixels between the drawing bitmap, the
 * shared memory and images. Allocation checks the size and format, takes a surface from the pool,
 * attaches a bitmap and zeroes the shared pixels; the destructor gives the surface back. A format
 * drawn directly has its bitmap over the shared pixels, while another has a bitmap of its own, so
 * finish has to run after drawing and before the shared pixels or an image of them are read.
 */
#include "presentation/FrameSurface.h"

#include "color/ColorSpace.h"
#include "color/SharedColorSpaces.h"
#include "surface/SurfacePool.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <optional>

namespace QX::Presentation {

FrameSurface::FrameSurface(Surface* surface, std::unique_ptr<::GXContext> bitmap, uint64_t id, QX::ImageQueue* queue,
                           FrameFormat format)
    : surface_(surface), bitmap_(std::move(bitmap)), id_(id), queue_(queue), format_(format) {}

FrameSurface::~FrameSurface() {
    // The context draws into the surface's pixels: it goes before the surface does.
    bitmap_.reset();
    // The queue given here is the one the surface was allocated for; the member holding it
    // outlives this body, so it is still valid.
    SurfacePool::shared().dealloc(surface_, queue_.get());
}

const uint8_t* FrameSurface::pixels() const { return surface_->xsurface()->base_address(); }

size_t FrameSurface::bytes_per_row() const { return size_t(surface_->xsurface()->bytes_per_row()); }

void FrameSurface::finish() {
    if (format_.drawn_directly()) return;
    // The rows carry the scale the bitmap was drawn at, so that storing can account for it when
    // the frame has a headroom above white.
    const PixelRows rows{bitmap_->data(), bitmap_->bytesPerRow(), true, format_.drawing_scale()};
    store_rows(rows, format_.drawing_space(), width(), height(), surface_->xsurface()->base_address(), bytes_per_row(),
               format_);
}

GXImage FrameSurface::image(uint32_t width, uint32_t height) const {
    if (format_.drawn_directly()) {
        GXImage whole = bitmap_->makeImage();
        // A full-size request skips the crop, and a crop that yields nothing falls back to the
        // whole image.
        if (width == this->width() && height == this->height()) return whole;
        return whole.cropped(GXRect(GXPoint(0, 0), GXSize(width, height))).value_or(whole);
    }
    // Keeps the region within the frame, so no row is read beyond the stored pixels.
    width = std::min(width, this->width());
    height = std::min(height, this->height());
    return frame_image(pixels(), bytes_per_row(), width, height, format_).value_or(bitmap_->makeImage());
}

void FrameSurface::begin_use() const {
    if (XSurface* pixels = surface_->xsurface()) pixels->begin_use();
}

void FrameSurface::end_use() const {
    if (XSurface* pixels = surface_->xsurface()) pixels->end_use();
}

uint64_t frame_bytes(uint32_t width, uint32_t height, const FrameFormat& format) {
    // The extra 4 bytes are the separate 8-bit bitmap: a 1920 x 1080 half-float frame counts 8 + 4
    // bytes a pixel, 24,883,200 in all.
    const uint64_t per_pixel = format.bytes_per_pixel() + (format.drawn_directly() ? 0 : 4);
    return uint64_t(width) * height * per_pixel;
}

bool frame_fits(uint32_t width, uint32_t height, const FrameFormat& format, std::string* refusal) {
    const uint64_t bytes = frame_bytes(width, height, format);
    // Both bounds are needed: 16384 x 16384 passes the side test, but at 4 bytes a pixel it takes
    // 1024 MB against the 512 allowed. A frame exactly at a bound fits.
    if (width <= maximum_frame_side && height <= maximum_frame_side && bytes <= maximum_frame_bytes) return true;
    if (refusal) {
        char text[200];
        if (width > maximum_frame_side || height > maximum_frame_side)
            std::snprintf(text, sizeof text, "%u x %u pixels exceeds the largest side of %u", width, height,
                          maximum_frame_side);
        else
            std::snprintf(text, sizeof text, "%u x %u pixels take %llu MB, more than the %llu MB a frame may take",
                          width, height, static_cast<unsigned long long>(bytes >> 20),
                          static_cast<unsigned long long>(maximum_frame_bytes >> 20));
        *refusal = text;
    }
    return false;
}

refcounted_ptr<FrameSurface> allocate_frame_surface(uint32_t width, uint32_t height, QX::ImageQueue* queue,
                                                    const char* label, FrameFormat format, float headroom,
                                                    Vulkan::Device* device) {
    // Shared by all threads and incremented before use, so the first id is 1 and 0 stays free to
    // mean no buffer.
    static std::atomic<uint64_t> last_id{0};
    if (width == 0 || height == 0 || !frame_fits(width, height, format)) return {};
    if (!stores_frame_format(format.pixel_format)) return {};
    SurfacePool& pool = SurfacePool::shared();
    const std::optional<SurfaceDevice> made_for = device ? std::optional<SurfaceDevice>(SurfacePool::device_of(*device))
                                                         : std::nullopt;
    // From here on this function holds a pool reference: a later failure has to return it, and
    // success passes it to the FrameSurface.
    Surface* surface = pool.alloc(made_for ? &*made_for : nullptr, int32_t(width), int32_t(height), format.pixel_format,
                                  format.color_space, headroom, SurfaceUsage::layer, label, 0, {}, queue);
    if (!surface) return {};
    std::unique_ptr<::GXContext> bitmap;
    if (format.drawn_directly()) {
        bitmap = surface->bitmap_context();
    } else if (const GXColorSpace* space = format.drawing_gx_space()) {
        // Without a platform colour space for the format no bitmap is made, and the check below
        // gives the surface back.
        bitmap = ::GXContext::makeBitmap(width, height, *space);
    }
    XSurface* pixels = surface->xsurface();
    if (!bitmap || !pixels) {
        pool.dealloc(surface, queue);
        return {};
    }
    // A surface the pool hands out again still holds its last frame.
    for (uint32_t y = 0; y < height; ++y)
        std::memset(pixels->base_address() + pixels->bytes_per_row() * size_t(y), 0,
                    size_t(width) * format.bytes_per_pixel());
    // Adopting takes over the new object's initial reference instead of adding a second, which
    // would keep the surface out of the pool for good.
    return refcounted_ptr<FrameSurface>::adopt(new FrameSurface(surface, std::move(bitmap), ++last_id, queue, format));
}

} // namespace QX::Presentation
