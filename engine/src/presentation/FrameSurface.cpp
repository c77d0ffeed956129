#include "presentation/FrameSurface.h"

#include <atomic>

namespace QX::Presentation {

FrameSurface::FrameSurface(std::unique_ptr<::GXContext> bitmap, uint64_t id) : bitmap_(std::move(bitmap)), id_(id) {}

GXImage FrameSurface::image(uint32_t width, uint32_t height) const {
    GXImage whole = bitmap_->makeImage();
    if (width == this->width() && height == this->height()) return whole;
    return whole.cropped(GXRect(GXPoint(0, 0), GXSize(width, height))).value_or(whole);
}

refcounted_ptr<FrameSurface> allocate_frame_surface(uint32_t width, uint32_t height) {
    static std::atomic<uint64_t> last_id{0};
    if (width == 0 || height == 0 || width > maximum_frame_side || height > maximum_frame_side) return {};
    auto bitmap = ::GXContext::makeBitmap(width, height, GXColorSpace::sRGB());
    if (!bitmap) return {};
    return refcounted_ptr<FrameSurface>::adopt(new FrameSurface(std::move(bitmap), ++last_id));
}

} // namespace QX::Presentation
