// The custom effect style: the borders its system functions decide, what the builder makes
// of it beside the list recorded as it is, its bounds and region of interest, mixing, the
// archive form, the shader-filter functions of the drawing state, and its drawing on the
// processor.

#include "base/SexpString.h"
#include "displaylist/Builder.h"
#include "displaylist/CachedTransform.h"
#include "displaylist/CustomEffect.h"
#include "displaylist/DefaultDelegate.h"
#include "displaylist/DisplayListArchive.h"
#include "displaylist/DisplayListRender.h"
#include "displaylist/Layer.h"
#include "displaylist/LayerItem.h"
#include "displaylist/fills/FillData.h"
#include "displaylist/interpolation/Interpolator.h"
#include "displaylist/items/ItemFactory.h"
#include "displaylist/styles/CustomEffectStyle.h"
#include "displaylist/styles/FilterStyle.h"
#include "recorder/Recorder.h"

#include "CoverageTestSupport.h"
#include "CustomShaderTestSupport.h"
#include "StyleTestSupport.h"

#include <Vantrel/QXDisplayList.h>
#include <Vantrel/QXShader.h>
#include <Vantrel/QXXMLRecorder.h>

#include <GXGraphics/GXColor.h>
#include <GXGraphics/GXColorSpace.h>
#include <GXGraphics/GXContext.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

using namespace QX::DisplayList;
using namespace qxstyle;
using QX::CustomEffect;
using QX::Mixable;
using QX::Point2f;
using QX::Rect;
using QX::CustomShader::Closure;
using qxtest::system_closure;

namespace {

// Recording takes two steps: calling the factory with a coverage leaves the item in
// factory.result, and builder.draw then adds it under the current state. The item picks up the
// styles the state holds at that moment, so a caller adds its effect before it draws.
void draw_shape(Builder& builder, QX::Coverage::Primitive::Kind kind, const Rect& r) {
    State& state = builder.state();
    ItemFactory factory{
        builder.contents()->heap, state.copy_ctm(builder.contents()->heap), 1.0f, QX::BlendMode::source_over, {}};
    const QX::FillData data{QX::Fill::Color{
        QX::half(0.2f), QX::half(0.3f), QX::half(0.9f), QX::half(1.0f), QX::half(0.0f), QX::half(0.0f), {}}};
    // Only the address of the local is stored, so the factory has to be called while data is still
    // in scope.
    factory.fill = &data;
    QX::Coverage::Primitive p;
    p.kind = kind;
    p.origin = r.origin;
    p.size = r.size;
    factory(p);
    builder.draw(factory.result, state);
}

void draw_rect(Builder& builder, const Rect& r) { draw_shape(builder, QX::Coverage::Primitive::rect, r); }

// A layer with one rectangle, ended and handed over.
QX::DisplayList::Layer* layer_with_rect(Builder& builder, const Rect& r, uint32_t flags = 0) {
    State& outer = builder.state();
    // Three states of affairs follow in a fixed order: the layer is begun from the outer state, a
    // copy of that state bound to the layer takes the drawing, and ending through that copy yields
    // the finished layer.
    Builder::LayerState* layer = builder.begin_layer(outer, flags);
    State* inner = builder.copy_state(*layer, outer);
    ItemFactory factory{
        builder.contents()->heap, inner->copy_ctm(builder.contents()->heap), 1.0f, QX::BlendMode::source_over, {}};
    const QX::FillData data{QX::Fill::Color{
        QX::half(1.0f), QX::half(0.0f), QX::half(0.0f), QX::half(1.0f), QX::half(0.0f), QX::half(0.0f), {}}};
    factory.fill = &data;
    QX::Coverage::Primitive p;
    p.kind = QX::Coverage::Primitive::rect;
    p.origin = r.origin;
    p.size = r.size;
    factory(p);
    builder.draw(factory.result, *inner);
    // The copy names the layer to end, so it is deleted only after this call. The layer itself
    // outlives it and goes back to the caller, who passes it to an effect.
    QX::DisplayList::Layer* ended = builder.end_layer(*inner);
    builder.delete_state(inner);
    return ended;
}

// The tests compare contents through this text: by looking for fragments in it, or by requiring
// the text of a decoded archive to equal that of its source.
std::string printed(const Contents& contents) {
    QX::SexpString sexp;
    contents.print(sexp);
    return sexp.text();
}

} // namespace

TEST(CustomEffectStyle, SystemFunctionsDecideTheirBorders) {
    struct Case {
        const char* what;
        Closure closure;
        uint32_t flags;
        Point2f border;
        uint32_t expected_flags;
    };
    // Each case starts from the border (3, 1) passed to the constructor below. A row expecting (3,
    // 1) thus shows a border left alone, while (0, 0) shows that a displacement map replaces it
    // even when its arguments are not one scalar.
    const Case cases[] = {
        {"the distance gradient looks 4 pixels around, untransformed and alpha only",
         system_closure("distanceGradient", {qxtest::float2(0.5f, 0.5f)}),
         0,
         {4, 4},
         0x28},
        {"a displacement map reaches as far as its one scalar",
         system_closure("displacementMap", {qxtest::float1(6)}),
         CustomEffect::warp_type,
         {6, 6},
         CustomEffect::warp_type},
        {"a displacement map with two arguments reaches nothing",
         system_closure("displacementMap", {qxtest::float1(6), qxtest::float1(2)}),
         CustomEffect::warp_type,
         {0, 0},
         CustomEffect::warp_type},
        {"a displacement map whose argument is a pair",
         system_closure("displacementMap", {qxtest::float2(3, 4)}),
         0,
         {0, 0},
         0},
        {"other functions keep what they were given",
         system_closure("ovalizeGradient", {qxtest::float2(1, 2)}),
         CustomEffect::dither,
         {3, 1},
         CustomEffect::dither},
        {"no function", Closure(), 0, {3, 1}, 0},
    };
    for (const Case& c : cases) {
        const CustomEffectStyle style(c.closure, nullptr, {3, 1}, {2, 2}, Rect(), c.flags);
        EXPECT_EQ(style.border, c.border) << c.what;
        EXPECT_EQ(style.flags, c.expected_flags) << c.what;
    }
}

TEST(CustomEffectStyle, TheBuilderWrapsTheItemInAnEffectLayer) {
    // Records one 10 x 10 rectangle under the effect, with and without the builder's optimisation,
    // so that the two printed forms differ only by what the builder made of the style.
    const auto record = [](bool optimized, const Closure& closure, double scale) {
        Builder builder;
        builder.set_optimized(optimized);
        builder.reset_contents();
        // Scaling comes before the effect is added, because the style takes its units from the
        // transform in force at that moment.
        builder.state().scale(scale, scale);
        builder.state().add_custom_effect(builder, closure, nullptr, {3, 1}, {0, 0}, Rect(0, 0, 40, 20), 0);
        draw_rect(builder, Rect(0, 0, 10, 10));
        // The contents leave the builder here, which is local to the lambda; adopting takes over
        // the reference that move_contents hands out instead of adding a second one.
        return QX::refcounted_ptr<Contents>::adopt(builder.move_contents());
    };
    const Closure oval = system_closure("ovalizeGradient", {qxtest::float2(1, 2)});
    const auto plain = record(false, oval, 1);
    const auto optimized = record(true, oval, 1);
    const std::string as_recorded = printed(*plain), built = printed(*optimized);
    // Recorded as it is, the style stays on the item; built, the item is drawn into a
    // layer whose effect runs the shader.
    for (const char* expected : {"(shader ovalizeGradient)", "(bounds 0 0 40 20)", "(type layer)"})
        EXPECT_NE(as_recorded.find(expected), std::string::npos) << expected << "\n" << as_recorded;
    // Each form is also checked for the absence of the other's mark: an untouched style must not
    // have become a filter already.
    EXPECT_EQ(as_recorded.find("custom-filter"), std::string::npos) << as_recorded;
    for (const char* expected :
         {"(layer", "custom-filter", "#:type layer", "#:shader ovalizeGradient", "(border 3 1)", "(rect"})
        EXPECT_NE(built.find(expected), std::string::npos) << expected << "\n" << built;
    // The layer's effect prints its type as "#:type layer", which does not contain "(type layer)".
    // Finding the parenthesised spelling here would mean the style was still on the item as well.
    EXPECT_EQ(built.find("(type layer)"), std::string::npos) << built;

    // The borders follow the transform the style was added under, unless the function
    // fixed them: the distance gradient keeps its 4 pixels at any scale.
    struct Case {
        const char* what;
        Closure closure;
        const char* border;
    };
    // The style is given (3, 1), so at scale 2 the oval's border becomes (3 * 2, 1 * 2) = (6, 2).
    // The distance gradient replaces (3, 1) by (4, 4), which stays (4, 4) under the same scale.
    const Case cases[] = {
        {"scaled by 2", oval, "(border 6 2)"},
        {"the distance gradient at scale 2", system_closure("distanceGradient", {qxtest::float2(0.5f, 0.5f)}),
         "(border 4 4)"},
    };
    for (const Case& c : cases) {
        const std::string text = printed(*record(true, c.closure, 2));
        EXPECT_NE(text.find(c.border), std::string::npos) << c.what << "\n" << text;
    }
}

TEST(CustomEffectStyle, BoundsAndRegionOfInterest) {
    Builder builder;
    builder.reset_contents();
    const Closure oval = system_closure("ovalizeGradient", {qxtest::float2(1, 2)});
    struct Case {
        const char* what;
        double scale;
        Point2f border;
        bool second_layer;
        uint32_t flags;
        Rect bounds;
    };
    // A border counts by its magnitude: (3, -1) moves the origin to (-3, -1) and grows the size to
    // 10 + 6 by 10 + 2. At scale 2 the item covers 20 x 20 and the border (6, 2), giving 32 x 24.
    // The second layer spans 20 to 30, or 18 to 32 with its border of 2, and its union with the
    // item's 0 to 10 is 0 to 32.
    const Case cases[] = {
        {"no border: the item's", 1, {0, 0}, false, 0, Rect(0, 0, 10, 10)},
        {"grown by the border", 1, {3, -1}, false, 0, Rect(-3, -1, 16, 12)},
        {"the border in the style's units", 2, {3, 1}, false, 0, Rect(-6, -2, 32, 24)},
        {"with the second layer and its border", 1, {0, 0}, true, 0, Rect(0, 0, 32, 32)},
        {"a second layer outside the domain adds nothing",
         1,
         {1, 1},
         true,
         CustomEffect::layer_outside_dod,
         Rect(-1, -1, 12, 12)},
    };
    for (const Case& c : cases) {
        // One builder serves all the cases, so the transform is set outright and not multiplied
        // on; the scale of 2 must not reach the cases after it.
        builder.state().set_ctm(QX::AffineTransform{c.scale, 0, 0, c.scale, 0, 0});
        QX::DisplayList::Layer* second = c.second_layer ? layer_with_rect(builder, Rect(20, 20, 10, 10)) : nullptr;
        builder.state().add_custom_effect(builder, oval, second, c.border, {2, 2}, Rect(), c.flags);
        draw_rect(builder, Rect(0, 0, 10, 10));
        // Items of earlier cases stay in the contents, which are not reset between rounds; the
        // rectangle just drawn is the last one.
        const Item* item = builder.contents()->root.last_item;
        EXPECT_EQ(item->styles->bounds(nullptr, *item, 0), c.bounds) << c.what;
        // The cast holds because the chain was emptied at the end of the previous round, which
        // leaves the effect just added as the item's only style.
        const auto& style = static_cast<const CustomEffectStyle&>(*item->styles);
        // The style may answer in a space of its own, reported through roi_space. Moving the
        // region back to the identity space makes it comparable with plain coordinates.
        Rect roi(0, 0, 4, 4);
        QX::AffineTransform roi_space = QX::AffineTransform::identity();
        style.map_roi(roi, roi_space);
        roi.move_identity(roi_space);
        // A second layer that counts towards the domain makes the style ask for everything,
        // whatever the region was. One flagged as outside the domain leaves the region finite,
        // grown by the border alone.
        if (c.second_layer && !(c.flags & CustomEffect::layer_outside_dod)) {
            EXPECT_TRUE(roi.is_infinite()) << c.what;
        } else {
            // The border is in the style's units.
            const float bx = float(std::fabs(c.border.x) * c.scale), by = float(std::fabs(c.border.y) * c.scale);
            // With scale 2 and border (3, 1) the growth is 6 and 2 on each side, so the 4 x 4
            // region becomes (-6, -2, 16, 8).
            EXPECT_EQ(roi, Rect(-bx, -by, 4 + 2 * bx, 4 + 2 * by)) << c.what;
        }
        // Without this the next rectangle would carry this round's effect too, and its bounds
        // would be grown by both.
        builder.state().style_chain = nullptr;
    }
    Rect infinite = Rect::infinite();
    QX::AffineTransform identity = QX::AffineTransform::identity();
    // Growing an infinite region by a border must leave it infinite and not turn it into a large
    // finite rectangle.
    CustomEffectStyle(oval, nullptr, {5, 5}, {}, Rect(), 0).map_roi(infinite, identity);
    EXPECT_TRUE(infinite.is_infinite());
}

TEST(CustomEffectStyle, MixLevelsAndInBetweens) {
    Builder builder;
    builder.reset_contents();
    const Closure a = system_closure("ovalizeGradient", {qxtest::float2(0, 2)});
    const Closure b = system_closure("ovalizeGradient", {qxtest::float2(4, 2)});
    const CustomEffectStyle from(a, nullptr, {2, 0}, {}, Rect(0, 0, 10, 10), 0);
    const CustomEffectStyle to(b, nullptr, {4, 2}, {}, Rect(10, 0, 10, 30), 0);
    // Shares the closure and border of the style above, but carries a flag that "from" does not
    // have and has no effect bounds.
    const CustomEffectStyle dithered(b, nullptr, {4, 2}, {}, Rect(), CustomEffect::dither);
    Interpolator::Contents contents;
    EXPECT_EQ(from.can_mix(contents, nullptr), Mixable::none);
    EXPECT_EQ(from.can_mix(contents, &dithered), Mixable::none);
    // Once the styles themselves agree, the level is whatever their closures allow. The check
    // after it makes sure that this equality is not just none compared with none.
    EXPECT_EQ(from.can_mix(contents, &to), a.can_mix(b));
    EXPECT_NE(from.can_mix(contents, &to), Mixable::none);

    Interpolator::State state;
    // Halfway, each number is the mean of the two ends: border (2 + 4) / 2 = 3 and (0 + 2) / 2 =
    // 1, bounds x (0 + 10) / 2 = 5 and height (10 + 30) / 2 = 20, first argument (0 + 4) / 2 = 2.
    state.progress = 0.5f;
    QX::DisplayList::CachedTransform ct(builder, QX::AffineTransform::identity(), nullptr);
    const auto* mid = static_cast<const CustomEffectStyle*>(from.mix(state, &to, ct));
    EXPECT_EQ(mid->border, (Point2f{3, 1}));
    EXPECT_EQ(mid->effect_bounds, Rect(5, 0, 10, 20));
    EXPECT_EQ(mid->closure.args[0].float2_value()[0], 2);
    // The mixed style is not deleted here but left to the contents to destroy; the cast is needed
    // because mix returns it as const.
    builder.contents()->destroy_later(const_cast<CustomEffectStyle*>(mid));
}

TEST(CustomEffectStyle, ArchiveKeepsTheStyleAndItsSecondLayer) {
    Builder builder;
    builder.reset_contents();
    State& state = builder.state();
    // The order of the two effects decides the chain: the gradient, added first, ends up as
    // "previous" of the warp, which the checks on the decoded item rely on.
    state.add_custom_effect(builder, system_closure("distanceGradient", {qxtest::float2(0.5f, 0.25f)}), nullptr, {0, 0},
                            {0, 0}, Rect(), 0);
    QX::DisplayList::Layer* second = layer_with_rect(builder, Rect(2, 2, 6, 6));
    // Every optional part of the payload is given a value here, among them a second layer, its
    // border, bounds and dither, so that a field lost on the way through the archive shows up
    // below.
    state.add_custom_effect(builder, system_closure("ovalizeGradient", {qxtest::float2(1, 2), qxtest::float1(0.5f)}),
                            second, {3, 1}, {2, 0}, Rect(0, 0, 20, 20), CustomEffect::warp_type | CustomEffect::dither);
    draw_rect(builder, Rect(0, 0, 10, 10));
    const std::string text = printed(*builder.contents());
    for (const char* expected : {"(shader distanceGradient)", "(type warp)", "(shader ovalizeGradient)",
                                 "(bounds 0 0 20 20)", "(rect \"2 2 6 6\")"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;

    QX::DefaultArchiveDelegate delegate(0);
    const auto archive = encode_contents(*builder.contents(), &delegate);
    ASSERT_TRUE(archive);
    const std::vector<uint8_t> bytes(archive->bytes.get(), archive->bytes.get() + archive->size);
    const QX::refcounted_ptr<Contents> back = decode_contents(bytes.data(), bytes.size(), &delegate);
    ASSERT_TRUE(back);
    // Equal text covers the whole tree at once, the nested layer included. The fields that matter
    // most are then read directly from the decoded styles.
    EXPECT_EQ(printed(*back), text);
    // The distance gradient's fixed borders are not archived: read back, only its
    // alpha-only flag remains, and drawing scales its border again.
    const Item* item = back->root.items;
    // Both links of the chain are tested before the casts that follow, and the assertion ends the
    // test where a null pointer would otherwise be dereferenced.
    ASSERT_TRUE(item && item->styles && item->styles->previous);
    const auto& gradient = static_cast<const CustomEffectStyle&>(*item->styles->previous);
    EXPECT_EQ(gradient.border, (Point2f{4, 4}));
    // A gradient made directly has the flags 0x28, two bits, as the first test expects. Exactly
    // one of them survives the archive.
    EXPECT_EQ(gradient.flags, uint32_t(CustomEffect::alpha_only));
    const auto& warp = static_cast<const CustomEffectStyle&>(*item->styles);
    ASSERT_NE(warp.layer, nullptr);
    EXPECT_EQ(warp.layer_border, (Point2f{2, 0}));

    if (qxtest::have_protoc()) {
        // The warp's payload, style field 7, member 4: the closure, the border (3, 1), type
        // 2, dither, the bounds, the second layer and its border (2, 0).
        const auto path = std::filesystem::temp_directory_path() / ("qx-custom-style-" + std::to_string(::getpid()));
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the command below opens it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        const std::string raw = qxtest::command_output("protoc --decode_raw < '" + path.string() + "' 2>&1");
        std::filesystem::remove(path);
        // Raw decoding knows no schema and prints 32-bit floats as their bit patterns: 0x40400000
        // is 3, 0x3f800000 is 1, 0x41a00000 is 20, 0x40000000 is 2 and 0x40800000 is 4. Zero
        // components are not written, so the bounds have only members 3 and 4 and the layer's
        // border only member 1. The indentation is part of the match and pins the nesting depth.
        for (const char* expected :
             {"          2 {\n            1: 0x40400000\n            2: 0x3f800000\n          }\n          3: 2\n"
              "          4: 1\n          5 {\n            3: 0x41a00000\n            4: 0x41a00000\n          }\n"
              "          7 {\n",
              "          8 {\n            1: 0x40000000\n          }\n        }\n",
              // The distance gradient: border (4, 4), type 0 and alpha only; its fixed
              // borders have no field.
              "          2 {\n            1: 0x40800000\n            2: 0x40800000\n          }\n          3: 0\n"
              "          6: 1\n        }\n"})
            EXPECT_NE(raw.find(expected), std::string::npos) << expected << "\n" << raw;
    }

    // Outside an archive the closure has nowhere to go: the plain chain writer fails, and
    // the plain reader refuses the kind whole.
    QX::ProtobufEncoder plain;
    // The whole chain is written, and the failure shows only when the data is taken: the encoder
    // then has none to give.
    encode_style_chain(plain, item->styles);
    EXPECT_FALSE(plain.take_data());
    bool failed = false;
    // The same nesting as the warp's payload, style field 7 with member 4, but empty inside. The
    // reader must report the failure as well as return no styles.
    EXPECT_TRUE(read_back(field(1, field(7, field(4, {}))), &failed).empty());
    EXPECT_TRUE(failed);
}

TEST(CustomEffectStyle, HostileArchivesAreRefusedOrBounded) {
    // Contents with one styled rectangle, its style payload replaced by the case's bytes.
    Builder builder;
    builder.reset_contents();
    builder.state().add_custom_effect(builder, system_closure("ovalizeGradient", {qxtest::float2(1, 2)}), nullptr,
                                      {0, 0}, {0, 0}, Rect(), 0);
    draw_rect(builder, Rect(0, 0, 10, 10));
    QX::DefaultArchiveDelegate delegate(0);
    const auto archive = encode_contents(*builder.contents(), &delegate);
    ASSERT_TRUE(archive);
    const std::vector<uint8_t> good(archive->bytes.get(), archive->bytes.get() + archive->size);
    // The untouched bytes have to decode first; otherwise a refusal further down would say nothing
    // about the change made to them.
    ASSERT_TRUE(decode_contents(good.data(), good.size(), &delegate));
    // The type field is a varint 3 << 3: find it after the closure and change its value.
    std::vector<uint8_t> type3 = good;
    bool changed = false;
    for (size_t i = 0; i + 1 < type3.size(); ++i) {
        // A protobuf key is the field number shifted left by three with the wire type in the low
        // bits, so field 3 as a varint is the byte 24. Changing the value after it from 0 to 3
        // keeps it one byte long, which leaves the enclosing length prefixes valid.
        if (type3[i] == (3 << 3) && type3[i + 1] == 0) {
            type3[i + 1] = 3;
            changed = true;
            break;
        }
    }
    // An effect of type 0 prints as "(type layer)" too, so without this assertion the check below
    // would pass on an archive that was never changed.
    ASSERT_TRUE(changed);
    const QX::refcounted_ptr<Contents> read = decode_contents(type3.data(), type3.size(), &delegate);
    ASSERT_TRUE(read);
    EXPECT_NE(printed(*read).find("(type layer)"), std::string::npos) << "type 3 reads as a layer effect";
    // Every cut of the archive is refused whole or read; nothing else.
    for (size_t cut = 1; cut < good.size(); cut += 3) {
        // The lengths tried lack 1, 4, 7 and so on bytes from the end, with at least one byte
        // left. Some cuts may still decode; those contents must then be whole enough to print.
        const QX::refcounted_ptr<Contents> cut_back = decode_contents(good.data(), good.size() - cut, &delegate);
        if (cut_back) EXPECT_FALSE(printed(*cut_back).empty());
    }
}

TEST(ShaderFilters, DrawingStateFunctions) {
    // The lambdas in the cases capture this shader by reference, so it is released only after the
    // last case has run.
    QXShaderRef oval = QXShaderCreateWithSystemShader(QXSystemShaderOvalizeGradient);
    struct Case {
        // Each case adds its filter through the C functions; the loop then draws one rectangle and
        // looks for the fragments in "printed" and against those in "absent".
        const char* what;
        std::function<void(QXDisplayListRef, QXDrawingStateRef)> add;
        std::vector<std::string> printed;
        std::vector<std::string> absent;
    };
    const GXRect bounds{{1, 2}, {30, 40}};
    // The cases show the low bits of the flags choosing the kind: 0 is a layer effect, 1 a colour
    // filter and 2 a warp. The higher bits are options on top of it.
    const Case cases[] = {
        {"a layer effect",
         [&](QXDisplayListRef, QXDrawingStateRef s) {
             QXDrawingStateAddShaderFilter(s, oval, {3, 1}, &bounds, 0x10 | 0x40);
         },
         {"(shader ovalizeGradient)", "(bounds 1 2 30 40)", "(type layer)"},
         {"custom-filter"}},
        {"a warp without bounds",
         [&](QXDisplayListRef, QXDrawingStateRef s) {
             QXDrawingStateAddShaderFilter(s, oval, {3, 1}, nullptr, 2);
         },
         {"(type warp)"},
         {"(bounds"}},
        {"a colour filter is a filter style",
         [&](QXDisplayListRef, QXDrawingStateRef s) {
             // A colour filter carries its bounds twice in the text: inside the filter itself and
             // as the bounds of the style around it.
             QXDrawingStateAddShaderFilter(s, oval, {3, 1}, &bounds, 1 | 0x20 | 0x10);
         },
         {"(filter", "custom-filter", "#:type color", "#:shader ovalizeGradient", "#: bounds (1 2; 30 40)", "linear",
          "dither", "(bounds 1 2 30 40)"},
         {"(type "}},
        {"over a layer",
         [&](QXDisplayListRef, QXDrawingStateRef s) {
             QXDrawingStateRef layer = QXDrawingStateBeginLayer(s, 0);
             QXShapeRef box = QXShapeCreateRect({{5, 5}, {2, 2}}, 0);
             QXFillRef fill = QXFillCreateColor(QXColorMake(0, 1, 0, 1), 1);
             QXDrawingStateDrawShape(layer, box, fill, 1, 0);
             QXShapeRelease(box);
             QXFillRelease(fill);
             // This call also ends the layer begun above, so no separate end follows and the layer
             // state is not used again.
             QXDrawingStateAddShaderFilterLayer(s, layer, oval, {3, 1}, {2, 2}, nullptr, 0x80);
         },
         {"(type layer)", "(rect \"5 5 2 2\")"},
         {}},
        {"a colour shader over a layer adds nothing",
         [&](QXDisplayListRef, QXDrawingStateRef s) {
             QXDrawingStateRef layer = QXDrawingStateBeginLayer(s, 0);
             QXDrawingStateAddShaderFilterLayer(s, layer, oval, {3, 1}, {2, 2}, nullptr, 1);
         },
         {},
         {"(type", "custom-filter", "(styles"}},
    };
    for (const Case& c : cases) {
        // The list does not optimise, so the styles stay on the item and can be read from its
        // description.
        QXDisplayListRef list = QXDisplayListCreate(false);
        QXDrawingStateRef state = QXDisplayListGetState(list);
        // The filter goes in before the rectangle is drawn, since a style reaches only what is
        // drawn after it.
        c.add(list, state);
        QXShapeRef box = QXShapeCreateRect({{0, 0}, {10, 10}}, 0);
        QXFillRef fill = QXFillCreateColor(QXColorMake(1, 0, 0, 1), 1);
        QXDrawingStateDrawShape(state, box, fill, 1, 0);
        // The moved contents are a reference of their own: the loop releases them and the list
        // separately.
        QXDisplayListContentsRef contents = QXDisplayListMoveContents(list);
        char* text = QXDisplayListContentsCopyDescription(contents);
        // Copied at once so that the C buffer, which belongs to the caller, can be freed before
        // any check runs.
        const std::string description = text;
        std::free(text);
        for (const std::string& expected : c.printed)
            EXPECT_NE(description.find(expected), std::string::npos) << c.what << ": " << expected << "\n"
                                                                     << description;
        for (const std::string& absent : c.absent)
            EXPECT_EQ(description.find(absent), std::string::npos) << c.what << ": " << absent << "\n" << description;
        QXDisplayListContentsRelease(contents);
        QXDisplayListRelease(list);
        QXShapeRelease(box);
        QXFillRelease(fill);
    }
    QXShaderRelease(oval);
}

TEST(ShaderFiltersDeathTest, AnUnknownTypeIsRefused) {
    // The whole sequence sits inside the macro because it runs in a child process that is expected
    // to die. Type 3 is the value after colour (1) and warp (2); the shader is null as well, yet
    // the message must be the one about the type.
    EXPECT_DEATH(
        {
            QXDisplayListRef list = QXDisplayListCreate(false);
            QXDrawingStateAddShaderFilter(QXDisplayListGetState(list), nullptr, {0, 0}, nullptr, 3);
        },
        "invalid shader filter type");
}

TEST(CustomEffectStyle, DistanceGradientDrawnOnTheProcessor) {
    // A disc drawn through the distance gradient: inside, red carries the coverage and the
    // other channels the direction to the rim; outside, nothing.
    Builder builder;
    // Optimised, so the disc is drawn into a layer and the gradient runs over that layer.
    builder.set_optimized(true);
    builder.reset_contents();
    builder.state().add_custom_effect(builder, system_closure("distanceGradient", {qxtest::float2(0.5f, 0.5f)}),
                                      nullptr, {0, 0}, {0, 0}, Rect(), 0);
    // The disc has radius 20 about (32, 32) in a 64 x 64 bitmap. That leaves 12 pixels on each
    // side, more than the gradient's border of 4, so nothing is cut off at the edges.
    draw_shape(builder, QX::Coverage::Primitive::ellipse, Rect(12, 12, 40, 40));
    const QX::refcounted_ptr<Contents> contents = QX::refcounted_ptr<Contents>::adopt(builder.move_contents());
    constexpr int size = 64;
    auto bitmap = ::GXContext::makeBitmap(size, size, GXColorSpace::sRGB());
    {
        // The inner block ends the context's life before the bitmap's pixels are read.
        QX::GXContext context(*bitmap, QX::srgb_space, 1);
        render(*contents, context);
    }
    qxtest::expect_distance_gradient_of_disc(*bitmap);
}

TEST(ShaderFilters, ColourFiltersArchiveAsStylesAndAsLayerFilters) {
    QXShaderRef oval = QXShaderCreateWithSystemShader(QXSystemShaderOvalizeGradient);
    // Both forms have to survive the archive, because they store the same filter in different
    // places: on the item or on the layer.
    for (const bool optimize : {false, true}) {
        QXDisplayListRef list = QXDisplayListCreate(optimize);
        QXDrawingStateRef state = QXDisplayListGetState(list);
        const GXRect bounds{{0, 0}, {8, 8}};
        QXDrawingStateAddShaderFilter(state, oval, {0, 0}, &bounds, 1 | 0x20);
        QXShapeRef box = QXShapeCreateRect({{0, 0}, {10, 10}}, 0);
        QXFillRef fill = QXFillCreateColor(QXColorMake(1, 0, 0, 1), 1);
        QXDrawingStateDrawShape(state, box, fill, 1, 0);
        QXDisplayListContentsRef ref = QXDisplayListMoveContents(list);
        // The C reference is the contents object itself under another type. This is a borrowed
        // view, valid until the release near the end of the loop.
        const Contents& contents = *reinterpret_cast<const Contents*>(ref);
        const std::string text = printed(contents);
        // Optimised, the item is drawn into a layer that the filter changes; recorded as it
        // is, the filter stays a style of the item.
        EXPECT_NE(text.find(optimize ? "(filters" : "(styles"), std::string::npos) << text;
        EXPECT_NE(text.find("#:type color"), std::string::npos) << text;

        QX::DefaultArchiveDelegate delegate(0);
        const auto archive = encode_contents(contents, &delegate);
        ASSERT_TRUE(archive) << optimize;
        const QX::refcounted_ptr<Contents> back = decode_contents(archive->bytes.get(), archive->size, &delegate);
        ASSERT_TRUE(back) << optimize;
        EXPECT_EQ(printed(*back), text);
        QXDisplayListContentsRelease(ref);
        QXDisplayListRelease(list);
        QXShapeRelease(box);
        QXFillRelease(fill);
    }
    QXShaderRelease(oval);
}

TEST(ShaderFilters, TheirDescriptions) {
    // The recorder is installed before the list is created, so that the calls made on the list are
    // there to be described.
    QXXMLRecorderInstall();
    QXShaderRef oval = QXShaderCreateWithSystemShader(QXSystemShaderOvalizeGradient);
    QXDisplayListRef list = QXDisplayListCreate(false);
    QXDrawingStateRef state = QXDisplayListGetState(list);
    const GXRect bounds{{1, 2}, {3, 4}};
    // Read against the attributes expected below, 2 gives the warp, and 0x10 and 0x40 give dither
    // and alpha-only. The next filter's 0x100 shows as intersects-secondary-dod.
    QXDrawingStateAddShaderFilter(state, oval, {3, 0}, &bounds, 2 | 0x10 | 0x40);
    QXDrawingStateRef layer = QXDrawingStateBeginLayer(state, 0);
    QXDrawingStateAddShaderFilterLayer(state, layer, oval, {0, 0}, {2, 2}, nullptr, 0x100);
    // A colour shader cannot read a layer: the layer ends with nothing added, and what
    // follows is described after it, not inside.
    QXDrawingStateRef refused = QXDrawingStateBeginLayer(state, 0);
    QXDrawingStateAddShaderFilterLayer(state, refused, oval, {0, 0}, {2, 2}, nullptr, 1);
    // Serves as a marker: being the last call, its place in the XML tells whether the refused
    // layer was closed before it.
    QXDrawingStateAddRotation3DStyle(state, 1, {0, 0, 1}, {0, 0, 0}, 0, NAN);
    QXDisplayListContentsRef contents = QXDisplayListMoveContents(list);
    char* text = QXDisplayListContentsXMLDescription(contents);
    // A std::string cannot be built from a null pointer, so a missing description becomes an empty
    // text and fails the checks below; freeing null does nothing.
    const std::string xml = text ? text : "";
    std::free(text);
    // These settings are shared by the whole process; switching them off keeps the tests that run
    // later from being recorded.
    QX::Recorder::settings().installed = false;
    QX::Recorder::settings().enabled = false;
    for (const char* expected :
         {"<custom-filter ", "type=\"warp\"", "shader-library=\"system\"", "border=\"3 0\"", "bounds=\"1 2 3 4\"",
          "dither=\"true\"", "alpha-only=\"true\"", "<custom-filter-layer ", "type=\"layer\"", "layer-border=\"2 2\"",
          "intersects-secondary-dod=\"true\""})
        EXPECT_NE(xml.find(expected), std::string::npos) << expected << "\n" << xml;
    const size_t rotation = xml.find("<rotation-3d-style");
    ASSERT_NE(rotation, std::string::npos) << xml;
    // A closing layer tag after the marker would mean the rotation was described inside a layer
    // that was still open.
    EXPECT_EQ(xml.find("</layer>", rotation), std::string::npos) << xml;
    QXDisplayListContentsRelease(contents);
    QXDisplayListRelease(list);
    QXShaderRelease(oval);
}
