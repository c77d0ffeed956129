/*
 * Turns elapsed seconds into a phase, a local time and a cycle number for one effect, and works
 * out when it repeats, ends or winds down. A description merges defaults with caller options and
 * seeds the clock; will_apply then settles begin_time over the first applications, and until that
 * happens the boundary and end queries answer infinity. The duration and delay helpers feed
 * local_time, begin_time_after, end_time and cancel alike, so a changed length moves all of them.
 * Durations are in unscaled effect time and are divided by speed to give real seconds, while
 * repeat_delay is already in real seconds.
 */
#include "symbolanimation/Effect.h"

#include "symbolanimation/Generators.h"
#include "symbolanimation/Keyframes.h"

#include <DKFoundation/RunLoop.h>

#include <algorithm>
#include <atomic>

namespace QX::Symbol {

namespace {

namespace F = EffectFlags;

constexpr float third = 1.0f / 3.0f;
constexpr float sixth = 1.0f / 6.0f;

// Relaxed ordering is enough because the ids only have to differ. Counting starts at 1, apart from
// the 0 that an id member defaults to.
std::atomic<uint32_t> next_unique_id{1};

uint32_t bit(uint32_t type) { return 1u << type; }

} // namespace

// The state is prepared from the clock's own copy of the program, so eval must always receive that
// copy and that state together.
EffectTiming::EffectTiming(const Animation& source) : program(source) {
    active_duration = Animation::active_duration(program.words(), program.count());
    Animation::prepare(program.words(), program.count(), state);
}

// The repeats flag is derived from the count here, and an infinite count sets it too. Without the
// flag local_time does not fold time into cycles.
EffectClock::EffectClock(uint32_t type_, float priority_, const EffectDescription& description)
    : id(next_unique_id.fetch_add(1, std::memory_order_relaxed)), type(type_), priority(priority_),
      flags(description.flags), exclusion(description.exclusion), reserved(description.reserved),
      speed(description.speed), repeat_count(description.repeat_count),
      repeat_delay(description.repeat_delay), direction{description.direction[0], description.direction[1]} {
    if (repeat_count > 1) flags |= F::repeats;
}

// Works in two steps: defaults per type are merged with the caller's bits, then the repeat values
// are chosen from the merged flags. The second switch must therefore stay after the merge.
EffectDescription EffectClock::description(uint32_t type, uint32_t set, uint32_t clear, bool positive_repeat_delay) {
    EffectDescription d;
    uint32_t defaults = 0;
    switch (type) {
    case variable_value_effect: defaults = 0x106; break;
    case variable_color_effect: defaults = 0x606; break;
    case pulse_effect:
        defaults = 0x14;
        // Exclusion is a mask of effect types. Pulse and breathe name each other, as do bounce and
        // breathe, but pulse and bounce do not.
        d.exclusion = bit(pulse_effect) | bit(breathe_effect);
        d.repeat_count = 3;
        break;
    case bounce_effect:
        defaults = 0x14;
        d.exclusion = bit(bounce_effect) | bit(breathe_effect);
        break;
    case scale_effect: defaults = 0x16; break;
    case appear_effect:
    case disappear_effect: defaults = 0x40000015; break;
    case replace_effect: defaults = 0x78000015; break;
    case interpolate_effect: defaults = 0x81; break;
    case push_effect: defaults = 0; break;
    case wiggle_effect:
        defaults = 0x14;
        d.exclusion = bit(wiggle_effect);
        d.direction[0] = 1;
        break;
    case rotate_effect:
        defaults = 0x14;
        d.exclusion = bit(rotate_effect);
        break;
    case breathe_effect:
        defaults = 0x14;
        d.exclusion = bit(pulse_effect) | bit(bounce_effect) | bit(breathe_effect);
        break;
    case draw_on_effect:
    case draw_off_effect: defaults = 0x15; break;
    default: break;
    }
    // A bit present in both set and clear ends up set.
    d.flags = (defaults & ~clear) | set;
    switch (type) {
    case variable_color_effect: {
        const uint32_t style = effect_style(d.flags);
        d.repeat_delay = third;
        d.repeat_count = INFINITY;
        if (style == 3) {
            d.repeat_delay = 0;
        } else if (style == 2 && (d.flags & F::variable_color_continuous) && !positive_repeat_delay) {
            d.repeat_delay = 0;
            d.flags |= F::per_layer_time;
        }
        break;
    }
    case bounce_effect:
    case wiggle_effect:
        // Continuous effects loop, between an intro and an outro, until they are cancelled.
        if (d.flags & F::continuous) {
            d.flags |= 0x600;
            if (d.flags & F::by_layer) d.flags |= 0x10640;
            // NaN means no pause: the duration code tests isfinite and counts it as 0, and the
            // comparison with 0 in local_time is false for it.
            d.repeat_delay = NAN;
            d.repeat_count = INFINITY;
        } else {
            d.repeat_delay = type == wiggle_effect ? 1.0f : 0.0f;
        }
        break;
    case rotate_effect:
        if (d.flags & F::continuous) {
            d.flags |= 0x600;
            d.repeat_delay = NAN;
            d.repeat_count = INFINITY;
        } else {
            d.repeat_delay = 1;
        }
        break;
    default: break;
    }
    return d;
}

// With an active timing program the program's length replaces the built-in one.
float EffectClock::local_duration(const GlyphFacts& glyph) const {
    if ((flags & F::timed) && timing) return timing->active_duration;
    const uint32_t style = effect_style(flags);
    switch (type) {
    case variable_value_effect:
    case interpolate_effect: return third;
    case variable_color_effect: {
        const uint32_t n = glyph.value_index_count;
        const float c = float(std::clamp(n, 1u, 3u));
        // A continuous variable color counts one step more than the glyph has values: 2 values
        // give k = 3, hence 4/3 s in style 3.
        const uint32_t k = n + ((flags & F::variable_color_continuous) ? 1 : 0);
        switch (style) {
        case 0: return c / 3 + 2.0f / 3;
        case 1: return 2 * c / 3 + third;
        case 3: return k < 3 ? 2.0f / 3 : k == 3 ? 4.0f / 3 : 2.5f;
        default:
            // Matches layer_delay, which uses the same divisor, so layer i starts i/n of the way
            // into the cycle. With 5 values the cycle is about 0.709 and layer 4 starts at about
            // 0.567. Change both formulas together. With no values the result is 0, which
            // local_time guards against.
            if (flags & F::per_layer_time) {
                if (n <= 3) return float(n) / 3;
                const float fn = float(n);
                return (fn / 9) / (third + fn / 12 + (2 * fn - 8) / 60);
            }
            return float(std::clamp(k, 1u, 3u)) / 3 + third;
        }
    }
    case pulse_effect: return (flags & F::bit_31) ? 1.0f : 2.0f;
    case bounce_effect: return (flags & F::continuous) ? 0.43333334f : 0.7f;
    case scale_effect:
    case appear_effect: return 0.25f;
    case disappear_effect: return sixth;
    case replace_effect: {
        const uint32_t v = replace_subtype(flags);
        switch (v) {
        case replace_plain: return style == 3 ? 0.25f : 0.5f;
        case replace_slash_add: return 2.0f / 3;
        case replace_slash_remove: return 0.7f;
        case replace_badge_add:
        case replace_badge_remove:
        case replace_badge_move: return 1.0f;
        case replace_draw:
        case replace_draw_keeping_enclosures:
        case replace_draw_shared_shapes: {
            const uint32_t mask = v == replace_draw ? 0u : uint32_t(Keyframes::enclosure);
            float m = v == replace_draw_keeping_enclosures ? 0.083f : 0.0f;
            float off = 0;
            if (style == 3) {
                m = 0.083f;
            } else {
                // The old glyph draws off before the new one draws on, so the two times add up.
                // Style 3 leaves the off part at 0. The minimum m applies to each part separately.
                off = std::max(Generators::draw_duration(own_glyph, false, 0, 0.25f, mask, 0), m);
            }
            const float on = std::max(Generators::draw_duration(glyph, true, 0, 0.25f, mask, 0), m);
            return off + on;
        }
        default: return style == 3 ? 0.25f : 0.5f;
        }
    }
    case wiggle_effect: return (flags & F::continuous) ? third : 0.935f;
    case rotate_effect: return 2.0f;
    case breathe_effect: return 3.0f;
    case draw_on_effect: return Generators::draw_duration(glyph, true, flags, 0.25f, 0, 0);
    case draw_off_effect: return Generators::draw_duration(glyph, false, flags, sixth, 0, 0);
    default: return 0;
    }
}

float EffectClock::intro_duration() const {
    switch (type) {
    case variable_color_effect: return third;
    case bounce_effect: return (flags & F::continuous) ? 0.43333334f : 0.0f;
    case wiggle_effect: return (flags & F::continuous) ? third : 0.0f;
    case rotate_effect: return (flags & F::continuous) ? 2.5f : 0.0f;
    default: return 0;
    }
}

float EffectClock::outro_duration() const {
    switch (type) {
    case variable_color_effect: return third;
    case bounce_effect: return (flags & F::continuous) ? 0.26666668f : 0.0f;
    case wiggle_effect: return (flags & F::continuous) ? 0.41666666f : 0.0f;
    case rotate_effect: return (flags & F::continuous) ? 2.5f : 0.0f;
    default: return 0;
    }
}

// A null layer has no delay, which is how callers ask for the time shared by the whole symbol.
float EffectClock::layer_delay(const GlyphFacts& glyph, const LayerFacts* layer) const {
    if (!layer) return 0;
    switch (type) {
    case bounce_effect:
    case wiggle_effect: {
        const uint32_t g = std::max(glyph.group_count, 1u);
        // From 5 groups on, the step shrinks so that the last group starts 0.15 s after the first:
        // 5 groups give 0.0375 s each. With 3 groups the delays are 0, 0.05 and 0.1.
        const float step = g >= 5 ? 0.15f / float(g - 1) : 0.05f;
        // Limiting the group to g - 1 also keeps the unsigned subtraction below from wrapping when
        // the order is reversed.
        const uint32_t group = std::min(layer->timing_group, g - 1);
        const bool down = type == bounce_effect && (flags & F::bit_31);
        return step * float(down ? g - 1 - group : group);
    }
    case variable_color_effect: {
        if (layer->value_index == LayerFacts::no_index) return 0;
        const float i = float(layer->value_index);
        const uint32_t n = glyph.value_index_count;
        if (n <= 3) return i / 3;
        const float fn = float(n);
        return (i / 9) / (third + fn / 12 + (2 * fn - 8) / 60);
    }
    default: return 0;
    }
}

// Seconds to wait between updates while running; 0 asks for no extra wait.
float EffectClock::frame_delay(bool variable_draw) const {
    if (type == variable_color_effect || type == pulse_effect) return 0.05f;
    if (type == variable_value_effect && !variable_draw) return 0.05f;
    return 0;
}

// Peels the time apart in order: layer delay, intro, outro, then the cycle. Each stage subtracts
// what came before it, so the stages cannot be swapped.
EffectTime EffectClock::local_time(float elapsed, const GlyphFacts& glyph, const LayerFacts* layer) const {
    EffectTime result;
    const bool per_layer = flags & F::per_layer_time;
    const bool delay_first = flags & F::delay_before_intro;
    // Here the delay is taken off real seconds before the intro, so a layer's intro starts late
    // too. In the other case, below, all layers share the intro and only their cycles are
    // staggered.
    if (per_layer && delay_first) elapsed -= layer_delay(glyph, layer);
    // The small floor keeps the time above zero for a layer whose delay has not yet passed; such a
    // layer sits at its first instant.
    float t = std::max(elapsed, 0.0001f) * speed;
    float next = std::max(elapsed, 0.0001f);
    float duration = 0;
    if (flags & F::has_intro) {
        const float intro = intro_duration();
        if (t < intro) {
            result.phase = EffectTime::intro;
            result.time = t;
            result.inverse_duration = intro > 0 ? 1 / intro : 0;
            result.next = next;
            return result;
        }
        t -= intro;
    }
    if (per_layer && !delay_first) t -= layer_delay(glyph, layer);
    t = std::max(t, 0.0001f);
    const float D = local_duration(glyph);
    // The pause is multiplied by speed because t already is, which keeps it in real seconds. With
    // D = 1, speed 2 and a pause of 0.5, L is 2, or one real second: half running, half waiting.
    const float L = D + speed * (std::isfinite(repeat_delay) ? repeat_delay : 0.0f);
    if (flags & F::has_outro) {
        // With an infinite count u is never above 0, so the outro is unreachable until cancel
        // makes the count finite.
        const float u = t - L * repeat_count;
        if (u > 0) {
            const float outro = outro_duration();
            result.phase = EffectTime::outro;
            result.time = std::min(u, outro);
            result.inverse_duration = outro > 0 ? 1 / outro : 0;
            result.next = next;
            return result;
        }
    }
    const float unfolded = t;
    if (flags & F::repeats) {
        const float f = L > 0 ? t / L : 0.0f;
        float k = std::floor(std::min(repeat_count, f));
        // Past the last cycle the effect holds its end rather than starting a cycle again.
        if (std::isfinite(repeat_count) && k >= repeat_count && repeat_count >= 1) k = std::ceil(repeat_count) - 1;
        result.iteration = k;
        t = t - k * L;
    }
    if ((flags & F::timed) && timing) {
        // The program maps the cycle's seconds to progress; the effect runs at that progress.
        const float progress =
            Animation::eval(std::clamp(t, 0.0f, D), timing->program.words(), timing->program.count(), timing->state);
        t = progress * D;
    }
    duration = D;
    result.phase = EffectTime::main;
    if (t < D) {
        result.time = t;
    } else {
        result.time = D;
        if ((flags & F::repeats) && repeat_delay > 0 && speed > 0) {
            // During the pause the next update is due when the following cycle starts. With D = 2,
            // a delay of 1, speed 1 and t = 5.5, k is 1 and the folded t is 2.5, giving 2 + 5.5 -
            // 2.5 + 1 = 6.
            next = (D + unfolded - t + speed * repeat_delay) / speed;
        }
    }
    result.inverse_duration = duration > 0 ? 1 / duration : 0;
    result.next = next;
    return result;
}

// Real seconds from one cycle's start to the next, pause included. The pause counts only when the
// effect repeats.
float EffectClock::cycle_seconds(const GlyphFacts& glyph) const {
    return local_duration(glyph) / speed + (repeat_count > 1 && std::isfinite(repeat_delay) ? repeat_delay : 0.0f);
}

double EffectClock::begin_time_after(double time, const GlyphFacts& glyph) const {
    if (!std::isfinite(begin_time)) return INFINITY;
    // Cycles are counted from the end of the intro, so the boundary lies after it too.
    const double intro = (flags & F::has_intro) ? intro_duration() / speed : 0.0;
    // Rounds up to a whole number of cycles: beginning at 10 with a 3 s cycle and no intro, time
    // 14 gives 16, while time 13 is already a boundary and gives 13.
    const double s = time - begin_time - intro;
    const double cycle = cycle_seconds(glyph);
    // Written as a negation so that a NaN cycle is caught along with zero.
    if (!(cycle > 0)) return time;
    double result = begin_time + intro + std::ceil(s / cycle) * cycle;
    if (flags & F::has_outro) result += outro_duration() / speed;
    return result;
}

double EffectClock::end_time(const GlyphFacts& glyph) const {
    if (!std::isfinite(begin_time) || !std::isfinite(repeat_count)) return INFINITY;
    const double D = local_duration(glyph);
    const double delay = std::isfinite(repeat_delay) ? repeat_delay : 0.0;
    // There is no pause after the last cycle: 3 repeats of 0.5 s with a delay of 1 end 3.5 s after
    // the start. The max keeps a count below 1 from subtracting a pause.
    double end = begin_time + (repeat_count * D / speed + std::max(repeat_count - 1.0, 0.0) * delay);
    if (flags & F::per_layer_time) {
        float largest = 0;
        // The effect is over only when its most delayed layer is, so the largest delay is added.
        for (const LayerFacts& layer : glyph.layers) largest = std::max(largest, layer_delay(glyph, &layer));
        end += largest;
    }
    if (flags & F::has_intro) end += intro_duration() / speed;
    if (!(flags & F::has_outro) && (flags & F::timed)) return end;
    if (flags & F::has_outro) {
        end += outro_duration() / speed;
        if (flags & F::timed) return end;
    }
    // Reached only without the timed flag: the program does not drive the cycles then, but the end
    // is still held back to its active duration.
    if (timing) end = std::max(end, begin_time + double(timing->active_duration));
    return end;
}

// Lets the cycle in progress finish by cutting the count to the cycles already begun. With a 1 s
// cycle and no intro, cancelling 2.3 s in gives 3. During the intro the quotient is negative, so
// the count becomes 0 and no main cycle follows. The canceled flag makes a second call do nothing,
// so the first cut stands.
void EffectClock::cancel(double time, const GlyphFacts& glyph) {
    if (flags & F::canceled) return;
    if ((flags & (F::repeats | F::has_outro)) && std::isfinite(begin_time)) {
        const double cycle = cycle_seconds(glyph);
        const double intro = (flags & F::has_intro) ? intro_duration() / speed : 0.0;
        repeat_count = cycle > 0 ? float(std::max(std::ceil((time - begin_time - intro) / cycle), 0.0)) : 0.0f;
    }
    flags |= F::canceled;
}

// The first two applications both restart the effect at the given time, and the third lets it be
// at most 1/30 s in, so slow first frames do not swallow the opening of the animation. A fixed
// begin time is left untouched. A call with the same time as last_time does not advance the state.
void EffectClock::will_apply(double time) {
    if (last_time == time) return;
    switch (state) {
    case 0:
    case 1:
        if (!(flags & F::begin_fixed)) begin_time = time;
        ++state;
        break;
    case 2:
        if (!(flags & F::begin_fixed) && time - begin_time > 1.0 / 30) begin_time = time - 1.0 / 30;
        state = 3;
        break;
    default: break;
    }
}

void EffectClock::send_completion(bool finished) {
    // Moving the pointer out leaves completion null, so a second call returns at the check below.
    // Shared ownership keeps the callback alive until the loop runs it and lets the lambda be
    // copied.
    std::shared_ptr<Completion> taken(std::move(completion));
    if (!taken || !*taken) return;
    // The id is copied so that the queued lambda does not refer to this clock, which may be gone
    // by then.
    const uint32_t effect_id = id;
    dk::RunLoop::main().perform(0, {dk::RunLoop::commonModes}, [callback = std::move(taken), finished, effect_id] {
        (*callback)(finished, effect_id);
    });
}

} // namespace QX::Symbol
