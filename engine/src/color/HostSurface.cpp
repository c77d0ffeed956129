/*
 * Works out how a pixel format is laid out in memory and allocates surfaces with that layout.
 * surface_layout is pure arithmetic: it picks one buffer or two planes, aligns rows and sizes, and
 * returns nothing if a step overflows. create_xsurface takes the allocation size from it, obtains
 * aligned memory and hands that to a HostSurface, which frees it on destruction.
 */
#include "color/HostSurface.h"

#include <cstdlib>
#include <new>

namespace QX {

namespace {

// Rounds up to a multiple: 65 with alignment 64 gives 128, and 0 stays 0. The test comes first
// because the addition could wrap. The alignment must not be 0; on failure the result is not
// written.
bool align_up(uint64_t value, uint64_t alignment, uint64_t& result) {
    if (value > UINT64_MAX - (alignment - 1)) return false;
    result = (value + alignment - 1) / alignment * alignment;
    return true;
}

// The builtin returns true on overflow, so the negation makes true mean success. After a failure
// the result holds a wrapped value and must not be used.
bool checked_multiply(uint64_t a, uint64_t b, uint64_t& result) { return !__builtin_mul_overflow(a, b, &result); }

struct PlaneShape {
    uint32_t width, height, bytes_per_element;
};

// Aligns the row first and multiplies by the height afterwards, so padding is counted for each
// row. The plane is written only once all steps have succeeded.
bool make_plane(const PlaneShape& shape, uint64_t offset, SurfacePlane& plane) {
    uint64_t row = 0, rows = 0, size = 0;
    if (!checked_multiply(shape.bytes_per_element, shape.width, row)) return false;
    if (!align_up(row, surface_row_alignment, row)) return false;
    if (!checked_multiply(shape.height, row, rows)) return false;
    if (!align_up(rows, surface_size_alignment, size)) return false;
    plane = {shape.width, shape.height, shape.bytes_per_element, 1, row, offset, size};
    return true;
}

} // namespace

std::optional<SurfaceLayout> surface_layout(PixelFormat format, uint32_t width, uint32_t height, uint32_t flags) {
    SurfaceLayout layout;
    layout.width = width;
    layout.height = height;
    layout.pixel_size_casting = flags & surface_casting_allowed;
    const auto& traits = pixel_format_traits(format);
    if (flags & surface_alpha_only) {
        layout.four_cc = format == PixelFormats::r8_unorm ? four_cc("A008") : 0;
    } else {
        layout.four_cc = traits.four_cc;
    }

    // Rounds up so that an odd last column or row keeps its chroma sample: 5 gives 3. Adding 1
    // before halving would wrap at the largest width.
    const uint32_t half_width = width / 2 + width % 2, half_height = height / 2 + height % 2;
    PlaneShape shapes[2];
    switch (format) {
    case PixelFormats::ycbcr8_420_2p:
    case PixelFormats::ycbcr8_420_2p_srgb:
    case PixelFormats::ycbcr8_420_2p_variant:
        shapes[0] = {width, height, 1};
        // Chroma is halved in both directions with two bytes per element, so a 5 x 5 image has a 3
        // x 3 second plane.
        shapes[1] = {half_width, half_height, 2};
        break;
    case PixelFormats::ycbcr8_422_2p:
    case PixelFormats::ycbcr8_422_2p_srgb:
    case PixelFormats::ycbcr8_422_2p_variant:
        shapes[0] = {width, height, 1};
        shapes[1] = {half_width, height, 2};
        break;
    case PixelFormats::ycbcr8_444_2p:
    case PixelFormats::ycbcr8_444_2p_srgb:
    case PixelFormats::rgb8_3p:
        shapes[0] = {width, height, 1};
        shapes[1] = {width, height, 2};
        break;
    case PixelFormats::bgr10_xr_a8_2p:
    case PixelFormats::bgr10_xr_a8_2p_srgb:
        shapes[0] = {width, height, 4};
        shapes[1] = {width, height, 1};
        break;
    default: {
        // One buffer; the three-channel engine formats are stored three times as wide.
        uint32_t element_width = width;
        uint32_t bytes = traits.bytes_per_pixel;
        if (format == PixelFormats::engine_rgb8_unorm || format == PixelFormats::engine_rgb8_srgb) {
            // Each channel counts as an element: a width of 100 becomes 300 elements of one byte,
            // while layout.width stays 100.
            bytes = 1;
            if (__builtin_mul_overflow(width, 3u, &element_width)) return std::nullopt;
        } else if (format == PixelFormats::engine_rgb16_float) {
            bytes = 2;
            if (__builtin_mul_overflow(width, 3u, &element_width)) return std::nullopt;
        }
        // Without a size per pixel there is no single-buffer layout to compute.
        if (bytes == 0) return std::nullopt;
        SurfacePlane single;
        if (!make_plane({element_width, height, bytes}, 0, single)) return std::nullopt;
        layout.bytes_per_element = bytes;
        layout.bytes_per_row = single.bytes_per_row;
        layout.allocation_size = single.size;
        return layout;
    }
    }
    layout.plane_count = 2;
    if (!make_plane(shapes[0], 0, layout.planes[0])) return std::nullopt;
    // The second plane starts where the first one's aligned size ends.
    if (!make_plane(shapes[1], layout.planes[0].size, layout.planes[1])) return std::nullopt;
    if (__builtin_add_overflow(layout.planes[0].size, layout.planes[1].size, &layout.allocation_size)) {
        return std::nullopt;
    }
    // Describes the first plane only; row strides and the second plane's element size are found in
    // the planes.
    layout.bytes_per_element = shapes[0].bytes_per_element;
    return layout;
}

HostSurface::~HostSurface() { std::free(memory_); }

HostSurface* create_xsurface(PixelFormat format, uint32_t width, uint32_t height, uint32_t flags) {
    // Linux has no compositor-provided default surface, so every surface is made here.
    const auto layout = surface_layout(format, width, height, flags);
    // A zero width or height yields a valid layout of size 0, which is turned away here.
    if (!layout || layout->allocation_size == 0) return nullptr;
    // std::aligned_alloc expects a size that is a multiple of the alignment. make_plane rounds
    // each plane's size that way, and the sum of two such sizes keeps the property. The memory is
    // not initialised.
    void* memory = std::aligned_alloc(surface_size_alignment, layout->allocation_size);
    if (!memory) return nullptr;
    auto* surface = new (std::nothrow) HostSurface(format, *layout, static_cast<uint8_t*>(memory));
    // Ownership passes to the surface only if it was created; otherwise the memory has to be freed
    // here.
    if (!surface) std::free(memory);
    return surface;
}

} // namespace QX
