/*
 * Packs animation effects into 32-bit words and answers questions about them. The setters rewrite
 * bit fields within one word, whose upper two bytes hold either a timing window or two animation
 * indexes. A transition keeps effect words and their arguments back to back, and properties,
 * empty_transition and print walk them with for_each_effect, which needs the argument counts here
 * to find the next effect word. The functions at the end convert method numbers between the public
 * order and the engine's.
 */
#include "animation/Transition.h"

#include "base/SexpString.h"

#include <algorithm>
#include <cmath>

namespace QX {

namespace {

using T = Transition;

constexpr const char* effect_names[T::effect_type_count] = {
    "none",
    "alpha",
    "scale-center",
    "translation",
    "blur",
    "match-move",
    "scale-origin",
    "anchor-left",
    "anchor-right",
    "anchor-up",
    "anchor-down",
    "sequence-left",
    "sequence-right",
    "sequence-up",
    "sequence-down",
    "relative-translation",
    "relative-blur",
    "appear-disappear",
    "replace",
    "sequence-forwards",
    "sequence-backwards",
    "wipe-left",
    "wipe-right",
    "wipe-up",
    "wipe-down",
};

// Indexed by effect type. for_each_effect steps by these counts, so changing one splits existing
// arrays at other places: with translation at 2, the words translation, x, y, alpha read as two
// effects.
constexpr uint8_t effect_argument_counts[T::effect_type_count] = {0, 0, 1, 2, 1, 0, 1, 0, 0, 0, 0, 0, 0,
                                                                  0, 0, 2, 2, 2, 2, 0, 0, 2, 2, 2, 2};

constexpr const char* method_names[] = {
    "default", "diff", "forwards", "backwards", "prefix-suffix", "prefix", "suffix", "binary", "none",
};

// Not a number is no time at all.
uint8_t fraction_byte(float value) {
    if (!(value > 0)) return 0;
    // Adding a half before the cast rounds to the nearest step: 0.5 becomes 127.5 + 0.5 = 128, and
    // 0.25 becomes 64. Values above 1 stop at 255.
    return static_cast<uint8_t>(std::min(value, 1.0f) * 255 + 0.5f);
}

Transition::Direction flipped(Transition::Direction d) {
    using D = Transition::Direction;
    switch (d) {
    case D::left: return D::right;
    case D::right: return D::left;
    case D::up: return D::down;
    case D::down: return D::up;
    case D::forwards: return D::backwards;
    case D::backwards: return D::forwards;
    }
    return d;
}

// The direction turns over when reversing for an inverted value and reversing for a
// removal disagree.
Transition::Direction oriented(Transition::Direction d, const Transition::Effect& effect, uint8_t event,
                               bool reversed) {
    const bool by_value = reversed && (effect.flags() & Transition::effect_reverses_by_value);
    const bool by_removal = (event & Transition::removal) && (effect.flags() & Transition::effect_reverses_on_removal);
    // Two reversals cancel: with both flags set, a removal under a reversed value keeps d, while
    // either condition alone flips it.
    return by_value != by_removal ? flipped(d) : d;
}

} // namespace

void Transition::Effect::set_begin_time(float t) {
    // The upper bytes held animation indexes, which mean nothing as times, so the duration
    // restarts at 255, the full length, when the word leaves animation mode.
    if (has_animation()) word = (word & ~(0x40u | 0xff000000u)) | 0xff000000u;
    word = (word & ~0x00ff0000u) | (uint32_t(fraction_byte(t)) << 16);
}

void Transition::Effect::set_duration(float d) {
    // The begin byte restarts at 0, since an index left there would read as a start time.
    if (has_animation()) word &= ~(0x40u | 0x00ff0000u);
    word = (word & ~0xff000000u) | (uint32_t(fraction_byte(d)) << 24);
}

void Transition::Effect::set_insert_animation(uint8_t index) {
    // Entering animation mode clears both upper bytes, so the remove index is 0 until
    // set_remove_animation changes it. Once the bit is set the other index is kept, which lets the
    // two setters run in either order.
    if (!has_animation()) word = (word & 0x0000ffffu) | 0x40u;
    word = (word & ~0x00ff0000u) | (uint32_t(index) << 16);
}

void Transition::Effect::set_remove_animation(uint8_t index) {
    if (!has_animation()) word = (word & 0x0000ffffu) | 0x40u;
    word = (word & ~0xff000000u) | (uint32_t(index) << 24);
}

std::optional<Transition::Direction> Transition::Effect::anchor_direction(uint8_t event, bool reversed) const {
    const uint8_t t = type();
    if (t < effect_anchor_left || t > effect_anchor_down) return std::nullopt;
    // Relies on the anchor types running in Direction's order: effect_anchor_up is 9, less 7 gives
    // 2, which is up.
    return oriented(static_cast<Direction>(t - effect_anchor_left), *this, event, reversed);
}

std::optional<Transition::Direction> Transition::Effect::sequence_direction(uint8_t event, bool reversed) const {
    const uint8_t t = type();
    Direction d;
    if (t >= effect_sequence_left && t <= effect_sequence_down) {
        d = static_cast<Direction>(t - effect_sequence_left);
    } else if (t == effect_sequence_forwards || t == effect_sequence_backwards) {
        d = t == effect_sequence_forwards ? Direction::forwards : Direction::backwards;
    } else {
        return std::nullopt;
    }
    return oriented(d, *this, event, reversed);
}

std::optional<float> Transition::Effect::custom_duration(uint8_t event, const uint32_t* arguments,
                                                         uint32_t count) const {
    const uint8_t t = type();
    if (count < 2) return std::nullopt;
    if (t == effect_appear_disappear) {
        // The second argument divides the base time, so 2 turns an insertion's 0.25 into 0.125. An
        // event with both bits set counts as an insertion.
        return ((event & insertion) ? 0.25f : 1.0f / 6.0f) / Animation::arg(arguments[1]);
    }
    if (t == effect_replace) return ((arguments[0] & 15) == 4 ? 0.25f : 0.5f) / Animation::arg(arguments[1]);
    return std::nullopt;
}

// Six bits allow types up to 63, beyond the 25 in the table. Giving the rest no arguments lets
// for_each_effect move on by one word.
uint32_t Transition::effect_args(uint8_t type) { return type < effect_type_count ? effect_argument_counts[type] : 0; }

const char* Transition::effect_name(uint8_t type) { return type < effect_type_count ? effect_names[type] : nullptr; }

const char* Transition::method_name(Method method) {
    const auto index = static_cast<uint32_t>(method);
    return index < std::size(method_names) ? method_names[index] : "unknown";
}

const Transition& Transition::default_transition() {
    // Built on the first call, which the language makes safe between threads, and not deleted, so
    // the reference stays valid during static destruction.
    static const Transition* shared = [] {
        auto* t = new Transition;
        t->method = Method::binary;
        t->replaceable = 1;
        t->add_default_effect();
        return t;
    }();
    return *shared;
}

// Lists the fields by hand: a new one has to be added here and in operator==, or copies lose it
// and comparisons overlook it.
Transition::Transition(const Transition& other)
    : Refcount(other), method(other.method), replaceable(other.replaceable),
      add_remove_duration(other.add_remove_duration), max_changes(other.max_changes), effects(other.effects),
      animations(other.animations) {}

void Transition::set_add_remove_duration(float d) { add_remove_duration = fraction_byte(d); }

// The arguments must number effect_args of the type. A surplus word would be read as the next
// effect, and a shortfall would swallow the effect added after it.
void Transition::add_effect(Effect effect, std::initializer_list<uint32_t> arguments) {
    effects.push_back(effect.word);
    for (uint32_t a : arguments) effects.push_back(a);
}

uint8_t Transition::properties() const {
    if (effects.empty()) return property_non_fade;
    uint8_t result = property_effects;
    for_each_effect([&](Effect effect, const uint32_t*, uint32_t) {
        const uint8_t t = effect.type();
        // The ranges follow the enum's numbering. effect_alpha matches no branch, so a fade
        // without flags reports property_effects alone.
        if ((t >= effect_scale_center && t <= effect_blur) || (t >= effect_scale_origin && t <= effect_anchor_down) ||
            t == effect_relative_translation || t == effect_relative_blur ||
            (t >= effect_wipe_left && t <= effect_wipe_down)) {
            result |= property_non_fade;
        } else if (t == effect_match_move || t == effect_appear_disappear || t == effect_replace) {
            result |= property_non_fade | property_group_bounds;
        } else if (((t >= effect_sequence_left && t <= effect_sequence_down) || t == effect_sequence_forwards ||
                    t == effect_sequence_backwards) &&
                   !(effect.events() & not_if_all_changed)) {
            // A sequence with not_if_all_changed does not get here and adds no bit for its type.
            result |= property_sequenced;
        }
        if (effect.flags() & effect_reverses_by_value) result |= property_by_value;
        if (effect.flags() & effect_group_reference) result |= property_group_bounds;
    });
    return result;
}

bool Transition::empty_transition(uint8_t events) const {
    bool empty = true;
    for_each_effect([&](Effect effect, const uint32_t*, uint32_t) {
        // A mask of 3 asks about insertions and removals together; with no effects at all the
        // answer is true.
        if (effect.events() & events) empty = false;
    });
    return empty;
}

bool operator==(const Transition& a, const Transition& b) {
    if (a.method != b.method || a.replaceable != b.replaceable || a.add_remove_duration != b.add_remove_duration ||
        a.max_changes != b.max_changes || a.effects.size() != b.effects.size() || !(a.animations == b.animations)) {
        return false;
    }
    return std::equal(a.effects.begin(), a.effects.end(), b.effects.begin());
}

void Transition::print(SexpString& sexp) const {
    sexp.push("transition");
    const auto m = static_cast<uint32_t>(method);
    if (m >= 1 && m <= 8) sexp.print(false, method_name(method));
    if (replaceable) sexp.print(false, "implicit");
    if (add_remove_duration != 32) sexp.printf(false, "(add-remove %g)", add_remove_duration / 255.0);
    if (max_changes != 0xFFFFFFFFu) sexp.printf(false, "(max-changes %u)", max_changes);
    if (!effects.empty()) {
        sexp.push("effects");
        for_each_effect([&](Effect effect, const uint32_t* args, uint32_t count) {
            const uint8_t t = effect.type();
            // Ends this visit, not the walk: a type without a name is left out and the effects
            // after it still print.
            if (t >= effect_type_count) return;
            sexp.push(effect_names[t]);
            if (effect.events() != 3) sexp.printf(false, "(events #x%x)", effect.events());
            if (effect.has_animation()) {
                if (effect.begin_or_insert_animation() == effect.dur_or_remove_animation()) {
                    sexp.printf(false, "(animation %d)", effect.begin_or_insert_animation());
                } else {
                    sexp.printf(false, "(insert-animation %d)", effect.begin_or_insert_animation());
                    sexp.printf(false, "(remove-animation %d)", effect.dur_or_remove_animation());
                }
            } else {
                if (effect.begin_or_insert_animation() != 0) {
                    sexp.printf(false, "(begin %g)", effect.begin_or_insert_animation() / 255.0);
                }
                if (effect.dur_or_remove_animation() != 255) {
                    sexp.printf(false, "(duration %g)", effect.dur_or_remove_animation() / 255.0);
                }
            }
            // These type numbers have to agree with effect_argument_counts. The count is tested
            // too, because for_each_effect passes fewer words when the array ends early.
            const bool two = t == 3 || t == 15 || t == 16 || (t >= 21 && t <= 24);
            const bool one = t == 2 || t == 4 || t == 6;
            if (two && count == 2) {
                sexp.printf(false, "(args %g %g)", Animation::arg(args[0]), Animation::arg(args[1]));
            } else if (one && count == 1) {
                sexp.printf(false, "(arg %g)", Animation::arg(args[0]));
            }
            sexp.pop();
        });
        sexp.pop();
    }
    sexp.pop();
}

} // namespace QX

namespace {

// The two tables are inverses and must change together: public 4 is the engine's 5, prefix, and
// public 8 is the engine's 4, prefix-suffix.
constexpr uint8_t public_to_engine_transition[] = {0, 1, 2, 3, 5, 6, 7, 8, 4};
constexpr int32_t engine_to_public_transition[] = {0, 1, 2, 3, 8, 4, 5, 6, 7};

} // namespace

QX::Transition::Method qx_transition_method(QXTransitionMethod method) {
    if (method < 1 || method > 8) return QX::Transition::Method{0};
    return static_cast<QX::Transition::Method>(public_to_engine_transition[method]);
}

QXTransitionMethod qx_transition_method(QX::Transition::Method method) {
    const auto value = static_cast<uint8_t>(method);
    if (value < 1 || value > 8) return 0;
    return engine_to_public_transition[value];
}
