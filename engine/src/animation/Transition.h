#pragma once

// How the display-list interpolator animates one drawing into the next: the matching
// method, how many changes it allows, and the effects applied to items that appear,
// disappear or change, each with a timing window or its own animations. Shared by count
// and treated as immutable once shared.

#include "animation/Animation.h"
#include "base/Refcount.h"
#include "base/Vector.h"

#include <cstdint>
#include <optional>

namespace QX {

class SexpString;

class Transition : public Refcount<Transition> {
public:
    enum class Method : uint32_t {
        default_method = 0,
        diff = 1,
        forwards = 2,
        backwards = 3,
        prefix_suffix = 4,
        prefix = 5,
        suffix = 6,
        binary = 7,
        none = 8,
    };
    enum class Direction : uint8_t { left, right, up, down, forwards, backwards };

    // Interpolation events an effect applies to, and the conditions on its group (its 6-bit
    // events field).
    enum Event : uint8_t {
        insertion = 1,
        removal = 2,
        not_if_all_changed = 4,
        only_if_all_changed = 8,
        not_if_empty = 16,
        only_if_empty = 32,
    };
    // An effect's type, its stored number; the anchors, sequences and wipes run left, right,
    // up, down as Direction does.
    enum EffectType : uint8_t {
        effect_none,
        effect_alpha,
        effect_scale_center,
        effect_translation,
        effect_blur,
        effect_match_move,
        effect_scale_origin,
        effect_anchor_left,
        effect_anchor_right,
        effect_anchor_up,
        effect_anchor_down,
        effect_sequence_left,
        effect_sequence_right,
        effect_sequence_up,
        effect_sequence_down,
        effect_relative_translation,
        effect_relative_blur,
        effect_appear_disappear,
        effect_replace,
        effect_sequence_forwards,
        effect_sequence_backwards,
        effect_wipe_left,
        effect_wipe_right,
        effect_wipe_up,
        effect_wipe_down,
        effect_type_count,
    };
    // An effect's flags: its direction turns over for a removal, or for a value that runs
    // backwards; it measures against the bounds of the whole group rather than the item.
    enum EffectFlag : uint8_t {
        effect_reverses_on_removal = 1,
        effect_reverses_by_value = 2,
        effect_group_reference = 4,
    };
    // What a transition's effects animate (properties()): items change otherwise than by
    // fading; effects decide the animation; sequences stagger the items; effects read the
    // group's bounds; the order of values decides the direction.
    enum Property : uint8_t {
        property_non_fade = 1,
        property_effects = 2,
        property_sequenced = 4,
        property_group_bounds = 8,
        property_by_value = 16,
    };

    // One effect word: type (bits 0-5), has-animation (6), flags (7-9), events (10-15),
    // begin or insert animation (16-23), duration or remove animation (24-31).
    struct Effect {
        static constexpr uint32_t default_word = 0xFF000C01u;
        static constexpr uint32_t type_mask = 0x3f, has_animation_bit = 0x40;
        static constexpr uint32_t flags_shift = 7, flags_mask = 7, events_shift = 10, events_mask = 0x3f;
        static constexpr uint32_t begin_shift = 16, duration_shift = 24, byte_mask = 0xff;
        uint32_t word = default_word;

        uint8_t type() const { return word & type_mask; }
        bool has_animation() const { return word & has_animation_bit; }
        uint8_t flags() const { return (word >> flags_shift) & flags_mask; }
        uint8_t events() const { return (word >> events_shift) & events_mask; }
        uint8_t begin_or_insert_animation() const { return (word >> begin_shift) & byte_mask; }
        uint8_t dur_or_remove_animation() const { return word >> duration_shift; }

        void set_type(uint8_t type) { word = (word & ~type_mask) | (type & type_mask); }
        void set_events(uint8_t events) {
            word = (word & ~(events_mask << events_shift)) | (uint32_t(events & events_mask) << events_shift);
        }
        void set_flags(uint8_t flags) {
            word = (word & ~(flags_mask << flags_shift)) | (uint32_t(flags & flags_mask) << flags_shift);
        }
        void set_begin_time(float t);
        void set_duration(float d);
        void set_insert_animation(uint8_t index);
        void set_remove_animation(uint8_t index);

        // event: the bits of the events mask (bit 0 insertion, bit 1 removal).
        std::optional<Direction> anchor_direction(uint8_t event, bool reversed) const;
        std::optional<Direction> sequence_direction(uint8_t event, bool reversed) const;
        std::optional<float> custom_duration(uint8_t event, const uint32_t* arguments, uint32_t count) const;
    };

    // Argument words after an effect word of that type.
    static uint32_t effect_args(uint8_t type);
    static const char* effect_name(uint8_t type);
    static const char* method_name(Method method);

    // The process-wide default: binary matching, replaceable, one default effect.
    static const Transition& default_transition();

    Transition() = default;
    Transition(const Transition& other);
    Transition& operator=(const Transition&) = delete;

    Method method = Method::default_method;
    uint8_t replaceable = 0;
    uint8_t add_remove_duration = 32;
    uint32_t max_changes = 0xFFFFFFFFu;
    vector<uint32_t, 4> effects;
    Animation animations;

    bool active() const { return method != Method::default_method; }
    void set_add_remove_duration(float d);
    void add_default_effect() { effects.push_back(Effect::default_word); }
    void add_effect(Effect effect, std::initializer_list<uint32_t> arguments);

    // What the effects animate (Property bits): non-fade without effects, else effects plus
    // the bits of each effect's type and flags.
    uint8_t properties() const;
    // No effect's events meet the mask.
    bool empty_transition(uint8_t events) const;

    // Calls visit(effect, arguments) for each effect word and its argument words.
    template <typename Visit>
    void for_each_effect(Visit&& visit) const {
        const uint32_t n = effects.size();
        for (uint32_t i = 0; i < n;) {
            const Effect effect{effects[i]};
            const uint32_t args = std::min(effect_args(effect.type()), n - i - 1);
            visit(effect, effects.data() + i + 1, args);
            i += 1 + args;
        }
    }

    friend bool operator==(const Transition& a, const Transition& b);
    void print(SexpString& sexp) const;
};

} // namespace QX

// The public numbering of transition methods and the engine's, both ways; values out of
// range map to the default method.
using QXTransitionMethod = int32_t;
QX::Transition::Method qx_transition_method(QXTransitionMethod method);
QXTransitionMethod qx_transition_method(QX::Transition::Method method);
