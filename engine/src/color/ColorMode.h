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
    // flags: 0x01 an alpha channel is needed, 0x02/0x08/0x10 surface kinds, 0x04 no
    // planar formats, 0x20 the target is shared with a compositor.
    PixelFormat pixel_format(DeviceFamily device, uint32_t flags, uint32_t* surface_flags = nullptr) const;
    PixelFormat layer_format(DeviceFamily device) const;
};

// The simple public modes 0-17 and their columns.
struct SimpleColorMode {
    ColorDepth depth;
    ColorSpace working;
    bool alpha_only;
    bool extended_range;
};
std::optional<SimpleColorMode> simple_color_mode(QXColorMode mode);

} // namespace QX
