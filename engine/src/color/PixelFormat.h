#pragma once

// The engine's knowledge of pixel storage: traits of every GPU pixel format it meets,
// its own emulated formats (bit 31 set), shared-surface four-character codes and the
// depth and stencil formats.

#include "color/ColorSpace.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace QX {

using PixelFormat = uint32_t;

// The engine's own formats carry this bit above their number.
inline constexpr PixelFormat engine_pixel_format_bit = 0x80000000u;
inline constexpr PixelFormat engine_pixel_format(uint32_t n) { return engine_pixel_format_bit | n; }
inline constexpr uint32_t engine_pixel_format_number(PixelFormat format) { return format & ~engine_pixel_format_bit; }

// The formats the engine's own code chooses or tests by name; the full list lives in the
// format table, whose numbers are the platform's stored form.
namespace PixelFormats {
enum : PixelFormat {
    a8_unorm = 1, // the one format that holds alpha only
    r8_unorm = 10,
    ycbcr8_420_2p = 500,
    ycbcr8_422_2p = 502,
    ycbcr8_444_2p = 503,
    ycbcr8_420_2p_srgb = 520,
    ycbcr8_422_2p_srgb = 522,
    ycbcr8_444_2p_srgb = 523,
    // A second 4:2:0 and 4:2:2 pair that the table carries without names of their own.
    ycbcr8_420_2p_variant = 540,
    ycbcr8_422_2p_variant = 541,
    rgb8_3p = 542,
    bgr10_xr_a8_2p = 550,
    bgr10_xr_a8_2p_srgb = 551,
    // The engine's three-channel formats, stored three elements to a pixel.
    engine_rgb8_unorm = engine_pixel_format(1),
    engine_rgb8_srgb = engine_pixel_format(2),
    engine_rgb16_float = engine_pixel_format(3),
};
} // namespace PixelFormats

enum PixelFormatFlag : uint8_t {
    pixel_alpha = 0x01,
    pixel_float = 0x02,
    pixel_precise = 0x04,    // more than eight bits per channel
    pixel_extended = 0x08,   // extended-range fixed point
    pixel_srgb = 0x10,       // the GPU decodes on read and encodes on write
    pixel_views = 0x20,      // admits texture views
    pixel_not_native = 0x40, // emulated, or packed 16-bit needing a custom surface
    pixel_planar = 0x80,     // planar or subsampled video layout
};

struct PixelFormatTraits {
    PixelFormat format;
    uint8_t flags;
    uint8_t bytes_per_pixel;
    uint8_t bytes_per_pixel_all_planes;
    uint8_t least_gpu_family;
    uint8_t least_desktop_family_level;
    uint8_t least_filtering_family; // 255: never filtered
    uint32_t four_cc;
    PixelFormat srgb_twin;
    PixelFormat linear_twin;
    PixelFormat blur_format;         // 0: the format itself
    PixelFormat four_channel_format; // 0: the format itself
};

constexpr uint32_t four_cc(const char (&code)[5]) {
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) | (uint32_t(uint8_t(code[2])) << 8) |
           uint32_t(uint8_t(code[3]));
}

const PixelFormatTraits& pixel_format_traits(PixelFormat format);
// The GPU formats' records (141), sorted by format.
std::span<const PixelFormatTraits> gpu_pixel_format_table();
uint32_t pixel_format_bytes_per_pixel(PixelFormat format);
bool pixel_formats_support_view_copy(PixelFormat a, PixelFormat b);
uint8_t pixel_format_required_component(PixelFormat format);
uint8_t pixel_format_required_depth(PixelFormat format);
const char* pixel_format_name(PixelFormat format);

// Channel mapping of a texture view: 0 rgba, 1 rgb1, 2 rrrr, 3 rrr1, 4 rrrg.
using PixelSwizzle = uint8_t;

enum FourCCFlag : uint32_t {
    fourcc_srgb = 0x001,
    fourcc_video = 0x002,
    fourcc_extended_range = 0x004,
    fourcc_swizzles = 0x008,
    fourcc_alpha_mask = 0x010,
    fourcc_opaque = 0x020,
    fourcc_srgb_r8 = 0x040,
    fourcc_video_570 = 0x080,
    fourcc_video_580 = 0x100,
};

// The GPU format for a surface's code, 0 when not supported; the outputs tell whether its
// alpha is to be ignored, the colour space its texels read in, and the view swizzle.
PixelFormat pixel_format_from_four_cc(uint32_t code, uint32_t flags, bool* opaque, ColorSpace* color_space,
                                      PixelSwizzle* swizzle);

// The surface codes accepted for a device of the GPU family (the process-wide list is
// made once, for the shared default device).
std::span<const uint32_t> xsurface_pixel_formats();
std::span<const uint32_t> xsurface_pixel_formats_for_family(uint32_t family);

enum class DepthStencilFormat : uint8_t { none = 0, stencil = 1, depth = 2, depth_stencil = 3 };
PixelFormat depth_stencil_pixel_format(DepthStencilFormat format);
bool depth_stencil_format_has_depth(DepthStencilFormat format);
bool depth_stencil_format_has_stencil(DepthStencilFormat format);

} // namespace QX
