#pragma once

// Draws analytic primitives (rectangles, rounded rectangles, ellipses and lines, their
// strokes and inverses, and the infinite plane) with the device's primitive programs: one
// draw of the primitive's mesh, and one of its solid interior where its mesh has one; filled
// with a colour, a gradient, an image or a texture drawn for the fill, or as coverage alone
// into the clip mask. The primitive sets its own
// globals, type, mesh and bounds (Coverage::Primitive::set_globals); the fill's record
// follows the globals in the draw's parameters.

#include "color/FillColor.h"

namespace QX::Fill {
struct Gradient;
struct Image;
} // namespace QX::Fill
#include "coverage/Primitive.h"

namespace QX::GPURender {

// Draws the primitive under m filled with the colour (its alpha the item's already), with
// the clip mask when clipped, in a blend mode the device blends with fixed factors; true
// when it is drawn (or nothing of it needs drawing), false when the programs do not draw
// such a primitive, which then goes by another route (corners of other kinds or uneven
// radii, shapes drawn soft or as alpha, strokes of stretched shapes).
bool render_primitive(RenderPass& pass, const AffineTransform& m, const Coverage::Primitive& primitive,
                      const Fill::Color& color, bool clipped, uint8_t blend);

// The same with a gradient at the item's alpha.
bool render_primitive(RenderPass& pass, const AffineTransform& m, const Coverage::Primitive& primitive,
                      const Fill::Gradient& gradient, bool clipped, float alpha, uint8_t blend);

// The same with an image fill at the item's alpha, sampled from its texture (the frame's
// for the fill).
bool render_primitive(RenderPass& pass, const AffineTransform& m, const Coverage::Primitive& primitive,
                      const Fill::Image& image, const Texture* texture, bool clipped, float alpha, uint8_t blend);

// The same with a texture the caller bound to slot 0 and whose image globals it bound as
// the fill's, drawn pixel for pixel at their alpha (the target a mesh gradient or custom
// fill was drawn into); fill_state is theirs.
bool render_primitive(RenderPass& pass, const AffineTransform& m, const Coverage::Primitive& primitive,
                      RenderState fill_state, bool clipped, uint8_t blend);

// Whether the programs draw the primitive under m in the blend mode (or find nothing of it
// to draw), as the calls above would.
bool primitive_programs_take(const RenderPass& pass, const AffineTransform& m, const Coverage::Primitive& primitive,
                             uint8_t blend);

// Draws the primitive's coverage under m, by the alpha, into the coverage target as the
// blend mode says (the clip modes into the clip mask); true and false as render_primitive.
bool render_primitive_coverage(RenderPass& pass, const AffineTransform& m, const Coverage::Primitive& primitive,
                               float alpha, uint8_t blend);

} // namespace QX::GPURender
