/*
 * Tells whether the numbers recorded for an item can be drawn, and Layer::render_items skips the
 * items that fail. An item's bounds and clip chain are tested first, then, for generic items of a
 * path or a primitive, the transform, coverage and fill. Bounds must also stay within a coordinate
 * limit, while the other values need only be finite. The typed helpers answer with an optional,
 * where none means the object is of another type and so says nothing about its numbers.
 */
#include "displaylist/FiniteGeometry.h"

#include "coverage/PathCoverage.h"
#include "coverage/Primitive.h"
#include "displaylist/Clip.h"
#include "displaylist/items/GenericClip.h"
#include "displaylist/items/GenericItem.h"
#include "path/Callbacks.h"
#include "path/Elements.h"

#include <cmath>

namespace QX::DisplayList {

namespace {

bool finite(float v) { return std::isfinite(v); }
bool finite(double v) { return std::isfinite(v); }

bool finite(const Rect& r) { return finite(r.origin.x) && finite(r.origin.y) && finite(r.size.x) && finite(r.size.y); }

// Beyond 2^24 units floats hold no whole units, and the GPU's rasteriser holds no positions
// long before: bounds reaching further are as unusable as infinite ones. The infinite
// rectangle of an inverse or infinite coverage is a bound of its own.
constexpr float farthest_coordinate = 16777216.0f;

// Both edges are tested, not just the origin: an origin of 16777000 with a size of 500 ends at
// 16777500, past the limit, and is refused.
bool usable(const Rect& r) {
    if (!finite(r)) return false;
    if (r.is_infinite() || r.is_empty()) return true;
    return std::fabs(r.origin.x) <= farthest_coordinate && std::fabs(r.origin.y) <= farthest_coordinate &&
           std::fabs(r.origin.x + r.size.x) <= farthest_coordinate &&
           std::fabs(r.origin.y + r.size.y) <= farthest_coordinate;
}

// No transform counts as finite.
bool finite(const AffineTransform* m) {
    return !m || (finite(m->a) && finite(m->b) && finite(m->c) && finite(m->d) && finite(m->tx) && finite(m->ty));
}

bool finite(const Coverage::Primitive& p) {
    return finite(p.origin.x) && finite(p.origin.y) && finite(p.size.x) && finite(p.size.y) && finite(p.radii[0]) &&
           finite(p.radii[1]) && finite(p.radii[2]) && finite(p.radii[3]) && finite(p.x_scale) &&
           finite(p.line_width) && finite(p.amount);
}

bool finite(const Coverage::Path& coverage) {
    // The callback captures nothing, so the result travels through its context pointer. It is only
    // ever cleared, and a path without elements stays finite.
    bool all = true;
    Path::call_apply(coverage.path(), &all, [](void* context, QXPathElement kind, const double* values, const void*) {
        const uint8_t count = Path::argument_count(kind);
        for (uint8_t i = 0; i < count; ++i)
            if (!std::isfinite(values[i])) {
                *static_cast<bool*>(context) = false;
                return false;
            }
        return true;
    });
    return all;
}

template <typename F>
bool finite_fill(const F&) {
    return true;
}
// Must stand before finite_generic, whose use of the template would otherwise instantiate the
// general version that accepts everything.
template <>
bool finite_fill(const Fill::Gradient& g) {
    return finite(g.start.x) && finite(g.start.y) && finite(g.end.x) && finite(g.end.y) && finite(g.r0) &&
           finite(g.r1) && finite(g.transform);
}

template <typename C, typename F>
std::optional<bool> finite_generic(const Item& item) {
    const auto* generic = dynamic_cast<const GenericItem<C, F>*>(&item);
    if (!generic) return std::nullopt;
    return finite(generic->transform) && finite(generic->coverage) && finite_fill(generic->fill);
}

template <typename C>
std::optional<bool> finite_coverage(const Item& item) {
    // Tests whether an answer is present, not its value, so a false from the matching fill type is
    // returned rather than passed over.
    for (const std::optional<bool> found :
         {finite_generic<C, Fill::Color>(item), finite_generic<C, Fill::Gradient>(item),
          finite_generic<C, Fill::Image>(item), finite_generic<C, Fill::MeshGradient>(item),
          finite_generic<C, Fill::Custom>(item)})
        if (found) return found;
    return std::nullopt;
}

template <typename C>
std::optional<bool> finite_clip(const Clip& clip) {
    const auto* generic = dynamic_cast<const GenericClip<C>*>(&clip);
    if (!generic) return std::nullopt;
    return finite(generic->transform) && finite(generic->coverage);
}

} // namespace

bool has_finite_geometry(const ClipNode* chain) {
    for (const ClipNode* node = chain; node; node = node->parent) {
        const Clip* clip = node->clip();
        // A node without a clip is skipped, but its ancestors are still tested.
        if (!clip) continue;
        if (!usable(clip->bounds)) return false;
        // Clips of other coverages give none here and are judged by their bounds alone.
        if (const std::optional<bool> path = finite_clip<Coverage::Path>(*clip); path && !*path) return false;
        if (const std::optional<bool> shape = finite_clip<Coverage::Primitive>(*clip); shape && !*shape) return false;
    }
    return true;
}

bool has_finite_geometry(const Item& item) {
    if (!usable(item.bounds(0)) || !has_finite_geometry(item.clip)) return false;
    // Most items are of a path or a primitive: the type word says which.
    const uint32_t type = item.type_id();
    // Items of other kinds have passed on bounds and clips alone.
    if ((type & item_kind_mask) != generic_item_kind) return true;
    const uint32_t coverage = (type >> item_coverage_shift) & item_coverage_mask;
    std::optional<bool> found;
    if (coverage == CoverageKind<Coverage::Path>::number) found = finite_coverage<Coverage::Path>(item);
    else if (coverage == CoverageKind<Coverage::Primitive>::number) found = finite_coverage<Coverage::Primitive>(item);
    // Stays empty for another coverage or an unlisted fill type, which then counts as finite.
    return found.value_or(true);
}

} // namespace QX::DisplayList
