/*
 * Checks the protocol-buffer writer and reader against each other and against protoc, an
 * independent decoder of the same wire format. Tests that write copy the encoder's bytes out, then
 * compare protoc's text for them with the expected text, or read them back through a decoder.
 * Other tests hand the decoder literal bytes, to pin down what mismatched wire types, truncated
 * values and broken lengths do. Reading follows one pattern: next_field yields a key, or 0 at the
 * end of the current range, and that key is passed to a typed reader or skip_field, which deals
 * with the value. Errors stay in the decoder and are checked after the reads.
 */
#include "CoverageTestSupport.h"
#include "base/ProtobufDecoder.h"
#include "base/ProtobufEncoder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace QX;

namespace {

// Copies the bytes and leaves the encoder as it was, so a test can call this more than once on the
// same encoder.
std::vector<uint8_t> bytes_of(const ProtobufEncoder& encoder) {
    return std::vector<uint8_t>(encoder.data(), encoder.data() + encoder.size());
}

// The independent reading of the bytes by the protocol-buffer compiler.
std::string protoc_decode(const std::vector<uint8_t>& bytes) {
    // The process id in the name keeps test processes running at the same time from overwriting
    // each other's file.
    const auto path = std::filesystem::temp_directory_path() / ("qx-wire-" + std::to_string(::getpid()) + ".bin");
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before protoc opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // With stderr joined to stdout, a complaint from protoc ends up in the compared text and shows
    // in the failure message.
    const std::string command = "protoc --decode_raw < '" + path.string() + "' 2>&1";
    std::string output = qxtest::command_output(command);
    std::filesystem::remove(path);
    return output;
}

// Copying through memcpy gives the float's bit pattern without breaking the aliasing rules.
uint32_t bits_of(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Passes pointers into the vector, so callers keep the vector in a named variable while they read.
ProtobufDecoder decoder_for(const std::vector<uint8_t>& bytes) {
    return ProtobufDecoder(bytes.data(), bytes.data() + bytes.size());
}

} // namespace

// A varint carries seven bits per byte, so the cases sit on both sides of the size steps: 127 fits
// one byte and 128 needs two, 16383 fits two and 16384 needs three. 1 << 35 has 36 significant
// bits and takes six bytes; all 64 bits take ten.
TEST(ProtobufWire, VarintsAsTheCompilerReadsThem) {
    struct Case {
        uint64_t value;
        size_t bytes;
    };
    const Case cases[] = {{0, 1},
                          {1, 1},
                          {127, 1},
                          {128, 2},
                          {300, 2},
                          {16383, 2},
                          {16384, 3},
                          {uint64_t(1) << 35, 6},
                          {UINT64_MAX >> 1, 9},
                          {UINT64_MAX, 10}};
    ProtobufEncoder encoder;
    std::string expected;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const size_t before = encoder.size();
        encoder.key(static_cast<uint32_t>(i + 1), wire_varint);
        encoder.encode_varint(cases[i].value);
        // The 1 taken off is the key. Field numbers here go up to 10, and 10 << 3 is 80, so each
        // key fits in one byte.
        EXPECT_EQ(encoder.size() - before - 1, cases[i].bytes) << cases[i].value;
        EXPECT_EQ(varint_size(cases[i].value), cases[i].bytes);
        expected += std::to_string(i + 1) + ": " + std::to_string(cases[i].value) + "\n";
    }
    EXPECT_EQ(protoc_decode(bytes_of(encoder)), expected);

    // Zero still takes one byte; an empty output would leave a key without its value.
    ProtobufEncoder zero;
    zero.encode_varint(0);
    EXPECT_EQ(bytes_of(zero), std::vector<uint8_t>{0x00});
}

TEST(ProtobufWire, NestedMessagesMoveTheirPayloadOnlyPast127Bytes) {
    struct Case {
        size_t payload;
        std::vector<uint8_t> length_bytes;
    };
    // Lengths are varints with the low seven bits first: 128 becomes 0x80 0x01, and 16384 becomes
    // 0x80 0x80 0x01.
    const Case cases[] = {{0, {0x00}}, {127, {0x7F}}, {128, {0x80, 0x01}}, {16384, {0x80, 0x80, 0x01}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        ProtobufEncoder encoder;
        encoder.key(1, wire_length_delimited);
        // The payload's length is not given here. It is settled by end_length_delimited, once the
        // payload has been written.
        encoder.begin_length_delimited();
        // The payload: one bytes field filling exactly c.payload bytes.
        if (c.payload > 0) {
            // The filler's own key and length count towards the payload. For 128: 128 - 1 - 2
            // leaves 125, whose length takes one byte, so the header is 2 and the filler 126
            // bytes. For 16384 the header is 3 and the filler 16381 bytes.
            const size_t header = 1 + varint_size(c.payload - 1 - varint_size(c.payload));
            // Bytes of wire type 7, which no reader takes for a nested message.
            const std::string filler(c.payload - header, '\x07');
            encoder.key(2, wire_length_delimited);
            encoder.encode_data(filler.data(), filler.size());
        }
        encoder.end_length_delimited();
        const auto bytes = bytes_of(encoder);
        // One key byte, the shortest possible length prefix and the payload: no padding may remain
        // from space set aside for the length.
        ASSERT_EQ(bytes.size(), 1 + c.length_bytes.size() + c.payload);
        EXPECT_TRUE(std::equal(c.length_bytes.begin(), c.length_bytes.end(), bytes.begin() + 1));

        auto decoder = decoder_for(bytes);
        ASSERT_EQ(decoder.next_field(), (1u << 3) | wire_length_delimited);
        // Narrows the decoder to the nested payload: end() now marks the end of the message, and
        // next_field returns 0 there even if the outer input went on.
        decoder.begin_message();
        EXPECT_EQ(decoder.end() - decoder.cursor(), static_cast<ptrdiff_t>(c.payload));
        if (c.payload > 0) {
            const auto field = decoder.next_field();
            const auto data = decoder.data_field(field);
            EXPECT_EQ(decoder.next_field(), 0u);
            EXPECT_TRUE(std::all_of(data.bytes, data.bytes + data.length, [](uint8_t b) { return b == 7; }));
        }
        // Returns to the outer range. The 0 that follows therefore means the end of the whole
        // input, not of the nested message.
        decoder.end_message();
        EXPECT_EQ(decoder.next_field(), 0u);
        EXPECT_FALSE(decoder.error());
        if (c.payload == 128) {
            // rfind with position 0 can match only at the start, so this is a prefix test that
            // spares spelling out the whole filler.
            EXPECT_EQ(protoc_decode(bytes).rfind("1 {\n  2: \"\\007\\007", 0), 0u);
        }
    }
}

TEST(ProtobufWire, FieldKindsAsTheCompilerReadsThem) {
    ProtobufEncoder encoder;
    encoder.float_field(1, 5.0f);
    encoder.key(2, wire_fixed64);
    encoder.encode_fixed64(0x0123456789ABCDEFull);
    const uint32_t words[] = {1, 300, 70000};
    encoder.packed_uint32_field(3, words, 3);
    const float floats[] = {1.5f, -2.0f};
    encoder.packed_fixed32_field(4, floats, 2);
    // Vector components are nested fields numbered from 1, and zero ones are left out: {0, 2}
    // holds only field 2, and {1, 0, 0, 4} below holds fields 1 and 4.
    encoder.float2_field(5, {0, 2});
    encoder.float4_field(6, {1, 0, 0, 4});
    encoder.float3_field(7, {0, -0.0f, 0});                                   // nothing
    encoder.color_field(8, {half(0.0f), half(0.0f), half(0.0f), half(1.0f)}); // opaque black: nothing
    encoder.color_field(9, {half(1.0f), half(0.5f), half(0.0f), half(1.0f)});
    // Transparent black differs from the opaque black that an absent colour stands for, so it has
    // to be written although all its bits are zero.
    encoder.color_field(10, {half(0.0f), half(0.0f), half(0.0f), half(0.0f)});
    const std::string text = "abc";
    encoder.key(11, wire_length_delimited);
    encoder.encode_data(text.data(), text.size());
    encoder.packed_uint32_field(12, words, 0); // nothing

    char float_words[64];
    // Packed floats are little-endian words: 1.5f is 0x3FC00000, giving bytes 00 00 C0 3F, which
    // protoc prints as \000\000\300?. -2.0f is 0xC0000000.
    std::snprintf(float_words, sizeof float_words, "4: \"%s\"\n", "\\000\\000\\300?\\000\\000\\000\\300");
    // In octal, 300 is the varint \254\002 (0xAC 0x02) and 70000 is \360\242\004 (0xF0 0xA2 0x04).
    std::string expected = "1: 0x40a00000\n2: 0x0123456789abcdef\n3: \"\\001\\254\\002\\360\\242\\004\"\n";
    expected += float_words;
    expected += "5 {\n  2: 0x40000000\n}\n6 {\n  1: 0x3f800000\n  4: 0x40800000\n}\n";
    // A colour is four half floats in one fixed64, red in the lowest 16 bits: 1.0 is 0x3c00 and
    // 0.5 is 0x3800, so reading from the top gives alpha 3c00, blue 0000, green 3800, red 3c00.
    expected += "9: 0x3c0000003800"
                "3c00\n10: 0x0000000000000000\n11: \"abc\"\n";
    const auto decoded = protoc_decode(bytes_of(encoder));
    EXPECT_EQ(decoded, expected);

    // And back through our own reader.
    const auto bytes = bytes_of(encoder);
    auto decoder = decoder_for(bytes);
    std::vector<uint64_t> packed;
    std::vector<float> packed_floats;
    // A packed field comes back once per element, so cases 3 and 4 run several times and collect
    // their values. Fields 7, 8 and 12 were not written, and would land in the default case if
    // they had been.
    while (const auto field = decoder.next_field()) {
        switch (ProtobufDecoder::field_number(field)) {
        case 1: EXPECT_EQ(decoder.float_field(field), 5.0f); break;
        case 2: EXPECT_EQ(decoder.uint_field(field), 0x0123456789ABCDEFull); break;
        case 3: packed.push_back(decoder.uint_field(field)); break;
        case 4: packed_floats.push_back(decoder.float_field(field)); break;
        case 5: {
            const auto v = decoder.float2_field(field);
            EXPECT_EQ(v.x, 0);
            EXPECT_EQ(v.y, 2);
            break;
        }
        case 6: {
            const auto v = decoder.float4_field(field);
            EXPECT_EQ(v.x, 1);
            EXPECT_EQ(v.w, 4);
            break;
        }
        case 9: {
            const auto c = decoder.color_field(field);
            EXPECT_EQ(float(c.r), 1.0f);
            EXPECT_EQ(float(c.g), 0.5f);
            break;
        }
        case 10: EXPECT_EQ(float(decoder.color_field(field).a), 0.0f); break;
        case 11: EXPECT_EQ(decoder.data_field(field).length, 3u); break;
        default: ADD_FAILURE() << "unexpected field " << field;
        }
    }
    EXPECT_FALSE(decoder.error());
    EXPECT_EQ(packed, (std::vector<uint64_t>{1, 300, 70000}));
    EXPECT_EQ(packed_floats, (std::vector<float>{1.5f, -2.0f}));
    EXPECT_EQ(float(decoder.color_field(0).a), 1.0f); // absent colour: opaque black
}

TEST(ProtobufWire, ReadersAcceptTheWireTypesOfTheirTable) {
    // One value written with each wire type, read by each reader.
    struct Case {
        // The low three bits of the key are the wire type: 0x08 is a varint, 0x09 a fixed64, 0x0D
        // a fixed32 and 0x0B type 3.
        std::vector<uint8_t> bytes; // key and value of field 1
        double as_double;
        float as_float;
        uint64_t as_uint;
        bool as_bool;
        bool double_error, float_error, uint_error;
    };
    const double three = 3.0;
    uint64_t three_bits;
    std::memcpy(&three_bits, &three, 8);
    std::vector<uint8_t> fixed64{0x09};
    // Fixed-width values are stored lowest byte first, whatever the byte order of the machine.
    for (int i = 0; i < 8; ++i) fixed64.push_back(static_cast<uint8_t>(three_bits >> (8 * i)));
    const uint32_t two_bits = bits_of(2.0f);
    const std::vector<uint8_t> fixed32{0x0D, uint8_t(two_bits), uint8_t(two_bits >> 8), uint8_t(two_bits >> 16),
                                       uint8_t(two_bits >> 24)};
    // The floating readers convert between the two fixed widths but refuse a varint, yielding 0
    // and an error. The integer reader takes all three and returns the raw bits of a fixed value,
    // not 3 or 2.
    const Case cases[] = {
        {{0x08, 0x07}, 0, 0, 7, true, true, true, false},
        {fixed64, 3.0, 3.0f, three_bits, true, false, false, false},
        {fixed32, 2.0, 2.0f, two_bits, true, false, false, false},
        {{0x0B}, 0, 0, 0, false, true, true, true}, // wire type 3
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes[0]);
        {
            // Each reader gets a fresh decoder, because a read moves the cursor and may leave an
            // error behind.
            auto d = decoder_for(c.bytes);
            EXPECT_EQ(d.double_field(d.next_field()), c.as_double);
            EXPECT_EQ(d.error(), c.double_error);
        }
        {
            auto d = decoder_for(c.bytes);
            EXPECT_EQ(d.float_field(d.next_field()), c.as_float);
            EXPECT_EQ(d.error(), c.float_error);
        }
        {
            auto d = decoder_for(c.bytes);
            EXPECT_EQ(d.uint_field(d.next_field()), c.as_uint);
            EXPECT_EQ(d.error(), c.uint_error);
        }
        {
            auto d = decoder_for(c.bytes);
            EXPECT_EQ(d.bool_field(d.next_field()), c.as_bool);
        }
    }
}

// Whatever is wrong with the input, the loop must end by itself with the error set and the cursor
// at the end.
TEST(ProtobufWire, MalformedInputsEndInAnOrderlyFailure) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"field number 0", {0x00, 0x01}},
        {"truncated key", {0x80}},
        {"truncated value", {0x08, 0xFF}},
        {"nested length past the end", {0x0A, 0x05, 0x08}},
        {"packed field of length 0", {0x0A, 0x00}},
        {"packed element running past its payload", {0x0A, 0x01, 0x80, 0x08, 0x01}},
        {"wrong wire type for data", {0x08, 0x01}},
    };
    // The case name also picks the reader: "nested" enters a message, "data" calls data_field, and
    // the rest go through uint_field. Renaming a case can change what it tests.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoder = decoder_for(c.bytes);
        int fields = 0;
        while (const auto field = decoder.next_field()) {
            // Stops a decoder that makes no progress from hanging the test; the count then fails
            // the limit of 2 below.
            if (++fields > 10) break;
            if (ProtobufDecoder::wire_type(field) == wire_length_delimited &&
                std::string(c.name).find("nested") != std::string::npos) {
                decoder.begin_message();
                while (const auto inner = decoder.next_field()) decoder.skip_field(inner);
                decoder.end_message();
            } else if (std::string(c.name).find("data") != std::string::npos) {
                decoder.data_field(field);
            } else {
                decoder.uint_field(field);
            }
        }
        EXPECT_TRUE(decoder.error());
        EXPECT_LE(fields, 2);
        EXPECT_EQ(decoder.cursor(), decoder.end());
    }
}

// The first element of a packed run keeps the key as written, 4 << 3 | 2 = 0x22. Later ones get
// the key an unpacked varint would have, 4 << 3 | 0 = 0x20, so a caller's loop needs no special
// case for packing.
TEST(ProtobufWire, PackedRunsReadAsRepeatedFields) {
    ProtobufEncoder encoder;
    const uint32_t values[] = {1, 2, 3};
    encoder.packed_uint32_field(4, values, 3);
    encoder.key(5, wire_varint);
    encoder.encode_varint(9);
    const auto bytes = bytes_of(encoder);
    auto decoder = decoder_for(bytes);
    std::vector<uint64_t> keys, read;
    while (const auto field = decoder.next_field()) {
        keys.push_back(field);
        read.push_back(decoder.uint_field(field));
    }
    EXPECT_EQ(keys, (std::vector<uint64_t>{0x22, 0x20, 0x20, 0x28}));
    EXPECT_EQ(read, (std::vector<uint64_t>{1, 2, 3, 9}));
    EXPECT_FALSE(decoder.error());
}

TEST(ProtobufWire, GroupWireTypesSkipNothing) {
    // A key of wire type 3, then an ordinary field.
    const std::vector<uint8_t> bytes{0x0B, 0x10, 0x05};
    auto decoder = decoder_for(bytes);
    const auto group = decoder.next_field();
    // Skipping a key of wire type 3 consumes no value bytes and sets no error, unlike reading it
    // with uint_field. The next byte, 0x10, is thus taken as the key of field 2.
    decoder.skip_field(group);
    const auto field = decoder.next_field();
    EXPECT_EQ(ProtobufDecoder::field_number(field), 2u);
    EXPECT_EQ(decoder.uint_field(field), 5u);
    EXPECT_FALSE(decoder.error());
}

// A fixed64 needs eight bytes and a fixed32 four. With fewer left, a read must give 0 rather than
// a value built from the bytes present, and skipping must fail in the same way.
TEST(ProtobufWire, CutOffFixedValuesReadAsZeroAndRejectTheInput) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool skip;
    };
    const Case cases[] = {
        {"fixed64 read", {0x09, 0x01, 0x02, 0x03}, false},
        {"fixed32 read", {0x0D, 0x01}, false},
        {"fixed64 skipped", {0x09, 0x01, 0x02}, true},
        {"fixed32 skipped", {0x0D}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoder = decoder_for(c.bytes);
        const auto field = decoder.next_field();
        if (c.skip) {
            decoder.skip_field(field);
        } else {
            EXPECT_EQ(decoder.uint_field(field), 0u);
        }
        EXPECT_TRUE(decoder.error());
        EXPECT_EQ(decoder.cursor(), decoder.end()); // never past the input
        EXPECT_EQ(decoder.next_field(), 0u);
    }
}

TEST(ProtobufWire, IdentifiersInBinaryAndTextForm) {
    UUID id;
    // The bytes run from 0x10 to 0x1F, the same identifier as the text form below.
    for (int i = 0; i < 16; ++i) id.bytes[i] = static_cast<uint8_t>(0x10 + i);
    ProtobufEncoder encoder;
    encoder.uuid_field(1, UUID{}); // all zero: nothing
    encoder.uuid_field(1, id);
    const std::string text = "10111213-1415-1617-1819-1a1b1c1d1e1f";
    encoder.key(2, wire_length_delimited);
    encoder.encode_data(text.data(), text.size());
    const std::string bad = "zz111213-1415-1617-1819-1a1b1c1d1e1f";
    encoder.key(3, wire_length_delimited);
    encoder.encode_data(bad.data(), bad.size());
    encoder.key(4, wire_length_delimited);
    // Twenty bytes match neither the 16 of the binary form nor the 36 of the text form.
    encoder.encode_data("01234567890123456789", 20);
    const auto bytes = bytes_of(encoder);
    auto decoder = decoder_for(bytes);
    UUID read[4];
    // Preset to a known identifier, so that a target reset to zero can be told from one left
    // alone.
    read[2] = id;
    read[3] = id;
    // The all-zero identifier wrote no field, so the four reads meet the binary id, the good text,
    // the bad text and the odd length, in that order.
    for (int i = 0; i < 4; ++i) decoder.uuid_field(decoder.next_field(), read[i]);
    EXPECT_EQ(read[0], id);
    EXPECT_EQ(read[1], id);
    EXPECT_EQ(read[2], UUID{}); // text that does not parse
    EXPECT_EQ(read[3], id);     // another length leaves the target
}

// After a successful take the encoder is empty and can be written again. After set_error nothing
// is handed out and the byte already written stays in place.
TEST(ProtobufWire, TakingTheBytesEmptiesTheWriterUnlessItFailed) {
    ProtobufEncoder encoder;
    encoder.encode_varint(300);
    auto taken = encoder.take_data();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->size, 2u);
    EXPECT_EQ(taken->bytes.get()[0], 0xAC);
    EXPECT_EQ(encoder.size(), 0u);

    encoder.encode_varint(1);
    encoder.set_error();
    EXPECT_FALSE(encoder.take_data());
    EXPECT_EQ(encoder.size(), 1u);
}
