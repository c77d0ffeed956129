#pragma once

// The colour filters and the projection effect over the pixels of a context's offscreen
// bitmap, as the layer filters and effects draw them on the processor.

#include "color/FillColor.h"
#include "geometry/Geometry.h"

#include <array>
#include <cstdint>

namespace QX {
class GXContext;
struct ColorMatrix;
} // namespace QX

namespace QX::Filter {

// Colour matrix over a colour bitmap; premultiplied says the matrix works on premultiplied
// components, else pixels are unpremultiplied around it.
void apply_color_matrix(GXContext& context, const QX::ColorMatrix& matrix, bool premultiplied);
// Every pixel becomes the table entry (packed 0xAARRGGBB) its component (0 red, 1 green,
// 2 blue, 3 alpha) selects.
void apply_component_lut(GXContext& context, uint8_t component, const uint32_t table[256]);
// Tints a colour bitmap by the cubic curve (four control values over 0..1) of each pixel's
// luminance: the tint's colour replaces the pixel's in proportion to its alpha and the
// curve's value; alpha stays.
void apply_luminance_curve(GXContext& context, const std::array<float, 4>& curve, const Fill::Color& tint);
// Maps each colour component through its own cubic curve (red, green, blue, alpha), on
// unpremultiplied colour unless premultiplied is set.
void apply_rgba_curves(GXContext& context, const std::array<std::array<float, 4>, 4>& curves, bool premultiplied);
// Moves the pixels so that what lay at p (user space) lands at p x matrix; rect is the area
// the layer covers.
void apply_projection_matrix(GXContext& context, const Rect& rect, const ProjectionMatrix& matrix);

} // namespace QX::Filter
