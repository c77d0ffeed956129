#pragma once

// What a render target provides (colour mode) and what content needs of it (colour
// information), and the pixel formats that follow.

#include "base/Half.h"
#include "color/ColorSpace.h"
#include "color/PixelFormat.h"

#include <Vantrel/QXColor.h>

#include <cstdint>
#include <optional>

namespace QX {

// As storage class: 0 low, 1 eight bits, 2 ten bits, 3 ten-bit extended, 4 sixteen-bit,
// 5 half float. As need: 0 nothing, 1 precision, 2 extended range, 3 both, 4 and 5 half float.
using ColorDepth = uint8_t;

ColorDepth max_color_depth(ColorDepth a, ColorDepth b);
ColorDepth required_color_depth(float minimum, float maximum);
ColorDepth headroom_color_depth(float headroom);

struct ColorInfo {
    ColorDepth depth = 0;
    half headroom = half(0.0f);
    half limited_headroom = half(0.0f);
    ColorInfo& operator+=(const ColorInfo& other);
};

// The GPU family of the device a format is chosen for; none without a device.
using DeviceFamily = std::optional<uint32_t>;

struct ColorMode {
    ColorDepth depth = 1;
    ColorSpace working_color_space = srgb_space;
    ColorSpace color_space = srgb_space;
    enum Flag : uint8_t { alpha_only_flag = 1 };
    uint8_t flags = 0;

    ColorMode() = default;
    explicit ColorMode(QXColorMode mode);

    bool alpha_only() const { return flags & alpha_only_flag; }
    void merge_depth(ColorDepth needed);
    // What a caller asks of a render target's format. The surface kinds (presentation,
    // read back, other) each take formats of their own.
    enum FormatRequest : uint32_t {
        alpha_request = 0x01,        // an alpha channel is needed
        presentation_request = 0x02, // a target the display presents
        no_planar_request = 0x04,    // no planar formats
        readback_request = 0x08,     // an image the CPU reads back
        other_surface_request = 0x10,
        shared_request = 0x20, // the target is shared with a compositor
        surface_kind_requests = presentation_request | readback_request | other_surface_request,
    };
    // What pixel_format tells of the surface it chose.
    enum SurfaceFlag : uint32_t { single_channel_surface = 0x04 };
    PixelFormat pixel_format(DeviceFamily device, uint32_t flags, uint32_t* surface_flags = nullptr) const;
    PixelFormat layer_format(DeviceFamily device) const;
};

// The public colour mode: a simple mode 0-17, or a composite of a colour component and a
// colour space (0x80 | component << 8 | space << 16); -1 is no mode at all.
inline constexpr QXColorMode simple_color_mode_count = 18;
inline constexpr QXColorMode composite_color_mode_tag = 0x80, color_mode_byte_mask = 0xFF;
inline constexpr unsigned color_mode_component_shift = 8, color_mode_space_shift = 16;
inline constexpr QXColorMode invalid_color_mode = 0xFFFFFFFFu;

// The simple public modes and their columns.
struct SimpleColorMode {
    ColorDepth depth;
    ColorSpace working;
    bool alpha_only;
    bool extended_range;
};
std::optional<SimpleColorMode> simple_color_mode(QXColorMode mode);

} // namespace QX
