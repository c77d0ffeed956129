/*
 * Evaluates an interpolation plan at one moment, either drawing the in-between of two item lists
 * into a layer or measuring the area it covers. A plan's operations name items by index;
 * for_each_operation places an old and a new atom sequence on them, works out the progress and
 * calls a visitor. apply_interpolator's visitor builds items through Evaluator, while the one in
 * interpolated_bounds unites rectangles for the same operation types. Plans that cannot be
 * followed go through fade instead, where old items leave and new ones arrive.
 * Builder::draw_interpolated is the entry from a drawing builder.
 */
#include "displaylist/interpolation/Apply.h"

#include "animation/Transition.h"
#include "base/Logs.h"
#include "displaylist/Builder.h"
#include "displaylist/CachedTransform.h"
#include "displaylist/Contents.h"
#include "displaylist/Item.h"
#include "displaylist/Layer.h"
#include "displaylist/LayerItem.h"
#include "displaylist/interpolation/AtomizedItems.h"
#include "displaylist/interpolation/Interpolator.h"
#include "displaylist/items/GenericItem.h"
#include "displaylist/styles/PredicateStyles.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

namespace QX::DisplayList {

namespace {

using Op = Interpolator::Op;
using ItemVector = vector<const Item*, 32>;

// Operations refer to items by index, so the linked list is flattened once for direct lookup.
void collect(const Item* first, ItemVector& out) {
    for (const Item* item = first; item; item = item->next) out.push_back(item);
}

// An insert or copy_to has only a new side and a remove only an old one. The sequence of the
// absent side is neither checked nor moved, so a visitor must not read it for these types.
bool uses_old(Op::Type type) { return type != Op::insert && type != Op::copy_to; }
bool uses_new(Op::Type type) { return type != Op::remove; }

// Needed for alphas because progress may pass 1: make_state bounds it only from below.
float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Puts the sequence on the operation's item; false (after logging) when the plan names an
// item the list does not have.
bool position(AtomizedItems& s, const ItemVector& items, const Op& op, bool old_side) {
    const auto& side = old_side ? op.from : op.to;
    // With three items the valid indices are 0 to 2. A failed check makes for_each_operation skip
    // this one operation and go on with the next.
    if (side.first >= items.size()) {
        if (error_log().isEnabled(DKLogLevel::error)) {
            char text[96];
            std::snprintf(text, sizeof text, "invalid %s item: %u, %u vs %u", old_side ? "from" : "to",
                          unsigned(op.type()), side.first, items.size());
            error_log().log(DKLogLevel::error, text);
        }
        return false;
    }
    // For a cross-fade the second number is a count of items, not an atom index, so the sequence
    // starts at the item's first atom. The all-ones value starts there too.
    const uint32_t atom = op.type() == Op::cross_fade || side.second == 0xFFFFFFFFu ? 0 : side.second;
    s.reset(items[side.first], side.first, atom);
    return true;
}

Interpolator::State make_state(const Interpolator::Layer& plan, const Op& op, float t, bool reversed,
                               const AffineTransform* outer) {
    Interpolator::State state;
    state.contents = plan.contents;
    state.op = op;
    // The animation is evaluated at the time since the operation began: with t 0.5 and begin 0.2
    // it is asked for 0.3. If that gives 0.25, a reversed run uses 0.75. Values below 0 become 0,
    // but values above 1 are kept so that an animation can overshoot.
    float p = plan.contents->animation_time(op.animation, 0, t - op.begin);
    if (reversed) p = 1 - p;
    state.progress = std::max(p, 0.0f);
    state.time = t;
    state.reversed = reversed;
    state.transform = outer;
    return state;
}

// The operation that evaluates the new side of a pair mixed from the other end.
Interpolator::State mirrored(const Interpolator::State& state) {
    Interpolator::State other = state;
    // Starts from a default operation, so only the type, the count and the swapped ends carry
    // over.
    other.op = Op();
    other.op.set_type_bits(state.op.type());
    other.op.set_count(state.op.count());
    other.op.from = state.op.to;
    other.op.to = state.op.from;
    other.op.animation = 0;
    // At progress 0.3 the other side is mixed at 0.7, so both mixes stand at the same point
    // between the ends.
    other.progress = 1 - state.progress;
    other.reversed = !state.reversed;
    return other;
}

// An item without a transition counts as having an empty one.
bool transition_empty(const AtomizedItems& s, const Interpolator::Layer& plan, uint8_t events) {
    const Transition* t = s.transition(plan);
    return !t || t->empty_transition(events);
}

// One evaluation of a plan into a builder.
class Evaluator {
public:
    // Items are built through ct's builder, and everything drawn ends up in destination. Without a
    // cull rectangle culled() is false for any bounds.
    Evaluator(const Interpolator::Layer& plan, Layer& destination, float alpha, CachedTransform& ct, const Rect* cull)
        : plan_(plan), destination_(destination), alpha_(alpha), ct_(ct), builder_(ct.builder()) {
        if (cull) {
            cull_ = *cull * ct.matrix();
            has_cull_ = true;
        }
    }

    bool culled(const Rect& bounds) const { return has_cull_ && !bounds.intersects(cull_); }

    // The alpha of the whole interpolation is multiplied in last, once the item has its own mixed
    // or faded alpha.
    void draw(Item* item) {
        item->apply_alpha(alpha_);
        builder_.draw(item, destination_, 0);
    }

    // A run of the sequence leaving or arriving; copy draws it as it is.
    void draw_run(AtomizedItems& s, Interpolator::State& state, uint8_t phase, bool copy) {
        // A run stays within one item: with 5 atoms, index 3 and a count of 4, it takes the 2 that
        // are left.
        const uint32_t n = std::min(s.atom_count - s.atom_index, state.op.count());
        // The present bounds can rule a run out only if no effect will move or resize it; a plain
        // copy has no effects, so its bounds suffice. The sequence must advance even when nothing
        // is drawn, or the loops in fade would not end.
        if (culled(s.styled_bounds()) && (copy || !s.effects_change_geometry(plan_, state, phase))) {
            s.advance(n);
            return;
        }
        Item* item = s.copy(builder_, n, 4);
        // An item flagged disable_mix is still drawn, but with no transition effects.
        if (item && !copy && !(s.item->flags & Item::disable_mix)) {
            if (s.effects_change_geometry(plan_, state, phase)) {
                // Has to reflect the matrix the item is finally seen through, so the outer
                // transform is combined with ct_ when there is one.
                item->disable_subpixel_quantization(state.transform ? ct_.matrix() * *state.transform : ct_.matrix());
            }
            AtomizedItems::EffectResults results;
            s.apply_effects(plan_, state, phase, item, results);
            item->apply_alpha(results.alpha);
            if (!(results.transform == AffineTransform{})) {
                CachedTransform moved(builder_, results.transform, nullptr);
                item->apply_transform(moved, false);
            }
            // Added after the effect's own transform and before ct_, so the wipe's start and end
            // are taken in the coordinates the effect has already moved the item into.
            if (results.has_wipe) push_wipe_mask(item, results);
        }
        if (item) {
            item->apply_transform(ct_, true);
            // If this result later becomes an input of another interpolation, the test on
            // s.item->flags above keeps the departing item from receiving effects a second time.
            if (phase == AtomizedItems::removing) item->flags |= Item::disable_mix;
            draw(item);
        }
        s.advance(n);
    }

    // Clips the item by an alpha ramp from clear at the wipe's start to opaque at its end.
    void push_wipe_mask(Item* item, const AtomizedItems::EffectResults& results) {
        Heap& heap = builder_.contents()->heap;
        const QXColor ramp[2] = {{0, 0, 0, 0}, {1, 1, 1, 1}};
        const Fill::Gradient gradient(heap, Fill::Gradient::Type::axial, 2, ramp, std::nullopt, 0, nullptr,
                                      float2{results.wipe_start.x, results.wipe_start.y},
                                      float2{results.wipe_end.x, results.wipe_end.y}, 0, 0, 0x400);
        // The shape has no edge of its own, so the gradient alone decides what the clip lets
        // through.
        Coverage::Primitive everywhere;
        everywhere.kind = Coverage::Primitive::infinite;
        auto* mask = heap.emplace<GenericItem<Coverage::Primitive, Fill::Gradient>>(heap, everywhere, gradient,
                                                                                    &AffineTransform::identity(), 1.0f,
                                                                                    BlendMode::source_over);
        builder_.push_item_clip(item, mask, 1, ClipMode::normal);
    }

    // Mixes a towards b and gives null when the result is culled. The clip and styles come from
    // the caller because a geometry blend shares one mixed pair between two calls. The metadata is
    // b's, so the mirrored call takes it from the old item.
    Item* mixed(AtomizedItems& a, const Interpolator::State& state, AtomizedItems& b, const ClipNode* clip,
                Style* styles) {
        Item* item = a.mix(state, b, ct_);
        const float p = clamp01(state.progress);
        // Alphas 1 and 0.5 at progress 0.25 give 0.875. The mirrored call starts from 0.5 at
        // progress 0.75 and reaches the same 0.875.
        item->alpha = half(float(a.item->alpha) + (float(b.item->alpha) - float(a.item->alpha)) * p);
        item->clip = clip;
        item->styles = styles;
        std::tie(item->metadata, item->identifier) = ct_.transform_metadata(b.item->metadata, b.item->identifier);
        // Tested only after the clip and styles are set, since the styled bounds depend on them.
        // The item was built in the builder's memory, so dropping it means running its destructor,
        // not deleting it.
        if (culled(item->styled_bounds(0))) {
            item->~Item();
            return nullptr;
        }
        return item;
    }

    // Either item may be null, having been culled or come from an empty group; the other then
    // fades alone.
    void cross_fade(Item* a, Item* b, float progress) {
        if (a && b && may_discard_alpha(a->blend_mode())) {
            // The new item carries the old one in a cross-fade style, which composites the
            // two so that where they overlap the result does not dip in alpha.
            Contents& contents = *builder_.contents();
            // Reads b's alpha before draw multiplies the interpolation's alpha into it. That
            // overall alpha is applied once, to b, and a is not drawn separately because the style
            // carries it.
            auto* style = contents.heap.emplace<CrossFadeStyle>(a, progress, float(b->alpha));
            style->transform = &AffineTransform::identity();
            style->style_flags |= Style::disable_mix;
            // The new style becomes the head of b's chain, and the styles b already had stay
            // reachable behind it.
            style->previous = b->styles;
            contents.destroy_later(style);
            b->styles = style;
            draw(b);
            return;
        }
        // Otherwise the two fade against each other.
        if (a) {
            // Fading separately is what causes the dip: two opaque source-over items at progress
            // 0.5 overlap to 0.5 + 0.5 x 0.5 = 0.75.
            a->apply_alpha(clamp01(1 - progress));
            draw(a);
        }
        if (b) {
            b->apply_alpha(clamp01(progress));
            draw(b);
        }
    }

    // The n items from index i, drawn into one layer of their own.
    Item* group(const ItemVector& items, uint32_t i, uint32_t n) {
        // The layer is made only when an item survives culling, so a group that is wholly out of
        // view gives null and not an empty layer.
        Layer* layer = nullptr;
        const Metadata* metadata = nullptr;
        uint32_t identifier = 0;
        // The count is cut to the list's end: 5 items from index 2 of a list of 4 takes items 2
        // and 3. The start index was already checked by position.
        for (uint32_t k = i; k < std::min<uint32_t>(i + n, items.size()); ++k) {
            if (culled(items[k]->styled_bounds(0))) continue;
            Item* copy = items[k]->copy(builder_, 0);
            // The copies go through ct_ one by one, so the layer item made below must not be
            // transformed again.
            copy->apply_transform(ct_, true);
            if (!layer) {
                layer = builder_.make_layer(0);
                metadata = copy->metadata;
                identifier = copy->identifier;
            }
            // Metadata and identifier move from the first visible item to the group's item; the
            // members lose theirs so that the group is identified once.
            copy->metadata = nullptr;
            copy->identifier = 0;
            builder_.draw(copy, *layer, 0);
        }
        if (!layer) return nullptr;
        auto* item = builder_.contents()->heap.emplace<LayerItem>(1.0f, BlendMode::source_over, layer);
        item->metadata = metadata;
        item->identifier = identifier;
        return item;
    }

    // Copies the sequence's remaining atoms as a plain item, without the extra layer group would
    // add. It does not advance the sequence, because position resets it for the next operation.
    Item* whole(AtomizedItems& s) {
        if (culled(s.styled_bounds())) return nullptr;
        Item* item = s.copy(builder_, s.atom_count - s.atom_index, 4);
        if (item) item->apply_transform(ct_, true);
        return item;
    }

private:
    const Interpolator::Layer& plan_;
    Layer& destination_;
    float alpha_;
    CachedTransform& ct_;
    Builder& builder_;
    // Meaningful only while has_cull_ is set.
    Rect cull_;
    bool has_cull_ = false;
};

// Walks a plan that failed or has nothing to blend: every old atom leaves and every new
// one arrives under the given timing.
template <typename Leave, typename Arrive>
void fade(const Interpolator::Layer& plan, float t, bool reversed, uint32_t animation, const Item* from, const Item* to,
          Leave&& leave, Arrive&& arrive) {
    // One operation stands in for the missing plan. Its huge count makes draw_run take all the
    // remaining atoms of an item in a single call.
    Op op;
    op.set_type_bits(Op::remove);
    op.set_count(0xFFFFFFF);
    op.word |= Op::group_unmixed;
    op.animation = animation;
    Interpolator::State state;
    state.contents = plan.contents;
    state.op = op;
    float p = plan.contents->animation_time(animation, 0, t);
    state.progress = reversed ? 1 - p : p;
    state.time = t;
    state.reversed = reversed;
    // Neither loop has a step of its own: leave and arrive must advance the sequence, or the walk
    // never ends.
    for (AtomizedItems s(from); s.item;) {
        // An old item with no removal transition disappears at once instead of being passed to
        // leave.
        if (transition_empty(s, plan, AtomizedItems::removing)) {
            s.advance(s.atom_count - s.atom_index);
            continue;
        }
        leave(s, state);
    }
    for (AtomizedItems s(to); s.item;) {
        // A new item with no insertion transition is marked as a copy. The type is set for each
        // item because the state is shared and still says remove from the first loop.
        state.op.set_type_bits(transition_empty(s, plan, AtomizedItems::inserting) ? Op::copy_to : Op::insert);
        arrive(s, state);
    }
}

// Walks a plan's operations with both sequences placed on each operation's items, skipping
// operations that name items the lists do not have.
template <typename Visit>
void for_each_operation(const Interpolator::Layer& plan, float t, bool reversed, const Item* from, const Item* to,
                        const AffineTransform* outer, Visit&& visit) {
    ItemVector olds, news;
    collect(from, olds);
    collect(to, news);
    // The two sequences serve all the operations. Because position resets each side an operation
    // uses, whatever a visitor advances does not leak into the next one.
    AtomizedItems os(from), ns(to);
    for (const Op& op : plan.ops) {
        const Op::Type type = op.type();
        if (uses_old(type) && !position(os, olds, op, true)) continue;
        if (uses_new(type) && !position(ns, news, op, false)) continue;
        Interpolator::State state = make_state(plan, op, t, reversed, outer);
        visit(state, os, ns, olds, news);
    }
}

} // namespace

// The animation argument times only the fallback fade; the operations of a usable plan bring their
// own animation and begin time. plan.contents is read in both cases and must not be null.
void apply_interpolator(const Interpolator::Layer& plan, float t, bool reversed, uint32_t animation, Layer& destination,
                        float alpha, CachedTransform& ct, const Rect* cull, const Item* from, const Item* to,
                        const AffineTransform* outer) {
    Evaluator eval(plan, destination, alpha, ct, cull);
    if (!plan.valid || plan.ops.empty()) {
        auto leave = [&](AtomizedItems& s, Interpolator::State& state) {
            // fade knows nothing of the outer transform, so it is filled in here; make_state sets
            // it for planned operations.
            state.transform = outer;
            eval.draw_run(s, state, AtomizedItems::removing, false);
        };
        auto arrive = [&](AtomizedItems& s, Interpolator::State& state) {
            state.transform = outer;
            eval.draw_run(s, state, AtomizedItems::inserting, false);
        };
        fade(plan, t, reversed, animation, from, to, leave, arrive);
        return;
    }
    for_each_operation(plan, t, reversed, from, to, outer,
                       [&](Interpolator::State& state, AtomizedItems& os, AtomizedItems& ns, const ItemVector& olds,
                           const ItemVector& news) {
                           const Op& op = state.op;
                           const Op::Type type = op.type();
                           switch (type) {
                           case Op::blend:
                           case Op::blend_still: {
                               auto [clip, styles] = os.mix_clip_style(state, ns, ct);
                               if (Item* item = eval.mixed(os, state, ns, clip, styles)) eval.draw(item);
                               break;
                           }
                           case Op::remove: eval.draw_run(os, state, AtomizedItems::removing, false); break;
                           case Op::insert: eval.draw_run(ns, state, AtomizedItems::inserting, false); break;
                           // These show the new side as it is, with no mixing and no effects. The
                           // two blend types still need a valid old index, as for_each_operation
                           // checks both sides.
                           case Op::blend_copy:
                           case Op::blend_equal:
                           case Op::copy_to: eval.draw_run(ns, state, AtomizedItems::inserting, true); break;
                           // The pair is mixed twice, once from each end, and the results are
                           // cross-faded. At progress 0.3 the old item goes 0.3 of the way to the
                           // new one and the new item 0.7 of the way back, so the two meet in
                           // between and only what still differs has to fade.
                           case Op::blend_geometry:
                           case Op::blend_geometry_still: {
                               auto [clip, styles] = os.mix_clip_style(state, ns, ct);
                               Item* a = eval.mixed(os, state, ns, clip, styles);
                               Item* b = eval.mixed(ns, mirrored(state), os, clip, styles);
                               eval.cross_fade(a, b, state.progress);
                               break;
                           }
                           case Op::cross_fade: {
                               // Only one item against one item avoids the layers. Going from 1
                               // item to 3 groups both sides, the single one included.
                               const bool single = op.from.second == 1 && op.to.second == 1;
                               Item* a = single ? eval.whole(os) : eval.group(olds, op.from.first, op.from.second);
                               Item* b = single ? eval.whole(ns) : eval.group(news, op.to.first, op.to.second);
                               eval.cross_fade(a, b, state.progress);
                               break;
                           }
                           }
                       });
}

// Gives the area the in-between covers at time t, in the lists' own coordinates: no builder
// transform, outer transform or culling takes part. A plain fade needs no timing, as its area is
// that of both lists together.
Rect interpolated_bounds(const Interpolator::Layer& plan, float t, bool reversed, const Item* from, const Item* to) {
    Rect result;
    if (plan.is_fade()) {
        for (const Item* item = from; item; item = item->next) result.Union(item->styled_bounds(0));
        for (const Item* item = to; item; item = item->next) result.Union(item->styled_bounds(0));
        return result;
    }
    if (!plan.valid) {
        auto leave = [&](AtomizedItems& s, Interpolator::State& state) {
            // The effect bounds stand for the whole item, so the sequence then moves past all its
            // remaining atoms, which also keeps fade's loop going forward.
            result.Union(s.effect_bounds(plan, state, AtomizedItems::removing));
            s.advance(s.atom_count - s.atom_index);
        };
        auto arrive = [&](AtomizedItems& s, Interpolator::State& state) {
            result.Union(s.effect_bounds(plan, state, AtomizedItems::inserting));
            s.advance(s.atom_count - s.atom_index);
        };
        fade(plan, t, reversed, plan.contents->animation_id, from, to, leave, arrive);
        return result;
    }
    // Stays without contents until some pair really has to be mixed to be measured.
    Builder scratch;
    for_each_operation(plan, t, reversed, from, to, nullptr,
                       [&](Interpolator::State& state, AtomizedItems& os, AtomizedItems& ns, const ItemVector& olds,
                           const ItemVector& news) {
                           const Op& op = state.op;
                           const Op::Type type = op.type();
                           switch (type) {
                           case Op::remove: result.Union(os.effect_bounds(plan, state, AtomizedItems::removing)); break;
                           case Op::insert:
                           case Op::copy_to:
                               result.Union(ns.effect_bounds(plan, state, AtomizedItems::inserting));
                               break;
                           case Op::blend:
                           case Op::blend_geometry: {
                               // Within the normal range the bounds can often be derived from the
                               // two ends without building an item, then cut to the mixed clip. If
                               // either the item or the clip cannot answer, control falls through
                               // to the full mix below.
                               if (state.progress <= 1) {
                                   Rect a = os.atom_bounds(op.count());
                                   const Rect b = ns.atom_bounds(op.count());
                                   Rect c;
                                   if (os.item->mix_bounds(state, a, b, *ns.item) && os.mix_clip_bounds(state, c, ns)) {
                                       a.intersect(c);
                                       result.Union(a);
                                       break;
                                   }
                               }
                               // Past the end the pair may overshoot its ends: mix it to see.
                               if (!scratch.contents()) scratch.reset_contents();
                               // The identity transform keeps the measured item in the same
                               // coordinates as the other rectangles.
                               CachedTransform identity(scratch, AffineTransform{}, nullptr);
                               Item* item = os.mix(state, ns, identity);
                               std::tie(item->clip, item->styles) = os.mix_clip_style(state, ns, identity);
                               result.Union(item->styled_bounds(0));
                               // The item is only measured and never drawn, so it is destroyed
                               // straight away.
                               item->~Item();
                               break;
                           }
                           // Takes the union of both ends as they stand, whatever the progress,
                           // instead of mixing them.
                           case Op::blend_still:
                           case Op::blend_geometry_still:
                               result.Union(os.styled_bounds());
                               result.Union(ns.styled_bounds());
                               break;
                           // Only the new side is drawn for these, so the old one adds nothing.
                           case Op::blend_copy:
                           case Op::blend_equal: result.Union(ns.styled_bounds()); break;
                           // Both groups count in full at any progress, since each may still be
                           // partly visible. The loops cut the counts to the lists as
                           // Evaluator::group does.
                           case Op::cross_fade:
                               for (uint32_t k = op.from.first;
                                    k < std::min<uint32_t>(op.from.first + op.from.second, olds.size()); ++k)
                                   result.Union(olds[k]->styled_bounds(0));
                               for (uint32_t k = op.to.first;
                                    k < std::min<uint32_t>(op.to.first + op.to.second, news.size()); ++k)
                                   result.Union(news[k]->styled_bounds(0));
                               break;
                           }
                       });
    return result;
}

// For a plain fade the root layers' own bounds replace the walk over items. Null contents stand
// for an empty list.
Rect interpolated_bounds(const Interpolator::Layer& plan, float t, bool reversed, const Contents* from,
                         const Contents* to) {
    if (plan.is_fade()) {
        Rect result;
        if (from) result.Union(const_cast<Layer&>(from->root).bounds());
        if (to) result.Union(const_cast<Layer&>(to->root).bounds());
        return result;
    }
    return interpolated_bounds(plan, t, reversed, from ? from->root.items : nullptr, to ? to->root.items : nullptr);
}

} // namespace QX::DisplayList

namespace QX::DisplayList {

void Builder::draw_interpolated(State& state, const Interpolator::Layer& plan, float alpha, float fraction,
                                const Contents* from, const Contents* to, const AffineTransform* transform) {
    // Comes first because the in-between is allocated in the builder's contents.
    ensure_contents();
    check_layer(state);
    // The in-between nests one level deeper than its deeper end where a cross-fade groups
    // the two ends.
    if (!nesting_fits(1 + std::max(from ? from->unfolded.depth : 0, to ? to->unfolded.depth : 0))) return;
    CachedTransform cached(*this, state.ctm, state.clip_list, state.style_chain);
    // Without optimisation the rectangle is null, and items out of view are recorded as well.
    const Rect* cull = optimized_ ? culling_bounds(state) : nullptr;
    // The fraction is passed as the time that the operations' begin values are subtracted from,
    // and the plan is run forwards.
    apply_interpolator(plan, fraction, false, plan.contents->animation_id, *current_layer(state), alpha, cached, cull,
                       from ? from->root.items : nullptr, to ? to->root.items : nullptr, transform);
}

} // namespace QX::DisplayList
