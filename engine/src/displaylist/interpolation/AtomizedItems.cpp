/*
 * Walks an item list one atom at a time and works out what a transition does to the atom under the
 * cursor at one moment. Moving to another item goes through take, which reloads the atom count and
 * drops the cached bounds. apply_effects visits the transition's effects in order, keeps those
 * that match the operation's flags and the phase, and lets an EffectEvaluation fold each one into
 * a shared EffectResults. A later effect therefore acts on the transform, blur and wipe that
 * earlier ones left. effect_bounds follows the same path to get a rectangle, while
 * effects_change_geometry looks only at the effect types.
 */
#include "displaylist/interpolation/AtomizedItems.h"

#include "animation/Animation.h"
#include "animation/Transition.h"
#include "displaylist/Builder.h"
#include "displaylist/CachedTransform.h"
#include "displaylist/Clip.h"
#include "displaylist/Item.h"
#include "displaylist/Metadata.h"
#include "displaylist/interpolation/Interpolator.h"

#include <algorithm>
#include <cmath>

namespace QX::DisplayList {

namespace {

// A null item, the end of the list, has 0 atoms, while an item that cannot be split counts as 1,
// so a cursor can still step over it.
uint32_t atoms_of(const Item* item, bool& atomized) {
    if (!item) {
        atomized = false;
        return 0;
    }
    const uint32_t n = item->atom_count();
    // not_divisible is a marker and not a count, so it has to be tested before n is used as a
    // number of atoms.
    atomized = n != Item::not_divisible;
    return atomized ? n : 1;
}

Point2f centre(const Rect& r) { return {r.origin.x + r.size.x / 2, r.origin.y + r.size.y / 2}; }

Point2f map_point(const AffineTransform& m, Point2f p) {
    return {float(m.a * p.x + m.c * p.y + m.tx), float(m.b * p.x + m.d * p.y + m.ty)};
}

Rect union_of(Rect a, const Rect& b) {
    a.Union(b);
    return a;
}

// The effect state the effects of one atom accumulate into.
class EffectAccumulator {
public:
    explicit EffectAccumulator(AtomizedItems::EffectResults& r) : r_(r) {}

    // The offset p - k * p keeps the pivot where it is: with k = 0.5 and p.x = 10 the offset is 5,
    // and 10 maps to 0.5 * 10 + 5 = 10.
    void scale_about(float k, Point2f p) {
        const AffineTransform m{k, 0, 0, k, p.x - k * p.x, p.y - k * p.y};
        r_.transform = m * r_.transform;
        r_.blur_radius *= float((m.a + m.d) / 2);
        map_wipe(m);
    }
    void concat(const AffineTransform& m) {
        r_.transform = m * r_.transform;
        // Absolute values keep a mirroring scale from turning the radius negative. Only the
        // diagonal is read, which is enough for the scale and offset matrices passed in here.
        r_.blur_radius *= float((std::abs(m.a) + std::abs(m.d)) / 2);
        map_wipe(m);
    }
    void translate(float dx, float dy) {
        // The offset goes through the linear part of the transform, as if the atom moved before
        // the transform applied: under a scale of 2, a dx of 5 adds 10 to tx.
        AffineTransform& t = r_.transform;
        t.tx += t.a * dx + t.c * dy;
        t.ty += t.b * dx + t.d * dy;
        r_.wipe_start = {r_.wipe_start.x + dx, r_.wipe_start.y + dy};
        r_.wipe_end = {r_.wipe_end.x + dx, r_.wipe_end.y + dy};
    }
    // The radius shrinks to nothing as t reaches 1, and the clamp keeps a t above 1 from making it
    // negative. Blurs combine as the root of the sum of squares, so 3 after 4 gives 5, not 7. The
    // negated test also turns away a NaN radius.
    void blur(float v, float t) {
        if (!(v > 0)) return;
        v = std::max(v - v * t, 0.0f);
        if (r_.has_blur) v = std::sqrt(v * v + r_.blur_radius * r_.blur_radius);
        r_.blur_radius = v;
        r_.has_blur = true;
    }

private:
    // Keeps the wipe points in step with the transformed atom. It also runs while no wipe is set,
    // which does no harm because wipe() overwrites both points.
    void map_wipe(const AffineTransform& m) {
        r_.wipe_start = map_point(m, r_.wipe_start);
        r_.wipe_end = map_point(m, r_.wipe_end);
    }
    AtomizedItems::EffectResults& r_;
};

// Both tests are ranges over the enumerators, so reordering the effect types, or adding one inside
// a range, changes the answer.
bool geometric(uint8_t type) {
    using T = Transition;
    return (type >= T::effect_scale_center && type <= T::effect_anchor_down) ||
           (type >= T::effect_relative_translation && type <= T::effect_replace);
}

// The transition's effects that apply to the operation in this phase, in order.
template <typename Visit>
void for_each_applying(const Transition& transition, const Interpolator::Op& op, uint8_t phase, Visit&& visit) {
    // The bits in s act as exclusions: an effect passes when its events name the phase and none of
    // the bits in s. For an unpaired insertion in a mixed group s is 8 + 16 = 24 and the mask is
    // 25, so events of 1 or 33 pass, while 17 fails because it still has bit 16 after masking.
    const uint8_t s = uint8_t(((op.word & Interpolator::Op::group_unmixed) ? 4 : 8) |
                              ((op.word & Interpolator::Op::unpaired) ? 16 : 32));
    transition.for_each_effect([&](Transition::Effect effect, const uint32_t* args, uint32_t count) {
        if ((effect.events() & (s | phase)) == phase) visit(effect, args, count);
    });
}

// An argument that is not there reads as 0, so effects with short argument lists can still be
// evaluated.
float argument(const uint32_t* args, uint32_t count, uint32_t i) { return i < count ? Animation::arg(args[i]) : 0; }

} // namespace

// Leaves atom_index to the caller. The mixed clip and style need no reset here, since
// mix_clip_style checks their keys against the items' pointers.
void AtomizedItems::take(const Item* next) {
    item = next;
    atom_count = atoms_of(next, atomized);
    styled_bounds_valid_ = false;
}

void AtomizedItems::advance(uint32_t n) {
    atom_index += n;
    // The test is for equality, so n must not exceed the atoms left in the item; a larger step
    // would leave the cursor beyond the item instead of on the next one. With 5 atoms and the
    // cursor at 3, advancing by 2 lands on atom 0 of the next item.
    if (atom_index != atom_count) return;
    ++item_index;
    atom_index = 0;
    take(item ? item->next : nullptr);
}

void AtomizedItems::reset(const Item* target, uint32_t index, uint32_t atom) {
    // Seeking within the same item keeps its atom count, cached bounds and item_index; the index
    // passed in is used only when the item changes. For an empty list the constructor gets here
    // with null on both sides, and the zero defaults stand.
    if (target != item) {
        item_index = index;
        take(target);
    }
    atom_index = atom;
}

Item* AtomizedItems::copy(Builder& builder, uint32_t count, uint32_t flags) const {
    return item->copy_atoms(builder, atom_index, count, flags);
}

Item* AtomizedItems::mix(const Interpolator::State& state, const AtomizedItems& other,
                         CachedTransform& transform) const {
    return item->mix(state, *other.item, transform);
}

// Atoms of the same item pair share one mixed clip and style, remembered by the pointers of both
// sides. The state is not part of the key, so a remembered pair belongs to the state it was mixed
// with.
std::pair<const ClipNode*, Style*> AtomizedItems::mix_clip_style(const Interpolator::State& state,
                                                                 const AtomizedItems& other,
                                                                 CachedTransform& transform) {
    const uintptr_t clips[2] = {uintptr_t(item->clip), uintptr_t(other.item->clip)};
    const uintptr_t styles[2] = {uintptr_t(item->styles), uintptr_t(other.item->styles)};
    if (std::equal(clips, clips + 2, clip_keys_) && std::equal(styles, styles + 2, style_keys_))
        return {mixed_clip_, mixed_style_};
    // The style has to be mixed first, because the clip mix is told whether a mixed style came
    // out.
    mixed_style_ = transform.mix_style(state, item->styles, other.item->styles, true);
    mixed_clip_ = transform.mix_clip(state, item->clip, other.item->clip, mixed_style_ == nullptr);
    std::copy(clips, clips + 2, clip_keys_);
    std::copy(styles, styles + 2, style_keys_);
    return {mixed_clip_, mixed_style_};
}

bool AtomizedItems::mix_clip_bounds(const Interpolator::State& state, Rect& out, const AtomizedItems& other) {
    clip_bounds_result_ = CachedTransform::mix_clip_bounds(state, clip_bounds_, item->clip, other.item->clip);
    clip_keys_[0] = uintptr_t(item->clip);
    clip_keys_[1] = uintptr_t(other.item->clip);
    // The clip keys now describe bounds and not a mixed clip node. Setting the style keys to 1,
    // which no aligned pointer or null equals, makes the next mix_clip_style mix afresh instead of
    // returning an older clip.
    style_keys_[0] = style_keys_[1] = 1;
    // The output is written only when there is a result, so the caller's rectangle is left alone
    // otherwise.
    if (clip_bounds_result_) out = clip_bounds_;
    return clip_bounds_result_;
}

// Computed on first use and kept until take moves to another item; at the end of the list it is an
// empty rectangle.
Rect AtomizedItems::styled_bounds() {
    if (!styled_bounds_valid_) {
        styled_bounds_ = item ? item->styled_bounds(0) : Rect();
        styled_bounds_valid_ = true;
    }
    return styled_bounds_;
}

Rect AtomizedItems::atom_bounds(uint32_t count) const { return item->atom_bounds(atom_index, count); }

const Transition* AtomizedItems::transition(const Interpolator::Layer& layer) const {
    // The layer gets null when the item carries no transition or the list has ended. What it
    // returns may be null too, and the callers here check for that.
    return layer.item_transition(item ? Metadata::find_transition(item->metadata) : nullptr);
}

AnimationLayer AtomizedItems::animation_layer() const {
    if (item) {
        if (auto value = Metadata::find_animation_layer(item->metadata)) return *value;
    }
    return AnimationLayer{};
}

namespace {

// One effect of a transition evaluated for the atom under the cursor: what the effect's
// steps share, and one step per kind of effect.
struct EffectEvaluation {
    AtomizedItems& atoms;
    const Interpolator::Layer& layer;
    Interpolator::State& state;
    const Transition& transition;
    uint8_t phase;
    // When set, this item's bounds and position are used for measuring instead of those of the
    // atom under the cursor.
    const Item* stand_in;
    AtomizedItems::EffectResults& results;
    // Has to wrap the same object as results, since alpha and the wipe are written directly and
    // the rest goes through the accumulator.
    EffectAccumulator& acc;
    Transition::Effect effect;
    const uint32_t* args;
    uint32_t count;

    const Interpolator::Op& op() const { return state.op; }
    bool removing() const { return phase == AtomizedItems::removing; }
    uint8_t type() const { return effect.type(); }
    // Whether the effect runs reversed: removing with flag 1, unless an inverted value
    // with flag 2 reverses it back.
    bool reversed() const {
        // The inequality works as an exclusive or. While inserting, the left side is false, so an
        // inverted value with its flag is enough to reverse the effect.
        return (removing() && (effect.flags() & Transition::effect_reverses_on_removal)) !=
               ((op().word & Interpolator::Op::value_inverted) &&
                (effect.flags() & Transition::effect_reverses_by_value));
    }
    float arg(uint32_t i) const { return argument(args, count, i); }
    // An index past the end gives an empty rectangle, so an operation that names no recorded
    // rectangle can still be measured.
    Rect layer_rect(uint32_t i) const { return i < layer.rects.size() ? layer.rects[i] : Rect(); }
    float time() const { return state.effect_time(transition, effect.word, phase); }

    // The rectangle the effect is measured against: the group's rectangles with flag 4,
    // else the stand-in's bounds, or the atoms' own.
    Rect reference() const {
        const Interpolator::Op& o = op();
        if (effect.flags() & Transition::effect_group_reference) {
            uint32_t f = o.rects.first, s = o.rects.second;
            // Rectangles 0 and 1 belong together, so naming either one selects both: {0, 5} and
            // {4, 1} both become {0, 1}, while {4, 5} stays as it is.
            if (f == 0) s = 1;
            if (s == 1) f = 0;
            return union_of(layer_rect(f), layer_rect(s));
        }
        if (stand_in) return stand_in->styled_bounds(0);
        const uint32_t own_atom = removing() ? o.from.second : o.to.second;
        // An operation that starts at the first atom, or is marked as covering the item, and spans
        // all its atoms can use the cached bounds of the whole item. Anything less is measured
        // atom by atom below and cut to the clip's bounds.
        if ((own_atom == 0 || own_atom == 0xFFFFFFFFu) && o.count() >= atoms.atom_count) return atoms.styled_bounds();
        Rect b = atoms.item->atom_bounds(atoms.atom_index, o.count());
        if (atoms.item->clip) b.intersect(atoms.item->clip->bounds);
        return b;
    }

    // Scales about the reference's centre (type 6: about the atom's position).
    void scale() {
        float a = arg(0);
        // Reversing uses the reciprocal, so an effect that starts at half size starts at double
        // size instead.
        if (reversed()) a = 1 / a;
        const float t = time();
        // Runs from a at time 0 to 1 at time 1: a = 0.5 at time 0.5 gives 0.75. The lower limit
        // keeps an overshooting curve from mirroring the atom, as a = 2 at time 2.5 would give
        // -0.5.
        const float k = std::max(a + t * (1 - a), 0.0f);
        const Rect b = reference();
        Point2f pivot = centre(b);
        if (type() == Transition::effect_scale_origin) {
            const Item* source = stand_in ? stand_in : atoms.item;
            auto position = source->atom_position(stand_in ? 0 : atoms.atom_index);
            pivot = position ? *position : b.origin;
        }
        acc.scale_about(k, pivot);
    }

    // Moves by the offset (type 15: in fractions of the reference's size) as time runs out.
    void translate() {
        float dx = arg(0), dy = arg(1);
        if (type() == Transition::effect_relative_translation) {
            const Rect b = reference();
            dx *= b.size.x;
            dy *= b.size.y;
        }
        // The offset fades out as time nears 1: a dx of 40 at time 0.25 moves the atom by 30, or
        // by -30 when reversed.
        const float sign = reversed() ? -1.0f : 1.0f, u = 1 - time();
        acc.translate(sign * dx * u, sign * dy * u);
    }

    // A blur whose radius is a fraction of the reference's width and height.
    void relative_blur() {
        const Rect b = reference();
        acc.blur(arg(0) * b.size.x + arg(1) * b.size.y, time());
    }

    // Moves the reference from where it lies in the peer's rectangle to where it lies in
    // its own.
    void move_from_peer_rect() {
        const Interpolator::Op& o = op();
        const Rect b = reference();
        uint32_t f = o.rects.first, s = o.rects.second;
        if (f == 0) s = 1;
        if (s == 1) f = 0;
        const Rect own = layer_rect(removing() ? f : s), peer = layer_rect(removing() ? s : f);
        // The mapping divides by the sizes of both rectangles, so an empty one leaves the atom
        // unmoved.
        if (own.size.x == 0 || own.size.y == 0 || b.size.x == 0 || b.size.y == 0) return;
        // Keeps the relative place and size: with own at 0 and 100 wide, peer at 200 and 50 wide,
        // a reference at 20 that is 40 wide maps to 210 and a width of 20.
        const Rect mapped(peer.origin.x + (b.origin.x - own.origin.x) * peer.size.x / own.size.x,
                          peer.origin.y + (b.origin.y - own.origin.y) * peer.size.y / own.size.y,
                          peer.size.x * b.size.x / own.size.x, peer.size.y * b.size.y / own.size.y);
        const Rect x = QX::mix(mapped, b, time());
        const double sx = x.size.x / b.size.x, sy = x.size.y / b.size.y;
        const Point2f cb = centre(b), cx = centre(x);
        // Scales by the size ratio and carries the centre of the reference onto the centre of the
        // mixed rectangle.
        acc.concat(AffineTransform{sx, 0, 0, sy, cx.x - sx * cb.x, cx.y - sy * cb.y});
    }

    // Follows one edge of the group's rectangles (types 7 to 10: left, right, top, bottom)
    // from the old rectangle to the new.
    void follow_edge() {
        const Interpolator::Op& o = op();
        const uint8_t kind = type();
        const Rect f = layer_rect(o.rects.first), t = layer_rect(o.rects.second);
        Point2f delta;
        if (kind == Transition::effect_anchor_left) delta = {t.origin.x - f.origin.x, 0};
        if (kind == Transition::effect_anchor_right) delta = {(t.origin.x + t.size.x) - (f.origin.x + f.size.x), 0};
        if (kind == Transition::effect_anchor_up) delta = {0, t.origin.y - f.origin.y};
        if (kind == Transition::effect_anchor_down) delta = {0, (t.origin.y + t.size.y) - (f.origin.y + f.size.y)};
        float u = state.progress;
        // A staggered operation reads its animation at state.time instead of using state.progress.
        // The call is not given the begin.
        if (o.begin != 0) {
            const uint32_t index = effect.has_animation() ? (removing() ? effect.dur_or_remove_animation()
                                                                        : effect.begin_or_insert_animation())
                                                          : 0;
            u = state.contents->animation_time(o.animation, index, state.time);
            if (state.reversed) u = 1 - u;
        }
        // A removal goes from its own place towards the new edge, an insertion from the old edge
        // to its own place. With a delta of 30 and u = 0.25 the removal is moved by 7.5 and the
        // insertion by -22.5.
        const float w = removing() ? u : -(1 - u);
        acc.translate(delta.x * w, delta.y * w);
    }

    // A wipe across the reference (types 21 and 22 horizontal, 23 and 24 vertical; 21 and
    // 23 from the leading edge): the band where the atom shows, as two points.
    void wipe() {
        const uint8_t kind = type();
        const Rect b = reference();
        const bool horizontal = kind <= Transition::effect_wipe_right;
        const float L = horizontal ? b.size.x : b.size.y;
        const float w = arg(0), e = arg(1), t = time();
        // The travel is long enough for the soft band to clear both ends. With L = 100, w = 0.2
        // and e = 0 it is 140: an insertion's band spans -40 to -20 at time 0 and 100 to 120 at
        // time 1.
        const float total = L * (1 + e + 2 * w);
        float q1 = removing() ? total * (1 - t) : total * t - (w + e) * L;
        float q0 = q1 - w * L;
        const bool leading = kind == Transition::effect_wipe_left || kind == Transition::effect_wipe_up;
        const bool r = reversed();
        // Mirrors the position within the reference unless the edge and the reversal cancel out,
        // so one pair of formulas serves both directions: with L = 100, 120 becomes -20.
        auto g = [&](float v) { return leading == r ? v : L - v; };
        const float start = removing() ? g(q0) : g(q1), end = removing() ? g(q1) : g(q0);
        results.wipe_start = horizontal ? Point2f{b.origin.x + start, b.origin.y}
                                        : Point2f{b.origin.x, b.origin.y + start};
        results.wipe_end = horizontal ? Point2f{b.origin.x + end, b.origin.y} : Point2f{b.origin.x, b.origin.y + end};
        results.has_wipe = true;
    }

    void apply() {
        switch (type()) {
        // Alpha effects multiply, so two at 0.5 give 0.25; the clamp keeps an overshooting curve
        // within 0 to 1.
        case Transition::effect_alpha: results.alpha *= std::clamp(time(), 0.0f, 1.0f); break;
        case Transition::effect_scale_center:
        case Transition::effect_scale_origin: scale(); break;
        case Transition::effect_translation:
        case Transition::effect_relative_translation: translate(); break;
        case Transition::effect_blur: acc.blur(arg(0), time()); break;
        case Transition::effect_relative_blur: relative_blur(); break;
        case Transition::effect_match_move: move_from_peer_rect(); break;
        case Transition::effect_anchor_left:
        case Transition::effect_anchor_right:
        case Transition::effect_anchor_up:
        case Transition::effect_anchor_down: follow_edge(); break;
        case Transition::effect_wipe_left:
        case Transition::effect_wipe_right:
        case Transition::effect_wipe_up:
        case Transition::effect_wipe_down: wipe(); break;
        default:
            // Sequence effects shape only the timing; the symbol curves have no evaluation
            // here and leave the atom as it is.
            break;
        }
    }
};

} // namespace

// Adds to whatever results already holds, so a caller that wants this atom's effects alone passes
// a fresh object.
void AtomizedItems::apply_effects(const Interpolator::Layer& layer, Interpolator::State& state, uint8_t phase,
                                  const Item* stand_in, EffectResults& results) {
    const Interpolator::Op& op = state.op;
    // A step operation has no in-between state, so its results stay untouched.
    if (op.animation == Interpolator::step_animation) return;
    const Transition* transition = this->transition(layer);
    if (!transition || transition->effects.empty()) return;
    EffectAccumulator acc(results);
    for_each_applying(*transition, op, phase, [&](Transition::Effect effect, const uint32_t* args, uint32_t count) {
        EffectEvaluation{*this, layer, state, *transition, phase, stand_in, results, acc, effect, args, count}.apply();
    });
}

// A wipe is not taken into account, so the rectangle can be larger than what shows.
Rect AtomizedItems::effect_bounds(const Interpolator::Layer& layer, Interpolator::State& state, uint8_t phase) {
    const Rect b = styled_bounds();
    if (b.size.x == 0 || b.size.y == 0) return Rect();
    EffectResults results;
    apply_effects(layer, state, phase, nullptr, results);
    if (results.alpha <= 0) return Rect();
    Rect r = b * results.transform;
    if (results.has_blur) {
        // The outset shrinks with opacity: a radius of 10 at alpha 0.25 grows each side by 10 *
        // 2.8 * 0.5 = 14. An extent of FLT_MAX stands for unbounded and is left alone.
        const float d = results.blur_radius * 2.8f * std::sqrt(results.alpha);
        if (r.size.x < FLT_MAX) {
            r.origin.x -= d;
            r.size.x += 2 * d;
        }
        if (r.size.y < FLT_MAX) {
            r.origin.y -= d;
            r.size.y += 2 * d;
        }
    }
    return r;
}

// Uses the same selection as apply_effects but evaluates nothing, so it can be true at a moment
// when the effects happen to leave the atom in place.
bool AtomizedItems::effects_change_geometry(const Interpolator::Layer& layer, const Interpolator::State& state,
                                            uint8_t phase) const {
    const Transition* transition = this->transition(layer);
    if (!transition) return false;
    bool changes = false;
    for_each_applying(*transition, state.op, phase, [&](Transition::Effect effect, const uint32_t*, uint32_t) {
        changes |= geometric(effect.type());
    });
    return changes;
}

} // namespace QX::DisplayList
