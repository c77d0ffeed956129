/*
 * Builds and reads the plan that turns one display list into another. Contents stores timing
 * programs once and hands out ids, from which durations and eased times are later worked out. A
 * Layer gathers operations through add, merge_tail joins neighbouring runs, and op_types keeps a
 * quick summary that is_fade and the layer mixing code test. While one operation is evaluated,
 * State::effect_time turns its progress into the time a single transition effect sees, going back
 * to the shared Contents when the effect names a sub-animation. An id must therefore be used with
 * the Contents that interned it.
 */
#include "displaylist/interpolation/Interpolator.h"

#include "animation/Transition.h"
#include "base/Precondition.h"
#include "base/SexpString.h"

#include <algorithm>
#include <cmath>

namespace QX::DisplayList::Interpolator {

// Mixable::none also falls into the default and becomes a plain blend, so a caller has to rule it
// out first, as LayerItem::prepare_mix does.
void Op::set_type(Mixable m) {
    switch (m) {
    case Mixable::equal: set_type_bits(blend_equal); break;
    case Mixable::copy: set_type_bits(blend_copy); break;
    case Mixable::still: set_type_bits(blend_still); break;
    default: set_type_bits(blend); break;
    }
}

void Op::set_type(Mixable g1, Mixable g2, Mixable rest) {
    const Mixable a = min(g1, g2), b = min(a, rest);
    if (b == Mixable::none) {
        // With neither the geometry nor the rest mixable, the operation keeps the type it already
        // had.
        if (a == Mixable::none) return;
        // Here the geometry mixes but the rest does not: two mixable geometry values with a rest
        // of none give blend_geometry.
        set_type_bits(a == Mixable::mixable ? blend_geometry : blend_geometry_still);
    } else if (b >= Mixable::equal) {
        set_type_bits(blend_equal);
    } else {
        set_type_bits(a <= Mixable::mixable ? blend : blend_still);
    }
}

// The geometry variants report the same mixability as their full counterparts, so the distinction
// made by set_type is lost here; remove, insert, copy_to and cross_fade report none.
Mixable Op::get_type() const {
    switch (type()) {
    case blend:
    case blend_geometry: return Mixable::mixable;
    case blend_still:
    case blend_geometry_still: return Mixable::still;
    case blend_copy: return Mixable::copy;
    case blend_equal: return Mixable::equal;
    default: return Mixable::none;
    }
}

// Returns the table index plus one, which leaves 0 free for default_animation. With three entries
// in the table, a new program of two sub-animations takes indices 3 and 4 and gets id 4; interning
// equal words again finds the same id.
uint32_t Contents::intern_animation(const Animation::TermOrArg* words, uint32_t count) {
    if (count == 0) return step_animation;
    const auto h = static_cast<uint32_t>(Animation::hash(words, count));
    auto first = std::lower_bound(animation_map.begin(), animation_map.end(), h,
                                  [](const AnimationMapItem& item, uint32_t key) { return item.hash < key; });
    const uint32_t position = static_cast<uint32_t>(first - animation_map.begin());
    uint32_t end = position;
    // Different programs may share a hash, so the words themselves are compared for each entry of
    // the equal run.
    for (; end < animation_map.size() && animation_map[end].hash == h; ++end) {
        const uint32_t index = animation_map[end].index;
        const AnimationTableItem& head = animation_table[index];
        uint32_t size = 0;
        // The sub-animations of one program lie back to back in terms, so their sizes add up to
        // the length of the whole program starting at head.offset.
        for (uint32_t i = 0; i < head.count; ++i) size += animation_table[index + i].size;
        if (Animation::equal(terms.data() + head.offset, size, words, count)) return index + 1;
    }
    const uint32_t first_index = animation_table.size();
    uint32_t sub_animations = 0;
    for (uint32_t at = 0; at < count;) {
        // Clamping to between 1 and the words left makes the loop advance even if a size of 0 is
        // reported, and keeps it from reading past the end.
        const uint32_t size = std::max(1u, std::min(Animation::size(words + at, count - at), count - at));
        // The offset must be taken before the words are appended below.
        AnimationTableItem item{1, terms.size(), size, Animation::active_duration(words + at, size), {}};
        Animation::prepare(words + at, size, item.prepared);
        terms.append(words + at, words + at + size);
        animation_table.push_back(item);
        ++sub_animations;
        at += size;
    }
    // Just the first entry carries the number of sub-animations; the ones after it keep a count of
    // 1.
    animation_table[first_index].count = sub_animations;
    // The scan stopped right after the last equal hash, so inserting there keeps the map sorted
    // for lower_bound.
    animation_map.insert(animation_map.begin() + end, AnimationMapItem{h, first_index});
    return first_index + 1;
}

// An empty item animation means a step, whatever the transition says. With no item animation the
// contents' current one supplies the modifiers, and if that is missing too the transition's
// program is interned unchanged.
uint32_t Contents::intern_animation(const Animation* item, const Animation* transition_animation) {
    if (item && item->empty()) return step_animation;
    if (item && !transition_animation) return intern_animation(*item);
    if (!item) {
        if (!transition_animation) return animation_id;
        item = animation;
        if (!item) return intern_animation(*transition_animation);
    }
    // Each sub-animation of the transition's runs under the item's leading speed and delay.
    vector<Animation::TermOrArg, 128> combined;
    const Animation::TermOrArg* b = transition_animation->words();
    const uint32_t b_count = transition_animation->count();
    for (uint32_t at = 0; at < b_count;) {
        const Animation::TermOrArg* a = item->words();
        const uint32_t a_count = item->count();
        for (uint32_t i = 0; i < a_count;) {
            const uint32_t size = std::max(1u, std::min(Animation::term_size(a + i, a_count - i), a_count - i));
            // For an item of speed, repeat, delay, curve and a transition of A, B, the result is
            // speed, delay, A, speed, delay, B: repeat is skipped, and the first term of another
            // kind ends the prefix.
            if (a[i] == Animation::speed_term || a[i] == Animation::delay) {
                combined.append(a + i, a + i + size);
            } else if (a[i] != Animation::repeat) {
                break;
            }
            i += size;
        }
        const uint32_t size = std::max(1u, std::min(Animation::size(b + at, b_count - at), b_count - at));
        combined.append(b + at, b + at + size);
        at += size;
    }
    return intern_animation(combined.data(), combined.size());
}

// Sub-animations run side by side, so the longest one decides. The reserved ids have no table
// entry and must be handled before the subtraction.
float Contents::animation_max_duration(uint32_t id) const {
    if (id == default_animation) return 1;
    if (id == immediate_linear || id == step_animation) return 0;
    const uint32_t first = id - 1;
    if (first >= animation_table.size()) return 0;
    float longest = 0;
    for (uint32_t i = 0; i < animation_table[first].count; ++i)
        longest = std::max(longest, animation_table[first + i].active_duration);
    return longest;
}

// An index past the last sub-animation uses the last one: index 5 in a program of two reads entry
// 1. An id outside the table leaves the time unchanged.
float Contents::animation_time(uint32_t id, uint32_t index, float t) const {
    if (id == default_animation || id == immediate_linear) return t;
    if (id == step_animation) return t > 0 ? 1 : 0;
    const uint32_t first = id - 1;
    if (first >= animation_table.size()) return t;
    const AnimationTableItem& r = animation_table[first + std::min(index, animation_table[first].count - 1)];
    return Animation::eval(t, terms.data() + r.offset, r.size, r.prepared);
}

// Looks at every interned sub-animation, whichever operation uses it, and yields 0 when none has
// been interned.
float Contents::max_animation_speed(float t) const {
    float fastest = 0;
    for (const AnimationTableItem& r : animation_table)
        fastest = std::max(fastest, Animation::speed(t, terms.data() + r.offset, r.size, r.prepared));
    return fastest;
}

Layer::Layer(Contents* contents) : contents(contents) {
    if (!contents) precondition_failure("missing contents");
}

// The item's own transition wins if it is not replaceable, or if the shared one is replaceable as
// well. The result can be null.
const Transition* Layer::item_transition(const Transition* t) const {
    const Transition* shared = contents->transition;
    if (t && (!t->replaceable || (shared && shared->replaceable))) return t;
    return shared;
}

void Layer::clear() {
    ops.clear();
    op_types = 0;
    rects.clear();
    active_duration = 0;
    valid = true;
    grouped = non_fade = has_animations = false;
}

// Leaves the layer as an invalid plan without operations, timed by the contents' current
// animation. non_fade and has_animations survive, and Layer::can_mix still reads both.
void Layer::failed() {
    ops.clear();
    op_types = 0;
    while (rects.size() > 2) rects.pop_back();
    grouped = false;
    valid = false;
    const uint32_t id = contents->animation_id;
    if (id == default_animation) {
        active_duration = 1;
    } else if (id == immediate_linear || id == step_animation) {
        active_duration = 0;
    } else {
        active_duration = id - 1 < contents->animation_table.size() ? contents->animation_table[id - 1].active_duration
                                                                    : 0;
    }
}

// A plan is a fade when no operation blends an atom of one side with an atom of the other;
// removes, inserts, copy_to and cross_fade alone do not count. non_fade overrides this even for an
// invalid or empty plan.
bool Layer::is_fade() const {
    if (non_fade) return false;
    if (!valid || ops.empty()) return true;
    using T = Op;
    constexpr uint32_t blends = T::type_bit(T::blend) | T::type_bit(T::blend_still) | T::type_bit(T::blend_copy) |
                                T::type_bit(T::blend_equal) | T::type_bit(T::blend_geometry) |
                                T::type_bit(T::blend_geometry_still);
    return (op_types & blends) == 0;
}

// The type is recorded as it is at this moment, so it must be set before the operation is added.
void Layer::add(const Op& op) {
    ops.push_back(op);
    op_types |= Op::type_bit(op.type());
}

// A run of 2 atoms from (3 . 0) followed by 1 atom from (3 . 2) becomes one run of 3, provided the
// target side continues in the same way. Since both types match, op_types stays correct after the
// pop.
void Layer::merge_tail() {
    const uint32_t n = ops.size();
    if (n < 2) return;
    Op& a = ops[n - 2];
    const Op& b = ops[n - 1];
    if (a.type() != b.type() || a.rects != b.rects || a.animation != b.animation || a.begin != b.begin) return;
    // Inserts and copy_to have no source run and removes have no target run, so the unused side is
    // not compared.
    const bool has_from = b.type() != Op::insert && b.type() != Op::copy_to;
    const bool has_to = b.type() != Op::remove;
    if (has_from && (b.from.first != a.from.first || b.from.second != a.from.second + a.count())) return;
    if (has_to && (b.to.first != a.to.first || b.to.second != a.to.second + a.count())) return;
    a.set_count(a.count() + b.count());
    ops.pop_back();
}

namespace {

const char* type_name(Op::Type type) {
    static constexpr const char* names[] = {"remove",     "insert",      "blend",          "blend/still",
                                            "blend/copy", "blend/equal", "blend-geometry", "blend-geometry/still",
                                            "copy-to",    "cross-fade"};
    // The type field is four bits wide and can hold values up to 15, hence the bound before
    // indexing; the names must stay in the order of Op::Type.
    return type <= Op::cross_fade ? names[type] : "unknown";
}

} // namespace

void Layer::print(SexpString& sexp) const {
    if (!valid) {
        sexp.print(false, "#:invalid");
        return;
    }
    if (non_fade) sexp.print(false, "#:non-fade");
    if (has_animations) sexp.print(false, "#:has-animations");
    sexp.printf(false, "#:active-duration %g", double(active_duration));
    bool open = false;
    uint32_t group = 0;
    for (const Op& op : ops) {
        // The open flag is needed because the first group may itself have id 0, which equals the
        // initial value of group.
        if (!open || op.group() != group) {
            if (open) sexp.pop();
            sexp.push("group");
            sexp.printf(false, "#:id %u", op.group());
            group = op.group();
            open = true;
        }
        sexp.push(type_name(op.type()));
        switch (op.type()) {
        case Op::remove:
            sexp.printf(false, "#:count %u #:from (%u . %u)", op.count(), op.from.first, op.from.second);
            break;
        case Op::insert:
        case Op::copy_to: sexp.printf(false, "#:count %u #:to (%u . %u)", op.count(), op.to.first, op.to.second); break;
        case Op::cross_fade:
            sexp.printf(false, "#:from %u #:from-count %u #:to %u #:to-count %u", op.from.first, op.from.second,
                        op.to.first, op.to.second);
            break;
        default:
            sexp.printf(false, "#:count %u #:from (%u . %u) #:to (%u . %u)", op.count(), op.from.first, op.from.second,
                        op.to.first, op.to.second);
            break;
        }
        // The signed cast shows the reserved ids as small numbers: step_animation prints as -1 and
        // immediate_linear as -2.
        if (op.animation != 0) sexp.printf(false, "#:animation %d", int(op.animation));
        if (op.begin != 0) sexp.printf(false, "#:begin %g", double(op.begin));
        if (op.rects != std::pair<uint32_t, uint32_t>{0, 1})
            sexp.printf(false, "#:rects (%u . %u)", op.rects.first, op.rects.second);
        if (op.word & Op::value_inverted) sexp.print(false, "#:value-inverted");
        sexp.pop();
    }
    if (open) sexp.pop();
    if (!rects.empty()) {
        sexp.push("rects");
        for (uint32_t i = 0; i < rects.size(); ++i)
            sexp.printf(true, "#:%u [%g %g; %g %g]", i, double(rects[i].origin.x), double(rects[i].origin.y),
                        double(rects[i].size.x), double(rects[i].size.y));
        sexp.pop();
    }
}

// The two bytes of an effect are either sub-animation indices, one for insertion and one for
// removal, or a begin and a duration in 255ths of the progress.
float State::effect_time(const Transition& transition, uint32_t effect, uint8_t phase) {
    float v = progress;
    const Transition::Effect word{effect};
    const bool indexed = word.has_animation();
    const bool insertion = phase & 1;
    if (indexed) {
        const uint8_t k = insertion ? word.begin_or_insert_animation() : word.dur_or_remove_animation();
        if (k != 0) {
            // The eased value is remembered by sub-animation index alone and already includes the
            // reversal.
            if (effect_animation == k && std::isfinite(effect_value)) {
                v = effect_value;
            } else {
                effect_animation = k;
                v = contents->animation_time(op.animation, k, time - op.begin);
                if (reversed) v = 1 - v;
                effect_value = v;
            }
        }
    }
    // From here on 1 means fully present, so a removal runs from 1 down to 0.
    const float u = insertion ? v : 1 - v;
    if (indexed) return u;
    const float d = float(word.dur_or_remove_animation()) / 255, b = float(word.begin_or_insert_animation()) / 255;
    if (d != 0) {
        float w = (u - b) / d;
        // With begin 102 and duration 51 the window is 0.4 to 0.6: 0.5 gives 0.5, 0.3 is held at 0
        // and 0.8 at 1. An end that touches 0 or 1 is not clamped, which lets an overshooting
        // curve through.
        if (w < 0 && b > 0) w = 0;
        if (b + d < 1) w = std::min(w, 1.0f);
        return w;
    }
    const float a = float(transition.add_remove_duration) / 255;
    // With a at 0.2, a u of 0.9 gives 0.5 and 0.8 gives 0, so inserts happen in the last fifth and
    // removals in the first. Smaller u goes negative.
    if ((op.word & Op::group_moves) && a != 0) return 1 + (u - 1) / a;
    return u;
}

} // namespace QX::DisplayList::Interpolator
