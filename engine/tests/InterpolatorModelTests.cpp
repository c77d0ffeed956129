// The interpolation plan: operation records and their mixability, interned timing
// programs, layer bookkeeping and effect timing, and the pairing of two items' clip lists.

#include "animation/Transition.h"
#include "base/SexpString.h"
#include "displaylist/Builder.h"
#include "displaylist/CachedTransform.h"
#include "displaylist/interpolation/Interpolator.h"
#include "displaylist/items/GenericClip.h"
#include "displaylist/items/GenericItem.h"

#include <gtest/gtest.h>

using QX::AffineTransform;
using QX::Mixable;
using QX::Rect;
using QX::Coverage::Primitive;
using namespace QX::DisplayList;
namespace I = QX::DisplayList::Interpolator;

// The three gradings given to set_type are two for geometry and one for everything else. One still
// part turns equal into still, and a rest of none with blendable geometry narrows the operation to
// geometry alone.
TEST(InterpolatorModel, OperationTypes) {
    struct Case {
        Mixable g1, g2, rest;
        I::Op::Type expected;
    } cases[] = {
        {Mixable::equal, Mixable::equal, Mixable::equal, I::Op::blend_equal},
        {Mixable::equal, Mixable::still, Mixable::equal, I::Op::blend_still},
        {Mixable::mixable, Mixable::equal, Mixable::copy, I::Op::blend},
        {Mixable::mixable, Mixable::equal, Mixable::none, I::Op::blend_geometry},
        {Mixable::still, Mixable::equal, Mixable::none, I::Op::blend_geometry_still},
        {Mixable::none, Mixable::equal, Mixable::none, I::Op::insert},
    };
    for (const Case& c : cases) {
        I::Op op;
        // The type is seeded because set_type leaves it alone when the geometry cannot mix: the
        // last case grades the first geometry none and expects the insert set here to survive.
        op.set_type_bits(I::Op::insert);
        op.set_type(c.g1, c.g2, c.rest);
        EXPECT_EQ(op.type(), c.expected) << int(c.g1) << int(c.g2) << int(c.rest);
    }
    I::Op op;
    // Group, count and the moves flag are filled in first, so the type changes below would show up
    // as a damaged group or count if they wrote outside their own bits.
    op.set_group(0xFFFFFFE);
    op.set_count(7);
    op.word |= I::Op::group_moves;
    for (Mixable m : {Mixable::mixable, Mixable::still, Mixable::copy, Mixable::equal}) {
        op.set_type(m);
        EXPECT_EQ(op.get_type(), m);
    }
    EXPECT_EQ(op.group(), 0xFFFFFFEu);
    EXPECT_EQ(op.count(), 7u);
    // A copy_to operation does not pair two items, so read back as a mixability it is none.
    op.set_type_bits(I::Op::copy_to);
    EXPECT_EQ(op.get_type(), Mixable::none);
}

TEST(InterpolatorModel, InternedAnimations) {
    I::Contents contents;
    QX::Animation ease, spring;
    ease.append_term(QX::Animation::ease_in_ease_out, {1});
    spring.append_term(QX::Animation::spring, {1, 100, 10, 0});
    // Equal programs share one id, so timing can be compared by id alone; a different program must
    // get a different id.
    const uint32_t id = contents.intern_animation(ease);
    EXPECT_EQ(contents.intern_animation(ease), id);
    EXPECT_NE(contents.intern_animation(spring), id);
    // The typed null selects the pointer-and-count overload. A program with no terms becomes the
    // step animation, which is 0 at time 0 and already 1 at 0.01.
    EXPECT_EQ(contents.intern_animation(static_cast<const QX::Animation::TermOrArg*>(nullptr), 0u), I::step_animation);
    EXPECT_EQ(contents.animation_time(I::default_animation, 0, 0.3f), 0.3f);
    EXPECT_EQ(contents.animation_time(I::step_animation, 0, 0.01f), 1);
    EXPECT_EQ(contents.animation_time(I::step_animation, 0, 0), 0);
    EXPECT_EQ(contents.animation_max_duration(I::default_animation), 1);
    EXPECT_EQ(contents.animation_max_duration(I::immediate_linear), 0);
    // An index past the last sub-animation uses the last one.
    EXPECT_EQ(contents.animation_time(id, 5, 0.25f), contents.animation_time(id, 0, 0.25f));
    // Ease-in starts slowly, so a quarter of the way through the curve lags behind linear time.
    EXPECT_LT(contents.animation_time(id, 0, 0.25f), 0.25f);

    // An item's delay runs in front of the transition's curve.
    QX::Animation delayed;
    delayed.append_term(QX::Animation::delay, {0.5f});
    delayed.append_term(QX::Animation::linear, {1});
    const uint32_t combined = contents.intern_animation(&delayed, &ease);
    // Time 0.25 still falls inside the 0.5 delay, so the eased part has not begun and the result
    // is 0.
    EXPECT_EQ(contents.animation_time(combined, 0, 0.25f), 0);
    // With neither an item animation nor a transition animation, the id falls back to the one the
    // contents carry.
    EXPECT_EQ(contents.intern_animation(nullptr, nullptr), contents.animation_id);
}

TEST(InterpolatorModel, LayerBookkeeping) {
    I::Contents contents;
    I::Layer layer(&contents);
    auto op = [](I::Op::Type type, uint32_t from_item, uint32_t from_atom, uint32_t to_item, uint32_t to_atom) {
        I::Op made;
        made.set_type_bits(type);
        made.set_count(1);
        made.from = {from_item, from_atom};
        made.to = {to_item, to_atom};
        return made;
    };
    // Atoms 0 and 1 of the same source item are consecutive, so merge_tail folds the two removals
    // into one operation with count 2.
    layer.add(op(I::Op::remove, 0, 0, 0, 0));
    layer.add(op(I::Op::remove, 0, 1, 0, 0));
    layer.merge_tail();
    ASSERT_EQ(layer.ops.size(), 1u);
    EXPECT_EQ(layer.ops[0].count(), 2u);
    layer.add(op(I::Op::insert, 0, 0, 0, 0));
    layer.merge_tail();
    // After item 0, atom 0, a run could only continue at atom 1 of that item. This insert starts
    // at item 1, atom 1, so it stays separate and the layer holds three operations.
    layer.add(op(I::Op::insert, 0, 0, 1, 1));
    layer.merge_tail();
    EXPECT_EQ(layer.ops.size(), 3u);
    EXPECT_TRUE(layer.is_fade());
    // Removals and insertions alone count as a fade; a single blend ends that.
    layer.add(op(I::Op::blend, 1, 0, 2, 0));
    EXPECT_FALSE(layer.is_fade());

    // The printed form gives a remove only its source position, an insert only its target, and a
    // blend both.
    QX::SexpString sexp;
    layer.print(sexp);
    EXPECT_EQ(sexp.text(), "#:active-duration 0\n"
                           "(group #:id 0\n"
                           "  (remove #:count 2 #:from (0 . 0))\n"
                           "  (insert #:count 1 #:to (0 . 0))\n"
                           "  (insert #:count 1 #:to (1 . 1))\n"
                           "  (blend #:count 1 #:from (1 . 0) #:to (2 . 0)))");
    // A failed layer is a fade again despite the blend added earlier, and its active duration
    // becomes 1. Setting non_fade overrides even that.
    layer.failed();
    EXPECT_FALSE(layer.valid);
    EXPECT_TRUE(layer.is_fade());
    EXPECT_EQ(layer.active_duration, 1);
    layer.non_fade = true;
    EXPECT_FALSE(layer.is_fade());
}

// An effect runs in its own window of the overall progress: 0 before it begins, 1 after it ends,
// and linear between. With begin 0.5 and duration 0.25, progress 0.6 gives (0.6 - 0.5) / 0.25 =
// 0.4.
TEST(InterpolatorModel, EffectTiming) {
    QX::Transition transition;
    I::Contents contents;
    struct Case {
        float begin, duration, u, expected;
    } cases[] = {
        {0.5f, 0.25f, 0.4f, 0}, {0.5f, 0.25f, 0.6f, 0.4f}, {0.5f, 0.25f, 0.9f, 1},
        {0, 1, 0.3f, 0.3f},     {0.5f, 0.5f, 0.25f, 0},    {0.5f, 0.5f, 1, 1},
    };
    for (const Case& c : cases) {
        I::State state;
        state.contents = &contents;
        state.progress = c.u;
        // Begin sits in bits 16 to 23 and duration in bits 24 to 31, each in steps of 1/255. The
        // casts come before the shifts so that 255 << 24 stays unsigned.
        const uint32_t effect = (uint32_t(std::lround(c.begin * 255)) << 16) |
                                (uint32_t(std::lround(c.duration * 255)) << 24);
        // The tolerance absorbs the rounding to bytes: 0.5 is stored as 128/255 and 0.25 as
        // 64/255, which turns the expected 0.4 into about 0.391.
        EXPECT_NEAR(state.effect_time(transition, effect, 1), c.expected, 0.01f)
            << c.begin << " " << c.duration << " " << c.u;
    }
}

TEST(ClipInterpolation, PairingAndMixing) {
    Builder builder;
    builder.reset_contents();
    QX::Heap& heap = builder.contents()->heap;
    I::Contents contents;
    auto clip = [&](float x, float w, float alpha = 1) {
        return heap.emplace<GenericClip<Primitive>>(heap, Primitive{{x, 0}, {w, 100}}, alpha, QX::ClipMode::normal,
                                                    &AffineTransform::identity());
    };
    // Each node points to the clip before it as its parent, so the returned head is the last clip
    // named.
    auto list = [&](std::initializer_list<Clip*> clips) {
        const ClipNode* node = nullptr;
        for (Clip* c : clips) node = heap.emplace<ClipNode>(c, node);
        return node;
    };
    const ClipNode* a = list({clip(0, 100), clip(10, 50)});
    // Reusing a->parent makes both lists share the same outer node, so only their heads differ.
    const ClipNode* b = heap.emplace<ClipNode>(clip(20, 50), a->parent);
    EXPECT_EQ(can_mix(contents, a, a), Mixable::equal);
    EXPECT_EQ(can_mix(contents, a, b), Mixable::mixable);
    EXPECT_EQ(can_mix(contents, a, nullptr), Mixable::none);
    // Without an item to test against, lists of different length cannot be paired.
    EXPECT_EQ(can_mix(contents, list({clip(10, 50)}), a), Mixable::none);

    // An extra clip that leaves the item whole does not stop the pair; one that cuts does.
    auto* item = heap.emplace<PrimitiveColorItem>(heap, Primitive{{30, 10}, {10, 10}}, QX::Fill::Color{},
                                                  &AffineTransform::identity(), 1.0f, QX::BlendMode::source_over);
    Clip* canvas = clip(0, 100);
    const ClipNode* base = list({canvas});
    // The item spans x 30 to 40. The clip from 25 to 55 contains it, while the one from 35 to 65
    // below cuts off its left half.
    const ClipNode* harmless = list({clip(25, 30), canvas});
    const ClipNode* cutting = list({clip(35, 30), canvas});
    EXPECT_EQ(can_mix(contents, nullptr, list({clip(25, 30)}), *item, *item), Mixable::equal);
    EXPECT_EQ(can_mix(contents, base, harmless, *item, *item), Mixable::equal);
    EXPECT_EQ(can_mix(contents, base, cutting, *item, *item), Mixable::none);

    I::State state;
    state.contents = &contents;
    state.progress = 0.5f;
    CachedTransform cached(builder, AffineTransform{}, nullptr);
    // Halfway between x 10 and x 20 the mixed clip starts at 15, and the width stays 50 because
    // both ends have it.
    const ClipNode* mixed = cached.mix_clip(state, a, b, false);
    ASSERT_NE(mixed, nullptr);
    EXPECT_EQ(mixed->clip()->bounds, Rect(15, 0, 50, 100));
    EXPECT_EQ(mixed->parent, nullptr); // the shared rest of the lists is not mixed
    Rect bounds;
    // The bounds query must agree with the clip that mix_clip builds, again without the shared
    // parent.
    EXPECT_TRUE(cached.mix_clip_bounds(state, bounds, a, b));
    EXPECT_EQ(bounds, Rect(15, 0, 50, 100));

    QX::DisplayList::Layer* from = builder.make_layer(0);
    QX::DisplayList::Layer* to = builder.make_layer(0);
    // Layers are switched, not blended: the source layer is used until progress reaches exactly 1.
    state.progress = 0.999f;
    EXPECT_EQ(CachedTransform::mix_layer(state, from, to), from);
    state.progress = 1;
    EXPECT_EQ(CachedTransform::mix_layer(state, from, to), to);
}
