// The alpha effects (threshold, gradient map, glass highlight and displacement): their
// values as made, mixing, print and archive forms and the reader's refusals; the styles
// that wrap drawn items in an effect layer, through the builder and the C interface; the
// shadow whose alpha ramp is bent; their draws on a recording pass and on a bitmap.

#include "CoverageTestSupport.h"
#include "CustomShaderTestSupport.h"
#include "FillColorSupport.h"
#include "RecordedPipelineStates.h"
#include "StyleTestSupport.h"
#include "cpu/Context.h"
#include "displaylist/Builder.h"
#include "displaylist/Clip.h"
#include "displaylist/CustomEffect.h"
#include "displaylist/DefaultDelegate.h"
#include "displaylist/DisplayListArchive.h"
#include "displaylist/LayerItem.h"
#include "displaylist/Predicate.h"
#include "displaylist/Transform.h"
#include "displaylist/fills/FillData.h"
#include "displaylist/items/ItemFactory.h"
#include "displaylist/styles/AlphaEffects.h"
#include "displaylist/styles/ColorFunctions.h"
#include "displaylist/styles/EffectStyles.h"
#include "displaylist/styles/ShadowStyle.h"
#include "gpu/Recording.h"

#include <Vantrel/QXDisplayList.h>

#include <GXGraphics/GXColor.h>
#include <GXGraphics/GXColorSpace.h>
#include <GXGraphics/GXContext.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

using namespace QX;
using namespace QX::DisplayList;
using qxstyle::chain_bytes;
using qxstyle::field;
using qxstyle::hex_float;
using qxstyle::read_back;

namespace {

// The auto parameter makes this a template, so the effect structs share one helper. The text can
// be taken from an effect before encoding and again after decoding, which lets the round-trip
// tests compare the two as strings.
std::string printed_effect(const auto& effect) {
    SexpString sexp;
    effect.print(sexp, 0);
    return sexp.text();
}

// A null pointer gives the text of an untouched SexpString, so a recording without contents shows
// up as a failed text comparison and not as a crash.
std::string printed_contents(const Contents* contents) {
    SexpString sexp;
    if (contents) contents->print(sexp);
    return sexp.text();
}

// Gives the bare payload of the effect, with no field around it, which is the form read() below
// takes. The encoder's buffer goes away on return, so the bytes are copied out. If the encoder
// hands back no data the result is an empty vector.
template <typename E>
std::vector<uint8_t> bytes_of(const E& effect) {
    ProtobufEncoder encoder;
    effect.encode(encoder);
    auto data = encoder.take_data();
    return data ? std::vector<uint8_t>(data->bytes.get(), data->bytes.get() + data->size) : std::vector<uint8_t>{};
}

// The effect read from its payload, or none when the reader refused it.
template <typename E>
std::optional<E> read(const std::vector<uint8_t>& bytes, Heap& heap) {
    // Decoding starts from a default effect, so a field that is absent from the payload, or that
    // the reader ignores, keeps its default. ReaderLimitsAndRefusals depends on this when it
    // expects component 3 after a payload that holds only a bad component.
    E effect;
    ProtobufDecoder decoder(bytes.data(), bytes.data() + bytes.size());
    effect.decode(decoder, heap);
    // The error is asked for once, after the whole payload has been decoded, so a failure at any
    // depth of the payload has to be carried up to this decoder to count as a refusal.
    if (decoder.error()) return std::nullopt;
    return effect;
}

// Runs protoc over the bytes so that field numbers can be checked without a schema. The process id
// in the file name keeps test processes that run side by side from overwriting each other's file.
// Error output is merged into the result so that it appears in the failure message. Callers ask
// have_protoc() first and skip if it says no.
std::string decode_raw(const std::vector<uint8_t>& bytes) {
    const auto path = std::filesystem::temp_directory_path() / ("qx-effects-" + std::to_string(::getpid()) + ".bin");
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before protoc opens it on the next line; a named stream would still be holding the
    // bytes in its buffer.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const std::string raw = qxtest::command_output("protoc --decode_raw < '" + path.string() + "' 2>&1");
    std::filesystem::remove(path);
    return raw;
}

// The block is declared before the heap that hands out its memory, so it is constructed first and
// destroyed last. Whatever is built from this heap, such as the stops of ramp_to, must not be used
// after the Arena has gone out of scope.
struct Arena {
    alignas(16) char block[4096];
    Heap heap{block, sizeof block, 0};
};

// A two-stop alpha gradient from transparent to the colour.
AlphaGradientEffect ramp_to(const Fill::Color& c, Heap& heap, Point2f range = {0, 1}) {
    // The first stop is zero in its alpha as well as its colours. That makes the map leave
    // transparent pixels transparent, which the bounds and needs_zero_alpha tests rely on; they
    // swap the two stops to get the opposite case.
    const QXColor colors[2] = {{0, 0, 0, 0}, {float(c.r), float(c.g), float(c.b), float(c.a)}};
    AlphaGradientEffect effect;
    effect.range = range;
    effect.gradient =
        Fill::Gradient(heap, Fill::Gradient::Type::alpha, 2, colors, srgb_space, 0, nullptr, {0, 0}, {0, 0}, 0, 0, 0);
    return effect;
}

// Fills in only the kind, origin and size and leaves the other members at their defaults. The
// result serves both as the shape given to an ItemFactory and as the shape of a clip.
Coverage::Primitive rect(const Rect& r) {
    Coverage::Primitive p;
    p.kind = Coverage::Primitive::rect;
    p.origin = r.origin;
    p.size = r.size;
    return p;
}

// Builds the item by hand in the heap of the builder's current contents and then draws it with the
// builder's state. The styles come in at that last step, through the state, so they must have been
// added before this is called.
void draw_effect_rect(Builder& builder, const Rect& r, const Fill::Color& fill = qxtest::fill_rgba(1, 0, 0)) {
    State& state = builder.state();
    ItemFactory factory{
        builder.contents()->heap, state.copy_ctm(builder.contents()->heap), 1.0f, BlendMode::source_over, {}};
    // The factory keeps only a pointer to this local, so it has to stay alive until the factory
    // has been called with the shape.
    const FillData data{fill};
    factory.fill = &data;
    factory(rect(r));
    builder.draw(factory.result, state);
}

using AddStyles = std::function<void(Builder&, State&)>;

// One rectangle drawn under the styles the function adds.
refcounted_ptr<Contents> record(const AddStyles& add, bool optimized,
                                const Fill::Color& fill = qxtest::fill_rgba(1, 0, 0)) {
    Builder builder;
    // The mode is chosen before the contents are renewed and before any style is added, so that
    // the styles, the item and the contents are all made under the same mode.
    builder.set_optimized(optimized);
    builder.reset_contents();
    add(builder, builder.state());
    draw_effect_rect(builder, Rect(0, 0, 10, 10), fill);
    // The builder gives up its contents here and adopt takes over that reference without adding
    // one. The contents therefore outlive the local builder and are released with the returned
    // pointer.
    return refcounted_ptr<Contents>::adopt(builder.move_contents());
}

} // namespace

// The printed forms carry the distinctions the other tests lean on: a one-sided threshold prints a
// single number, a two-sided one prints a pair, and a component is written when it is not alpha,
// as for green here. The glass effects print no values at all.
TEST(AlphaEffects, ValuesAsMadeAndPrinted) {
    Arena arena;
    AlphaThresholdEffect two_sided;
    two_sided.range = {0.25f, 0.75f};
    two_sided.component = 1;
    const struct {
        const char* what;
        std::string print;
        const char* expected;
    } cases[] = {
        {"threshold", printed_effect(AlphaThresholdEffect()), "(threshold-effect (alpha 0)\n  (color [0 0 0 1]))"},
        {"two-sided threshold on green", printed_effect(two_sided),
         "(threshold-effect #:component 1 (alpha [0.25 0.75])\n  (color [0 0 0 1]))"},
        {"gradient", printed_effect(AlphaGradientEffect()), "(gradient-effect (alpha [0 1])"},
        {"highlight", printed_effect(GlassHighlightEffect()), "(glass-highlight)"},
        {"displacement", printed_effect(GlassDisplacementEffect()), "(glass-displacement)"},
    };
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test. It is needed because some expected strings stop early: the one for the gradient ends
    // after its range and leaves the text of the gradient itself open.
    for (const auto& c : cases) EXPECT_EQ(c.print.rfind(c.expected, 0), 0u) << c.what << "\n" << c.print;

    // Defaults: alpha component, one-sided threshold, unit ranges, computed gradients.
    EXPECT_TRUE(AlphaThresholdEffect().one_sided());
    EXPECT_EQ(AlphaGradientEffect().range, (Point2f{0, 1}));
    EXPECT_EQ(AlphaGradientEffect().gradient.type, Fill::Gradient::Type::alpha);
    EXPECT_EQ(GlassHighlightEffect().range, (Point2f{0, 1}));
    EXPECT_EQ(GlassDisplacementEffect().distance_gradient, DistanceGradient::computed);
    for (uint8_t c : {AlphaThresholdEffect().component, AlphaGradientEffect().component,
                      GlassHighlightEffect().component, GlassDisplacementEffect().component})
        EXPECT_EQ(c, alpha_component);
}

// dod rewrites the rectangle it is given, with three outcomes: unchanged when transparent pixels
// stay transparent, infinite when the effect paints on them, and empty when it can paint nothing.
// In these cases needs_zero_alpha is true exactly where the rectangle becomes infinite.
TEST(AlphaEffects, WhatTheyAnswerTheLayer) {
    Arena arena;
    AlphaThresholdEffect below_zero, empty, plain;
    // Only the minimum is changed, so the threshold keeps its default of no maximum. An alpha of 0
    // lies above -0.1, so pixels the layer never touched pass the threshold and get painted.
    below_zero.range.x = -0.1f;
    empty.range = {0.5f, 0.5f};
    plain.range.x = 0.5f;
    const AlphaGradientEffect clear_start = ramp_to(qxtest::fill_rgba(1, 0, 0), arena.heap);
    AlphaGradientEffect opaque_start = ramp_to(qxtest::fill_rgba(1, 0, 0), arena.heap);
    // With the colours exchanged, alpha 0 maps to opaque red and alpha 1 to clear, so the effect
    // shows everywhere outside the content.
    std::swap(opaque_start.gradient.stops[0].color, opaque_start.gradient.stops[1].color);
    GlassHighlightEffect stored;
    stored.distance_gradient = DistanceGradient::stored;
    const Rect given(1, 2, 3, 4);
    const struct {
        const char* what;
        std::function<void(Rect&)> dod;
        bool needs_zero_alpha;
        Rect expected;
    } cases[] = {
        {"threshold from 0.5", [&](Rect& r) { plain.dod(r); }, plain.needs_zero_alpha(), given},
        {"threshold below zero", [&](Rect& r) { below_zero.dod(r); }, below_zero.needs_zero_alpha(), Rect::infinite()},
        {"threshold with nothing between", [&](Rect& r) { empty.dod(r); }, empty.needs_zero_alpha(), Rect()},
        {"gradient clear at its start", [&](Rect& r) { clear_start.dod(r); }, clear_start.needs_zero_alpha(), given},
        {"gradient showing at its start", [&](Rect& r) { opaque_start.dod(r); }, opaque_start.needs_zero_alpha(),
         Rect::infinite()},
    };
    // Read in the order of the cases above: true belongs to the threshold below zero and to the
    // gradient that shows at its start.
    const bool zero_alpha[] = {false, true, false, false, true};
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Each case starts from its own copy, since dod changes the rectangle in place and one
        // result would otherwise feed the next.
        Rect r = given;
        cases[i].dod(r);
        EXPECT_EQ(r, cases[i].expected) << cases[i].what;
        EXPECT_EQ(cases[i].needs_zero_alpha, zero_alpha[i]) << cases[i].what;
    }
    // The value is minus half of the largest float, 3.4028235e38 / 2, so an infinite rectangle is
    // made of finite numbers and can be compared for equality as the cases above do.
    EXPECT_EQ(Rect::infinite().origin.x, -1.7014117e38f);
    // Only alpha-reading effects can lose the layer's colour; stored glass gradients live in it.
    EXPECT_TRUE(GlassHighlightEffect().can_discard_color());
    EXPECT_FALSE(stored.can_discard_color());
    // Component 0 is red, so this threshold has to see the layer's colour. Dropping the colour and
    // keeping only alpha would take away its input.
    AlphaThresholdEffect red;
    red.component = 0;
    EXPECT_FALSE(red.can_discard_color());
}

// Three levels are told apart. Equal means nothing differs, still means the values differ but can
// be interpolated, and none means that the effects differ in a way that has no in-between, such as
// which component is read or which distance gradient is used.
TEST(AlphaEffects, MixLevelsAndMixedValues) {
    Arena arena;
    AlphaThresholdEffect a, b;
    a.range = {0.2f, 0.6f};
    b.range = {0.4f, 0.8f};
    AlphaThresholdEffect open = a;
    // An infinite maximum makes the threshold one-sided. Interpolating from 0.6 to infinity gives
    // infinity for every amount above 0, so there is no usable value between the two and the pair
    // must answer none.
    open.range.y = INFINITY;
    AlphaThresholdEffect green = a;
    green.component = 1;
    AlphaThresholdEffect recoloured = a;
    recoloured.color = qxtest::fill_rgba(1, 1, 1);
    GlassHighlightEffect h1, h2;
    h1.height = 4;
    h2.height = 8;
    GlassHighlightEffect h_stored = h1;
    h_stored.distance_gradient = DistanceGradient::stored;
    GlassDisplacementEffect d1, d2;
    d2.angle = 1;
    const AlphaGradientEffect g1 = ramp_to(qxtest::fill_rgba(1, 0, 0), arena.heap),
                              g2 = ramp_to(qxtest::fill_rgba(0, 0, 1), arena.heap);
    // This one differs from g1 in colour and in component. The colour alone would allow mixing, so
    // the expected none shows that the component decides.
    AlphaGradientEffect g_red = g2;
    g_red.component = 0;
    const struct {
        const char* what;
        Mixable level, expected;
    } cases[] = {
        {"equal thresholds", a.can_mix(a), Mixable::equal},
        {"threshold ranges apart", a.can_mix(b), Mixable::still},
        {"one threshold open above", a.can_mix(open), Mixable::none},
        {"threshold components apart", a.can_mix(green), Mixable::none},
        {"threshold colours apart", a.can_mix(recoloured), Mixable::still},
        {"highlights apart in height", h1.can_mix(h2), Mixable::still},
        {"highlights apart in distance gradient", h1.can_mix(h_stored), Mixable::none},
        {"equal displacements", d1.can_mix(d1), Mixable::equal},
        {"displacements apart in angle", d1.can_mix(d2), Mixable::still},
        {"gradients apart in colour", g1.can_mix(g2), Mixable::still},
        {"gradients apart in component", g1.can_mix(g_red), Mixable::none},
    };
    for (const auto& c : cases) EXPECT_EQ(c.level, c.expected) << c.what;

    // The amount is the share of the second effect: 4 + 0.25 * (8 - 4) = 5. An amount taken the
    // other way round would give 7.
    GlassHighlightEffect mixed = h1;
    mixed.mix(h2, 0.25f, arena.heap);
    EXPECT_FLOAT_EQ(mixed.height, 5);
    AlphaThresholdEffect between = a;
    // Both ends of the range move by the same amount: the minimum from 0.2 towards 0.4 gives 0.3,
    // and the maximum from 0.6 towards 0.8 gives 0.7.
    between.mix(b, 0.5f, arena.heap);
    EXPECT_FLOAT_EQ(between.range.x, 0.3f);
    EXPECT_FLOAT_EQ(between.range.y, 0.7f);
    // Mixing a gradient leaves the one it was copied from as it was.
    AlphaGradientEffect purple = g1;
    purple.mix(g2, 0.5f, arena.heap);
    EXPECT_EQ(float(g1.gradient.stops[1].color.b), 0);
    // Only a lower bound is asked for, so the test shows that blue has come in from g2 without
    // tying the mix to one way of interpolating colours.
    EXPECT_GT(float(purple.gradient.stops[1].color.b), 0.2f);
}

// Callers must ask can_append_color_fn before they append, because for a displacement the append
// ends the process. The highlight has a colour of its own to change and accepts the same function.
TEST(AlphaEffects, DisplacementRefusesColourFunctions) {
    const GlassDisplacementEffect displacement;
    Contents contents(1);
    ColorStyle::MatrixFn<ColorStyle::Matrix> fn{ColorStyle::Matrix{}};
    EXPECT_FALSE(displacement.can_append_color_fn(fn, 0));
    EXPECT_TRUE(GlassHighlightEffect().can_append_color_fn(fn, 0));
    // The death check runs its statement in a child process and matches the message written there,
    // so the abort does not end the test run.
    EXPECT_DEATH(GlassDisplacementEffect().append_color_fn(fn, 0, contents), "glass displacement");
}

// Each effect is encoded, read back and compared in three ways: by value, by encoding it again and
// by its print. The glass effects print no values, so for them only the first two can notice a
// changed field.
TEST(AlphaEffects, PayloadsRoundTripAsWritten) {
    Arena arena;
    AlphaThresholdEffect threshold;
    threshold.range.x = 0.5f;
    AlphaThresholdEffect band;
    band.range = {0.25f, 0.75f};
    band.component = 2;
    band.color = qxtest::fill_rgba(0, 1, 0, 0.5f);
    GlassHighlightEffect highlight;
    highlight.color = qxtest::fill_rgba(1, 1, 1);
    highlight.range = {0.1f, 0.0f}; // a maximum of 0 must not read back as 1
    highlight.height = 6;
    highlight.angle = 0.5f;
    highlight.distance_gradient = DistanceGradient::stored_float_inverse;
    GlassDisplacementEffect displacement;
    displacement.range = {0, 1};
    displacement.mask_offset = 2;
    displacement.component = 0;
    displacement.distance_gradient = DistanceGradient::stored_inverse;
    const AlphaGradientEffect gradient = ramp_to(qxtest::fill_rgba(0, 0, 1), arena.heap, {0.25f, 0.5f});

    const auto round_trip = [&](const auto& effect) {
        using E = std::decay_t<decltype(effect)>;
        // E is the decayed type, since the generic parameter is a const reference and read<E>
        // needs a plain type that it can construct and fill.
        const std::vector<uint8_t> bytes = bytes_of(effect);
        const std::optional<E> back = read<E>(bytes, arena.heap);
        // A refusal is returned as text so that the comparison outside fails with a readable word
        // and an empty optional is never dereferenced. The ASSERT macros cannot be used here, as
        // they return without a value and this lambda returns a string.
        if (!back) return std::string("refused");
        EXPECT_TRUE(*back == effect) << printed_effect(effect);
        EXPECT_EQ(bytes_of(*back), bytes);
        return printed_effect(*back);
    };
    EXPECT_EQ(round_trip(threshold), printed_effect(threshold));
    EXPECT_EQ(round_trip(band), printed_effect(band));
    EXPECT_EQ(round_trip(highlight), printed_effect(highlight));
    EXPECT_EQ(round_trip(displacement), printed_effect(displacement));
    EXPECT_EQ(round_trip(gradient), printed_effect(gradient));
    EXPECT_EQ(read<GlassHighlightEffect>(bytes_of(highlight), arena.heap)->range.y, 0);

    if (!qxtest::have_protoc()) GTEST_SKIP() << "protoc is not installed";
    // The one-sided threshold writes its minimum and colour, no maximum and no component.
    const std::string raw = decode_raw(bytes_of(threshold));
    // The minimum is field 1 and the colour is the message in field 3. Expecting one directly
    // after the other already rules out a maximum in field 2 between them. 32-bit floats appear in
    // the raw output as hexadecimal, 0.5 as 0x3f000000.
    EXPECT_EQ(raw.rfind("1: " + hex_float(0.5f) + "\n3 {\n", 0), 0u) << raw;
    EXPECT_EQ(raw.find("\n2: "), std::string::npos) << raw;
    EXPECT_EQ(raw.find("\n4: "), std::string::npos) << raw;
    // The highlight writes its maximum of 0 and its distance gradient.
    const std::string glass = decode_raw(bytes_of(highlight));
    for (const std::string& expected :
         std::vector<std::string>{"\n2: " + hex_float(0.1f), "\n3: " + hex_float(0), "\n5: " + hex_float(6),
                                  "\n6: " + hex_float(0.5f), "\n11: 4"})
        EXPECT_NE(glass.find(expected), std::string::npos) << expected << "\n" << glass;
}

TEST(AlphaEffects, ReaderLimitsAndRefusals) {
    Arena arena;
    // Builds a one-field payload by hand: the tag byte is the field number shifted by three with
    // wire type 0, followed by the value. It holds for field numbers up to 15 and values up to
    // 127, since beyond those a varint needs a second byte. Field 10 gives the tag 80.
    const auto varint = [](uint32_t number, uint8_t value) {
        return std::vector<uint8_t>{uint8_t(number << 3), value};
    };
    // Field 3 is where a threshold keeps its colour message. Here the same number carries a
    // varint, with tag byte 24, so the reader meets the right field in the wrong wire type.
    const std::vector<uint8_t> not_a_message{3 << 3 | 0, 1};
    // Components and distance gradients past their kinds are ignored, not taken.
    const struct {
        const char* what;
        std::vector<uint8_t> payload;
        uint8_t component;
        DistanceGradient kind;
    } limits[] = {
        {"component 2", varint(10, 2), 2, DistanceGradient::computed},
        {"component 4", varint(10, 4), 3, DistanceGradient::computed},
        {"distance gradient 4", varint(11, 4), 3, DistanceGradient::stored_float_inverse},
        {"distance gradient 5", varint(11, 5), 3, DistanceGradient::computed},
        {"distance gradient 100", varint(11, 100), 3, DistanceGradient::computed},
    };
    // The table pairs values that are taken with values just past the limit: component 2 is read
    // as 2 while 4 leaves the default 3, and distance gradient 4 is read while 5 leaves computed.
    // Without the accepted rows a reader that ignored these fields altogether would pass.
    for (const auto& c : limits) {
        const std::optional<GlassHighlightEffect> read_back = read<GlassHighlightEffect>(c.payload, arena.heap);
        // An out-of-range value must not refuse the effect, so getting a result at all is part of
        // what is checked.
        ASSERT_TRUE(read_back) << c.what;
        EXPECT_EQ(read_back->component, c.component) << c.what;
        EXPECT_EQ(read_back->distance_gradient, c.kind) << c.what;
    }
    // The displacement keeps its distance gradient in field 9, where the highlight uses field 11.
    // Its limit is checked here in the same way: 5 leaves the default and 3 is taken.
    EXPECT_EQ(read<GlassDisplacementEffect>(varint(9, 5), arena.heap)->distance_gradient, DistanceGradient::computed);
    EXPECT_EQ(read<GlassDisplacementEffect>(varint(9, 3), arena.heap)->distance_gradient,
              DistanceGradient::stored_float);
    EXPECT_EQ(read<AlphaThresholdEffect>(varint(4, 9), arena.heap)->component, 3);

    // A colour or gradient that is not a message, or a payload cut short, refuses the effect.
    const std::vector<uint8_t> whole = bytes_of(ramp_to(qxtest::fill_rgba(1, 0, 0), arena.heap));
    EXPECT_FALSE(read<AlphaThresholdEffect>(not_a_message, arena.heap));
    // In the highlight the colour is field 1, and in the gradient map field 1 is the gradient, so
    // the same two bytes, a varint in field 1, break both.
    EXPECT_FALSE(read<GlassHighlightEffect>({1 << 3 | 0, 1}, arena.heap));
    EXPECT_FALSE(read<AlphaGradientEffect>({1 << 3 | 0, 1}, arena.heap));
    EXPECT_FALSE(read<AlphaGradientEffect>(std::vector<uint8_t>(whole.begin(), whole.end() - 3), arena.heap));
    // Here the gradient is a well-formed message, but inside it field 1 claims wire type 1, a
    // fixed value of eight bytes, and only two follow. The error of the nested message must
    // therefore reach the outer decoder.
    EXPECT_FALSE(read<AlphaGradientEffect>(field(1, {1 << 3 | 1, 0, 0}), arena.heap));
}

TEST(EffectStyles, ChainRoundTripsAndRefusesBrokenMembers) {
    Builder builder;
    builder.reset_contents();
    State& state = builder.state();
    const QXColor stops[2] = {{0, 0, 0, 0}, {1, 0.5f, 0, 1}};
    add_color_threshold(state, builder, 3, {0.5f, INFINITY}, qxtest::fill_rgba(1, 0, 0));
    add_gradient_map(state, builder, 1, {0.25f, 0.75f}, 2, stops, std::nullopt, 0, nullptr, 0);
    add_glass_highlight(state, builder, 3, DistanceGradient::stored, qxtest::fill_rgba(1, 1, 1), {0, 0}, 1, 4, 0.5f,
                        0.25f, 0.5f, 0.1f);
    add_glass_displacement(state, builder, 0, DistanceGradient::computed, {0.2f, 0.8f}, 1, 2, 3, 0.5f, 4);
    // The chain is entered at the newest style and followed through previous, so it runs against
    // the order in which the styles were added.
    const Style* chain = state.style_chain;
    const std::vector<std::string> written = qxstyle::chain_prints(chain);
    ASSERT_EQ(written.size(), 4u);
    // The displacement was added last and comes first as 14, then the highlight as 13, the
    // gradient map as 12 and the threshold as 11.
    const std::vector<uint32_t> kinds = {14, 13, 12, 11};
    size_t i = 0;
    for (const Style* s = chain; s; s = s->previous) EXPECT_EQ(s->type_id(), kinds[i++]);
    const std::vector<uint8_t> bytes = chain_bytes(chain);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(read_back(bytes), written);
    auto contents = refcounted_ptr<Contents>::adopt(new Contents(1));
    ProtobufDecoder decoder(bytes.data(), bytes.data() + bytes.size());
    // Decoding and encoding once more must give the same bytes. This covers what the prints above
    // cannot show, such as the values inside the glass styles.
    EXPECT_EQ(chain_bytes(decode_style_chain(decoder, *contents)), bytes);

    // Each member read alone, with the defaults of its kind.
    const struct {
        const char* what;
        std::vector<uint8_t> style;
        const char* print; // empty when refused
    } cases[] = {
        {"empty threshold", field(7, field(2, {})), "(threshold-effect (alpha 0)\n  (color [0 0 0 1]))"},
        {"empty gradient map", field(7, field(3, {})), "(gradient-effect (alpha [0 1])"},
        {"empty highlight", field(7, field(5, {})), "(glass-highlight)"},
        {"empty displacement", field(7, field(6, {})), "(glass-displacement)"},
        {"a threshold colour that is not a message", field(7, field(2, {3 << 3 | 0, 1})), ""},
        {"a gradient that is not a message", field(7, field(3, {1 << 3 | 0, 1})), ""},
        {"an effect member that is not a message", field(7, {2 << 3 | 0, 1}), ""},
        {"the unknown effect member 7", field(7, field(7, {})), ""},
    };
    for (const auto& c : cases) {
        bool failed = false;
        // The outer field 1 is the entry of one style in a chain, so each case is read as a chain
        // of a single style.
        const std::vector<std::string> read = read_back(field(1, c.style), &failed);
        if (!*c.print) {
            // A broken member has to raise the failure and also leave no style behind, so that a
            // partly read effect cannot end up on the chain.
            EXPECT_TRUE(failed) << c.what;
            EXPECT_TRUE(read.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(read.size(), 1u) << c.what;
        EXPECT_EQ(read[0].rfind(c.print, 0), 0u) << c.what << "\n" << read[0];
    }

    if (!qxtest::have_protoc()) GTEST_SKIP() << "protoc is not installed";
    // The newest style first: the displacement in group 7, member 6.
    const std::string raw = decode_raw(bytes);
    // The nesting reads from outside in: style, effect group, displacement. The first two fields
    // of the displacement are the ends of its range, 0.2 and 0.8.
    EXPECT_EQ(raw.rfind("1 {\n  7 {\n    6 {\n      1: " + hex_float(0.2f) + "\n      2: " + hex_float(0.8f), 0), 0u)
        << raw;
    // Four spaces of indentation are two levels down, which is the level of the members inside
    // group 7. Field numbers at other depths cannot match these strings.
    for (const char* member : {"\n    5 {\n", "\n    3 {\n", "\n    2 {\n"})
        EXPECT_NE(raw.find(member), std::string::npos) << member << "\n" << raw;
}

TEST(EffectStyles, BuilderWrapsTheItemInAnEffectLayer) {
    const QXColor stops[2] = {{0, 0, 0, 0}, {0, 0, 1, 1}};
    const struct {
        const char* what;
        AddStyles add;
        const char* optimised; // what the optimising builder makes of the rectangle
    } cases[] = {
        {"threshold",
         [](Builder& b, State& s) {
             add_color_threshold(s, b, 3, {0.5f, INFINITY}, qxtest::fill_rgba(0, 1, 0));
         },
         "(draw-layer\n        ("},
        {"highlight",
         [](Builder& b, State& s) {
             add_glass_highlight(s, b, 3, DistanceGradient::computed, qxtest::fill_rgba(1, 1, 1), {0, 1}, 0, 4, 0, 0,
                                 0.5f, 0);
         },
         "(draw-layer\n        ("},
        {"displacement",
         [](Builder& b, State& s) {
             add_glass_displacement(s, b, 3, DistanceGradient::computed, {0, 1}, 0, 4, 0, 0, 0);
         },
         "(draw-layer\n        ("},
        {"gradient map over the whole alpha range, folded into the colour item",
         [&](Builder& b, State& s) {
             add_gradient_map(s, b, 3, {0, 1}, 2, stops, std::nullopt, 0, nullptr, 0);
         },
         "(draw"},
        {"gradient map over part of the range",
         [&](Builder& b, State& s) {
             add_gradient_map(s, b, 3, {0, 0.5f}, 2, stops, std::nullopt, 0, nullptr, 0);
         },
         "(draw-layer\n        ("},
    };
    // Matched to the cases by index. The null entry belongs to the gradient map over the whole
    // range, which is expected to disappear into the fill and leave no effect name to look for.
    const char* effect_words[] = {"threshold-effect", "glass-highlight", "glass-displacement", nullptr,
                                  "gradient-effect"};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const std::string plain = printed_contents(record(c.add, false).get());
        const std::string optimised = printed_contents(record(c.add, true).get());
        // Unoptimised, the style stays on the item; optimised, the effect is on a layer item.
        SCOPED_TRACE(std::string(c.what) + "\nplain:\n" + plain + "\noptimised:\n" + optimised);
        EXPECT_EQ(plain.find("draw-layer"), std::string::npos);
        EXPECT_NE(optimised.find(c.optimised), std::string::npos);
        if (effect_words[i]) {
            EXPECT_NE(plain.find(effect_words[i]), std::string::npos);
            EXPECT_NE(optimised.find(effect_words[i]), std::string::npos);
        } else {
            // The rectangle now paints the gradient, and no effect is left.
            EXPECT_NE(optimised.find("gradient"), std::string::npos);
            EXPECT_EQ(optimised.find("gradient-effect"), std::string::npos);
            // The expected text of the folded case is only "(draw", which also begins
            // "(draw-layer", so the absence of a layer needs this check of its own.
            EXPECT_EQ(optimised.find("draw-layer"), std::string::npos);
        }
    }
}

TEST(EffectStyles, BoundsOfTheStyledItem) {
    Builder builder;
    builder.reset_contents();
    const QXColor clear_to_blue[2] = {{0, 0, 0, 0}, {0, 0, 1, 1}};
    // The opposite order of the stops: alpha 0 maps to blue, so the gradient paints wherever the
    // item is not, and its bounds cannot be limited to the item.
    const QXColor blue_to_clear[2] = {{0, 0, 1, 1}, {0, 0, 0, 0}};
    const Rect item(0, 0, 10, 10);
    const struct {
        const char* what;
        AddStyles add;
        Rect expected;
    } cases[] = {
        {"threshold from 0.5",
         [](Builder& b, State& s) {
             add_color_threshold(s, b, 3, {0.5f, 1}, qxtest::fill_rgba(0, 1, 0));
         },
         item},
        {"threshold below zero",
         [](Builder& b, State& s) {
             add_color_threshold(s, b, 3, {-0.1f, 1}, qxtest::fill_rgba(0, 1, 0));
         },
         Rect::infinite()},
        {"threshold with nothing between",
         [](Builder& b, State& s) {
             add_color_threshold(s, b, 3, {0.5f, 0.5f}, qxtest::fill_rgba(0, 1, 0));
         },
         Rect()},
        {"gradient clear at its start",
         [&](Builder& b, State& s) {
             add_gradient_map(s, b, 3, {0, 1}, 2, clear_to_blue, std::nullopt, 0, nullptr, 0);
         },
         item},
        {"gradient showing at its start",
         [&](Builder& b, State& s) {
             add_gradient_map(s, b, 3, {0, 1}, 2, blue_to_clear, std::nullopt, 0, nullptr, 0);
         },
         Rect::infinite()},
        {"highlight",
         [](Builder& b, State& s) {
             add_glass_highlight(s, b, 3, DistanceGradient::computed, qxtest::fill_rgba(1, 1, 1), {0, 1}, 0, 4, 0, 0,
                                 0.5f, 0);
         },
         item},
        // A clip set before the style limits what it paints outside the content.
        {"threshold below zero under a clip",
         [](Builder& b, State& s) {
             s.clip(b, rect(Rect(-20, -20, 50, 40)), 1, ClipMode::normal);
             add_color_threshold(s, b, 3, {-0.1f, 1}, qxtest::fill_rgba(0, 1, 0));
         },
         Rect(-20, -20, 50, 40)},
    };
    for (const auto& c : cases) {
        // Recorded without optimisation so that the style stays on the item, where styled_bounds
        // can account for it. The contents are held in a local because the item pointer taken from
        // them is valid only while they live.
        const auto contents = record(c.add, false);
        const Item* drawn = contents->root.items;
        ASSERT_TRUE(drawn) << c.what;
        EXPECT_EQ(drawn->styled_bounds(0), c.expected) << c.what;
    }
}

TEST(EffectStyles, AddedThroughTheDrawingStateInterface) {
    const QXColor stops[3] = {{0, 0, 0, 0}, {1, 0, 0, 1}, {1, 1, 0, 1}};
    const double locations[3] = {0, 0.25, 1};
    const QXDisplayListColorThreshold threshold{3, 0.5f, INFINITY, {0, 1, 0, 1}, 0, 0};
    const QXDisplayListGradientMap gradient{1, 0, 1, 3, stops, 0, 0, locations, 0};
    // The count says three but there are no colours. The style is still expected to appear in the
    // description, so this is not treated like a null record.
    const QXDisplayListGradientMap no_colours{3, 0, 1, 3, nullptr, 0, 0, nullptr, 0};
    const QXDisplayListGlassHighlight highlight{3, 1, {1, 1, 1, 1}, 0, 0, {0, 1}, 2, 6, 0.5f, 0.25f, 0.5f, 0.1f};
    // The same record as the highlight above except for a distance gradient past the known kinds.
    // The style must still be added, unlike the unknown style kind in the last row of the table,
    // which adds nothing.
    const QXDisplayListGlassHighlight far_kind{3, 9, {1, 1, 1, 1}, 0, 0, {0, 1}, 2, 6, 0.5f, 0.25f, 0.5f, 0.1f};
    const QXDisplayListGlassDisplacement displacement{3, 2, {0, 1}, 1, 4, 0.5f, 0.25f, 3};
    const struct {
        const char* what;
        QXDisplayListStyleKind kind;
        const void* record;
        std::vector<std::string> expected; // in the description; empty: no style
    } cases[] = {
        {"threshold", 0, &threshold, {"(threshold-effect", "(alpha 0.5)", "(color [0 1 0 1])"}},
        {"gradient map on green", 1, &gradient, {"(gradient-effect #:component 1", "(alpha [0 1])"}},
        {"gradient map without colours", 1, &no_colours, {"(gradient-effect"}},
        {"highlight", 2, &highlight, {"(glass-highlight)"}},
        {"highlight of an unknown distance gradient", 2, &far_kind, {"(glass-highlight)"}},
        {"displacement", 3, &displacement, {"(glass-displacement)"}},
        {"a null record", 0, nullptr, {}},
        {"an unknown kind", 9, &threshold, {}},
    };
    const std::function<void(QXDrawingStateRef)> dedicated[] = {
        [](QXDrawingStateRef s) {
            QXDrawingStateAddAlphaThresholdFilter(s, 0.25f, 1, {0, 0, 1, 1});
        },
        [](QXDrawingStateRef s) {
            QXDrawingStateAddAlphaThresholdFilter2(s, 0.25f, 0.5f, {0, 0, 1, 1}, 1);
        },
        [&](QXDrawingStateRef s) { QXDrawingStateAddAlphaGradientFilter(s, 3, stops, locations, 0); },
    };
    const std::vector<std::string> dedicated_words[] = {{"(threshold-effect (alpha 0.25)"},
                                                        {"(threshold-effect (alpha [0.25 0.5])"},
                                                        {"(gradient-effect (alpha [0 1])"}};
    // One loop runs through both tables so that they share the drawing and the description. With 8
    // rows and 3 dedicated functions, i from 0 to 7 picks a row and i from 8 to 10 picks function
    // i - 8.
    for (size_t i = 0; i < std::size(cases) + std::size(dedicated); ++i) {
        const bool by_kind = i < std::size(cases);
        // In the dedicated rounds this refers to row 0 merely to be a valid reference. It is read
        // only where by_kind is true.
        const auto& c = cases[by_kind ? i : 0];
        QXDisplayListRef list = QXDisplayListCreate(false);
        QXDrawingStateRef state = QXDisplayListGetState(list);
        if (by_kind) {
            QXDrawingStateAddStyle(state, c.kind, c.record);
        } else {
            dedicated[i - std::size(cases)](state);
        }
        QXShapeRef square = QXShapeCreateRect({{0, 0}, {10, 10}}, 0);
        QXFillRef red = QXFillCreateColor(QXColorMake(1, 0, 0, 1), 1);
        QXDrawingStateDrawShape(state, square, red, 1, 0);
        // The shape and the fill are released before the contents are described, so the recorded
        // item must not depend on the caller's references to them.
        QXShapeRelease(square);
        QXFillRelease(red);
        QXDisplayListContentsRef contents = QXDisplayListMoveContents(list);
        char* text = QXDisplayListContentsCopyDescription(contents);
        // The description belongs to the caller and is freed here, so it is copied into a string
        // first; the trace and the checks below use that copy after the contents and the list are
        // gone.
        const std::string description = text;
        std::free(text);
        QXDisplayListContentsRelease(contents);
        QXDisplayListRelease(list);
        SCOPED_TRACE(std::string(by_kind ? c.what : "a dedicated function") + "\n" + description);
        const std::vector<std::string>& expected = by_kind ? c.expected : dedicated_words[i - std::size(cases)];
        for (const std::string& word : expected) EXPECT_NE(description.find(word), std::string::npos) << word;
        // These two words cover the printed names of the styles in the table, since the threshold
        // and the gradient map end in "-effect" and the others begin with "glass".
        if (expected.empty()) {
            EXPECT_EQ(description.find("effect"), std::string::npos);
            EXPECT_EQ(description.find("glass"), std::string::npos);
        }
    }
}

// A shadow with a straight ramp needs no gradient map, and a midpoint counts as straight when it
// is close to 0.5: 0.505 is 0.005 away and still passes as linear, while 0.52 is 0.02 away and has
// to be bent.
TEST(ShadowStyle, BentRampTintsThroughAGradientMap) {
    const struct {
        const char* what;
        float midpoint;
        uint32_t flags;
        bool gradient; // tinted through a gradient map rather than a colour matrix
    } cases[] = {
        {"linear ramp", 0.5f, 0, false},
        {"within a hundredth of linear", 0.505f, 0, false},
        {"bent ramp", 0.52f, 0, true},
        {"bent inner shadow", 0.3f, ShadowStyle::inverse, true},
        {"bent shadow alone", 0.7f, ShadowStyle::only, true},
    };
    for (const auto& c : cases) {
        const auto contents = record(
            [&](Builder& b, State& s) {
                s.add_shadow(b, 4, c.midpoint, {2, 2}, qxtest::fill_rgba(0, 0, 0, 0.5f), BlendMode::source_over,
                             c.flags);
            },
            true);
        const std::string text = printed_contents(contents.get());
        SCOPED_TRACE(std::string(c.what) + "\n" + text);
        // The style is expanded, never kept on the item.
        EXPECT_EQ(text.find("(shadow"), std::string::npos);
        EXPECT_NE(text.find("(blur"), std::string::npos);
        EXPECT_EQ(text.find("gradient-effect") != std::string::npos, c.gradient);
        EXPECT_EQ(text.find("(draw") != std::string::npos && text.find("\"0 0 10 10\"") != std::string::npos, true);
    }

    // The ramp's stops: clear to the colour, the midpoint where the shadow put it; swapped
    // for an inner shadow.
    for (const bool inner : {false, true}) {
        Builder builder;
        builder.set_optimized(true);
        builder.reset_contents();
        // The flag only leaves the rectangle itself out, which makes the shadow's group the first
        // item of the list, where the cast below expects it.
        builder.state().add_shadow(builder, 4, 0.3f, {0, 0}, qxtest::fill_rgba(0, 0, 1, 1), BlendMode::source_over,
                                   inner ? ShadowStyle::inverse | ShadowStyle::only : ShadowStyle::only);
        draw_effect_rect(builder, Rect(0, 0, 10, 10));
        const auto contents = refcounted_ptr<Contents>::adopt(builder.move_contents());
        const auto* group = dynamic_cast<const LayerItem*>(contents->root.items);
        ASSERT_TRUE(group);
        const auto* effect = dynamic_cast<const GenericEffect<AlphaGradientEffect>*>(group->effect.object());
        ASSERT_TRUE(effect);
        const Fill::Gradient& g = effect->effect.gradient;
        ASSERT_EQ(g.count, 2u);
        // For an outer shadow stop 0 is clear and stop 1 has the colour. For an inner one the
        // stops are exchanged, so that it is the absence of alpha that gets painted.
        EXPECT_EQ(float(g.stops[inner ? 1 : 0].color.a), 0) << inner;
        EXPECT_EQ(float(g.stops[inner ? 0 : 1].color.b), 1) << inner;
        // Exchanging the stops also mirrors the midpoint, so that the curve keeps its shape: 0.3
        // from one end is 1 - 0.3 = 0.7 from the other.
        EXPECT_NEAR(g.stops[0].midpoint(), inner ? 0.7f : 0.3f, 1e-3f) << inner;
        // The effect is marked as shared, so whoever wants to change it has to go through a copy,
        // as SharedEffectsAreCopiedBeforeTheyChange shows.
        EXPECT_TRUE(effect->shared);
    }
}

TEST(AlphaEffects, LayerEffectsRoundTripThroughTheArchive) {
    Arena arena;
    AlphaThresholdEffect threshold;
    threshold.range = {0.25f, 0.75f};
    GlassHighlightEffect highlight;
    highlight.height = 3;
    GlassDisplacementEffect displacement;
    displacement.range = {0.5f, 0};
    const AlphaGradientEffect gradient = ramp_to(qxtest::fill_rgba(0, 1, 0), arena.heap);
    // These are functions and not finished objects because an effect object is made in the
    // contents that hold it, and every round of the loop has new contents.
    const std::function<EffectObject*(Contents&)> effects[] = {
        [&](Contents& c) { return make_effect_object(threshold, c, true); },
        [&](Contents& c) { return make_effect_object(gradient, c, true); },
        [&](Contents& c) { return make_effect_object(highlight, c, true); },
        [&](Contents& c) { return make_effect_object(displacement, c, true); },
    };
    for (const auto& make : effects) {
        Builder builder;
        builder.reset_contents();
        Contents& contents = *builder.contents();
        QX::DisplayList::Layer* inner = builder.make_layer(0);
        builder.draw_layer(inner, builder.state(), 1, BlendMode::source_over);
        // The layer was drawn just now, so it is the last item of the root. The effect is attached
        // afterwards, directly to the item and without a style, and must be in place before the
        // contents are printed and encoded.
        auto* group = dynamic_cast<LayerItem*>(contents.root.last_item);
        ASSERT_TRUE(group);
        EffectObject* object = make(contents);
        group->effect = QX::DisplayList::Layer::Effect::object(object);
        const std::string text = printed_contents(&contents);
        DefaultArchiveDelegate delegate(0);
        const auto archive = encode_contents(contents, &delegate);
        ASSERT_TRUE(archive);
        const refcounted_ptr<Contents> back = decode_contents(archive->bytes.get(), archive->size, &delegate);
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(printed_contents(back.get()), text);
        const auto* read_group = dynamic_cast<const LayerItem*>(back->root.items);
        ASSERT_TRUE(read_group);
        ASSERT_TRUE(read_group->effect.object());
        // The two prints can agree although values were lost, because glass effects print none.
        // Comparing the objects themselves closes that gap.
        EXPECT_TRUE(read_group->effect.object()->equals(*object)) << text;
        // Copies start unshared.
        EXPECT_FALSE(object->copy(builder)->shared);
    }
}

// writable_effect is the step to take before any change. An effect that is not shared comes back
// as the same object, while a shared one is replaced by an unshared copy, so the change of the
// copy's minimum to 0.5 leaves the shared one at 0.
TEST(AlphaEffects, SharedEffectsAreCopiedBeforeTheyChange) {
    Contents contents(1);
    AlphaThresholdEffect threshold;
    auto* shared = make_effect_object(threshold, contents, true);
    auto* own = make_effect_object(threshold, contents, false);
    auto* copy = writable_effect(shared, contents);
    EXPECT_NE(copy, shared);
    EXPECT_FALSE(copy->shared);
    copy->effect.range.x = 0.5f;
    EXPECT_EQ(shared->effect.range.x, 0);
    EXPECT_EQ(writable_effect(own, contents), own);
}

TEST(AlphaEffects, GpuDrawsOneQuadWithTheirValues) {
    qxtest::ShaderPass p;
    const Texture source{16, 16, 0, std::nullopt};
    const Texture alpha_texture{16, 16, 1, std::nullopt};
    const Texture rgba_texture{16, 16, 70, std::nullopt};
    EffectDraw d;
    // The destination begins at half a pixel on purpose. It spans 10.5 to 40.5 across, and the
    // expected bounds round outwards to 10 and 41, hence a width of 31. The vertical edges are
    // whole already and stay at 20 and 60.
    d.destination = Rect(10.5f, 20, 30, 40);
    d.source = &source;
    d.interpolation = 1;
    d.source_rect = Rect(0, 0, 1, 1);
    d.alpha = 0.5f;
    d.blend = BlendMode::source_over;

    AlphaThresholdEffect one_sided;
    one_sided.range.x = 0.5f;
    one_sided.component = 1;
    one_sided.color = qxtest::fill_rgba(0, 1, 0, 1);
    AlphaThresholdEffect band;
    band.range = {0.25f, 0.75f};
    Arena arena;
    // Both ends of the range are equal, so the scale 1 / (max - min) would divide by zero. The
    // expected values show a limit of 1e6 for the scale, with the offset following as -0.5 * 1e6.
    AlphaGradientEffect flat = ramp_to(qxtest::fill_rgba(1, 0, 0), arena.heap, {0.5f, 0.5f});
    GlassHighlightEffect highlight;
    highlight.distance_gradient = DistanceGradient::stored_inverse;
    highlight.bias = 1;
    highlight.spread = float(M_PI);
    GlassDisplacementEffect displacement;
    displacement.distance_gradient = DistanceGradient::stored_float_inverse;
    const Bounds destination(10, 20, 31, 40), whole(0, 0, 100, 100);
    const struct {
        const char* what;
        std::function<void(RenderPass&, const EffectDraw&)> render;
        EffectDraw draw;
        // The low two bits are the component that is read. In these cases the next three bits tell
        // the effects apart: 0 is a band threshold, 1 a one-sided threshold, 2 a gradient map, 3 a
        // highlight and 4 a displacement. For example, 1 | 1 << 2 is a one-sided threshold on
        // green.
        uint32_t variant;
        // Draws that can change pixels outside the content cover everything, and the others only
        // the rounded destination. The copying blend belongs to the first group, as does the
        // gradient whose start is not clear.
        Bounds bounds;
        // For thresholds and gradients these are a scale and an offset. The band from 0.25 to 0.75
        // has the scale 1 / 0.5 = 2 and the offset -0.25 * 2 = -0.5; the one-sided threshold has
        // the scale 1 and minus its minimum. Both glass cases use an inverse distance gradient and
        // expect -1 first.
        float values[2]; // the first two floats of the effect's values
    } cases[] = {
        {"one-sided threshold on green",
         [&](RenderPass& r, const EffectDraw& e) { one_sided.render(r, e); },
         d,
         1 | 1 << 2,
         destination,
         {1, -0.5f}},
        {"threshold on an alpha texture reads component 0",
         [&](RenderPass& r, const EffectDraw& e) { one_sided.render(r, e); },
         [&] {
             EffectDraw e = d;
             e.source = &alpha_texture;
             return e;
         }(),
         1 << 2,
         destination,
         {1, -0.5f}},
        {"threshold on a colour texture with alpha keeps its component",
         [&](RenderPass& r, const EffectDraw& e) { one_sided.render(r, e); },
         [&] {
             EffectDraw e = d;
             e.source = &rgba_texture;
             return e;
         }(),
         1 | 1 << 2,
         destination,
         {1, -0.5f}},
        {"band threshold",
         [&](RenderPass& r, const EffectDraw& e) { band.render(r, e); },
         d,
         3,
         destination,
         {2, -0.5f}},
        {"threshold under a blend that keeps alpha",
         [&](RenderPass& r, const EffectDraw& e) { band.render(r, e); },
         [&] {
             EffectDraw e = d;
             e.blend = BlendMode(0); // copy
             return e;
         }(),
         3,
         whole,
         {2, -0.5f}},
        // Half alpha at its start: it paints outside the content too.
        {"gradient with equal ends",
         [&](RenderPass& r, const EffectDraw& e) { flat.render(r, e); },
         d,
         3 | 1 << 3,
         whole,
         {1e6f, -0.5e6f}},
        {"highlight",
         [&](RenderPass& r, const EffectDraw& e) { highlight.render(r, e); },
         d,
         3 | 0xc | 1 << 5 | 1 << 6 | 1 << 7,
         destination,
         {-1, 0}},
        {"displacement",
         [&](RenderPass& r, const EffectDraw& e) { displacement.render(r, e); },
         d,
         3 | 0x10 | 1 << 5 | 1 << 7,
         destination,
         {-1, 0}},
    };
    for (const auto& c : cases) {
        // The pass is reused for all cases and collects its draws, so it is emptied first;
        // otherwise the count of one and the index 0 below would refer to earlier cases.
        p.pass.draws.clear();
        c.render(p.pass, c.draw);
        ASSERT_EQ(p.pass.draws.size(), 1u) << c.what;
        qxtest::expect_recorded_pipelines(p.pass);
        const RecordingPass::Draw& draw = p.pass.draws[0];
        // The low half of the state holds the program in bits 0 to 5 and the variant in the ten
        // bits above. Bits 16 and 17 are checked separately further down. The blend mode is in the
        // lowest six bits of the high half.
        const uint32_t first = uint32_t(draw.state);
        EXPECT_EQ(first & 0x3f, alpha_effect_program) << c.what;
        EXPECT_EQ((first >> 6) & 0x3ff, c.variant) << c.what;
        EXPECT_EQ(uint32_t(draw.state >> 32) & 63, uint32_t(c.draw.blend)) << c.what;
        EXPECT_EQ(draw.bounds, c.bounds) << c.what;
        EXPECT_EQ(draw.primitive, PrimitiveType::triangle_strip) << c.what;
        EXPECT_EQ(draw.indices_per_instance, 4u) << c.what;
        EXPECT_EQ(draw.textures[0].texture, c.draw.source) << c.what;
        EXPECT_EQ(draw.textures[0].sampler, 2) << c.what;
        Buffer* buffer = p.frame.buffer(draw.fill_globals.buffer);
        ASSERT_TRUE(buffer) << c.what;
        ASSERT_EQ(draw.fill_globals.size, sizeof(Shader::AlphaEffectGlobals)) << c.what;
        Shader::AlphaEffectGlobals globals;
        // The globals lie at a byte offset inside a buffer shared with other data, so they are
        // copied into a local of the right type and not read through a cast pointer.
        std::memcpy(&globals, buffer->contents() + draw.fill_globals.offset, sizeof globals);
        float values[2];
        std::memcpy(values, globals.values, sizeof values);
        EXPECT_FLOAT_EQ(values[0], c.values[0]) << c.what;
        EXPECT_FLOAT_EQ(values[1], c.values[1]) << c.what;
        EXPECT_EQ(globals.source_max[0], 1) << c.what;
        // The pass is left without the effect's globals and texture.
        EXPECT_EQ(p.pass.fill_globals, Binding()) << c.what;
        EXPECT_EQ(p.pass.textures[0].texture, nullptr) << c.what;
    }

    // The threshold's colour is the premultiplied colour at the draw's alpha.
    p.pass.draws.clear();
    one_sided.render(p.pass, d);
    Shader::AlphaEffectGlobals globals;
    std::memcpy(&globals,
                p.frame.buffer(p.pass.draws[0].fill_globals.buffer)->contents() + p.pass.draws[0].fill_globals.offset,
                sizeof globals);
    half4 color;
    std::memcpy(&color, globals.values + 8, sizeof color);
    // The effect's green is opaque and the draw's alpha is 0.5. Premultiplied, both the green and
    // the alpha channel become 1 * 0.5 = 0.5.
    EXPECT_NEAR(float(color.g), 0.5f, 1e-3f);
    EXPECT_NEAR(float(color.a), 0.5f, 1e-3f);
    // The flag argument and passes of kind 2 add their bits; nothing is drawn without a source.
    p.pass.draws.clear();
    EffectDraw flagged = d;
    flagged.flag = true;
    p.pass.kind = 2;
    band.render(p.pass, flagged);
    // Bits 16 and 17 come directly after the ten bits of the variant. Both are expected here
    // because the draw has its flag set and the pass has kind 2.
    EXPECT_EQ(uint32_t(p.pass.draws[0].state) & 0x30000u, 0x30000u);
    qxtest::expect_recorded_pipelines(p.pass);
    // The kind goes back to 0 so that the draws without a source, which follow, run on an ordinary
    // pass.
    p.pass.kind = 0;
    p.pass.draws.clear();
    EffectDraw sourceless = d;
    sourceless.source = nullptr;
    band.render(p.pass, sourceless);
    highlight.render(p.pass, sourceless);
    EXPECT_TRUE(p.pass.draws.empty());
}

namespace {

// A bitmap whose columns are red at alphas rising from 0 to 1, left to right.
struct AlphaRamp {
    // With 16 columns the alpha of column x is x / 15, so the ends are exactly 0 and 1. The tests
    // pick their columns by this: column 1 is about 0.07, column 8 about 0.53 and column 14 about
    // 0.93.
    static constexpr int width = 16, height = 4;
    std::unique_ptr<::GXContext> bitmap = ::GXContext::makeBitmap(width, height, GXColorSpace::sRGB());
    AlphaRamp() {
        for (int x = 0; x < width; ++x) {
            bitmap->setFillColor(GXColor(GXColorSpace::sRGB(), {1, 0, 0, x / double(width - 1)}));
            bitmap->fillRect(GXRect(x, 0, 1, height));
        }
    }
    // Red, green, blue, alpha bytes (premultiplied) of a pixel.
    std::array<int, 4> at(int x, int y) const {
        // Drawing may still be pending in the context, so it is flushed before the bytes are read.
        // Rows are stepped by bytesPerRow, which need not equal width * 4.
        bitmap->flush();
        const uint8_t* p = bitmap->data() + y * bitmap->bytesPerRow() + x * 4;
        // In memory the bytes of a pixel are blue, green, red, alpha. They are put in the usual
        // order here so that expected values can be written as red, green, blue, alpha.
        return {p[2], p[1], p[0], p[3]};
    }
    template <typename E>
    void apply(const E& effect) {
        // The effect reads the bitmap and writes its result over it, so a ramp is used up after
        // one apply and every case needs a new one.
        QX::GXContext context(*bitmap, srgb_space, 1);
        effect.render(context);
    }
};

} // namespace

TEST(AlphaEffects, PixelsOnABitmap) {
    Arena arena;
    AlphaThresholdEffect above_half;
    above_half.range.x = 0.5f;
    above_half.color = qxtest::fill_rgba(0, 1, 0);
    AlphaThresholdEffect below_zero;
    // The band includes alpha 0 and ends at 0.3. Column 0 is therefore painted although it is
    // transparent, and column 15 with alpha 1 is cleared.
    below_zero.range = {-0.1f, 0.3f};
    below_zero.color = qxtest::fill_rgba(0, 0, 1);
    AlphaThresholdEffect nothing_between;
    nothing_between.range = {0.5f, 0.5f};
    nothing_between.color = qxtest::fill_rgba(0, 0, 1);
    const AlphaGradientEffect to_blue = ramp_to(qxtest::fill_rgba(0, 0, 1), arena.heap);
    GlassHighlightEffect far_outside;
    far_outside.color = qxtest::fill_rgba(1, 1, 1);
    far_outside.offset = -10;
    far_outside.height = 4;
    GlassHighlightEffect lit;
    lit.color = qxtest::fill_rgba(1, 1, 1);
    lit.offset = 2;
    lit.height = 4;
    lit.spread = float(M_PI);
    // On a flat surface the bias alone sets the light, so 0.5 of white gives 127.5, rounded to
    // 128. Premultiplied, all the channels have the same value.
    lit.bias = 0.5f;
    const struct {
        const char* what;
        std::function<void(AlphaRamp&)> apply;
        int x;
        std::array<int, 4> expected;
    } cases[] = {
        {"threshold keeps the colour where alpha is above the minimum",
         [&](AlphaRamp& r) { r.apply(above_half); },
         14,
         {0, 255, 0, 255}},
        {"threshold clears where alpha is below it", [&](AlphaRamp& r) { r.apply(above_half); }, 1, {0, 0, 0, 0}},
        {"threshold below zero paints transparent pixels",
         [&](AlphaRamp& r) { r.apply(below_zero); },
         0,
         {0, 0, 255, 255}},
        {"threshold below zero stops at its maximum", [&](AlphaRamp& r) { r.apply(below_zero); }, 15, {0, 0, 0, 0}},
        {"threshold with nothing between paints nothing",
         [&](AlphaRamp& r) { r.apply(nothing_between); },
         14,
         {0, 0, 0, 0}},
        {"gradient map at full alpha", [&](AlphaRamp& r) { r.apply(to_blue); }, 15, {0, 0, 255, 255}},
        {"gradient map at no alpha", [&](AlphaRamp& r) { r.apply(to_blue); }, 0, {0, 0, 0, 0}},
        {"highlight further than 5 outside is nothing", [&](AlphaRamp& r) { r.apply(far_outside); }, 8, {0, 0, 0, 0}},
        {"highlight lit at half where the surface is flat",
         [&](AlphaRamp& r) { r.apply(lit); },
         15,
         {128, 128, 128, 128}},
        {"displacement changes nothing",
         [&](AlphaRamp& r) { r.apply(GlassDisplacementEffect()); },
         15,
         {255, 0, 0, 255}},
    };
    for (const auto& c : cases) {
        AlphaRamp ramp;
        c.apply(ramp);
        // Row 1 stands for all rows, since the ramp varies only from left to right.
        const std::array<int, 4> got = ramp.at(c.x, 1);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.expected[i], 3) << c.what << " channel " << i;
    }

    // Half-way along the gradient map the colour is half blue at half alpha.
    AlphaRamp ramp;
    ramp.apply(to_blue);
    const std::array<int, 4> middle = ramp.at(8, 1);
    // Column 8 has the alpha 8 / 15, and 8 * 255 / 15 = 136. Blue must match alpha because the
    // bytes are premultiplied and the gradient ends in full blue.
    EXPECT_NEAR(middle[2], 8 * 255 / 15, 3);
    EXPECT_NEAR(middle[3], 8 * 255 / 15, 3);
    // The threshold's edge is antialiased: a pixel just above the minimum is partly covered.
    AlphaRamp edge;
    AlphaThresholdEffect at_half;
    // Alpha rises by 1 / 15 per pixel, so the edge lies at x = 7.75. Coverage is the distance past
    // the edge in pixels plus a half: column 8 gets 0.25 + 0.5 = 0.75, or 191 of 255, column 6
    // falls below 0 and column 10 is above 1. The default colour is opaque, so the alpha byte
    // shows the coverage directly.
    at_half.range.x = 7.75f / 15;
    edge.apply(at_half);
    EXPECT_NEAR(edge.at(8, 1)[3], 191, 4);
    EXPECT_EQ(edge.at(6, 1)[3], 0);
    EXPECT_EQ(edge.at(10, 1)[3], 255);
}

namespace {

// Every kind of effect object a layer item can carry, each made in the contents.
struct EffectKind {
    const char* what;
    std::function<EffectObject*(Contents&)> make;
};

// The order of this list is relied upon: the tests below name a kind by its index, from 0 for the
// red threshold to 8 for the custom warp, and one pairs it with a table of answers. A new kind
// belongs at the end. The gradients keep their stops in the given heap, which has to outlive the
// list.
std::vector<EffectKind> effect_kinds(Heap& heap) {
    AlphaThresholdEffect red_threshold;
    red_threshold.range = {0.5f, INFINITY};
    red_threshold.color = qxtest::fill_rgba(1, 0, 0);
    AlphaThresholdEffect from_zero = red_threshold;
    // With a minimum of 0 an alpha of 0 already passes, so unlike the threshold from 0.5 this one
    // paints where the layer is empty.
    from_zero.range.x = 0;
    const AlphaGradientEffect alpha_map = ramp_to(qxtest::fill_rgba(0, 0, 1), heap);
    AlphaGradientEffect red_map = alpha_map;
    red_map.component = 0;
    // Made by its own call to ramp_to and not copied from alpha_map, so that exchanging the stops
    // cannot reach the stops the other maps use. The red map above may be a copy because only its
    // component changes.
    AlphaGradientEffect opaque_start = ramp_to(qxtest::fill_rgba(0, 0, 1), heap);
    std::swap(opaque_start.gradient.stops[0].color, opaque_start.gradient.stops[1].color);
    GlassHighlightEffect highlight;
    highlight.color = qxtest::fill_rgba(1, 1, 1);
    // Custom effects are placed in the heap by hand, and destroy_later leaves the call of their
    // destructor to the contents. The flags are captured by value because the returned function
    // runs long after this one has ended.
    const auto custom = [](uint32_t flags) {
        return [flags](Contents& c) {
            auto* object = c.heap.emplace<GenericEffect<CustomEffect>>();
            object->effect.flags = flags;
            c.destroy_later(object);
            return object;
        };
    };
    return {
        {"red threshold", [=](Contents& c) { return make_effect_object(red_threshold, c, false); }},
        {"threshold from zero", [=](Contents& c) { return make_effect_object(from_zero, c, false); }},
        {"gradient map of alpha", [=](Contents& c) { return make_effect_object(alpha_map, c, false); }},
        {"gradient map of red", [=](Contents& c) { return make_effect_object(red_map, c, false); }},
        {"gradient map showing at its start", [=](Contents& c) { return make_effect_object(opaque_start, c, false); }},
        {"glass highlight", [=](Contents& c) { return make_effect_object(highlight, c, false); }},
        {"glass displacement", [](Contents& c) { return make_effect_object(GlassDisplacementEffect(), c, false); }},
        {"custom colour effect", custom(0)},
        {"custom warp", custom(CustomEffect::warp_type)},
    };
}

// A layer item over a layer holding one red rectangle, under the effect.
LayerItem* effect_group(Builder& builder, EffectObject* effect, bool with_rect = true) {
    QX::DisplayList::Layer* inner = builder.make_layer(0);
    if (with_rect) {
        Heap& heap = builder.contents()->heap;
        ItemFactory factory{heap, builder.state().copy_ctm(heap), 1.0f, BlendMode::source_over, {}};
        const FillData data{qxtest::fill_rgba(1, 0, 0)};
        factory.fill = &data;
        factory(rect(Rect(0, 0, 10, 10)));
        // The rectangle is appended straight to the layer and does not go through the builder's
        // draw, so neither the state's styles nor any simplification touches it.
        inner->append_item(factory.result);
    }
    // The item is made in the heap but not added to the contents' list. The caller either draws it
    // or runs its destructor. The effect has to belong to the same contents, since only the
    // pointer is stored.
    auto* group = builder.contents()->heap.emplace<LayerItem>(1.0f, BlendMode::source_over, inner);
    group->effect = QX::DisplayList::Layer::Effect::object(effect);
    return group;
}

// The group recorded on a fresh list of the builder.
LayerItem* fresh_group(Builder& builder, const EffectKind& kind, bool optimized, bool with_rect = true) {
    // The contents are renewed before the effect is made, because kind.make places the object in
    // whatever contents the builder holds at that moment.
    builder.set_optimized(optimized);
    builder.reset_contents();
    return effect_group(builder, kind.make(*builder.contents()), with_rect);
}

std::string printed_item(const Item& item) {
    SexpString sexp;
    item.print(sexp, 0);
    return sexp.text();
}

} // namespace

TEST(LayerEffects, WhatTheLayerItemAsksOfItsEffect) {
    Arena arena;
    Predicate red;
    red.add_color(qxtest::fill_rgba(1, 0, 0));
    const auto invert = ColorStyle::MatrixFn<ColorStyle::ColorInvert>(ColorStyle::ColorInvert(1));
    const struct {
        // The layer holds a red rectangle in every row, yet only the red thresholds match red.
        // What counts is the colour the effect paints, not the colour of the content beneath it.
        bool needs_zero_alpha, discards_color, matches_red, takes_color_fn;
    } expected[] = {
        {false, true, true, true},    // red threshold
        {true, true, true, true},     // threshold from zero
        {false, true, false, true},   // gradient map of alpha
        {false, false, false, true},  // gradient map of red: the layer's colour is what it reads
        {true, true, false, true},    // gradient map showing at its start
        {false, true, false, true},   // glass highlight in white
        {false, true, false, false},  // glass displacement
        {false, false, false, false}, // custom colour effect
        {false, true, false, false},  // custom warp
    };
    const auto kinds = effect_kinds(arena.heap);
    // The answers are paired with the kinds by index alone, so a kind added without a row must
    // stop the test here before the loop reads past the table.
    ASSERT_EQ(kinds.size(), std::size(expected));
    for (size_t i = 0; i < kinds.size(); ++i) {
        Builder builder;
        LayerItem* group = fresh_group(builder, kinds[i], false);
        const auto& e = expected[i];
        EXPECT_EQ(group->effect.needs_zero_alpha(), e.needs_zero_alpha) << kinds[i].what;
        EXPECT_EQ(group->matches(red), e.matches_red) << kinds[i].what;
        EXPECT_EQ(group->can_append_color_fn(builder, invert, 0), e.takes_color_fn) << kinds[i].what;
        // This changes the layer, so it comes after the questions. The layer is then marked
        // alpha_only unless its effect reads the colour.
        group->discard_color();
        EXPECT_EQ((group->layer->flags & QX::DisplayList::Layer::alpha_only) != 0, e.discards_color) << kinds[i].what;
        // The item lives in the heap and was never added to a list, so its destructor is called by
        // hand and the memory is left to the heap.
        group->~LayerItem();
    }
}

// An optimising builder keeps the colour of a layer whose effect reads it; the list
// recorded without optimisation is the reference for what the layer holds.
TEST(LayerEffects, ClipThroughAGradientMapOfRedKeepsTheLayersColour) {
    Arena arena;
    const auto kinds = effect_kinds(arena.heap);
    // A clip needs only the alpha of the group's result, so the layer may give up its colour,
    // except where the effect works on that colour: the gradient map of red and the custom colour
    // effect.
    const struct {
        size_t kind;
        bool alpha_only;
    } cases[] = {{2, true}, {3, false}, {7, false}, {8, true}};
    for (const auto& c : cases) {
        Builder builder;
        LayerItem* group = fresh_group(builder, kinds[c.kind], true);
        // Printed before make_clip, which may change the layer, so that a failure shows what went
        // in.
        const std::string before = printed_item(*group);
        ClipVector clips;
        group->make_clip(builder, 1, ClipMode::normal, clips);
        ASSERT_EQ(clips.size(), 1u) << kinds[c.kind].what;
        const auto* clip = dynamic_cast<const LayerClip*>(clips[0]);
        ASSERT_TRUE(clip && clip->layer) << kinds[c.kind].what;
        EXPECT_EQ((clip->layer->flags & QX::DisplayList::Layer::alpha_only) != 0, c.alpha_only)
            << kinds[c.kind].what << "\n"
            << before;
        group->~LayerItem();
    }
}

// An empty layer is dropped by an optimising builder unless its effect paints where the
// layer is transparent.
TEST(LayerEffects, EmptyLayerStaysOnlyUnderAnEffectThatPaintsOnNothing) {
    Arena arena;
    const auto kinds = effect_kinds(arena.heap);
    // The kinds that stay are the threshold from zero and the gradient that shows at its start,
    // the same ones that answer true to needs_zero_alpha above.
    const struct {
        size_t kind;
        bool kept;
    } cases[] = {{0, false}, {1, true}, {2, false}, {4, true}, {6, false}, {7, false}};
    for (const auto& c : cases) {
        std::string lists[2];
        for (const bool optimized : {false, true}) {
            Builder builder;
            builder.draw(fresh_group(builder, kinds[c.kind], optimized, false), builder.state());
            const std::string text = printed_contents(builder.contents());
            lists[optimized] = text.substr(text.find('\n')); // past the header that names the mode
        }
        // Makes sure that the reference list really contains the layer; otherwise two lists that
        // both lost it would compare as equal.
        EXPECT_NE(lists[0].find("draw-layer"), std::string::npos) << kinds[c.kind].what << "\n" << lists[0];
        EXPECT_EQ(lists[1] == lists[0], c.kept) << kinds[c.kind].what << "\nunoptimised:\n"
                                                << lists[0] << "\noptimised:\n"
                                                << lists[1];
        EXPECT_EQ(lists[1].find("draw-layer") != std::string::npos, c.kept) << kinds[c.kind].what;
    }
}

// A colour function after a group folds into the colour its effect paints; an effect that
// cannot take it leaves the function on a filtered layer around the group.
TEST(LayerEffects, ColourFunctionFoldsIntoTheEffect) {
    Arena arena;
    const auto kinds = effect_kinds(arena.heap);
    const auto invert = ColorStyle::MatrixFn<ColorStyle::ColorInvert>(ColorStyle::ColorInvert(1));
    const struct {
        size_t kind;
        bool folded;
    } cases[] = {{0, true}, {2, true}, {5, true}, {6, false}, {7, false}};
    for (const auto& c : cases) {
        Builder builder;
        LayerItem* group = fresh_group(builder, kinds[c.kind], true);
        const std::string before = printed_item(*group);
        Item* result = builder.apply_color_matrix_fn(group, invert, 0, nullptr, nullptr);
        const std::string after = printed_item(*result);
        // A folded function changes the effect in place and returns the same item. If it cannot be
        // folded, a new item comes back around the group and carries the colour matrix.
        EXPECT_EQ(result == group, c.folded) << kinds[c.kind].what << "\n" << before << "\n" << after;
        EXPECT_EQ(after.find("color-matrix") == std::string::npos, c.folded) << after;
        // Whichever item came back is destroyed, exactly once. It may be the one around the group,
        // so the call goes through Item and not through the group pointer.
        result->~Item();
    }
    // The threshold now paints the inverse of red.
    Builder builder;
    LayerItem* group = fresh_group(builder, kinds[0], true);
    builder.apply_color_matrix_fn(group, invert, 0, nullptr, nullptr);
    const auto* threshold = dynamic_cast<const GenericEffect<AlphaThresholdEffect>*>(group->effect.object());
    ASSERT_TRUE(threshold);
    // The threshold painted red, 1 0 0, and its inverse is 0 1 1, so red must have gone to 0 and
    // green to 1.
    EXPECT_NEAR(float(threshold->effect.color.r), 0, 1e-3);
    EXPECT_NEAR(float(threshold->effect.color.g), 1, 1e-3);
    group->~LayerItem();
}

// A display-list transform recolours what the effect paints; a shared effect is copied
// first, so the list it came from keeps its colour.
TEST(LayerEffects, TransformAndColourInfoReachTheEffect) {
    Arena arena;
    Transform to_green;
    to_green.add_color_to(qxtest::fill_rgba(0, 1, 0));
    AlphaThresholdEffect threshold;
    threshold.color = qxtest::fill_rgba(1, 0, 0);
    const struct {
        const char* what;
        bool shared;
    } cases[] = {{"own effect", false}, {"shared effect", true}};
    for (const auto& c : cases) {
        Builder builder;
        builder.reset_contents();
        auto* object = make_effect_object(threshold, *builder.contents(), c.shared);
        LayerItem* group = effect_group(builder, object);
        group->apply_transform(to_green, *builder.contents());
        const auto* now = dynamic_cast<const GenericEffect<AlphaThresholdEffect>*>(group->effect.object());
        ASSERT_TRUE(now) << c.what;
        // An effect of the group's own is recoloured in place, so the pointer stays the same. A
        // shared one is replaced by a copy, and the next checks show the first object still red,
        // with green at 0.
        EXPECT_EQ(now == object, !c.shared) << c.what;
        EXPECT_EQ(float(now->effect.color.g), 1.0f) << c.what;
        EXPECT_EQ(float(object->effect.color.g), c.shared ? 0.0f : 1.0f) << c.what;
        group->~LayerItem();
    }

    // The colour the effect paints counts in the group's colour range.
    AlphaThresholdEffect bright = threshold;
    bright.color = qxtest::fill_rgba(4, 4, 4);
    // The components of 4 go past the usual maximum of 1, and the headroom records that, which
    // gives the colour a range larger than that of the red content.
    bright.color.headroom = half(4.0f);
    for (const bool extended : {false, true}) {
        Builder builder;
        builder.reset_contents();
        LayerItem* group =
            effect_group(builder, make_effect_object(extended ? bright : threshold, *builder.contents(), false));
        const ColorInfo plain = group->layer->color_info();
        ColorInfo expected = plain;
        // The expected range is the layer's own merged with that of the colour the effect paints,
        // so neither may be dropped by the group.
        expected += (extended ? bright : threshold).color.color_info();
        EXPECT_EQ(float(group->color_info().headroom), float(expected.headroom)) << extended;
        EXPECT_EQ(group->color_info().depth, expected.depth) << extended;
        // With the bright colour the group must end up above the layer alone. With the plain red
        // threshold the two could agree even if the effect were not counted at all.
        if (extended) EXPECT_GT(float(group->color_info().headroom), float(plain.headroom));
        group->~LayerItem();
    }
}
