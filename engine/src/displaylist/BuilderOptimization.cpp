// What an optimising builder does with each item on its way into a layer: groups that add
// nothing are flattened or dissolved into their parent, a group of one item becomes that
// item, invisible items are dropped, and items that cannot apply their own alpha, blend or
// clip are isolated in an offscreen layer.

#include "displaylist/Builder.h"

#include "displaylist/CachedTransform.h"
#include "displaylist/Clip.h"
#include "displaylist/Item.h"
#include "displaylist/LayerItem.h"
#include "displaylist/Style.h"
#include "displaylist/filters/ColorFilters.h"
#include "displaylist/filters/Distance.h"
#include "displaylist/filters/GaussianBlur.h"
#include "displaylist/items/CustomItem.h"
#include "displaylist/styles/ColorFunctions.h"
#include "displaylist/styles/ColorLowering.h"

#include <bit>

namespace QX::DisplayList {

namespace {

// Groups both modes as needing no blending of the item's own, so neither makes append isolate an
// item nor stops a group from being flattened.
bool is_normal_blend(BlendMode mode) { return mode == BlendMode::source_over || mode == BlendMode::pass_through; }

constexpr uint16_t cannot_apply_mask = Item::cannot_apply_alpha | Item::cannot_apply_blend | Item::cannot_apply_clip;

// The layer flags that keep a group from being flattened into its parent: its items would
// composite differently there.
constexpr uint32_t keeps_group = Layer::alpha_only | Layer::linear | Layer::non_linear | Layer::tone_map_layer |
                                 Layer::read_as_bg | Layer::non_normal_blend;
// The layer flags that keep a detached layer item from standing for its layer, and with
// them those that keep any single item from it.
constexpr uint32_t keeps_detached_item = Layer::tone_map_layer | Layer::filter_scale | Layer::needs_bg_below;
constexpr uint32_t keeps_single_item = keeps_detached_item | Layer::needs_bg | Layer::linear | Layer::non_linear;

// The two layers may differ in at most one of linear and non-linear compositing.
bool compatible_light(uint32_t a, uint32_t b) {
    // Counts the differing bits: linear against neither differs in one and passes; linear against
    // non-linear, or both against neither, differs in two and fails.
    return std::popcount((a ^ b) & uint32_t(Layer::linear | Layer::non_linear)) <= 1;
}

// Joins a base clip list under each item's own, reusing the last join for runs of items
// that share a list.
class MemoizedAddClip {
public:
    MemoizedAddClip(Builder& builder, const ClipNode* base) : builder_(builder), base_(base) {}
    // Changes the item's clip in place. Without a base list the items keep their clips as they
    // are.
    void operator()(Item& item) {
        if (!base_) return;
        // last_input_ starts out null, which is also the clip of an unclipped item. Without
        // joined_, a first item with no clip would look like a repeat and be given the null
        // last_result_, losing the base clip.
        if (item.clip != last_input_ || !joined_) {
            last_input_ = item.clip;
            last_result_ = builder_.join_clip_lists(item.clip, base_);
            joined_ = true;
        }
        item.clip = last_result_;
    }

private:
    Builder& builder_;
    const ClipNode* base_;
    const ClipNode* last_input_ = nullptr;
    const ClipNode* last_result_ = nullptr;
    bool joined_ = false;
};

// The cast relies on both Property enums giving the same property the same value.
bool test(const ColorMatrixFn& fn, ColorStyle::Property property, unsigned flags) {
    return fn.test(static_cast<ColorMatrixFn::Property>(property), flags);
}

// The flags each item of the layer receives a colour function with: a single item takes
// the whole function, there is no factor to share.
uint32_t item_color_flags(const Layer& layer, uint32_t flags) {
    return layer.items && !layer.items->next ? flags & ~QX::ignore_alpha_factor : flags;
}

// Whether the item, given a function under a shared alpha factor, leaves that factor out
// and returns it like its neighbours: a group does only when its own items share it, not
// when an effect, a filter or a single item takes the whole function.
bool returns_shared_factor(const Item& item) {
    // The answer for other classes covers only the factor; whether such an item takes the function
    // at all is asked separately through accepts_color_fn.
    if (item.item_class() != Item::layer_class) return true;
    const auto& group = static_cast<const LayerItem&>(item);
    const Layer* layer = group.layer;
    return !group.effect.object() && layer && !layer->filters && layer->items && layer->items->next;
}

// Whether a filter of the layer makes pixels appear where nothing was drawn.
bool filters_fill_empty(const Layer& layer) {
    // Each filter gets a fresh rect instead of the previous filter's result. That is enough for a
    // chain: the loop only goes on while the filters so far left the area without width or height,
    // so the next one would start from nothing anyway.
    for (const LayerFilter* filter = layer.filters; filter; filter = filter->next) {
        Rect r;
        filter->dod(r);
        if (r.size.x != 0 && r.size.y != 0) return true;
    }
    return false;
}

bool filters_commute_with_clip(const Layer& layer) {
    for (const LayerFilter* filter = layer.filters; filter; filter = filter->next)
        if (!filter->commutes_with_clip()) return false;
    return true;
}

} // namespace

// Isolation happens only when a property the item cannot apply is really in use: alpha other than
// 1, a blend that is not normal, or a clip chain that is not purely rectangular. For example, an
// item at alpha 0.5 that cannot apply alpha is wrapped by ensure_layer; it then sits in the new
// layer at alpha 1 and the layer item carries the 0.5. The scale of 0 leaves the raster scale
// unset.
void Builder::append(Item* item, Layer& layer, uint32_t) {
    if (item->flags & cannot_apply_mask) {
        const bool isolate =
            (float(item->alpha) != 1 && (item->flags & Item::cannot_apply_alpha)) ||
            (!is_normal_blend(item->blend_mode()) && (item->flags & Item::cannot_apply_blend)) ||
            (item->clip && !item->clip->chain_rectangular() && (item->flags & Item::cannot_apply_clip));
        if (isolate) item = ensure_layer(item, ensure_moves_clip | ensure_detached_ok, 0);
    }
    layer.append(*this, item);
}

// Takes over the item, and ignores null, so the result of make_layer_item can be passed on
// unchecked. Without optimisation the styles stay on the item and it is appended whole.
void Builder::draw(Item* item, Layer& layer, uint32_t flags) {
    if (!item) return;
    if (!optimized_) {
        append(item, layer, flags);
        return;
    }
    if (Style* head = item->styles) {
        // Styles are expanded as they are recorded: each applies itself and passes on.
        item->styles = nullptr;
        // The list was detached first, so an item that a style passes back to the builder does not
        // have the same styles expanded again.
        head->draw(*this, layer, item, flags);
        return;
    }
    null_style_draw(item, layer, flags);
}

// Consumes the item: on each path it is appended, replaced by something that stands for it, or
// destroyed. The order matters, since metadata groups and empty groups are settled first and the
// flattening and merging below can then count on at least one item in the layer.
void Builder::null_style_draw(Item* item, Layer& layer, uint32_t flags) {
    if (!optimized_) {
        append(item, layer, flags);
        return;
    }
    // Zero alpha alone is not enough to drop an item, because some blends change the destination
    // even where the source is transparent.
    if (float(item->alpha) == 0 && may_discard_alpha(item->blend_mode())) {
        // Items are constructed in the contents' heap, so they are ended by a direct destructor
        // call and not by delete.
        item->~Item();
        return;
    }
    if (item->item_class() != Item::layer_class) {
        append(item, layer, flags);
        return;
    }
    auto* group = static_cast<LayerItem*>(item);
    Layer* inner = group->layer;
    if (!inner) {
        append(item, layer, flags);
        return;
    }
    if (inner->flags & Layer::only_metadata) {
        if (group->blend_mode() == BlendMode::pass_through && !inner->filters && group->effect.tag() == 0 &&
            inner->scale == 0) {
            // The group only carried metadata: its items join the parent one by one.
            MemoizedAddClip add_clip(*this, group->clip);
            const float alpha = float(group->alpha);
            // Each child is unlinked before it is appended, since the parent relinks it through
            // the same next pointer. Emptying the inner list also keeps the group's destructor
            // from destroying children that now belong to the parent.
            while (Item* child = inner->items) {
                inner->items = child->next;
                child->next = nullptr;
                child->apply_alpha(alpha);
                add_clip(*child);
                append(child, layer, flags);
            }
            inner->last_item = nullptr;
            group->~LayerItem();
            return;
        }
        // The group has a blend, filter, effect or scale that matters, so from here on it is
        // handled as a real layer, and pass_through becomes a concrete source_over.
        inner->flags &= ~uint32_t(Layer::only_metadata);
        if (group->blend_mode() == BlendMode::pass_through) group->set_blend_mode(BlendMode::source_over);
    }
    if (inner->empty()) {
        const Filter::ColorMatrix* matrix_filter = single_color_matrix(*inner);
        if ((inner->flags & Layer::needs_bg) && !(inner->flags & Layer::ignored_by_needs_bg) && inner->scale == 0 &&
            group->effect.tag() == 0 && (!inner->filters || matrix_filter)) {
            // The group only shows its backdrop, through its colour filter if it has one.
            const ColorMatrixFn* fn = matrix_filter ? matrix_filter->fn : nullptr;
            // An identity function changes no colour, so the group is handled as if it had no
            // filter.
            if (fn && test(*fn, ColorStyle::identity, matrix_filter->flags)) fn = nullptr;
            // With no function left, copy would only put the backdrop back over itself, so nothing
            // is recorded.
            if (!fn && group->blend_mode() == BlendMode::copy) {
                group->~LayerItem();
                return;
            }
            // Stays null when there is no function to apply. Otherwise the function is evaluated
            // into a matrix on the contents' heap, because the filter that holds it goes away with
            // the group.
            ColorMatrix* matrix = nullptr;
            if (fn) {
                matrix = contents_->heap.emplace<ColorMatrix>();
                fn->color_matrix(*matrix, std::nullopt, 0, matrix_filter->flags);
            }
            // The backdrop item takes over the group's alpha, blend, clip, metadata and
            // identifier, all of which must be read before the group is destroyed below.
            auto* backdrop =
                contents_->heap.emplace<BackdropColorMatrixItem>(matrix, float(group->alpha), group->blend_mode());
            backdrop->clip = group->clip;
            backdrop->metadata = group->metadata;
            backdrop->identifier = group->identifier;
            append(backdrop, layer, flags);
            group->~LayerItem();
            return;
        }
        // An empty group can still be visible: a filter may fill empty areas, or an effect may
        // need to run at zero alpha. Only when neither applies, and no backdrop is read, is the
        // group dropped.
        if (!(inner->flags & (Layer::needs_bg | Layer::needs_bg_below))) {
            if (!group->effect.needs_zero_alpha() && !filters_fill_empty(*inner)) {
                group->~LayerItem();
                return;
            }
        }
        append(item, layer, flags);
        return;
    }
    // Must come before the flatten test, which reads both the filters and the alpha changed here.
    // If two items share a function that halves alpha, the filter can go, but the factor of 0.5
    // lands on the group, which then is not flattened.
    group->apply_alpha(lower_color_filters(*inner, true));
    const BlendMode mode = group->blend_mode();
    // Alpha has to be 1 because overlapping items would show through each other: two opaque items
    // in a group at 0.5 cover their overlap by 0.5, but drawn separately at 0.5 each they would
    // cover it by 0.75.
    const bool flatten = !(flags & draw_as_is) && float(group->alpha) == 1 && is_normal_blend(mode) &&
                         inner->scale == 0 && !(inner->flags & Layer::needs_bg) && group->effect.tag() == 0 &&
                         !(inner->flags & keeps_group) && !inner->filters &&
                         (!group->clip || group->clip->chain_rectangular());
    if (flatten) {
        if (group->clip) {
            MemoizedAddClip add_clip(*this, group->clip);
            for (Item* child = inner->items; child; child = child->next) add_clip(*child);
        }
        // Splices the whole list in without calling append for each child, so no child is isolated
        // again. This holds because the conditions above let through only alpha 1, a normal blend
        // and rectangular clips, none of which would make append isolate an item.
        layer.append_layer_items(*inner);
        group->~LayerItem();
        return;
    }
    if (Item* merged = merge_layer_item(*inner, group->effect, may_discard_alpha(mode) ? 0 : merge_keeps_layer)) {
        merged->apply_alpha(float(group->alpha));
        merged->set_blend_mode(mode);
        merged->clip = join_clip_lists(merged->clip, group->clip);
        append(merged, layer, flags);
        group->~LayerItem();
        return;
    }
    append(item, layer, flags);
}

// A scale of 0 means the caller asks for none. An existing layer item is adjusted and kept where
// the flags permit; otherwise the item goes into a new layer, and the returned group takes over
// its alpha, blend, styles and metadata.
Item* Builder::ensure_layer(Item* item, uint32_t flags, float scale) {
    if (flags & ensure_alpha_only) flags |= ensure_discard_color;
    if (scale != 0) {
        const float m = item->min_scale();
        if (flags & ensure_filter_scale) {
            // Doubles at most three times and never beyond the item's own minimum scale: with a
            // minimum of 1, a scale of 0.25 ends at 1, while 0.0625 stops at 0.5.
            for (int i = 0; i < 3 && scale * 2 <= m; ++i) scale *= 2;
        } else {
            scale = std::max(scale, m);
        }
    }
    const bool clip_allowed = (flags & (ensure_clip_ok | ensure_moves_clip)) || !item->clip;
    if (item->item_class() == Item::layer_class) {
        auto* group = static_cast<LayerItem*>(item);
        Layer* inner = group->layer;
        const bool effect_ok = group->effect.tag() == 0 || (group->effect.tag() == 1 && (flags & ensure_projection_ok));
        if (inner && clip_allowed && effect_ok &&
            !(inner->flags & (Layer::linear | Layer::non_linear | Layer::tone_map_layer)) &&
            (!(inner->flags & Layer::alpha_only) ||
             (flags & (ensure_alpha_only_ok | ensure_alpha_only | ensure_discard_color)))) {
            const float s = inner->scale == 0 ? 1 : inner->scale;
            if (scale != 0 && scale != s) {
                // The ratio is capped at 1, so existing contents are shrunk but never enlarged. At
                // a layer scale of 1, a request for 0.5 halves the contents and stores 0.5; a
                // request for 2 leaves the contents at their size.
                const float r = std::min(scale / s, 1.0f);
                CachedTransform shrink(*this, AffineTransform{r, 0, 0, r, 0, 0}, nullptr);
                inner->apply_transform(shrink);
                inner->scale = (inner->scale == 0 ? 1 : inner->scale) * r;
            }
            if (flags & ensure_filter_scale) inner->flags |= Layer::filter_scale;
            if (flags & ensure_dither) inner->flags |= Layer::dither;
            if (flags & ensure_discard_color) group->discard_color();
            // When only an alpha-only layer will do and discarding colour did not produce one,
            // control falls through and this group is itself wrapped in a new layer.
            if (!(flags & ensure_alpha_only) || (inner->flags & Layer::alpha_only)) return item;
        }
    }
    // The detached layer is only read here, not adjusted, so its scale and flags must already fit
    // the request; otherwise it is wrapped like any other item.
    if (item->item_class() == Item::detached_layer_class && (flags & ensure_detached_ok) && clip_allowed) {
        auto* detached = static_cast<DetachedLayerItem*>(item);
        const Layer* d = detached->layer;
        const float s = d && d->scale != 0 ? d->scale : 1;
        const bool effect_ok = detached->effect.tag() == 0 ||
                               (detached->effect.tag() == 1 && (flags & ensure_projection_ok));
        if (d && effect_ok && !(flags & (ensure_filter_scale | ensure_alpha_only | ensure_dither)) &&
            (scale == 0 || scale == s) &&
            !(d->flags & (Layer::linear | Layer::non_linear | Layer::alpha_only | Layer::dither | Layer::filter_scale)))
            return item;
    }
    const ClipNode* clip = nullptr;
    // The clip goes to the new group, so the item is drawn whole into the layer and clipped when
    // the layer is composited.
    if (flags & ensure_moves_clip) {
        clip = item->clip;
        item->clip = nullptr;
    }
    uint32_t layer_flags = Layer::ignored_by_needs_bg;
    if (flags & ensure_filter_scale) layer_flags |= Layer::filter_scale;
    if (flags & ensure_dither) layer_flags |= Layer::dither;
    Layer* inner = make_layer(layer_flags);
    if (scale != 0 && scale != 1) {
        inner->scale = scale;
        // The item is transformed to match the layer's raster scale: at 0.5 it is recorded at half
        // size in a layer whose scale is 0.5.
        CachedTransform grow(*this, AffineTransform{scale, 0, 0, scale, 0, 0}, nullptr);
        item->apply_transform(grow, false);
    }
    auto* group = contents_->heap.emplace<LayerItem>(float(item->alpha), item->blend_mode(), inner);
    group->metadata = item->metadata;
    group->identifier = item->identifier;
    group->styles = item->styles;
    item->styles = nullptr;
    group->clip = clip;
    // Passes the backdrop dependency on to the group, so that it stays visible to whatever holds
    // the group.
    group->flags |= item->flags & Item::reads_bg;
    if (flags & ensure_discard_color) inner->discard_color(Layer::Effect{});
    // These values now live on the group. Left on the item they would apply twice, turning an
    // alpha of 0.5 into 0.25.
    item->alpha = half(1.0f);
    item->set_blend_mode(BlendMode::source_over);
    item->metadata = nullptr;
    item->identifier = 0;
    inner->append(*this, item);
    return group;
}

// Works only for a layer with exactly one item whose blend can ignore what lies beneath it, since
// the layer starts out empty. A null result leaves the layer untouched. Otherwise the item comes
// back unlinked, and the caller still has to destroy the emptied layer or its group and apply the
// group's alpha, blend and clip to the item.
Item* Builder::merge_layer_item(Layer& layer, Layer::Effect effect, uint32_t flags) {
    Item* x = layer.items;
    if (!x || x->next || (x->flags & cannot_apply_mask) || !may_discard_dest(x->blend_mode())) return nullptr;
    if (x->clip && ((flags & merge_refuses_clipped) || effect.tag() != 0 || !filters_commute_with_clip(layer)))
        return nullptr;
    if ((flags & merge_makes_clip) && !x->can_make_clip()) return nullptr;
    // Unlinking the item first is what lets callers destroy the layer without destroying the item.
    const auto take = [&] {
        layer.items = layer.last_item = nullptr;
        layer.invalidate_caches();
        return x;
    };
    if (!(flags & merge_keeps_layer) && effect.tag() == 0 && !layer.filters && layer.scale == 0 &&
        !(layer.flags & keeps_single_item) && (!(layer.flags & Layer::alpha_only) || (flags & merge_alpha_only_ok)))
        return take();
    if (x->item_class() == Item::detached_layer_class) {
        auto* detached = static_cast<DetachedLayerItem*>(x);
        const Layer* d = detached->layer;
        // The detached layer itself is not modified, so it must already have each flag the outer
        // layer sets, and there is room for one effect only, the outer or its own.
        if (d && !layer.filters && layer.scale == 0 && !(layer.flags & keeps_detached_item) &&
            (layer.flags & ~d->flags) == 0 && !(effect.tag() != 0 && detached->effect.tag() != 0) &&
            compatible_light(layer.flags, d->flags)) {
            if (effect.tag() != 0) detached->effect = effect;
            return take();
        }
        return nullptr;
    }
    if (x->item_class() == Item::layer_class) {
        auto* group = static_cast<LayerItem*>(x);
        Layer* m = group->layer;
        if (!m || !compatible_light(layer.flags, m->flags)) return nullptr;
        // The inner effect acts before anything the outer layer adds, and one group holds a single
        // effect, so a second effect or outer filters cannot be folded in.
        if (group->effect.tag() != 0 && (effect.tag() != 0 || layer.filters)) return nullptr;
        // The merged layer would take on needs_bg, and the inner filters would then work on the
        // backdrop as well as on the items they were meant for.
        if (m->filters && (layer.flags & Layer::needs_bg)) return nullptr;
        m->move_filters(layer);
        m->flags |= layer.flags & Layer::filter_scale;
        if (layer.scale != 0 || m->scale != 0) {
            if (layer.scale != 0 && group->clip) {
                // The group's clip was expressed in the outer layer's scaled space, which
                // disappears with that layer. At an outer scale of 0.5 the ratio is 2, so a clip
                // edge at 50 moves to 100.
                const double r = 1 / double(layer.scale);
                CachedTransform unscale(*this, AffineTransform{r, 0, 0, r, 0, 0}, nullptr);
                group->clip = unscale.transform_clip(group->clip, false);
            }
            // Nested scales multiply, with 0 counting as 1: 0.5 outside and 0.5 inside give 0.25.
            // When both are 0 this step is skipped and the scale stays unset.
            m->scale = (layer.scale == 0 ? 1 : layer.scale) * (m->scale == 0 ? 1 : m->scale);
        }
        if (effect.tag() != 0) group->effect = effect;
        m->flags |= layer.flags & ~uint32_t(Layer::needs_bg_below);
        // The content headroom keeps the larger of the two, while the target headroom comes from
        // the outer layer, whose place the merged one takes.
        if (float(layer.content_headroom) > float(m->content_headroom)) m->content_headroom = layer.content_headroom;
        m->target_headroom = layer.target_headroom;
        return take();
    }
    return nullptr;
}

Layer* Builder::simplify_clip_layer(Layer* layer, Layer::Effect effect, ClipMode mode, Item*& single) {
    single = nullptr;
    if (!layer) return nullptr;
    if (layer->empty() && !(layer->flags & (Layer::needs_bg | Layer::needs_bg_below)) && !effect.needs_zero_alpha() &&
        !filters_fill_empty(*layer)) {
        layer->~Layer();
        return nullptr;
    }
    // Passes false and ignores the result, because nothing here could apply an alpha factor left
    // out of the items.
    lower_color_filters(*layer, false);
    if (Item* merged = merge_layer_item(*layer, effect,
                                        merge_makes_clip | merge_alpha_only_ok |
                                            (mode == ClipMode::inverse ? merge_refuses_clipped : 0))) {
        layer->~Layer();
        single = merged;
        return nullptr;
    }
    return layer;
}

Item* Builder::make_layer_item(Layer* layer, float alpha, BlendMode mode, const AffineTransform& transform) {
    if (layer && !transform.is_identity()) {
        CachedTransform cached(*this, transform, nullptr);
        layer->apply_transform(cached);
    }
    if (optimized_) {
        if (alpha == 0) {
            if (layer) layer->~Layer();
            return nullptr;
        }
        Item* single = nullptr;
        Layer* kept = simplify_clip_layer(layer, Layer::Effect{}, ClipMode::normal, single);
        if (!kept) {
            if (single) {
                single->set_blend_mode(mode);
                single->apply_alpha(alpha);
            }
            return single;
        }
        layer = kept;
    }
    return layer ? contents_->heap.emplace<LayerItem>(alpha, mode, layer) : nullptr;
}

// The reference may come back pointing at a different item or at null, so callers must read it
// again after the call.
void Builder::simplify_item(Item*& item, uint32_t flags) {
    if (!optimized_ || !item || item->item_class() != Item::layer_class) return;
    auto* group = static_cast<LayerItem*>(item);
    Item* single = nullptr;
    Layer* kept = simplify_clip_layer(group->layer, group->effect, ClipMode::normal, single);
    if (!kept) {
        // The layer is gone (destroyed or merged out); the group must not destroy it again.
        group->layer = nullptr;
        group->~LayerItem();
        item = single;
        return;
    }
    if (flags & simplify_discard_color) group->discard_color();
}

bool Builder::can_lower_color_fn(const Layer& layer, const ColorMatrixFn& fn, uint32_t flags) const {
    const uint32_t f = item_color_flags(layer, flags);
    // An alpha offset gives colour to pixels no item covers, which folding into the items cannot
    // reproduce.
    if (test(fn, ColorStyle::alpha_offset, f)) return false;
    // One opaque item takes the function whole; several keep their own alpha under it.
    const bool alone = layer.items && !layer.items->next && float(layer.items->alpha) == 1;
    if (!alone) {
        if (!test(fn, ColorStyle::alpha_identity, f)) return false;
        if ((f & Filter::premultiplied_flag) && test(fn, ColorStyle::color_offset, f)) return false;
    }
    // True when the function scales alpha and passed only because the factor may be left out. With
    // alpha halved, the identity test succeeds with the ignore bit and fails without it, so every
    // item must then hand the 0.5 back.
    const bool factor_shared = (f & QX::ignore_alpha_factor) &&
                               !test(fn, ColorStyle::alpha_identity, f & ~QX::ignore_alpha_factor);
    for (const Item* item = layer.items; item; item = item->next) {
        const BlendMode mode = item->blend_mode();
        // Depends on the numeric order of BlendMode: values from 11 up are refused, apart from
        // pass_through.
        if (static_cast<uint8_t>(mode) >= 11 && mode != BlendMode::pass_through) return false;
        if (!accepts_color_fn(*this, *item, fn, f)) return false;
        if (factor_shared && !returns_shared_factor(*item)) return false;
    }
    return true;
}

float Builder::lower_color_fn(Layer& layer, const ColorMatrixFn& fn, uint32_t flags) {
    const uint32_t f = item_color_flags(layer, flags);
    float factor = 1;
    // Only the last item's factor is kept. That is sound because can_lower_color_fn has made sure
    // that a shared factor is returned by each item alike.
    for (Item* item = layer.items; item; item = item->next) factor = fold_color_fn(*this, *item, fn, f);
    if (layer.items) layer.invalidate_caches();
    return factor;
}

float Builder::lower_color_filters(Layer& layer, bool take_alpha_factor) {
    const Filter::ColorMatrix* filter = single_color_matrix(layer);
    // Where the layer takes in its backdrop, the filter has to act on that too, so folding it into
    // the items alone would change the result. A return of 1 leaves the group's alpha as it is.
    if (!filter || !filter->fn || (layer.flags & (Layer::needs_bg | Layer::needs_bg_below))) return 1;
    const ColorMatrixFn& fn = *filter->fn;
    const uint32_t flags = filter->flags | (take_alpha_factor ? QX::ignore_alpha_factor : 0);
    if (!can_lower_color_fn(layer, fn, flags)) return 1;
    // The function belongs to the filter, so it must be folded in before remove_filter runs.
    const float factor = lower_color_fn(layer, fn, flags);
    layer.remove_filter(layer.filters);
    return factor;
}

// Takes over both the item and the filter. The filter is destroyed when it is folded in or has no
// function, and otherwise ends up in the layer around the item. The flags gathered in the switch
// tell ensure_layer which existing layer the filter can share.
Item* Builder::apply_filter_(Item* item, LayerFilter* filter, const AffineTransform* transform, const ClipNode* clip) {
    const auto [id, data] = filter->filter_data();
    uint32_t flags = filter->commutes_with_clip() ? ensure_clip_ok : 0;
    float scale = 0;
    const AffineTransform& m = transform ? *transform : AffineTransform::identity();
    switch (id) {
    case distance_filter: {
        const auto& distance = *static_cast<const Filter::Distance*>(data);
        scale = distance.scale;
        if (distance.reads_only_alpha()) flags |= ensure_alpha_only_ok;
        break;
    }
    case gaussian_blur_filter: {
        const auto& blur = *static_cast<const Filter::GaussianBlur*>(data);
        if (!blur.mask) {
            // A wide blur loses nothing at a reduced raster scale.
            scale = blur.layer_scale(m.scale());
            flags |= ensure_filter_scale;
            if (blur.flags & Filter::GaussianBlur::dither) flags |= ensure_dither;
        }
        flags |= ensure_alpha_only_ok;
        break;
    }
    case color_matrix_filter: {
        const auto& matrix = *static_cast<const Filter::ColorMatrix*>(data);
        if (!matrix.fn) {
            filter->~LayerFilter();
            item->clip = join_clip_lists(item->clip, clip);
            return item;
        }
        // The qualifier is needed because Builder has a member of the same name that would hide
        // the free function. The lowered item may be null, and the clip is handed over with the
        // call.
        const ColorLowering lowered = DisplayList::lower_color_fn(*this, item, *matrix.fn, matrix.flags, clip);
        if (lowered.outcome != ColorLowering::not_lowered) {
            filter->~LayerFilter();
            return lowered.item;
        }
        break;
    }
    default: break;
    }
    // The cast holds because ensure_detached_ok is never among these flags, so ensure_layer can
    // only return a LayerItem, either an existing one or a new one.
    auto* group = static_cast<LayerItem*>(ensure_layer(item, flags, scale));
    group->clip = join_clip_lists(group->clip, clip);
    Layer& inner = *group->layer;
    // Reads the scale back from the layer, since ensure_layer may have raised it or kept an
    // existing one. The filter's geometry must match the layer's raster: at 0.5, a translation of
    // 8 becomes 4.
    const double s = inner.scale == 0 ? 1 : inner.scale;
    CachedTransform into_layer(*this, AffineTransform{m.a * s, m.b * s, m.c * s, m.d * s, m.tx * s, m.ty * s}, nullptr);
    filter->apply_transform(into_layer);
    inner.append_filter(filter);
    return group;
}

Item* Builder::apply_color_matrix_fn(Item* item, const ColorMatrixFn& fn, uint32_t flags,
                                     const AffineTransform* transform, const ClipNode* clip) {
    Heap& heap = contents_->heap;
    // Copies the function into the contents' heap, so the recorded filter does not depend on how
    // long the caller's function lives.
    auto* filter = heap.emplace<GenericFilter<Filter::ColorMatrix>>(Filter::ColorMatrix(flags, fn.copy(heap)));
    return apply_filter_(item, filter, transform, clip);
}

} // namespace QX::DisplayList
