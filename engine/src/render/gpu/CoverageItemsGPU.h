#pragma once

// The items whose coverage the GPU frame draws apart from paths and primitives: stroked
// paths and stroke objects (lines, or particles stamping the object's image from its texture
// in the device's cache) through the stroke renderer, small glyph runs through their glyphs'
// masks and larger ones through their outlines (all glyphs of a run in one coverage, so that
// overlapping glyphs cover once), runs drawn as a distance field through one mask of their
// ramped coverage, as are paths and primitives drawn as a distance field. Each is painted
// with the fill's paint over its coverage, as a filled path is.

#include "coverage/PathRenderer.h"
#include "displaylist/fills/Gradient.h"
#include "displaylist/fills/Image.h"
#include "geometry/Geometry.h"

#include <optional>
#include <string>

namespace QX {
namespace Coverage {
class Path;
struct Primitive;
class Stroke;
class CustomStroke;
class Glyphs;
} // namespace Coverage
namespace DisplayList {
class Item;
}
} // namespace QX

namespace QX::GPURender {

// One such item's transform, coverage (one of the five) and fill (one of the three).
struct CoverageItem {
    const AffineTransform* transform = nullptr;
    const Coverage::Stroke* stroke = nullptr;
    const Coverage::CustomStroke* stroke_object = nullptr;
    const Coverage::Glyphs* glyphs = nullptr;
    // Only those drawn as a distance field (drawn_as_distance).
    const Coverage::Path* path = nullptr;
    const Coverage::Primitive* primitive = nullptr;
    const Fill::Color* color = nullptr;
    const Fill::Gradient* gradient = nullptr;
    const Fill::Image* image = nullptr;
    // A particle stroke object's image as the device's texture cache holds it, prepared with
    // the frame's images before any pass begins; null draws no particles.
    const Texture* particle_image = nullptr;
};

// Whether the path or primitive is drawn as a mask of its distance ramp: one in a distance
// mode, except the infinite and empty primitives, which the 2-D context fills or clips to as
// they are whatever their mode.
bool drawn_as_distance(const Coverage::Path& path);
bool drawn_as_distance(const Coverage::Primitive& primitive);

// The item's parts when it is one of these items with a colour, gradient or image fill.
std::optional<CoverageItem> coverage_item(const DisplayList::Item& item);

// Why the item's coverage has no GPU path (the fill is judged apart); empty when it has.
std::string unsupported_coverage(const CoverageItem& item);

// Why the item's coverage cannot be drawn under m (its space to the frame's pixels), which
// the frame must know before it draws anything; empty when it can. A coverage drawn as a
// distance field works its ramp out in tiles of the pass, each over a bitmap reaching as
// far beyond the tile as the ramp does: a ramp that reaches so far that not even the
// smallest tile's bitmap stays within bounds cannot be.
std::string undrawable_coverage(const CoverageItem& item, const AffineTransform& m);

// Whether the run under the transform is drawn from glyph masks: antialiased text with
// sub-pixel quantisation whose em covers at most the mask area limit (the switch
// QX_MAX_GLYPH_MASK_AREA) in square pixels; other runs are drawn from their outlines.
bool draws_glyph_masks(const Coverage::Glyphs& run, const AffineTransform& m);

// Draws the item's coverage under the transform with the paint, in the blend mode the
// paint draws with.
void draw_coverage(RenderPass& pass, const CoverageItem& item, const AffineTransform& m, Path::Renderer::Paint& paint,
                   uint8_t blend);

} // namespace QX::GPURender
