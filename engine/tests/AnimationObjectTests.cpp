// Timing programs, sequencers and transition effects as client objects: the terms each
// call appends, the values the objects hold and hand back, and the identifiers made from
// hashes and UUIDs.

#include <Vantrel/QXAnimationSequencer.h>
#include <Vantrel/QXTransition.h>

#include "QXTransitionObject.h"
#include "animation/Animation.h"
#include "animation/Transition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// Copies the words out by value, because the pointer from words() belongs to the animation's
// program and callers such as built release the animation before they compare.
std::vector<uint32_t> words_of(QXAnimationRef animation) {
    const QX::Animation& program = animation->animation;
    return std::vector<uint32_t>(program.words(), program.words() + program.count());
}

// Spells out an expected program: each term is its opcode as a plain integer, then each argument
// as the word that holds that float. {{11, {2}}, {12, {0.5f}}} becomes four words: 11, word(2),
// 12, word(0.5). Comparing words makes the match exact, with no tolerance for floats.
std::vector<uint32_t> program(std::initializer_list<std::pair<uint32_t, std::vector<float>>> terms) {
    std::vector<uint32_t> words;
    for (const auto& [opcode, arguments] : terms) {
        words.push_back(opcode);
        for (float a : arguments) words.push_back(QX::Animation::word(a));
    }
    return words;
}

// A new animation built by the call.
std::vector<uint32_t> built(const std::function<void(QXAnimationRef)>& build) {
    QXAnimationRef animation = QXAnimationCreate();
    build(animation);
    // The words must be taken before the release below, which gives up the only reference held
    // here.
    std::vector<uint32_t> words = words_of(animation);
    QXAnimationRelease(animation);
    return words;
}

} // namespace

// Every case starts from an empty animation and compares the whole program, so a surplus term
// fails as surely as a wrong one. The two springs differ only in their last argument: at 0 it is
// left out under opcode 9, at 2 it is kept as a fifth argument under opcode 10.
TEST(AnimationObject, EachCallAppendsItsTerm) {
    const struct {
        const char* name;
        std::function<void(QXAnimationRef)> build;
        std::vector<uint32_t> words;
    } cases[] = {
        {"linear preset", [](QXAnimationRef a) { QXAnimationAddPreset(a, 0, 2); }, program({{0, {2}}})},
        {"spring-2 preset", [](QXAnimationRef a) { QXAnimationAddPreset(a, 7, 1); }, program({{7, {1}}})},
        {"circular presets",
         [](QXAnimationRef a) {
             // A preset's number is not always its opcode. Presets 0 and 7 above keep theirs, but
             // 8 and 10 must land on 15 and 17, since opcodes 8 to 14 belong to the curves,
             // springs and modifiers in the cases below.
             QXAnimationAddPreset(a, 8, 1);
             QXAnimationAddPreset(a, 10, 0.5);
         },
         program({{15, {1}}, {17, {0.5f}}})},
        {"preset 11 appends nothing", [](QXAnimationRef a) { QXAnimationAddPreset(a, 11, 1); }, {}},
        {"ease-in-ease-out curve",
         [](QXAnimationRef a) {
             // Control points that match a named curve shrink to that curve's opcode with the
             // duration as sole argument, here two words instead of the six of a general curve.
             QXAnimationAddBezier(a, 1, {0.42, 0}, {0.58, 1});
         },
         program({{4, {1}}})},
        {"ease-in curve",
         [](QXAnimationRef a) {
             // The match has a tolerance: 0.421 is 0.001 away from 0.42 and still counts as
             // ease-in. The "nearly ease-out" case marks the other side, where 0.6 is 0.02 away
             // from 0.58 and stays a general curve.
             QXAnimationAddBezier(a, 1, {0.421, 0}, {1, 1});
         },
         program({{2, {1}}})},
        {"ease-out curve",
         [](QXAnimationRef a) {
             // A duration other than 1 shows that the short form keeps the caller's duration.
             QXAnimationAddBezier(a, 3, {0, 0}, {0.58, 1});
         },
         program({{3, {3}}})},
        {"other curve",
         [](QXAnimationRef a) {
             // A curve that matches no named one is stored in full under opcode 8: the duration,
             // then x and y of the first control point and x and y of the second.
             QXAnimationAddBezier(a, 1, {0.25, 0.1}, {0.25, 1});
         },
         program({{8, {1, 0.25f, 0.1f, 0.25f, 1}}})},
        {"nearly ease-out",
         [](QXAnimationRef a) {
             QXAnimationAddBezier(a, 1, {0, 0}, {0.6, 1});
         },
         program({{8, {1, 0, 0, 0.6f, 1}}})},
        {"spring at rest", [](QXAnimationRef a) { QXAnimationAddSpring(a, 1, 1, 100, 10, 0); },
         program({{9, {1, 1, 100, 10}}})},
        {"spring in motion", [](QXAnimationRef a) { QXAnimationAddSpring(a, 1, 1, 100, 10, 2); },
         program({{10, {1, 1, 100, 10, 2}}})},
        {"modifiers",
         [](QXAnimationRef a) {
             // Modifiers are terms like the others and stay in call order. The repeat call's last
             // argument picks the opcode, 13 for false and 14 for true, while the count is stored
             // as a float in both.
             QXAnimationAddSpeed(a, 2);
             QXAnimationAddDelay(a, 0.5);
             QXAnimationAddRepeatCount(a, 3, false);
             QXAnimationAddRepeatCount(a, 2, true);
         },
         program({{11, {2}}, {12, {0.5f}}, {13, {3}}, {14, {2}}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(built(c.build), c.words);
    }
}

TEST(AnimationObject, SampledFunctionsCarryTheirCountAndPairs) {
    const float values[] = {0, 0, 0.5f, 0.8f, 1, 1};
    const std::vector<uint32_t> words =
        built([&](QXAnimationRef a) { QXAnimationAddSampledFunction(a, 2, 3, values); });
    // Nine words are the opcode, the count, the duration and three pairs of floats. The assertion
    // stops the test here on a mismatch, because the lines below index up to words[8].
    ASSERT_EQ(words.size(), 9u);
    EXPECT_EQ(words[0], 18u);
    // The count is a plain integer, unlike the float arguments of other terms, and it comes before
    // the duration although the call takes the duration first.
    EXPECT_EQ(words[1], 3u);
    EXPECT_EQ(QX::Animation::arg(words[2]), 2.0f);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(QX::Animation::arg(words[3 + i]), values[i]);
    // The size of this term depends on its own count: 3 + 2 * 3 = 9. That is why huge counts
    // matter: 0x80000000 pairs would need 2^32 value words, which wraps to 0 in 32 bits.
    EXPECT_EQ(QX::Animation::term_size(words.data(), uint32_t(words.size())), 9u);
    // A count whose words cannot be counted, or values missing, append nothing.
    EXPECT_TRUE(built([](QXAnimationRef a) { QXAnimationAddSampledFunction(a, 1, 0x80000000u, nullptr); }).empty());
    // Here the count is acceptable and only the missing values stop the append. Two pairs would
    // otherwise be read through the null pointer.
    EXPECT_TRUE(built([](QXAnimationRef a) { QXAnimationAddSampledFunction(a, 1, 2, nullptr); }).empty());
}

TEST(AnimationObject, EvaluatesMeasuresComparesAndEmpties) {
    QXAnimationRef empty = QXAnimationCreate();
    // With no terms there is nothing to wait for: the value is 0 at time zero and already 1 at the
    // next time sampled.
    EXPECT_EQ(QXAnimationEvaluateAtTime(empty, 0), 0.0f);
    EXPECT_EQ(QXAnimationEvaluateAtTime(empty, 0.1), 1.0f);

    QXAnimationRef a = QXAnimationCreate();
    // The delay applies to the preset added after it, giving 1 + 2 = 3 seconds in all. At 0.5 the
    // delay still holds the value at 0, at 2 the linear curve is at (2 - 1) / 2 = 0.5, and at 4 it
    // is past its end and stays at 1.
    QXAnimationAddDelay(a, 1);
    QXAnimationAddPreset(a, 0, 2);
    EXPECT_DOUBLE_EQ(QXAnimationGetActiveDuration(a), 3.0);
    EXPECT_FLOAT_EQ(QXAnimationEvaluateAtTime(a, 0.5), 0.0f);
    EXPECT_FLOAT_EQ(QXAnimationEvaluateAtTime(a, 2), 0.5f);
    EXPECT_FLOAT_EQ(QXAnimationEvaluateAtTime(a, 4), 1.0f);

    QXAnimationRef b = QXAnimationCreate();
    QXAnimationAddDelay(b, 1);
    // At this point b holds only the delay, so a program that is merely the start of another is
    // not equal to it.
    EXPECT_FALSE(QXAnimationEqual(a, b));
    QXAnimationAddPreset(b, 0, 2);
    EXPECT_TRUE(QXAnimationEqual(a, b));
    QXAnimationRef copy = QXAnimationCopy(a);
    // Emptying a after the copy was made shows that the copy has terms of its own: a now equals
    // the empty animation while the copy still equals b.
    QXAnimationRemoveAll(a);
    EXPECT_TRUE(QXAnimationEqual(a, empty));
    EXPECT_TRUE(QXAnimationEqual(copy, b));
    for (QXAnimationRef r : {empty, a, b, copy}) QXAnimationRelease(r);
}

TEST(AnimationSequencerObject, HoldsItsFieldsAndPhaseDelaysAsCopies) {
    QXAnimationSequencerRef sequencer = QXAnimationSequencerCreate();
    EXPECT_EQ(QXAnimationSequencerGetDistanceMode(sequencer), 0);
    EXPECT_FALSE(QXAnimationSequencerSequencesGlyphs(sequencer));
    EXPECT_EQ(QXAnimationSequencerGetAdded(sequencer).delayScale, 0.0f);

    QXAnimationSequencerSetDistanceMode(sequencer, 1);
    // Writes the field directly to set bits 1 and 2. The glyph setter may touch only bit 0, so 6
    // becomes 7 when it is turned on and 6 again when it is turned off.
    sequencer->sequencer.flags = 6; // other flag bits stay
    QXAnimationSequencerSetSequencesGlyphs(sequencer, true);
    EXPECT_EQ(sequencer->sequencer.flags, 7u);
    QXAnimationSequencerSetSequencesGlyphs(sequencer, false);
    EXPECT_EQ(sequencer->sequencer.flags, 6u);
    QXAnimationSequencerSetStartPoint(sequencer, {1.5, 2});
    QXAnimationSequencerSetEndPoint(sequencer, {10, -4});
    EXPECT_EQ(QXAnimationSequencerGetDistanceMode(sequencer), 1);
    EXPECT_EQ(QXAnimationSequencerGetStartPoint(sequencer), (GXPoint{1.5, 2}));
    EXPECT_EQ(QXAnimationSequencerGetEndPoint(sequencer), (GXPoint{10, -4}));

    using Getter = QXAnimationSequencerEffects (*)(QXAnimationSequencerRef);
    using Setter = void (*)(QXAnimationSequencerRef, const QXAnimationSequencerEffects*);
    // Each row ties a getter and a setter to the field they must reach. Reading that field
    // directly matters: a pair that both used another phase's field would still agree with each
    // other.
    const struct {
        Getter get;
        Setter set;
        QX::AnimationSequencer::Effects QX::AnimationSequencer::*field;
    } phases[] = {
        {QXAnimationSequencerGetAdded, QXAnimationSequencerSetAdded, &QX::AnimationSequencer::added},
        {QXAnimationSequencerGetMixed, QXAnimationSequencerSetMixed, &QX::AnimationSequencer::mixed},
        {QXAnimationSequencerGetRemoved, QXAnimationSequencerSetRemoved, &QX::AnimationSequencer::removed},
    };
    for (const auto& phase : phases) {
        const QXAnimationSequencerEffects effects{0.25f, 2};
        phase.set(sequencer, &effects);
        EXPECT_EQ((sequencer->sequencer.*phase.field).delay_offset, 0.25f);
        EXPECT_EQ((sequencer->sequencer.*phase.field).delay_scale, 2.0f);
        QXAnimationSequencerEffects read = phase.get(sequencer);
        read.delayScale = 9; // a copy: the sequencer keeps its value
        EXPECT_EQ(phase.get(sequencer).delayScale, 2.0f);
        // Null is accepted and resets both delays of the phase to zero instead of leaving the old
        // ones in place.
        phase.set(sequencer, nullptr);
        EXPECT_EQ(phase.get(sequencer).delayOffset, 0.0f);
        EXPECT_EQ(phase.get(sequencer).delayScale, 0.0f);
    }
    QXAnimationSequencerRelease(sequencer);
}

TEST(TransitionEffectObject, FieldsKeepTheirWidthAndTimingOrIndices) {
    QXTransitionEffectRef effect = QXTransitionEffectCreate();
    EXPECT_EQ(effect->effect.word, QX::Transition::Effect::default_word);
    EXPECT_EQ(QXTransitionEffectGetType(effect), 1u);
    EXPECT_EQ(QXTransitionEffectGetEvents(effect), 3u);
    EXPECT_EQ(QXTransitionEffectGetBeginTime(effect), 0.0f);
    EXPECT_EQ(QXTransitionEffectGetDuration(effect), 1.0f);

    // Each value has bits beyond its field's width: 0x43 reads back as 3, 0xF as 7 and 0x45 as 5.
    // The excess must be dropped, or it would spill into neighbouring fields of the same word.
    QXTransitionEffectSetType(effect, 0x43);
    QXTransitionEffectSetFlags(effect, 0xF);
    QXTransitionEffectSetEvents(effect, 0x45);
    EXPECT_EQ(QXTransitionEffectGetType(effect), 3u);
    EXPECT_EQ(QXTransitionEffectGetFlags(effect), 7u);
    EXPECT_EQ(QXTransitionEffectGetEvents(effect), 5u);
    EXPECT_FALSE(effect->effect.has_animation()); // the type's mask keeps the animation bit clear

    QXTransitionEffectSetBeginTime(effect, 0.2f);
    QXTransitionEffectSetDuration(effect, 0.6f);
    // The tolerance is half of a 1/255 step, the most that rounding to the nearest step can lose.
    // The values 0.2 and 0.6 lie on steps 51 and 153.
    EXPECT_NEAR(QXTransitionEffectGetBeginTime(effect), 0.2f, 0.5f / 255);
    EXPECT_NEAR(QXTransitionEffectGetDuration(effect), 0.6f, 0.5f / 255);
    // While the effect holds timing, the index getters report 0 and not the timing's bits.
    EXPECT_EQ(QXTransitionEffectGetAnimationIndex(effect), 0u);

    // The single index is reported only when insertion and removal agree: 2 and 5 give 0, 3 and 3
    // give 3. Indices keep their low eight bits, so 0x104 reads as 4.
    const struct { uint32_t insert, remove, single; } indices[] = {{2, 5, 0}, {3, 3, 3}, {0x104, 0x104, 4}};
    for (const auto& c : indices) {
        QXTransitionEffectSetInsertAnimationIndex(effect, c.insert);
        QXTransitionEffectSetRemoveAnimationIndex(effect, c.remove);
        EXPECT_EQ(QXTransitionEffectGetInsertAnimationIndex(effect), c.insert & 0xff);
        EXPECT_EQ(QXTransitionEffectGetRemoveAnimationIndex(effect), c.remove & 0xff);
        EXPECT_EQ(QXTransitionEffectGetAnimationIndex(effect), c.single);
        // While indices are held the timing reads as the whole transition.
        EXPECT_EQ(QXTransitionEffectGetBeginTime(effect), 0.0f);
        EXPECT_EQ(QXTransitionEffectGetDuration(effect), 1.0f);
    }
    // The single setter writes both indices at once, replacing the pair left by the last row.
    QXTransitionEffectSetAnimationIndex(effect, 6);
    EXPECT_EQ(QXTransitionEffectGetInsertAnimationIndex(effect), 6u);
    EXPECT_EQ(QXTransitionEffectGetRemoveAnimationIndex(effect), 6u);
    // Timing again drops the indices.
    QXTransitionEffectSetDuration(effect, 1);
    EXPECT_EQ(QXTransitionEffectGetInsertAnimationIndex(effect), 0u);
    EXPECT_EQ(QXTransitionEffectGetDuration(effect), 1.0f);

    // An effect has two argument slots, 0 and 1, each of which can be set as a float or as an
    // integer. A write to slot 2 is ignored, and reading it gives zero in either form.
    QXTransitionEffectSetArgumentValue(effect, 1.5f, 0);
    QXTransitionEffectSetIntegerArgumentValue(effect, 77, 1);
    QXTransitionEffectSetIntegerArgumentValue(effect, 99, 2);
    EXPECT_EQ(QXTransitionEffectGetArgumentValue(effect, 0), 1.5f);
    EXPECT_EQ(QXTransitionEffectGetIntegerArgumentValue(effect, 1), 77u);
    EXPECT_EQ(QXTransitionEffectGetIntegerArgumentValue(effect, 2), 0u);
    EXPECT_EQ(QXTransitionEffectGetArgumentValue(effect, 2), 0.0f);
    QXTransitionEffectRelease(effect);
}

TEST(TransitionEffectObject, EqualityHashAndTheWordsATransitionTakes) {
    QXTransitionEffectRef alpha = QXTransitionEffectCreate();
    QXTransitionEffectRef translation = QXTransitionEffectCreate();
    QXTransitionEffectSetType(translation, QX::Transition::effect_translation);
    QXTransitionEffectSetArgumentValue(translation, 10, 0);
    QXTransitionEffectSetArgumentValue(translation, -4, 1);
    QXTransitionEffectSetArgumentValue(alpha, 3, 0); // alpha takes no arguments

    // The expected hash folds in the effect word and then both argument words, multiplying by the
    // 32-bit FNV prime before each exclusive-or. Both operands are 64 bits wide so that the
    // products do not wrap at 32 bits.
    const uint64_t prime = 16777619u;
    const uint64_t word = translation->effect.word;
    EXPECT_EQ(QXTransitionEffectHash(translation),
              ((word * prime) ^ QX::Animation::word(10)) * prime ^ QX::Animation::word(-4));
    EXPECT_FALSE(QXTransitionEffectEqual(alpha, translation));
    QXTransitionEffectRef other = QXTransitionEffectCreate();
    // Equality of effect objects covers the argument slots even for a type that takes none: the
    // same 3 in slot 0 makes the two equal, and a 1 in slot 1 then makes them differ.
    QXTransitionEffectSetArgumentValue(other, 3, 0);
    EXPECT_TRUE(QXTransitionEffectEqual(alpha, other));
    EXPECT_EQ(QXTransitionEffectHash(alpha), QXTransitionEffectHash(other));
    QXTransitionEffectSetIntegerArgumentValue(other, 1, 1);
    EXPECT_FALSE(QXTransitionEffectEqual(alpha, other));

    QXTransitionRef transition = QXTransitionCreate();
    QXTransitionAddEffect(transition, translation);
    // A translation takes three words, its effect word and two arguments. Alpha adds only its
    // effect word, for a total of 4, and a null effect adds nothing.
    EXPECT_EQ(transition->transition->effects.size(), 3u);
    QXTransitionAddEffect(transition, alpha);
    EXPECT_EQ(transition->transition->effects.size(), 4u);
    QXTransitionAddEffect(transition, nullptr);
    EXPECT_EQ(transition->transition->effects.size(), 4u);

    // The effects are rebuilt as new objects from the four stored words, two effects in all, and
    // the caller must release each one.
    const std::vector<QXTransitionEffectRef> effects = QXTransitionCopyEffects(transition);
    ASSERT_EQ(effects.size(), 2u);
    EXPECT_TRUE(QXTransitionEffectEqual(effects[0], translation));
    // Argument words the type does not take are not kept.
    EXPECT_FALSE(QXTransitionEffectEqual(effects[1], alpha));
    EXPECT_EQ(effects[1]->effect.word, alpha->effect.word);
    EXPECT_EQ(QXTransitionEffectGetArgumentValue(effects[1], 0), 0.0f);
    for (QXTransitionEffectRef e : effects) QXTransitionEffectRelease(e);

    // A transition shared with a copy is changed as a copy of its own.
    QXTransitionRef copy = QX::make_transition_object(*transition->transition);
    // The copy was made from the same underlying transition, so this append has to detach it
    // first: the copy grows to 5 words and the original stays at 4.
    QXTransitionAddEffect(copy, alpha);
    EXPECT_EQ(copy->transition->effects.size(), 5u);
    EXPECT_EQ(transition->transition->effects.size(), 4u);
    // The shared default stays as it is.
    const size_t default_words = QXTransitionGetDefault()->transition->effects.size();
    QXTransitionAddEffect(QXTransitionGetDefault(), translation);
    EXPECT_EQ(QXTransitionGetDefault()->transition->effects.size(), default_words);

    for (QXTransitionEffectRef e : {alpha, translation, other}) QXTransitionEffectRelease(e);
    QXTransitionRelease(copy);
    QXTransitionRelease(transition);
}

TEST(TransitionObject, CopiesShareUntilChangedAndCompareByValue) {
    QXTransitionRef a = QXTransitionCreate();
    QXTransitionRef b = QXTransitionCopy(a);
    // Compares the pointers, not the contents: copying allocates no second transition until one
    // side is changed.
    EXPECT_EQ(b->transition.get(), a->transition.get());
    EXPECT_TRUE(QXTransitionEqual(a, b));
    EXPECT_EQ(QXTransitionHash(a), QXTransitionHash(b));

    // Changes with hashed set to false alter equality but not the hash. That is allowed, since
    // unequal transitions may share a hash, while equal ones must not differ in theirs.
    const struct {
        const char* name;
        std::function<void(QXTransitionRef)> change;
        bool hashed = true; // the hash reads the method, the replaceable flag, animations and effects
    } changes[] = {
        {"max changes", [](QXTransitionRef t) { QXTransitionSetMaxChanges(t, 12); }, false},
        {"add-remove duration", [](QXTransitionRef t) { QXTransitionSetAddRemoveDuration(t, 0.5f); }, false},
        {"animation",
         [](QXTransitionRef t) {
             QXAnimationRef animation = QXAnimationCreate();
             QXAnimationAddPreset(animation, 4, 1);
             QXTransitionSetAnimation(t, animation);
             // The transition must hold on to the animation by itself, because the reference made
             // here ends as soon as the setter returns.
             QXAnimationRelease(animation);
         }},
        {"effect", [](QXTransitionRef t) { QXTransitionAddDefaultEffect(t); }},
        {"method", [](QXTransitionRef t) { QXTransitionSetMethod(t, 3); }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        QXTransitionRef changed = QXTransitionCopy(a);
        c.change(changed);
        // The change must have moved the copy onto a transition of its own; otherwise it would
        // also show in a and in every later case.
        EXPECT_NE(changed->transition.get(), a->transition.get());
        EXPECT_FALSE(QXTransitionEqual(a, changed));
        if (c.hashed) EXPECT_NE(QXTransitionHash(a), QXTransitionHash(changed));
        // The same change on another copy gives an equal transition.
        QXTransitionRef again = QXTransitionCopy(a);
        c.change(again);
        EXPECT_TRUE(QXTransitionEqual(changed, again));
        EXPECT_EQ(QXTransitionHash(changed), QXTransitionHash(again));
        QXTransitionRelease(again);
        QXTransitionRelease(changed);
    }
    // a itself never changed.
    EXPECT_EQ(QXTransitionGetMaxChanges(a), 0xFFFFFFFFu);
    EXPECT_EQ(QXTransitionCopyAnimation(a), nullptr);

    // A quarter is not a whole number of 1/255 steps: 63.75 rounds to 64, about 0.251, which is
    // within the half step allowed. Below, 2 is clamped to 1 and a NaN becomes 0.
    QXTransitionSetAddRemoveDuration(b, 0.25f);
    EXPECT_NEAR(QXTransitionGetAddRemoveDuration(b), 0.25f, 0.5f / 255);
    QXTransitionSetAddRemoveDuration(b, 2);
    EXPECT_EQ(QXTransitionGetAddRemoveDuration(b), 1.0f);
    QXTransitionSetAddRemoveDuration(b, std::nanf(""));
    EXPECT_EQ(QXTransitionGetAddRemoveDuration(b), 0.0f);

    QXAnimationRef spring = QXAnimationCreate();
    QXAnimationAddSpring(spring, 1, 1, 100, 10, 0);
    QXTransitionSetAnimation(b, spring);
    // The animation read back is a reference of the caller's own. It is still released at the end
    // of the test, after the transition has dropped its animation.
    QXAnimationRef read = QXTransitionCopyAnimation(b);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(QXAnimationEqual(read, spring));
    QXTransitionSetAnimation(b, nullptr);
    EXPECT_EQ(QXTransitionCopyAnimation(b), nullptr);

    // The shared default stays as it is; its copies may change.
    QXTransitionRef shared = QXTransitionGetDefault();
    QXTransitionRef copy = QXTransitionCopy(shared);
    // The hash alone would miss changes to the maximum and the duration, which it does not read.
    // The comparison with the copy taken beforehand covers those two.
    const uint64_t hash = QXTransitionHash(shared);
    QXTransitionSetMaxChanges(shared, 3);
    QXTransitionSetAddRemoveDuration(shared, 0.9f);
    QXTransitionSetAnimation(shared, spring);
    EXPECT_EQ(QXTransitionHash(shared), hash);
    EXPECT_TRUE(QXTransitionEqual(shared, copy));
    QXTransitionSetMaxChanges(copy, 3);
    EXPECT_EQ(QXTransitionGetMaxChanges(copy), 3u);
    EXPECT_NE(QXTransitionGetMaxChanges(shared), 3u);

    for (QXAnimationRef r : {spring, read}) QXAnimationRelease(r);
    for (QXTransitionRef t : {a, b, copy}) QXTransitionRelease(t);
}

TEST(Identifiers, HashedIdentifiersCarryTheirVersionAndVariant) {
    // For the third row, version 3 replaces the C in bits 12 to 15 of the first word, giving
    // 0x0123456789AB3DEF. The top two bits of the second word become binary 10, turning 0x7E...
    // into 0xBE....
    const struct {
        uint64_t word0, word1;
        uint32_t version;
    } cases[] = {
        {0, 0, 5},
        {~uint64_t(0), ~uint64_t(0), 5},
        {0x0123456789ABCDEFu, 0x7EDCBA9876543210u, 3},
        {0xFFFFu, 0x4000000000000000u, 0x1F}, // only the version's low four bits
    };
    for (const auto& c : cases) {
        const QXIdentifierNamespace id = QXUUIDInitFromHash(c.word0, c.word1, c.version);
        uint64_t w0, w1;
        // Reads the bytes back as two words in the machine's own byte order; memcpy avoids any
        // assumption about the alignment of the byte array.
        std::memcpy(&w0, id.bytes, 8);
        std::memcpy(&w1, id.bytes + 8, 8);
        EXPECT_EQ((w0 >> 12) & 0xF, c.version & 0xF);
        // Apart from the four version bits, the first word must come through unchanged. The shift
        // by two below does the same for the second word by discarding its variant bits.
        EXPECT_EQ(w0 & ~uint64_t(0xF000), c.word0 & ~uint64_t(0xF000));
        EXPECT_EQ(w1 >> 62, 2u);
        EXPECT_EQ(w1 << 2, c.word1 << 2);
    }

    const DKUUID uuid;
    // Converting an existing UUID copies all 16 bytes as they are, without stamping a version or
    // variant as the hash form does.
    const QXIdentifierNamespace id = QXUUIDInitFromDKUUID(uuid);
    EXPECT_EQ(std::memcmp(id.bytes, uuid.bytes().data(), 16), 0);
}
