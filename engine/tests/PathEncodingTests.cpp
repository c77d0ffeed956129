/*
 * Checks how paths are written to and read from protobuf messages, and how they print as text.
 * Most tests build a path from a list of element kinds, values and optional records with stored(),
 * then compare its bytes, its decoded elements or its description with a literal. Decoding is also
 * fed handwritten messages that have to give a null path, and generated ones with deep nesting or
 * many figures. Two tests use the protoc tool as an independent reader and writer of the same
 * schema, and skip themselves when no tool is configured.
 */
#include "PathTestSupport.h"

#include "base/ProtobufDecoder.h"
#include "base/ProtobufEncoder.h"
#include "path/Encoding.h"
#include "path/Storage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

using qxtest::elements;

using qxtest::Element;
using qxtest::Owned;
using qxtest::stored;

namespace {

// The bytes are copied into the vector before the release, because the data handle owns them and
// the pointer cannot be used afterwards.
std::vector<uint8_t> encoded_bytes(QXPath path) {
    const QXData data = QXPathCopyData(path);
    std::vector<uint8_t> bytes(data.bytes, data.bytes + data.length);
    QXDataRelease(data);
    return bytes;
}

std::string hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    // Two hex digits and the terminating zero need three chars, so four are enough for one byte.
    char b[4];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02x", v);
        out += b;
    }
    return out;
}

QXPath from_bytes(const std::vector<uint8_t>& bytes) { return QXPathMakeWithData(bytes.data(), bytes.size()); }

// Null and empty are different results: a message without codes decodes to an empty path, which
// must not match here, while a rejected message must.
bool is_null(QXPath p) { return p.info == QXPathNull.info && p.callbacks == QXPathNull.callbacks; }

std::string text(QXPath path, uint32_t flags = 0) {
    std::string out;
    QXPathXMLDescription(path, out, flags);
    return out;
}

// Runs protoc with stdin from a file; the output text, or nothing when it failed.
std::optional<std::string> protoc(const std::string& arguments, const std::string& input) {
    const std::string dir = ::testing::TempDir();
    const std::string in = dir + "/path-in.bin", out = dir + "/path-out.bin";
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before the command below reads it.
    std::ofstream(in, std::ios::binary) << input;
    // VANTREL_TEST_FIXTURES is joined to its neighbours as adjacent string literals, so it has to
    // be a literal itself. The schema path.proto is looked up in that directory.
    const std::string command = std::string(VANTREL_PROTOC) + " --proto_path=" VANTREL_TEST_FIXTURES " " + arguments +
                                " path.proto < " + in + " > " + out + " 2>/dev/null";
    if (std::system(command.c_str()) != 0) return std::nullopt;
    std::ifstream result(out, std::ios::binary);
    std::stringstream buffer;
    // Streaming an empty file sets the fail bit on buffer, but str() still returns an empty
    // string, so empty output stays distinct from nullopt.
    buffer << result.rdbuf();
    return buffer.str();
}

const GXAffineTransform translate5 = GXAffineTransform::makeTranslation(5, 5);

} // namespace

// Each code byte holds the element kind in its low five bits, 0x80 when a record belongs to it and
// 0x40 when its values are doubles. So 0x45 is rect (5) with values in field 5, and 0x93 is push
// stroke (19) with a record. Tags are field * 8 + 2: 1a is field 3, 12 field 2, 22 field 4 and 2a
// field 5. The triangle's length 0x18 is 24 bytes, six floats of four.
TEST(PathEncoding, MessageFieldsByCase) {
    // The members are cap, join, dash count and dash pointer. All zero is the default, so this
    // record is left out of the message and its code stays 0x13.
    const QXPathStrokeTransform butt{0, 0, 0, nullptr};
    const QXPathStrokeTransform round{1, 0, 0, nullptr};
    // The default has 1 as its second member, not 0. This record is therefore omitted, while the
    // next one, differing only in the first member, is written.
    const QXPathClipStrokeTransform clip_default{0, 1, 0, nullptr};
    const QXPathClipStrokeTransform clip_inverse{1, 1, 0, nullptr};
    struct Case {
        const char* name;
        std::vector<Element> elements;
        std::string hex;
    } cases[] = {
        // field 3 {0, 1, 1, 4}, field 2 six floats.
        {"triangle",
         {{0, {0, 0}}, {1, {10, 0}}, {1, {10, 10}}, {4, {}}},
         "1a0400010104"
         "1218"
         "00000000"
         "00000000"
         "00002041"
         "00000000"
         "00002041"
         "00002041"},
        {"wide rect",
         {{5, {40000, 0, 1, 1}}},
         "1a0145"
         "2a20"
         "000000000088e340"
         "0000000000000000"
         "000000000000f03f"
         "000000000000f03f"},
        {"butt stroke without record",
         {{19, {2, 10, 0}, &butt}, {16, {}}},
         "1a021310"
         "120c"
         "00000040"
         "00002041"
         "00000000"},
        {"round stroke record",
         {{19, {2, 10, 0}, &round}, {16, {}}},
         "2204"
         "12020801"
         "1a029310"
         "120c"
         "00000040"
         "00002041"
         "00000000"},
        {"clip stroke defaults",
         {{24, {0.5}, &clip_default}, {16, {}}},
         "1a021810"
         "1204"
         "0000003f"},
        {"clip stroke inverse",
         {{24, {0.5}, &clip_inverse}, {16, {}}},
         "2204"
         "22021801"
         "1a029810"
         "1204"
         "0000003f"},
        {"empty object", {}, ""},
    };
    for (const Case& c : cases) {
        Owned path(stored(c.elements));
        EXPECT_EQ(hex(encoded_bytes(path)), c.hex) << c.name;
    }
    // The shared empty path has to encode like the object without elements in the last case: no
    // bytes at all.
    EXPECT_TRUE(encoded_bytes(QXPathEmpty).empty());
}

TEST(PathEncoding, ReadingBackAndInvalidMessages) {
    // Round trip of a path with every kind of record.
    std::vector<double> dashes = {3, 1.5};
    // The record points into dashes, so that vector has to stay alive and unresized while the
    // record is used.
    const QXPathStrokeTransform stroke{2, 1, dashes.size(), dashes.data()};
    const QXPathBooleanTransform boolean{3, 1};
    const QXPathClipStrokeKeyframe keyframes[] = {{1, 0.5f, 0.25f, 0.75f}, {8, 1, 0, 1}};
    const QXPathClipStrokeTransform clip{0x1f, 2, 2, keyframes};
    // Four different pushes are closed by four pops. The rect's 100000 is there to cover large
    // values next to the small floats of the stroke and the clip.
    Owned path(stored({{17, {}, &translate5},
                       {19, {2, 4, 1}, &stroke},
                       {20, {}, &boolean},
                       {24, {0.25}, &clip},
                       {5, {0, 0, 100000, 1.5}},
                       {16, {}},
                       {16, {}},
                       {16, {}},
                       {16, {}}}));
    // The encoded vector is a temporary that is gone after this statement, so the comparison below
    // also requires that the decoded path does not point into it.
    Owned back(from_bytes(encoded_bytes(path)));
    EXPECT_TRUE(QXPathEqualToPath(path, back));

    // Each null case breaks one rule. 0x85 asks for a record that is absent, or finds a stroke
    // record where a rect needs a transform; 0x10 pops with nothing pushed; 0x12 pushes and never
    // pops; 0x01 needs two values and gets one; 0x19 is kind 25, past the last one. The first case
    // is valid: codes may come in field 1, floats from two field 2 entries are joined, and the
    // fifth float is left over.
    struct Case {
        const char* name;
        std::string hex;
        std::string elements; // empty: null path
    } cases[] = {
        {"field 1 codes masked, extra floats ignored",
         "0a03000104"
         "1210"
         "0000803f"
         "00000040"
         "00004040"
         "00008040"
         "12040000a040",
         "0:1,2 1:3,4 4:"},
        {"record flag without a record",
         "1a0185"
         "1210"
         "00000000"
         "00000000"
         "0000803f"
         "0000803f",
         ""},
        {"pop without push", "1a0110", ""},
        {"push left open",
         "1a0112"
         "1208"
         "00000000"
         "0000803f",
         ""},
        {"too few values",
         "1a0101"
         "1204"
         "0000803f",
         ""},
        {"kind out of range", "1a0119", ""},
        {"record of the wrong type",
         "2204"
         "12020801"
         "1a0185"
         "1210"
         "00000000"
         "00000000"
         "0000803f"
         "0000803f",
         ""},
        {"empty codes", "", "<empty>"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes;
        // Two digits make one byte. Writing the bound as i + 1 < size() avoids the unsigned
        // wraparound that size() - 1 would give for the empty string.
        for (size_t i = 0; i + 1 < c.hex.size(); i += 2) bytes.push_back(std::stoi(c.hex.substr(i, 2), nullptr, 16));
        Owned decoded(from_bytes(bytes));
        if (c.elements.empty()) {
            EXPECT_TRUE(is_null(decoded)) << c.name;
        } else {
            ASSERT_FALSE(is_null(decoded)) << c.name;
            // An empty expectation already means null, so the marker <empty> stands for a valid
            // path without elements and is turned back into an empty string here.
            EXPECT_EQ(c.elements == "<empty>" ? std::string() : c.elements, elements(decoded)) << c.name;
        }
    }
}

namespace {

// A path message of the given element codes, every value 0.
std::vector<uint8_t> message_of_codes(const std::vector<uint8_t>& codes) {
    size_t values = 0;
    // The mask drops the flag bits, leaving the kind as index into the argument counts. A moveto
    // adds 2, for example. With too few values the decoder would reject the message for the wrong
    // reason.
    for (uint8_t code : codes) values += __QXPathElementArgumentCount[code & 0x1f];
    const std::vector<float> zeros(values);
    QX::ProtobufEncoder encoder;
    encoder.key(3, QX::wire_length_delimited);
    encoder.encode_data(codes.data(), codes.size());
    encoder.packed_fixed32_field(2, zeros.data(), zeros.size());
    auto data = encoder.take_data();
    // Copied out because data owns the encoder's buffer and is destroyed on return.
    return std::vector<uint8_t>(data->bytes.get(), data->bytes.get() + data->size);
}

// Depth 2 gives push, push, rect, pop, pop. Pushes and pops always balance, so a rejected message
// can only be blamed on its depth.
std::vector<uint8_t> nested_blocks(size_t depth) {
    std::vector<uint8_t> codes(depth, kQXPathElementPushAffine);
    codes.push_back(kQXPathElementRect);
    codes.insert(codes.end(), depth, kQXPathElementPop);
    return codes;
}

} // namespace

TEST(PathEncoding, NestingOfBlocksIsBounded) {
    struct Case {
        // 256 and 257 pin the limit from both sides; 100000 checks that a depth far beyond it is
        // refused as well.
        size_t depth;
        bool decodes;
    } cases[] = {{1, true}, {256, true}, {257, false}, {100000, false}};
    for (const Case& c : cases) {
        Owned decoded(from_bytes(message_of_codes(nested_blocks(c.depth))));
        EXPECT_EQ(!is_null(decoded), c.decodes) << c.depth;
        if (c.decodes) {
            // However deep the nesting, the outermost push with its matching pop counts as one
            // element.
            EXPECT_TRUE(QXPathIsSingleElement(decoded)) << c.depth;
        }
    }
}

// 20,000 figures inside one block used to take seconds to decode (every close walked the
// path again); five times as many would take minutes.
TEST(PathEncoding, FiguresInsideABlockDecodeInOnePass) {
    std::vector<uint8_t> codes{kQXPathElementPushAffine};
    constexpr size_t figures = 100000;
    for (size_t i = 0; i < figures; ++i) {
        codes.insert(codes.end(),
                     {kQXPathElementMoveTo, kQXPathElementLineTo, kQXPathElementLineTo, kQXPathElementClose});
    }
    codes.push_back(kQXPathElementPop);
    Owned decoded(from_bytes(message_of_codes(codes)));
    ASSERT_FALSE(is_null(decoded));
    EXPECT_TRUE(QXPathIsSingleElement(decoded));
    size_t count = 0;
    // A lambda passed as a plain function pointer cannot capture, so the counter travels through
    // the context argument. Returning true keeps the walk going.
    QXPathApplyElements(decoded, &count, [](void* context, QXPathElement, const double*, const void*) {
        ++*static_cast<size_t*>(context);
        return true;
    });
    // The walk reports the push and the pop too: 1 + 4 * 100000 + 1 = 400002 elements.
    EXPECT_EQ(count, codes.size());
}

TEST(PathEncoding, ProtocDecodesWhatTheEngineWrites) {
    if (std::string(VANTREL_PROTOC).empty()) GTEST_SKIP() << "protoc is not installed";
    const QXPathStrokeTransform stroke{1, 2, 0, nullptr};
    Owned path(
        stored({{19, {2, 10, 0}, &stroke}, {0, {0, 0}}, {1, {10, 0.5}}, {16, {}}, {5, {1, 2, 3, 40000}, &translate5}}));
    const std::vector<uint8_t> bytes = encoded_bytes(path);
    const auto decoded = protoc("--decode=vantrel.Path", std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(decoded);
    // protoc prints bytes in octal: \223 is 0x93, push stroke with a record, and \305 is 0xc5, a
    // rect with both a record and doubles. The 40000 moves all four rect values to doubles,
    // leaving seven floats. Records follow the order of the flagged codes.
    EXPECT_EQ(*decoded, "floats: 2\nfloats: 10\nfloats: 0\nfloats: 0\nfloats: 0\nfloats: 10\nfloats: 0.5\n"
                        "codes: \"\\223\\000\\001\\020\\305\"\n"
                        "record {\n  stroke {\n    cap: 1\n    join: 2\n  }\n}\n"
                        "record {\n  transform {\n    tx: 5\n    ty: 5\n  }\n}\n"
                        "doubles: 1\ndoubles: 2\ndoubles: 3\ndoubles: 40000\n");
}

TEST(PathEncoding, ProtocEncodedMessagesReadBack) {
    if (std::string(VANTREL_PROTOC).empty()) GTEST_SKIP() << "protoc is not installed";
    // \200, \223 and \205 are moveto, push stroke and rect with the record flag, and they take the
    // three records in order. The 13 floats split as 2 + 2 + 2 + 3 + 4, with none for close and
    // pop. The last transform sets only tx, and has to read back with a and d as 1.
    const auto encoded = protoc("--encode=vantrel.Path", "codes: \"\\200\\001\\001\\004\\223\\205\\020\"\n"
                                                         "record { transform { a: 2 d: 2 } }\n"
                                                         "floats: [0, 0, 10, 0, 10, 10, 3, 10, 0, 0, 0, 1, 1]\n"
                                                         "record { stroke { cap: 2 dash: [4, 2] } }\n"
                                                         "record { transform { tx: 1 } }\n");
    ASSERT_TRUE(encoded);
    Owned path(QXPathMakeWithData(reinterpret_cast<const uint8_t*>(encoded->data()), encoded->size()));
    ASSERT_FALSE(is_null(path));
    char* description = QXPathCopyDebugDescription(path);
    EXPECT_STREQ(description,
                 "QXPath:\n  moveto 0 0 affine(2 0; 0 2; 0 0)\n  lineto 10 0\n  lineto 10 10\n  close\n"
                 "  push stroke 3 10 0 square miter [4, 2]\n  rect 0 0 1 1 affine(1 0; 0 1; 1 0)\n  pop\n");
    // The description is a malloc'd string owned by the caller. The check above is an EXPECT, so
    // this line is reached even when it fails.
    std::free(description);
}

// Operands come before their operator, and a block is bracketed with its operator repeated inside.
// Trailing stroke values are dropped at their defaults, miter limit 10 and phase 0: {2, 10, 0}
// prints 2, {2, 4, 0} prints 2 4, and {2, 4, 1} prints all three. Flag 2 rounds to 1/32, so 0.3 *
// 32 = 9.6 becomes 10/32 = 0.3125; flag 4 prints hexadecimal floats.
TEST(PathEncoding, PathText) {
    const QXPathStrokeTransform round_miter{1, 0, 0, nullptr};
    const QXPathBooleanTransform even_odd_union{2, 1};
    const QXPathClipStrokeKeyframe keyframes[] = {{3, 0.5f, 0, 1}, {8, 1, 0.25f, 0.5f}};
    const QXPathClipStrokeTransform clip{0x05, 1, 2, keyframes};
    struct Case {
        const char* name;
        std::vector<Element> elements;
        uint32_t flags;
        std::string expected;
    } cases[] = {
        {"triangle", {{0, {0, 0}}, {1, {10, 0}}, {1, {10, 10}}, {4, {}}}, 0, "0 0 m 10 0 l 10 10 l h"},
        {"translated rect", {{5, {0, 0, 1, 1}, &translate5}}, 0, "1 0 0 1 5 5 t 0 0 1 1 r"},
        {"stroked rect",
         {{19, {2, 10, 0}, &round_miter}, {5, {0, 0, 1, 1}}, {16, {}}},
         0,
         "{s round miter} 2 [s 0 0 1 1 r]"},
        {"stroke with phase", {{19, {2, 4, 1}, &round_miter}, {16, {}}}, 0, "{s round miter} 2 4 1 [s]"},
        {"stroke without record", {{19, {2, 4, 0}}, {16, {}}}, 0, "2 4 [s]"},
        {"even-odd union", {{20, {}, &even_odd_union}, {16, {}}}, 0, "[U]"},
        {"boolean without record", {{20, {}}, {16, {}}}, 0, "[n]"},
        {"clip stroke", {{24, {0.5}, &clip}, {16, {}}}, 0, "{k round inverse no-remove ^*0.5:0,1 |1:0.25,0.5} 0.5 [k]"},
        {"rounded to 1/32", {{0, {0.3, 1}}}, 2, "0.3125 1 m"},
        {"hexadecimal", {{0, {0.5, 1}}}, 4, "0x1p-1 0x1p+0 m"},
        {"end-path", {{0, {1, 1}}, {21, {}}}, 0, "1 1 m |"},
    };
    for (const Case& c : cases) {
        Owned path(stored(c.elements));
        EXPECT_EQ(text(path, c.flags), c.expected) << c.name;
    }
}

TEST(PathEncoding, DebugDescription) {
    const QXPathBooleanTransform intersect{1, 0};
    // Cap 9 and join 7 name no known style; the description has to print unknown for each.
    const QXPathStrokeTransform odd{9, 7, 0, nullptr};
    struct Case {
        std::vector<Element> elements;
        const char* expected;
    } cases[] = {
        {{{0, {1, 2}}}, "QXPath:\n  moveto 1 2\n"},
        {{{20, {}, &intersect}, {16, {}}}, "QXPath:\n  push bool intersect, non-zero\n  pop\n"},
        {{{19, {1, 10, 0}, &odd}, {16, {}}}, "QXPath:\n  push stroke 1 10 0 unknown unknown []\n  pop\n"},
        {{{12, {0, 0, 1, 0.5, 2}}}, "QXPath:\n  relative-arc 0 0 1 0.5 2\n"},
    };
    for (const Case& c : cases) {
        Owned path(stored(c.elements));
        char* description = QXPathCopyDebugDescription(path);
        EXPECT_STREQ(description, c.expected);
        std::free(description);
    }
}
