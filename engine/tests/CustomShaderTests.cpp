// Custom shaders: interned functions and their ids, argument values, the parameter layout
// a device builds, the packing of values into the argument block and arrays, mixing, and
// the archive form of closures.

#include "CustomShaderTestSupport.h"
#include "archive/Archive.h"
#include "base/Heap.h"
#include "displaylist/DefaultDelegate.h"
#include "displaylist/fills/Image.h"
#include "gpu/Recording.h"
#include "shaders/CompiledFunction.h"
#include "shaders/CustomShader.h"

#include <Vantrel/QXFill.h>
#include <Vantrel/QXShader.h>

#include <DKFoundation/DKLog.h>
#include <DKFoundation/RunLoop.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace QX;
using namespace QX::CustomShader;

namespace {

using qxtest::system_closure;
// Follows custom shaders from a name to the bytes a draw reads, and through mixing and archiving.
// A closure pairs an interned function with argument values; the values decide the parameter
// layout, and marshalling then packs them into a block, with arrays and textures beside it, or
// reports an error and fails. Archived closures refer to their library through shared entries, so
// these are written and pushed first. Functions keep their library alive, which is why many tests
// release a library right after interning from it. The last tests repeat much of this through the
// C interface.
Value float_value(std::initializer_list<float> components, uint8_t kind = float_value_type) {
    return qxtest::shader_value(components, kind);
}

// The error log's messages while it lives.
struct LoggedErrors {
    std::vector<std::string> messages;
    LoggedErrors() {
        // The sink captures this object's address, so an instance has to stay where it was built.
        DKLog::setSink([this](const DKLog&, DKLogLevel, std::string_view message) { messages.emplace_back(message); });
    }
    // Without this a message logged after the test would be appended to a destroyed vector. It
    // clears the sink instead of restoring an earlier one, so two instances must not overlap.
    ~LoggedErrors() { DKLog::setSink(nullptr); }
};

using CustomPass = qxtest::ShaderPass;

} // namespace

TEST(CustomShader, InterningKeepsOneFunctionPerNameAndItsId) {
    auto* library = new Library(Library::data, "compiled");
    refcounted_ptr<CustomShader::Function> f = library->intern_function("f");
    EXPECT_EQ(library->intern_function("f").get(), f.get());
    EXPECT_NE(f->id(), 0u);
    EXPECT_NE(f->id(), library->id());
    EXPECT_EQ(f->system_kind(), 0u);
    // The functions hold the library from here on.
    library->release();
    // Once f is dropped below, this second function is what still holds the library. Without it
    // the next intern_function could run on a destroyed library.
    refcounted_ptr<CustomShader::Function> keeper = library->intern_function("keeper");
    // Kept as a bare address for comparison only. The reference behind it is given up two lines
    // down, so it must not be read through before the name is interned again.
    const CustomShader::Function* first = f.get();
    const uint32_t id = f->id();
    f = refcounted_ptr<CustomShader::Function>();
    // Revived by name: the same function with the same id.
    refcounted_ptr<CustomShader::Function> again = library->intern_function("f");
    EXPECT_EQ(again.get(), first);
    EXPECT_EQ(again->id(), id);
    EXPECT_NE(keeper->id(), id);

    struct Case {
        const char* name;
        uint8_t kind;
    };
    // The kind follows from the name within the system library. A name it does not know is still
    // interned and gets kind 0, the same as a client function.
    for (const Case c :
         {Case{"distanceGradient", 1}, Case{"ovalizeGradient", 2}, Case{"displacementMap", 3}, Case{"other", 0}})
        EXPECT_EQ(Library::system_library().intern_function(c.name)->system_kind(), c.kind) << c.name;
}

TEST(CustomShader, AbiVersionIsSetOnce) {
    auto* library = new Library(Library::source_text, "");
    // Setting 0 does not use up the single setting, since 1 is still accepted after it; 0 stands
    // for not set yet.
    library->set_abi_version(0);
    library->set_abi_version(1);
    EXPECT_EQ(library->abi_version(), 1);
    // The death check runs its statement in a child process, so in this process the library keeps
    // version 1 and the test can go on with it.
    EXPECT_DEATH(library->set_abi_version(2), "shader library ABI version has already been set");
    library->set_binary_archive_url("/tmp/a");
    EXPECT_DEATH(library->set_binary_archive_url("/tmp/b"), "binary archive URL has already been set");
    library->release();
}

TEST(CustomShader, ValuesKeepTheirBytes) {
    uint8_t bytes[18];
    for (int i = 0; i < 18; ++i) bytes[i] = uint8_t(i);
    Value floats;
    floats.set_data(float_value_type, bytes, 18);
    // 18 bytes hold four whole floats and two bytes over: 18 / 4 = 4. The count ignores the rest,
    // but the size and the stored bytes keep it.
    EXPECT_EQ(floats.count(), 4u);
    EXPECT_EQ(floats.data_size(), 18u);
    EXPECT_FALSE(floats.flags() & Value::inline_data);
    EXPECT_EQ(std::memcmp(floats.data_ptr(), bytes, 18), 0);

    Value triple;
    triple.set_data(float3_value_type, bytes, 12);
    EXPECT_EQ(triple.count(), 1u);
    // 12 bytes fit inside the value itself, while the 18 above needed separate storage.
    EXPECT_TRUE(triple.flags() & Value::inline_data);

    // Refused, leaving the value empty: image data, a huge count, missing bytes.
    Value refused;
    refused.set_data(image_value, bytes, 8);
    EXPECT_EQ(refused.kind(), 0u);
    // 2^33 floats would be 2^35 bytes, far beyond the 18 that bytes holds, so the refusal has to
    // come before anything is copied.
    refused.set_bytes(float_value_type, uint64_t(1) << 33, bytes);
    EXPECT_EQ(refused.count(), 0u);
    refused.set_bytes(float4_value_type, 2, nullptr);
    EXPECT_EQ(refused.kind(), 0u);
    refused.set_bytes(image_value, 1, nullptr);
    EXPECT_EQ(refused.image(), nullptr);

    // The eight floats make two colours of four components each. A count of one is left out of the
    // description, as the next line shows.
    EXPECT_EQ(float_value({1, 0, 0, 1, 0, 1, 0, 1}, color_value).description(), "Color[2]");
    EXPECT_EQ(float_value({1, 2}, float2_value_type).description(), "float2");
    EXPECT_EQ(float_value({1, 2}, float2_value_type).float2_value()[1], 2.0f);
    EXPECT_EQ(float_value({3}).float_value(), 3.0f);
    // A copy shares a large payload until one side writes.
    Value copy = floats;
    // Asking for the mutable pointer is what separates the copy. The write of 99 must not reach
    // floats, whose first byte stays 0.
    copy.mutable_data_ptr()[0] = 99;
    EXPECT_EQ(floats.data_ptr()[0], 0);
}

TEST(CustomShader, ParameterLayout) {
    Value image;
    int marker = 0;
    image.set_image(image_value, 0x4, &marker); // a client object: not retained

    QX::Function::Info effect;
    effect.name = "threeImages";
    effect.kind = Type::layer;
    const Value three[3] = {image, image, image};
    ShaderError error;
    // A layer effect needs a texture slot for the layer itself, so three images would make four
    // where three fit. A colour function has no such slot, and the same three values pass below.
    EXPECT_FALSE(effect.make_params(three, 3, &error));
    EXPECT_EQ(error.code, ShaderError::invalid_argument);
    EXPECT_EQ(error.description, "Too many texture arguments: threeImages");

    QX::Function::Info colour;
    colour.kind = Type::color;
    ASSERT_TRUE(colour.make_params(three, 3, nullptr));
    for (int slot = 0; slot < 3; ++slot) EXPECT_EQ(colour.texture_index(uint32_t(slot)), slot);
    EXPECT_EQ(colour.texture_count(), 3u);

    // float (offset 0), float3 (at 4, 16 bytes), by-reference float2 with count (offset and
    // count words), then the layer record of a layer effect.
    Value by_ref = float_value({1, 2, 3, 4}, float2_value_type);
    // By reference, the elements go into the arrays and the block keeps only their offset. With
    // the count flag a second word follows, so this parameter takes words 5 and 6.
    by_ref.set_flag(Value::by_reference, true);
    by_ref.set_flag(Value::with_count, true);
    const Value values[3] = {float_value({1}), float_value({1, 2, 3}, float3_value_type), by_ref};
    QX::Function::Info info;
    info.kind = Type::layer;
    ASSERT_TRUE(info.make_params(values, 3, nullptr));
    // A parameter word holds the type in its low bits, 64 for by-reference, 128 for with-count,
    // and the offset in 4-byte words from bit 8 up. The third is 6 + 64 + 128 + 5 * 256 = 1478.
    EXPECT_EQ(info.params[0].word, 5u | (0u << 8));
    EXPECT_EQ(info.params[1].word, 7u | (1u << 8));
    EXPECT_EQ(info.params[2].word, 6u | 64u | 128u | (5u << 8));
    EXPECT_EQ(info.params[2].description(), "float2 pointer");
    EXPECT_EQ(info.layer_offsets[0], 7u);
    // The layer record starts at word 7, which is byte 28, and takes 40 bytes, so the block is 68
    // bytes long.
    EXPECT_EQ(info.block_size, 28u + 40u);
    EXPECT_EQ(info.texture_count(), 1u); // the layer's slot
}

TEST(CustomShader, MarshalledArguments) {
    CustomPass p;
    Value bounds;
    // A bounds value carries no data of its own. It marks the place where marshalling writes the
    // region passed to it.
    bounds.set_bytes(bounds_value, 0, nullptr);
    Value triples = float_value({1, 2, 3, 4, 5, 6}, float3_value_type);
    triples.set_flag(Value::by_reference, true);
    Closure closure = system_closure("distanceGradient",
                                     {float_value({1, 0, 0, 0.5f}, color_value), bounds, float_value({7}), triples});
    // The layout is made from the same values that are marshalled below. The flags count as well:
    // triples must already be by-reference here, or the layout would reserve room for it in the
    // block.
    QX::Function* compiled = closure.function->function(p.frame, Type::color, closure.args.data(), closure.args.size());
    ASSERT_NE(compiled, nullptr);
    // Sized exactly to the layout, since marshalling gets only a bare pointer and no length.
    std::vector<uint8_t> block(compiled->info().block_size);
    BufferRegion arrays;
    std::array<const Texture*, 3> textures{};
    const Rect region(10, 20, 30, 40);
    ASSERT_TRUE(closure.marshal_args(p.pass, *compiled, srgb_space, &region, block.data(), arrays, textures));
    // Offsets follow each other at 4-byte steps: the half4 colour at 0, premultiplied;
    // the bounds as a float4 at 8; the float at 24; the array's offset word at 28.
    half4 colour;
    std::memcpy(&colour, block.data(), 8);
    EXPECT_NEAR(float(colour.r), 0.5f, 1e-3);
    EXPECT_EQ(float(colour.g), 0.0f);
    EXPECT_EQ(float(colour.a), 0.5f);
    float rect[4];
    std::memcpy(rect, block.data() + 8, 16);
    // The region is written as origin and size, not as two corners, which would have ended in 40
    // and 60.
    EXPECT_EQ(rect[0], 10);
    EXPECT_EQ(rect[1], 20);
    EXPECT_EQ(rect[2], 30);
    EXPECT_EQ(rect[3], 40);
    float seven;
    std::memcpy(&seven, block.data() + 24, 4);
    EXPECT_EQ(seven, 7);
    uint32_t array_offset;
    std::memcpy(&array_offset, block.data() + 28, 4);
    // The arrays start out empty, so the first array lies at offset 0.
    EXPECT_EQ(array_offset, 0u);
    // Elements of an array are packed tightly: two float3 take 2 * 12 = 24 bytes, although a
    // single float3 in the block takes 16.
    ASSERT_EQ(arrays.size, 24u);
    float packed[6];
    std::memcpy(packed, arrays.data(), 24);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(packed[i], float(i + 1));
}

TEST(CustomShader, MarshallingErrorsLeaveTheDrawOut) {
    LoggedErrors log;
    CustomPass p;
    struct Case {
        const char* what;
        // The first list shapes the layout and the second is what gets marshalled against it, so
        // each case can make the two disagree in one way.
        std::vector<Value> compiled_for, given;
        const Rect* region;
        std::string message;
    };
    Value bounds;
    bounds.set_bytes(bounds_value, 0, nullptr);
    const Value two_colours = float_value({1, 0, 0, 1, 0, 1, 0, 1}, color_value);
    // Each row trips a different check: the number of arguments, the fit of one argument to its
    // parameter, and a bounds value when there is no region to fill it from.
    const Case cases[] = {
        {"count",
         {float_value({1}), float_value({1}), float_value({1})},
         {float_value({1}), float_value({1})},
         nullptr,
         "Custom shader error: Invalid number of shader arguments: ovalizeGradient: 2, expected 3"},
        {"colour array by value",
         {float_value({1, 0, 0, 1}, color_value)},
         {two_colours},
         nullptr,
         "Custom shader error: Invalid shader argument: ovalizeGradient, #0: Color[2], expected half4"},
        {"bounds without region",
         {bounds},
         {bounds},
         nullptr,
         "Custom shader error: Invalid shader argument: ovalizeGradient, #0: void[0], expected float4"},
    };
    for (const Case& c : cases) {
        log.messages.clear();
        Closure layout = system_closure("ovalizeGradient", c.compiled_for);
        QX::Function::Info info;
        info.name = "ovalizeGradient";
        ASSERT_TRUE(info.make_params(layout.args.data(), layout.args.size(), nullptr));
        // Built straight from the layout, with no device compiling anything, so the test controls
        // exactly what the given values are compared with.
        const QX::Function compiled(layout.function->id(), 2, info);
        Closure given = system_closure("ovalizeGradient", c.given);
        // The layout of the colour case has room for one half4, 8 bytes, while two colours would
        // need 16. The spare 64 bytes keep such a write inside the vector.
        std::vector<uint8_t> block(info.block_size + 64);
        BufferRegion arrays;
        std::array<const Texture*, 3> textures{};
        EXPECT_FALSE(given.marshal_args(p.pass, compiled, srgb_space, c.region, block.data(), arrays, textures))
            << c.what;
        // Exactly one message per failed call. ASSERT also guards the index on the next line when
        // nothing was logged.
        ASSERT_EQ(log.messages.size(), 1u) << c.what;
        EXPECT_EQ(log.messages[0], c.message) << c.what;
    }
}

TEST(CustomShader, MixingFloatsAndColours) {
    Closure a = system_closure("ovalizeGradient", {float_value({0}), float_value({1, 2}, float2_value_type),
                                                   float_value({1, 0, 0, 1}, color_value)});
    Closure b = system_closure("ovalizeGradient",
                               {float_value({10}), float_value({5}), float_value({0, 0, 1, 1}, color_value)});
    // The second arguments differ in kind, float2 against float, yet the closures as a whole still
    // count as mixable.
    ASSERT_EQ(a.can_mix(b), Mixable::mixable);
    // The weight belongs to b: 0 + 0.25 * (10 - 0) = 2.5.
    a.mix(b, 0.25f);
    EXPECT_FLOAT_EQ(a.args[0].float_value(), 2.5f);
    // Different kinds stay as they were.
    EXPECT_EQ(a.args[1].float2_value()[1], 2.0f);
    // Colours mix in OKLab: red to blue at a quarter, as the colour fill mixes them.
    Fill::Color expected{half(1.0f), half(0.0f), half(0.0f), half(1.0f), half(0.0f), half(0.0f), srgb_space};
    // The two weights are given separately here, 0.75 for this colour and 0.25 for the other, to
    // match the single 0.25 above.
    expected.mix({half(0.0f), half(0.0f), half(1.0f), half(1.0f), half(0.0f), half(0.0f), srgb_space}, 0.75f, 0.25f,
                 ColorInterpolation::oklab);
    float mixed[4];
    std::memcpy(mixed, a.args[2].data_ptr(), 16);
    EXPECT_NEAR(mixed[0], float(expected.r), 1e-3);
    EXPECT_NEAR(mixed[2], float(expected.b), 1e-3);
    // Not the straight average of the components.
    EXPECT_GT(std::fabs(mixed[0] - 0.75f), 0.01f);

    // Closures of different functions have no arguments in common to mix, whatever their values
    // are.
    Closure other = system_closure("distanceGradient", {});
    EXPECT_EQ(a.can_mix(other), Mixable::none);
}

TEST(CustomShader, ValueAndClosureMessages) {
    alignas(16) char block[1024];
    Heap heap(block, sizeof block, 0);
    {
        Encoder encoder;
        float_value({2.5f}).encode(encoder);
        const float v = 2.5f;
        // 0x1A is field 3 with the length-delimited wire type, and 4 is its length; the float's
        // own bytes follow. Kind and count are not written, so the reader has to arrive at one
        // float by itself.
        std::vector<uint8_t> expected = {0x1A, 0x04};
        expected.insert(expected.end(), reinterpret_cast<const uint8_t*>(&v), reinterpret_cast<const uint8_t*>(&v) + 4);
        ASSERT_EQ(std::vector<uint8_t>(encoder.data(), encoder.data() + encoder.size()), expected);
        Decoder decoder(encoder.data(), encoder.data() + encoder.size(), heap);
        Value back;
        back.decode(decoder);
        EXPECT_FALSE(decoder.error());
        EXPECT_EQ(back.kind(), float_value_type);
        EXPECT_EQ(back.count(), 1u);
        EXPECT_EQ(back.float_value(), 2.5f);
    }
    {
        // 0x10 is field 2 as a varint, the kind. 12 is not a kind the decoder takes, and it must
        // fail instead of keeping the number.
        const uint8_t kind_12[] = {0x10, 12};
        Decoder decoder(kind_12, kind_12 + 2, heap);
        Value back;
        back.decode(decoder);
        EXPECT_TRUE(decoder.error());
    }

    // A system closure archives without a delegate; reading it back needs one.
    struct Reader final : Decoder::Delegate {
        std::optional<GXFont> decode_font(DataRange) override { return std::nullopt; }
        std::optional<Decoder::Image> decode_image(DataRange) override { return std::nullopt; }
    } reader;
    Value colour = float_value({1, 0.5f, 0, 1}, color_value);
    // A colour space and a headroom other than the defaults are set so that losing either on the
    // way would show up in the comparison.
    colour.set_color_space(display_p3_space);
    colour.set_headroom(half(2.0f));
    const Closure closure = system_closure("ovalizeGradient", {float_value({1, 2}, float2_value_type), colour});
    Encoder encoder;
    closure.prepare_encode(encoder);
    encoder.message_field(1, [&] { closure.encode(encoder); });
    ASSERT_FALSE(encoder.error());
    // The same bytes are read twice, with and without a delegate. The casts give both list entries
    // one pointer type, which the loop needs to deduce its list.
    for (Decoder::Delegate* delegate : {static_cast<Decoder::Delegate*>(&reader), (Decoder::Delegate*)nullptr}) {
        Decoder decoder(encoder.data(), encoder.data() + encoder.size(), heap, delegate);
        Closure back;
        while (const auto field = decoder.next_field()) {
            if (ProtobufDecoder::field_number(field) == 15) {
                decoder.push_shared(field);
            } else {
                decoder.message_field(field, [&] { back.decode(decoder); });
            }
        }
        if (delegate) {
            EXPECT_FALSE(decoder.error());
            EXPECT_TRUE(back == closure);
            EXPECT_EQ(back.args[1].color_space()->value, display_p3_space.value);
        } else {
            // The bytes are sound, so the missing delegate alone makes this decode fail, even for
            // a system function.
            EXPECT_TRUE(decoder.error());
        }
    }

    // Any other library needs a delegate to archive.
    auto* source = new Library(Library::source_text, "x");
    Closure client;
    client.function = source->intern_function("f");
    source->release();
    Encoder refused;
    // The refusal already comes while the shared entries are prepared, before the closure itself
    // is written.
    client.prepare_encode(refused);
    EXPECT_TRUE(refused.error());
}

TEST(CustomShader, ShaderObjects) {
    QXShaderRef shader = QXShaderCreateWithSystemShader(QXSystemShaderOvalizeGradient);
    ASSERT_NE(shader, nullptr);
    EXPECT_STREQ(QXShaderGetFunction(shader), "ovalizeGradient");
    EXPECT_EQ(QXShaderGetType(shader), 0xFFFFFFFFu);
    const float centre[2] = {3, 4};
    // Setting argument 3 on a shader without arguments extends the list to four, and the three
    // before it exist without having been set.
    QXShaderSetArgumentBytes(shader, centre, 3, 2, 1, 2);
    ASSERT_EQ(QXShaderGetNumberOfArguments(shader), 4u);
    // Asking past the end gives 0 and does not lengthen the list.
    EXPECT_EQ(QXShaderGetArgumentHeadroom(shader, 9), 0.0f);
    // The headroom comes before the index in this call: argument 1 gets 2. Swapping them would
    // compile just as well.
    QXShaderSetArgumentHeadroom(shader, 2, 1);
    EXPECT_EQ(QXShaderGetArgumentHeadroom(shader, 1), 2.0f);

    QXShaderRef copy = QXShaderCreateCopy(shader);
    EXPECT_TRUE(QXShaderEqual(shader, copy));
    // The type takes part in equality. Changing it on the copy also shows that the two shaders are
    // separate objects.
    QXShaderSetType(copy, 2);
    EXPECT_FALSE(QXShaderEqual(shader, copy));

    QXFillRef fill = QXFillCreate();
    const GXRect bounds(1, 2, 3, 4);
    QXFillSetShader(fill, shader, &bounds, 1);
    EXPECT_TRUE(QXFillHasGeometry(fill));
    EXPECT_FALSE(QXFillIsClear(fill));
    QXFillRelease(fill);

    QXShaderLibraryRef source = QXShaderLibraryCreateWithSource("half4 f(float2 p) { return half4(0); }");
    EXPECT_EQ(QXShaderLibraryGetKind(source), 4);
    EXPECT_EQ(QXShaderLibraryGetKind(QXShaderLibraryGetSystem()), 5);
    QXShaderLibraryRef bundle = QXShaderLibraryGetDefaultWithBundle("/opt/app.bundle");
    // Asking again for the same path returns the same library. Libraries from the Get calls are
    // not released here, unlike those from Create.
    EXPECT_EQ(QXShaderLibraryGetDefaultWithBundle("/opt/app.bundle"), bundle);
    EXPECT_EQ(QXShaderLibraryGetKind(bundle), 0);
    EXPECT_EQ(QXShaderLibraryGetKind(QXShaderLibraryGetDefaultWithBundle(nullptr)), 2);
    QXShaderLibraryRef file = QXShaderLibraryCreateWithURL("/opt/shaders.lib");
    EXPECT_EQ(QXShaderLibraryGetKind(file), 1);
    QXShaderLibraryRelease(file);
    QXShaderRef client = QXShaderCreate(source, "f");
    // The client shader keeps the library through its function, so its name can still be read
    // after this release.
    QXShaderLibraryRelease(source);
    EXPECT_STREQ(QXShaderGetFunction(client), "f");
    EXPECT_EQ(QXShaderCreate(nullptr, "f"), nullptr);
    QXShaderRelease(client);
    QXShaderRelease(copy);
    QXShaderRelease(shader);
}

TEST(CustomShader, DefaultDelegateArchivesLibrariesAsTheirBytes) {
    // The process id keeps test runs that share a temporary directory out of each other's files.
    const std::string folder = ::testing::TempDir() + "/vantrel-bundle-" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    const uint8_t compiled[] = {0x03, 0x02, 0x23, 0x07, 0x00, 0x01};
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the delegate opens the file.
    std::ofstream(folder + "/default.spv", std::ios::binary).write(reinterpret_cast<const char*>(compiled), 6);

    struct Case {
        Library::Kind kind;
        std::string source;
        // The kind the library has after the round trip; empty where encoding itself has to fail.
        std::optional<Library::Kind> read_back;
    };
    // An archive carries contents, not paths. A bundle or a file therefore comes back as plain
    // data, while source text stays source text.
    const Case cases[] = {
        {Library::source_text, "half4 f(float2 p) { return half4(1); }", Library::source_text},
        {Library::data, std::string(reinterpret_cast<const char*>(compiled), 6), Library::data},
        {Library::bundle, folder, Library::data},
        {Library::url, folder + "/default.spv", Library::data},
        {Library::url, folder + "/missing.spv", std::nullopt},
    };
    DefaultArchiveDelegate delegate(0);
    for (const Case& c : cases) {
        auto* library = new Library(c.kind, c.source);
        const std::optional<Bytes> bytes = delegate.encode_shader_library(*library);
        library->release();
        // Compares whether there are bytes at all before looking at them, so the unreadable file
        // must fail here and the others must not.
        ASSERT_EQ(bytes.has_value(), c.read_back.has_value()) << c.source;
        if (!bytes) continue;
        Library* back = delegate.decode_shader_library({bytes->data(), bytes->size()});
        ASSERT_NE(back, nullptr) << c.source;
        EXPECT_EQ(back->kind(), *c.read_back) << c.source;
        back->release();
    }
    // The system library is not the delegate's to encode; closures over it are archived without
    // its help.
    EXPECT_FALSE(delegate.encode_shader_library(Library::system_library()));
    const uint8_t not_text[] = {0xC3, 0x28};
    // Bytes that the delegate takes for neither kind of library give null, which a caller must
    // check for.
    EXPECT_EQ(delegate.decode_shader_library({not_text, 2}), nullptr);
    std::filesystem::remove_all(folder);
}

TEST(CustomShader, ErrorsGoToHandlersOnTheMainRunLoopOrTheLog) {
    LoggedErrors log;
    auto* library = new Library(Library::source_text, "");
    std::vector<std::string> received;
    // The id is needed to remove the handler again. The lambda refers to a local vector, so it
    // must not run after this test ends.
    const uint32_t id = library->add_error_handler([&](const ShaderError& e) { received.push_back(e.description); });
    library->log_error({ShaderError::invalid_argument, "first"});
    // Delivered later, on the main run loop, never on the reporting call.
    EXPECT_TRUE(received.empty());
    dk::RunLoop::main().runPending();
    EXPECT_EQ(received, std::vector<std::string>{"first"});
    // An error that reached a handler is not logged as well; the log is only the way out when no
    // handler is left.
    EXPECT_TRUE(log.messages.empty());

    library->remove_error_handler(id);
    library->log_error({ShaderError::invalid_argument, "second"});
    // Runs whatever may have been queued, so that the unchanged count below proves the removed
    // handler was not called.
    dk::RunLoop::main().runPending();
    EXPECT_EQ(received.size(), 1u);
    EXPECT_EQ(log.messages, std::vector<std::string>{"Custom shader error: second"});
    library->release();
}

TEST(CustomShader, HostileClosureMessagesAreRefused) {
    struct Reader final : Decoder::Delegate {
        std::optional<GXFont> decode_font(DataRange) override { return std::nullopt; }
        std::optional<Decoder::Image> decode_image(DataRange) override { return std::nullopt; }
    } reader;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // No case pushes a shared entry first, so a library index has nothing to refer to, whether it
    // is small or huge. The others are empty, cut short, of the wrong wire type, or claim more
    // elements than their data holds.
    const Case cases[] = {
        {"empty closure", {}},
        {"function without a library entry", {0x0A, 0x04, 0x0A, 0x02, 0x08, 0x05}},
        {"library index past any table",
         {0x0A, 0x0C, 0x0A, 0x0A, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
        {"value whose count overflows its data",
         {0x12, 0x0E, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F, 0x10, 0x04, 0x1A, 0x00}},
        {"value that is not a message", {0x10, 0x01}},
        {"truncated value", {0x12, 0x09, 0x1A, 0x08, 0x00}},
    };
    alignas(16) char block[1024];
    Heap heap(block, sizeof block, 0);
    for (const Case& c : cases) {
        Decoder decoder(c.bytes.data(), c.bytes.data() + c.bytes.size(), heap, &reader);
        // A new closure for each case, so a function found afterwards could only have come from
        // these bytes.
        Closure closure;
        closure.decode(decoder);
        EXPECT_TRUE(decoder.error()) << c.what;
        // The error alone is not enough: the closure must not be left with a half-read function
        // that a later draw could pick up.
        EXPECT_FALSE(closure.function) << c.what;
    }
}

TEST(CustomShader, ShadersTravelAsArchives) {
    QXArchiveDelegateRef delegate = QXArchiveDelegateCreate(0);
    struct Case {
        QXShaderLibraryRef library;
        const char* function;
    };
    QXShaderLibraryRef source = QXShaderLibraryCreateWithSource("half4 tint(float2 p, half4 c) { return c; }");
    for (const Case c : {Case{QXShaderLibraryGetSystem(), "ovalizeGradient"}, Case{source, "tint"}}) {
        QXShaderRef shader = QXShaderCreate(c.library, c.function);
        const float colour[4] = {1, 0.5f, 0, 1};
        // Four floats make one value here: argument 0, kind 5, count 1.
        QXShaderSetArgumentBytes(shader, colour, 0, 5, 1, 0);
        const auto bytes = QXShaderCopyEncodedData(shader, delegate);
        ASSERT_TRUE(bytes) << c.function;
        QXShaderRef back = QXShaderCreateWithEncodedData(*bytes, delegate);
        ASSERT_NE(back, nullptr) << c.function;
        EXPECT_STREQ(QXShaderGetFunction(back), c.function);
        EXPECT_EQ(QXShaderGetNumberOfArguments(back), 1u);
        // Without a delegate: the system library still writes, nothing reads back.
        const auto without = QXShaderCopyEncodedData(shader, nullptr);
        // Only the system library can be named without carrying its contents, so only its shader
        // is written when there is no delegate to encode a library.
        EXPECT_EQ(without.has_value(), c.library == QXShaderLibraryGetSystem()) << c.function;
        std::optional<DKError> error;
        // These bytes were written with a delegate and are complete, so the null result and the
        // error come from reading without one. That holds for the system library too.
        EXPECT_EQ(QXShaderCreateWithEncodedData(*bytes, nullptr, &error), nullptr);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), -1);
        QXShaderRelease(back);
        QXShaderRelease(shader);
    }
    // Released only after the loop, because the second pass still creates its shader from it.
    QXShaderLibraryRelease(source);
    QXArchiveDelegateRelease(delegate);
}
