// Styles on the drawing state: colour functions and their chains, the shadow's bounds,
// the archive form of style chains (and its refusal of broken input), and how the style
// chains of two recordings pair up and mix, read through the printed in-between.

#include "FillColorSupport.h"
#include "animation/Transition.h"
#include "base/ProtobufDecoder.h"
#include "base/SexpString.h"
#include "displaylist/Builder.h"
#include "displaylist/CachedTransform.h"
#include "displaylist/DisplayListArchive.h"
#include "displaylist/fills/FillData.h"
#include "displaylist/interpolation/Apply.h"
#include "displaylist/interpolation/Matching.h"
#include "displaylist/items/GenericClip.h"
#include "displaylist/items/GenericItem.h"
#include "displaylist/items/ItemFactory.h"
#include "displaylist/styles/ColorStyles.h"
#include "displaylist/styles/GeometryStyles.h"
#include "displaylist/styles/ShadowStyle.h"
#include "displaylist/styles/StyleCodec.h"

#include "StyleTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace QX::DisplayList;
using namespace qxstyle;
using QX::ColorMatrix;
using QX::ColorMatrixFn;
using QX::Mixable;
using QX::Rect;
using QX::Fill::Color;
namespace CS = QX::ColorStyle;

namespace {

QX::Coverage::Primitive style_rect(const Rect& r) {
    QX::Coverage::Primitive p;
    p.kind = QX::Coverage::Primitive::rect;
    p.origin = r.origin;
    p.size = r.size;
    return p;
}

// The item takes its styles and clips from the state when it is drawn, so whatever a test adds
// must be on the state before this call. The transform is copied into the contents' heap, where
// the recorded item can keep using it.
void draw_style_rect(QX::DisplayList::Builder& builder, const Rect& r, const Color& fill = qxtest::fill_rgba(1, 0, 0)) {
    State& state = builder.state();
    ItemFactory factory{
        builder.contents()->heap, state.copy_ctm(builder.contents()->heap), 1.0f, QX::BlendMode::source_over, {}};
    // The factory holds only a pointer to this local, so it must stay alive until the factory has
    // been called.
    const QX::FillData data{fill};
    factory.fill = &data;
    factory(style_rect(r));
    builder.draw(factory.result, state);
}

using AddStyles = std::function<void(QX::DisplayList::Builder&, State&)>;

// One rectangle drawn under the styles the function adds.
Contents* record_styled(const AddStyles& add, bool optimized = false, const Rect& r = Rect(0, 0, 10, 10)) {
    // The optimising mode is set before the contents are reset and before a style is added, since
    // it decides whether styles are folded away or kept. The caller owns the returned contents and
    // has to release them.
    QX::DisplayList::Builder builder;
    builder.set_optimized(optimized);
    builder.reset_contents();
    add(builder, builder.state());
    draw_style_rect(builder, r);
    return builder.move_contents();
}

// Null contents print as an empty string, so callers can search the text without checking first.
std::string print_styled(const Contents* contents) {
    QX::SexpString sexp;
    if (contents) contents->print(sexp);
    return sexp.text();
}

// The matrix is asked of the first node but stands for the whole chain hanging from it, which is
// how the chain tests below see the effect of order.
QX::half4 apply(const ColorMatrixFn& fn, QX::half4 c, unsigned flags = 0) {
    ColorMatrix m;
    fn.color_matrix(m, std::nullopt, 0, flags);
    return m.apply(c);
}

QX::half4 style_h4(float r, float g, float b, float a) { return {QX::half(r), QX::half(g), QX::half(b), QX::half(a)}; }

// Halves between 0.5 and 1 lie about 0.0005 apart, so the tolerance leaves room for a few
// roundings in the matrix and its result.
void expect_near(QX::half4 got, QX::half4 want, const std::string& what) {
    EXPECT_NEAR(float(got.r), float(want.r), 2e-3f) << what;
    EXPECT_NEAR(float(got.g), float(want.g), 2e-3f) << what;
    EXPECT_NEAR(float(got.b), float(want.b), 2e-3f) << what;
    EXPECT_NEAR(float(got.a), float(want.a), 2e-3f) << what;
}

} // namespace

TEST(ColorFunctions, MatricesOfEachFunction) {
    struct Case {
        const char* what;
        std::function<QX::half4(QX::half4)> apply;
        QX::half4 in, out;
    };
    // The function is captured by value, so the returned callable stays valid inside the table;
    // the matrix node is built afresh on each call.
    const auto through = [](auto function) {
        return [function](QX::half4 c) { return apply(CS::MatrixFn<decltype(function)>(function), c); };
    };
    CS::ColorMultiply multiply;
    multiply.value.color = qxtest::fill_rgba(0.5f, 1, 0.25f, 1);
    // Alpha multiply takes the colour from its own value and only scales the alpha: opaque red in,
    // with blue at alpha 0.5, gives blue at alpha 1 × 0.5.
    CS::AlphaMultiply alpha_multiply;
    alpha_multiply.value.color = qxtest::fill_rgba(0, 0, 1, 0.5f);
    CS::ColorMonochrome mono;
    mono.value.color = qxtest::fill_rgba(1, 0, 0, 1);
    mono.amount = 1;
    // The greys follow the usual luminance weights: pure red has 0.2126, and pure green turns into
    // an alpha of 0.7152. Brightness is added to the colour without regard to alpha, so 0.5 + 0.25
    // = 0.75 even at alpha 0.5. Invert is 1 - c, which takes 0.25 to 0.75.
    const Case cases[] = {
        {"saturation 0 is grey", through(CS::Saturation(0)), style_h4(1, 0, 0, 1),
         style_h4(0.2126f, 0.2126f, 0.2126f, 1)},
        {"saturation below 0 counts as 0", through(CS::Saturation(-3)), style_h4(1, 0, 0, 1),
         style_h4(0.2126f, 0.2126f, 0.2126f, 1)},
        {"contrast 0 is mid-grey", through(CS::Contrast(0)), style_h4(0.9f, 0.1f, 0.3f, 1),
         style_h4(0.5f, 0.5f, 0.5f, 1)},
        {"brightness adds to the colour", through(CS::Brightness(0.25f)), style_h4(0.5f, 0.5f, 0.5f, 0.5f),
         style_h4(0.75f, 0.75f, 0.75f, 0.5f)},
        {"invert 1", through(CS::ColorInvert(1)), style_h4(1, 0, 0.25f, 1), style_h4(0, 1, 0.75f, 1)},
        {"hue rotation 0 keeps the colour", through(CS::HueRotation(0)), style_h4(0.2f, 0.4f, 0.6f, 1),
         style_h4(0.2f, 0.4f, 0.6f, 1)},
        {"colour multiply", through(multiply), style_h4(1, 1, 1, 1), style_h4(0.5f, 1, 0.25f, 1)},
        {"alpha multiply", through(alpha_multiply), style_h4(1, 0, 0, 1), style_h4(0, 0, 1, 0.5f)},
        {"luminance to alpha", through(CS::LuminanceToAlpha()), style_h4(0, 1, 0, 1), style_h4(0, 0, 0, 0.7152f)},
    };
    for (const Case& c : cases) expect_near(c.apply(c.in), c.out, c.what);
    // Monochrome at full amount maps every colour onto the tint by its luminance.
    const QX::half4 grey = apply(CS::MatrixFn<CS::ColorMonochrome>(mono), style_h4(1, 1, 1, 1));
    // Only the lean of the result is checked: white through a red tint must have more red than
    // green.
    EXPECT_GT(float(grey.r), float(grey.g)) << "tinted toward red";
}

TEST(ColorFunctions, ChainsApplyTheirNodesInOrder) {
    // The heap holds the nodes and their next pointers are plain, so it has to outlive the chains
    // used here.
    QX::Heap heap(nullptr, 0, 0);
    // Brightness then contrast 0: everything ends mid-grey; the other way round it ends lighter.
    auto* brighten_first = heap.emplace<CS::MatrixFn<CS::Brightness>>(CS::Brightness(0.25f));
    // Traced for a channel of 0.1: brightness gives 0.35, and contrast 0 then pulls it to 0.5. In
    // the other order contrast gives 0.5 first and brightness lifts it to 0.75.
    brighten_first->next = heap.emplace<CS::MatrixFn<CS::Contrast>>(CS::Contrast(0));
    auto* contrast_first = heap.emplace<CS::MatrixFn<CS::Contrast>>(CS::Contrast(0));
    contrast_first->next = heap.emplace<CS::MatrixFn<CS::Brightness>>(CS::Brightness(0.25f));
    expect_near(apply(*brighten_first, style_h4(0.1f, 0.2f, 0.3f, 1)), style_h4(0.5f, 0.5f, 0.5f, 1),
                "brightness, contrast");
    expect_near(apply(*contrast_first, style_h4(0.1f, 0.2f, 0.3f, 1)), style_h4(0.75f, 0.75f, 0.75f, 1),
                "contrast, brightness");
    // A copy is a whole new chain.
    ColorMatrixFn* copy = brighten_first->copy(heap);
    ASSERT_NE(copy->next, nullptr);
    // The second node must be a new one too. If the copy shared it, a later change to the original
    // chain would show in the copy.
    EXPECT_NE(copy->next, brighten_first->next);
    expect_near(apply(*copy, style_h4(0.1f, 0.2f, 0.3f, 1)), style_h4(0.5f, 0.5f, 0.5f, 1), "copied chain");

    // Chain answers: every node for identity, any node for an offset, one node only for
    // an alpha multiply.
    const auto test = [](const ColorMatrixFn& fn, CS::Property p) {
        // The cast relies on both enums giving the same number to the same property, so a change
        // to one has to be made in the other.
        return fn.test(static_cast<ColorMatrixFn::Property>(p), 0);
    };
    // Each of these two nodes is neutral alone, so the chain as a whole may answer identity; one
    // node that changes something would be enough to deny it.
    auto* neutral = heap.emplace<CS::MatrixFn<CS::Saturation>>(CS::Saturation(1));
    neutral->next = heap.emplace<CS::MatrixFn<CS::HueRotation>>(CS::HueRotation(0));
    EXPECT_TRUE(test(*neutral, CS::identity));
    EXPECT_FALSE(test(*brighten_first, CS::identity));
    EXPECT_TRUE(test(*brighten_first, CS::color_offset));
    // Neither brightness nor contrast touches alpha, so the chain still keeps alpha although it
    // changes the colour.
    EXPECT_TRUE(test(*brighten_first, CS::alpha_identity));
    CS::AlphaMultiply tint;
    auto* alone = heap.emplace<CS::MatrixFn<CS::AlphaMultiply>>(tint);
    EXPECT_TRUE(test(*alone, CS::alpha_multiply));
    // Hue rotation by 0 changes nothing, yet its mere presence ends the alpha-multiply answer,
    // because that answer is given only for a chain of one node.
    alone->next = heap.emplace<CS::MatrixFn<CS::HueRotation>>(CS::HueRotation(0));
    EXPECT_FALSE(test(*alone, CS::alpha_multiply));
}

TEST(ColorFunctions, NeutralValuesAnswerIdentity) {
    struct Case {
        const char* what;
        bool identity;
        bool color_offset;
        std::function<bool(CS::Property)> test;
    };
    const auto of = [](auto f) { return [f](CS::Property p) { return f.test(p, 0); }; };
    // The first of these keeps its default amount, which the table treats as 0; only the second is
    // set to 1.
    CS::ColorMonochrome mono_zero, mono_full;
    mono_full.amount = 1;
    CS::ColorMultiply white;
    // A true color_offset means the function adds a constant. Contrast 2 maps c to 2c - 0.5 and
    // invert 1 maps it to 1 - c, so both have one, while hue and saturation only mix channels. The
    // two answers are independent: monochrome 0 gives true for both, and a multiply by white gives
    // false for both.
    const Case cases[] = {
        {"hue 0", true, false, of(CS::HueRotation(0))},
        {"hue 1", false, false, of(CS::HueRotation(1))},
        {"saturation 1", true, false, of(CS::Saturation(1))},
        {"saturation 0.5", false, false, of(CS::Saturation(0.5f))},
        {"brightness 0", true, false, of(CS::Brightness(0))},
        {"brightness 0.1", false, true, of(CS::Brightness(0.1f))},
        {"contrast 1", true, false, of(CS::Contrast(1))},
        {"contrast 2", false, true, of(CS::Contrast(2))},
        {"invert 0", true, false, of(CS::ColorInvert(0))},
        {"invert 1", false, true, of(CS::ColorInvert(1))},
        {"monochrome 0", true, true, of(mono_zero)},
        {"monochrome 1", false, true, of(mono_full)},
        {"multiply by white is kept", false, false, of(white)},
        {"luminance to alpha", false, false, of(CS::LuminanceToAlpha())},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.test(CS::identity), c.identity) << c.what;
        EXPECT_EQ(c.test(CS::color_offset), c.color_offset) << c.what;
    }
}

TEST(GeometryStyles, MatricesAboutTheirAnchors) {
    struct Case {
        const char* what;
        QX::AffineTransform m;
        QX::Point2f in, out;
    };
    // Points are mapped as x' = a·x + c·y + tx and y' = b·x + d·y + ty, so a and b are the image
    // of the x axis.
    const auto map = [](const QX::AffineTransform& m, QX::Point2f p) {
        return QX::Point2f{float(m.a * p.x + m.c * p.y + m.tx), float(m.b * p.x + m.d * p.y + m.ty)};
    };
    // The point (11, 0) lies 1 to the right of the anchor (10, 0), and a quarter turn puts it 1
    // along positive y, at (10, 1). Scaling (2, 2) by 2 and 3 about (1, 1) gives 1 + 1·2 = 3 and 1
    // + 1·3 = 4.
    const Case cases[] = {
        {"rotation keeps its anchor", QX::GeometryStyle::Rotation{M_PI / 2, {10, 0}}.matrix(), {10, 0}, {10, 0}},
        {"rotation by a quarter turn", QX::GeometryStyle::Rotation{M_PI / 2, {10, 0}}.matrix(), {11, 0}, {10, 1}},
        {"scale keeps its anchor", QX::GeometryStyle::Scale{{2, 3}, {1, 1}}.matrix(), {1, 1}, {1, 1}},
        {"scale about the anchor", QX::GeometryStyle::Scale{{2, 3}, {1, 1}}.matrix(), {2, 2}, {3, 4}},
        {"translation", QX::GeometryStyle::Translation{{4, -2}}.matrix(), {1, 1}, {5, -1}},
    };
    for (const Case& c : cases) {
        const QX::Point2f got = map(c.m, c.in);
        EXPECT_NEAR(got.x, c.out.x, 1e-5f) << c.what;
        EXPECT_NEAR(got.y, c.out.y, 1e-5f) << c.what;
    }
    // Alone, a rotation turns back to 0 about the same anchor.
    QX::GeometryStyle::Rotation r{1, {3, 4}};
    // A null partner means there is nothing on the other side, so the angle goes toward 0: 1 × (1
    // - 0.25) = 0.75. The anchor stays where it is, or the item would drift while it turns back.
    r.mix(nullptr, 0.25f);
    EXPECT_DOUBLE_EQ(r.angle, 0.75);
    EXPECT_EQ(r.anchor, (QX::Point2f{3, 4}));
}

TEST(GeometryStyles, MoveTheItemInTheStyleSpace) {
    // Added under a scale of 2, a translation by (5, 0) moves the item by 10 device units.
    const AddStyles move = [](QX::DisplayList::Builder& b, State& s) {
        // The scale comes first because the style keeps the transform it was added under; 5 style
        // units are then 10 device units.
        s.scale(2, 2);
        s.add_geometry_style(b, QX::GeometryStyle::Translation{{5, 0}});
    };
    for (const bool optimized : {false, true}) {
        Contents* contents = record_styled(move, optimized);
        // The 10-unit rectangle is 20 wide after the scale and starts at 10 after the move. The
        // bounds have to agree in both modes, whichever way the move is stored.
        EXPECT_EQ(contents->root.bounds(), Rect(10, 0, 20, 20)) << print_styled(contents);
        const std::string text = print_styled(contents);
        // The plain builder keeps the translation as a style in the print, while the optimising
        // one has folded it into the item, so no geometry style may appear.
        EXPECT_EQ(text.find("(geometry") != std::string::npos, !optimized) << text;
        contents->release();
    }
    // An optimising builder adds no geometry style that leaves everything in place.
    QX::DisplayList::Builder builder;
    builder.set_optimized(true);
    builder.reset_contents();
    // A rotation by 0 and a scale by 1 are neutral about whatever anchor they carry, so the anchor
    // (5, 5) must not keep them in the chain.
    builder.state().add_geometry_style(builder, QX::GeometryStyle::Rotation{0, {5, 5}});
    builder.state().add_geometry_style(builder, QX::GeometryStyle::Scale{{1, 1}, {5, 5}});
    builder.state().add_geometry_style(builder, QX::GeometryStyle::Translation{});
    EXPECT_EQ(builder.state().style_chain, nullptr);
}

TEST(ShadowStyle, Bounds) {
    QX::Heap heap(nullptr, 0, 0);
    auto* item = heap.emplace<PrimitiveColorItem>(heap, style_rect(Rect(0, 0, 10, 10)), qxtest::fill_rgba(1, 0, 0),
                                                  &QX::AffineTransform::identity(), 1.0f, QX::BlendMode::source_over);
    // This maps (x, y) to (-y, x), so the offset (3, 0) becomes (0, 3).
    const QX::AffineTransform quarter_turn{0, 1, -1, 0, 0, 0};
    struct Case {
        float radius;
        QX::Point2f offset;
        uint32_t flags;
        const QX::AffineTransform* transform;
        Rect bounds;
    };
    // In the first case the shadow's box is 2 to 12, widened by 14 to -12 to 26, which is 38 wide
    // and covers the item. In the second, 0 to 10 and 20 to 30 join to 30 wide. With the only flag
    // the item's own box is left out.
    const Case cases[] = {
        {5, {2, 2}, 0, &QX::AffineTransform::identity(), Rect(-12, -12, 38, 38)},
        {0, {20, 0}, 0, &QX::AffineTransform::identity(), Rect(0, 0, 30, 10)},
        {0, {20, 0}, ShadowStyle::only, &QX::AffineTransform::identity(), Rect(20, 0, 10, 10)},
        // The offset is in the style's space: (3, 0) under a quarter turn moves down by 3.
        {0, {3, 0}, ShadowStyle::only, &quarter_turn, Rect(0, 3, 10, 10)},
    };
    for (const Case& c : cases) {
        ShadowStyle shadow(c.radius, 0.5f, c.offset, qxtest::fill_rgba(0, 0, 0, 0.5f), QX::BlendMode::source_over,
                           c.flags);
        // The shadow keeps a pointer to the transform and needs it before its bounds are asked
        // for, because the offset is mapped through it.
        shadow.transform = c.transform;
        EXPECT_EQ(shadow.bounds(nullptr, *item, 0), c.bounds) << c.radius << " " << c.offset.x;
    }
}

TEST(ShadowStyle, InvisibleShadowLeavesTheItemAlone) {
    const Color clear = qxtest::fill_rgba(0, 0, 0, 0);
    for (const uint32_t flags : {0u, uint32_t(ShadowStyle::only)}) {
        Contents* contents = record_styled(
            [&](QX::DisplayList::Builder& b, State& s) {
                s.add_shadow(b, 4, 0.5f, {2, 2}, clear, QX::BlendMode::source_over, flags);
            },
            true);
        const std::string text = print_styled(contents);
        // With the only flag the shadow was to replace the item, so a clear shadow leaves no draw
        // at all. Without it the rectangle must remain, with no trace of the shadow in the print.
        if (flags & ShadowStyle::only) {
            EXPECT_EQ(text.find("(draw"), std::string::npos) << text;
        } else {
            EXPECT_NE(text.find("(rect \"0 0 10 10\")"), std::string::npos) << text;
            EXPECT_EQ(text.find("shadow"), std::string::npos) << text;
        }
        // Nothing may have been recorded, so the contents are checked for null before the release.
        if (contents) contents->release();
    }
}

TEST(ColorStyles, OptimisingBuilderFoldsIntoTheColour) {
    struct Case {
        const char* what;
        AddStyles add;
        const char* expected; // the drawn colour
    };
    ColorMatrix swap;
    // Each row gives one output channel from r, g, b, a and a constant: red is read from blue,
    // blue from red, and green and alpha from themselves. The red rectangle therefore becomes
    // blue.
    const float rows[20] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    swap.set_color_matrix(rows);
    const Case cases[] = {
        {"colour matrix swapping red and blue",
         [&](QX::DisplayList::Builder& b, State& s) { s.add_color_matrix_style(b, swap, 0); }, "rgb(0, 0, 1)"},
        {"invert", [](QX::DisplayList::Builder& b, State& s) { s.add_color_style(b, CS::ColorInvert(1), 0); },
         "rgb(0, 1, 1)"},
        // Newest first: the invert applies before the grey.
        {"invert then saturation 0",
         [](QX::DisplayList::Builder& b, State& s) {
             // The style added last is applied first, so red is inverted to cyan. Its luminance is
             // 0.7152 + 0.0722 = 0.7874, which prints as 0.787598, the nearest half.
             s.add_color_style(b, CS::Saturation(0), 0);
             s.add_color_style(b, CS::ColorInvert(1), 0);
         },
         "rgb(0.787598, 0.787598, 0.787598)"},
    };
    for (const Case& c : cases) {
        Contents* contents = record_styled(c.add, true);
        const std::string text = print_styled(contents);
        EXPECT_NE(text.find(c.expected), std::string::npos) << c.what << "\n" << text;
        // The colour alone would not prove the folding; the print must also have no styles part,
        // which shows that the effect now lives in the fill.
        EXPECT_EQ(text.find("styles"), std::string::npos) << c.what << "\n" << text;
        contents->release();
    }
    // A function that takes all alpha leaves nothing to draw.
    CS::ColorMultiply transparent;
    // An alpha of 0 makes the folded colour fully clear, so the optimising builder can drop the
    // item and the print has no draw.
    transparent.value.color = qxtest::fill_rgba(1, 1, 1, 0);
    Contents* emptied =
        record_styled([&](QX::DisplayList::Builder& b, State& s) { s.add_color_style(b, transparent, 0); }, true);
    EXPECT_EQ(print_styled(emptied).find("(draw"), std::string::npos) << print_styled(emptied);
    emptied->release();
    // An optimising builder adds no style that changes nothing; a plain one keeps it.
    const AddStyles neutral = [](QX::DisplayList::Builder& b, State& s) { s.add_color_style(b, CS::Brightness(0), 0); };
    QX::DisplayList::Builder optimizing;
    optimizing.set_optimized(true);
    optimizing.reset_contents();
    neutral(optimizing, optimizing.state());
    EXPECT_EQ(optimizing.state().style_chain, nullptr);
    QX::DisplayList::Builder plain;
    plain.reset_contents();
    neutral(plain, plain.state());
    EXPECT_NE(plain.state().style_chain, nullptr);
}

namespace {

// Every style kind the drawing state adds, each with values away from its defaults.
void add_every_kind(QX::DisplayList::Builder& b, State& s) {
    CS::ColorMultiply multiply;
    multiply.value.color = qxtest::fill_rgba(0.5f, 0.25f, 1, 0.75f);
    CS::AlphaMultiply alpha_multiply;
    alpha_multiply.value.color = qxtest::fill_rgba(0, 1, 0, 0.5f);
    CS::ColorMonochrome mono;
    mono.value.color = qxtest::fill_rgba(0.2f, 0.4f, 0.6f, 1);
    mono.amount = 0.75f;
    mono.bias = 0.125f;
    // The shadow is added first, so it is the oldest style and ends up last when the chain is
    // walked from its head.
    s.add_shadow(b, 3, 0.25f, {2, -4}, qxtest::fill_rgba(0, 0, 0, 0.5f), QX::BlendMode::multiply,
                 ShadowStyle::above | ShadowStyle::inverse | ShadowStyle::dither | ShadowStyle::knock_out);
    // Scaling between the styles gives the chain two different transforms: the shadow keeps the
    // unscaled one and the thirteen styles after it carry the scale of 2. A reader that used one
    // transform for the whole chain would print differently.
    s.scale(2, 2);
    // The flags vary from style to style, so a flag lost or carried over to a neighbour shows up
    // in the prints.
    s.add_color_style(b, multiply, CS::linear_flag);
    s.add_color_style(b, alpha_multiply, CS::premultiplied_flag);
    s.add_color_style(b, CS::HueRotation(0.5f), 0);
    s.add_color_style(b, CS::Saturation(0.25f), CS::non_linear_flag);
    s.add_color_style(b, CS::Brightness(0.125f), 0);
    s.add_color_style(b, CS::Contrast(1.5f), 0);
    s.add_color_style(b, CS::LuminanceToAlpha(), 0);
    s.add_color_style(b, mono, 0);
    s.add_color_style(b, CS::ColorInvert(0.5f), CS::linear_flag | CS::premultiplied_flag);
    s.add_geometry_style(b, QX::GeometryStyle::Rotation{0.5, {5, 0}});
    s.add_geometry_style(b, QX::GeometryStyle::Scale{{2, 3}, {1, 1}});
    s.add_geometry_style(b, QX::GeometryStyle::Translation{{4, -2}});
    s.add_geometry_style(b, QX::GeometryStyle::Affine{{1, 0.5, 0, 1, 3, 0}});
}

} // namespace

TEST(StyleCodec, ChainsRoundTripPrintingEqual) {
    QX::DisplayList::Builder builder;
    builder.reset_contents();
    add_every_kind(builder, builder.state());
    // The state points at the newest style, so the first print belongs to the last style added and
    // the last print to the shadow.
    const Style* chain = builder.state().style_chain;
    const std::vector<uint8_t> bytes = chain_bytes(chain);
    ASSERT_FALSE(bytes.empty());
    const std::vector<std::string> written = chain_prints(chain);
    // One shadow, nine colour functions and four geometry styles make 14.
    ASSERT_EQ(written.size(), 14u);
    // The chain is decoded into separate contents, so the two chains share no pointers and are
    // compared by their prints, in order.
    EXPECT_EQ(read_back(bytes), written);
    // The shadow keeps its flags, midpoint and blend; the newer styles the scaled transform.
    EXPECT_NE(written.back().find("(midpoint 0.25)"), std::string::npos) << written.back();
    EXPECT_NE(written.back().find("(flags above inverse dither)"), std::string::npos) << written.back();
    EXPECT_NE(written.front().find("(CTM [2 0; 0 2; 0 0])"), std::string::npos) << written.front();

    // A colour-matrix style reads back as the colour-matrix filter it is archived as.
    ColorMatrix m;
    m.set_saturate(0.5f);
    // This goes on top of the 14 styles already in the chain, so 15 are read back and the new one
    // comes first.
    builder.state().add_color_matrix_style(builder, m, CS::linear_flag);
    const Style* matrix_style = builder.state().style_chain;
    QX::ProtobufEncoder one;
    encode_style_chain(one, matrix_style);
    auto data = one.take_data();
    const std::vector<uint8_t> matrix_bytes(data->bytes.get(), data->bytes.get() + data->size);
    const std::vector<std::string> read = read_back(matrix_bytes);
    ASSERT_EQ(read.size(), 15u);
    // Searching backwards from position 0 matches only at the very start, so this asks whether the
    // print begins with the filter form.
    EXPECT_EQ(read.front().rfind("(filter\n", 0), 0u) << read.front();
    EXPECT_NE(read.front().find("linear"), std::string::npos) << read.front();
    // Re-archiving the filter form gives the same bytes.
    EXPECT_EQ(chain_bytes(builder.state().style_chain), matrix_bytes);

    // Neutral values write no value field: a brightness of 0 is one byte shorter than 0.5
    // by the whole float field.
    QX::DisplayList::Builder plain;
    plain.reset_contents();
    plain.state().add_color_style(plain, CS::Brightness(0), 0);
    const size_t neutral = chain_bytes(plain.state().style_chain).size();
    // Clearing the head drops the neutral style, so the second size again covers a single
    // brightness.
    plain.state().style_chain = nullptr;
    plain.state().add_color_style(plain, CS::Brightness(0.5f), 0);
    // A float field is one key byte for a low field number plus four bytes of value, 5 in all. The
    // sum holds while the enclosing lengths stay below 128 and so still fit in one byte each.
    EXPECT_EQ(chain_bytes(plain.state().style_chain).size(), neutral + 5);
}

TEST(StyleCodec, BrokenInputIsRefusedWhole) {
    QX::DisplayList::Builder builder;
    builder.reset_contents();
    add_every_kind(builder, builder.state());
    const std::vector<uint8_t> whole = chain_bytes(builder.state().style_chain);
    // Every cut inside the first element's message fails the whole chain.
    for (size_t cut = 1; cut < 8; ++cut) {
        bool failed = false;
        const std::vector<uint8_t> truncated(whole.begin(), whole.end() - cut);
        EXPECT_TRUE(read_back(truncated, &failed).empty()) << cut;
        EXPECT_TRUE(failed) << cut;
    }

    // An empty message still names its kind, so this is a shadow with default values and serves as
    // the smallest valid style. The transform beside it is valid too but is not a kind.
    const std::vector<uint8_t> shadow = field(4, {});
    const std::vector<uint8_t> transform = field(1, {});
    std::vector<uint8_t> deep = field(15, {});
    // This builds 2001 levels, one inside the next. The outermost field can be skipped by its
    // length without going into it, so the depth must not matter: it is accepted beside a shadow
    // and refused alone only for want of a kind.
    for (int i = 0; i < 2000; ++i) deep = field(15, deep);
    struct Case {
        const char* what;
        std::vector<uint8_t> style; // one style message
        bool refused;
    };
    // An expression such as 4 << 3 | 0 is a protobuf key: field number 4 with wire type 0, a
    // varint, followed by its value 1. The number is right, but the reader expects a
    // length-delimited message there, so the style is refused. Unknown fields of a style are
    // skipped, whereas an unknown member inside a filter or colour function leaves it without a
    // meaning.
    const Case cases[] = {
        {"a transform and no kind", transform, true},
        {"a predicate whose term is not a message", field(8, field(1, {1 << 3 | 0, 1})), true},
        {"the unused field 12", field(12, {}), true},
        {"an unknown filter member", field(6, field(7, {})), true},
        {"an unknown colour function", field(10, field(12, {})), true},
        {"a kind field that is not a message", {4 << 3 | 0, 1}, true},
        {"a shadow colour that is not a message", field(4, {3 << 3 | 0, 1}), true},
        {"deeply nested unknown fields and no kind", deep, true},
        {"deeply nested unknown fields beside a kind", deep + shadow, false},
        {"two kinds: the second wins", field(10, field(7, {})) + shadow, false},
    };
    for (const Case& c : cases) {
        bool failed = false;
        // A chain is a row of elements in field 1, so each style message is wrapped once before it
        // is read.
        const std::vector<std::string> read = read_back(field(1, c.style), &failed);
        EXPECT_EQ(failed, c.refused) << c.what;
        EXPECT_EQ(read.empty(), c.refused) << c.what;
        // One bad element refuses the good ones beside it too.
        const std::vector<uint8_t> beside = field(1, shadow) + field(1, c.style) + field(1, shadow);
        // A bad element in the middle must also cost the valid shadows before and after it; a
        // chain cut short would draw something the archive never described.
        EXPECT_EQ(read_back(beside).empty(), c.refused) << c.what;
    }
    bool failed = false;
    // The element holds a colour function and then a shadow, and it must give one style, of the
    // later kind, not two.
    const std::vector<std::string> second = read_back(field(1, field(10, field(7, {})) + shadow), &failed);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].rfind("(shadow", 0), 0u) << second[0];
}

namespace {

// The in-between of two one-rectangle recordings, as the interpolator draws it.
struct StyledInterpolation {
    // The plan points to contents and contents points to transition, so these members are declared
    // in that order and destroyed in reverse. Copying the struct would leave those pointers aimed
    // at the first object.
    QX::Transition transition;
    Interpolator::Contents contents;
    Interpolator::Layer plan{&contents};
    Contents* from;
    Contents* to;

    // Both recordings are made in the initialiser list, so they exist when the plan is built in
    // the body. The transition is filled in and attached before that call, which works from it.
    StyledInterpolation(const AddStyles& a, const AddStyles& b) : from(record_styled(a)), to(record_styled(b)) {
        transition.method = QX::Transition::Method::forwards;
        transition.add_default_effect();
        contents.transition = &transition;
        make_interpolator(plan, from, to);
    }
    ~StyledInterpolation() {
        // The struct holds one reference to each recording and gives it back here, so the plan
        // must not be drawn afterwards.
        from->release();
        to->release();
    }
    // Whether the two rectangles blend into one item (rather than fade apart).
    bool paired() const {
        // Two paired rectangles give exactly one op. Its type must lie from blend to
        // blend_geometry_still, so the check depends on the blend ops standing together in the
        // enum.
        if (plan.ops.size() != 1) return false;
        const auto type = plan.ops[0].type();
        return type >= Interpolator::Op::blend && type <= Interpolator::Op::blend_geometry_still;
    }
    // Each call draws the same plan into a new builder, so one fixture can be asked for 0, 0.5 and
    // 1 in turn. The items of both recordings are passed in again beside the plan.
    std::string at(float t) {
        QX::DisplayList::Builder builder;
        builder.reset_contents();
        CachedTransform ct(builder, QX::AffineTransform{}, nullptr);
        apply_interpolator(plan, t, false, 0, builder.contents()->root, 1, ct, nullptr, from->root.items,
                           to->root.items);
        Contents* result = builder.move_contents();
        std::string text = print_styled(result);
        if (result) result->release();
        return text;
    }
};

Color style_black(float alpha) { return qxtest::fill_rgba(0, 0, 0, alpha); }

AddStyles shadow(float radius, float alpha = 0.5f, uint32_t identifier = 0) {
    return [=](QX::DisplayList::Builder& b, State& s) {
        // The style takes its identifier from the state when it is added. It is set back to 0
        // afterwards so that later styles and the rectangle do not carry it.
        s.identity.identifier = identifier;
        s.add_shadow(b, radius, 0.5f, {0, 4}, style_black(alpha), QX::BlendMode::source_over, 0);
        s.identity.identifier = 0;
    };
}

// The angle is in radians but prints in degrees, so an angle of 1 shows as 57.2958.
AddStyles hue(float angle) {
    return [=](QX::DisplayList::Builder& b, State& s) { s.add_color_style(b, CS::HueRotation(angle), 0); };
}

AddStyles rotation(float angle) {
    // The anchor (5, 5) is the middle of the 10 by 10 rectangle and is the same in each recording,
    // so mixing changes the angle alone.
    return [=](QX::DisplayList::Builder& b, State& s) {
        s.add_geometry_style(b, QX::GeometryStyle::Rotation{angle, {5, 5}});
    };
}

AddStyles then(AddStyles first, AddStyles second) {
    // The second function's styles are newer and therefore sit in front of the first one's in the
    // chain.
    return [=](QX::DisplayList::Builder& b, State& s) {
        first(b, s);
        second(b, s);
    };
}

AddStyles nothing() {
    return [](QX::DisplayList::Builder&, State&) {};
}

// The styles part of a printed recording, one style per line.
std::string styles_of(const std::string& text) {
    // The text is kept from the first styles part to the end of the print; a recording without
    // styles gives an empty string, so two such recordings compare equal.
    const size_t start = text.find("(styles");
    if (start == std::string::npos) return "";
    return text.substr(start);
}

} // namespace

// Each case: the two chains, whether the items pair, and the printed styles at the ends
// and half-way beside what the two recordings print.
TEST(StyleInterpolation, ChainsAlignByIdentityAndKind) {
    struct Case {
        const char* what;
        AddStyles from, to;
        bool pairs;
        std::vector<std::string> half_way; // pieces of the styles printed at 0.5
        bool ends_print_as_recorded = false;
    };
    const AddStyles clipped_shadow = [](QX::DisplayList::Builder& b, State& s) {
        // The clip is set before the shadow is added, so the shadow takes the clip list with it.
        // That list is what keeps this extra style from fading in alone.
        s.clip(b, style_rect(Rect(-5, -5, 30, 30)), 1, QX::ClipMode::normal);
        shadow(4)(b, s);
    };
    const AddStyles ignored_hue = [](QX::DisplayList::Builder& b, State& s) {
        s.add_color_style(b, CS::HueRotation(1), 0);
        // The head of the chain is the style just added, so the flag lands on the hue rotation and
        // not on the shadow behind it.
        s.style_chain->style_flags |= Style::disable_mix;
    };
    // Like styles meet half-way: radius 2 and 6 give 4, alpha 0.5 and 1 give 0.75. A style with no
    // partner keeps its shape and loses strength, so a lone shadow stays at radius 4 while its
    // alpha falls from 0.5 to 0.25, and a lone hue of 1 radian falls to 0.5, printed as 28.6479
    // degrees. With mixing disabled the hue keeps its full 57.2958 degrees.
    const Case cases[] = {
        {"like shadows mix their values",
         shadow(2, 0.5f),
         shadow(6, 1),
         true,
         {"(shadow (radius 4)", "(color [0 0 0 0.75])"},
         true},
        {"an extra shadow on the to side fades in",
         nothing(),
         shadow(4),
         true,
         {"(shadow (radius 4)", "(color [0 0 0 0.25])"}},
        {"an extra shadow on the from side fades out",
         shadow(4),
         nothing(),
         true,
         {"(radius 4)", "(color [0 0 0 0.25])"}},
        {"an extra shadow with a clip list cannot mix", nothing(), clipped_shadow, false, {}},
        {"a style in front of the pair fades out, the pair mixes",
         then(shadow(2), hue(1)),
         shadow(4),
         true,
         {"(radius 3)", "(hue-rotation (angle 28.6479 deg))"}},
        {"different identifiers do not pair: one fades out, the other in",
         shadow(2, 0.5f, 7),
         shadow(2, 0.5f, 8),
         true,
         {"(identifier 7)", "(identifier 8)"}},
        {"rotations mix their angles", rotation(1), rotation(0.5f), true, {"(angle 0.75)", "(anchor 5 5)"}, true},
        {"a style outside mixing is carried along",
         then(shadow(2), ignored_hue),
         shadow(6),
         true,
         {"(radius 4)", "(angle 57.2958 deg)", "disable-mix"}},
    };
    for (const Case& c : cases) {
        StyledInterpolation i(c.from, c.to);
        EXPECT_EQ(i.paired(), c.pairs) << c.what;
        const std::string from = print_styled(i.from), to = print_styled(i.to), half = i.at(0.5f);
        const std::string message =
            std::string(c.what) + "\nfrom:\n" + styles_of(from) + "\nto:\n" + styles_of(to) + "\nat 0.5:\n" + half;
        if (!c.pairs) {
            // Unpaired, the new item carries the old one in a cross-fade.
            EXPECT_NE(half.find("(cross-fade (t 0.5)"), std::string::npos) << message;
            // A cross-fade has no mixed styles to look for, so the remaining checks apply to pairs
            // only.
            continue;
        }
        for (const std::string& piece : c.half_way) EXPECT_NE(half.find(piece), std::string::npos) << message;
        // At 0 and 1 the mixed styles must print just as the recordings do. This is asked only of
        // cases where both chains hold the same kinds, so each style has a partner.
        if (c.ends_print_as_recorded) {
            EXPECT_EQ(styles_of(i.at(0)), styles_of(from)) << message;
            EXPECT_EQ(styles_of(i.at(1)), styles_of(to)) << message;
        }
    }
}

// Contents whose items carry style chains (with clips, identifiers and a transform) are
// archived and read back printing as they were; items that shared a chain share it again.
TEST(StyleCodec, ContentsWithStylesRoundTrip) {
    QX::DisplayList::Builder builder;
    builder.reset_contents();
    State& state = builder.state();
    // The identifier is set while the clip and the shadow are added and cleared before the hue and
    // the rectangles, so the archive has to keep it on the right parts.
    state.identity.identifier = 5;
    state.clip(builder, style_rect(Rect(-20, -20, 100, 100)), 1, QX::ClipMode::normal);
    state.add_shadow(builder, 4, 0.5f, {3, 3}, qxtest::fill_rgba(0, 0, 0, 0.5f), QX::BlendMode::multiply,
                     ShadowStyle::no_layer);
    state.identity.identifier = 0;
    // Moving between the two styles gives them different transforms, and both must survive the
    // archive.
    state.translate(5, 5);
    state.add_color_style(builder, CS::HueRotation(0.25f), CS::linear_flag);
    draw_style_rect(builder, Rect(0, 0, 10, 10));
    // The state is not touched between the two draws, so both items point to the same chain. The
    // pointer check at the end depends on this.
    draw_style_rect(builder, Rect(20, 0, 10, 10), qxtest::fill_rgba(0, 0, 1));
    Contents* contents = builder.move_contents();
    const std::string written = print_styled(contents);
    // This makes sure the print shows the identifier at all; otherwise the comparison of prints
    // could pass although the archive had lost it.
    ASSERT_NE(written.find("(identifier 5)"), std::string::npos) << written;

    const std::optional<QX::OwnedBytes> bytes = encode_contents(*contents, nullptr);
    ASSERT_TRUE(bytes) << written;
    const QX::refcounted_ptr<Contents> back = decode_contents(bytes->bytes.get(), bytes->size, nullptr);
    ASSERT_TRUE(back);
    // Prints are compared rather than bytes, so this covers what the reader rebuilt: items,
    // styles, clips and transforms.
    EXPECT_EQ(print_styled(back.get()), written);
    const Item* first = back->root.items;
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->next, nullptr);
    EXPECT_NE(first->styles, nullptr);
    // The pointers themselves are compared: a reader that built an equal chain for each item would
    // print the same but fail here.
    EXPECT_EQ(first->styles, first->next->styles);
    contents->release();
}

namespace {

AddStyles clip_to(std::initializer_list<Rect> rects) {
    // The rects are copied into a vector because the array behind an initializer_list lasts only
    // as long as the call that made it, while the lambda runs later.
    const std::vector<Rect> list(rects);
    return [=](QX::DisplayList::Builder& b, State& s) {
        for (const Rect& r : list) s.clip(b, style_rect(r), 1, QX::ClipMode::normal);
    };
}

// As with the styles, the text runs from the first clip to the end of the print, and no clip gives
// an empty string.
std::string clips_of(const std::string& text) {
    const size_t start = text.find("(clip");
    return start == std::string::npos ? "" : text.substr(start);
}

} // namespace

// The items' clip lists pair head first: like clips mix, extra clips that leave the item
// whole are dropped, and one that cuts into the item keeps the pair apart.
TEST(StyleInterpolation, ClipListsAlignThroughThePrint) {
    struct Case {
        const char* what;
        AddStyles from, to;
        bool pairs;
        const char* half_way; // the clips printed at 0.5
    };
    // The moving clip goes from x = -5 to x = -1 and so stands at -3 half-way. A clip from -5 to
    // 15 holds the whole item at 0 to 10, so dropping it changes nothing visible. One that starts
    // at x = 5 hides half the item, so it cannot be dropped and the items do not pair.
    const Case cases[] = {
        {"equal lists", clip_to({Rect(-5, -5, 20, 20)}), clip_to({Rect(-5, -5, 20, 20)}), true,
         "(clip (CTM [1 0; 0 1; 0 0]) (rect \"-5 -5 20 20\"))"},
        {"the inner clip moves", clip_to({Rect(-50, -50, 200, 200), Rect(-5, -5, 20, 20)}),
         clip_to({Rect(-50, -50, 200, 200), Rect(-1, -5, 20, 20)}), true,
         "(clip (CTM [1 0; 0 1; 0 0]) (rect \"-3 -5 20 20\"))"},
        {"an extra clip around the item is dropped", clip_to({Rect(-5, -5, 20, 20)}), nothing(), true, ""},
        {"an extra clip cutting into the item keeps them apart", nothing(), clip_to({Rect(5, 0, 20, 20)}), false,
         nullptr},
    };
    for (const Case& c : cases) {
        StyledInterpolation i(c.from, c.to);
        EXPECT_EQ(i.paired(), c.pairs) << c.what;
        const std::string from = print_styled(i.from), to = print_styled(i.to), half = i.at(0.5f);
        const std::string message =
            std::string(c.what) + "\nfrom:\n" + clips_of(from) + "\nto:\n" + clips_of(to) + "\nat 0.5:\n" + half;
        // Unpaired cases must leave the loop here, because their expected clip text is null and is
        // read just below.
        if (!c.pairs) {
            EXPECT_NE(half.find("(cross-fade (t 0.5)"), std::string::npos) << message;
            continue;
        }
        const std::string clips = clips_of(half);
        // An empty expected text means the clip must be gone, which searching for it could not
        // show, since an empty string is found in every text.
        if (*c.half_way == 0) {
            EXPECT_EQ(clips, "") << message;
        } else {
            EXPECT_NE(clips.find(c.half_way), std::string::npos) << message;
            // The ends are compared only where both recordings have clips. For the dropped clip
            // they could not match, as the from side still prints one.
            EXPECT_EQ(clips_of(i.at(0)), clips_of(from)) << message;
            EXPECT_EQ(clips_of(i.at(1)), clips_of(to)) << message;
        }
    }
}
