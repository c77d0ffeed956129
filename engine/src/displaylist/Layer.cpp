/*
 * Keeps a layer's linked items and filters together with what is derived from them: flags, summed
 * colour information, bounds and minimum scale. Appending an item updates the flags and the colour
 * sum at once, while bounds and minimum scale are computed on demand and cached until
 * invalidate_caches. Filters run in list order after the items, each taking the previous one's
 * result, so bounds, colour and depth queries walk them the same way. Items and filters live in a
 * heap, so the layer runs their destructors but never frees their memory.
 */
#include "displaylist/Layer.h"

#include "animation/Sequencer.h"
#include "base/BlendMode.h"
#include "base/Heap.h"
#include "base/SexpString.h"
#include "base/Vector.h"
#include "displaylist/Builder.h"
#include "displaylist/CachedTransform.h"
#include "displaylist/Clip.h"
#include "displaylist/Contents.h"
#include "displaylist/EffectObject.h"
#include "displaylist/Item.h"
#include "displaylist/LayerItem.h"
#include "displaylist/Predicate.h"
#include "displaylist/Style.h"
#include "displaylist/filters/ColorFilters.h"
#include "displaylist/filters/GaussianBlur.h"
#include "displaylist/filters/LayerFilter.h"

#include <cfloat>

namespace QX::DisplayList {

// The effect is one tagged word: the low bit marks a matrix pointer, which works because the
// matrix's alignment leaves that bit clear. The matrix is copied into the heap first, so the
// caller's may go away.
Layer::Effect Layer::Effect::projection(Heap& heap, const ProjectionMatrix& matrix) {
    auto* stored = heap.emplace<ProjectionMatrix>(matrix);
    return Effect{reinterpret_cast<uintptr_t>(stored) | 1};
}

Layer::Effect Layer::Effect::copy(Builder& builder) const {
    if (const ProjectionMatrix* m = matrix()) return projection(builder.contents()->heap, *m);
    if (const EffectObject* effect = object()) return Effect::object(effect->copy(builder));
    return Effect{};
}

// A matrix is replaced by the one the transform returns, while an effect object is transformed in
// place.
void Layer::Effect::apply_transform(CachedTransform& transform) {
    if (const ProjectionMatrix* m = matrix()) word = reinterpret_cast<uintptr_t>(transform.transform_projection(m)) | 1;
    if (EffectObject* effect = object()) effect->apply_transform(transform);
}

// Here the object may answer with another one, so the word is rebuilt from its result. A
// projection has no colours and stays as it is.
void Layer::Effect::apply_transform(const Transform& transform, Contents& contents) {
    if (EffectObject* effect = object()) *this = Effect::object(effect->apply_transform(transform, contents));
}

bool Layer::Effect::needs_zero_alpha() const {
    const EffectObject* effect = object();
    return effect && effect->needs_zero_alpha();
}

bool Layer::Effect::allows_discarding_color() const {
    const EffectObject* effect = object();
    return !effect || effect->can_discard_color();
}

// A projection or an empty effect rules nothing out, so it matches every predicate.
bool Layer::Effect::matches(const Predicate& predicate) const {
    const EffectObject* effect = object();
    return !effect || effect->matches(predicate);
}

void Layer::Effect::add_color_info(ColorInfo& info) const {
    if (const EffectObject* effect = object()) effect->color_info(info);
}

Contents& builder_contents(Builder& builder) { return *builder.contents(); }

void Layer::Effect::apply_to_bounds(Rect& rect) const {
    if (const ProjectionMatrix* m = matrix()) rect = rect * *m;
    if (const EffectObject* effect = object()) effect->dod(rect);
}

void Layer::Effect::print(SexpString& sexp) const {
    if (const EffectObject* effect = object()) effect->print(sexp, 0);
    const ProjectionMatrix* p = matrix();
    if (!p) return;
    const float* m = p->m;
    sexp.printf(true, "(projection %g %g %g; %g %g %g; %g %g %g)", m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7],
                m[8]);
}

// Matrices are compared by value, as each effect stores its own copy. Objects are equal at once
// when they are the same one, otherwise by their contents.
bool operator==(const Layer::Effect& a, const Layer::Effect& b) {
    if (a.tag() != b.tag()) return false;
    if (a.tag() == 1) return *a.matrix() == *b.matrix();
    if (a.tag() == 2) return a.word == b.word || a.object()->equals(*b.object());
    return a.word == b.word;
}

Layer::~Layer() {
    for (Item* item = items; item;) {
        // The link is read before the destructor ends the item's lifetime.
        Item* next = item->next;
        item->~Item();
        item = next;
    }
    for (LayerFilter* filter = filters; filter;) {
        LayerFilter* next = filter->next;
        filter->~LayerFilter();
        filter = next;
    }
}

// Takes over the filter. It is first offered to the last filter in the chain, which may absorb its
// effect; the new one is then destroyed and never linked, so the caller must not use the pointer
// afterwards.
void Layer::append_filter(LayerFilter* filter) {
    filter->next = nullptr;
    LayerFilter** tail = &filters;
    LayerFilter* last = nullptr;
    while (*tail) {
        last = *tail;
        tail = &last->next;
    }
    if (last) {
        const auto [id, data] = filter->filter_data();
        if (last->append(id, data)) {
            filter->~LayerFilter();
            invalidate_caches();
            return;
        }
    }
    *tail = filter;
    invalidate_caches();
}

// Joins the other layer's whole chain behind this one's, without trying to merge the two filters
// that meet. The other layer is left with no filters, so nothing is destroyed twice.
void Layer::move_filters(Layer& other) {
    LayerFilter** tail = &filters;
    while (*tail) tail = &(*tail)->next;
    *tail = other.filters;
    other.filters = nullptr;
    invalidate_caches();
    other.invalidate_caches();
}

// Destroys the filter as well as unlinking it; a filter that is not in the chain is left alone.
void Layer::remove_filter(LayerFilter* filter) {
    for (LayerFilter** link = &filters; *link; link = &(*link)->next) {
        if (*link != filter) continue;
        *link = filter->next;
        filter->~LayerFilter();
        invalidate_caches();
        return;
    }
}

uint32_t Layer::filter_count() const {
    uint32_t count = 0;
    for (const LayerFilter* filter = filters; filter; filter = filter->next) ++count;
    return count;
}

namespace {

bool is_normal_blend(BlendMode mode) { return mode == BlendMode::source_over || mode == BlendMode::pass_through; }

// Clips of the chain that do not already contain the bounds, innermost first; whether any
// clip was dropped.
bool surviving_clips(const ClipNode* chain, const Rect& bounds, vector<const Clip*, 16>& kept) {
    bool dropped = false;
    for (const ClipNode* node = chain; node; node = node->parent) {
        if (node->clip()->contains(bounds)) {
            dropped = true;
        } else {
            kept.push_back(node->clip());
        }
    }
    return dropped;
}

// Compares clips by address and in order, and both sequences must end together: a chain with one
// more outer clip does not count.
bool chain_is(const ClipNode* chain, const vector<const Clip*, 16>& clips) {
    for (const Clip* clip : clips) {
        if (!chain || chain->clip() != clip) return false;
        chain = chain->parent;
    }
    return chain == nullptr;
}

} // namespace

// Takes over the item, which may be simplified or even destroyed on the way when the builder
// optimizes, so callers must not rely on the pointer afterwards.
void Layer::append(Builder& builder, Item* item) {
    if (!builder.optimized()) {
        append_item(item);
        return;
    }
    // The first item of a layer without a background lands on transparent black, where its blend
    // mode reduces to a simpler one. If that is clear, the item would leave nothing and is
    // dropped. Layers flagged needs_bg or root are exempt, since something may already lie
    // beneath.
    if (empty() && !is_normal_blend(item->blend_mode()) && !(flags & (needs_bg | root))) {
        const BlendMode zero = blend_into_zero(item->blend_mode());
        if (zero == BlendMode::clear) {
            item->~Item();
            return;
        }
        item->set_blend_mode(zero);
    }
    if (item->clip) {
        vector<const Clip*, 16> kept;
        // When no clip was dropped the item keeps its chain untouched; otherwise it gets no clip,
        // the previous item's identical chain, or a new one.
        if (surviving_clips(item->clip, item->bounds(0), kept)) {
            if (kept.empty()) {
                item->clip = nullptr;
            } else if (last_item && chain_is(last_item->clip, kept)) {
                item->clip = last_item->clip;
            } else {
                const ClipNode* chain = nullptr;
                Heap& heap = builder.contents()->heap;
                // Nodes are built from the outermost clip inwards because each needs its parent
                // first. With kept holding A, B, the node for B is made first and A's, pointing to
                // it, becomes the item's clip.
                for (uint32_t i = kept.size(); i-- > 0;) chain = heap.emplace<ClipNode>(kept[i], chain);
                item->clip = chain;
            }
        }
    }
    append_item(item);
}

void Layer::append_item(Item* item) {
    item->next = nullptr;
    if (last_item) {
        last_item->next = item;
    } else {
        items = item;
    }
    last_item = item;
    // A layer marked ignored_by_needs_bg records the read as needing what lies below it; any other
    // layer records it as reading its own contents.
    if (item->flags & Item::reads_bg) flags |= (flags & ignored_by_needs_bg) ? needs_bg_below : read_as_bg;
    if (item->item_class() == Item::custom_class) flags |= has_custom_item;
    const BlendMode mode = item->blend_mode();
    if (!is_normal_blend(mode)) {
        flags |= non_normal_blend;
        if (!pdf_blend(mode)) flags |= non_pdf_blend;
        if (QX::ignore_alpha_blend(mode)) flags |= ignore_alpha_blend;
    }
    color_info_sum += item->color_info();
    bounds_valid_ = false;
    min_scale_cache_ = -1;
}

// Moves the items over in one step, without the simplifications of append, and empties the other
// layer. Its derived flags and colour sum move along and are reset there, so neither layer
// describes items it no longer holds.
void Layer::append_layer_items(Layer& other) {
    if (!other.items) return;
    if (last_item) {
        last_item->next = other.items;
    } else {
        items = other.items;
    }
    last_item = other.last_item;
    other.items = other.last_item = nullptr;
    uint32_t carried = derived_mask;
    // The need for what lies below came from the other layer ignoring its own background. A layer
    // without that flag does not inherit it.
    if ((other.flags & needs_bg_below) && (other.flags & ignored_by_needs_bg) && !(flags & ignored_by_needs_bg))
        carried &= ~uint32_t(needs_bg_below);
    flags |= other.flags & carried;
    other.flags &= ~uint32_t(derived_mask);
    color_info_sum += other.color_info_sum;
    other.color_info_sum = {};
    invalidate_caches();
    other.invalidate_caches();
}

// Also writes input_bounds into each filter although the method is const, so a filter's input
// bounds are only as recent as the last call.
Rect Layer::compute_bounds_(const Bounds* bounds) const {
    Rect result;
    bool any = false;
    // A layer that draws over its background covers all of it: the given bounds, or everything
    // when none are given.
    if (flags & (needs_bg | needs_bg_below)) {
        if (!bounds || bounds->is_infinite()) return Rect::infinite();
        result = Rect(bounds->x, bounds->y, bounds->width, bounds->height);
        any = true;
    }
    for (const Item* item = items; item; item = item->next) {
        // These modes paint nothing where the layer is still empty, so they cannot extend its
        // bounds.
        switch (item->blend_mode()) {
        case BlendMode::clear:
        case BlendMode::source_in:
        case BlendMode::source_atop:
        case BlendMode::dest_in:
        case BlendMode::dest_out: continue;
        default: break;
        }
        const Rect r = item->styled_bounds(1);
        // The first rectangle is taken as it is; a union with the default one could pull in the
        // origin.
        if (!any) {
            result = r;
            any = true;
        } else {
            result.Union(r);
        }
    }
    for (const LayerFilter* filter = filters; filter; filter = filter->next) {
        filter->input_bounds = result;
        filter->dod(result);
    }
    return result;
}

Rect Layer::bounds() {
    if (!bounds_valid_) {
        bounds_cache_ = compute_bounds_(nullptr);
        bounds_valid_ = true;
    }
    // The cache is in the layer's scaled units and the result is in unscaled ones: at scale 0.5 a
    // cached width of 100 is returned as 200. A scale of 0 means unset and counts as 1.
    if (scale == 0 || scale == 1 || bounds_cache_.is_infinite()) return bounds_cache_;
    float r = 1 / scale;
    // Two Newton steps sharpen the reciprocal.
    r = r * (2 - scale * r);
    r = r * (2 - scale * r);
    Rect scaled = bounds_cache_;
    scaled.origin = {scaled.origin.x * r, scaled.origin.y * r};
    scaled.size = {scaled.size.x * r, scaled.size.y * r};
    return scaled;
}

// The largest minimum scale among the items and their clips, with a floor of 0.25 for a layer that
// needs its background. Results start at 0, which leaves -1 free to mean not computed.
float Layer::min_scale() {
    if (min_scale_cache_ < 0) {
        float result = 0;
        for (const Item* item = items; item; item = item->next) {
            result = std::max(result, item->min_scale());
            for (const ClipNode* node = item->clip; node; node = node->parent)
                result = std::max(result, node->clip()->min_scale());
        }
        if (flags & needs_bg) result = std::max(result, 0.25f);
        min_scale_cache_ = result;
    }
    return min_scale_cache_;
}

ColorInfo Layer::color_info() const {
    ColorInfo info = color_info_sum;
    const float h = content_headroom;
    if (h != 0) {
        const float target = target_headroom;
        // The target counts only when it is set and below the content headroom: 4 with a target of
        // 2 gives 4 and 2, while a target of 0 or 8 gives 4 and 4.
        info += ColorInfo{headroom_color_depth(h), half(h), half(target != 0 && target < h ? target : h)};
    }
    for (const LayerFilter* filter = filters; filter; filter = filter->next) filter->color_info(info);
    return info;
}

// Unlike color_info, this keeps the greatest depth seen at any stage, because a later filter may
// lower the depth while an earlier result still has to be stored.
ColorDepth Layer::max_required_depth() const {
    ColorInfo info = color_info_sum;
    const float h = content_headroom;
    if (h != 0) {
        const float target = target_headroom;
        info += ColorInfo{ColorDepth(h > 1.0f ? 1 : 0), half(h), half(target != 0 && target < h ? target : h)};
    }
    ColorDepth depth = info.depth;
    if (flags & ignore_alpha_blend) depth = max_color_depth(depth, 2);
    for (const LayerFilter* filter = filters; filter; filter = filter->next) {
        filter->color_info(info);
        depth = max_color_depth(depth, info.depth);
    }
    return depth;
}

Layer* Layer::copy(Builder& builder, uint32_t copy_flags) const {
    // Derived flags are left out: they describe items, and a copy made without items would carry
    // them for nothing.
    Layer* layer = builder.make_layer(flags & ~uint32_t(derived_mask));
    layer->scale = scale;
    layer->content_headroom = content_headroom;
    layer->target_headroom = target_headroom;
    if (!(copy_flags & Item::copy_without_items)) {
        for (const Item* item = items; item; item = item->next)
            builder.draw(item->copy(builder, copy_flags & ~Item::copy_without_items), *layer,
                         (copy_flags & Item::copy_as_is) ? Builder::draw_as_is : 0);
    }
    for (const LayerFilter* filter = filters; filter; filter = filter->next)
        layer->append_filter(filter->copy(builder));
    // The copy may outlive the contents it came from: the sequencer goes along.
    if (!builder.optimized() && sequencer)
        layer->sequencer = builder.contents()->heap.emplace<AnimationSequencer>(*sequencer);
    return layer;
}

bool Layer::matches(const Predicate& predicate) const {
    if (flags & alpha_only) {
        const Fill::Color white{half(1.0f), half(1.0f), half(1.0f), half(1.0f), half(0.0f), half(0.0f), {}};
        return predicate.matches_color(white);
    }
    // The first filter that recolours the whole layer decides what colour it shows.
    for (const LayerFilter* filter = filters; filter; filter = filter->next) {
        const auto [id, data] = filter->filter_data();
        // The filter id tells which type data points to, so it must be checked before the cast
        // below.
        if (id == color_matrix_filter) return predicate.matches_non_color();
        if (id == luminance_curve_filter)
            return predicate.matches_color(static_cast<const Filter::LuminanceCurve*>(data)->color);
    }
    // An item matches through a style that paints a matching colour beside it, or through
    // its content as its colour filters leave it.
    for (const Item* item = items; item; item = item->next)
        if (chain_decides(item->styles, predicate, true) || content_matches(*item, predicate)) return true;
    return false;
}

// Turns the layer into an alpha-only one if its effect and every filter allow it. When a filter
// refuses, the layer keeps its colour, but filters after it that were already removed stay
// removed.
void Layer::discard_color(Effect effect) {
    if ((flags & alpha_only) || !effect.allows_discarding_color()) return;
    // Filters are asked from the last: a filter that only changes colour goes, and one
    // whose alpha depends on colour keeps the layer's colour.
    vector<LayerFilter*, 16> chain;
    // The chain is linked forwards only, so it is gathered here to be walked backwards. Removing a
    // filter leaves the remaining pointers valid.
    for (LayerFilter* filter = filters; filter; filter = filter->next) chain.push_back(filter);
    for (uint32_t i = chain.size(); i-- > 0;) {
        bool alpha_unchanged = false;
        if (!chain[i]->can_discard_color(alpha_unchanged)) return;
        if (alpha_unchanged) remove_filter(chain[i]);
    }
    flags |= alpha_only;
    for (Item* item = items; item; item = item->next)
        if (item->item_class() == Item::layer_class) static_cast<LayerItem*>(item)->discard_color();
}

// Without filter_scale the layer keeps its scale and the transform is merely adapted to it. With
// it, the transform's own scale moves into the layer's scale, limited to 1, so that filters run at
// a suitable resolution.
void Layer::apply_transform(CachedTransform& transform) {
    const float s = scale == 0 ? 1 : scale;
    if (!(flags & filter_scale)) {
        if (s == 1) {
            apply_transform_(transform);
        } else {
            CachedTransform scaled(transform, s, s);
            apply_transform_(scaled);
        }
        return;
    }
    float t = transform.transform_scale();
    // A blur lets its layer be rasterised no finer than one narrow pass needs.
    for (const LayerFilter* filter = filters; filter; filter = filter->next) {
        const auto [id, data] = filter->filter_data();
        if (id == gaussian_blur_filter) t = static_cast<const Filter::GaussianBlur*>(data)->layer_scale(t);
    }
    // Read before the items are transformed, as their minimum scales may change with them. At most
    // three doublings bring t towards it: 0.25 with a limit of 1 becomes 1 after two, and 0.05
    // stops at 0.4 after three.
    const float limit = min_scale();
    for (int i = 0; i < 3 && t * 2 <= limit; ++i) t *= 2;
    const float u = t * s;
    scale = std::min(u, 1.0f);
    // The factor has to turn the old scale into the new one. From s = 0.5, t = 0.75 gives scale
    // 0.375 and factor 0.75, while t = 4 would give 2, so the scale stops at 1 and the factor is 1
    // / 0.5 = 2.
    const double linear = u > 1 ? 1 / s : t;
    CachedTransform scaled(transform, linear, scale == 0 ? 1 : scale);
    apply_transform_(scaled);
}

void Layer::apply_transform_(CachedTransform& transform) {
    // Attach is false because the transform's own clips and styles are not meant for each item
    // inside the layer.
    for (Item* item = items; item; item = item->next) item->apply_transform(transform, false);
    for (LayerFilter* filter = filters; filter; filter = filter->next) filter->apply_transform(transform);
    invalidate_caches();
}

// Needed after any change to items, clips or filters made outside append_item, which resets the
// same two fields itself. The colour sum is not recomputed here, so code that moves items must
// adjust it.
void Layer::invalidate_caches() {
    bounds_valid_ = false;
    min_scale_cache_ = -1;
}

void Layer::print(SexpString& sexp, uint32_t print_flags) const {
    sexp.push("layer");
    // Flags missing from this table, such as root and has_custom_item, do not show in the output.
    static constexpr std::pair<uint32_t, const char*> words[] = {
        {needs_bg, "needs-bg"},
        {ignored_by_needs_bg, "ignored-by-needs-bg"},
        {needs_bg_below, "needs-bg-below"},
        {read_as_bg, "read-as-bg"},
        {linear, "linear"},
        {non_linear, "non-linear"},
        {alpha_only, "alpha-only"},
        {dither, "dither"},
        {filter_scale, "filter-scale"},
        {non_normal_blend, "non-normal-blend"},
        {tone_map_layer, "tone-map-layer"},
    };
    for (const auto& [bit, word] : words)
        if (flags & bit) sexp.print(false, word);
    if (scale != 0) sexp.printf(false, "(scale %g)", scale);
    if (items) {
        sexp.push("contents");
        for (const Item* item = items; item; item = item->next) item->print(sexp, print_flags);
        sexp.pop();
    }
    if (filters) {
        sexp.push("filters");
        for (const LayerFilter* filter = filters; filter; filter = filter->next) {
            filter->print(sexp, print_flags);
        }
        sexp.pop();
    }
    sexp.pop();
}

} // namespace QX::DisplayList
