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

    // Interpolation events an effect applies to (its 6-bit events field).
    enum Event : uint8_t { insertion = 1, removal = 2 };

    // One effect word: type (bits 0-5), has-animation (6), flags (7-9), events (10-15),
    // begin or insert animation (16-23), duration or remove animation (24-31).
    struct Effect {
        static constexpr uint32_t default_word = 0xFF000C01u;
        uint32_t word = default_word;

        uint8_t type() const { return word & 0x3f; }
        bool has_animation() const { return word & 0x40; }
        uint8_t flags() const { return (word >> 7) & 7; }
        uint8_t events() const { return (word >> 10) & 0x3f; }
        uint8_t begin_or_insert_animation() const { return (word >> 16) & 0xff; }
        uint8_t dur_or_remove_animation() const { return word >> 24; }

        void set_type(uint8_t type) { word = (word & ~0x3fu) | (type & 0x3f); }
        void set_events(uint8_t events) { word = (word & ~(0x3fu << 10)) | (uint32_t(events & 0x3f) << 10); }
        void set_flags(uint8_t flags) { word = (word & ~(7u << 7)) | (uint32_t(flags & 7) << 7); }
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

    // What the effects animate: 1 without effects, else 2 plus bits per effect kind.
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
