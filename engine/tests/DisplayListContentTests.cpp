// Selecting and rewriting recorded content: predicates over colour and non-colour items,
// colour transforms applied to contents, their archive messages, and the caches of the
// cached transform that copies items between recordings.

#include "CoverageTestSupport.h"
#include "FillColorSupport.h"

#include "base/Fonts.h"
#include "base/ProtobufDecoder.h"
#include "base/SexpString.h"
#include "displaylist/Builder.h"
#include "displaylist/CachedTransform.h"
#include "displaylist/LayerItem.h"
#include "displaylist/Predicate.h"
#include "displaylist/Transform.h"
#include "displaylist/items/CustomItem.h"
#include "displaylist/items/GenericClip.h"
#include "displaylist/items/GenericItem.h"

#include <gtest/gtest.h>

using QX::AffineTransform;
using QX::BlendMode;
using QX::Mixable;
using QX::Rect;
using QX::Coverage::Primitive;
using QX::Fill::Color;
using namespace QX::DisplayList;

namespace {

// The square is always 10 by 10 with its top edge at y = 0. Only x varies, so a test can tell two
// items apart by the origin of their bounds.
Primitive square(float x) {
    Primitive p;
    p.kind = Primitive::rect;
    p.origin = {x, 0};
    p.size = {10, 10};
    return p;
}

// The item is allocated on the heap the caller passes, normally that of the contents it will be
// appended to, and the tests never free it one by one.
Item* colour_item(QX::Heap& heap, const Color& color, float x = 0,
                  const AffineTransform* m = &AffineTransform::identity()) {
    return heap.emplace<PrimitiveColorItem>(heap, square(x), color, m, 1.0f, BlendMode::source_over);
}

// Decodes into a default-constructed T, so anything the message fails to carry shows up as a
// difference in the result. A decoding error is recorded as a test failure, but the value is still
// returned. encode is called without prepare_encode, so transforms that name a font cannot go
// through here; FontMixTerms writes those by hand.
template <typename T>
T round_trip(const T& value) {
    // The decoder gets bare pointers into this vector, so the vector has to stay alive until
    // decoding is finished.
    const std::vector<uint8_t> bytes = qxtest::message_bytes([&](QX::Encoder& e) { value.encode(e); });
    QX::ProtobufDecoder decoder(bytes.data(), bytes.data() + bytes.size());
    T out;
    out.decode(decoder);
    EXPECT_FALSE(decoder.error());
    return out;
}

} // namespace

TEST(DisplayListPredicate, SelectsColourAndNonColourContent) {
    // almost_red is 0.001 away from red in one component. The table expects it to match wherever
    // red does, so colours are compared with a tolerance and not exactly.
    const Color red = qxtest::fill_rgba(1, 0, 0), blue = qxtest::fill_rgba(0, 0, 1),
                almost_red = qxtest::fill_rgba(0.999f, 0, 0);
    Predicate empty, monochrome, only_red, never;
    // A condition term of value 0 accepts any of the colours tried and refuses content that has no
    // colour, which is what separates this row from the empty predicate.
    monochrome.add(0);
    only_red.add_color(red);
    never.add_color(red);
    // The terms of a predicate must all hold. The second argument inverts the inner predicate, so
    // this one asks for red and for not red at once, and nothing can satisfy it.
    never.add_predicate(only_red, true);
    struct Case {
        const char* name;
        const Predicate& predicate;
        bool red, blue, almost_red, non_color;
    } cases[] = {
        {"empty", empty, true, true, true, true},
        {"monochrome", monochrome, true, true, true, false},
        {"red", only_red, true, false, true, false},
        {"red and not red", never, false, false, false, false},
    };
    Builder builder;
    builder.reset_contents();
    QX::Heap& heap = builder.contents()->heap;
    // This item has no fill colour of its own, so it stands for the non-colour content in the last
    // column of the table.
    BackdropColorMatrixItem backdrop(nullptr, 1, BlendMode::source_over);
    for (const Case& c : cases) {
        // Red is asked through an item, the two other colours directly through matches_color, so
        // the table covers both ways into the predicate.
        EXPECT_EQ(colour_item(heap, red)->matches(c.predicate), c.red) << c.name;
        EXPECT_EQ(c.predicate.matches_color(blue), c.blue) << c.name;
        EXPECT_EQ(c.predicate.matches_color(almost_red), c.almost_red) << c.name;
        EXPECT_EQ(backdrop.matches(c.predicate), c.non_color) << c.name;
    }

    // A layer used only for its alpha is white content.
    QX::DisplayList::Layer* mask = builder.make_layer(QX::DisplayList::Layer::alpha_only);
    Predicate white, black;
    white.add_color(qxtest::fill_rgba(1, 1, 1));
    black.add_color(qxtest::fill_rgba(0, 0, 0));
    // Nothing was appended to the mask, so this answer comes from the alpha_only flag and not from
    // any item inside.
    EXPECT_TRUE(mask->matches(white));
    EXPECT_FALSE(mask->matches(black));
    QX::DisplayList::Layer* group = builder.make_layer(0);
    group->append_item(colour_item(heap, blue));
    group->append_item(colour_item(heap, red));
    // One matching item anywhere in the layer is enough. Blue comes first on purpose: a test of
    // the first item alone, or of all items, would fail here.
    EXPECT_TRUE(LayerItem(1, BlendMode::source_over, group).matches(only_red));
}

TEST(DisplayListPredicate, MixingAndArchive) {
    Predicate a, b, longer;
    a.add_color(qxtest::fill_rgba(1, 0, 0));
    b.add_color(qxtest::fill_rgba(0, 0, 1));
    longer.add_color(qxtest::fill_rgba(1, 0, 0));
    longer.add(0);
    // Identical terms give equal, and one colour term on each side with different colours gives
    // still. A different number of terms gives none, even though the first terms agree.
    EXPECT_EQ(a.can_mix(a), Mixable::equal);
    EXPECT_EQ(a.can_mix(b), Mixable::still);
    EXPECT_EQ(a.can_mix(longer), Mixable::none);
    // mix changes its receiver. Halfway from (1, 0, 0) to (0, 0, 1) is (0.5, 0, 0.5), and a no
    // longer matches as pure red afterwards.
    a.mix(b, 0.5f);
    EXPECT_TRUE(a.matches_color(qxtest::fill_rgba(0.5f, 0, 0.5f)));

    // Holds one term of each kind used here: a condition, a colour and an inner predicate. The
    // inner one has two terms itself, so the archive has to recurse to bring everything back.
    Predicate nested;
    nested.add(0);
    nested.add_color(qxtest::fill_rgba(0, 1, 0));
    nested.add_predicate(longer, true);
    const Predicate copy = round_trip(nested);
    // The checks below index up to terms()[2], so a wrong count must end the test here.
    ASSERT_EQ(copy.terms().size(), 3u);
    EXPECT_EQ(copy.terms()[0].kind, Predicate::Term::condition);
    EXPECT_EQ(copy.terms()[0].value, 0u);
    EXPECT_EQ(copy.can_mix(nested), Mixable::equal);
    // The inversion passed to add_predicate is kept on the inner predicate, and has to survive the
    // archive there.
    EXPECT_TRUE(copy.terms()[2].predicate->inverts_result);

    // Hostile nesting is refused rather than followed to the end of the stack.
    Predicate deep;
    // Each turn wraps the previous predicate in a new one, which leaves an empty predicate under
    // 100 levels.
    for (int i = 0; i < 100; ++i) {
        Predicate outer;
        outer.add_predicate(deep, false);
        deep = outer;
    }
    const std::vector<uint8_t> bytes = qxtest::message_bytes([&](QX::Encoder& e) { deep.encode(e); });
    // Decoded by hand because round_trip would report the error expected here as a failure.
    QX::ProtobufDecoder decoder(bytes.data(), bytes.data() + bytes.size());
    Predicate refused;
    refused.decode(decoder);
    EXPECT_TRUE(decoder.error());
}

TEST(DisplayListTransform, RewritesColours) {
    const float unset = QX::absent_component;
    struct Case {
        const char* name;
        Transform transform;
        Color input, expected;
    };
    Transform to_red, chain, only_space;
    // Without a source colour the term applies to every input. The first case turns
    // half-transparent blue into half-transparent red, so the input's opacity is kept although the
    // target is opaque.
    to_red.add_color_to(qxtest::fill_rgba(1, 0, 0));
    // Terms run in the order they were added, each on the result of the one before: red becomes
    // green, then green becomes blue. With the two swapped, red would stop at green.
    chain.add_color_from_to(qxtest::fill_rgba(1, 0, 0), qxtest::fill_rgba(0, 1, 0));
    chain.add_color_from_to(qxtest::fill_rgba(0, 1, 0), qxtest::fill_rgba(0, 0, 1));
    // An absent first component makes this target carry only a colour space. The zeros in green
    // and blue are not taken over: the gray input is expected to come out converted, not black.
    Color linear_unset = qxtest::fill_rgba(unset, 0, 0);
    linear_unset.space = QX::srgb_linear_space;
    only_space.add_color_from_to(qxtest::fill_rgba(0.5f, 0.5f, 0.5f), linear_unset);
    Color gray_linear = qxtest::fill_rgba(0.5f, 0.5f, 0.5f);
    gray_linear.space = QX::srgb_space;
    // The expected value is computed by convert itself, about 0.214 per component for 0.5, because
    // the comparison below is exact and a rounded literal would fail it.
    gray_linear.convert(QX::srgb_linear_space, 0);
    Color gray = qxtest::fill_rgba(0.5f, 0.5f, 0.5f);
    gray.space = QX::srgb_space;
    const Case cases[] = {
        {"every colour", to_red, qxtest::fill_rgba(0, 0, 1, 0.5f), qxtest::fill_rgba(1, 0, 0, 0.5f)},
        {"chained", chain, qxtest::fill_rgba(1, 0, 0), qxtest::fill_rgba(0, 0, 1)},
        {"unmatched", chain, qxtest::fill_rgba(0.2f, 0.2f, 0.2f), qxtest::fill_rgba(0.2f, 0.2f, 0.2f)},
        {"space only", only_space, gray, gray_linear},
    };
    for (const Case& c : cases) {
        // apply_to_color rewrites its argument, so it works on a copy of the constant case.
        Color color = c.input;
        c.transform.apply_to_color(color);
        EXPECT_TRUE(color == c.expected) << c.name << ": " << float(color.r) << " " << float(color.g) << " "
                                         << float(color.b) << " " << float(color.a);
    }
    EXPECT_EQ(round_trip(chain).can_mix(chain), Mixable::equal);
    EXPECT_EQ(chain.can_mix(to_red), Mixable::none);

    // Applied to contents, every colour item of the tree changes.
    Builder builder;
    builder.reset_contents();
    QX::Heap& heap = builder.contents()->heap;
    // One item sits inside a layer and the other directly in the root, so the transform has to
    // descend into layers to pass.
    QX::DisplayList::Layer* group = builder.make_layer(0);
    group->append_item(colour_item(heap, qxtest::fill_rgba(0, 1, 0)));
    builder.contents()->root.append_item(heap.emplace<LayerItem>(1.0f, BlendMode::source_over, group));
    builder.contents()->root.append_item(colour_item(heap, qxtest::fill_rgba(0, 0, 1)));
    builder.contents()->apply_transform(to_red);
    Predicate red;
    red.add_color(qxtest::fill_rgba(1, 0, 0));
    // Following next visits only the items of the root. The layer item answers for its content, so
    // the rewritten item inside it is covered as well.
    for (const Item* item = builder.contents()->root.items; item; item = item->next) EXPECT_TRUE(item->matches(red));
}

TEST(DisplayListTransform, ShiftsGlyphsByTheirChangeOfWidth) {
    // Three glyphs, the first and last narrower by 0.1 and 0.3 em.
    const float old_advances[] = {0.6f, 0.5f, 0.7f}, new_advances[] = {0.5f, 0.5f, 0.4f};
    // The advances shrink by d = {0.1, 0, 0.3}, 0.4 in total. Unpacked, a glyph moves by its own
    // d, halved for centre. Packed, it moves left by the d of the glyphs before it, {0, -0.1,
    // -0.1}, and the whole run then moves right by 0.2 for centre or 0.4 for right, giving {0.2,
    // 0.1, 0.1} and {0.4, 0.3, 0.3}.
    struct Case {
        const char* name;
        uint32_t flags;
        float shift[3];
    } cases[] = {
        {"no alignment", 0, {0, 0, 0}},
        {"centre", Transform::align_center, {0.05f, 0, 0.15f}},
        {"right", Transform::align_right, {0.1f, 0, 0.3f}},
        {"centre wins over right", Transform::align_center | Transform::align_right, {0.05f, 0, 0.15f}},
        {"packed from the left", Transform::pack_runs, {0, -0.1f, -0.1f}},
        {"packed about the centre", Transform::pack_runs | Transform::align_center, {0.2f, 0.1f, 0.1f}},
        {"packed to the right", Transform::pack_runs | Transform::align_right, {0.4f, 0.3f, 0.3f}},
    };
    for (const Case& c : cases) {
        // The x values are running sums of the old advances: 0, 0.6, 0.6 + 0.5. They are set up
        // anew for each case because shift_positions changes them in place. The y of 2 shows that
        // only x moves.
        QX::Point2f positions[] = {{0, 2}, {0.6f, 2}, {1.1f, 2}};
        Transform::shift_positions(old_advances, new_advances, c.flags, positions, 3);
        const float start[] = {0, 0.6f, 1.1f};
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(positions[i].x - start[i], c.shift[i], 1e-6f) << c.name << " glyph " << i;
            EXPECT_EQ(positions[i].y, 2) << c.name;
        }
    }
}

TEST(DisplayListTransform, FontMixTerms) {
    const auto sans = QX::gx_font_create_with_name("DejaVu Sans");
    const auto serif = QX::gx_font_create_with_name("DejaVu Serif");
    // Both fonts are dereferenced just below, so a failed lookup has to end the test here.
    ASSERT_TRUE(sans && serif);
    auto shared = [](const GXFont& font) { return QX::refcounted_ptr<QX::Font>::adopt(new QX::Font(font)); };
    // a and b are separate objects around the same face. Comparing pointers therefore tells which
    // of the two a transform returned, while their glyph widths agree.
    const auto a = shared(*sans), b = shared(*sans), other_face = shared(*serif);
    const uint16_t glyphs[] = {36, 37};

    // The cases hold bare pointers; a, b and other_face above own the fonts and outlive the table.
    struct Case {
        const char* name;
        const QX::Font* run_font;
        const QX::Font* toward;
        float amount;
        uint32_t flags;
        const QX::Font* expected;
    } cases[] = {
        // The mixer's answer replaces the font even when nothing moves.
        {"amount 0 keeps the run's own face", a.get(), b.get(), 0, 0, a.get()},
        {"all the way gives the target", a.get(), b.get(), 1, Transform::pack_runs, b.get()},
        {"another face cannot be mixed", a.get(), other_face.get(), 0.5f, Transform::align_center, a.get()},
    };
    for (const Case& c : cases) {
        Transform transform;
        transform.add_font_mix_to(c.toward, c.amount, c.flags);
        QX::refcounted_ptr<const QX::Font> font(c.run_font);
        QX::Point2f positions[] = {{0, 0}, {0.7f, 0}};
        transform.apply_to_font(font, glyphs, positions, 2);
        EXPECT_EQ(font.get(), c.expected) << c.name;
        // One face has one set of advances in em units, so its glyphs stay put.
        EXPECT_EQ(positions[0].x, 0) << c.name;
        // An exact comparison works because equal advances give a shift of zero, even with
        // pack_runs or align_center set.
        EXPECT_EQ(positions[1].x, 0.7f) << c.name;
    }

    // The first two differ in font object and amount but share a face and flags, so they can be
    // mixed. The third differs from the first only in its flags, and that alone rules mixing out.
    Transform centred, centred_too, packed;
    centred.add_font_mix_to(a.get(), 0.25f, Transform::align_center);
    centred_too.add_font_mix_to(b.get(), 0.75f, Transform::align_center);
    packed.add_font_mix_to(a.get(), 0.25f, Transform::pack_runs);
    EXPECT_EQ(centred.can_mix(centred_too), Mixable::mixable);
    EXPECT_EQ(centred.can_mix(centred), Mixable::equal);
    EXPECT_EQ(centred.can_mix(packed), Mixable::none);
    // mix works in place, so it gets a copy; centred must keep its amount of 0.25 for the archive
    // check below. Halfway from 0.25 to 0.75 is 0.5.
    Transform mixed = centred;
    mixed.mix(centred_too, 0.5f);
    EXPECT_FLOAT_EQ(mixed.terms()[0].amount, 0.5f);
    EXPECT_EQ(mixed.terms()[0].flags, Transform::align_center);
    // A copy holds its own reference to the font.
    const uint32_t held = a->retain_count();
    {
        const Transform copy = centred;
        EXPECT_EQ(a->retain_count(), held + 1);
    }
    EXPECT_EQ(a->retain_count(), held);

    // The archive names the font by its entry: without one the message cannot be written.
    EXPECT_TRUE(qxtest::message_bytes([&](QX::Encoder& e) { centred.encode(e); }).empty());
    // prepare_encode has to run first and on the same encoder, since it supplies the font entry
    // that encode then refers to.
    const std::vector<uint8_t> bytes = qxtest::message_bytes([&](QX::Encoder& e) {
        centred.prepare_encode(e);
        centred.encode(e);
    });
    ASSERT_FALSE(bytes.empty());
    QX::ProtobufDecoder decoder(bytes.data(), bytes.data() + bytes.size());
    Transform back;
    back.decode(decoder);
    EXPECT_FALSE(decoder.error());
    ASSERT_EQ(back.terms().size(), 1u);
    EXPECT_EQ(back.terms()[0].kind, Transform::Term::font_mix);
    EXPECT_FLOAT_EQ(back.terms()[0].amount, 0.25f);
    EXPECT_EQ(back.terms()[0].flags, Transform::align_center);
}

TEST(DisplayListCachedTransform, SharesRewrittenCopies) {
    Builder builder;
    builder.reset_contents();
    QX::Heap& heap = builder.contents()->heap;
    const AffineTransform shift{1, 0, 0, 1, 5, 0};
    CachedTransform cached(builder, shift, nullptr);
    const AffineTransform source{2, 0, 0, 2, 0, 0};
    // Equal in value but at another address: getting the same pointer back shows that matrices are
    // looked up by value.
    const AffineTransform same_value = source;
    const AffineTransform* first = cached.transform_ctm(&source);
    EXPECT_EQ(cached.transform_ctm(&same_value), first);
    // The shift is applied after the source matrix: x goes to 2x and then to 2x + 5. In the other
    // order the offset would be scaled too and come out as 10.
    EXPECT_EQ(*first, (AffineTransform{2, 0, 0, 2, 5, 0}));
    // A null matrix counts as the identity, so the result is the shift alone.
    EXPECT_EQ(*cached.transform_ctm(nullptr), shift);

    // Makes a clip of width w and height 10 at the origin; a width of 0 gives one that lets
    // nothing through.
    auto clip = [&](float w) {
        return heap.emplace<GenericClip<Primitive>>(heap, Primitive{{0, 0}, {w, 10}}, 1.0f, QX::ClipMode::normal,
                                                    &AffineTransform::identity());
    };
    const ClipNode* list = heap.emplace<ClipNode>(clip(10), nullptr);
    const ClipNode* copied = cached.transform_clip(list, false);
    EXPECT_EQ(cached.transform_clip(list, false), copied);
    // Two null results would also pass the equality above, so this is needed before copied is
    // dereferenced.
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->bounds, Rect(5, 0, 10, 10));
    // Another list sharing the same clip reuses its rewritten copy.
    const ClipNode* sharing = heap.emplace<ClipNode>(list->clip(), nullptr);
    EXPECT_EQ(cached.transform_clip(sharing, false)->clip(), copied->clip());

    // An optimising builder leaves out clips under a chain that already shows nothing.
    Builder optimizing;
    optimizing.set_optimized(true);
    optimizing.reset_contents();
    const ClipNode* closed = optimizing.contents()->heap.emplace<ClipNode>(clip(0), nullptr);
    CachedTransform clipped(optimizing, AffineTransform{}, closed);
    // With true the copy would be added to the chain given to the constructor. That chain is
    // already closed, so its own node comes back. With false the chain plays no part and the clip
    // is copied in full.
    EXPECT_EQ(clipped.transform_clip(list, true), closed);
    EXPECT_EQ(clipped.transform_clip(list, false)->clip()->bounds, Rect(0, 0, 10, 10));
}

TEST(DisplayListCachedTransform, CropGenerations) {
    Builder builder;
    builder.set_optimized(true);
    builder.reset_contents();
    State& state = builder.state();
    builder.set_crop(Rect(0, 0, 100, 100));
    // Called for its side effect: it computes the crop and stores the generation it belongs to in
    // the state, which is read on the next line.
    builder.crop_bounds(state);
    const uint32_t generation = state.crop_generation;
    // Setting an equal crop again must not start a new generation, or crops cached in states would
    // be recomputed for nothing.
    builder.set_crop(Rect(0, 0, 100, 100));
    EXPECT_EQ(*builder.crop_bounds(state), Rect(0, 0, 100, 100));
    EXPECT_EQ(state.crop_generation, generation);
    // A clip makes the cached crop stale; the recomputed one is limited by the clip.
    state.clip(builder, Primitive{{10, 10}, {20, 20}}, 1, QX::ClipMode::normal);
    EXPECT_EQ(state.crop_generation, State::stale_generation);
    // The clip spans 10 to 30 on both axes and lies wholly inside the crop of 0 to 100, so their
    // intersection is the clip itself.
    EXPECT_EQ(*builder.crop_bounds(state), Rect(10, 10, 20, 20));
    // A layer begun under the clip crops to it, in a generation of its own.
    Builder::LayerState* layer = builder.begin_layer(state, 0);
    EXPECT_GT(layer->crop_generation, generation);
    EXPECT_EQ(layer->crop, Rect(10, 10, 20, 20));
    builder.save(*layer);
    builder.state().translate(10, 10);
    // The crop is given in the coordinates of the current transform: after moving by (10, 10), the
    // corner at (10, 10) reads as (0, 0), and the size stays 20 by 20.
    EXPECT_EQ(*builder.crop_bounds(builder.state()), Rect(0, 0, 20, 20));
    builder.end_layer(builder.state());
    builder.restore(true);
    builder.move_contents()->release();
}

TEST(DisplayListBuilder, ReRecordingThroughAPredicate) {
    Builder source;
    source.reset_contents();
    QX::Heap& heap = source.contents()->heap;
    source.contents()->root.append_item(colour_item(heap, qxtest::fill_rgba(1, 0, 0), 0));
    source.contents()->root.append_item(colour_item(heap, qxtest::fill_rgba(0, 0, 1), 20));
    // The caller owns the contents once they are moved out, hence the release at the end, after
    // both passes have drawn from them.
    Contents* recorded = source.move_contents();

    Predicate red;
    red.add_color(qxtest::fill_rgba(1, 0, 0));
    // The same predicate runs plain and inverted, so each pass should keep exactly the item the
    // other drops.
    for (bool invert : {false, true}) {
        Builder target;
        target.reset_contents();
        const InvertiblePredicate selection{red, invert};
        target.draw(*recorded, target.state(), 1, &selection);
        const Item* only = target.contents()->root.items;
        ASSERT_NE(only, nullptr);
        EXPECT_EQ(only->next, nullptr);
        // The position identifies the survivor: red was recorded at x = 0 and blue at x = 20.
        EXPECT_EQ(only->bounds(0).origin.x, invert ? 20 : 0);
    }
    recorded->release();
}
