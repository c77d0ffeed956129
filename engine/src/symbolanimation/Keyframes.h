#pragma once

// Keyframe tracks of symbol effects. A track names one animated property of a symbol layer,
// the layer flags it applies to, an optional index filter, a begin time and a run of values
// joined by easing curves. Tracks are either static tables compiled in, or built at run time
// into a scratch storage that the effect generators clear and refill on every evaluation.

#include "animation/Animation.h"
#include "base/Vector.h"

#include <cstdint>
#include <utility>

namespace QX {

class SexpString;

namespace Symbol {

class KeyframeStorage;

class Keyframes {
public:
    using Curve = uint32_t;

    // One key value: the value at the start of a segment, the segment's length and the curve
    // that eases it. A negative duration marks the last value of a run (held from then on).
    struct Value {
        Curve curve = 0;
        float duration = -1;
        float value = 0;

        // Eased progress and its derivative at local time s into the segment.
        std::pair<float, float> interpolant(float s) const;
    };

    enum Property : uint32_t {
        none = 0,
        alpha = 1,
        scale = 2,
        scale_interpolant = 3,
        scale_badge = 4,
        translation = 5,
        symbol_rotation = 6,
        layer_rotation = 7,
        variable_alpha = 8,
        variable_alpha_max = 9,
        variable_alpha_fade = 10,
        variable_alpha_interpolant = 11,
        pulse_alpha = 12,
        clip_alpha = 13,
        stroke_start = 14,
        stroke_end = 15,
        stroke_attachment_scale = 16,
        property_count = 17,
    };

    // Layer flags a track can test. The low eight are the glyph layer's own; the two high ones
    // tell, while a replace evaluates, which of the two symbols the layer belongs to.
    enum FlagBits : uint32_t {
        eraser = 1u << 0,
        slash = 1u << 1,
        badge = 1u << 2,
        enclosure = 1u << 3,
        draws = 1u << 4,
        value = 1u << 5,
        always_pulses = 1u << 6,
        always_rotates = 1u << 7,
        symbol_from = 1u << 8,
        symbol_to = 1u << 9,
        side_bits = symbol_from | symbol_to,
        flag_mask = 0x3ff,
        layer_own_bits = 0xff, // the bits a glyph layer carries itself
    };

    enum IndexKind : uint32_t {
        no_index = 0,
        timing_group_index = 1,
        layer_index = 2,
        value_index = 3,
    };

    static constexpr uint32_t curve_count = 42;
    struct CurveDef {
        float x1, y1, x2, y2;
        BezierTiming timing;
    };
    static const CurveDef& curve_def(Curve curve);

    static const char* property_name(uint32_t property);
    static const char* flag_name(uint32_t bit);

    Keyframes() = default;
    Keyframes(Property property, uint32_t layer_mask, uint32_t layer_match, IndexKind kind, uint32_t index, float begin,
              uintptr_t values)
        : packed_((property & 0x1f) | ((layer_mask & flag_mask) << 5) | ((layer_match & flag_mask) << 15) |
                  ((uint32_t(kind) & 3) << 25)),
          index_(index), begin_(begin), values_(values) {}

    uint32_t property() const { return packed_ & 0x1f; }
    uint32_t layer_mask() const { return (packed_ >> 5) & flag_mask; }
    uint32_t layer_match() const { return (packed_ >> 15) & flag_mask; }
    IndexKind index_kind() const { return IndexKind((packed_ >> 25) & 3); }
    uint32_t index() const { return index_; }
    float begin() const { return begin_; }
    uintptr_t values() const { return values_; }
    bool is_terminator() const { return property() == none && values_ == 0; }

    // A static run is referred to by its address, a run in a storage by its first value's
    // index (shifted left, low bit set), which survives the storage's reallocation.
    static uintptr_t static_values(const Value* run) { return reinterpret_cast<uintptr_t>(run); }
    static uintptr_t storage_values(uint32_t first) { return (uintptr_t(first) << 1) | 1; }

    // Whether the track applies to a layer with these flags (bits 0-7 the layer's, 8-9 its side).
    bool applies_to(uint32_t flags) const { return ((flags ^ layer_match()) & layer_mask()) == 0; }

    // Value and rate (change per unit of segment progress) at time t.
    std::pair<float, float> eval(float t, const KeyframeStorage* storage) const;
    // The run's values, or null when a storage-relative run has no storage to resolve it; count
    // receives the number of values that may be read.
    const Value* resolve(const KeyframeStorage* storage, uint32_t& count) const;

    void print(SexpString& sexp, uint32_t side, const KeyframeStorage* storage) const;

private:
    uint32_t packed_ = 0;
    uint32_t index_ = 0;
    float begin_ = 0;
    uintptr_t values_ = 0;
};

// Scratch space for tracks built at run time. Owned by one caller at a time.
class KeyframeStorage {
public:
    void clear() {
        values_.clear();
        tracks_.clear();
        committed_ = false;
    }
    void push_value(float value, float duration, Keyframes::Curve curve) {
        values_.push_back({curve, duration < 0 ? 0.0f : duration, value});
    }
    // The closing value of a run.
    void push_value(float value) { values_.push_back({0, -1, value}); }
    void push_keyframes(const Keyframes& track) { tracks_.push_back(track); }
    // The reference to the next value pushed: what a track about to be pushed refers to.
    uintptr_t next_values() const { return Keyframes::storage_values(values_.size()); }
    // Ends the list with the all-zero track (once) and returns its first track.
    const Keyframes* commit();

    bool committed() const { return committed_; }
    bool owns(const Keyframes* tracks) const { return committed_ && tracks == tracks_.data(); }
    const vector<Keyframes::Value, 64>& values() const { return values_; }
    const vector<Keyframes, 64>& tracks() const { return tracks_; }

private:
    vector<Keyframes::Value, 64> values_;
    vector<Keyframes, 64> tracks_;
    bool committed_ = false;
};

} // namespace Symbol
} // namespace QX
