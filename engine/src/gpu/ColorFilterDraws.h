#pragma once

// The single-pass colour filters of a layer on the GPU: a colour matrix, reduced to the
// cheapest of its programs, a luminance curve with its tint, and per-channel curves. Each
// is one quad over the layer that replaces its pixels (the filter-colour program, the
// variant in bits 5-7 of the fill bits).

#include "color/ColorMatrix.h"
#include "gpu/MultipassFilter.h"

#include <array>

namespace QX::Filter {

namespace ColorVariant {
enum : uint32_t {
    diagonal = 0,
    alpha_multiply = 1,
    full_no_alpha = 2,
    full_offset = 3,
    full = 4,
    luminance_curve = 5,
    rgba_curves = 6,
};
}
// Fill bit 3: the colour is unpremultiplied around the function (and premultiplied again).
inline constexpr uint32_t color_unpremultiply_bit = 8;
inline constexpr uint32_t color_variant_shift = 5;
inline constexpr uint32_t color_variant(RenderState state) {
    return uint32_t(state >> (fill_state_shift + color_variant_shift)) & 7;
}
inline constexpr bool color_unpremultiplies(RenderState state) {
    return (state >> fill_state_shift) & color_unpremultiply_bit;
}

// A one-pass filter's draw over rect of the target, reading source pixel for pixel from
// source_origin (at rect's origin): the mapping and the clamp in words 0-7, the filter's
// own words from 8.
FilterDraw pixel_filter_draw(Bounds rect, Int2 source_origin, const Texture* source);

// The cheapest program for the matrix: diagonal, alpha multiply, or one of the full forms.
uint32_t color_matrix_variant(const QX::ColorMatrix& matrix, bool premultiplied);

// A colour matrix over rect of the target, reading source at source_origin (the layer);
// premultiplied: the matrix works on premultiplied colour.
FilterDraw color_matrix_draw(const QX::ColorMatrix& matrix, bool premultiplied, Bounds rect, Int2 source_origin,
                             const Texture* source);
// The cubic curve (four control values) of each pixel's luminance tints the pixel with the
// colour (red, green, blue, alpha, for the working space) in proportion.
FilterDraw luminance_curve_draw(const std::array<float, 4>& curve, const std::array<float, 4>& tint, Bounds rect,
                                Int2 source_origin, const Texture* source);
// A cubic curve per channel (red, green, blue, alpha).
FilterDraw rgba_curves_draw(const std::array<std::array<float, 4>, 4>& curves, bool premultiplied, Bounds rect,
                            Int2 source_origin, const Texture* source);

// The polynomial coefficients (a, b, c, d) of the cubic with the control values, evaluated as
// ((a t + b) t + c) t + d.
std::array<float, 4> curve_coefficients(const std::array<float, 4>& p);

} // namespace QX::Filter
