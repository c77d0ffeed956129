/*
 * Finds out what an item or clip is made of by casting it to its concrete types, and hands back
 * pointers to its transform, coverage and fill. The pointers lead into the item or clip itself, so
 * the result is good only while that object lives. parts_of is the common path: the gradient map
 * and blurred coverage queries first rule items out by their type word, then go through it. The
 * blur queries split blurred primitives between them, so that an item's blur is applied either to
 * its coverage or to its pixels.
 */
#include "render/gpu/ItemParts.h"

#include "displaylist/filters/GaussianBlur.h"
#include "displaylist/items/GenericItem.h"
#include "gpu/MultipassFilter.h"

#include <type_traits>

namespace QX::GPURender {

namespace {

// Matches one exact pairing of coverage and fill. A failed try leaves the parts untouched, which
// is what lets callers chain tries with || on the same object.
template <typename C, typename F>
bool take(const Item& item, ItemParts& parts, const F* ItemParts::*fill) {
    const auto* generic = dynamic_cast<const DisplayList::GenericItem<C, F>*>(&item);
    if (!generic) return false;
    parts.transform = generic->transform;
    // The branch must be settled at compile time: the coverage pointer has one type in each
    // instantiation and would not convert to the other member.
    if constexpr (std::is_same_v<C, Coverage::Path>) parts.path = &generic->coverage;
    else parts.primitive = &generic->coverage;
    parts.*fill = &generic->fill;
    return true;
}

// C is deduced from the member pointer, so naming the member to fill also names the clip type
// tried.
template <typename C>
bool take_clip(const DisplayList::Clip& clip, CoverageItem& parts, const C* CoverageItem::*coverage) {
    const auto* generic = dynamic_cast<const DisplayList::GenericClip<C>*>(&clip);
    if (!generic) return false;
    parts.transform = generic->transform;
    parts.*coverage = &generic->coverage;
    return true;
}

} // namespace

bool inverse_stroke(const Coverage::Primitive& p) {
    // The infinite and empty kinds are ruled out whatever their line width.
    return p.inverse() && p.line_width > 0 && p.kind != Coverage::Primitive::infinite &&
           p.kind != Coverage::Primitive::empty;
}

std::string describe_item(const Item& item) {
    using namespace DisplayList;
    const uint32_t type = item.type_id();
    if ((type & item_kind_mask) == generic_item_kind) {
        static const char* const coverages[] = {"",      "a primitive", "a path", "a stroked path", "a stroke object",
                                                "glyphs"};
        static const char* const fills[] = {"",         "a colour",        "a gradient",
                                            "an image", "a custom shader", "a mesh gradient"};
        // The fill number is all the bits above its shift, with no mask, so it can be larger than
        // the table.
        const uint32_t coverage = (type >> item_coverage_shift) & item_coverage_mask, fill = type >> item_fill_shift;
        // Entry 0 of both tables is a placeholder, so the check starts at 1. Coverage 2 with fill
        // 3 reads "a path filled with an image"; numbers out of range fall through to the raw
        // type.
        if (coverage >= 1 && coverage <= 5 && fill >= 1 && fill <= 5)
            return std::string(coverages[coverage]) + " filled with " + fills[fill];
    }
    return "item of type " + std::to_string(type);
}

std::optional<ItemParts> parts_of(const Item& item) {
    ItemParts parts;
    // An item has one concrete type, so at most one try succeeds and their order affects only the
    // number of casts.
    if (take<Coverage::Path>(item, parts, &ItemParts::color) ||
        take<Coverage::Primitive>(item, parts, &ItemParts::color) ||
        take<Coverage::Path>(item, parts, &ItemParts::gradient) ||
        take<Coverage::Primitive>(item, parts, &ItemParts::gradient) ||
        take<Coverage::Path>(item, parts, &ItemParts::image) ||
        take<Coverage::Primitive>(item, parts, &ItemParts::image) ||
        take<Coverage::Path>(item, parts, &ItemParts::mesh) ||
        take<Coverage::Primitive>(item, parts, &ItemParts::mesh) ||
        take<Coverage::Path>(item, parts, &ItemParts::custom) ||
        take<Coverage::Primitive>(item, parts, &ItemParts::custom)) {
        // A path or primitive drawn as a distance field is a mask of its ramp, drawn as a
        // glyph run's is.
        if ((parts.path && drawn_as_distance(*parts.path)) || (parts.primitive && drawn_as_distance(*parts.primitive)))
            parts.covered = CoverageItem{.transform = parts.transform,
                                         .path = parts.path,
                                         .primitive = parts.primitive,
                                         .color = parts.color,
                                         .gradient = parts.gradient,
                                         .image = parts.image};
        return parts;
    }
    // Here path and primitive stay null: the shape is found through covered alone, while the
    // transform and fill are copied up so that callers read them in one place.
    if (std::optional<CoverageItem> covered = coverage_item(item)) {
        parts.transform = covered->transform;
        parts.color = covered->color;
        parts.gradient = covered->gradient;
        parts.image = covered->image;
        parts.covered = covered;
        return parts;
    }
    return std::nullopt;
}

const Fill::Gradient* mapped_gradient(const Item& item) {
    // Most items are not gradients: their type word says so without a search of the kinds.
    const uint32_t type = item.type_id();
    if ((type & DisplayList::item_kind_mask) != DisplayList::generic_item_kind ||
        (type >> DisplayList::item_fill_shift) != DisplayList::FillKind<Fill::Gradient>::number)
        return nullptr;
    const std::optional<ItemParts> parts = parts_of(item);
    // Only a gradient of the alpha type counts; an ordinary gradient fill gives null.
    return parts && parts->gradient && parts->gradient->type == Fill::Gradient::Type::alpha ? parts->gradient : nullptr;
}

std::optional<CoverageItem> clip_coverage(const DisplayList::Clip& clip) {
    CoverageItem parts;
    if (take_clip(clip, parts, &CoverageItem::stroke) || take_clip(clip, parts, &CoverageItem::stroke_object) ||
        take_clip(clip, parts, &CoverageItem::glyphs))
        return parts;
    // The cast comes first, so the pointer is set before it is dereferenced. A path not drawn as a
    // distance field leaves its pointer in parts, but the primitive try then fails too and nothing
    // is returned.
    if ((take_clip(clip, parts, &CoverageItem::path) && drawn_as_distance(*parts.path)) ||
        (take_clip(clip, parts, &CoverageItem::primitive) && drawn_as_distance(*parts.primitive)))
        return parts;
    return std::nullopt;
}

const Coverage::Primitive* coverage_blurred(const Item& item) {
    using namespace DisplayList;
    // Most items are not primitives: their type word says so without a search of the kinds.
    const uint32_t type = item.type_id();
    if ((type & item_kind_mask) != generic_item_kind ||
        ((type >> item_coverage_shift) & item_coverage_mask) != CoverageKind<Coverage::Primitive>::number)
        return nullptr;
    const std::optional<ItemParts> parts = parts_of(item);
    // Written as a negated comparison, the test turns away a NaN amount along with zero and
    // negative ones.
    if (!parts || !parts->primitive || !parts->primitive->blurred() || !(parts->primitive->amount > 0)) return nullptr;
    // A blurred primitive with a gradient fill is returned, and so is an inverse one with a
    // colour; a plain colour gives null because item_blur answers for it.
    return parts->color && !parts->primitive->inverse() ? nullptr : parts->primitive;
}

float primitive_blur(const Coverage::Primitive& primitive, const AffineTransform& m) {
    if (!primitive.blurred() || !(primitive.amount > 0)) return 0;
    // One scale factor serves both axes: an amount of 4 under a map that scales by 2 gives a
    // radius of 8.
    const float radius = primitive.amount * float(m.scale());
    return Filter::blur_draws(radius, radius) ? radius : 0;
}

// The blur of a colour-filled, non-inverse primitive, and 0 for other items. The item's own
// transform applies before the base, so the radius comes out in the base's pixels.
float item_blur(const Item& item, const AffineTransform& base) {
    const auto* generic = dynamic_cast<const DisplayList::GenericItem<Coverage::Primitive, Fill::Color>*>(&item);
    return generic && !generic->coverage.inverse() ? primitive_blur(generic->coverage, *generic->transform * base) : 0;
}

} // namespace QX::GPURender
