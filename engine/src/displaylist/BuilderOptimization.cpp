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
#include "items/CustomItem.h"

#include <bit>

namespace QX::DisplayList {

namespace {

bool is_normal_blend(BlendMode mode) { return mode == BlendMode::source_over || mode == BlendMode::pass_through; }

constexpr uint16_t cannot_apply_mask = Item::cannot_apply_alpha | Item::cannot_apply_blend | Item::cannot_apply_clip;

// The two layers may differ in at most one of linear and non-linear compositing.
bool compatible_light(uint32_t a, uint32_t b) {
    return std::popcount((a ^ b) & uint32_t(Layer::linear | Layer::non_linear)) <= 1;
}

// Joins a base clip list under each item's own, reusing the last join for runs of items
// that share a list.
class MemoizedAddClip {
public:
    MemoizedAddClip(Builder& builder, const ClipNode* base) : builder_(builder), base_(base) {}
    void operator()(Item& item) {
        if (!base_) return;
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

} // namespace

void Builder::append(Item* item, Layer& layer, uint32_t) {
    if (item->flags & cannot_apply_mask) {
        const bool isolate =
            (float(item->alpha) != 1 && (item->flags & Item::cannot_apply_alpha)) ||
            (!is_normal_blend(item->blend_mode()) && (item->flags & Item::cannot_apply_blend)) ||
            (item->clip && !item->clip->chain_rectangular() && (item->flags & Item::cannot_apply_clip));
        if (isolate) item = ensure_layer(item, 0x104, 0);
    }
    layer.append(*this, item);
}

void Builder::draw(Item* item, Layer& layer, uint32_t flags) {
    if (!item) return;
    if (!optimized_) {
        append(item, layer, flags);
        return;
    }
    if (Style* head = item->styles) {
        // Styles are expanded as they are recorded: each applies itself and passes on.
        item->styles = nullptr;
        head->draw(*this, layer, item, flags);
        return;
    }
    null_style_draw(item, layer, flags);
}

void Builder::null_style_draw(Item* item, Layer& layer, uint32_t flags) {
    if (!optimized_) {
        append(item, layer, flags);
        return;
    }
    if (float(item->alpha) == 0 && may_discard_alpha(item->blend_mode())) {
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
        if (group->blend_mode() == BlendMode::pass_through && group->effect.tag() == 0 && inner->scale == 0) {
            // The group only carried metadata: its items join the parent one by one.
            MemoizedAddClip add_clip(*this, group->clip);
            const float alpha = float(group->alpha);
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
        inner->flags &= ~uint32_t(Layer::only_metadata);
        if (group->blend_mode() == BlendMode::pass_through) group->set_blend_mode(BlendMode::source_over);
    }
    if (inner->empty()) {
        if ((inner->flags & Layer::needs_bg) && !(inner->flags & Layer::ignored_by_needs_bg) && inner->scale == 0 &&
            group->effect.tag() == 0) {
            // The group only shows its backdrop.
            if (group->blend_mode() == BlendMode::copy) {
                group->~LayerItem();
                return;
            }
            auto* backdrop =
                contents_->heap.emplace<BackdropColorMatrixItem>(nullptr, float(group->alpha), group->blend_mode());
            backdrop->clip = group->clip;
            backdrop->metadata = group->metadata;
            backdrop->identifier = group->identifier;
            append(backdrop, layer, flags);
            group->~LayerItem();
            return;
        }
        if (!(inner->flags & (Layer::needs_bg | Layer::needs_bg_below))) {
            group->~LayerItem();
            return;
        }
        append(item, layer, flags);
        return;
    }
    const BlendMode mode = group->blend_mode();
    const bool flatten = !(flags & 1) && float(group->alpha) == 1 && is_normal_blend(mode) && inner->scale == 0 &&
                         !(inner->flags & Layer::needs_bg) && group->effect.tag() == 0 && !(inner->flags & 0x484e) &&
                         (!group->clip || group->clip->chain_rectangular());
    if (flatten) {
        if (group->clip) {
            MemoizedAddClip add_clip(*this, group->clip);
            for (Item* child = inner->items; child; child = child->next) add_clip(*child);
        }
        layer.append_layer_items(*inner);
        group->~LayerItem();
        return;
    }
    if (Item* merged = merge_layer_item(*inner, group->effect, may_discard_alpha(mode) ? 0 : 1)) {
        merged->apply_alpha(float(group->alpha));
        merged->set_blend_mode(mode);
        merged->clip = join_clip_lists(merged->clip, group->clip);
        append(merged, layer, flags);
        group->~LayerItem();
        return;
    }
    append(item, layer, flags);
}

Item* Builder::ensure_layer(Item* item, uint32_t flags, float scale) {
    if (flags & 0x10) flags |= 0x20;
    if (scale != 0) {
        const float m = item->min_scale();
        if (flags & 0x1) {
            for (int i = 0; i < 3 && scale * 2 <= m; ++i) scale *= 2;
        } else {
            scale = std::max(scale, m);
        }
    }
    const bool clip_allowed = (flags & (0x80 | 0x4)) || !item->clip;
    if (item->item_class() == Item::layer_class) {
        auto* group = static_cast<LayerItem*>(item);
        Layer* inner = group->layer;
        const bool effect_ok = group->effect.tag() == 0 || (group->effect.tag() == 1 && (flags & 0x2));
        if (inner && clip_allowed && effect_ok &&
            !(inner->flags & (Layer::linear | Layer::non_linear | Layer::tone_map_layer)) &&
            (!(inner->flags & Layer::alpha_only) || (flags & (0x8 | 0x10 | 0x20)))) {
            const float s = inner->scale == 0 ? 1 : inner->scale;
            if (scale != 0 && scale != s) {
                const float r = std::min(scale / s, 1.0f);
                CachedTransform shrink(*this, AffineTransform{r, 0, 0, r, 0, 0}, nullptr);
                inner->apply_transform(shrink);
                inner->scale = (inner->scale == 0 ? 1 : inner->scale) * r;
            }
            if (flags & 0x1) inner->flags |= Layer::filter_scale;
            if (flags & 0x40) inner->flags |= Layer::dither;
            if (flags & 0x20) inner->discard_color();
            if (!(flags & 0x10) || (inner->flags & Layer::alpha_only)) return item;
        }
    }
    if (item->item_class() == Item::detached_layer_class && (flags & 0x100) && clip_allowed) {
        auto* detached = static_cast<DetachedLayerItem*>(item);
        const Layer* d = detached->layer;
        const float s = d && d->scale != 0 ? d->scale : 1;
        const bool effect_ok = detached->effect.tag() == 0 || (detached->effect.tag() == 1 && (flags & 0x2));
        if (d && effect_ok && !(flags & (0x1 | 0x10 | 0x40)) && (scale == 0 || scale == s) &&
            !(d->flags & (Layer::linear | Layer::non_linear | Layer::alpha_only | Layer::dither | Layer::filter_scale)))
            return item;
    }
    const ClipNode* clip = nullptr;
    if (flags & 0x4) {
        clip = item->clip;
        item->clip = nullptr;
    }
    uint32_t layer_flags = Layer::ignored_by_needs_bg;
    if (flags & 0x1) layer_flags |= Layer::filter_scale;
    if (flags & 0x40) layer_flags |= Layer::dither;
    Layer* inner = make_layer(layer_flags);
    if (scale != 0 && scale != 1) {
        inner->scale = scale;
        CachedTransform grow(*this, AffineTransform{scale, 0, 0, scale, 0, 0}, nullptr);
        item->apply_transform(grow, false);
    }
    auto* group = contents_->heap.emplace<LayerItem>(float(item->alpha), item->blend_mode(), inner);
    group->metadata = item->metadata;
    group->identifier = item->identifier;
    group->styles = item->styles;
    item->styles = nullptr;
    group->clip = clip;
    group->flags |= item->flags & Item::reads_bg;
    if (flags & 0x20) inner->discard_color();
    item->alpha = half(1.0f);
    item->set_blend_mode(BlendMode::source_over);
    item->metadata = nullptr;
    item->identifier = 0;
    inner->append(*this, item);
    return group;
}

Item* Builder::merge_layer_item(Layer& layer, Layer::Effect effect, uint32_t flags) {
    Item* x = layer.items;
    if (!x || x->next || (x->flags & cannot_apply_mask) || !may_discard_dest(x->blend_mode())) return nullptr;
    if (x->clip && ((flags & 4) || effect.tag() != 0)) return nullptr;
    if ((flags & 8) && !x->can_make_clip()) return nullptr;
    const auto take = [&] {
        layer.items = layer.last_item = nullptr;
        layer.invalidate_caches();
        return x;
    };
    if (!(flags & 1) && effect.tag() == 0 && layer.scale == 0 && !(layer.flags & 0x144d) &&
        (!(layer.flags & Layer::alpha_only) || (flags & 2)))
        return take();
    if (x->item_class() == Item::detached_layer_class) {
        auto* detached = static_cast<DetachedLayerItem*>(x);
        const Layer* d = detached->layer;
        if (d && layer.scale == 0 && !(layer.flags & 0x1440) && (layer.flags & ~d->flags) == 0 &&
            !(effect.tag() != 0 && detached->effect.tag() != 0) && compatible_light(layer.flags, d->flags)) {
            if (effect.tag() != 0) detached->effect = effect;
            return take();
        }
        return nullptr;
    }
    if (x->item_class() == Item::layer_class) {
        auto* group = static_cast<LayerItem*>(x);
        Layer* m = group->layer;
        if (!m || !compatible_light(layer.flags, m->flags)) return nullptr;
        if (group->effect.tag() != 0 && effect.tag() != 0) return nullptr;
        m->flags |= layer.flags & Layer::filter_scale;
        if (layer.scale != 0 || m->scale != 0) {
            if (layer.scale != 0 && group->clip) {
                const double r = 1 / double(layer.scale);
                CachedTransform unscale(*this, AffineTransform{r, 0, 0, r, 0, 0}, nullptr);
                group->clip = unscale.transform_clip(group->clip, false);
            }
            m->scale = (layer.scale == 0 ? 1 : layer.scale) * (m->scale == 0 ? 1 : m->scale);
        }
        if (effect.tag() != 0) group->effect = effect;
        m->flags |= layer.flags & ~uint32_t(Layer::needs_bg_below);
        if (float(layer.content_headroom) > float(m->content_headroom)) m->content_headroom = layer.content_headroom;
        m->target_headroom = layer.target_headroom;
        return take();
    }
    return nullptr;
}

Layer* Builder::simplify_clip_layer(Layer* layer, Layer::Effect effect, ClipMode mode, Item*& single) {
    single = nullptr;
    if (!layer) return nullptr;
    if (layer->empty() && !(layer->flags & (Layer::needs_bg | Layer::needs_bg_below))) {
        layer->~Layer();
        return nullptr;
    }
    if (Item* merged = merge_layer_item(*layer, effect, mode == ClipMode::inverse ? 14 : 10)) {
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

} // namespace QX::DisplayList
