/*
 * Turns an effect type, its flag bits and facts about the glyphs into keyframe tracks, each
 * pairing a filtered property with a run of timed values. keyframes() is the entry point: five
 * replace subtypes return constant tables, while the other supported effects clear the storage,
 * append through a Builder and commit. Draw effects first work out timing groups from the glyph's
 * layers, and replace combines the draw generators with its general ones. The storage is shared by
 * all appending code, so a track must be pushed before its values. The eval functions at the end
 * sample the result for one layer index.
 */
#include "symbolanimation/Generators.h"

#include <algorithm>
#include <cmath>

namespace QX::Symbol::Generators {

namespace {

using K = Keyframes;
namespace F = EffectFlags;

constexpr float third = 1.0f / 3.0f;
constexpr float sixth = 1.0f / 6.0f;
constexpr float twelfth = 1.0f / 12.0f;
constexpr float frame_30 = 1.0f / 30.0f;
constexpr float two_pi = 6.2831855f;

// Delay between neighbouring groups: the spread is divided over the n - 1 gaps and limited by the
// cap, so the last group starts about `spread` later at most. With 0.15 and a cap of 0.05, three
// groups step by 0.05 and seven by 0.025. One group gets 0, which also avoids a division by zero.
float stagger(float spread, float cap, uint32_t n) { return n > 1 ? std::min(spread / float(n - 1), cap) : 0.0f; }

// Pushes tracks and their runs into a storage.
struct Builder {
    KeyframeStorage& storage;

    // The track records the storage's next value position as the start of its run, so its values
    // have to be pushed after it and before another track's values. Tracks pushed in a row with no
    // values between them share one run.
    void track(K::Property property, float begin, uint32_t mask = 0, uint32_t match = 0,
               K::IndexKind kind = K::no_index, uint32_t index = 0) {
        storage.push_keyframes(K(property, mask, match, kind, index, begin, storage.next_values()));
    }
    // A track of one timing group: filtered by the group when the effect is staggered by layer.
    void group_track(K::Property property, float begin, bool by_layer, uint32_t group, uint32_t mask = 0,
                     uint32_t match = 0) {
        track(property, begin, mask, match, by_layer ? K::timing_group_index : K::no_index, by_layer ? group : 0);
    }
    // Points at a constant run and leaves the storage's values alone, so no at() or end() belongs
    // after it. The run must outlive the tracks, hence the namespace-level arrays.
    void static_track(K::Property property, float begin, const K::Value* run, uint32_t mask = 0, uint32_t match = 0,
                      K::IndexKind kind = K::no_index, uint32_t index = 0) {
        storage.push_keyframes(K(property, mask, match, kind, index, begin, K::static_values(run)));
    }
    // Adds one segment that starts at `value` and moves along the curve to the value of the
    // following at() or end(). For example, at(1, 0.25f, 1).end(0) goes from 1 to 0 in a quarter
    // second, and a duration of 0 makes a jump.
    Builder& at(float value, float duration, K::Curve curve) {
        storage.push_value(value, duration, curve);
        return *this;
    }
    void end(float value) { storage.push_value(value); }
};

// Without by_layer the whole symbol is one group. The result is at least 1, so loops over groups
// emit a track even for a count of 0, and n - 1 cannot wrap around.
uint32_t groups_of(uint32_t flags, uint32_t count) { return (flags & F::by_layer) ? std::max(count, 1u) : 1u; }

// The alpha of an unlit variable-colour step.
float base_alpha(uint32_t flags, const KeyframesArgs& args) {
    if (flags & F::hide_inactive) return 0.0f;
    return args.rendering_mode == rendering_mode_hierarchical ? args.level2_alpha : 0.3f;
}

// Static runs.
const K::Value variable_value_run[] = {{1, third, 0}, {0, -1, 1}};
// The first segment has no length, so this is a jump from 1 to 0 at the track's begin time, not a
// fade. The next run is the reverse jump.
const K::Value clip_off_run[] = {{0, 0, 1}, {0, -1, 0}};
const K::Value clip_on_run[] = {{0, 0, 0}, {0, -1, 1}};
const K::Value clip_zero_run[] = {{0, -1, 0}};

void variable_value(Builder& b, const KeyframesArgs& args) {
    // The same flag is used as mask and match, so the track reaches only layers that have it:
    // drawing layers for variable draw, otherwise layers with a variable value.
    const uint32_t flag = args.variable_draw ? K::draws : K::value;
    b.static_track(K::variable_alpha_interpolant, 0, variable_value_run, flag, flag);
}

void variable_color_intro_outro(Builder& b, bool intro) {
    b.track(K::variable_alpha_fade, 0, K::value, K::value);
    if (intro) {
        b.at(0, third, 1).end(1);
    } else {
        b.at(1, third, 1).end(0);
    }
}

// Lights the steps one after another and keeps them lit. Plain runs go dark together; autoreverse
// runs go dark in reverse order, the last step first.
void cumulative(Builder& b, uint32_t flags, const KeyframesArgs& args, bool autoreverse) {
    const uint32_t s = args.variable_color_steps;
    const float a0 = base_alpha(flags, args);
    // Zero or one step leaves nothing to stagger, so both directions use the same one-second run:
    // a third up, a third held, a third down. With no steps the track is unfiltered; with one it
    // addresses value index 1.
    if (s <= 1) {
        if (s == 0) {
            b.track(K::alpha, 0);
        } else {
            b.track(K::variable_alpha, 0, 0, 0, K::value_index, 1);
        }
        b.at(a0, third, 1).at(1, third, 0).at(1, third, 1).end(a0);
        return;
    }
    // Up to three steps start a third of a second apart. Beyond that the starts are squeezed so
    // that the last begins at about 2/3 s: five steps are 1/6 s apart.
    const float step = s <= 3 ? third : (autoreverse ? 0.6666667f : 0.6666666f) / float(s - 1);
    const float hold_all = s == 2 ? 2.0f / 3.0f : 1.0f;
    for (uint32_t i = 0; i < s; ++i) {
        // Without autoreverse the hold shrinks by exactly the step's own delay, so the fades start
        // together; the last step still holds for 1/3 s. With autoreverse and three steps the
        // holds are 5/3, 1 and 1/3 s, so the fades start at 2, 5/3 and 4/3 s.
        const float hold = autoreverse ? float(s - 1 - i) * 2 * step + third : hold_all - float(i) * step;
        b.track(K::variable_alpha, float(i) * step, 0, 0, K::value_index, i + 1);
        b.at(a0, third, 1).at(1, hold, 0).at(1, third, 1).end(a0);
    }
}

// Runs a single light through the steps: f is both the rise time and the delay between steps, so a
// step starts to rise as the one before it peaks, and g is the fall time.
void iterative(Builder& b, uint32_t flags, const KeyframesArgs& args) {
    const uint32_t s = args.variable_color_steps;
    const bool per_layer = flags & F::per_layer_time;
    const bool continuous = flags & F::variable_color_continuous;
    // The continuous bit adds a closing step that lights value index 1 again, leading into the
    // next cycle. With per-layer time there is one track for all layers, so no extra step is
    // counted.
    const uint32_t n = s + ((continuous && !per_layer) ? 1 : 0);
    const float a0 = base_alpha(flags, args);
    float f = third, g = third;
    // From four steps on, f and g are scaled so that n * f + g stays 4/3 s, the length three steps
    // have with plain thirds. For n = 4, A is 1/3 and D is 2/3, giving f = 1/6 and g = 2/3.
    // Changing one factor alone would make the cycle length depend on n.
    if (n >= 4) {
        const float A = float(2 * n - 8) / 60.0f + third;
        const float D = A + float(n) / 12.0f;
        f = (1.0f / 9.0f) / D;
        g = (4.0f / 3.0f) * A / D;
    }
    if (per_layer) {
        // The stagger comes from the per-layer time.
        const uint32_t flag = n == 0 ? 0u : uint32_t(K::value);
        b.track(K::variable_alpha, 0, flag, flag);
    } else if (n == 0) {
        b.track(K::alpha, 0);
    } else {
        // Every track refers to the one run pushed after them.
        for (uint32_t i = 0; i < n; ++i) {
            // Value index 1 already has a track from i = 0, so its second appearance uses a
            // separate property instead of a second variable_alpha track on the same index.
            if (continuous && i == n - 1) {
                b.track(K::variable_alpha_max, float(i) * f, 0, 0, K::value_index, 1);
            } else {
                b.track(K::variable_alpha, float(i) * f, 0, 0, K::value_index, i + 1);
            }
        }
    }
    b.at(a0, f, 1).at(1, g, 1).end(a0);
}

// Runs the light forwards and back again. Step 0 starts and ends lit and the others start and end
// at the base alpha, so from two steps on repeated cycles join without a jump.
void iterative_autoreverse(Builder& b, uint32_t flags, const KeyframesArgs& args) {
    const bool continuous = flags & F::variable_color_continuous;
    const uint32_t n = args.variable_color_steps + (continuous ? 1 : 0);
    const float a0 = base_alpha(flags, args);
    // Track i lights value index i + 1; with the continuous bit the extra last step lights the
    // first layer again.
    auto step_track = [&](uint32_t i, float begin) {
        if (continuous && i == n - 1) {
            b.track(K::variable_alpha_max, begin, 0, 0, K::value_index, 1);
        } else {
            b.track(K::variable_alpha, begin, 0, 0, K::value_index, i + 1);
        }
    };
    if (n == 0) {
        b.track(K::alpha, 0);
        b.at(a0, third, 1).at(1, third, 1).end(a0);
        return;
    }
    // The two tracks run in opposition: one dims while the other lights, and they swap back after
    // a third of a second.
    if (n <= 2) {
        step_track(0, 0);
        b.at(1, third, 1).at(a0, third, 1).end(1);
        step_track(1, 0);
        b.at(a0, third, 1).at(1, third, 1).end(a0);
        return;
    }
    // Peaks travel 0, 1, 2, 1, 0 at intervals of a third of a second. The middle step therefore
    // lights twice, at 1/3 and 1 s, while the last lights once at 2/3 s.
    if (n == 3) {
        step_track(0, 0);
        b.at(1, third, 1).at(a0, 2.0f / 3.0f, 0).at(a0, third, 1).end(1);
        step_track(1, 0);
        b.at(a0, third, 1).at(1, third, 1).at(a0, third, 1).at(1, third, 1).end(a0);
        step_track(2, third);
        b.at(a0, third, 1).at(1, third, 1).end(a0);
        return;
    }
    // Here f is the rise time and H the fall time, both scaled by r so that the longest track, i =
    // 1, lasts 2.5 s for any n. With n = 4, B is 0.5 and r is 1, so f is about 0.208 and H about
    // 0.833; track 1 then takes 2f + 2H + g = 2.5 s.
    const float A = float(2 * n - 8) / 60.0f + third;
    const float B = A + float(n - 2) / 12.0f;
    const float r = 1.0f / (2 * B);
    const float f = 0.20833334f * r;
    const float H = 2.5f * A * r;
    for (uint32_t i = 0; i < n; ++i) {
        // Dark time between the two lightings, two f for each step still to be passed before the
        // turn. It is 0 for i = n - 2 and negative for the last step, whose branch does not use
        // it.
        const float g = 0.4166667f * r * (float(n) - 2 - float(i));
        step_track(i, float(i > 0 ? i - 1 : 0) * f);
        if (i == 0) {
            b.at(1, H, 1).at(a0, g, 0).at(a0, f, 1).end(1);
        } else if (i < n - 1) {
            b.at(a0, f, 1).at(1, H, 1).at(a0, g, 0).at(a0, f, 1).at(1, H, 1).end(a0);
        } else {
            // The last step is the turning point and lights once. It stays lit for H - f, so its
            // fall starts just as step n - 2 begins its second rise.
            b.at(a0, f, 1).at(1, H - f, 0).at(1, H, 1).end(a0);
        }
    }
}

// The layer condition of pulses: with "by-layer" on a glyph with layers that always pulse, only
// those (erasers excluded).
void pulse_condition(uint32_t flags, const KeyframesArgs& args, uint32_t& mask, uint32_t& match) {
    // A zero mask with a zero match accepts every layer, so this is the unfiltered default.
    mask = match = 0;
    if ((flags & F::by_layer) && !args.no_layer_always_pulses) {
        mask = K::always_pulses | K::eraser;
        match = K::always_pulses;
    }
}

void pulse(Builder& b, uint32_t flags, const KeyframesArgs& args) {
    uint32_t mask, match;
    pulse_condition(flags, args, mask, match);
    // Half of the pulse: the alpha falls and returns in 2 s in total, or in 1 s with bit 31.
    const float d = (flags & F::bit_31) ? 0.5f : 1.0f;
    b.track(K::pulse_alpha, 0, mask, match);
    b.at(1, d, 1).at(0, d, 1).end(1);
}

// One-shot bounces may be staggered by group. Continuous ones use a single unfiltered track whose
// run depends on the phase.
void bounce(Builder& b, uint32_t flags, const KeyframesArgs& args, const EffectTime& time) {
    const bool down = flags & F::bit_31;
    if (!(flags & F::continuous)) {
        const bool by_layer = flags & F::by_layer;
        const uint32_t n = groups_of(flags, args.group_count);
        const float step = stagger(0.14999998f, 0.05f, n);
        const float peak = down ? 0.75f : 1.25f;
        const float rebound = down ? 1.109f : 0.909f;
        for (uint32_t i = 0; i < n; ++i) {
            // Bouncing down reverses the order, so the last group moves first.
            const float begin = down ? step * float(n - 1) - float(i) * step : float(i) * step;
            b.group_track(K::scale, begin, by_layer, i);
            // The last segment gives back the group's delay, so all groups settle together at 0.7
            // s. For three groups starting at 0, 0.05 and 0.1 it lasts about 0.267, 0.217 and
            // 0.167 s. The delay stays near 0.15 at most, which keeps it positive.
            b.at(1, 0.21666667f, 3).at(peak, 0.21666667f, 4).at(rebound, 0.26666665f - begin, 5).end(1);
        }
        return;
    }
    // `lo` is the scale where a cycle starts and ends, and for a downward bounce it is the larger
    // of the two. Intro ends there, main begins and ends there and outro leaves from there;
    // changing it in one phase only would cause a jump.
    const float lo = down ? 1.059f : 0.95f;
    const float hi = down ? 0.95f : 1.05f;
    b.track(K::scale, 0);
    switch (time.phase) {
    case EffectTime::intro: b.at(1, 0.21666667f, 3).at(hi, 0.21666667f, 4).end(lo); break;
    case EffectTime::main: b.at(lo, 0.21666667f, 3).at(hi, 0.21666667f, 4).end(lo); break;
    case EffectTime::outro: b.at(lo, 0.26666668f, 5).end(1); break;
    }
}

void breathe(Builder& b, uint32_t flags, const KeyframesArgs& args) {
    const bool by_layer = flags & F::by_layer;
    const uint32_t n = groups_of(flags, args.group_count);
    const float step = stagger(0.25f, sixth, n);
    // Half a breath, sized so that the last group finishes at 3 s. Three groups are 0.125 s apart,
    // so h is 1.375 and the last runs from 0.25 to 3 s; earlier groups finish sooner.
    const float h = (3.0f - step * float(n - 1)) / 2;
    uint32_t mask, match;
    pulse_condition(flags, args, mask, match);
    for (uint32_t i = 0; i < n; ++i) {
        const float begin = float(i) * step;
        if (!(flags & F::bit_31)) {
            b.group_track(K::pulse_alpha, begin, by_layer, i, mask, match);
            b.at(1, h, 1).at(0, h, 1).end(1);
        }
        // Scaling ignores the pulse condition: where only some layers always pulse, the alpha is
        // limited to those but the whole group still grows and shrinks.
        b.group_track(K::scale, begin, by_layer, i);
        b.at(1, h, 2).at(1.2f, h, 2).end(1);
    }
}

void wiggle(Builder& b, uint32_t flags, const KeyframesArgs& args, const EffectTime& time) {
    const bool rotational = flags & F::bit_31;
    const bool by_layer = flags & F::by_layer;
    const float sign = (flags & F::bit_30) ? -1.0f : 1.0f;
    // Rotation turns each layer for by-layer effects and otherwise the whole symbol. Translation
    // uses the same property in both cases and depends on the group filter alone.
    const K::Property property = rotational ? (by_layer ? K::layer_rotation : K::symbol_rotation) : K::translation;
    if (!(flags & F::continuous)) {
        float a[4];
        if (rotational) {
            const float angles[4] = {-0.0872665f, 0.1047198f, -0.1396263f, 0.1745329f};
            std::copy(angles, angles + 4, a);
        } else {
            // Shifts are proportional to the point size, so the wiggle looks alike at any size. At
            // 100 points they are -2.5, 3, -4 and 6 before the sign is applied.
            const float factors[4] = {-0.025f, 0.03f, -0.04f, 0.06f};
            for (int k = 0; k < 4; ++k) a[k] = args.point_size * factors[k];
        }
        for (float& v : a) v *= sign;
        const uint32_t n = groups_of(flags, args.group_count);
        const float step = stagger(0.14999998f, 0.05f, n);
        for (uint32_t i = 0; i < n; ++i) {
            const float begin = float(i) * step;
            b.group_track(property, begin, by_layer, i);
            // The swings are read from the back of the array, the largest first, with alternating
            // sides and falling size. The last segment is shortened by the group's delay, so all
            // groups come to rest together at 0.935 s.
            b.at(0, 0.167f, 6)
                .at(a[3], 0.167f, 7)
                .at(a[2], 0.167f, 7)
                .at(a[1], 0.167f, 7)
                .at(a[0], 0.267f - begin, 7)
                .end(0);
        }
        return;
    }
    const float amplitude = rotational ? 0.0872665f : 0.025f * args.point_size;
    const float p = sign * amplitude, m = -sign * amplitude;
    b.track(property, 0);
    // All three phases start and end at 0, so they can follow one another without a jump. Intro
    // and main take 1/3 s; outro takes 5/12 s because its return to rest is longer.
    switch (time.phase) {
    case EffectTime::intro: b.at(0, twelfth, 7).at(p, sixth, 7).at(m, twelfth, 9).end(0); break;
    case EffectTime::main: b.at(0, twelfth, 8).at(p, sixth, 7).at(m, twelfth, 9).end(0); break;
    case EffectTime::outro: b.at(0, twelfth, 8).at(p, sixth, 7).at(m, sixth, 7).end(0); break;
    }
}

void rotate(Builder& b, uint32_t flags, const KeyframesArgs& args, const EffectTime& time) {
    // Separate layers turn only if the glyph has layers that always rotate; otherwise a by-layer
    // request still turns the whole symbol as one group.
    const bool layered = (flags & F::by_layer) && !args.no_layer_always_rotates;
    const K::Property property = layered ? K::layer_rotation : K::symbol_rotation;
    const uint32_t n = layered ? std::max(args.group_count, 1u) : 1u;
    const uint32_t mask = layered ? uint32_t(K::always_rotates) : 0u;
    const float a = (flags & F::bit_31) ? -two_pi : two_pi;
    auto group_track = [&](uint32_t i, float begin) {
        b.track(property, begin, mask, mask, layered ? K::timing_group_index : K::no_index, layered ? i : 0);
    };
    if (!(flags & F::continuous)) {
        // Duration and stagger are chosen together so that the last group finishes at 2 s: 0.133 +
        // 1.867 for two groups, and 0.267 + 1.733 for three or more. Changing one needs the other
        // changed too.
        const float d = n == 1 ? 2.0f : n == 2 ? 1.8666667f : 1.7333333f;
        const float step = n == 1 ? 0.0f : n == 2 ? 0.13333334f : std::min(0.26666668f / float(n - 1), 0.13333334f);
        for (uint32_t i = 0; i < n; ++i) {
            group_track(i, float(i) * step);
            b.at(0, d, 10).end(a);
        }
        return;
    }
    if (time.phase == EffectTime::intro && n > 1) {
        const float step = std::min(0.25f / float(n - 1), twelfth);
        // A point on the way to the full turn, about 1.06 of 6.28 radians, with the sign of the
        // direction. From there each group's remaining time is cut by its delay, so all complete
        // the turn at 2.5 s, as in the intro of a single group.
        const float overshoot = std::copysign(1.0594149f, a);
        for (uint32_t i = 0; i < n; ++i) {
            const float begin = float(i) * step;
            group_track(i, begin);
            b.at(0, 2.0f / 3.0f, 11).at(overshoot, 1.8333333f - begin, 12).end(a);
        }
        return;
    }
    // From here no group index is set, so all selected layers turn together. Each phase is one
    // whole turn, which ends in the position where the next one starts.
    b.track(property, 0, mask, mask);
    switch (time.phase) {
    case EffectTime::intro: b.at(0, 2.5f, 11).end(a); break;
    case EffectTime::main: b.at(0, 2.0f, 12).end(a); break;
    case EffectTime::outro: b.at(0, 2.5f, 13).end(a); break;
    }
}

// Emits only the progress from 0 to 1 between two scale levels, not the scale factors. Returns
// false without adding a track when the levels are equal, and keyframes() then returns null.
bool scale(Builder& b, uint32_t flags, const KeyframesArgs& args) {
    const int from = args.scale_level, to = args.current_scale_level;
    if (from == to) return false;
    // Growing to large or from small, shrinking from large or to small.
    const int change = from < to ? (to > 0 ? 1 : 0) : (from < 1 ? 3 : 2);
    const bool by_layer = flags & F::by_layer;
    const uint32_t n = groups_of(flags, args.group_count);
    const float step = stagger(0.15f, 0.05f, n);
    // The small level is negative and the large one positive. Going from -1 to 0 is change 0 and
    // from 0 to -1 is change 3, each with its own curve; moves to or from the large level,
    // including -1 to 1, use curve 1.
    const K::Curve curve = change == 0 ? 40 : change == 3 ? 41 : 1;
    for (uint32_t i = 0; i < n; ++i) {
        float begin, duration;
        // Growing starts all groups at once and staggers their ends; three groups take 0.15, 0.2
        // and 0.25 s. Shrinking staggers the starts, the last group first, and ends together at
        // 0.25 s.
        if (change <= 1) {
            begin = 0;
            duration = (0.25f - step * float(n - 1)) + float(i) * step;
        } else {
            begin = step * float(n - 1) - float(i) * step;
            duration = 0.25f - begin;
        }
        b.group_track(K::scale_interpolant, begin, by_layer, i);
        b.at(0, duration, curve).end(1);
    }
    return true;
}

// Replace, general: the old glyph leaves, the new one arrives after a delay.
void replace_from(Builder& b, uint32_t flags, uint32_t n, uint32_t extra_mask, uint32_t extra_match) {
    const bool by_layer = flags & F::by_layer;
    // The side bits are always part of the mask, so these tracks never reach the new glyph. Bits
    // in extra_mask but not in extra_match exclude the layers that carry them.
    const uint32_t mask = K::side_bits | extra_mask, match = K::symbol_from | extra_match;
    const float step = stagger(0.15f, 0.05f, n);
    switch (effect_style(flags)) {
    case replace_fade:
        b.track(K::clip_alpha, 0, mask, match);
        // Fades down to 0.2 only and then drops to 0; the new glyph's fade starts with the
        // matching jump from 0 to 0.2.
        b.at(1, 0.25f, 1).at(0.2f, 0, 0).end(0);
        break;
    case replace_down_up:
        for (uint32_t i = 0; i < n; ++i) {
            const float begin = step * float(n - 1) - float(i) * step;
            b.group_track(K::scale, begin, by_layer, i, mask, match);
            b.at(1, 0.25f - begin, 19).end(0.5f);
        }
        // The groups have all reached half size at 0.25 s, whatever their delay, and only then is
        // the old glyph hidden. Hiding it sooner would cut off the shrinking.
        b.static_track(K::clip_alpha, 0.25f, clip_off_run, mask, match);
        break;
    case replace_up_up:
        for (uint32_t i = 0; i < n; ++i) {
            const float duration = 0.25f - step * float(n - 1) + float(i) * step;
            b.group_track(K::scale, 0, by_layer, i, mask, match);
            b.at(1, duration, 21).end(1.25f);
            b.group_track(K::clip_alpha, 0, by_layer, i, mask, match);
            b.at(1, duration, 21).end(0);
        }
        break;
    default: b.static_track(K::clip_alpha, 0, clip_zero_run, mask, match); break;
    }
}

// Start of the new glyph, measured from the start of the effect. Fade and down-up wait the 0.25 s
// that the old glyph needs to leave, up-up overlaps it by 1/12 s, and off-up starts at once
// because the old glyph is hidden immediately.
float replace_to_delay(uint32_t flags) {
    switch (effect_style(flags)) {
    case replace_fade:
    case replace_down_up: return 0.25f;
    case replace_up_up: return sixth;
    default: return 0.0f;
    }
}

void replace_to(Builder& b, uint32_t flags, uint32_t n, float delay, uint32_t extra_mask, uint32_t extra_match) {
    const bool by_layer = flags & F::by_layer;
    const uint32_t mask = K::side_bits | extra_mask, match = K::symbol_to | extra_match;
    const float step = stagger(0.15f, 0.05f, n);
    switch (effect_style(flags)) {
    case replace_fade:
        b.track(K::clip_alpha, delay, mask, match);
        b.at(0, 0, 0).at(0.2f, 0.25f, 1).end(1);
        break;
    case replace_down_up:
        for (uint32_t i = 0; i < n; ++i) {
            // All groups start at the delay and finish one after another, the last 0.25 s later.
            // The stagger spans about 0.15 s at most, so the shortest duration stays near 0.1 s or
            // above.
            const float duration = (0.25f - step * float(n - 1)) + float(i) * step;
            b.group_track(K::scale, delay, by_layer, i, mask, match);
            b.at(0.5f, duration, 20).end(1);
        }
        b.static_track(K::clip_alpha, delay, clip_on_run, mask, match);
        break;
    case replace_up_up:
        for (uint32_t i = 0; i < n; ++i) {
            const float begin = delay + float(i) * step;
            // Here the starts are staggered and the groups finish together, 0.333 s after the
            // delay.
            const float duration = 0.333f - float(i) * step;
            b.group_track(K::scale, begin, by_layer, i, mask, match);
            b.at(0.4f, duration, 22).end(1);
            b.group_track(K::clip_alpha, begin, by_layer, i, mask, match);
            b.at(0, duration, 22).end(1);
        }
        break;
    default:
        for (uint32_t i = 0; i < n; ++i) {
            const float duration = (0.25f - step * float(n - 1)) + float(i) * step;
            b.group_track(K::scale, delay, by_layer, i, mask, match);
            b.at(0.5f, duration, 23).end(1);
            b.group_track(K::clip_alpha, delay, by_layer, i, mask, match);
            b.at(0, duration, 24).end(1);
        }
        break;
    }
}

// A side of 0 asks for both glyphs in one list of tracks, so both tests pass for it. Either side
// value leaves out the other glyph's tracks.
bool wants_from(uint32_t side) { return side != K::symbol_to; }
bool wants_to(uint32_t side) { return side != K::symbol_from; }

void replace_general(Builder& b, uint32_t flags, const KeyframesArgs& args) {
    if (wants_from(args.side)) replace_from(b, flags, groups_of(flags, args.from_group_count), 0, 0);
    // Each side is staggered by its own glyph's group count, so three old groups can be replaced
    // by a single new one.
    if (wants_to(args.side)) replace_to(b, flags, groups_of(flags, args.to_group_count), replace_to_delay(flags), 0, 0);
}

// The static slash and badge tables.
const K::Value slash_add_stroke[] = {{25, third, 0}, {26, third, 1.08f}, {0, -1, 1}};
const K::Value slash_remove_stroke[] = {{30, 0.25f, 1}, {0, -1, 0}};
const K::Value slash_remove_scale[] = {{27, 0.22f, 1}, {28, 0.22f, 1.05f}, {29, 0.26f, 0.97f}, {0, -1, 1}};
const K::Value badge_add_scale[] = {{37, 0.217f, 1}, {38, 0.217f, 1.05f}, {39, 0.266f, 0.959f}, {0, -1, 1}};
const K::Value badge_add_badge[] = {{31, 0.25f, 0.75f}, {0, -1, 1}};
const K::Value badge_add_clip[] = {{32, 0.25f, 0}, {0, -1, 1}};
const K::Value badge_remove_scale[] = {{37, 0.217f, 1}, {38, 0.217f, 0.95f}, {39, 0.266f, 1.059f}, {0, -1, 1}};
const K::Value badge_remove_badge[] = {{33, 0.167f, 1}, {0, -1, 0.75f}};
const K::Value badge_remove_clip[] = {{34, 0.167f, 1}, {0, -1, 0}};
const K::Value badge_move_from_badge[] = {{35, 0.25f, 1}, {0, -1, 0.5f}};
const K::Value badge_move_to_badge[] = {{36, 0.25f, 0.5f}, {0, -1, 1}};

// Tests the badge bit together with the side bits, so one mask serves the rows of both glyphs and
// the match picks the side.
constexpr uint32_t badge_from_mask = K::badge | K::side_bits;

// These tables are returned to the caller as they are, so each must end with a default-constructed
// entry, which is where a walk over the tracks stops.
const K slash_add_table[] = {
    K(K::stroke_end, K::slash, K::slash, K::no_index, 0, 0, K::static_values(slash_add_stroke)),
    K(),
};
const K slash_remove_table[] = {
    K(K::stroke_end, K::slash, K::slash, K::no_index, 0, 0, K::static_values(slash_remove_stroke)),
    K(K::scale, 0, 0, K::no_index, 0, 0, K::static_values(slash_remove_scale)),
    K(),
};
const K badge_add_table[] = {
    K(K::scale, 0, 0, K::no_index, 0, 0.05f, K::static_values(badge_add_scale)),
    K(K::scale_badge, K::badge, K::badge, K::no_index, 0, 0, K::static_values(badge_add_badge)),
    K(K::clip_alpha, K::badge, K::badge, K::no_index, 0, 0, K::static_values(badge_add_clip)),
    K(),
};
const K badge_remove_table[] = {
    K(K::scale, 0, 0, K::no_index, 0, 0, K::static_values(badge_remove_scale)),
    K(K::scale_badge, K::badge, K::badge, K::no_index, 0, 0, K::static_values(badge_remove_badge)),
    K(K::clip_alpha, K::badge, K::badge, K::no_index, 0, 0, K::static_values(badge_remove_clip)),
    K(),
};
// The badge changes hands at 0.25 s: by then the old one has shrunk to half size and is hidden,
// and the new one is shown and grows from half size. The four rows with a 0.25 s boundary must
// move together.
const K badge_move_table[] = {
    K(K::scale, 0, 0, K::no_index, 0, 0.05f, K::static_values(badge_remove_scale)),
    K(K::scale_badge, badge_from_mask, K::badge | K::symbol_from, K::no_index, 0, 0,
      K::static_values(badge_move_from_badge)),
    K(K::scale_badge, badge_from_mask, K::badge | K::symbol_to, K::no_index, 0, 0.25f,
      K::static_values(badge_move_to_badge)),
    K(K::clip_alpha, badge_from_mask, K::badge | K::symbol_from, K::no_index, 0, 0.25f, K::static_values(clip_off_run)),
    K(K::clip_alpha, badge_from_mask, K::badge | K::symbol_to, K::no_index, 0, 0.25f, K::static_values(clip_on_run)),
    K(),
};

// Draw effects. Appends the tracks of one glyph drawing on or off; groups begin `offset` later.
// Returns the largest group end (drawing off counts 1/30 s more for groups with attachments).
float append_draw_on_off(Builder& b, bool on, uint32_t flags, const GlyphFacts& glyph, float offset, uint32_t mask,
                         uint32_t match) {
    const float default_duration = on ? 0.25f : sixth;
    vector<TimingGroup, 16> groups;
    // With one group there is nothing to run in sequence, so the shared clock is dropped and the
    // layers keep their own easing. draw_on_off() makes the same test and has to stay in step with
    // this one.
    if ((flags & F::bit_31) && (flags & F::by_layer) && glyph.group_count <= 1) flags &= ~F::bit_31;
    draw_timing_groups(groups, glyph, on, flags, default_duration, mask & 0xff, match & 0xff);
    const bool one_clock = (flags & F::bit_31) && (flags & F::by_layer);
    const bool reversed = flags & F::bit_30;
    bool non_drawing = false;
    for (uint32_t i = 0; i < glyph.layers.size(); ++i) {
        const LayerFacts& layer = glyph.layers[i];
        // Only the low eight bits describe the layer; the side bits above them are unknown here
        // and are passed on to the tracks instead.
        if ((layer.flags & mask & 0xff) != (match & mask & 0xff)) continue;
        if (!(layer.flags & K::draws)) {
            non_drawing = true;
            continue;
        }
        const uint32_t group = std::min(layer.timing_group, groups.size() > 0 ? groups.size() - 1 : 0u);
        const float begin = (groups.size() > 0 ? groups[group].begin : 0.0f) + offset;
        // Drawing on extends the stroke's end from 0 to 1. Drawing off normally moves its start
        // from 0 to 1, so the stroke vanishes from its beginning; reversed, it pulls the end back
        // from 1 to 0.
        const K::Property property = (on || reversed) ? K::stroke_end : K::stroke_start;
        const float start = on ? 0.0f : (reversed ? 1.0f : 0.0f);
        const float end = on ? 1.0f : 1.0f - start;
        // With a shared clock the tracks stay on curve 0, since draw_on_off() has already eased
        // the time; a second curve here would ease twice.
        const K::Curve curve = one_clock ? 0 : (on ? 17 : 18);
        // The layer's own bits are dropped because the layer index already selects it. Only the
        // side filter remains.
        const uint32_t track_mask = mask & ~0xffu, track_match = match & ~0xffu;
        b.track(property, begin, track_mask, track_match, K::layer_index, i);
        b.at(start, layer.draw_duration, curve);
        const bool attachments = !on && layer.stroke_attachments;
        if (attachments) {
            // Stops just short of the end, at 0.9999 or 0.0001, and waits 1/30 s there before the
            // final jump. In that time the attachments shrink from 1 to 0.5 on the track below and
            // then drop to 0.
            const float near_end = end + (start < end ? -0.0001f : 0.0001f);
            b.at(near_end, frame_30, 0).at(near_end, 0, 0);
        }
        b.end(end);
        if (attachments) {
            b.track(K::stroke_attachment_scale, begin + layer.draw_duration, track_mask, track_match, K::layer_index,
                    i);
            b.at(1, frame_30, 0).at(0.5f, 0, 0).end(0);
        }
        if (flags & F::hide_inactive) {
            if (on) {
                b.static_track(K::clip_alpha, begin, clip_on_run, track_mask, track_match, K::layer_index, i);
            } else {
                // Hiding waits for the extra 1/30 s as well, so the attachments can finish
                // shrinking.
                b.static_track(K::clip_alpha, begin + layer.draw_duration + (attachments ? frame_30 : 0.0f),
                               clip_off_run, track_mask, track_match, K::layer_index, i);
            }
        }
    }
    if (non_drawing) {
        const uint32_t style = 1u << F::style_shift; // "down"
        vector<TimingGroup, 16> shifted(groups);
        // Only the copy is shifted, because the total returned below is counted without the
        // offset.
        for (TimingGroup& group : shifted) group.begin += offset;
        // Layers that don't draw fade and scale instead, in the "down" style. Requiring the draws
        // bit to be clear keeps these tracks off the layers handled in the loop.
        append_appear_disappear(on, (flags & ~(3u << F::style_shift)) | style, glyph.group_count, shifted.data(),
                                b.storage, mask | K::draws, match & ~uint32_t(K::draws));
    }
    float largest = 0;
    for (const TimingGroup& group : groups) {
        const float extra = (!on && group.stroke_attachments) ? frame_30 : 0.0f;
        largest = std::max(largest, group.begin + group.duration + extra);
    }
    return largest;
}

void draw_on_off(Builder& b, bool on, uint32_t flags, const KeyframesArgs& args, EffectTime& time) {
    if (!args.glyph) return;
    const float total = append_draw_on_off(b, on, flags, *args.glyph, 0, 0, 0);
    const bool single_group = args.glyph->group_count <= 1;
    // Same condition as for the linear tracks above, so exactly those effects get eased time. A
    // total of 0 is left alone, as there would be no duration to ease over.
    if ((flags & F::bit_31) && (flags & F::by_layer) && !single_group && total > 0) {
        // All groups share one eased clock over the whole effect.
        const K::Value clock{on ? 17u : 18u, total, 0};
        const auto [p, dp] = clock.interpolant(time.time);
        // Rewrites the caller's local time: an eased progress of 0.5 over a total of 0.6 s becomes
        // 0.3 s. The inverse duration is multiplied by the slope so that rates follow the eased
        // clock. The tracks must therefore be evaluated with the time after this call.
        time.time = p * total;
        time.inverse_duration *= dp;
    }
}

// Replace between two glyphs of which at least one draws its layers.
void replace_drawing(Builder& b, uint32_t flags, uint32_t v, const KeyframesArgs& args) {
    const uint32_t style = effect_style(flags);
    const bool off_up = style == 3;
    // Subtypes 7 and 8 put the enclosure bit in the mask but not in the match, which leaves
    // enclosure layers out of the drawing and of the general tracks.
    const uint32_t restrict_mask = (v == 7 || v == 8) ? uint32_t(K::enclosure) : 0u;
    const GlyphFacts* from = args.from_glyph;
    const GlyphFacts* to = args.to_glyph;
    auto is_drawing = [&](const GlyphFacts* glyph) {
        return glyph && glyph->has_layers_with(K::draws | restrict_mask, K::draws);
    };
    auto has_non_drawing = [&](const GlyphFacts* glyph) {
        return glyph && glyph->has_layers_with(K::draws | restrict_mask, 0);
    };
    const bool to_present = wants_to(args.side);
    float d = 0, e = 0;
    // d is when the new glyph starts and e when the old enclosure starts to fade. The old side
    // needs e for subtype 7 even when only that side is requested. Off-up keeps both at 0.
    if ((to_present || v == 7) && !off_up) {
        // Starts as false for a missing or empty glyph, which would otherwise count as consisting
        // of enclosures only.
        bool all_enclosures = from && from->layers.size() > 0;
        if (from) {
            for (const LayerFacts& layer : from->layers) all_enclosures &= (layer.flags & K::enclosure) != 0;
        }
        if ((v == 7 || v == 8) && all_enclosures) {
            d = v == 7 ? 0.083f : 0.0f;
            e = 0;
        } else {
            // Waits until the old glyph has drawn off. Layers that don't draw count as 0.25 s, the
            // time replace_from() takes.
            d = from ? draw_duration(*from, false, 0, 0.25f, restrict_mask, 0) : 0.0f;
            e = v == 7 ? std::max(d, 0.083f) : d;
        }
    }
    const uint32_t from_mask = K::side_bits | restrict_mask, from_match = K::symbol_from;
    const uint32_t to_mask = K::side_bits | restrict_mask, to_match = K::symbol_to;
    const uint32_t draw_flags = flags & (F::hide_inactive | F::bit_30);
    // Keeps bits 0 to 26 and so clears the style, which makes fade the default until a style is
    // put back in. draw_flags does not carry by_layer, so replaced strokes are not staggered.
    const uint32_t general_flags = flags & ((1u << 27) - 1);
    if (wants_from(args.side)) {
        if (!off_up) {
            if (is_drawing(from)) {
                append_draw_on_off(b, false, draw_flags, *from, 0, from_mask, from_match);
                if (has_non_drawing(from)) {
                    // For subtype 6 the layers that don't draw shrink away, erasers included. For
                    // the other two they fade, and erasers are left out through the mask.
                    if (v == 6) {
                        replace_from(b, general_flags | (1u << F::style_shift), groups_of(flags, args.from_group_count),
                                     restrict_mask | K::draws, 0);
                    } else {
                        replace_from(b, general_flags, groups_of(flags, args.from_group_count),
                                     restrict_mask | K::eraser | K::draws, 0);
                    }
                }
            } else {
                replace_from(b, general_flags | (1u << F::style_shift), groups_of(flags, args.from_group_count),
                             restrict_mask, 0);
            }
        } else {
            // For subtype 7 the mask spares the enclosures, which get their own fade below;
            // otherwise the whole old glyph goes in this quick fade.
            b.track(K::clip_alpha, 0, v == 7 ? from_mask : uint32_t(K::side_bits), from_match);
            b.at(1, 0.083f, 1).end(0);
        }
        if (v == 7) {
            b.track(K::clip_alpha, e, K::side_bits | K::enclosure, K::symbol_from | K::enclosure);
            b.at(1, 0.083f, 1).end(0);
        }
    }
    if (to_present) {
        if (is_drawing(to)) {
            append_draw_on_off(b, true, draw_flags, *to, d, to_mask, to_match);
            if (has_non_drawing(to)) {
                // The layers that do not draw arrive as the old glyph's left.
                const uint32_t to_style = off_up ? 3u : (v == 6 ? 1u : 0u);
                const uint32_t extra = v == 6 ? uint32_t(K::draws) : uint32_t(K::eraser | K::draws);
                replace_to(b, (general_flags & ~(3u << F::style_shift)) | (to_style << F::style_shift),
                           groups_of(flags, args.to_group_count), d, restrict_mask | extra, 0);
            }
        } else {
            const uint32_t to_style = off_up ? 3u : 1u;
            // With nothing to draw, the whole new glyph takes the general path, starting at d
            // rather than at replace_to_delay().
            replace_to(b, (general_flags & ~(3u << F::style_shift)) | (to_style << F::style_shift),
                       groups_of(flags, args.to_group_count), d, restrict_mask, 0);
        }
        if (v == 7) {
            // The new enclosure is complete when the new strokes start, if there is time for it.
            // With d = 0.25 it fades in from 0.167 to 0.25 s while the old one fades out from 0.25
            // to 0.333 s, so the enclosure does not blink.
            b.track(K::clip_alpha, std::max(d - 0.083f, 0.0f), K::side_bits | K::enclosure,
                    K::symbol_to | K::enclosure);
            b.at(0, 0, 0).at(0, 0.083f, 1).end(1);
        }
    }
}

} // namespace

// Only appends to the storage, with no clear or commit, so that draw effects can add these tracks
// to their own. When `groups` is given with by_layer, it must hold an entry for each of the
// max(group_count, 1) groups.
void append_appear_disappear(bool appear, uint32_t flags, uint32_t group_count, const TimingGroup* groups,
                             KeyframeStorage& storage, uint32_t extra_mask, uint32_t extra_match) {
    Builder b{storage};
    const uint32_t style = effect_style(flags);
    const bool up = style == 2;
    const bool scaled = style == 1 || style == 2;
    const float scale = up ? 1.25f : 0.75f;
    const bool by_layer = flags & F::by_layer;
    const uint32_t n = groups_of(flags, group_count);
    const float D = appear ? 0.25f : sixth;
    const float step = appear ? stagger(0.15f, 0.05f, n) : stagger(0.1f, frame_30, n);
    // The last group goes first when appearing upwards and when disappearing in a style other than
    // up; the other cases run from the first group.
    const bool backwards = up == appear;
    for (uint32_t i = 0; i < n; ++i) {
        const float computed = backwards ? step * float(n - 1) - float(i) * step : float(i) * step;
        const float begin = (groups && by_layer) ? groups[i].begin : computed;
        // Uses the computed delay even when the begin comes from a timing group. Without timing
        // groups all groups therefore end together, at 0.25 s for appearing and 1/6 s for
        // disappearing.
        const float duration = D - computed;
        b.group_track(K::clip_alpha, begin, by_layer, i, extra_mask, extra_match);
        if (appear) {
            b.at(0, duration, 14).end(1);
        } else {
            b.at(1, duration, 14).end(0);
        }
        if (scaled) {
            b.group_track(K::scale, begin, by_layer, i, extra_mask, extra_match);
            if (appear) {
                b.at(scale, duration, 15).end(1);
            } else {
                b.at(1, duration, 16).end(scale);
            }
        }
    }
}

// Leaves at least one group in the list. A group lasts as long as its longest matching layer, and
// one without matching layers keeps a duration of 0. Match bits outside the mask would reject all
// layers.
void draw_timing_groups(vector<TimingGroup, 16>& groups, const GlyphFacts& glyph, bool drawing_on, uint32_t flags,
                        float default_duration, uint32_t layer_mask, uint32_t layer_match) {
    groups.clear();
    const uint32_t n = std::max(glyph.group_count, 1u);
    for (uint32_t i = 0; i < n; ++i) groups.push_back(TimingGroup());
    for (const LayerFacts& layer : glyph.layers) {
        if ((layer.flags & layer_mask) != layer_match) continue;
        TimingGroup& group = groups[std::min(layer.timing_group, n - 1)];
        if (layer.flags & Keyframes::draws) {
            group.duration = std::max(group.duration, layer.draw_duration);
            group.drawing_layers = true;
        } else {
            group.duration = std::max(group.duration, default_duration);
            group.non_drawing_layers = true;
        }
        if (layer.stroke_attachments) group.stroke_attachments = true;
    }
    if (!(flags & F::by_layer)) return;
    // Share of a group's duration that passes before the next group starts. With three groups of
    // 0.5 s, drawing on begins at 0, 0.09 and 0.18 s, drawing off at 0, 0.19 and 0.38 s, and bit
    // 31 plays them end to end at 0, 0.5 and 1 s.
    const float fraction = (flags & F::bit_31) ? 1.0f : drawing_on ? 0.18f : 0.38f;
    // Bit 30 turns the order round only when drawing off, and a glyph that reverses its groups
    // turns it round again, so both together run forwards.
    const bool forwards = (!drawing_on && (flags & F::bit_30)) == glyph.draw_reverses_groups;
    float begin = 0, previous = 0;
    for (uint32_t k = 0; k < n; ++k) {
        TimingGroup& group = groups[forwards ? k : n - 1 - k];
        if (k > 0) begin += fraction * previous;
        group.begin = begin;
        previous = group.duration;
    }
}

float draw_duration(const GlyphFacts& glyph, bool drawing_on, uint32_t flags, float default_duration,
                    uint32_t layer_mask, uint32_t layer_match) {
    vector<TimingGroup, 16> groups;
    draw_timing_groups(groups, glyph, drawing_on, flags, default_duration, layer_mask, layer_match);
    float largest = 0;
    for (const TimingGroup& group : groups) {
        // Groups with no duration are skipped, so neither their begin nor the attachment time can
        // lengthen the result. It is 0 when no layer matches.
        if (!(group.duration > 0)) continue;
        const float extra = (!drawing_on && group.stroke_attachments) ? frame_30 : 0.0f;
        largest = std::max(largest, group.begin + group.duration + extra);
    }
    return largest;
}

// Returns null when nothing is to be animated: for an unchanged scale level or a type without a
// generator, such as interpolate and push. Draw effects may also change `time`, so evaluate with
// the value it has afterwards.
const Keyframes* keyframes(uint32_t type, uint32_t flags, const KeyframesArgs& args, KeyframeStorage& storage,
                           EffectTime& time) {
    // The slash and badge subtypes depend on neither glyph nor side, so they return before the
    // storage is touched. What an earlier call left in it stays there.
    if (type == replace_effect) {
        switch (replace_subtype(flags)) {
        case replace_slash_add: return slash_add_table;
        case replace_slash_remove: return slash_remove_table;
        case replace_badge_add: return badge_add_table;
        case replace_badge_remove: return badge_remove_table;
        case replace_badge_move: return badge_move_table;
        default: break;
        }
    }
    storage.clear();
    Builder b{storage};
    switch (type) {
    case variable_value_effect: variable_value(b, args); break;
    case variable_color_effect:
        // Intro and outro only fade the variable colour in or out; the style matters in the main
        // phase alone.
        if (time.phase != EffectTime::main) {
            variable_color_intro_outro(b, time.phase == EffectTime::intro);
            break;
        }
        switch (effect_style(flags)) {
        case variable_color_cumulative: cumulative(b, flags, args, false); break;
        case variable_color_cumulative_autoreverse: cumulative(b, flags, args, true); break;
        case variable_color_iterative: iterative(b, flags, args); break;
        default: iterative_autoreverse(b, flags, args); break;
        }
        break;
    case pulse_effect: pulse(b, flags, args); break;
    case bounce_effect: bounce(b, flags, args, time); break;
    case scale_effect:
        if (!scale(b, flags, args)) return nullptr;
        break;
    case appear_effect:
    case disappear_effect:
        append_appear_disappear(type == appear_effect, flags, args.group_count, nullptr, storage, 0, 0);
        break;
    case replace_effect: {
        const uint32_t v = replace_subtype(flags);
        if (v >= replace_draw && v <= replace_draw_shared_shapes) {
            replace_drawing(b, flags, v, args);
        } else {
            replace_general(b, flags, args);
        }
        break;
    }
    case wiggle_effect: wiggle(b, flags, args, time); break;
    case rotate_effect: rotate(b, flags, args, time); break;
    case breathe_effect: breathe(b, flags, args); break;
    case draw_on_effect:
    case draw_off_effect: draw_on_off(b, type == draw_on_effect, flags, args, time); break;
    default: return nullptr;
    }
    return storage.commit();
}

namespace {

// The last scale and the last clip-alpha track that apply to a layer known only by its index
// (and, for a replace, its side), at the time; 1 where none applies.
std::pair<float, float> eval_layer(const Keyframes* tracks, const KeyframeStorage& storage, float time, uint32_t side,
                                   uint32_t layer_index) {
    float scale = 1, alpha = 1;
    // Accepts null, which keyframes() may return; the layer then keeps scale 1 and alpha 1.
    for (const Keyframes* track = tracks; track && !track->is_terminator(); ++track) {
        if (!track->applies_to(side)) continue;
        switch (track->index_kind()) {
        case K::no_index: break;
        // Timing groups are treated as layers here: group i stands for layer i. Tracks for a value
        // index are skipped, as that index is not known for the layer.
        case K::timing_group_index:
        case K::layer_index:
            if (track->index() != layer_index) continue;
            break;
        case K::value_index: continue;
        }
        // The time is raised to at least 0.0001 s, so tracks are never sampled at exactly 0, where
        // zero-length segments sit.
        const float value = track->eval(std::max(time, 0.0001f), &storage).first;
        if (track->property() == K::scale) scale = value;
        if (track->property() == K::clip_alpha) alpha = value;
    }
    return {scale, alpha};
}

} // namespace

std::pair<float, float> eval_appear_disappear(float time, bool appear, uint32_t flags, uint32_t layer_index,
                                              uint32_t layer_count) {
    // Runs the full generator on a temporary storage with one timing group per layer. The flags
    // need by_layer for the layers to differ in time.
    KeyframeStorage storage;
    append_appear_disappear(appear, flags, layer_count, nullptr, storage, 0, 0);
    return eval_layer(storage.commit(), storage, time, 0, layer_index);
}

std::pair<float, float> eval_replace(float time, bool to_side, uint32_t flags, uint32_t layer_index,
                                     uint32_t layer_count) {
    KeyframeStorage storage;
    KeyframesArgs args;
    args.side = to_side ? K::symbol_to : K::symbol_from;
    // Both glyphs get the layer count as group count, at least 1. The glyph pointers stay null, so
    // the draw subtypes find nothing that draws and fall back to the general tracks.
    args.group_count = args.from_group_count = args.to_group_count = std::max(layer_count, 1u);
    EffectTime effect_time;
    const Keyframes* tracks = keyframes(replace_effect, flags, args, storage, effect_time);
    // For the new side the time still counts from the start of the whole effect, because the delay
    // is part of the tracks' begin times.
    return eval_layer(tracks, storage, time, args.side, layer_index);
}

} // namespace QX::Symbol::Generators
