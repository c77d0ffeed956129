#include "presentation/FrameSurface.h"

#include "color/ColorSpace.h"
#include "surface/SurfacePool.h"

#include <atomic>
#include <cstring>

namespace QX::Presentation {

namespace {

// 8-bit BGRA, alpha premultiplied: the format the bitmap contexts draw in.
constexpr PixelFormat frame_pixel_format = 80;
// sRGB primaries with the sRGB curve.
const ColorSpace frame_color_space(0x11);

} // namespace

FrameSurface::FrameSurface(Surface* surface, std::unique_ptr<::GXContext> bitmap, uint64_t id, QX::ImageQueue* queue)
    : surface_(surface), bitmap_(std::move(bitmap)), id_(id), queue_(queue) {}

FrameSurface::~FrameSurface() {
    // The context draws into the surface's pixels: it goes before the surface does.
    bitmap_.reset();
    SurfacePool::shared().dealloc(surface_, queue_.get());
}

GXImage FrameSurface::image(uint32_t width, uint32_t height) const {
    GXImage whole = bitmap_->makeImage();
    if (width == this->width() && height == this->height()) return whole;
    return whole.cropped(GXRect(GXPoint(0, 0), GXSize(width, height))).value_or(whole);
}

void FrameSurface::begin_use() const {
    if (XSurface* pixels = surface_->xsurface()) pixels->begin_use();
}

void FrameSurface::end_use() const {
    if (XSurface* pixels = surface_->xsurface()) pixels->end_use();
}

refcounted_ptr<FrameSurface> allocate_frame_surface(uint32_t width, uint32_t height, QX::ImageQueue* queue,
                                                    const char* label) {
    static std::atomic<uint64_t> last_id{0};
    if (width == 0 || height == 0 || width > maximum_frame_side || height > maximum_frame_side) return {};
    SurfacePool& pool = SurfacePool::shared();
    Surface* surface = pool.alloc(nullptr, int32_t(width), int32_t(height), frame_pixel_format, frame_color_space, 0,
                                  SurfaceUsage::layer, label, 0, {}, queue);
    if (!surface) return {};
    auto bitmap = surface->bitmap_context();
    XSurface* pixels = surface->xsurface();
    if (!bitmap || !pixels) {
        pool.dealloc(surface, queue);
        return {};
    }
    // A surface the pool hands out again still holds its last frame.
    for (uint32_t y = 0; y < height; ++y)
        std::memset(pixels->base_address() + pixels->bytes_per_row() * size_t(y), 0, size_t(width) * 4);
    return refcounted_ptr<FrameSurface>::adopt(new FrameSurface(surface, std::move(bitmap), ++last_id, queue));
}

} // namespace QX::Presentation
