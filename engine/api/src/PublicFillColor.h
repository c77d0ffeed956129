#pragma once

// A public colour with its public colour space as the half-float colour fills, predicates
// and transforms hold: straight components, no headroom, none for an unknown space.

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

} // namespace QX
