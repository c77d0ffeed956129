// The custom fill: its archive message and XML attributes, the GPU steps on a recording
// pass (clip-to-fill matrix, marshalled arguments, pipeline key bits), mixing, copying
// and the 2-D fallback.

#include "CustomShaderTestSupport.h"
#include "archive/Archive.h"
#include "base/Heap.h"
#include "cpu/Context.h"
#include "displaylist/fills/Custom.h"
#include "displaylist/fills/FillData.h"
#include "displaylist/fills/GradientRendering.h"
#include "displaylist/interpolation/Interpolator.h"
#include "gpu/Recording.h"
#include "shaders/CompiledFunction.h"
#include "xml/XMLDocument.h"

#include <GXGraphics/GXColorSpace.h>
#include <GXGraphics/GXContext.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace QX;
using namespace QX::CustomShader;

namespace {

// Checks a custom fill, which is a shader closure with a region, a transform and flags, on the
// routes it takes through the engine. The helpers build fills from functions of the system library
// and turn them into bytes, alone or after the shared entries a decoder must push before it reads
// the fill. The GPU steps run in drawing order: get the compiled function for the pass, size the
// argument block from it, marshal into that block, then set the pipeline key. Pass and key keep
// their state between these calls, so later checks build on earlier ones.
Value floats(std::initializer_list<float> components, uint8_t kind) { return qxtest::shader_value(components, kind); }

Fill::Custom system_fill(std::vector<Value> values, const Rect& region, uint32_t flags) {
    return Fill::Custom(qxtest::system_closure("ovalizeGradient", std::move(values)), region, flags);
}

std::vector<uint8_t> encoded(const Fill::Custom& fill) {
    Encoder encoder;
    fill.encode(encoder);
    return std::vector<uint8_t>(encoder.data(), encoder.data() + encoder.size());
}

// The fill's shared entries (field 15), then the fill under field 1.
std::vector<uint8_t> archived(const Fill::Custom& fill) {
    Encoder encoder;
    // The shared entries have to be written before the fill, because the closure refers to its
    // library through them and a decoder works from front to back.
    fill.prepare_encode(encoder);
    encoder.message_field(1, [&] { fill.encode(encoder); });
    EXPECT_FALSE(encoder.error());
    return std::vector<uint8_t>(encoder.data(), encoder.data() + encoder.size());
}

template <typename Read>
void read_archived(Decoder& decoder, Read&& read) {
    // A zero field ends the loop. Whatever is not a shared entry is opened as a nested message,
    // and the callback reads it from the same decoder, which is why it takes no argument.
    while (const auto field = decoder.next_field()) {
        if (ProtobufDecoder::field_number(field) == 15) {
            decoder.push_shared(field);
        } else {
            decoder.message_field(field, read);
        }
    }
}

// The field numbers at the top of a message.
std::vector<uint32_t> fields_of(const std::vector<uint8_t>& bytes) {
    std::vector<uint32_t> numbers;
    ProtobufDecoder decoder(bytes.data(), bytes.data() + bytes.size());
    while (const auto field = decoder.next_field()) {
        numbers.push_back(ProtobufDecoder::field_number(field));
        // The payload has to be stepped over, or the next key would be read out of the middle of
        // it.
        decoder.skip_field(field);
    }
    return numbers;
}

// A closure cannot be decoded without a delegate. These fills carry no fonts or images, so both
// answers can be empty.
struct Reader final : Decoder::Delegate {
    std::optional<GXFont> decode_font(DataRange) override { return std::nullopt; }
    std::optional<Decoder::Image> decode_image(DataRange) override { return std::nullopt; }
};

// A pass of 100 x 50 pixels.
struct FillPass : qxtest::ShaderPass {
    // The base constructor has already set up 100 x 100 pixels, so only the height changes: 2 / 50
    // = 0.04 clip units per pixel down, while 2 / 100 stays across.
    FillPass() {
        pass.bounds = Bounds(0, 0, 100, 50);
        pass.device_scale[1] = 2.0f / 50;
    }
};

} // namespace

TEST(CustomFill, ArchiveMessage) {
    struct Case {
        const char* what;
        Rect region;
        uint32_t flags;
        AffineTransform transform;
        // Expected top-level fields, in writing order. Defaults are left out: with an empty
        // region, no flags and the identity transform only the closure, field 1, remains.
        std::vector<uint32_t> fields;
    };
    // The rows together show the numbering. The last one has neither dither nor a transform and
    // lacks fields 2 and 3, so its region and its linear-colour flag share 4 and 5.
    const Case cases[] = {
        {"empty region", Rect(5, 5, 0, 10), 0, AffineTransform(), {1}},
        {"everything",
         Rect(1, 2, 3, 4),
         Fill::Custom::dither | Fill::Custom::linear_color,
         AffineTransform{2, 0, 0, 2, 1, 1},
         {1, 2, 3, 4, 5}},
        {"linear colour", Rect(0, 0, 8, 8), Fill::Custom::linear_color, AffineTransform(), {1, 4, 5}},
    };
    alignas(16) char block[2048];
    Heap heap(block, sizeof block, 0);
    Reader reader;
    for (const Case& c : cases) {
        Fill::Custom fill = system_fill({floats({1, 2}, float2_value_type)}, c.region, c.flags);
        fill.transform = c.transform;
        const std::vector<uint8_t> bytes = encoded(fill);
        EXPECT_EQ(fields_of(bytes), c.fields) << c.what;

        Fill::Custom back;
        back.region = Rect(7, 7, 7, 7); // an absent region leaves this one
        const std::vector<uint8_t> whole = archived(fill);
        Decoder decoder(whole.data(), whole.data() + whole.size(), heap, &reader);
        read_archived(decoder, [&] { back.decode(decoder); });
        ASSERT_FALSE(decoder.error()) << c.what;
        EXPECT_TRUE(back.closure == fill.closure) << c.what;
        EXPECT_EQ(back.transform, fill.transform) << c.what;
        EXPECT_EQ(back.flags, fill.flags) << c.what;
        EXPECT_EQ(back.region, c.region.is_empty() ? Rect(7, 7, 7, 7) : c.region) << c.what;
    }

    // A closure or transform that is not a nested message fails the whole decode.
    for (const uint8_t key : {uint8_t(0x08), uint8_t(0x10)}) {
        // Key 0x08 is field 1 and 0x10 is field 2, both with the varint wire type. The 1 after it
        // is a complete varint, so the message is well formed and only the wire type is wrong.
        const uint8_t bad[] = {key, 1};
        Decoder decoder(bad, bad + 2, heap, &reader);
        Fill::Custom back;
        back.decode(decoder);
        EXPECT_TRUE(decoder.error()) << int(key);
    }

    // Through the fill variant: field 4 of the typed fill.
    FillData data{system_fill({}, Rect(0, 0, 1, 1), 0)};
    EXPECT_EQ(data.type(), FillData::custom);
    EXPECT_TRUE(data.has_geometry());
    EXPECT_FALSE(data.is_clear());
    Encoder encoder;
    data.prepare_encode(encoder);
    // The size at this point marks where the shared entries stop. The outer decoder below starts
    // there, so the first field it meets is the fill's.
    const size_t entries = encoder.size();
    encoder.message_field(1, [&] { data.encode(encoder); });
    const std::vector<uint8_t> whole(encoder.data(), encoder.data() + encoder.size());
    ProtobufDecoder outer(whole.data() + entries, whole.data() + whole.size());
    const auto typed_field = outer.next_field();
    const DataRange typed = outer.data_field(typed_field);
    EXPECT_EQ(fields_of(std::vector<uint8_t>(typed.bytes, typed.bytes + typed.length)), std::vector<uint32_t>{4});
    FillData back;
    Decoder decoder(whole.data(), whole.data() + whole.size(), heap, &reader);
    read_archived(decoder, [&] { back.decode(decoder); });
    ASSERT_EQ(back.type(), FillData::custom);
    EXPECT_TRUE(std::get<Fill::Custom>(back.data) == std::get<Fill::Custom>(data.data));
}

TEST(CustomFill, XmlAttributes) {
    Fill::Custom fill = system_fill({floats({1.5f}, float_value_type)}, Rect(1, 2, 3, 4), Fill::Custom::dither);
    XML::ElementRef element = XML::Element::make(nullptr, 0);
    fill.attributes(*element);
    SexpString sexp;
    element->print(sexp, 0);
    const std::string text = sexp.text();
    for (const char* expected : {"ovalizeGradient(1.5)", "system", "1 2 3 4", "dither"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    // A flag that is not set must not show up in the text at all, so its absence is checked too.
    EXPECT_EQ(text.find("linear-color"), std::string::npos) << text;
}

TEST(CustomFill, GpuSteps) {
    FillPass p;
    // linear-color on an sRGB pass: the colour argument is marshalled for linear sRGB, and
    // the key gets 8; dither adds 4; no textures.
    Fill::Custom fill = system_fill({floats({0.5f, 0.5f, 0.5f, 1}, color_value)}, Rect(0, 0, 10, 10),
                                    Fill::Custom::linear_color | Fill::Custom::dither);
    QX::Function* compiled = fill.function(p.pass);
    ASSERT_NE(compiled, nullptr);
    // The block takes its size from the parameter layout of the compiled function, so it cannot be
    // allocated any earlier.
    std::vector<uint8_t> block(compiled->info().block_size);
    Shader::CustomGlobals globals;
    const AffineTransform m{2, 0, 0, 2, 10, 0};
    ASSERT_TRUE(fill.set_custom(globals, *compiled, block.data(), 0.5f, p.pass, m));
    half4 colour;
    std::memcpy(&colour, block.data(), 8);
    EXPECT_NEAR(float(colour.r), 0.2140f, 2e-3); // sRGB 0.5 in linear light
    EXPECT_EQ(float(globals.alpha), 0.5f);
    // Clip (-1, 1) is pixel (0, 0); the fill point there is m's inverse of it: (-5, 0).
    // hw = 50, hh = 25; inverse of m: (0.5, 0, 0, 0.5, -5, 0).
    const float expected[6] = {25, 0, -0, -12.5f, 25 + 0 - 5, 0 + 12.5f + 0};
    // The opposite corner confirms the numbers: clip (1, -1) gives (25 + 20, 12.5 + 12.5) = (45,
    // 25), and m takes that to (100, 50), the last corner of the pass.
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(globals.matrix[i], expected[i]) << i;

    // The key goes in with 0x25 in its low bits, ones in bits 22 to 31 and 5 from bit 32, so the
    // checks can tell the bits the call sets from those it must keep.
    RenderState state = 0x25 | (RenderState(0x3ff) << 22) | (RenderState(5) << 32);
    fill.set_fill_state(state, *compiled, p.pass);
    EXPECT_EQ(state & 0x3ffff, 0x25u);
    EXPECT_EQ((state >> fill_state_shift) & 15, 4u + 8u);
    EXPECT_EQ((state >> 32) & 63, 5u); // the blend mode stays
    EXPECT_EQ(state >> 38, 0u);        // the first function of the frame
    ASSERT_EQ(p.frame.functions().size(), 1u);

    // On a linear pass linear-color adds nothing.
    p.pass.color_space = srgb_linear_space;
    // The same key goes in again, still holding 12 in its fill bits. Reading 4 afterwards shows
    // that the call replaces those bits; merely or-ing into them would leave the 8 behind.
    fill.set_fill_state(state, *compiled, p.pass);
    EXPECT_EQ((state >> fill_state_shift) & 15, 4u);

    fill.reset_custom(p.pass);
    EXPECT_EQ(p.pass.custom_arrays, Binding());
    EXPECT_EQ(p.pass.textures[0].texture, nullptr);
}

TEST(CustomFill, SingularTransformIsUsedAsItIs) {
    FillPass p;
    float matrix[6];
    // The determinant is 0, so there is no inverse to take. The expected matrix applies this
    // transform directly after clip-to-pixel: clip (0, 0) is pixel (50, 25), which goes to (53,
    // 4).
    const AffineTransform flat{1, 0, 0, 0, 3, 4};
    set_custom_matrix(matrix, p.pass, flat);
    const float expected[6] = {50, 0, -0, -0, 50 + 3, 4};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(matrix[i], expected[i]) << i;
}

TEST(CustomFill, FunctionsThisDeviceCannotCompileDrawNothing) {
    FillPass p;
    auto* library = new Library(Library::source_text, "half4 f(float2 p) { return half4(1); }");
    Closure closure;
    closure.function = library->intern_function("f");
    // The interned function in the closure holds the library, so the reference from new can be
    // given up here.
    library->release();
    const Fill::Custom client(closure, Rect(0, 0, 4, 4), 0);
    EXPECT_EQ(client.function(p.pass), nullptr);
    // A fill with no function at all ends in the same null result, so callers need a single test
    // before they draw.
    EXPECT_EQ(Fill::Custom().function(p.pass), nullptr);

    // On a 2-D context: no image filter, nothing drawn.
    auto bitmap = ::GXContext::makeBitmap(8, 8, GXColorSpace::sRGB());
    QX::GXContext context(*bitmap, srgb_space, 1);
    client.fill(context, Bounds(0, 0, 8, 8));
    const uint8_t* pixels = bitmap->data();
    // Covers whole rows, padding included. ASSERT stops at the first byte that is set, which
    // avoids one failure message per byte.
    for (size_t i = 0; i < bitmap->bytesPerRow() * 8; ++i) ASSERT_EQ(pixels[i], 0) << i;
}

TEST(CustomFill, MixAndCopy) {
    Fill::Custom a = system_fill({floats({0}, float_value_type)}, Rect(0, 0, 10, 10), 0);
    Fill::Custom b = system_fill({floats({4}, float_value_type)}, Rect(10, 20, 30, 40), 0);
    b.transform = AffineTransform{3, 0, 0, 3, 8, 8};
    ASSERT_EQ(a.can_mix(b), Mixable::mixable);
    alignas(16) char block[256];
    Heap heap(block, sizeof block, 0);
    DisplayList::Interpolator::Op op{};
    // The result replaces a. Halfway, each number is the mean of both sides: width (10 + 30) / 2 =
    // 20, scale (1 + 3) / 2 = 2, argument (0 + 4) / 2 = 2.
    a.mix(op, b, 0.5f, heap);
    EXPECT_EQ(a.region, Rect(5, 10, 20, 25));
    EXPECT_EQ(a.transform, (AffineTransform{2, 0, 0, 2, 4, 4}));
    EXPECT_FLOAT_EQ(a.closure.args[0].float_value(), 2);

    // The copy is given another colour space and must still equal its source, whose one argument
    // is a float and not a colour.
    const Fill::Custom copy(b, display_p3_space, heap);
    EXPECT_TRUE(copy == b);
}
