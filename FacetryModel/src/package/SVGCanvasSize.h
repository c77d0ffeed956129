#pragma once

// The canvas size of an SVG document, read from its root element alone: the
// root's width and height, each replaced by the view box's when it is below 1
// and the view box's is above 1. None when the bytes hold no <svg> root.
//
// This stands in for the SVG framework's canvas size until that framework reads
// whole documents; the asset code calls nothing else of SVG.

#include <cstdint>
#include <optional>
#include <span>

#include <GXGraphics/GXGeometry.h>

namespace facetry::detail {

std::optional<GXSize> svgCanvasSize(std::span<const std::uint8_t> data);

} // namespace facetry::detail
