// Evaluating interpolation plans: the in-between recording at a time, read through its
// printed description, and the bounds of that drawing.

#include "FillColorSupport.h"
#include "InterpolationTestSupport.h"
#include "animation/Transition.h"
#include "base/SexpString.h"
#include "displaylist/Builder.h"
#include "displaylist/CachedTransform.h"
#include "displaylist/Clip.h"
#include "displaylist/LayerItem.h"
#include "displaylist/fills/FillData.h"
#include "displaylist/interpolation/Apply.h"
#include "displaylist/interpolation/AtomizedItems.h"
#include "displaylist/interpolation/Matching.h"
#include "displaylist/items/GenericItem.h"
#include "displaylist/items/ItemFactory.h"
#include "displaylist/styles/PredicateStyles.h"

#include <gtest/gtest.h>

#include <bit>
#include <memory>

using namespace QX::DisplayList;
using Op = QX::DisplayList::Interpolator::Op;
using QX::Rect;

namespace {

// Effect arguments share one list of 32-bit words with the effect's own header word, so a float
// goes in as its raw bit pattern. A plain numeric conversion would store 0.1f as 0.
uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }

// The defaults make an opaque red box, so a test spells out only what differs from that.
struct Box {
    Rect rect;
    float alpha = 1;
    QX::Fill::Color fill = qxtest::fill_rgba(1, 0, 0);
};

// A plain recording of coloured rectangles, as draw calls make it.
Contents* record_boxes(std::initializer_list<Box> boxes) {
    Builder builder;
    builder.reset_contents();
    for (const Box& box : boxes) {
        State& state = builder.state();
        ItemFactory factory{builder.contents()->heap,
                            state.copy_ctm(builder.contents()->heap),
                            box.alpha,
                            QX::BlendMode::source_over,
                            {}};
        // The factory holds just the address of this local, so it has to stay alive until
        // factory(p) has run.
        const QX::FillData fill{box.fill};
        factory.fill = &fill;
        QX::Coverage::Primitive p;
        p.kind = QX::Coverage::Primitive::rect;
        p.origin = box.rect.origin;
        p.size = box.rect.size;
        factory(p);
        builder.draw(factory.result, state);
    }
    // Ownership passes to the caller. In these tests Interpolation takes the recording over and
    // releases it.
    return builder.move_contents();
}

// A null recording prints as empty text, so a drawing that produced nothing can be compared like
// any other.
std::string print_applied(const Contents* contents) {
    QX::SexpString sexp;
    if (contents) contents->print(sexp);
    return sexp.text();
}

// Plans once in the constructor, then evaluates that plan at any time and as often as needed. It
// takes over both recordings and releases them at the end. The plan points to contents and
// contents to transition, all members of the same object, so an Interpolation must not be copied
// or moved: the copy's plan would point into the old object and both recordings would be released
// twice.
struct Interpolation {
    QX::Transition transition;
    Interpolator::Contents contents;
    Interpolator::Layer plan{&contents};
    Contents* from;
    Contents* to;

    Interpolation(Contents* from, Contents* to) : from(from), to(to) {
        // The transition is filled in and attached to contents before planning, because the plan
        // reaches it only through contents.
        transition.method = QX::Transition::Method::forwards;
        transition.add_default_effect();
        contents.transition = &transition;
        make_interpolator(plan, from, to);
    }
    ~Interpolation() {
        from->release();
        to->release();
    }
    // Each call draws into a fresh builder, so results at different times do not affect one
    // another. A null cull rect culls nothing.
    std::string at(float t, const Rect* cull = nullptr) {
        Builder builder;
        builder.reset_contents();
        CachedTransform ct(builder, QX::AffineTransform{}, nullptr);
        apply_interpolator(plan, t, false, 0, builder.contents()->root, 1, ct, cull, from->root.items, to->root.items);
        Contents* result = builder.move_contents();
        // The text is copied out before the recording is released, since nothing of the drawing
        // outlives this call.
        std::string text = print_applied(result);
        if (result) result->release();
        return text;
    }
    // Asks for the bounds straight from the plan and the two recordings, without drawing, so the
    // tests can hold them against what at() prints.
    Rect bounds(float t) { return interpolated_bounds(plan, t, false, from, to); }
};

// One inserted box of 10 x 10 at the origin under a transition's effects.
struct EffectBench {
    QX::Transition transition;
    Interpolator::Contents contents;
    Interpolator::Layer plan{&contents};
    qxtest::ItemList list{"a"};
    AtomizedItems cursor{list.head()};
    Interpolator::State state;

    // The state describes a single insert operation by hand, so effects can be examined without
    // make_interpolator choosing the operation.
    EffectBench() {
        contents.transition = &transition;
        state.contents = &contents;
        state.op.set_type_bits(Op::insert);
        state.op.set_count(1);
    }
    // An effect is one header word followed by one word for each argument. Type 3 with {20, 0}
    // therefore takes three words, and the number of arguments has to suit the type, or the words
    // after it would be read wrongly.
    void add(uint8_t type, std::vector<float> args) {
        QX::Transition::Effect effect;
        effect.set_type(type);
        effect.set_events(QX::Transition::insertion);
        transition.effects.push_back(effect.word);
        for (float a : args) transition.effects.push_back(bits(a));
    }
    // Progress and time are kept equal, so no timing curve comes between the two.
    void at(float t) { state.progress = state.time = t; }
};

} // namespace

TEST(ApplyInterpolator, EndsPrintAsTheirRecordings) {
    Interpolation i(record_boxes({{Rect(0, 0, 10, 10)}, {Rect(40, 0, 10, 10), 0.5f, qxtest::fill_rgba(0, 0, 1)}}),
                    record_boxes({{Rect(10, 10, 20, 20)}, {Rect(40, 20, 10, 10), 1, qxtest::fill_rgba(0, 0, 1)}}));
    ASSERT_TRUE(i.plan.valid);
    ASSERT_EQ(i.plan.ops.size(), 2u);
    EXPECT_EQ(i.at(0), print_applied(i.from));
    EXPECT_EQ(i.at(1), print_applied(i.to));
    // The bounds are the union of both boxes: x from 0 to 50 and y from 0 to 10 at the start. At
    // the end the boxes span x from 10 to 50 and y from 10 to 30, which gives 40 x 20.
    EXPECT_EQ(i.bounds(0), Rect(0, 0, 50, 10));
    EXPECT_EQ(i.bounds(1), Rect(10, 10, 40, 20));
}

TEST(ApplyInterpolator, ProgressOutsideTheEnds) {
    Interpolation i(record_boxes({{Rect(0, 0, 10, 10), 0.5f}}), record_boxes({{Rect(10, 0, 10, 10), 1}}));
    ASSERT_EQ(i.plan.ops.size(), 1u);
    // Before the start the pair stays at its start.
    EXPECT_EQ(i.at(-0.5f), print_applied(i.from));
    // Past the end the geometry overshoots while alpha stops at the end's.
    const std::string past = i.at(1.5f);
    // x goes from 0 to 10, so 1.5 gives 15. Alpha would reach 0.5 + 1.5 * 0.5 = 1.25 but stops at
    // 1, and an alpha of 1 is not printed at all.
    EXPECT_NE(past.find("(CTM [1 0; 0 1; 0 0]) (rect \"15 0 10 10\")"), std::string::npos) << past;
    EXPECT_EQ(past.find("(alpha"), std::string::npos) << past;
    EXPECT_EQ(i.bounds(0.5f), Rect(5, 0, 10, 10));
    EXPECT_EQ(i.bounds(1.5f), Rect(15, 0, 10, 10));
}

TEST(ApplyInterpolator, FailedPlanFadesEverythingOutAndIn) {
    // Nothing blends: a lone old and new rect of different kinds of coverage never pair.
    Interpolation i(record_boxes({{Rect(0, 0, 10, 10)}}), record_boxes({{Rect(20, 0, 10, 10)}}));
    // Marking the plan failed by hand drops the pairing that was planned. Neither box moves: at
    // 0.25 the old one has 1 - 0.25 = 0.75 of its alpha left and the new one has 0.25.
    i.plan.failed();
    const std::string text = i.at(0.25f);
    EXPECT_NE(text.find("(draw disable-mix (alpha 0.75) (CTM [1 0; 0 1; 0 0]) (rect \"0 0 10 10\")"), std::string::npos)
        << text;
    EXPECT_NE(text.find("(draw (alpha 0.25) (CTM [1 0; 0 1; 0 0]) (rect \"20 0 10 10\")"), std::string::npos) << text;
    // Both boxes count while the fade runs, so the bounds reach from 0 to the new box's right edge
    // at 30.
    EXPECT_EQ(i.bounds(0.25f), Rect(0, 0, 30, 10));
}

TEST(ApplyInterpolator, InvalidItemIndexSkipsOnlyItsOperation) {
    Interpolation i(record_boxes({{Rect(0, 0, 10, 10)}, {Rect(20, 0, 10, 10)}, {Rect(40, 0, 10, 10)}}),
                    record_boxes({{Rect(0, 0, 10, 10)}, {Rect(20, 0, 10, 10)}, {Rect(40, 0, 10, 10)}}));
    ASSERT_EQ(i.plan.ops.size(), 3u);
    i.plan.ops[1].from.first = 5; // the plan names an item the old list does not have
    const std::string text = i.at(0.5f);
    // The first and third boxes are still drawn in their places, so the bad index neither ends the
    // walk nor shifts the operations after it.
    EXPECT_NE(text.find("\"0 0 10 10\""), std::string::npos);
    EXPECT_EQ(text.find("\"20 0 10 10\""), std::string::npos);
    EXPECT_NE(text.find("\"40 0 10 10\""), std::string::npos);
}

TEST(ApplyInterpolator, CrossFadeCarriesTheOldItemOrFadesBothSides) {
    qxtest::ItemList old_list("x"), new_list("P");
    QX::Transition transition;
    transition.method = QX::Transition::Method::forwards;
    transition.add_default_effect();
    Interpolator::Contents contents;
    contents.transition = &transition;
    Interpolator::Layer plan(&contents);
    make_interpolator(plan, old_list.head(), new_list.head());
    ASSERT_EQ(plan.ops.size(), 1u);
    ASSERT_EQ(plan.ops[0].type(), Op::cross_fade);
    // The builder is returned on the heap because it owns the drawn items, which the checks below
    // go on reading after the lambda has ended.
    const auto at = [&](float t) {
        auto builder = std::make_unique<Builder>();
        builder->reset_contents();
        CachedTransform ct(*builder, QX::AffineTransform{}, nullptr);
        apply_interpolator(plan, t, false, 0, builder->contents()->root, 1, ct, nullptr, old_list.head(),
                           new_list.head());
        return builder;
    };
    // The new item carries the old one in a cross-fade style at the progress.
    auto styled = at(0.3f);
    const Item* b = styled->contents()->root.items;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->next, nullptr);
    ASSERT_NE(b->styles, nullptr);
    // The static_cast in the next check verifies nothing itself, so the type id is looked at
    // first.
    EXPECT_EQ(b->styles->type_id(), 10u);
    EXPECT_NEAR(static_cast<const QX::DisplayList::CrossFadeStyle*>(b->styles)->progress, 0.3f, 1e-6f);
    // An old item whose blend cannot lose alpha fades beside the new one.
    old_list.items[0]->set_blend_mode(QX::BlendMode::copy);
    // The plan is not made again after the blend mode changed. The choice between one styled item
    // and two fading ones is thus taken while applying, from the items as they are then.
    auto apart = at(0.3f);
    const Item* a = apart->contents()->root.items;
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->next, nullptr);
    // The old item comes first in the list at 1 - 0.3 = 0.7, and the new one follows it at 0.3.
    EXPECT_NEAR(float(a->alpha), 0.7f, 1e-3f);
    EXPECT_NEAR(float(a->next->alpha), 0.3f, 1e-3f);
    // Culled away, neither side is drawn.
    Builder culled;
    culled.reset_contents();
    CachedTransform ct2(culled, QX::AffineTransform{}, nullptr);
    const Rect far(500, 500, 1, 1);
    apply_interpolator(plan, 0.3f, false, 0, culled.contents()->root, 1, ct2, &far, old_list.head(), new_list.head());
    EXPECT_EQ(culled.contents()->root.items, nullptr);
}

TEST(ApplyInterpolator, EffectsOnOneAtom) {
    // An insertion starts with the effect at full strength and ends without it. Scaling by 0.5
    // about the centre (5, 5) leaves a 5 x 5 box at 2.5 at the start and the full box at the end.
    // A translation of 20 has 20 * 0.5 = 10 left half way. The relative one counts in box widths,
    // so 1 moves the box by 10.
    struct Case {
        const char* name;
        uint8_t type;
        std::vector<float> args;
        float t;
        Rect expected_bounds; // of an inserted 10x10 box at the origin
    } cases[] = {
        {"scale-center at start", 2, {0.5f}, 0, Rect(2.5f, 2.5f, 5, 5)},
        {"scale-center at end", 2, {0.5f}, 1, Rect(0, 0, 10, 10)},
        {"translation half way", 3, {20, 0}, 0.5f, Rect(10, 0, 10, 10)},
        {"relative translation", 15, {1, 0}, 0, Rect(10, 0, 10, 10)},
    };
    for (const Case& c : cases) {
        // A new bench for each case, because add() appends and effects of earlier cases would
        // otherwise pile up.
        EffectBench bench;
        bench.add(c.type, c.args);
        bench.at(c.t);
        EXPECT_EQ(bench.cursor.effect_bounds(bench.plan, bench.state, AtomizedItems::inserting), c.expected_bounds)
            << c.name;
    }
}

TEST(ApplyInterpolator, BlursCombineAndFadedAtomsHaveNoBounds) {
    EffectBench bench;
    for (float radius : {3.0f, 4.0f}) bench.add(4, {radius}); // blur
    // The names bind to EffectBench's members in the order they are declared, so adding or moving
    // a member there means changing this line too.
    auto& [transition, contents, plan, list, cursor, state] = bench;
    AtomizedItems::EffectResults results;
    cursor.apply_effects(plan, state, AtomizedItems::inserting, nullptr, results);
    EXPECT_TRUE(results.has_blur);
    // Blur radii combine as the root of the sum of their squares: sqrt(9 + 16) = 5, not 7.
    EXPECT_FLOAT_EQ(results.blur_radius, 5);

    // A step-timed operation takes no effect at all; an alpha faded to nothing has no bounds.
    AtomizedItems::EffectResults untouched;
    state.op.animation = Interpolator::step_animation;
    cursor.apply_effects(plan, state, AtomizedItems::inserting, nullptr, untouched);
    EXPECT_FALSE(untouched.has_blur);
    transition.effects.clear();
    transition.add_default_effect();
    // Step timing has to be switched off again, or the fade would be skipped like the blurs above
    // and the box would keep its bounds.
    state.op.animation = 0;
    EXPECT_EQ(cursor.effect_bounds(plan, state, AtomizedItems::inserting), Rect());
}

TEST(ApplyInterpolator, CursorWalksAtoms) {
    qxtest::ItemList list("ab");
    // advance() counts atoms, not items. With two atoms in the first item, the first step stays
    // inside it and only the second reaches the next item.
    list.items[0]->atoms = 2;
    AtomizedItems cursor(list.head());
    EXPECT_TRUE(cursor.atomized);
    EXPECT_EQ(cursor.atom_count, 2u);
    cursor.advance(1);
    EXPECT_EQ(cursor.atom_index, 1u);
    cursor.advance(1);
    EXPECT_EQ(cursor.item, list.items[1].get());
    EXPECT_FALSE(cursor.atomized);
    EXPECT_EQ(cursor.atom_count, 1u);
    cursor.advance(1);
    // Past the last item the cursor rests on null with no atoms, and item_index equals the number
    // of items walked.
    EXPECT_EQ(cursor.item, nullptr);
    EXPECT_EQ(cursor.atom_count, 0u);
    EXPECT_EQ(cursor.item_index, 2u);
}

TEST(ApplyInterpolator, LayerAtomPositions) {
    Builder builder;
    builder.reset_contents();
    QX::DisplayList::Layer* layer = builder.make_layer(0);
    EXPECT_FALSE(layer->atom_position(0).has_value());
    qxtest::ItemList list("ab");
    list.items[0]->atoms = 2;
    list.items[0]->box = Rect(5, 7, 10, 10);
    list.items[1]->atoms = 1;
    list.items[1]->box = Rect(3, 9, 10, 10);
    // The layer only borrows the items, which the list owns.
    layer->items = list.items[0].get();
    layer->scale = 2;
    const auto position = layer->atom_position(0);
    ASSERT_TRUE(position.has_value());
    // The position is the top left corner of both boxes together, divided by the layer's scale: x
    // is 3 from the second box, y is 7 from the first, and halving gives (1.5, 3.5).
    EXPECT_FLOAT_EQ(position->x, 1.5f);
    EXPECT_FLOAT_EQ(position->y, 3.5f);
    // The layer answers for index 0 alone, even though its first item has two atoms.
    EXPECT_FALSE(layer->atom_position(1).has_value());
    // The list is destroyed before the builder, so the layer lets go of the items here rather than
    // keep pointers to freed ones.
    layer->items = nullptr;
}

TEST(ApplyInterpolator, WipeMasksTheArrivingItem) {
    QX::Transition transition;
    transition.method = QX::Transition::Method::forwards;
    QX::Transition::Effect wipe;
    wipe.set_type(21); // wipe-left
    wipe.set_events(QX::Transition::insertion);
    transition.add_effect(wipe, {bits(0.1f), bits(0)});
    Interpolator::Contents contents;
    contents.transition = &transition;
    Interpolator::Layer plan(&contents);
    qxtest::ItemList old_list(""), new_list("a");
    make_interpolator(plan, old_list.head(), new_list.head());
    // Nothing blends: the plan fails and the new item arrives through the fade.
    EXPECT_FALSE(plan.valid);

    // Half way, the soft edge (a tenth of the width) runs from x = 5 to x = 6.
    AtomizedItems cursor(new_list.head());
    Interpolator::State state;
    state.contents = &contents;
    state.op.set_type_bits(Op::insert);
    state.op.set_count(1);
    state.op.word |= Op::group_unmixed;
    state.progress = state.time = 0.5f;
    AtomizedItems::EffectResults results;
    cursor.apply_effects(plan, state, AtomizedItems::inserting, nullptr, results);
    ASSERT_TRUE(results.has_wipe);
    EXPECT_FLOAT_EQ(results.wipe_start.x, 5);
    EXPECT_FLOAT_EQ(results.wipe_end.x, 6);

    Builder builder;
    builder.reset_contents();
    CachedTransform ct(builder, QX::AffineTransform{}, nullptr);
    // The same wipe through the whole evaluation: although the plan is not valid, the transition's
    // effect still reaches the arriving item, as a clip on it.
    apply_interpolator(plan, 0.5f, false, 0, builder.contents()->root, 1, ct, nullptr, old_list.head(),
                       new_list.head());
    const Item* drawn = builder.contents()->root.items;
    ASSERT_NE(drawn, nullptr);
    ASSERT_NE(drawn->clip, nullptr);
    QX::SexpString sexp;
    drawn->clip->clip()->print(sexp, 0);
    // The soft edge needs coverage that changes gradually, so the clip holds a gradient and not
    // just a rectangle.
    EXPECT_NE(sexp.text().find("gradient"), std::string::npos) << sexp.text();
}

TEST(ApplyInterpolator, NestedLayersOfDifferentScalesHaveNoMixedBounds) {
    QX::Transition transition;
    transition.method = QX::Transition::Method::forwards;
    transition.add_default_effect();
    Interpolator::Contents contents;
    contents.transition = &transition;
    Builder builder;
    builder.reset_contents();
    QX::DisplayList::Layer* a = builder.make_layer(0);
    QX::DisplayList::Layer* b = builder.make_layer(0);
    qxtest::ItemList old_items("a"), new_items("A");
    new_items.items[0]->box = Rect(20, 0, 10, 10);
    a->items = old_items.items[0].get();
    b->items = new_items.items[0].get();
    // The comparison starts from equal and comes back as mixable, because the layers' items differ
    // but can still be blended.
    EXPECT_EQ(a->can_mix(contents, *b, QX::Mixable::equal), QX::Mixable::mixable);
    Interpolator::State state;
    state.contents = &contents;
    state.progress = state.time = 0.5f;
    // r is both input and result: it goes in as the old layer's bounds and comes out mixed. Half
    // way between x = 0 and x = 20 is 10.
    Rect r = a->bounds();
    EXPECT_TRUE(a->mix_bounds(state, r, b->bounds(), *b));
    EXPECT_EQ(r, Rect(10, 0, 10, 10));
    b->scale = 2;
    EXPECT_FALSE(a->mix_bounds(state, r, b->bounds(), *b));
    // Both items belong to the lists above, so the layers must drop them before the lists are
    // destroyed.
    a->items = b->items = nullptr;
}
