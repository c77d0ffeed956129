#pragma once

// The values symbol effects are computed from and with: effect kinds and flag bits, the local
// time of an effect, what the keyframe generators read about the symbol being animated, and the
// facts of a glyph that effect timing depends on.

#include "base/Vector.h"

#include <cstdint>
#include <limits>

namespace QX::Symbol {

enum EffectType : uint32_t {
    variable_value_effect = 0,
    variable_color_effect = 1,
    pulse_effect = 2,
    bounce_effect = 3,
    scale_effect = 4,
    appear_effect = 5,
    replace_effect = 6,
    interpolate_effect = 7,
    push_effect = 8,
    disappear_effect = 9,
    wiggle_effect = 10,
    rotate_effect = 11,
    breathe_effect = 12,
    draw_on_effect = 13,
    draw_off_effect = 14,
    effect_count = 15,
};

const char* effect_name(uint32_t type);

namespace EffectFlags {
enum : uint32_t {
    pass_0 = 1u << 0,
    pass_1 = 1u << 1,
    pass_2 = 1u << 2,
    by_layer = 1u << 4,
    continuous = 1u << 5,
    per_layer_time = 1u << 6,
    timed = 1u << 7,
    replaces_same_kind = 1u << 8,
    has_intro = 1u << 9,
    has_outro = 1u << 10,
    repeats = 1u << 11,
    canceled = 1u << 12,
    finished = 1u << 13,
    begin_fixed = 1u << 14,
    inactive = 1u << 15,
    delay_before_intro = 1u << 16,
    subtype_shift = 23,
    subtype_mask = 0xfu << 23,
    infer_draw = 1u << 27,
    infer_badge = 1u << 28,
    variable_color_continuous = 1u << 28,
    infer_slash = 1u << 29,
    hide_inactive = 1u << 29,
    bit_30 = 1u << 30,
    bit_31 = 1u << 31,
    style_shift = 30,
};
} // namespace EffectFlags

// Replace subtypes as stored in flag bits 23-26 (the subtype plus one; 0 is none).
enum ReplaceSubtype : uint32_t {
    replace_plain = 0,
    replace_slash_add = 1,
    replace_slash_remove = 2,
    replace_badge_add = 3,
    replace_badge_remove = 4,
    replace_badge_move = 5,
    replace_draw = 6,
    replace_draw_keeping_enclosures = 7,
    replace_draw_shared_shapes = 8,
};

inline uint32_t replace_subtype(uint32_t flags) {
    return (flags & EffectFlags::subtype_mask) >> EffectFlags::subtype_shift;
}
inline uint32_t effect_style(uint32_t flags) { return flags >> EffectFlags::style_shift; }

// Effect styles (flag bits 30-31) of replace and of variable colour.
enum ReplaceStyle : uint32_t { replace_fade = 0, replace_down_up = 1, replace_up_up = 2, replace_off_up = 3 };
enum VariableColorStyle : uint32_t {
    variable_color_cumulative = 0,
    variable_color_cumulative_autoreverse = 1,
    variable_color_iterative = 2,
    variable_color_iterative_autoreverse = 3,
};

// A rendering mode that keeps the model's own.
inline constexpr uint32_t keep_rendering_mode = 255;

// The local time of an effect.
struct EffectTime {
    enum Phase : uint32_t { intro = 0, main = 1, outro = 2 };
    float time = 0;             // seconds into the phase, within [0, phase duration]
    float iteration = 0;        // index of the current cycle
    float inverse_duration = 0; // 1 / phase duration, 0 when the duration is not positive
    float next = 0;             // seconds after the begin time at which the effect next changes
    Phase phase = main;
};

// What effect timing and the keyframe generators read of one glyph layer.
struct LayerFacts {
    static constexpr uint32_t no_index = 0xffffffffu;
    uint32_t flags = 0; // the keyframe flag bits 0-7: eraser, slash, badge, enclosure, ...
    uint32_t timing_group = 0;
    uint32_t value_index = no_index;
    float draw_duration = 0;
    bool stroke_attachments = false;
};

// What effect timing and the keyframe generators read of one glyph.
struct GlyphFacts {
    vector<LayerFacts, 8> layers;
    uint32_t group_count = 1;
    uint32_t value_index_count = 0; // variable-colour steps
    float point_size = 0;
    bool no_layer_always_pulses = true;
    bool no_layer_always_rotates = true;
    bool draw_reverses_groups = false;
    bool variable_draw = false; // some layer has a variable draw range

    bool has_layers_with(uint32_t mask, uint32_t match) const {
        for (const LayerFacts& layer : layers) {
            if ((layer.flags & mask) == match) return true;
        }
        return false;
    }
};

// Per symbol being animated: what the generators read.
struct KeyframesArgs {
    uint32_t rendering_mode = 0;
    uint32_t side = 0; // 0, symbol from (0x100) or symbol to (0x200)
    uint32_t group_count = 1;
    uint32_t from_group_count = 1;
    uint32_t to_group_count = 1;
    uint32_t variable_color_steps = 0;
    bool no_layer_always_pulses = true;
    bool no_layer_always_rotates = true;
    bool variable_draw = false;     // the model draws variable values as variable draw
    int8_t scale_level = 0;         // of the animation's model
    int8_t current_scale_level = 0; // of the current model
    // The dim alpha of hierarchical rendering: the model's alpha for hierarchy level 2.
    float level2_alpha = 63.0f / 255.0f;
    float point_size = 0;
    // The glyph of this symbol, and for replace the old and the new glyph.
    const GlyphFacts* glyph = nullptr;
    const GlyphFacts* from_glyph = nullptr;
    const GlyphFacts* to_glyph = nullptr;
};

// One glyph timing group of a draw effect.
struct TimingGroup {
    float begin = 0;
    float duration = 0;
    bool drawing_layers = false;
    bool non_drawing_layers = false;
    bool stroke_attachments = false;
};

constexpr uint32_t rendering_mode_hierarchical = 3;

} // namespace QX::Symbol
