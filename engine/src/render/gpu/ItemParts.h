#pragma once

// What the GPU reads of a display list's items: the coverage and fill of each drawn kind,
// and the few facts about them the frame's planning turns on (blurs, gradient maps).

#include "coverage/Primitive.h"
#include "displaylist/Clip.h"
#include "displaylist/LayerItem.h"
#include "displaylist/fills/Custom.h"
#include "displaylist/fills/Gradient.h"
#include "displaylist/fills/Image.h"
#include "displaylist/fills/MeshGradient.h"
#include "displaylist/items/GenericClip.h"
#include "render/gpu/CoverageItemsGPU.h"

#include <optional>
#include <string>

namespace QX::GPURender {

using DisplayList::Item;
using DisplayList::Layer;
using DisplayList::LayerItem;
using PathClip = DisplayList::GenericClip<Coverage::Path>;
using PrimitiveClip = DisplayList::GenericClip<Coverage::Primitive>;

// An inverse primitive whose coverage is a stroke's outline: it is filled by the non-zero
// rule and inverted through the clip mask, not cut out of the pass's area.
bool inverse_stroke(const Coverage::Primitive& p);

// Generic items name their coverage and fill in their type word.
std::string describe_item(const Item& item);

// The coverage and fill of an item the GPU draws; none for the others.
struct ItemParts {
    const AffineTransform* transform = nullptr;
    const Coverage::Path* path = nullptr;
    const Coverage::Primitive* primitive = nullptr;
    const Fill::Color* color = nullptr;
    const Fill::Gradient* gradient = nullptr;
    const Fill::Image* image = nullptr;
    const Fill::MeshGradient* mesh = nullptr;
    const Fill::Custom* custom = nullptr;
    // Strokes, stroke objects, glyph runs, and paths and primitives drawn as a distance field.
    std::optional<CoverageItem> covered;
};

std::optional<ItemParts> parts_of(const Item& item);

// The gradient an item took into its fill from a gradient map of its alpha: the item is
// drawn as its coverage at its alpha in a task of its own, which its reader composites
// through the map, as the 2-D context maps the item's own pixels.
const Fill::Gradient* mapped_gradient(const Item& item);

// A clip by a stroked path, a stroke object, glyphs, or a path or primitive drawn as a
// distance field: its coverage is drawn as the item's would be, into the clip mask.
std::optional<CoverageItem> clip_coverage(const DisplayList::Clip& clip);

// The primitive of an item drawn through its blurred coverage: its fill painted over its
// area alone, then its sharp primitive blurred (and inverted for an inverse one) taken out
// as a mask, as the 2-D context fills through the blurred shape's mask. A colour that is
// not inverse is blurred with its pixels instead (item_blur); null for other items.
const Coverage::Primitive* coverage_blurred(const Item& item);

// A blurred primitive's blur in device pixels under the map from its space; 0 when it draws
// sharp (not blurred, or too little to blur). Such an item is drawn sharp and alone, its
// pixels blurred, then composited under its clips: the blur is linear, so blurring a
// colour's coverage and blurring the colour drawn through it agree.
float primitive_blur(const Coverage::Primitive& primitive, const AffineTransform& m);

float item_blur(const Item& item, const AffineTransform& base);

} // namespace QX::GPURender
