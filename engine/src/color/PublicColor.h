#pragma once

// Public colours as the engine takes them: a public colour with its public colour space as
// the half-float colour fills, predicates and transforms hold (straight components, no
// headroom, none for an unknown space), and platform colours as public colours.

#include <Vantrel/QXColor.h>

#include "color/EnumConverters.h"
#include "color/FillColor.h"

#include <optional>

namespace QX {

inline std::optional<ColorSpace> engine_color_space(QXColorSpace space) {
    const auto byte = qx_color_space(space);
    return byte ? std::optional<ColorSpace>(ColorSpace(*byte)) : std::nullopt;
}

inline Fill::Color public_fill_color(QXColor c, QXColorSpace space) {
    return Fill::Color{
        half(c.red), half(c.green), half(c.blue), half(c.alpha), half(0.0f), half(0.0f), engine_color_space(space)};
}

inline constexpr QXColor clear_color = {0, 0, 0, 0};
inline constexpr QXColor white_color = {1, 1, 1, 1};

// The colour of the components (alpha last) in the platform space, in the target space
// (sRGB when the target names none).
QXColor color_from_components(const GXColorSpace& space, const double* components, QXColorSpace target);
QXColor color_from_gx_color(const GXColor& color, QXColorSpace target);

// Two gradient stops derived from a colour by a style (0-2; others give the colour twice),
// in the colour's space, with their locations.
bool color_gradient(QXColorSpace space, int32_t style, QXColor color, QXColor* colors, double* locations);

} // namespace QX
