// Interpolating what carries a whole layer (layer items and layer clips): a nested plan per
// pair of layers, made when the pair is first asked and evaluated like the root's.

#include "displaylist/Builder.h"
#include "displaylist/CachedTransform.h"
#include "displaylist/Clip.h"
#include "displaylist/Contents.h"
#include "displaylist/Item.h"
#include "displaylist/Layer.h"
#include "displaylist/LayerItem.h"
#include "displaylist/filters/LayerFilter.h"
#include "displaylist/interpolation/Apply.h"
#include "displaylist/interpolation/Interpolator.h"
#include "displaylist/interpolation/Matching.h"
#include "displaylist/styles/PredicateStyles.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace QX::DisplayList {

namespace {

// Flags two layers must share to interpolate: how they composite.
constexpr uint32_t compositing_flags = 0x168f;

// The key is directional, so a to b and b to a have separate plans. Ids 2 and 5 give 0x200000005;
// widening before the shift keeps the upper id from being lost.
uint64_t pair_key(const Layer& a, const Layer& b) { return uint64_t(a.id) << 32 | b.id; }

// Only looks up, never builds: null means either that can_mix stored no plan for the pair or that
// it recorded the pair as impossible.
const Interpolator::Layer* nested_plan(const Interpolator::Contents& contents, const Layer& a, const Layer& b) {
    auto it = contents.layers.find(pair_key(a, b));
    return it == contents.layers.end() ? nullptr : it->second.get();
}

// Copy and clear replace what lies beneath them instead of compositing over it, and one such item
// is enough to rule out the pair. Just the layer's own items are examined, not the contents of
// nested layers.
bool draws_destructively(const Layer& layer) {
    for (const Item* item = layer.items; item; item = item->next) {
        if (item->blend_mode() == BlendMode::copy || item->blend_mode() == BlendMode::clear) return true;
    }
    return false;
}

// A scale of 0 stands for a layer without one, and reading it as 1 keeps the divisions and ratios
// below well defined.
float scale_or_one(float s) { return s == 0 ? 1 : s; }

// How well two filter chains mix: filters pair in chain order, and a filter left over on
// either side fades in or out alone.
Mixable can_mix_filters(const LayerFilter* a, const LayerFilter* b) {
    // Starting from equal means that two empty chains do not lower the result.
    Mixable r = Mixable::equal;
    for (; a || b; a = a ? a->next : nullptr, b = b ? b->next : nullptr) {
        // The loop condition guarantees that b exists whenever a has run out.
        r = min(r, a ? a->can_mix(b) : b->can_mix(nullptr));
        if (r == Mixable::none) break;
    }
    return r;
}

// The in-between filters of two chains that can_mix_filters allowed, appended to the layer.
void append_mixed_filters(Layer& layer, const Interpolator::State& state, const LayerFilter* a, const LayerFilter* b,
                          CachedTransform& ct) {
    // A filter left over in b is the receiver of its own mix, with nothing opposite, so it must
    // run backwards to appear: at progress 0.25 it sees 0.75, and at 1 it sees 0, its full form.
    Interpolator::State arriving = state;
    arriving.progress = 1 - state.progress;
    arriving.reversed = !state.reversed;
    for (; a || b; a = a ? a->next : nullptr, b = b ? b->next : nullptr) {
        layer.append_filter(a ? a->mix(state, b, ct) : b->mix(arriving, nullptr, ct));
    }
}

} // namespace

// Goes from cheap tests to the costly one, building the nested plan, and caches that by layer
// pair. It has to run before mix or mix_bounds for the same pair, since those only look the plan
// up.
Mixable Layer::can_mix(Interpolator::Contents& contents, const Layer& other, Mixable m) const {
    if ((flags & compositing_flags) != (other.flags & compositing_flags)) return Mixable::none;
    const Mixable filters_mix = can_mix_filters(filters, other.filters);
    if (filters_mix == Mixable::none) return Mixable::none;
    m = min(m, filters_mix);
    // Two layers without items need no plan, so nothing is cached and mix later returns a layer
    // without content.
    if (!items && !other.items) return m;
    if (draws_destructively(*this) || draws_destructively(other)) return Mixable::none;
    const uint64_t key = pair_key(*this, other);
    auto found = contents.layers.find(key);
    if (found == contents.layers.end()) {
        auto plan = std::make_unique<Interpolator::Layer>(&contents);
        make_interpolator(*plan, items, other.items);
        // A plain fade gains nothing from a nested plan, so it is dropped unless it holds groups
        // or animations, or this layer's flag asks for it to stay.
        const bool keep = (plan->valid && !plan->is_fade()) || plan->grouped || plan->has_animations ||
                          (flags & lowers_transition);
        // A pair that cannot interpolate is remembered as such.
        found = contents.layers.emplace(key, keep ? std::move(plan) : nullptr).first;
    }
    const Interpolator::Layer* plan = found->second.get();
    if (!plan) return Mixable::none;
    // Raised on cached answers too, so the contents' maximum covers the nested plan each time the
    // pair is accepted.
    contents.max_effect_duration = std::max(contents.max_effect_duration, plan->active_duration);
    if (m == Mixable::none || m == Mixable::mixable) return m;
    const uint32_t T = plan->op_types;
    Mixable r = m;
    using Op = Interpolator::Op;
    // Starting from equal, a plan of blend_equal alone stays equal; adding blend_copy lowers it to
    // copy, and adding an insert lowers it to still.
    const uint32_t copyable = Op::type_bit(Op::blend_copy) | Op::type_bit(Op::blend_equal) | Op::type_bit(Op::copy_to);
    if (m == Mixable::still || (T & ~copyable)) {
        r = Mixable::still;
    } else if (m == Mixable::copy || T != Op::type_bit(Op::blend_equal)) {
        r = Mixable::copy;
    }
    // 0x44 holds the bits of blend and blend_geometry, and 3 those of remove and insert. Such
    // content changes during the interpolation, so this overrides whatever was chosen above.
    if ((T & 0x44u) || (plan->non_fade && ((T & 3u) || !plan->valid))) return Mixable::mixable;
    return r;
}

// Expects a pair that can_mix accepted with the same contents. The result takes its properties
// from this layer, its filters from both chains and its items from the nested plan.
Layer* Layer::mix(const Interpolator::State& state, const Layer& other, CachedTransform& ct) const {
    Builder& builder = ct.builder();
    Layer* result = copy(builder, Item::copy_without_items);
    // The copy has this layer's filters; the in-between ones take their place.
    while (result->filters) result->remove_filter(result->filters);
    append_mixed_filters(*result, state, filters, other.filters, ct);
    const bool both_unscaled = scale == 0 && other.scale == 0;
    const float a = scale_or_one(scale), b = scale_or_one(other.scale);
    const Layer* used = &other;
    Layer* rescaled = nullptr;
    if (!both_unscaled && a != b) {
        // Bring the other layer's content to this layer's raster scale first.
        rescaled = other.copy(builder, Item::copy_as_is);
        // With scales 2 and 3 the other content is shrunk by 2/3, so that both item lists share
        // one coordinate space. The work is done on a copy because the other layer is const.
        CachedTransform to_scale(builder, AffineTransform{a / b, 0, 0, a / b, 0, 0}, nullptr);
        rescaled->apply_transform(to_scale);
        rescaled->scale = 1;
        used = rescaled;
    }
    // Declared outside the branch because outer may point to it until apply_interpolator returns.
    AffineTransform scaled;
    const AffineTransform* outer = state.transform;
    if (outer && !both_unscaled) {
        scaled = *outer;
        // Scaling only the four linear terms applies the layer's scale before the outer transform
        // and leaves the translation as it was.
        scaled.a *= a;
        scaled.b *= a;
        scaled.c *= a;
        scaled.d *= a;
        outer = &scaled;
    }
    CachedTransform nested(ct, 1, both_unscaled ? 1 : a);
    if (const Interpolator::Layer* plan = nested_plan(*state.contents, *this, other)) {
        // The nested plan is driven by the outer operation's time and animation, not by its
        // finished progress, so that its own operations can apply their own timing.
        apply_interpolator(*plan, state.time, state.reversed, state.op.animation, *result, 1, nested, nullptr, items,
                           used->items, outer);
    }
    // The temporary layer must outlive the call above, which reads its items. Only the destructor
    // runs here; the storage is not released.
    if (rescaled) rescaled->~Layer();
    return result;
}

// On entry r holds this side's bounds. A false result leaves r untouched and means the two item
// lists have different scales, so the plan cannot interpolate them directly; a fade or a missing
// plan covers both sides with their union.
bool Layer::mix_bounds(const Interpolator::State& state, Rect& r, const Rect& other_r, const Layer& other) const {
    const Interpolator::Layer* plan = nested_plan(*state.contents, *this, other);
    if (plan && !plan->is_fade()) {
        if (scale_or_one(scale) != scale_or_one(other.scale)) return false;
        r = interpolated_bounds(*plan, state.time, state.reversed, items, other.items);
        return true;
    }
    r.Union(other_r);
    return true;
}

// The whole layer counts as one atom. x and y are minimised separately, so items at (3, 10) and
// (8, 2) give (3, 2), and a scale of 2 turns that into (1.5, 1).
std::optional<Point2f> Layer::atom_position(uint32_t index) const {
    if (index != 0) return std::nullopt;
    Point2f p{INFINITY, INFINITY};
    for (const Item* item = items; item; item = item->next) {
        if (auto q = item->atom_position(0)) p = {std::min(p.x, q->x), std::min(p.y, q->y)};
    }
    // Also catches a layer in which no item reported a position, as p is then still infinite.
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
    if (scale != 0) p = {p.x / scale, p.y / scale};
    return p;
}

// Leaves op untouched when the pair cannot mix. The type test must come before the cast to
// LayerItem.
void LayerItem::prepare_mix(Interpolator::Contents& contents, Interpolator::Op& op, const Item& other) const {
    if (other.type_id() != 0) return;
    const auto& peer = static_cast<const LayerItem&>(other);
    if (effect.tag() != 0 || peer.effect.tag() != 0) return;
    const Mixable m = may_mix(contents, other);
    if (m == Mixable::none) return;
    // The contents are shared by the whole interpolation, so this layer's overrides may apply only
    // to its nested plan. A return added before the restore below would leak them into later
    // items.
    const Animation* saved_animation = contents.animation;
    const uint32_t saved_id = contents.animation_id;
    const AnimationSequencer* saved_sequencer = contents.sequencer;
    if (const Animation* found = find_animation(this, &other)) {
        contents.animation = found;
        contents.animation_id = contents.intern_animation(*found);
    }
    if (layer->sequencer) contents.sequencer = layer->sequencer;
    const Mixable r = layer->can_mix(contents, *peer.layer, m);
    // set_type would turn none into a plain blend, hence the test.
    if (r != Mixable::none) op.set_type(r);
    contents.animation = saved_animation;
    contents.animation_id = saved_id;
    contents.sequencer = saved_sequencer;
}

Item* LayerItem::mix(const Interpolator::State& state, const Item& other, CachedTransform& ct) const {
    const auto& peer = static_cast<const LayerItem&>(other);
    const float progress = float(half(state.progress));
    const float mixed_alpha = float(alpha) + (float(peer.alpha) - float(alpha)) * progress;
    Layer* mixed_layer = layer->mix(state, *peer.layer, ct);
    auto* item = ct.builder().contents()->heap.emplace<LayerItem>(float(half(mixed_alpha)), blend_mode(), mixed_layer);
    item->share_header(*this);
    return item;
}

bool LayerItem::mix_bounds(const Interpolator::State& state, Rect& r, const Rect& other_r, const Item& other) const {
    return layer->mix_bounds(state, r, other_r, *static_cast<const LayerItem&>(other).layer);
}

Mixable LayerClip::can_mix(const Interpolator::Contents& contents, const Clip& other) const {
    const auto& peer = static_cast<const LayerClip&>(other);
    if (mode != peer.mode || effect.tag() != 0 || peer.effect.tag() != 0) return Mixable::none;
    // The nested plans are the interpolation's cache, filled whichever side asks first.
    auto& shared = const_cast<Interpolator::Contents&>(contents);
    // Different alphas cap the answer at still, because the result then varies with progress even
    // if both layers have equal content.
    return layer->can_mix(shared, *peer.layer, alpha == peer.alpha ? Mixable::equal : Mixable::still);
}

// Mode can be taken from this side because can_mix demands that both agree. Alphas 1 and 0.5 at
// progress 0.25 give 0.875.
Clip* LayerClip::mix(const Interpolator::State& state, const Clip& other, CachedTransform& ct) const {
    const auto& peer = static_cast<const LayerClip&>(other);
    Layer* mixed_layer = layer->mix(state, *peer.layer, ct);
    return ct.builder().contents()->heap.emplace<LayerClip>(mixed_layer, Layer::Effect{},
                                                            alpha + (peer.alpha - alpha) * state.progress, mode);
}

// Alpha plays no part in the bounds, so the layer's answer is passed on, including a false that
// leaves r unchanged.
bool LayerClip::mix_bounds(const Interpolator::State& state, Rect& r, const Rect& other_r, const Clip& other) const {
    return layer->mix_bounds(state, r, other_r, *static_cast<const LayerClip&>(other).layer);
}

} // namespace QX::DisplayList
