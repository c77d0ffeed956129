// The custom layer effect: borders under transforms, its region of interest and domain of
// definition, whether it splits its parent's task, its archive and text forms, its draw on
// a recording pass, and what it paints on a 2-D context.

#include "CoverageTestSupport.h"
#include "CustomShaderTestSupport.h"
#include "RecordedPipelineStates.h"
#include "cpu/Context.h"
#include "displaylist/Builder.h"
#include "displaylist/CachedTransform.h"
#include "displaylist/Contents.h"
#include "displaylist/CustomEffect.h"
#include "displaylist/DefaultDelegate.h"
#include "displaylist/DisplayListArchive.h"
#include "displaylist/Layer.h"
#include "displaylist/LayerItem.h"
#include "displaylist/State.h"
#include "displaylist/fills/Custom.h"
#include "displaylist/items/ItemFactory.h"
#include "gpu/Recording.h"
#include "shaders/CompiledFunction.h"
#include "shaders/ImageFilter.h"

#include <GXGraphics/GXColor.h>
#include <GXGraphics/GXColorSpace.h>
#include <GXGraphics/GXContext.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>

using namespace QX;
using namespace QX::CustomShader;
using namespace QX::DisplayList;

namespace {

using qxtest::system_closure;

// Builds the rect-kind primitive that the tests hand to an ItemFactory. The arguments are an
// origin and a size, not two corners, so (0, 0, 8, 8) spans 0 to 8 on both axes.
Coverage::Primitive effect_rect(float x, float y, float w, float h) {
    Coverage::Primitive p;
    p.kind = Coverage::Primitive::rect;
    p.origin = {x, y};
    p.size = {w, h};
    return p;
}

// A recording with a layer item whose effect is a custom effect, optionally reading an
// argument layer.
struct CustomEffectRecording {
    Builder builder;
    // contents() dereferences builder.contents() without a check and heap() goes through it, so
    // the contents are reset here, before a test can call either one.
    CustomEffectRecording() {
        builder.set_optimized(false);
        builder.reset_contents();
    }
    Contents& contents() { return *builder.contents(); }
    Heap& heap() { return contents().heap; }

    // Records a closed layer holding one opaque red rectangle. The layer gets its own state, the
    // drawing goes through a copy of that state, and end_layer takes the same copy to close the
    // layer. The result is not drawn anywhere yet: a test passes it to draw_layer or hands it to
    // an effect as its argument layer.
    QX::DisplayList::Layer* layer_with_rect(const Rect& r, uint32_t flags = 0) {
        State& outer = builder.state();
        Builder::LayerState* layer = builder.begin_layer(outer, flags);
        State* inner = builder.copy_state(*layer, outer);
        const FillData fill{
            Fill::Color{half(1.0f), half(0.0f), half(0.0f), half(1.0f), half(0.0f), half(0.0f), std::nullopt}};
        ItemFactory factory{heap(), inner->copy_ctm(heap()), 1.0f, BlendMode::source_over, std::nullopt};
        // The factory keeps a pointer to the fill, not a copy, so fill has to stay alive until the
        // factory has been called on the shape.
        factory.fill = &fill;
        factory(effect_rect(r.origin.x, r.origin.y, r.size.x, r.size.y));
        builder.draw(factory.result, *inner);
        QX::DisplayList::Layer* ended = builder.end_layer(*inner);
        // The copied state may go only now, because both draw and end_layer take it by reference.
        builder.delete_state(inner);
        return ended;
    }

    // The effect on a new layer item drawn at the root.
    CustomEffect& draw_with_effect(const Closure& closure, QX::DisplayList::Layer* argument, uint32_t flags) {
        // The content layer is separate from the argument layer. The content is what the item
        // draws and the effect is applied to, while the argument is a second layer that the effect
        // itself holds and may be null.
        QX::DisplayList::Layer* content = layer_with_rect(Rect(0, 0, 20, 20));
        builder.draw_layer(content, builder.state(), 1, BlendMode::source_over);
        // draw_layer returns nothing used here, so the new item is picked up as the root's last
        // one. This has to directly follow the draw, since another item drawn in between would be
        // found instead.
        auto* item = dynamic_cast<LayerItem*>(contents().root.last_item);
        // The wrapper is built in the recording's own heap with a border of (3, 1), a layer border
        // of (2, 2) and bounds of 20 by 20. The archive test looks for exactly these numbers in
        // the printed text.
        auto* object = heap().emplace<GenericEffect<CustomEffect>>(closure, argument, Point2f{3, 1}, Point2f{2, 2},
                                                                   Rect(0, 0, 20, 20), flags);
        // The object sits in heap storage and is never deleted by the test, so it is registered
        // with the contents for later destruction.
        contents().destroy_later(object);
        item->effect = QX::DisplayList::Layer::Effect::object(object);
        // The reference points into the recording's heap, so a caller may change the effect
        // through it but must not keep it longer than the recording.
        return object->effect;
    }
};

// Gives the text form of whole contents. The archive test uses it as its measure of equality, so
// two recordings count as equal when they print the same.
std::string printed_effect_contents(const Contents& contents) {
    SexpString sexp;
    contents.print(sexp);
    return sexp.text();
}

using Pass = qxtest::ShaderPass;

// Adds nothing to Texture and exists so that a test has an object whose address it can pass. The
// size of a layer texture travels beside the pointer, in LayerTexture.
class FakeTexture final : public Texture {};

} // namespace

TEST(CustomEffect, BordersUnderTransforms) {
    struct Case {
        const char* what;
        AffineTransform m;
        Point2f expected;
    };
    // A border is a pair of extents, so translation plays no part: the first case moves by (5, 5)
    // and still gives (8, 4). The quarter turn swaps the two extents, (4, 2) to (2, 4). The shear
    // adds y to x, so the x extent becomes 4 + 2 = 6 while y stays 2.
    const Case cases[] = {
        {"uniform scale", AffineTransform{2, 0, 0, 2, 5, 5}, {8, 4}},
        {"quarter turn", AffineTransform{0, 1, -1, 0, 0, 0}, {2, 4}},
        {"axis exchange", AffineTransform{0, 2, 2, 0, 0, 0}, {8, 4}},
        {"shear", AffineTransform{1, 0, 1, 1, 0, 0}, {6, 2}},
    };
    for (const Case& c : cases) {
        Point2f border{4, 2};
        CustomEffect::transform_border(border, c.m);
        EXPECT_FLOAT_EQ(border.x, c.expected.x) << c.what;
        EXPECT_FLOAT_EQ(border.y, c.expected.y) << c.what;
    }
    Point2f zero{0, 0};
    // The matrix used here carries the (5, 5) translation, so a border treated as a point would
    // come out as (5, 5) instead of staying zero.
    CustomEffect::transform_border(zero, cases[0].m);
    EXPECT_EQ(zero, (Point2f{0, 0}));

    // Through the cached transform of a copy: the effect's transform is concatenated, the
    // borders follow unless flag bit 5 fixes them.
    for (const uint32_t flags : {0u, uint32_t(CustomEffect::fixed_borders)}) {
        // A new recording for each flag value keeps the two runs apart, because apply_transform
        // changes the effect in place.
        CustomEffectRecording r;
        QX::DisplayList::Layer* argument = r.layer_with_rect(Rect(0, 0, 5, 5));
        CustomEffect effect(system_closure("distanceGradient", {}), argument, {4, 2}, {1, 1}, Rect(), flags);
        CachedTransform ct(r.builder, AffineTransform{2, 0, 0, 2, 0, 0}, nullptr);
        effect.apply_transform(ct);
        // The loop runs with no flags or with fixed_borders alone, so any nonzero value means that
        // the borders are fixed.
        const bool fixed = flags != 0;
        EXPECT_EQ(effect.border, (fixed ? Point2f{4, 2} : Point2f{8, 4}));
        EXPECT_EQ(effect.layer_border, (fixed ? Point2f{1, 1} : Point2f{2, 2}));
        EXPECT_EQ(effect.transform, (AffineTransform{2, 0, 0, 2, 0, 0}));
        // The argument layer is scaled in both runs, from 5 by 5 to 10 by 10. The flag holds back
        // the two borders, but neither the layer nor the effect's transform.
        EXPECT_EQ(effect.layer->bounds(), Rect(0, 0, 10, 10));
    }
}

// roi grows a rectangle by the border, and dod does the same and then takes the argument layer
// into account as the flags direct. A negative border component counts by its magnitude.
TEST(CustomEffect, RegionOfInterestAndDomainOfDefinition) {
    CustomEffectRecording r;
    CustomEffect plain(system_closure("distanceGradient", {}), nullptr, {3, -1}, {0, 0}, Rect(), 0);
    Rect infinite = Rect::infinite();
    plain.roi(infinite);
    // An infinite region has to stay infinite, where plain arithmetic on its origin and size could
    // turn it into a finite one.
    EXPECT_TRUE(infinite.is_infinite());
    Rect finite(10, 10, 10, 10);
    plain.roi(finite);
    // With the border (3, -1), x goes from 10 - 3 = 7 with width 10 + 2 * 3 = 16, and y from 10 -
    // 1 = 9 with height 10 + 2 * 1 = 12.
    EXPECT_EQ(finite, Rect(7, 9, 16, 12));

    struct Case {
        uint32_t flags;
        Rect expected;
    };
    // The argument layer covers (30, 30, 10, 10), grown by its border of 1.
    const Case cases[] = {
        {0, Rect(7, 9, 34, 32)},
        {CustomEffect::layer_outside_dod, Rect(7, 9, 16, 12)},
        {CustomEffect::layer_narrows_dod, Rect(0, 0, 0, 0)},
    };
    // The grown input spans x 7 to 23 and y 9 to 21, and the grown argument layer spans 29 to 41
    // on both axes. With no flags the result is their union, from (7, 9) to (41, 41), which is 34
    // by 32. With layer_outside_dod the argument is left out. With layer_narrows_dod the two are
    // intersected, and as they do not meet nothing is left.
    for (const Case& c : cases) {
        CustomEffect effect(system_closure("distanceGradient", {}), r.layer_with_rect(Rect(30, 30, 10, 10)), {3, -1},
                            {1, 1}, Rect(), c.flags);
        Rect dod(10, 10, 10, 10);
        effect.dod(dod);
        // An empty result has no single form, so the empty case tests for emptiness and does not
        // compare with the zero rectangle in the table.
        if (c.expected.is_empty()) {
            EXPECT_TRUE(dod.is_empty() || dod.size.x <= 0) << c.flags;
        } else {
            EXPECT_EQ(dod, c.expected) << c.flags;
        }
    }
    // Narrowing keeps only what both reach.
    CustomEffect narrowing(system_closure("distanceGradient", {}), r.layer_with_rect(Rect(15, 15, 10, 10)), {0, 0},
                           {1, 1}, Rect(), CustomEffect::layer_narrows_dod);
    Rect dod(10, 10, 10, 10);
    narrowing.dod(dod);
    // The border is zero, so the input stays at 10 to 20. The argument layer grown by 1 spans 14
    // to 26, and the overlap runs from 14 to 20, a side of 6.
    EXPECT_EQ(dod, Rect(14, 14, 6, 6));
}

TEST(CustomEffect, SplitsItsParentOnlyThroughABackdropReadingLayer) {
    CustomEffectRecording r;
    BoundsAccumulator accumulator;
    CustomEffect no_layer(system_closure("distanceGradient", {}), nullptr, {0, 0}, {0, 0}, Rect(), 0);
    EXPECT_FALSE(no_layer.splits_parent(Bounds(0, 0, 50, 50), nullptr));
    CustomEffect plain(system_closure("distanceGradient", {}), r.layer_with_rect(Rect(0, 0, 10, 10)), {0, 0}, {0, 0},
                       Rect(), 0);
    EXPECT_FALSE(plain.splits_parent(Bounds(0, 0, 50, 50), nullptr));
    CustomEffect reading(system_closure("distanceGradient", {}), r.layer_with_rect(Rect(0, 0, 10, 10)), {0, 0}, {0, 0},
                         Rect(), 0);
    // layer_with_rect draws a plain rectangle, which does not read the backdrop, so the flag is
    // set by hand. It is the one difference between this effect and the one before it that did not
    // split.
    reading.layer->flags |= QX::DisplayList::Layer::needs_bg;
    EXPECT_TRUE(reading.splits_parent(Bounds(0, 0, 50, 50), nullptr));
    EXPECT_EQ(reading.argument_task_bounds(Bounds(0, 0, 50, 50)), Bounds(0, 0, 50, 50));
    // Without an argument layer there is no task to bound, so the result tests false, which is not
    // the same as an empty rectangle.
    EXPECT_FALSE(no_layer.argument_task_bounds(Bounds(0, 0, 50, 50)));

    // With drawing accumulated so far: only drawing within the given bounds (the layer,
    // reading its backdrop, reaches everywhere), grown by the layer border rounded up,
    // splits the task.
    reading.layer_border = {1.5f, 1.5f};
    // The border 1.5 rounds up to 2, so bounds of 0 to 10 reach from -2 to 12 and meet drawing
    // that starts at 11. Rounded down to 1 they would end at 11 and just miss it.
    accumulator.add(Bounds(11, 11, 5, 5));
    EXPECT_TRUE(reading.splits_parent(Bounds(0, 0, 10, 10), &accumulator));
    // The earlier drawing has to be cleared first. It lies within reach, so it would still cause a
    // split and hide the answer for the rectangle at 13, which is beyond 12.
    accumulator.reset();
    accumulator.add(Bounds(13, 13, 5, 5));
    EXPECT_FALSE(reading.splits_parent(Bounds(0, 0, 10, 10), &accumulator));
    EXPECT_EQ(reading.argument_task_bounds(Bounds(0, 0, 50, 50)), Bounds(-2, -2, 54, 54));
}

// Encodes a recording that holds both a custom effect and a custom fill, decodes it and compares
// the printed forms. The raw bytes are then checked against the schema with protoc where it is
// installed.
TEST(CustomEffect, ArchiveReadsBackPrintedEqual) {
    CustomEffectRecording r;
    QX::DisplayList::Layer* argument = r.layer_with_rect(Rect(2, 2, 6, 6));
    CustomEffect& effect =
        r.draw_with_effect(system_closure("ovalizeGradient", {qxtest::float2(1, 2), qxtest::float1(0.5f)}), argument,
                           CustomEffect::warp_type | CustomEffect::dither | CustomEffect::alpha_only);
    // The constructor call takes no transform, so it is set through the returned reference. This
    // has to happen before the contents are printed and encoded below.
    effect.transform = AffineTransform{1, 0, 0, 1, 4, 0};
    // And a shape filled by a custom fill.
    const FillData custom{Fill::Custom(system_closure("distanceGradient", {qxtest::float2(0.5f, 0.25f)}),
                                       Rect(0, 0, 8, 8), Fill::Custom::linear_color)};
    ItemFactory factory{r.heap(), r.builder.state().copy_ctm(r.heap()), 1.0f, BlendMode::source_over, std::nullopt};
    factory.fill = &custom;
    factory(effect_rect(0, 0, 8, 8));
    r.builder.draw(factory.result, r.builder.state());
    // Printed before encoding, so the text describes the recording that goes into the archive. The
    // substrings checked next make sure that the later comparison is not between two texts which
    // both lack the effect.
    const std::string text = printed_effect_contents(r.contents());
    for (const char* expected :
         {"custom-filter", "#:type warp", "distanceGradient(0.5 0.25)", "linear-color", "#:shader ovalizeGradient",
          "#:dither", "#:alpha-only", "(border 3 1)", "(bounds 0 0 20 20)", "(layer-border 2 2)"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;

    DefaultArchiveDelegate delegate(0);
    const auto archive = encode_contents(r.contents(), &delegate);
    ASSERT_TRUE(archive);
    const std::vector<uint8_t> bytes(archive->bytes.get(), archive->bytes.get() + archive->size);
    // The same delegate that encoded the contents is passed again, since the closures refer to the
    // system library and decoding has to find it through the delegate.
    const refcounted_ptr<Contents> back = decode_contents(bytes.data(), bytes.size(), &delegate);
    ASSERT_TRUE(back);
    EXPECT_EQ(printed_effect_contents(*back), text);

    // Without a delegate the system library is not read back, and the archive fails whole.
    EXPECT_FALSE(decode_contents(bytes.data(), bytes.size(), nullptr));

    // Everything up to here runs on any machine. The rest needs an external tool, and the test
    // counts as skipped without it.
    if (!qxtest::have_protoc()) GTEST_SKIP() << "protoc is not installed";
    // The process id in the name keeps test processes running at the same time from overwriting
    // each other's file.
    const std::string in = ::testing::TempDir() + "/vantrel-custom-" + std::to_string(::getpid()) + ".qxar";
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    // Standard error is folded into the captured text, so if protoc fails its message shows up in
    // the failure output below.
    const std::string typed = qxtest::command_output(
        std::string(VANTREL_PROTOC) +
        " --proto_path=" VANTREL_TEST_FIXTURES " --decode=vantrel.Contents displaylist.proto < " + in + " 2>&1");
    std::filesystem::remove(in);
    for (const char* expected : {"shader_library {", "system: true", "custom {", "name: \"ovalizeGradient\"",
                                 "warp: true", "layer_border {", "values {", "linear_color: true"})
        EXPECT_NE(typed.find(expected), std::string::npos) << expected << "\n" << typed;
    // protoc prints a field that the schema does not know by its number instead of its name. A
    // line that starts with digits followed by a colon or a brace therefore means that the encoder
    // wrote a field missing from displaylist.proto.
    EXPECT_FALSE(std::regex_search(typed, std::regex("(^|\\n) *[0-9]+(: | \\{)"))) << typed;
}

TEST(CustomEffect, CopiesCarryTheEffectAndItsLayer) {
    CustomEffectRecording r;
    r.draw_with_effect(system_closure("distanceGradient", {qxtest::float2(1, 0)}), r.layer_with_rect(Rect(1, 1, 3, 3)),
                       0);
    // The copy goes into a second builder with contents of its own, so that a layer pointer merely
    // carried over from the first recording can be told from a real copy.
    Builder other;
    other.set_optimized(false);
    other.reset_contents();
    Item* copy = r.contents().root.last_item->copy(other, 0);
    auto* layer_item = dynamic_cast<LayerItem*>(copy);
    ASSERT_NE(layer_item, nullptr);
    const EffectObject* object = layer_item->effect.object();
    ASSERT_NE(object, nullptr);
    const auto& effect = dynamic_cast<const GenericEffect<CustomEffect>*>(object)->effect;
    ASSERT_NE(effect.layer, nullptr);
    // A layer of its own, in the copy's contents.
    const auto& source = dynamic_cast<LayerItem*>(r.contents().root.last_item)->effect.object();
    EXPECT_NE(effect.layer, dynamic_cast<const GenericEffect<CustomEffect>*>(source)->effect.layer);
    EXPECT_EQ(effect.layer->bounds(), Rect(1, 1, 3, 3));
    // Both effects are printed from the same indentation, so the texts differ only if the copy
    // lost or changed something that the printer shows.
    SexpString a, b;
    object->print(a, 0);
    source->print(b, 0);
    EXPECT_EQ(a.text(), b.text());
    // The copy was never drawn into the second builder, so the test ends its life by hand. The
    // destructor is called without delete because the storage is not the test's to free.
    copy->~Item();
}

// Two flag bits share field 10, which holds 1 for layer_outside_dod and 2 for layer_narrows_dod.
// When both are set the first wins, so that combination does not survive the round trip and reads
// back as layer_outside_dod alone.
TEST(CustomEffect, DomainFlagsArchiveAsOneField) {
    struct Case {
        uint32_t flags;
        uint64_t field;
        uint32_t read_back;
    };
    const Case cases[] = {
        {CustomEffect::layer_outside_dod | CustomEffect::layer_narrows_dod, 1, CustomEffect::layer_outside_dod},
        {CustomEffect::layer_narrows_dod, 2, CustomEffect::layer_narrows_dod},
        {0, 0, 0},
    };
    for (const Case& c : cases) {
        CustomEffect effect(system_closure("distanceGradient", {}), nullptr, {0, 0}, {0, 0}, Rect(), c.flags);
        Encoder encoder;
        effect.prepare_encode(encoder, [](const QX::DisplayList::Layer&) {});
        // prepare_encode may already have written shared entries. Their size is noted here because
        // the effect's own message starts right after them, and the reader below begins at this
        // offset.
        const size_t entries = encoder.size();
        encoder.message_field(1, [&] { effect.encode(encoder, [](const QX::DisplayList::Layer&) {}); });
        const std::vector<uint8_t> bytes(encoder.data(), encoder.data() + encoder.size());
        // Starts at 0 so that a field left out of the message counts as 0, which is what the case
        // without flags expects.
        uint64_t field10 = 0;
        ProtobufDecoder outer(bytes.data() + entries, bytes.data() + bytes.size());
        const DataRange message = outer.data_field(outer.next_field());
        ProtobufDecoder reader(message.bytes, message.bytes + message.length);
        while (const auto field = reader.next_field()) {
            if (ProtobufDecoder::field_number(field) == 10) {
                field10 = reader.uint_field(field);
            } else {
                // A field of no interest still has to be skipped, or the next next_field call
                // would read its payload as if it were a field header.
                reader.skip_field(field);
            }
        }
        EXPECT_EQ(field10, c.field) << c.flags;
        alignas(16) char block[512];
        Heap heap(block, sizeof block, 0);
        DefaultArchiveDelegate delegate(0);
        Decoder decoder(bytes.data(), bytes.data() + bytes.size(), heap, &delegate);
        CustomEffect back;
        while (const auto field = decoder.next_field()) {
            // The shared entries come first in the bytes under field 15 and are pushed onto the
            // decoder before the effect's message, which was written as field 1, is decoded.
            if (ProtobufDecoder::field_number(field) == 15) {
                decoder.push_shared(field);
            } else {
                // The callback that would supply a decoded layer returns null, as the effect was
                // built without an argument layer.
                decoder.message_field(field, [&] { back.decode(decoder, [] { return nullptr; }); });
            }
        }
        // Checked before the flags, because a decode that stopped early could leave them at their
        // default and so pass the case that expects 0.
        ASSERT_FALSE(decoder.error());
        EXPECT_EQ(back.flags, c.read_back) << c.flags;
    }
}

TEST(CustomEffect, GpuDrawOnTheRecordingPass) {
    Pass p;
    CustomEffectRecording r;
    QX::DisplayList::Layer* argument = r.layer_with_rect(Rect(0, 0, 8, 8));
    CustomEffect effect(system_closure("distanceGradient", {qxtest::float2(0.5f, 0.5f)}), argument, {2, 2}, {0, 0},
                        Rect(0, 0, 40, 40), CustomEffect::dither);
    const FakeTexture source, layer_texture;
    // Stands in for the lookup of finished layer tasks. It knows the argument layer alone and
    // places its 16 by 16 texture at (10, 10, 8, 8). The lambda captures by reference, so argument
    // and layer_texture have to outlive the render call.
    const CustomEffect::FindLayerTask tasks =
        [&](const QX::DisplayList::Layer& layer) -> std::optional<CustomEffect::LayerTexture> {
        if (&layer != argument) return std::nullopt;
        return CustomEffect::LayerTexture{&layer_texture, 16, 16, Bounds(10, 10, 8, 8), 0};
    };
    // The destination (20, 20, 40, 30) grown by the border of 2 runs from (18, 18) to (62, 52).
    // Joined with the argument's placement, 10 to 18 on both axes, it becomes (10, 10) to (62,
    // 52), the 52 by 42 bounds expected below.
    effect.render(p.pass, &tasks, Rect(20, 20, 40, 30), {0, 0}, &source, InterpolationMode(1), AffineTransform(),
                  Rect(20, 20, 40, 30), false, 0.5f, BlendMode(3));
    // Stops the test if the count is wrong, because the first draw is read right after.
    ASSERT_EQ(p.pass.draws.size(), 1u);
    qxtest::expect_recorded_pipelines(p.pass);
    const RecordingPass::Draw& draw = p.pass.draws[0];
    // Two layers (the source and the argument), dither, the distance gradient's kind 1.
    const uint32_t variant = 2 | 4 | (1 << 3);
    // The variant is 2 + 4 + 8 = 14 and sits above the low six bits, so the expected low word is
    // 37 + 14 * 64 = 933.
    EXPECT_EQ(uint32_t(draw.state), 0x25u + (variant << 6));
    EXPECT_EQ(uint32_t(draw.state >> 32), 3u | (0u << 6));
    EXPECT_EQ(draw.primitive, PrimitiveType::triangle_strip);
    EXPECT_EQ(draw.indices_per_instance, 4u);
    EXPECT_EQ(draw.instances, 1u);
    // The destination grown by the border, joined to the argument layer's placement.
    EXPECT_EQ(draw.bounds, Bounds(10, 10, 52, 42));
    // Bindings are cleared after the draw.
    EXPECT_EQ(p.pass.custom_args, Binding());

    // The globals (56 bytes) then the argument block: the encoding float2, then the two
    // layer records.
    Buffer* buffer = p.frame.buffer(1);
    ASSERT_NE(buffer, nullptr);
    const uint8_t* globals = buffer->contents();
    half alpha;
    std::memcpy(&alpha, globals + 52, 2);
    EXPECT_EQ(float(alpha), 0.5f);
    float matrix[6];
    // The six floats take bytes 28 to 52, directly in front of the half-precision alpha read
    // above.
    std::memcpy(matrix, globals + 28, 24);
    // Identity transforms: clip (-1, 1) is pixel (0, 0).
    EXPECT_FLOAT_EQ(matrix[0], 50);
    // The negative y scale turns clip space, where y points up, into pixels counted downwards:
    // clip y of 1 gives -50 + 50 = 0 and clip y of -1 gives 100.
    EXPECT_FLOAT_EQ(matrix[3], -50);
    EXPECT_FLOAT_EQ(matrix[4], 50);
    EXPECT_FLOAT_EQ(matrix[5], 50);
    // The block holds 22 floats: two for the encoding argument, then two records of ten. In each
    // record six floats are the sampling transform and the last four are the clamp box as minimum
    // and maximum corners.
    float block[2 + 10 + 10];
    std::memcpy(block, globals + 56, sizeof block);
    EXPECT_EQ(block[0], 0.5f);
    EXPECT_EQ(block[1], 0.5f);
    // The source record: identity sampling, clamped to the source rect.
    const float source_record[10] = {1, 0, 0, 1, 0, 0, 20, 20, 60, 50};
    // The clamp box is (20, 20) to (60, 50), the source rectangle's origin and its origin plus its
    // size of 40 by 30.
    for (int i = 0; i < 10; ++i) EXPECT_FLOAT_EQ(block[2 + i], source_record[i]) << i;
    // The argument layer: placement (10, 10, 8, 8) in a 16 x 16 texture, sampled in
    // normalised texture coordinates; its clamp box inset by half a pixel.
    const float layer_record[10] = {1.0f / 8,   0,         0,         1.0f / 8,   -10.0f / 8,
                                    -10.0f / 8, 1.0f / 16, 1.0f / 16, 15.0f / 16, 15.0f / 16};
    // The transform is (x - 10) / 8, so pixel 10 maps to 0 and pixel 18 to 1. The clamp inset of
    // 1/16 is 0.5 / 8, half a pixel of the 8-pixel placement. The comparison uses a small absolute
    // tolerance.
    for (int i = 0; i < 10; ++i) EXPECT_NEAR(block[12 + i], layer_record[i], 1e-6) << i;
}

TEST(CustomEffect, NothingIsDrawnWithoutAFunctionOrATask) {
    Pass p;
    CustomEffectRecording r;
    auto* library = new Library(Library::source_text, "half4 f(float2 p, Layer l) { return l.sample(p); }");
    Closure client;
    client.function = library->intern_function("f");
    // The test gives up its own reference once the function has been interned. The closure goes on
    // using the function below.
    library->release();
    const FakeTexture source;
    const auto draw = [&](const CustomEffect& effect, const CustomEffect::FindLayerTask* tasks) {
        effect.render(p.pass, tasks, Rect(0, 0, 10, 10), {0, 0}, &source, InterpolationMode(1), AffineTransform(),
                      Rect(0, 0, 10, 10), false, 1, BlendMode(0));
    };
    draw(CustomEffect(client, nullptr, {0, 0}, {0, 0}, Rect(), 0), nullptr);
    draw(CustomEffect(Closure(), nullptr, {0, 0}, {0, 0}, Rect(), 0), nullptr);
    // An argument layer without a current layer task.
    draw(CustomEffect(system_closure("distanceGradient", {qxtest::float2(1, 0)}), r.layer_with_rect(Rect(0, 0, 4, 4)),
                      {0, 0}, {0, 0}, Rect(), 0),
         nullptr);
    // One check covers the three attempts, since nothing clears the list of recorded draws in
    // between.
    EXPECT_TRUE(p.pass.draws.empty());

    // On a 2-D context the uncompilable function has no image filter: nothing changes.
    auto bitmap = ::GXContext::makeBitmap(8, 8, GXColorSpace::sRGB());
    bitmap->setFillColor(GXColor(GXColorSpace::sRGB(), {0, 1, 0, 1}));
    bitmap->fillRect(GXRect(0, 0, 8, 8));
    const std::vector<uint8_t> before(bitmap->data(), bitmap->data() + bitmap->bytesPerRow() * 8);
    QX::GXContext context(*bitmap, srgb_space, 1);
    CustomEffect(client, nullptr, {0, 0}, {0, 0}, Rect(), 0).render(context);
    EXPECT_EQ(std::vector<uint8_t>(bitmap->data(), bitmap->data() + bitmap->bytesPerRow() * 8), before);
}

// Paints a disc of radius 20 centred at (32, 32), the middle of the bitmap, and replaces it
// through the effect by encoded directions, which the shared helper checks.
TEST(CustomEffect, DistanceGradientPaintsDirectionsOnTheProcessor) {
    constexpr int size = 64;
    auto bitmap = ::GXContext::makeBitmap(size, size, GXColorSpace::sRGB());
    bitmap->setFillColor(GXColor(GXColorSpace::sRGB(), {0.2, 0.3, 0.9, 1}));
    bitmap->fillEllipseInRect(GXRect(12, 12, 40, 40));
    QX::GXContext context(*bitmap, srgb_space, 1);
    CustomEffect(system_closure("distanceGradient", {qxtest::float2(0.5f, 0.5f)}), nullptr, {0, 0}, {0, 0}, Rect(), 0)
        .render(context);
    qxtest::expect_distance_gradient_of_disc(*bitmap);
}

TEST(CustomEffect, OvalizeGradientPointsEveryDirectionAtTheCentre) {
    constexpr int size = 16;
    auto bitmap = ::GXContext::makeBitmap(size, size, GXColorSpace::sRGB());
    // A stored direction field: every pixel points along +x (green 1, blue 0.5).
    bitmap->setFillColor(GXColor(GXColorSpace::sRGB(), {1, 1, 0.5, 1}));
    bitmap->fillRect(GXRect(0, 0, size, size));
    QX::GXContext context(*bitmap, srgb_space, 1);
    const Closure closure = system_closure("ovalizeGradient", {qxtest::float2(8, 8), qxtest::float1(1),
                                                               qxtest::float1(1), qxtest::float2(0.5f, 0.5f)});
    CustomEffect(closure, nullptr, {0, 0}, {0, 0}, Rect(), 0).render(context);
    const uint8_t* data = bitmap->data();
    const size_t stride = bitmap->bytesPerRow();
    // An encoding scale of 0 cannot decode the stored directions: nothing changes.
    const std::vector<uint8_t> before(data, data + stride * size);
    // Runs on the result of the render above. As it has to leave the bitmap untouched, the loop
    // below still checks the directions which the render wrote.
    context.apply_ovalize_gradient({8, 8}, 1, 1, {0, 0.5f}, AffineTransform());
    EXPECT_EQ(std::vector<uint8_t>(data, data + stride * size), before);
    // Pixel (x, row) has its centre at user (x + 0.5, 16 - row - 0.5): the direction to
    // (8, 8), normalised, encoded as 0.5 + 0.5 n.
    for (const auto& [x, row] : {std::pair{0, 8}, std::pair{15, 8}, std::pair{8, 0}, std::pair{3, 12}}) {
        const float px = x + 0.5f, py = size - row - 0.5f;
        float ex = 8 - px, ey = 8 - py;
        // The target (8, 8) is a corner shared by four pixels and pixel centres lie on halves, so
        // the length is never zero and the division is sound.
        const float len = std::sqrt(ex * ex + ey * ey);
        ex /= len;
        ey /= len;
        const uint8_t* p = data + size_t(row) * stride + size_t(x) * 4;
        // Green holds the x direction and blue, at byte 0, the y direction. For pixel (0, 8) the
        // centre is (0.5, 7.5), the offset (7.5, 0.5) and the unit direction about (0.998, 0.067),
        // so green is about 254.7 and blue about 136.
        EXPECT_NEAR(p[1], (0.5f + 0.5f * ex) * 255, 1.5) << x << "," << row;
        EXPECT_NEAR(p[0], (0.5f + 0.5f * ey) * 255, 1.5) << x << "," << row;
    }
}

TEST(CustomEffect, DistanceFieldOfCoverage) {
    // An alpha bitmap opaque on its left half: row 4 runs 1 ... 0 across the edge at x = 4,
    // mapped from the range (4, -4); the bitmap's own left border is an edge too.
    auto bitmap = ::GXContext::makeAlphaBitmap(8, 9);
    // Rows may be padded, so pixels are addressed through the stride and not through the width of
    // 8.
    const size_t stride = bitmap->bytesPerRow();
    for (size_t row = 0; row < 9; ++row)
        for (size_t x = 0; x < 8; ++x) bitmap->data()[row * stride + x] = x < 4 ? 255 : 0;
    QX::GXContext context(*bitmap, srgb_space, 1);
    context.apply_distance_filter({4, -4}, {0, 0}, 0);
    // Row 4 is the middle one of nine, 4.5 pixels from the top and the bottom, so the nearest edge
    // is to the left or right and the expectation can be worked out in x alone.
    for (int x = 1; x < 8; ++x) {
        const float d = x < 4 ? std::min(x + 0.5f, 3.5f - x) : -(x + 0.5f - 4);
        // The range (4, -4) spans 8, so a distance of 4 gives 1, the edge itself 0.5 and -4 gives
        // 0. At x = 3 the distance is 0.5 and the value 0.5625 * 255, about 143. At x = 4 it is
        // -0.5 and the value about 112.
        const float expected = std::clamp(0.5f + d / 8, 0.0f, 1.0f) * 255;
        EXPECT_NEAR(bitmap->data()[4 * stride + size_t(x)], expected, 3) << x;
    }

    // No coverage: every distance is minus infinity, 0 for an outer range above the inner
    // one and 1 the other way round.
    struct Case {
        Point2f range;
        uint8_t expected;
    };
    for (const Case c : {Case{{4, -4}, 0}, Case{{-4, 4}, 255}}) {
        auto empty = ::GXContext::makeAlphaBitmap(4, 4);
        QX::GXContext wrapper(*empty, srgb_space, 1);
        wrapper.apply_distance_filter(c.range, {0, 0}, 0);
        for (size_t row = 0; row < 4; ++row)
            for (size_t x = 0; x < 4; ++x)
                EXPECT_EQ(empty->data()[row * empty->bytesPerRow() + x], c.expected) << c.range.x;
    }

    // An encoding selector beyond 8 does nothing.
    auto colour = ::GXContext::makeBitmap(4, 4, GXColorSpace::sRGB());
    colour->setFillColor(GXColor(GXColorSpace::sRGB(), {0, 1, 0, 1}));
    // Filling only the left half leaves an edge inside the bitmap, so a filter that did run would
    // have something to change.
    colour->fillRect(GXRect(0, 0, 2, 4));
    const std::vector<uint8_t> before(colour->data(), colour->data() + colour->bytesPerRow() * 4);
    QX::GXContext coloured(*colour, srgb_space, 1);
    coloured.apply_distance_filter({4, -4}, 10);
    EXPECT_EQ(std::vector<uint8_t>(colour->data(), colour->data() + colour->bytesPerRow() * 4), before);
}
