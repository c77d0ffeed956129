// Timing programs and sequencers as client objects: each call appends one term, or reads
// or sets one field of the value inside.

#include "QXTransitionObject.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using QX::Animation;

// The curve term of each public preset number.
constexpr Animation::Opcode preset_opcodes[] = {
    Animation::linear,
    Animation::smoothstep,
    Animation::ease_in,
    Animation::ease_out,
    Animation::ease_in_ease_out,
    Animation::spring_0,
    Animation::spring_1,
    Animation::spring_2,
    Animation::circular_ease_in,
    Animation::circular_ease_out,
    Animation::circular_ease_in_ease_out,
};
// Also the bound for preset numbers coming from clients: 11 entries, so 0 to 10 are valid.
constexpr uint32_t preset_count = sizeof preset_opcodes / sizeof preset_opcodes[0];

// Indices into preset_opcodes, used when a Bézier curve is recognised as a preset. They must
// change together with the order of that table.
constexpr uint32_t preset_ease_in = 2, preset_ease_out = 3, preset_ease_in_ease_out = 4;

// The fixed curves' control abscissas are matched loosely, as floats: clients write them
// with two decimals.
bool near(double value, float target) { return std::fabs(float(value) - target) < 0.005f; }

// Copies the values out, so a client that changes the result does not change the sequencer.
QXAnimationSequencerEffects public_effects(const QX::AnimationSequencer::Effects& effects) {
    return {effects.delay_offset, effects.delay_scale};
}

// Null gives default effects, which is how a client resets the added, mixed or removed effects
// through the setters.
QX::AnimationSequencer::Effects engine_effects(const QXAnimationSequencerEffects* effects) {
    if (!effects) return {};
    return {effects->delayOffset, effects->delayScale};
}

} // namespace

extern "C" {

// The number is an index into preset_opcodes. One past the table's end appends nothing and reports
// nothing.
void QXAnimationAddPreset(QXAnimationRef animation, uint32_t preset, double duration) {
    if (preset >= preset_count) return;
    animation->animation.append_term(preset_opcodes[preset], {float(duration)});
}

// Control points of a known easing curve are stored as that preset's term, which keeps only the
// duration. For example (0.42, 0) and (0.58, 1) become preset 4, ease_in_ease_out, and so would an
// x1 of 0.417; an x1 of 0.43 is off by 0.01 and stays a Bézier term.
void QXAnimationAddBezier(QXAnimationRef animation, double duration, GXPoint control1, GXPoint control2) {
    const double x1 = control1.x, y1 = control1.y, x2 = control2.x, y2 = control2.y;
    // Only the 0.42 and 0.58 abscissas have a tolerance; coordinates of 0 and 1 must match
    // exactly.
    if (near(x1, 0.42f) && y1 == 0 && near(x2, 0.58f) && y2 == 1)
        return QXAnimationAddPreset(animation, preset_ease_in_ease_out, duration);
    if (near(x1, 0.42f) && y1 == 0 && x2 == 1 && y2 == 1)
        return QXAnimationAddPreset(animation, preset_ease_in, duration);
    if (x1 == 0 && y1 == 0 && near(x2, 0.58f) && y2 == 1)
        return QXAnimationAddPreset(animation, preset_ease_out, duration);
    // Everything else keeps its own control points, including the straight line from (0, 0) to (1,
    // 1), which is not turned into the linear preset.
    animation->animation.append_term(Animation::bezier, {float(duration), float(x1), float(y1), float(x2), float(y2)});
}

void QXAnimationAddSpring(QXAnimationRef animation, double duration, double mass, double stiffness, double damping,
                          double initialVelocity) {
    // A spring starting at rest uses the shorter term without a velocity. Programs are built from
    // these terms, so the choice also decides which opcode later readers of the program see.
    if (initialVelocity == 0)
        animation->animation.append_term(Animation::spring,
                                         {float(duration), float(mass), float(stiffness), float(damping)});
    else
        animation->animation.append_term(Animation::spring_velocity, {float(duration), float(mass), float(stiffness),
                                                                      float(damping), float(initialVelocity)});
}

// values must hold 2 * count floats, x before y for each sample. A count of 0 is accepted even
// with null values and appends a term of three words.
void QXAnimationAddSampledFunction(QXAnimationRef animation, double duration, uint32_t count, const float* values) {
    // The term's size must be countable in words: the opcode, the count, the duration and
    // the (x, y) pairs.
    if ((count != 0 && !values) || count > (UINT32_MAX - 3) / 2) return;
    std::vector<Animation::TermOrArg> words;
    // The size is widened to size_t before doubling. Two samples need 3 + 2 * 2 = 7 words: opcode,
    // count, duration, x0, y0, x1, y1.
    words.reserve(3 + 2 * size_t(count));
    words.push_back(Animation::sampled_function);
    // The count goes in as a plain integer, while the duration and samples are floats and pass
    // through Animation::word.
    words.push_back(count);
    words.push_back(Animation::word(float(duration)));
    // The limit above keeps 2 * count within 32 bits: the largest count, 2147483646, gives
    // 4294967292 floats and 4294967295 words in total.
    for (uint32_t i = 0; i < 2 * count; ++i) words.push_back(Animation::word(values[i]));
    animation->animation.append_words(words.data(), uint32_t(words.size()));
}

void QXAnimationAddSpeed(QXAnimationRef animation, double speed) {
    animation->animation.append_term(Animation::speed_term, {float(speed)});
}

void QXAnimationAddDelay(QXAnimationRef animation, double delay) {
    animation->animation.append_term(Animation::delay, {float(delay)});
}

// Autoreversing is a separate opcode rather than an argument, so both forms carry just the count.
void QXAnimationAddRepeatCount(QXAnimationRef animation, double count, bool autoreverses) {
    animation->animation.append_term(autoreverses ? Animation::repeat_autoreverses : Animation::repeat, {float(count)});
}

void QXAnimationRemoveAll(QXAnimationRef animation) { animation->animation.clear(); }

double QXAnimationGetActiveDuration(QXAnimationRef animation) {
    return Animation::active_duration(animation->animation.words(), animation->animation.count());
}

// A fresh state is prepared on every call, so evaluations do not depend on each other and times
// may be asked for in any order. The time is narrowed to float first.
float QXAnimationEvaluateAtTime(QXAnimationRef animation, double time) {
    const Animation& program = animation->animation;
    Animation::State state;
    Animation::prepare(program.words(), program.count(), state);
    return Animation::eval(float(time), program.words(), program.count(), state);
}

// Compares the programs inside, not the handles, so two separately built animations can be equal.
bool QXAnimationEqual(QXAnimationRef a, QXAnimationRef b) { return a->animation == b->animation; }

// The caller owns the result and must pass it to QXAnimationSequencerRelease once; there is no
// reference count.
QXAnimationSequencerRef QXAnimationSequencerCreate(void) { return new QXAnimationSequencerObject; }

void QXAnimationSequencerRelease(QXAnimationSequencerRef sequencer) { delete sequencer; }

QXAnimationSequencerDistanceMode QXAnimationSequencerGetDistanceMode(QXAnimationSequencerRef sequencer) {
    return sequencer->sequencer.distance_mode;
}

void QXAnimationSequencerSetDistanceMode(QXAnimationSequencerRef sequencer, QXAnimationSequencerDistanceMode mode) {
    sequencer->sequencer.distance_mode = mode;
}

bool QXAnimationSequencerSequencesGlyphs(QXAnimationSequencerRef sequencer) {
    return sequencer->sequencer.sequences_glyphs();
}

// Changes only the glyph bit and leaves the other flags as they were.
void QXAnimationSequencerSetSequencesGlyphs(QXAnimationSequencerRef sequencer, bool glyphs) {
    uint32_t& flags = sequencer->sequencer.flags;
    flags = glyphs ? flags | QX::AnimationSequencer::glyphs_one_by_one
                   : flags & ~QX::AnimationSequencer::glyphs_one_by_one;
}

GXPoint QXAnimationSequencerGetStartPoint(QXAnimationSequencerRef sequencer) {
    return {sequencer->sequencer.p0.x, sequencer->sequencer.p0.y};
}

// Coordinates are narrowed to float before they are stored, so the getter may return a slightly
// different value from the one set.
void QXAnimationSequencerSetStartPoint(QXAnimationSequencerRef sequencer, GXPoint point) {
    sequencer->sequencer.p0 = {float(point.x), float(point.y)};
}

GXPoint QXAnimationSequencerGetEndPoint(QXAnimationSequencerRef sequencer) {
    return {sequencer->sequencer.p1.x, sequencer->sequencer.p1.y};
}

void QXAnimationSequencerSetEndPoint(QXAnimationSequencerRef sequencer, GXPoint point) {
    sequencer->sequencer.p1 = {float(point.x), float(point.y)};
}

QXAnimationSequencerEffects QXAnimationSequencerGetAdded(QXAnimationSequencerRef sequencer) {
    return public_effects(sequencer->sequencer.added);
}

// The values are copied, so the client's structure need not outlive the call; null restores the
// defaults.
void QXAnimationSequencerSetAdded(QXAnimationSequencerRef sequencer, const QXAnimationSequencerEffects* effects) {
    sequencer->sequencer.added = engine_effects(effects);
}

QXAnimationSequencerEffects QXAnimationSequencerGetMixed(QXAnimationSequencerRef sequencer) {
    return public_effects(sequencer->sequencer.mixed);
}

void QXAnimationSequencerSetMixed(QXAnimationSequencerRef sequencer, const QXAnimationSequencerEffects* effects) {
    sequencer->sequencer.mixed = engine_effects(effects);
}

QXAnimationSequencerEffects QXAnimationSequencerGetRemoved(QXAnimationSequencerRef sequencer) {
    return public_effects(sequencer->sequencer.removed);
}

void QXAnimationSequencerSetRemoved(QXAnimationSequencerRef sequencer, const QXAnimationSequencerEffects* effects) {
    sequencer->sequencer.removed = engine_effects(effects);
}

} // extern "C"
