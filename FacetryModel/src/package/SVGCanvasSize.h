#pragma once

// The canvas size of an SVG asset as the SVG framework reads it: the root's width and
// height, each replaced by the view box's when it is below 1 and the view box's is above 1.
// None when the bytes do not read as SVG.

#include <cstdint>
#include <optional>
#include <span>

#include <GXGraphics/GXGeometry.h>

namespace facetry::detail {

std::optional<GXSize> svgCanvasSize(std::span<const std::uint8_t> data);

} // namespace facetry::detail
