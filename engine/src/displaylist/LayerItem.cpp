/*
 * Copies, transforms, measures and prints items that draw a whole layer, in two kinds. One owns
 * its layer and edits it in place; turning it into a clip hands its content over. The other points
 * at a layer inside contents it holds a reference to, so it leaves that layer as it is and changes
 * its own raster transform and effect. Bounds and colour info come from the layer and are then
 * adjusted by the effect. A colour function is folded in two steps: the query must agree before
 * the append, and both look at effect, filter and items in that order.
 */
#include "displaylist/LayerItem.h"

#include "base/SexpString.h"
#include "displaylist/Builder.h"
#include "displaylist/CachedTransform.h"
#include "displaylist/Clip.h"
#include "displaylist/Contents.h"
#include "displaylist/EffectObject.h"
#include "displaylist/filters/ColorFilters.h"
#include "displaylist/styles/ColorFunctions.h"
#include "displaylist/styles/ColorLowering.h"

#include <cmath>

namespace QX::DisplayList {

namespace {

uint16_t reads_bg_of(const Layer* layer) {
    return layer && (layer->flags & (Layer::needs_bg | Layer::needs_bg_below)) ? Item::reads_bg : 0;
}

} // namespace

LayerItem::LayerItem(float alpha, BlendMode mode, Layer* layer) : Item(alpha, mode), layer(layer) {
    flags |= class_flags(layer_class) | reads_bg_of(layer);
}

LayerItem::~LayerItem() {
    // No memory is freed here, only the destructor run. The pointer is null once make_clip has
    // passed the layer to a clip, which keeps it from being destroyed twice.
    if (layer) layer->~Layer();
}

Item* LayerItem::copy(Builder& builder, uint32_t copy_flags) const {
    // The as-is request goes down only through pass-through groups. For other blend modes that one
    // bit is cleared and the remaining copy flags still reach the layer.
    if ((copy_flags & copy_as_is) && blend_mode() != BlendMode::pass_through) copy_flags &= ~copy_as_is;
    Layer* copied = layer ? layer->copy(builder, copy_flags) : nullptr;
    auto* item = builder.contents()->heap.emplace<LayerItem>(float(alpha), blend_mode(), copied);
    // A projection effect is a tagged pointer into a heap, so the copy needs its own in the new
    // builder's contents.
    item->effect = effect.copy(builder);
    item->share_header(*this);
    return item;
}

void LayerItem::apply_transform(CachedTransform& transform, bool attach) {
    Item::apply_transform(transform, attach);
    if (layer) layer->apply_transform(transform);
    effect.apply_transform(transform);
}

// Uses the item up: afterwards its content belongs to the clip. Without a layer no clip is pushed.
void LayerItem::make_clip(Builder& builder, float clip_alpha, ClipMode mode, ClipVector& clips) {
    if (!layer) return;
    Item* only = layer->items;
    const bool single =
        builder.optimized() && effect.tag() == 0 &&
        !(layer->flags & (Layer::needs_bg | Layer::needs_bg_below | Layer::linear | Layer::non_linear)) &&
        layer->scale == 0 && only && !only->next && only->can_make_clip() &&
        (only->blend_mode() == BlendMode::source_over || only->blend_mode() == BlendMode::pass_through) &&
        only->item_class() != custom_class && !only->clip;
    if (single) {
        // The group's own alpha fades the clip just as it would have faded the group.
        layer->items = layer->last_item = nullptr;
        // The item was unlinked first, so the layer left behind no longer holds it. With a clip
        // alpha of 0.5 and a group alpha of 0.5 the item clips at 0.25.
        only->make_clip(builder, clip_alpha * float(alpha), mode, clips);
        return;
    }
    // Must run while the member still points at the layer; after the hand-over below it would do
    // nothing.
    if (builder.optimized()) discard_color();
    Layer* taken = layer;
    layer = nullptr;
    clips.push_back(builder.contents()->heap.emplace<LayerClip>(taken, effect, clip_alpha * float(alpha), mode));
}

ColorInfo LayerItem::color_info() const {
    ColorInfo info = layer ? layer->color_info() : ColorInfo{};
    effect.add_color_info(info);
    return info;
}

Rect LayerItem::bounds(uint32_t) const {
    // A blend mode that cannot discard transparent source changes pixels outside the content too,
    // hence the infinite bounds. A null layer is empty whatever the mode.
    if (!may_discard_alpha(blend_mode()) || !layer) return layer ? Rect::infinite() : Rect();
    Rect rect = layer->bounds();
    effect.apply_to_bounds(rect);
    return rect;
}

bool LayerItem::matches(const Predicate& predicate) const {
    return effect.matches(predicate) && layer && layer->matches(predicate);
}

void LayerItem::apply_transform(const Transform& transform, Contents& contents) {
    if (!layer) return;
    for (Item* item = layer->items; item; item = item->next) item->apply_transform(transform, contents);
    // The items were changed directly, without the layer noticing, so its cached bounds and
    // minimum scale must be dropped.
    layer->invalidate_caches();
    effect.apply_transform(transform, contents);
}

float LayerItem::min_scale() const { return layer ? layer->min_scale() : 0; }

void LayerItem::discard_color() {
    if (layer) layer->discard_color(effect);
}

bool LayerItem::can_append_color_fn(const Builder& builder, const ColorMatrixFn& fn, uint32_t color_flags) const {
    // The effect object works on the layer's finished result, so it alone decides. A projection
    // effect yields no object here and falls through to the layer.
    if (const EffectObject* object = effect.object()) return object->can_append_color_fn(fn, color_flags);
    if (!layer) return false;
    if (layer->filters) {
        // The function runs after the filter's own, in the same space and premultiplication.
        const Filter::ColorMatrix* matrix = single_color_matrix(*layer);
        constexpr unsigned matched = color_space_flags | premultiplied_flag;
        // Two matrices combine into one only when no conversion lies between them, so both the
        // space bits and the premultiplied bit must be equal.
        return matrix && (matrix->flags & matched) == (color_flags & matched);
    }
    // Colour read from the backdrop would change along with the layer's items.
    if (layer->flags & Layer::needs_bg) return false;
    // A function that names no colour space skips this test, as does a layer without a blending
    // space of its own.
    if ((color_flags & color_space_flags) && (layer->flags & (Layer::linear | Layer::non_linear))) {
        // The items' colours blend in the layer's space; the function must work in it too.
        const ColorSpace layer_space = (layer->flags & Layer::linear) ? srgb_linear_space : srgb_space;
        if (color_flags_space(color_flags, std::nullopt) != layer_space) return false;
    }
    // Asks with the same added flag that append_color_fn lowers with, so that the answer holds for
    // that call.
    return builder.can_lower_color_fn(*layer, fn, color_flags | QX::ignore_alpha_factor);
}

float LayerItem::append_color_fn(const ColorMatrixFn& fn, uint32_t color_flags, Builder& builder) {
    if (EffectObject* object = effect.object()) {
        const EffectObject::ColorFnResult result = object->append_color_fn(fn, color_flags, builder);
        effect = Layer::Effect::object(result.effect);
        return result.alpha_factor;
    }
    // The layer is used without a null check and other filter chains are not looked for:
    // can_append_color_fn has already refused both.
    if (Filter::ColorMatrix* matrix = single_color_matrix(*layer)) {
        // Order matters, as the filter's old function runs first: doubling 0.2 and then adding 0.1
        // gives 0.5, the reverse 0.6. Working on a heap copy leaves the caller's function
        // unchanged.
        matrix->fn = fn.copy(builder.contents()->heap)->append(matrix->fn);
        layer->invalidate_caches();
        return 1;
    }
    // Lowering is told to hand the factor back. It then goes either to the caller or into this
    // item's alpha, never both, and 1 means nothing is left to apply.
    const float factor = builder.lower_color_fn(*layer, fn, color_flags | QX::ignore_alpha_factor);
    if (color_flags & QX::ignore_alpha_factor) return factor;
    apply_alpha(factor);
    return 1;
}

void LayerItem::print(SexpString& sexp, uint32_t print_flags) const {
    sexp.push("draw-layer");
    print_common(sexp, print_flags);
    effect.print(sexp);
    if (layer && !(print_flags & Item::print_without_layers)) layer->print(sexp, print_flags);
    sexp.pop();
}

DetachedLayerItem::DetachedLayerItem(float alpha, BlendMode mode, const Layer* layer, const Contents* contents,
                                     const AffineTransform* raster_transform, uint32_t raster_flags)
    : Item(alpha, mode), layer(layer), contents(contents), raster_transform(raster_transform),
      raster_flags(raster_flags) {
    flags |= class_flags(detached_layer_class) | reads_bg_of(layer);
    // The layer pointer has no reference of its own; the one on the contents is what keeps it
    // usable.
    if (contents) contents->retain();
}

DetachedLayerItem::~DetachedLayerItem() {
    if (contents) contents->release();
}

Item* DetachedLayerItem::copy(Builder& builder, uint32_t) const {
    // The layer, contents and transform are shared, not duplicated, so the copy flags have no use.
    // The constructor takes the new item's own reference.
    auto* item = builder.contents()->heap.emplace<DetachedLayerItem>(float(alpha), blend_mode(), layer, contents,
                                                                     raster_transform, raster_flags);
    item->effect = effect.copy(builder);
    item->share_header(*this);
    return item;
}

void DetachedLayerItem::apply_transform(CachedTransform& transform, bool attach) {
    Item::apply_transform(transform, attach);
    // Other items may draw the same layer, so the pointer is replaced and neither the layer nor
    // the old matrix is written to.
    raster_transform = transform.transform_ctm(raster_transform);
    effect.apply_transform(transform);
}

ColorInfo DetachedLayerItem::color_info() const {
    ColorInfo info = layer ? const_cast<Layer*>(layer)->color_info() : ColorInfo{};
    effect.add_color_info(info);
    return info;
}

Rect DetachedLayerItem::bounds(uint32_t) const {
    if (!may_discard_alpha(blend_mode())) return Rect::infinite();
    if (!layer) return Rect();
    // The layer's bounds are in its own space and must pass through the raster transform before
    // the effect sees them.
    Rect rect = const_cast<Layer*>(layer)->bounds() * *raster_transform;
    effect.apply_to_bounds(rect);
    return rect;
}

float DetachedLayerItem::min_scale() const {
    return layer ? const_cast<Layer*>(layer)->min_scale() * raster_transform->scale() : 0;
}

bool DetachedLayerItem::matches(const Predicate& predicate) const {
    return effect.matches(predicate) && layer && const_cast<Layer*>(layer)->matches(predicate);
}

void DetachedLayerItem::apply_transform(const Transform& transform, Contents& contents) {
    effect.apply_transform(transform, contents);
}

AffineTransform DetachedLayerItem::raster_ctm() const {
    AffineTransform m = *raster_transform;
    // Rounds to the nearest step, halves upwards: a translation of 10.3 becomes 10 when pixel
    // aligned and floor(21.1) / 2 = 10.5 when half-pixel aligned.
    switch (raster_flags & alignment_mask) {
    case pixel_aligned:
        m.tx = std::floor(m.tx + 0.5);
        m.ty = std::floor(m.ty + 0.5);
        break;
    case half_pixel_aligned:
        m.tx = std::floor(2 * m.tx + 0.5) * 0.5;
        m.ty = std::floor(2 * m.ty + 0.5) * 0.5;
        break;
    default: break;
    }
    return m;
}

bool DetachedLayerItem::raster_matches(const AffineTransform& m, uint32_t other_flags, bool ignore_translation) const {
    // Flags 0x11 and 0x12 differ only in alignment and pass; 0x11 and 0x21 differ in the sharing
    // bits and fail.
    if (((raster_flags ^ other_flags) & sharing_mask) != 0) return false;
    const AffineTransform& t = *raster_transform;
    if (t.a != m.a || t.b != m.b || t.c != m.c || t.d != m.d) return false;
    if (ignore_translation) return true;
    double tolerance;
    AffineTransform own = t;
    // Whole-pixel shifts do not matter, so fractions are compared. In half-pixel mode only this
    // item's side is snapped, so the caller must pass a snapped transform: 10.3 here becomes 10.5
    // and would not match a raw 10.3.
    switch (raster_flags & alignment_mask) {
    case unaligned: tolerance = 0.03125; break;
    case half_pixel_aligned:
        own = raster_ctm();
        tolerance = 0.0001;
        break;
    default: return true;
    }
    // For a tiny negative value such as -1e-20 the subtraction rounds to 1.0; the clamp keeps the
    // fraction below 1.
    const auto fraction = [](double v) { return std::min(v - std::floor(v), 0.9999999999999999); };
    const double dx = std::fabs(fraction(own.tx) - fraction(m.tx));
    const double dy = std::fabs(fraction(own.ty) - fraction(m.ty));
    // Unaligned translations of 3.25 and 7.27 differ by 0.02 and share a raster; 3.25 and 7.29
    // differ by 0.04 and do not.
    return std::max(dx, dy) < tolerance;
}

void DetachedLayerItem::print(SexpString& sexp, uint32_t print_flags) const {
    sexp.push("draw-layer/detached");
    print_common(sexp, print_flags);
    print_ctm(sexp, raster_transform);
    effect.print(sexp);
    if (layer && !(print_flags & Item::print_without_layers)) {
        // Many items may draw one layer, at every level of its nesting: it is written out
        // at its first item and named at the others, so that the text grows with what is
        // stored rather than with what it unfolds to.
        const auto [number, first] = sexp.shared_number(layer);
        sexp.printf(false, "(shared-layer %llu)", static_cast<unsigned long long>(number));
        if (first) layer->print(sexp, print_flags);
    }
    sexp.pop();
}

} // namespace QX::DisplayList
