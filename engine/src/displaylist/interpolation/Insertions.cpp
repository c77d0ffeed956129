// The second half of matching a group: what was left unpaired leaves or arrives, with the
// transition effects that apply to it, anchored to a moving neighbour, staggered across the
// group, or folded into one cross-fade when it is a plain replacement.

#include "animation/Transition.h"
#include "base/Vector.h"
#include "displaylist/Identity.h"
#include "displaylist/Item.h"
#include "displaylist/Metadata.h"
#include "displaylist/interpolation/Matching.h"
#include "displaylist/styles/PredicateStyles.h"

#include <algorithm>
#include <cmath>

namespace QX::DisplayList {

namespace {

using Op = Interpolator::Op;

// op is an index into the layer's operations, so it holds only while that operation is neither
// merged nor removed.
struct SequenceElement {
    uint32_t op;
    float position, begin, duration;
};

// A missing element or an item without a value counts as 0.
float numeric_value(const EditAdaptor::Element* e) {
    if (!e) return 0;
    return Metadata::find_numeric_value(e->item->metadata).value_or(0);
}

// Where the element stands along a sequence direction; none when it cannot tell.
std::optional<float> sequence_position(const EditAdaptor::Element& e, Transition::Direction direction,
                                       uint32_t op_index) {
    using D = Transition::Direction;
    switch (direction) {
    case D::left:
    case D::right:
    case D::up:
    case D::down: {
        const auto p = e.item->atom_position(e.first_atom());
        if (!p) return std::nullopt;
        const float v = direction == D::left || direction == D::right ? p->x : p->y;
        // Lower positions start first, so right and down negate the coordinate: of atoms at x = 10
        // and 50, the one at 50 sorts first for right.
        return direction == D::left || direction == D::up ? v : -v;
    }
    case D::forwards:
    case D::backwards: {
        // Without text indices the order of the operations decides. An element standing for a
        // whole text takes the index in the middle, entry 2 of 5, and an atom past the end takes
        // the last.
        float index = float(op_index);
        const TextIdentity* text = Metadata::find_text_identity(e.item->metadata);
        if (text && text->count() != 0) {
            const uint32_t n = text->count();
            index = float(text->indices()[e.atom == 0xFFFFFFFFu ? n / 2 : std::min(e.atom, n - 1)]);
        }
        return direction == D::forwards ? index : -index;
    }
    }
    return 0.0f;
}

} // namespace

Rect EditAdaptor::blend_side_bounds(const Interpolator::Layer&, const Op& blend, bool to_side) const {
    const auto& side = to_side ? blend.to : blend.from;
    const vector<const Item*, 8>& items = to_side ? to_items_ : from_items_;
    // An empty rectangle makes find_motion_projection pass over this blend.
    if (side.first >= items.size()) return Rect();
    return items[side.first]->atom_bounds(side.second == 0xFFFFFFFFu ? 0 : side.second, blend.count());
}

// Looks for the nearest blend on the given side of the element and stores that blend's old and new
// bounds as the operation's rectangles, which the anchor effects later follow. When none
// qualifies, the operation keeps the rectangles it had.
void EditAdaptor::find_motion_projection(Interpolator::Layer& layer, const Element& element, Op& op, uint8_t direction,
                                         uint32_t first_blend, vector<std::pair<Rect, Rect>, 8>& cache,
                                         vector<uint8_t, 8>& cached) {
    using D = Transition::Direction;
    const Rect r = element.item->atom_bounds(element.first_atom(), 1);
    const uint32_t blends = cache.size();
    if (r.is_empty() || blends == 0) return;
    // A leaving element is compared with where the blends were, an arriving one with where they
    // end up.
    const bool to_side = op.type() != Op::remove;
    int64_t best = 0x7FFFFFFF;
    int32_t chosen = -1;
    auto side_bounds = [&](uint32_t k, bool to) -> const Rect& {
        const uint8_t bit = to ? 2 : 1;
        // One bit per side records which bounds are already computed, so the elements of a group
        // share the work.
        if (!(cached[k] & bit)) {
            (to ? cache[k].second : cache[k].first) = blend_side_bounds(layer, layer.ops[first_blend + k], to);
            cached[k] |= bit;
        }
        return to ? cache[k].second : cache[k].first;
    };
    for (uint32_t k = 0; k < blends && best != 0; ++k) {
        const Rect& c = side_bounds(k, to_side);
        if (c.is_empty()) continue;
        const bool y_overlap = r.origin.y < c.origin.y + c.size.y && c.origin.y < r.origin.y + r.size.y;
        const bool x_overlap = r.origin.x < c.origin.x + c.size.x && c.origin.x < r.origin.x + r.size.x;
        float gap = -1;
        switch (D(direction)) {
        case D::left:
            // Measures between the right edges: an element spanning 50 to 70 and a neighbour
            // spanning 10 to 40 are 30 apart. A neighbour reaching further right gives a negative
            // gap and is passed over.
            if (y_overlap) gap = (r.origin.x + r.size.x) - (c.origin.x + c.size.x);
            break;
        case D::right:
            if (y_overlap) gap = c.origin.x - r.origin.x;
            break;
        case D::up:
            if (x_overlap) gap = (r.origin.y + r.size.y) - (c.origin.y + c.size.y);
            break;
        case D::down:
            if (x_overlap) gap = c.origin.y - r.origin.y;
            break;
        case D::forwards:
        case D::backwards: return;
        }
        // On a tie the first blend stays. The best gap is kept in whole units, so a gap of 0.6 is
        // stored as 0 and ends the search.
        if (gap >= 0 && gap < float(best)) {
            best = int64_t(gap);
            chosen = int32_t(k);
        }
    }
    if (chosen < 0) return;
    const Rect from_bounds = side_bounds(uint32_t(chosen), false), to_bounds = side_bounds(uint32_t(chosen), true);
    const uint32_t n = layer.rects.size();
    // Elements in a row that follow the same neighbour share one pair, so the pair to use is in
    // either case the last two rectangles.
    if (!(n >= 2 && layer.rects[n - 2] == from_bounds && layer.rects[n - 1] == to_bounds)) {
        layer.rects.push_back(from_bounds);
        layer.rects.push_back(to_bounds);
    }
    op.rects = {layer.rects.size() - 2, layer.rects.size() - 1};
}

// The working state for resolving one group. The flags come first, then removals, then insertions,
// because each step relies on the operation indices and facts recorded by the one before.
struct EditAdaptor::GroupResolution {
    EditAdaptor& adaptor;
    Interpolator::Layer& layer;
    Interpolator::Contents& contents;
    const uint32_t group, from_rect, to_rect, first_blend;
    const uint32_t blend_count;
    uint64_t group_flags = 0;
    // Starts true when there are arriving elements and is cleared by anything that a single shared
    // fade could not reproduce.
    bool cross_fade;
    float longest_effect = -INFINITY;
    vector<SequenceElement, 8> removals, insertions;
    vector<std::pair<Rect, Rect>, 8> bounds_cache;
    vector<uint8_t, 8> bounds_cached;
    uint32_t first_resolved = 0, first_insertion = 0;
    bool removed_any = false;

    // Has to be made before the group's removals and insertions are added, since every operation
    // from first_blend on is counted as a blend.
    GroupResolution(EditAdaptor& adaptor, Interpolator::Layer& layer, uint32_t group, uint32_t from_rect,
                    uint32_t to_rect, uint32_t first_blend, bool paired)
        : adaptor(adaptor), layer(layer), contents(*layer.contents), group(group), from_rect(from_rect),
          to_rect(to_rect), first_blend(first_blend), blend_count(layer.ops.size() - first_blend), cross_fade(paired) {}

    bool unmixed() const { return blend_count == 0 && !(adaptor.properties_ & Transition::property_sequenced); }

    // The flags every operation of the group carries: unmixed when nothing of it blends,
    // moving (also on its blends) when something of it moves, inverted when its numeric
    // value falls.
    void set_group_flags(const Element* from, uint32_t n, const Element* to, uint32_t m) {
        if (unmixed()) group_flags |= Op::group_unmixed;
        for (uint32_t k = first_blend; k < layer.ops.size(); ++k) {
            const auto type = layer.ops[k].type();
            if (type == Op::blend || type == Op::blend_geometry) group_flags |= Op::group_moves;
        }
        if (group_flags & Op::group_moves)
            for (uint32_t k = first_blend; k < layer.ops.size(); ++k) layer.ops[k].word |= Op::group_moves;
        // Only the first element of each side is compared: going from 5 to 3 sets the flag, and a
        // side without elements counts as 0.
        if ((adaptor.properties_ & Transition::property_by_value) &&
            numeric_value(m ? to : nullptr) < numeric_value(n ? from : nullptr))
            group_flags |= Op::value_inverted;
        // One slot per blend, so that find_motion_projection can use the same index for the blend
        // and its cached bounds.
        for (uint32_t k = 0; k < blend_count; ++k) {
            bounds_cache.push_back({});
            bounds_cached.push_back(0);
        }
        first_resolved = layer.ops.size();
    }

    // Adds the operation with the effects of the transition that apply to it in the phase:
    // anchored to a moving neighbour, placed in a sequence, timed by their own durations or
    // by the item's animation.
    void add_with_effects(Op op, const Element& element, const Transition& transition, uint8_t phase) {
        // The same selection as for_each_applying in AtomizedItems.cpp; the two have to agree, or
        // effects would be planned that are not evaluated, or the other way round.
        const uint8_t s = uint8_t(((op.word & Op::group_unmixed) ? 4 : 8) | ((op.word & Op::unpaired) ? 16 : 32));
        const bool inverted = op.word & Op::value_inverted;
        // The place the operation will take once it is added below, needed earlier for the
        // sequence element.
        const uint32_t index = layer.ops.size();
        bool sequenced = false, needs_animation = false;
        transition.for_each_effect([&](Transition::Effect effect, const uint32_t* args, uint32_t count) {
            if ((effect.events() & (s | phase)) != phase) return;
            if (auto anchor = effect.anchor_direction(phase, inverted)) {
                adaptor.find_motion_projection(layer, element, op, uint8_t(*anchor), first_blend, bounds_cache,
                                               bounds_cached);
            } else if (auto direction = effect.sequence_direction(phase, inverted); direction && !sequenced) {
                if (auto position = sequence_position(element, *direction, index)) {
                    // With an animation these two fields hold animation indices and not fractions,
                    // so the defaults 0 and 1 are used. Otherwise they are bytes out of 255: 51
                    // means 0.2.
                    const bool indexed = effect.has_animation();
                    const float begin = indexed ? 0 : float(effect.begin_or_insert_animation()) / 255;
                    const float duration = indexed ? 1 : float(effect.dur_or_remove_animation()) / 255;
                    (phase == uint8_t(Transition::removal) ? removals : insertions)
                        .push_back(SequenceElement{index, *position, begin, duration});
                    sequenced = true;
                }
            }
            if (auto custom = effect.custom_duration(phase, args, count)) {
                longest_effect = std::max(longest_effect, *custom);
            } else {
                needs_animation = true;
            }
            const uint8_t add_remove = transition.add_remove_duration;
            // Only a plain alpha effect leaves the cross-fade possible, and next to blends only
            // when the add/remove duration is 0 or 255.
            if (!(effect.type() == Transition::effect_alpha &&
                  (blend_count == 0 || add_remove == 0 || add_remove == 255)))
                cross_fade = false;
        });
        // One effect without a duration of its own is enough to need an animation, looked up on
        // the side the element belongs to.
        if (needs_animation) {
            const bool removal = phase == uint8_t(Transition::removal);
            const Animation* own = removal ? find_animation(element.item, nullptr)
                                           : find_animation(nullptr, element.item);
            adaptor.set_animation(layer, op, element, own, &transition);
        } else {
            // longest_effect covers the whole group so far, not just this operation. If it is not
            // above 0, the operation becomes a step.
            op.animation = longest_effect > 0 ? Interpolator::immediate_linear : Interpolator::step_animation;
            layer.has_animations |= op.animation != contents.base_animation_id;
        }
        layer.add(op);
        // A sequenced operation must stay separate, since its sequence element refers to it by
        // index and stagger_sequences gives it a begin of its own.
        if (!sequenced) layer.merge_tail();
    }

    // The unpaired elements of the old list leave, unless their transition or animation
    // has nothing for leaving.
    void add_removals(const Element* from, uint32_t n, uint32_t m) {
        for (uint32_t i = 0; i < n; ++i) {
            const Transition* t = from[i].transition(layer);
            // Without an operation the element is simply not drawn while the change runs.
            if (!t || t->empty_transition(Transition::removal)) continue;
            // An item whose own animation is empty leaves at once, without an operation.
            if (const Animation* own = find_animation(from[i].item, nullptr); own && own->empty()) continue;
            Op op;
            op.set_type_bits(Op::remove);
            op.set_count(1);
            op.set_group(group);
            op.word |= group_flags | (m == 0 ? Op::unpaired : 0);
            op.from = {from[i].item_index, from[i].atom};
            op.rects = {from_rect, to_rect};
            if (from[i].item->blend_mode() != BlendMode::source_over) cross_fade = false;
            removed_any = true;
            add_with_effects(op, from[i], *t, uint8_t(Transition::removal));
        }
        first_insertion = layer.ops.size();
    }

    // The unpaired elements of the new list arrive: inserted with their transition's
    // effects, or copied in at once without one.
    void add_insertions(const Element* to, uint32_t m) {
        for (uint32_t j = 0; j < m; ++j) {
            const Transition* t = to[j].transition(layer);
            Op op;
            // Even a copy_to goes through add_with_effects when it has a transition.
            op.set_type_bits(t && !t->empty_transition(Transition::insertion) ? Op::insert : Op::copy_to);
            op.set_count(1);
            op.set_group(group);
            // Depends on whether a removal was really added, not on whether old elements existed:
            // if they all left without an operation, the insertions count as unpaired.
            op.word |= group_flags | (!removed_any ? Op::unpaired : 0);
            op.to = {to[j].item_index, to[j].atom};
            op.rects = {from_rect, to_rect};
            if (to[j].item->blend_mode() != BlendMode::source_over) cross_fade = false;
            if (t) {
                add_with_effects(op, to[j], *t, uint8_t(Transition::insertion));
            } else {
                op.animation = Interpolator::step_animation;
                layer.add(op);
                layer.merge_tail();
            }
        }
        // The test also keeps out the initial negative infinity of a group without custom
        // durations.
        if (longest_effect > 0) contents.max_effect_duration = std::max(contents.max_effect_duration, longest_effect);
    }

    // A plain replacement of a run by a run fades as one.
    void fold_into_cross_fade() {
        const uint32_t end = layer.ops.size();
        // Needs at least one removal and one insertion; either alone keeps its own operations.
        if (!(cross_fade && first_insertion > first_resolved && end > first_insertion)) return;
        bool consecutive = true;
        // Each operation must start one item after the previous one, because the fade describes
        // each side only by a first item and a number of items.
        for (uint32_t k = first_resolved + 1; k < first_insertion && consecutive; ++k)
            consecutive = layer.ops[k].from.first == layer.ops[k - 1].from.first + 1;
        for (uint32_t k = first_insertion + 1; k < end && consecutive; ++k)
            consecutive = layer.ops[k].to.first == layer.ops[k - 1].to.first + 1;
        if (!consecutive) return;
        // The first removal supplies the flags, group, rectangles and animation. Removing items 3
        // to 5 and inserting 7 and 8 as single operations gives from = {3, 3} and to = {7, 2}.
        Op fade = layer.ops[first_resolved];
        fade.set_type_bits(Op::cross_fade);
        fade.from = {layer.ops[first_resolved].from.first, first_insertion - first_resolved};
        fade.to = {layer.ops[first_insertion].to.first, end - first_insertion};
        fade.set_count(0);
        while (layer.ops.size() > first_resolved) layer.ops.pop_back();
        layer.add(fade);
        // The sequence elements refer to operations that have just been removed, so
        // stagger_sequences must not see them.
        removals.clear();
        insertions.clear();
    }

    // Staggers the begins of each sequence's operations by their positions along it.
    void stagger_sequences() {
        for (vector<SequenceElement, 8>* list : {&removals, &insertions}) {
            const uint32_t N = list->size();
            // A single element has nothing to be staggered against, and the division by N - 1
            // below needs at least two.
            if (N < 2) continue;
            std::sort(list->begin(), list->end(),
                      [](const SequenceElement& a, const SequenceElement& b) { return a.position < b.position; });
            for (uint32_t k = 0; k < N; ++k) {
                const SequenceElement& e = (*list)[k];
                Op& op = layer.ops[e.op];
                const float D = contents.animation_max_duration(op.animation);
                float stagger = e.begin;
                // Limits the step for long sequences. With D = 1, a begin of 0.2 and a duration of
                // 0.5, 3 elements start at 0, 0.2 and 0.4, while 11 elements get min(0.2, 1 / 10)
                // = 0.1 and the last starts at 1.
                if (e.duration < 1) stagger = std::min(e.begin, D * (1 / e.duration - 1) / float(N - 1));
                op.begin += stagger * D * float(k);
                layer.has_animations |= op.begin != 0;
            }
        }
    }
};

// Takes the elements that found no partner, after the group's blends are in the layer. Returns
// true when the group has blends or the transition is sequenced.
bool EditAdaptor::resolve_group(Interpolator::Layer& layer, uint32_t group, uint32_t from_rect, uint32_t to_rect,
                                uint32_t first_blend, const Element* from, uint32_t n, const Element* to, uint32_t m) {
    GroupResolution resolution(*this, layer, group, from_rect, to_rect, first_blend, m > 0);
    resolution.set_group_flags(from, n, to, m);
    resolution.add_removals(from, n, m);
    resolution.add_insertions(to, m);
    // Folding comes before staggering because it can replace all the operations that would be
    // staggered.
    resolution.fold_into_cross_fade();
    resolution.stagger_sequences();
    return !resolution.unmixed();
}

} // namespace QX::DisplayList
