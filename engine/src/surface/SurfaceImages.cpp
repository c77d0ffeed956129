// The GPU renderer's reader of the surfaces image fills show: an engine surface through
// its own texture on the device, a shared surface through its pixels.

#include "gpu/SurfaceImages.h"
#include "surface/Surface.h"
#include "surface/XSurface.h"

#include <cstdint>

namespace QX {

namespace {

Vulkan::Image* engine_surface_texture(const void* object, Vulkan::Device& device) {
    // The surface makes its texture on first use and keeps it until its pixels change.
    return const_cast<Surface*>(static_cast<const Surface*>(object))->texture(&device);
}

std::optional<SurfacePixels> shared_surface_pixels(const void* object) {
    const auto* surface = static_cast<const XSurface*>(object);
    // Four 8-bit channels, blue or red first.
    constexpr PixelFormat bgra8 = 80, rgba8 = 70;
    const PixelFormat format = surface->pixel_format();
    if ((format != bgra8 && format != rgba8) || !surface->base_address() || surface->width() == 0 ||
        surface->height() == 0 || surface->bytes_per_row() > UINT32_MAX)
        return std::nullopt;
    surface->retain();
    SurfacePixels pixels;
    pixels.pixels =
        std::span<const uint8_t>(surface->base_address(), size_t(surface->bytes_per_row()) * surface->height());
    pixels.width = surface->width();
    pixels.height = surface->height();
    pixels.bytes_per_row = uint32_t(surface->bytes_per_row());
    pixels.bgra = format == bgra8;
    pixels.id = surface->id();
    pixels.keep =
        std::shared_ptr<const void>(surface, [](const void* p) { static_cast<const XSurface*>(p)->release(); });
    return pixels;
}

const bool registered = [] {
    set_surface_image_reader(SurfaceImageReader{engine_surface_texture, shared_surface_pixels});
    return true;
}();

} // namespace

} // namespace QX
