/*
 * Turns public colour modes into a storage depth and colour spaces, and those into pixel formats.
 * What content needs is gathered as a depth and headrooms merged with +=, and merge_depth raises a
 * mode's storage class to cover a need. The two format functions read the depth as it stands when
 * called, so needs have to be merged first. The same small numbers mean one thing as a need and
 * another as a storage class; merge_depth translates between them.
 */
#include "color/ColorMode.h"

#include "base/Precondition.h"
#include "color/EnumConverters.h"

#include <algorithm>
#include <cstdlib>

namespace QX {

namespace {

constexpr PixelFormat E(uint32_t n) { return engine_pixel_format(n); }

} // namespace

ColorDepth max_color_depth(ColorDepth a, ColorDepth b) {
    // Needs below 4 combine as bits: precision (1) with extended range (2) gives 3, where a
    // maximum would drop the precision. From 4 up the larger wins, so 3 with 4 gives 4, not 7.
    if ((a | b) < 4) return a | b;
    return std::max(a, b);
}

ColorDepth required_color_depth(float minimum, float maximum) {
    // The 0.001 slack absorbs rounding, so a maximum of 1.0005 still needs nothing. A range of
    // -0.5 to 1.2 needs 2, one reaching 2.0 needs 5, and a NaN bound fails both tests and gets 5.
    if (minimum + 0.001f >= 0 && maximum - 0.001f <= 1) return 0;
    if (minimum + 0.001f >= -0.752941f && maximum - 0.001f <= 1.25098f) return 2;
    return 5;
}

ColorDepth headroom_color_depth(float headroom) {
    if (headroom <= 1) return 0;
    // The limit is the extended range's upper bound in linear light: srgb_decode(1.25098) is about
    // 1.6689.
    if (headroom <= 1.66894436f) return 2;
    return 5;
}

ColorInfo& ColorInfo::operator+=(const ColorInfo& other) {
    depth = max_color_depth(depth, other.depth);
    headroom = std::max<float>(headroom, other.headroom);
    limited_headroom = std::max<float>(limited_headroom, other.limited_headroom);
    return *this;
}

std::optional<SimpleColorMode> simple_color_mode(QXColorMode mode) {
    static constexpr SimpleColorMode modes[simple_color_mode_count] = {
        {1, srgb_space, false, false},        {1, srgb_linear_space, false, false},
        {5, srgb_linear_space, false, true},  {0, srgb_space, false, false},
        {0, srgb_space, false, false},        {0, srgb_space, false, false},
        {0, srgb_linear_space, false, false}, {0, srgb_linear_space, false, false},
        {0, srgb_linear_space, false, false}, {1, srgb_space, true, false},
        {1, srgb_linear_space, true, false},  {5, srgb_space, false, true},
        {1, srgb_space, false, true},         {1, srgb_linear_space, false, true},
        {3, srgb_space, false, false},        {3, srgb_linear_space, false, false},
        {2, srgb_space, false, false},        {2, srgb_linear_space, false, false},
    };
    if (mode < simple_color_mode_count) return modes[mode];
    return std::nullopt;
}

ColorMode::ColorMode(QXColorMode mode) {
    if ((mode & color_mode_byte_mask) == composite_color_mode_tag) {
        const auto component_byte = (mode >> color_mode_component_shift) & color_mode_byte_mask;
        // A component or space byte without a match leaves the member defaults, depth 1 and sRGB.
        if (const auto component = qx_color_component(static_cast<QXColorComponent>(component_byte))) {
            depth = *component;
        }
        const auto space_byte = (mode >> color_mode_space_shift) & color_mode_byte_mask;
        if (const auto space = qx_color_space(static_cast<QXColorSpace>(space_byte))) {
            color_space = ColorSpace(*space);
            // Blending works in the space's primaries (gray in sRGB's) with a linear or sRGB curve.
            uint8_t primaries = color_space.primaries();
            if (primaries == ColorSpace::gray) primaries = ColorSpace::srgb;
            uint8_t transfer = color_space.transfer_fn();
            // pixel_format's precondition relies on this reduction: Rec. 2100 PQ (0x23) keeps its
            // primaries but works with transfer 1.
            if (transfer != 0 && transfer != 1) transfer = 1;
            working_color_space = ColorSpace::make(primaries, transfer);
        }
        return;
    }
    if (mode == invalid_color_mode) std::abort();
    if (const auto simple = simple_color_mode(mode)) {
        depth = simple->depth;
        working_color_space = color_space = simple->working;
        flags = simple->alpha_only ? alpha_only_flag : 0;
    }
}

// Translates a need into a storage class and never lowers the depth. An sRGB target at 1 given
// need 2 goes to 3, a wide-gamut one only to 2, and a target already at 5 stays there.
void ColorMode::merge_depth(ColorDepth needed) {
    ColorDepth asked = 0;
    switch (needed) {
    case 1: asked = 2; break;
    case 2:
    case 3: asked = working_color_space.wide_gamut() ? 2 : 3; break;
    case 4:
    case 5: asked = 5; break;
    default: break;
    }
    depth = std::max(depth, asked);
}

PixelFormat ColorMode::pixel_format(DeviceFamily device, uint32_t format_flags, uint32_t* surface_flags) const {
    const auto transfer = working_color_space.transfer_type();
    if (transfer != ColorSpace::linear_transfer && transfer != ColorSpace::srgb_transfer) {
        precondition_failure("working color space must use either sRGB or Linear gamma");
    }
    const bool L = transfer == ColorSpace::linear_transfer;
    const bool a = format_flags & alpha_request;
    const uint32_t s = format_flags & surface_kind_requests;
    const ColorDepth d = depth;
    const uint32_t G = device.value_or(0);
    if (surface_flags) *surface_flags = 0;

    if (alpha_only()) {
        if (surface_flags) *surface_flags = single_channel_surface;
        return 10;
    }
    if (color_space.primaries() == ColorSpace::gray) {
        if (d >= 2 && d <= 5) return a ? E(19) : E(18);
        if (d <= 1) return a ? (L ? E(17) : E(16)) : (L ? E(15) : E(14));
    }
    if (format_flags & shared_request) {
        // PQ and HLG can only be seen in color_space, since the working space has been reduced to
        // a linear or sRGB curve.
        const auto target = color_space.transfer_type();
        if (target == ColorSpace::pq_transfer || target == ColorSpace::hlg_transfer || d == 4) return E(13);
    }
    if (d == 0 && !a) {
        if (s == readback_request) return L ? E(5) : 43;
        if (s == presentation_request) return G >= 3 ? (L ? E(4) : 40) : (L ? E(5) : 43);
        return L ? 81 : 80;
    }
    if (d == 1 && !a) {
        if (s == readback_request) return L ? E(2) : E(1);
        // Without a device G is 0, so the family test sends such callers to the common formats
        // below.
        if (s == presentation_request && device && !(format_flags & no_planar_request) && G >= 3) return L ? 523 : 542;
        return L ? 81 : 80;
    }
    if (d <= 1) return L ? 81 : 80;
    if (d == 2 && !a) return L ? 628 : 94;
    // Depth 2 gets here only with alpha, as the line above took the rest. Depths 4 and 5, read
    // back, older families and a missing device end at 115.
    if (device && d <= 3 && !(format_flags & readback_request) && G >= 3) {
        if (!a) return L ? 555 : 554;
        return L ? 551 : 550;
    }
    return 115;
}

// Unlike pixel_format, this ignores alpha-only and gray modes and takes no requests; depths 2 and
// 3 share a format.
PixelFormat ColorMode::layer_format(DeviceFamily device) const {
    const bool L = working_color_space.transfer_type() == ColorSpace::linear_transfer;
    if (depth <= 1) return L ? 81 : 80;
    if (depth == 2 || depth == 3) return device && *device >= 3 ? (L ? 551 : 550) : 115;
    return 115;
}

} // namespace QX
