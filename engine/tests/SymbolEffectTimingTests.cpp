// The timing of symbol effects: descriptions, cycle lengths, local time, end and cancel.

#include "symbolanimation/Effect.h"
#include "symbolanimation/Keyframes.h"

#include <gtest/gtest.h>

using namespace QX;
using namespace QX::Symbol;
namespace Flags = EffectFlags;

namespace {

// Builds a clock whose description comes from the same type and bits, with no repeat delay given
// by the caller. The clock has not begun, so a test must set begin_time or call will_apply before
// it can expect a finite end.
EffectClock make(uint32_t type, uint32_t set = 0, uint32_t clear = 0) {
    return EffectClock(type, 0, EffectClock::description(type, set, clear, false));
}

// Puts one plain layer in each timing group, so layers[i] is also group i. None of them has a
// value index, a drawing length or stroke attachments.
GlyphFacts glyph_of_groups(uint32_t groups) {
    GlyphFacts glyph;
    glyph.group_count = groups;
    for (uint32_t i = 0; i < groups; ++i) glyph.layers.push_back({0, i, LayerFacts::no_index, 0, false});
    return glyph;
}

} // namespace

// Each row gives the bits the caller sets and clears, then the merged result. For example, bounce
// starts from 0x14; clearing by_layer removes 0x10 and setting bit_31 adds the top bit, which
// gives 0x80000004.
TEST(SymbolEffectTiming, DescriptionsMergeTheCallersBits) {
    struct Case {
        uint32_t type, set, clear;
        // The exclusion mask holds one bit per effect type, at the position of the type's number.
        uint32_t flags, exclusion;
        float repeat_count, repeat_delay;
    } cases[] = {
        {pulse_effect, 0, 0, 0x14, (1u << pulse_effect) | (1u << breathe_effect), 3, 0},
        {bounce_effect, Flags::bit_31, Flags::by_layer, 0x80000004u, (1u << bounce_effect) | (1u << breathe_effect), 1,
         0},
        {bounce_effect, Flags::continuous, 0, 0x14 | 0x20 | 0x600 | 0x10640,
         (1u << bounce_effect) | (1u << breathe_effect), INFINITY, NAN},
        {wiggle_effect, 0, 0, 0x14, 1u << wiggle_effect, 1, 1},
        {rotate_effect, Flags::continuous, Flags::by_layer, 0x4 | 0x20 | 0x600, 1u << rotate_effect, INFINITY, NAN},
        {breathe_effect, 0, 0, 0x14, (1u << pulse_effect) | (1u << bounce_effect) | (1u << breathe_effect), 1, 0},
        {replace_effect, 0, 0, 0x78000015, 0, 1, 0},
        {variable_color_effect, 3u << 30, 0, 0xc0000606, 0, INFINITY, 0},
        {variable_color_effect, 0, 0, 0x606, 0, INFINITY, 1.0f / 3},
        {variable_color_effect, (2u << 30) | Flags::variable_color_continuous, 0, 0x90000646, 0, INFINITY, 0},
        {push_effect, 0, 0, 0, 0, 1, 0},
    };
    for (const Case& c : cases) {
        const EffectDescription d = EffectClock::description(c.type, c.set, c.clear, false);
        EXPECT_EQ(d.flags, c.flags) << effect_name(c.type);
        EXPECT_EQ(d.exclusion, c.exclusion) << effect_name(c.type);
        EXPECT_EQ(d.repeat_count, c.repeat_count) << effect_name(c.type);
        // NaN is unequal to itself, so the continuous rows, whose repeat delay is NaN, need a
        // check of their own.
        if (std::isnan(c.repeat_delay)) {
            EXPECT_TRUE(std::isnan(d.repeat_delay)) << effect_name(c.type);
        } else {
            EXPECT_FLOAT_EQ(d.repeat_delay, c.repeat_delay) << effect_name(c.type);
        }
    }
    // A positive repeat delay given by the caller keeps the iterative effect's own delay.
    const EffectDescription given =
        EffectClock::description(variable_color_effect, (2u << 30) | Flags::variable_color_continuous, 0, true);
    // The table's row with the same bits but no given delay gains 0x40 and a delay of 0. Here the
    // last argument keeps that bit out and the delay stays at 1/3 s.
    EXPECT_EQ(given.flags & Flags::per_layer_time, 0u);
    EXPECT_FLOAT_EQ(given.repeat_delay, 1.0f / 3);
    EXPECT_EQ(EffectClock::description(wiggle_effect, 0, 0, false).direction[0], 1.0f);
    // Effects take increasing ids; more than one cycle sets the repeats bit.
    const EffectClock a = make(pulse_effect), b = make(scale_effect);
    // The declarators of one declaration are initialised in order, so a takes its id before b.
    EXPECT_GT(b.id, a.id);
    // Pulse runs 3 cycles by default and carries the bit; scale does not.
    EXPECT_TRUE(a.flags & Flags::repeats);
    EXPECT_FALSE(b.flags & Flags::repeats);
}

TEST(SymbolEffectTiming, PulseCyclesAndEnds) {
    const GlyphFacts glyph = glyph_of_groups(1);
    EffectClock pulse = make(pulse_effect);
    pulse.begin_time = 10;
    // The 2 s cycle is the base of the sums below: begun at 10, three cycles end at 10 + 3 * 2 =
    // 16.
    EXPECT_EQ(pulse.local_duration(glyph), 2.0f);
    EXPECT_DOUBLE_EQ(pulse.end_time(glyph), 16.0);
    // The second cycle, half way.
    EffectTime time = pulse.local_time(3.0f, glyph, nullptr);
    // local_time takes seconds since begin_time, not absolute time. With a begin of 10, the
    // argument 3.0 is still 1 s into the second cycle, and iterations count from 0.
    EXPECT_EQ(time.phase, EffectTime::main);
    EXPECT_EQ(time.iteration, 1.0f);
    EXPECT_NEAR(time.time, 1.0f, 1e-5);
    EXPECT_FLOAT_EQ(time.inverse_duration, 0.5f);
    // Past the last cycle it holds its end.
    time = pulse.local_time(7.0f, glyph, nullptr);
    // All three cycles are over at 6 s, so at 7 s the iteration stays at the last index, 2, and
    // the time at the cycle's full length.
    EXPECT_EQ(time.iteration, 2.0f);
    EXPECT_EQ(time.time, 2.0f);
    EffectClock fast = make(pulse_effect, Flags::bit_31);
    fast.begin_time = 0;
    // Bit 31 halves the pulse cycle from 2 s to 1 s, so three cycles take 3 s.
    EXPECT_EQ(fast.local_duration(glyph), 1.0f);
    EXPECT_DOUBLE_EQ(fast.end_time(glyph), 3.0);
    // A repeat count of 3 with a delay adds two delays; one cycle adds none.
    EffectClock delayed = make(pulse_effect);
    delayed.begin_time = 0;
    delayed.repeat_delay = 0.5f;
    // Three cycles of 2 s with two pauses of 0.5 s between them make 7 s; no pause follows the
    // last cycle.
    EXPECT_DOUBLE_EQ(delayed.end_time(glyph), 7.0);
    delayed.repeat_count = 1;
    EXPECT_DOUBLE_EQ(delayed.end_time(glyph), 2.0);
    // Speed divides every duration.
    EffectClock quick = make(pulse_effect);
    quick.begin_time = 0;
    quick.speed = 2;
    EXPECT_DOUBLE_EQ(quick.end_time(glyph), 3.0);
    // At speed 2, half a second of real time is 1 s of the effect's own time.
    EXPECT_NEAR(quick.local_time(0.5f, glyph, nullptr).time, 1.0f, 1e-5);
    // Not begun: no end.
    EXPECT_EQ(make(pulse_effect).end_time(glyph), INFINITY);
}

TEST(SymbolEffectTiming, RepeatDelayHoldsTheEndAndSchedulesTheNextCycle) {
    const GlyphFacts glyph = glyph_of_groups(1);
    EffectClock wiggle = make(wiggle_effect);
    wiggle.repeat_count = 3;
    // The clock was built for a single cycle, so the repeats bit has to be added by hand along
    // with the higher count.
    wiggle.flags |= Flags::repeats;
    wiggle.begin_time = 0;
    // One cycle: 0.935 s of motion, then a pause of 1 s.
    const EffectTime paused = wiggle.local_time(1.2f, glyph, nullptr);
    // 1.2 s falls in the pause between 0.935 s and 1.935 s, so the time holds at the end of the
    // motion, while next names the moment the second cycle starts.
    EXPECT_EQ(paused.time, 0.935f);
    EXPECT_NEAR(paused.next, 1.935f, 1e-5);
    const EffectTime second = wiggle.local_time(2.0f, glyph, nullptr);
    EXPECT_EQ(second.iteration, 1.0f);
    EXPECT_NEAR(second.time, 2.0f - 1.935f, 1e-5);
}

TEST(SymbolEffectTiming, ContinuousEffectsHaveIntroAndOutroAndWindDownWhenCancelled) {
    const GlyphFacts glyph = glyph_of_groups(1);
    EffectClock bounce = make(bounce_effect, Flags::continuous, Flags::by_layer);
    bounce.begin_time = 0;
    // The infinite repeat count leaves the effect without an end until it is cancelled.
    EXPECT_EQ(bounce.end_time(glyph), INFINITY);
    EffectTime time = bounce.local_time(0.2f, glyph, nullptr);
    EXPECT_EQ(time.phase, EffectTime::intro);
    EXPECT_NEAR(time.time, 0.2f, 1e-6);
    time = bounce.local_time(0.5f, glyph, nullptr);
    EXPECT_EQ(time.phase, EffectTime::main);
    // Time restarts at 0 with each phase, so the intro's 0.43333334 s is taken off.
    EXPECT_NEAR(time.time, 0.5f - 0.43333334f, 1e-5);
    // Cancelled in its third cycle: that cycle completes, then the outro plays.
    bounce.cancel(1.0, glyph);
    EXPECT_TRUE(bounce.flags & Flags::canceled);
    // The new count covers main cycles only, without the intro. At 1.0 s, 0.567 s have passed
    // since the intro, which is inside the second main cycle, so two are kept and the main phase
    // ends at 3 * 0.43333334 = 1.3 s.
    EXPECT_EQ(bounce.repeat_count, 2.0f);
    const double end = bounce.end_time(glyph);
    // The outro adds 0.26666668 s to those 1.3 s.
    EXPECT_NEAR(end, 3 * 0.43333334 + 0.26666668, 1e-5);
    time = bounce.local_time(1.4f, glyph, nullptr);
    EXPECT_EQ(time.phase, EffectTime::outro);
    EXPECT_NEAR(time.time, 1.4f - 3 * 0.43333334f, 1e-5);
    // Cancelling again changes nothing.
    bounce.cancel(1.2, glyph);
    EXPECT_EQ(bounce.repeat_count, 2.0f);
    // A continuous rotate turns once per 2 s cycle after its 2.5 s intro.
    EffectClock rotate = make(rotate_effect, Flags::continuous);
    rotate.begin_time = 0;
    time = rotate.local_time(2.5f + 3.0f, glyph, nullptr);
    // 5.5 s less the 2.5 s intro leaves 3 s: one whole turn of 2 s and 1 s of the next.
    EXPECT_EQ(time.iteration, 1.0f);
    EXPECT_NEAR(time.time, 1.0f, 1e-5);
}

TEST(SymbolEffectTiming, BeginsAnchorOnTheFirstFramesAndNextCycles) {
    const GlyphFacts glyph = glyph_of_groups(1);
    EffectClock pulse = make(pulse_effect);
    pulse.will_apply(5.0);
    EXPECT_EQ(pulse.begin_time, 5.0);
    // The test plays the frame loop here: last_time must hold the time of the previous frame
    // before will_apply is called again.
    pulse.last_time = 5.0;
    pulse.will_apply(5.01);
    // The begin moves along with the second frame, so no time has passed for the effect yet.
    EXPECT_EQ(pulse.begin_time, 5.01);
    pulse.last_time = 5.01;
    // The third frame comes late: the effect starts one 30 Hz frame in rather than jumping.
    pulse.will_apply(5.5);
    EXPECT_NEAR(pulse.begin_time, 5.5 - 1.0 / 30, 1e-9);
    pulse.last_time = 5.5;
    pulse.will_apply(9.0);
    EXPECT_NEAR(pulse.begin_time, 5.5 - 1.0 / 30, 1e-9);
    // A fixed begin does not move.
    EffectClock fixed = make(pulse_effect);
    // A begin of 1 puts the boundaries of the 2 s cycles at 3, 5 and 7, so the next one after 4.5
    // is 5.
    fixed.begin_time = 1;
    fixed.flags |= Flags::begin_fixed;
    fixed.will_apply(3);
    EXPECT_EQ(fixed.begin_time, 1);
    // The next cycle boundary of a running pulse.
    EXPECT_DOUBLE_EQ(fixed.begin_time_after(4.5, glyph), 5.0);
    EXPECT_EQ(make(pulse_effect).begin_time_after(4.5, glyph), INFINITY);
}

TEST(SymbolEffectTiming, LayerDelaysStaggerTheGroups) {
    const GlyphFacts five = glyph_of_groups(5);
    const EffectClock bounce = make(bounce_effect);
    // Five groups spread over 0.15 s, 0.0375 s apart, while the two groups below are 0.05 s apart:
    // the step shrinks when there are many groups.
    EXPECT_NEAR(bounce.layer_delay(five, &five.layers[4]), 0.15f, 1e-6);
    const EffectClock down = make(bounce_effect, Flags::bit_31);
    // Bit 31 reverses the order, so the last group leads and the first one waits longest.
    EXPECT_NEAR(down.layer_delay(five, &five.layers[0]), 0.15f, 1e-6);
    EXPECT_EQ(down.layer_delay(five, &five.layers[4]), 0.0f);
    const GlyphFacts two = glyph_of_groups(2);
    EXPECT_NEAR(bounce.layer_delay(two, &two.layers[1]), 0.05f, 1e-6);
    GlyphFacts steps;
    steps.value_index_count = 3;
    // This layer has value index 2, and variable colour delays it by one third of a second per
    // index, 2/3 s in all. The layer without a value index is not delayed.
    steps.layers.push_back({Keyframes::value, 0, 2, 0, false});
    steps.layers.push_back({0, 0, LayerFacts::no_index, 0, false});
    const EffectClock colour = make(variable_color_effect);
    EXPECT_NEAR(colour.layer_delay(steps, &steps.layers[0]), 2.0f / 3, 1e-6);
    EXPECT_EQ(colour.layer_delay(steps, &steps.layers[1]), 0.0f);
    EXPECT_EQ(make(pulse_effect).layer_delay(five, &five.layers[3]), 0.0f);
    EXPECT_EQ(make(pulse_effect).frame_delay(false), 0.05f);
    EXPECT_EQ(make(variable_value_effect).frame_delay(true), 0.0f);
    EXPECT_EQ(make(variable_value_effect).frame_delay(false), 0.05f);
}

TEST(SymbolEffectTiming, CycleLengthsOfEveryEffect) {
    GlyphFacts glyph = glyph_of_groups(1);
    struct Case {
        uint32_t type, set;
        uint32_t steps;
        float duration;
    } cases[] = {
        {variable_value_effect, 0, 0, 1.0f / 3},
        {variable_color_effect, 0, 2, 2.0f / 3 + 2.0f / 3},            // cumulative
        {variable_color_effect, 1u << 30, 5, 2 * 3.0f / 3 + 1.0f / 3}, // cumulative autoreverse
        {variable_color_effect, 3u << 30, 2, 2.0f / 3},                // iterative autoreverse
        {variable_color_effect, 3u << 30, 3, 4.0f / 3},
        {variable_color_effect, 3u << 30, 4, 2.5f},
        {variable_color_effect, 2u << 30, 2, 2.0f / 3 + 1.0f / 3}, // iterative
        {bounce_effect, 0, 0, 0.7f},
        {bounce_effect, Flags::continuous, 0, 0.43333334f},
        {scale_effect, 0, 0, 0.25f},
        {appear_effect, 0, 0, 0.25f},
        {disappear_effect, 0, 0, 1.0f / 6},
        {replace_effect, 0, 0, 0.5f},
        {replace_effect, 3u << 30, 0, 0.25f},
        {replace_effect, 1u << 23, 0, 2.0f / 3},
        {replace_effect, 2u << 23, 0, 0.7f},
        {replace_effect, 4u << 23, 0, 1.0f},
        {push_effect, 0, 0, 0},
        {wiggle_effect, 0, 0, 0.935f},
        {rotate_effect, 0, 0, 2},
        {breathe_effect, 0, 0, 3},
    };
    for (const Case& c : cases) {
        // All rows share one glyph, so its step count is set again for each row; only the variable
        // colour rows give a count other than 0.
        glyph.value_index_count = c.steps;
        EXPECT_FLOAT_EQ(make(c.type, c.set).local_duration(glyph), c.duration) << effect_name(c.type) << " " << c.set;
    }
    // A timing program replaces the effect's own cycle.
    EffectClock timed = make(pulse_effect, Flags::timed);
    QX::Animation program;
    program.append_term(QX::Animation::linear, {0.8f});
    // The clock owns its timing program, and the timed bit was set when the clock was built. The
    // cycle then follows the program's 0.8 s instead of pulse's 2 s.
    timed.timing = std::make_unique<EffectTiming>(program);
    EXPECT_FLOAT_EQ(timed.local_duration(glyph), 0.8f);
}
