#pragma once

// The plan that turns one display list into another over time: per layer, a list of
// operations on runs of atoms (remove, insert, blend, cross-fade), with the timing
// programs they use interned once in the shared contents, and the evaluation state of
// one operation at one time.

#include "animation/Animation.h"
#include "base/Refcount.h"
#include "base/Vector.h"
#include "geometry/Geometry.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace QX {
class AnimationSequencer;
class SexpString;
class Transition;
} // namespace QX

namespace QX::DisplayList::Interpolator {

inline constexpr uint32_t default_animation = 0;
inline constexpr uint32_t immediate_linear = 0xFFFFFFFEu;
inline constexpr uint32_t step_animation = 0xFFFFFFFFu;

struct Op {
    enum Type : uint8_t {
        remove = 0,
        insert = 1,
        blend = 2,
        blend_still = 3,
        blend_copy = 4,
        blend_equal = 5,
        blend_geometry = 6,
        blend_geometry_still = 7,
        copy_to = 8,
        cross_fade = 9,
    };
    // A layer's op_types holds one bit per type of operation it has.
    static constexpr uint32_t type_bit(uint8_t type) { return 1u << type; }
    static constexpr uint64_t group_unmixed = 1ull << 32, group_moves = 1ull << 33, unpaired = 1ull << 34,
                              value_inverted = 1ull << 35;

    uint64_t word = 0;
    std::pair<uint32_t, uint32_t> from{0, 0}, to{0, 0};
    std::pair<uint32_t, uint32_t> rects{0, 1};
    uint32_t animation = default_animation;
    float begin = 0;

    Type type() const { return static_cast<Type>(word & 0xf); }
    void set_type_bits(Type type) { word = (word & ~uint64_t(0xf)) | type; }
    uint32_t group() const { return static_cast<uint32_t>((word >> 4) & 0xFFFFFFF); }
    void set_group(uint32_t group) { word = (word & ~(uint64_t(0xFFFFFFF) << 4)) | (uint64_t(group & 0xFFFFFFF) << 4); }
    uint32_t count() const { return static_cast<uint32_t>(word >> 36); }
    void set_count(uint32_t count) { word = (word & ((uint64_t(1) << 36) - 1)) | (uint64_t(count & 0xFFFFFFF) << 36); }

    // The blend type for one mixability, or for the geometry's two and the rest's one.
    void set_type(Mixable m);
    void set_type(Mixable g1, Mixable g2, Mixable rest);
    Mixable get_type() const;
};

struct Layer;

struct Contents {
    struct AnimationMapItem {
        uint32_t hash, index;
    };
    struct AnimationTableItem {
        uint32_t count, offset, size;
        float active_duration;
        Animation::State prepared;
    };

    const Transition* transition = nullptr;
    const Animation* animation = nullptr;
    uint32_t animation_id = default_animation;
    uint32_t base_animation_id = default_animation;
    const AnimationSequencer* sequencer = nullptr;
    uint64_t depth = 0;
    std::unordered_map<uint64_t, std::unique_ptr<Layer>> layers; // key: from id << 32 | to id
    float max_effect_duration = 0;
    std::vector<AnimationMapItem> animation_map; // sorted by hash
    vector<AnimationTableItem> animation_table;
    vector<Animation::TermOrArg> terms;

    uint32_t intern_animation(const Animation::TermOrArg* words, uint32_t count);
    uint32_t intern_animation(const Animation& animation) {
        return intern_animation(animation.words(), animation.count());
    }
    // An item's animation run under the modifiers of the transition's.
    uint32_t intern_animation(const Animation* item, const Animation* transition);
    float animation_max_duration(uint32_t id) const;
    float animation_time(uint32_t id, uint32_t index, float time) const;
    float max_animation_speed(float time) const;
};

struct Layer {
    Contents* contents;
    float active_duration = 0;
    vector<Op, 4> ops;
    uint32_t op_types = 0;
    vector<Rect, 2> rects;
    bool valid = true, grouped = false, non_fade = false, has_animations = false;

    explicit Layer(Contents* contents);
    const Transition* item_transition(const Transition* transition) const;
    void clear();
    void failed();
    bool is_fade() const;
    void add(const Op& op);
    // Folds the last operation into the one before when it continues its run.
    void merge_tail();
    void print(SexpString& sexp) const;
};

struct State {
    const Contents* contents = nullptr;
    Op op;
    float progress = 0;
    float time = 0;
    float effect_value = INFINITY;
    bool reversed = false;
    uint8_t effect_animation = 0;
    const AffineTransform* transform = nullptr; // the call's outer transform, when it has one

    // The time one transition effect sees; phase bit 0 means insertion.
    float effect_time(const Transition& transition, uint32_t effect, uint8_t phase);
};

// The reference-counted plan of one interpolation.
class Object : public Refcount<Object> {
public:
    Contents contents;
    Layer root{&contents};
};

} // namespace QX::DisplayList::Interpolator
