// Styles that select, rewrite, animate or cross-fade what is drawn: their prints, archive
// form and refusal of broken input, what an optimising builder makes of them beside the
// plain recording, which animation drives an interpolated change, and the drawing-state
// calls that add them and set transitions.

#include <Vantrel/QXDisplayList.h>
#include <Vantrel/QXDisplayListInterpolator.h>
#include <Vantrel/QXDisplayListPredicate.h>
#include <Vantrel/QXFill.h>
#include <Vantrel/QXShape.h>
#include <Vantrel/QXTransition.h>
#include <Vantrel/QXXMLRecorder.h>

#include "FillColorSupport.h"
#include "animation/Transition.h"
#include "base/ProtobufDecoder.h"
#include "displaylist/Builder.h"
#include "displaylist/CachedTransform.h"
#include "displaylist/DisplayListArchive.h"
#include "displaylist/LayerItem.h"
#include "displaylist/State.h"
#include "displaylist/fills/FillData.h"
#include "displaylist/filters/ColorFilters.h"
#include "displaylist/filters/GaussianBlur.h"
#include "displaylist/interpolation/Apply.h"
#include "displaylist/interpolation/Matching.h"
#include "displaylist/items/ItemFactory.h"
#include "displaylist/styles/PredicateStyles.h"
#include "displaylist/styles/StyleCodec.h"
#include "recorder/Recorder.h"

#include "CoverageTestSupport.h"
#include "InterpolationTestSupport.h"
#include "StyleTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace QX::DisplayList;
using namespace qxstyle;
using QX::Rect;
using QX::UUID;
using QX::Fill::Color;

namespace {

// Fills only the last of the 16 bytes, so uuid(0xab) prints as zeros ending in ab. Any argument
// but 0 gives a non-null identifier, a difference that decides whether an animation with mode 1
// applies in the find_animation cases below.
UUID uuid(uint8_t last) {
    UUID id;
    id.bytes[15] = last;
    return id;
}

// Builds a program of one term whose single argument is the duration. Tests that need several
// distinct animations give them different durations, because they compare animations by value.
QX::Animation linear(float duration) {
    QX::Animation a;
    a.append_term(QX::Animation::linear, {duration});
    return a;
}

// A rectangle item of one colour drawn through the state (and its styles).
void draw_predicate_rect(QX::DisplayList::Builder& builder, const Rect& r, const Color& fill) {
    qxstyle::draw_rect(builder, builder.state(), r, QX::FillData{fill});
}

// Null contents print as an empty string, so a comparison with a failed decode shows up as a text
// difference and not as a crash.
std::string print_contents(const Contents* contents) {
    QX::SexpString sexp;
    if (contents) contents->print(sexp);
    return sexp.text();
}

// Rectangles of the printed list filled with the colour ("rgb(r, g, b)").
size_t rects_of(const std::string& text, const std::string& rgb) {
    size_t n = 0;
    for (size_t at = text.find("(rect "); at != std::string::npos; at = text.find("(rect ", at + 1)) {
        // Pairs the rectangle with the first colour printed after it, so the count relies on each
        // rectangle printing its own fill. The 8 skips the characters of (color and the opening
        // quote, which puts the comparison on the first letter of rgb.
        const size_t color = text.find("(color \"", at);
        if (color != std::string::npos && text.compare(color + 8, rgb.size(), rgb) == 0) ++n;
    }
    return n;
}

bool text_has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    // The search resumes one character after a match, not after its end. For the tags counted here
    // that makes no difference, since none of them can overlap itself.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The first style of a chain the function adds to a plain builder's state.
struct OneStyle {
    // The builder is a member because the returned style belongs to its contents: a caller may use
    // the pointer only while this struct is alive. Each struct starts with fresh contents, so what
    // one case adds cannot show up in the chain of another.
    QX::DisplayList::Builder builder;
    OneStyle() { builder.reset_contents(); }
    // Returns the head of the chain, which is the style added last. If the function adds nothing
    // the result is null, which is why callers assert on it before they read the style.
    const Style* add(const std::function<void(QX::DisplayList::Builder&, State&)>& adder) {
        adder(builder, builder.state());
        return builder.state().style_chain;
    }
};

// Records through the C interface and hands the caller contents that it must release. The state is
// borrowed from the list and is therefore not released, and the contents are moved out before the
// list goes away. The flag picks the optimising builder or the plain one.
QXDisplayListContentsRef record_c(bool optimize, const std::function<void(QXDrawingStateRef)>& draw) {
    QXDisplayListRef list = QXDisplayListCreate(optimize);
    draw(QXDisplayListGetState(list));
    QXDisplayListContentsRef contents = QXDisplayListMoveContents(list);
    QXDisplayListRelease(list);
    return contents;
}

// Creates a shape and a fill just for this call and gives up its own references right after
// drawing, so callers have nothing to clean up.
void fill_rect(QXDrawingStateRef state, GXRect r, QXColor color) {
    QXFillRef fill = QXFillCreateColor(color, 1);
    QXShapeRef shape = QXShapeCreateRect(r, 0);
    QXDrawingStateDrawShape(state, shape, fill, 1, 0);
    QXShapeRelease(shape);
    QXFillRelease(fill);
}

// The description is a C string owned by the caller and released with free, so it is copied into a
// std::string first. A null description becomes an empty string.
std::string describe_predicate_style(QXDisplayListContentsRef contents) {
    char* text = QXDisplayListContentsCopyDescription(contents);
    std::string result = text ? text : "";
    std::free(text);
    return result;
}

} // namespace

// Adds one style per case to an empty chain, then checks the type number and the text. Some parts
// must appear in a given order, and others must be missing because they are left out at their
// default value.
TEST(PredicateStyles, ConstructionAndPrint) {
    Predicate red;
    red.add_color(qxtest::fill_rgba(1, 0, 0));
    Transform to_blue;
    to_blue.add_color_to(qxtest::fill_rgba(0, 0, 1));
    const QX::Animation ramp = linear(2);
    struct Case {
        const char* what;
        std::function<void(QX::DisplayList::Builder&, State&)> add;
        uint32_t type;
        std::vector<std::string> printed; // in order
        std::vector<std::string> absent;
    };
    // The default animation flags, 0x111, leave no trace in the print, while 0x100 is written out.
    // A missing program is left out too, but the identifier is printed even when it is null.
    const Case cases[] = {
        {"empty predicate",
         [](QX::DisplayList::Builder& b, State& s) { s.add_predicate(b, Predicate(), false); },
         3,
         {"(display-list-predicate"},
         {"inverts-result"}},
        {"inverted colour predicate",
         [&](QX::DisplayList::Builder& b, State& s) { s.add_predicate(b, red, true); },
         3,
         {"(display-list-predicate", "inverts-result", "color"},
         {}},
        {"colour transform",
         [&](QX::DisplayList::Builder& b, State& s) { s.add_transform(b, to_blue); },
         4,
         {"(display-list-transform", "color"},
         {}},
        {"animation without program, default flags",
         [](QX::DisplayList::Builder& b, State& s) { s.add_animation(b, nullptr, UUID{}, 0x111); },
         7,
         {"(animation", "(id 00000000-0000-0000-0000-000000000000)"},
         {"flags", "linear"}},
        {"animation with program, identifier and flags",
         [&](QX::DisplayList::Builder& b, State& s) { s.add_animation(b, &ramp, uuid(0xab), 0x100); },
         7,
         {"(animation", "(flags 0x100)", "(id 00000000-0000-0000-0000-0000000000ab)", "linear"},
         {}},
    };
    for (const Case& c : cases) {
        OneStyle one;
        const Style* style = one.add(c.add);
        ASSERT_NE(style, nullptr) << c.what;
        EXPECT_EQ(style->type_id(), c.type) << c.what;
        const std::string text = qxstyle::print(*style);
        size_t at = 0;
        for (const std::string& part : c.printed) {
            const size_t found = text.find(part, at);
            EXPECT_NE(found, std::string::npos) << c.what << ": " << part << " in " << text;
            // The position moves to the start of the match, so the next part has to be found there
            // or later. After a miss it stays put, and the remaining parts are still searched for
            // from the last good place.
            if (found != std::string::npos) at = found;
        }
        for (const std::string& part : c.absent) EXPECT_FALSE(text_has(text, part)) << c.what << ": " << text;
    }

    // A cross-fade prints its progress, a target alpha other than 1, and its source.
    OneStyle one;
    draw_predicate_rect(one.builder, Rect(0, 0, 4, 4), qxtest::fill_rgba(1, 0, 0));
    // The style gets a copy of the item and not the item itself, which stays linked in the root
    // list of the contents.
    Item* source = one.builder.contents()->root.items->copy(one.builder, 4);
    CrossFadeStyle with_source(source, 0.25f, 0.5f);
    const std::string text = qxstyle::print(with_source);
    // rfind with position 0 can match only at the very start, so this is a prefix test: nothing
    // may be printed ahead of the progress and the target alpha.
    EXPECT_EQ(text.rfind("(cross-fade (t 0.25) (to-alpha 0.5)", 0), 0u) << text;
    EXPECT_TRUE(text_has(text, "(from")) << text;
    // With no source and a target alpha of 1, both optional parts disappear and the whole text can
    // be compared.
    const CrossFadeStyle plain(nullptr, 0.5f, 1);
    EXPECT_EQ(qxstyle::print(plain), "(cross-fade (t 0.5))");
}

// Writes a chain holding the three recorded kinds of style and a cross-fade, then checks it in
// three ways: the decoded styles print the same, encoding them again gives the same bytes, and an
// independent decoder sees the expected fields.
TEST(PredicateStyles, ArchiveRoundTripAndProtocAgreement) {
    Predicate red;
    red.add_color(qxtest::fill_rgba(1, 0, 0));
    Transform to_blue;
    to_blue.add_color_to(qxtest::fill_rgba(0, 0, 1));
    const QX::Animation ramp = linear(2);
    QX::DisplayList::Builder builder;
    builder.reset_contents();
    State& s = builder.state();
    s.add_predicate(builder, red, true);
    s.add_transform(builder, to_blue);
    s.add_animation(builder, &ramp, uuid(7), 0x211);
    s.add_animation(builder, nullptr, UUID{}, 0x111);
    // The cross-fade is allocated in the heap of the builder's contents, because the chain keeps a
    // pointer to it and has to find it there for as long as the contents live.
    auto* fade = builder.contents()->heap.emplace<CrossFadeStyle>(nullptr, 0.25f, 0.5f);
    s.add_style(builder, fade);
    const Style* chain = s.style_chain;
    const std::vector<uint8_t> bytes = chain_bytes(chain);
    ASSERT_FALSE(bytes.empty());
    const std::vector<std::string> written = chain_prints(chain);
    // Five styles were added, so five prints are required before the comparison. Without this
    // count, an empty print on both sides would pass as equal.
    ASSERT_EQ(written.size(), 5u);
    EXPECT_EQ(read_back(bytes), written);
    // Read back and written again, the bytes are the same.
    auto contents = QX::refcounted_ptr<Contents>::adopt(new Contents(1));
    // Decoding builds the styles in the contents passed to it, so those contents must outlive the
    // chain that is written out again below.
    QX::ProtobufDecoder decoder(bytes.data(), bytes.data() + bytes.size());
    EXPECT_EQ(chain_bytes(decode_style_chain(decoder, *contents)), bytes);

    // The skip returns from the test at once. It stands after the round-trip checks so that those
    // still run on a machine without the tool.
    if (!qxtest::have_protoc()) GTEST_SKIP() << "protoc is not installed";
    // The process id keeps test processes that run at the same time from writing to the same file.
    const auto path = std::filesystem::temp_directory_path() / ("qx-predicates-" + std::to_string(::getpid()) + ".bin");
    // The stream is a temporary that is destroyed at the end of this statement. That flushes and
    // closes the file before the command below opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Error output is merged into the text, so a message from the tool ends up in the failure
    // report. The quotes keep a temporary directory with spaces in its name as one word for the
    // shell.
    const std::string raw = qxtest::command_output("protoc --decode_raw < '" + path.string() + "' 2>&1");
    std::filesystem::remove(path);
    // Newest first. The cross-fade keeps t in field 2 and the target alpha in field 3
    // (0.25 and 0.5 as fixed32 bits); the bare animation writes only its 16-byte
    // identifier; the other one its program (a linear term: opcode 0, one float), its
    // identifier and its flags; the transform and the predicate their own messages.
    const std::vector<std::string> expected = {
        "  14 {\n    2: 0x3e800000\n    3: 0x3f000000\n  }\n",
        "  11 {\n    2: \"\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000\"\n  }\n",
        "  11 {\n    1 {\n      1 {\n        1: 0\n        2: \"\\000\\000\\000@\"\n      }\n    }\n    2: "
        "\"\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000\\007\"\n    3: 529\n  }\n",
        "  9 {\n",
        "  8 {\n",
    };
    // Each search starts after the end of the previous match, which makes the order of the fields
    // part of the check. The flags 0x211 show up as 529, which is 2 * 256 + 16 + 1, and the
    // duration 2 as the bytes 00 00 00 40, where 0x40 is printed as @.
    size_t at = 0;
    for (const std::string& part : expected) {
        const size_t found = raw.find(part, at);
        EXPECT_NE(found, std::string::npos) << part << "\nin\n" << raw;
        if (found != std::string::npos) at = found + part.size();
    }
}

TEST(PredicateStyles, ContentsWithACrossFadeRoundTrip) {
    // The cross-fade's earlier item goes through the archive as an item: with its own
    // styles, and refused with the rest when it is broken.
    QX::DisplayList::Builder builder;
    builder.reset_contents();
    State& state = builder.state();
    // This animation is in the chain when the red rectangle is drawn, so the copy used as the
    // source below has a style of its own that must survive the archive.
    state.add_animation(builder, nullptr, uuid(3), 0x112);
    draw_predicate_rect(builder, Rect(0, 0, 10, 10), qxtest::fill_rgba(1, 0, 0, 0.5f));
    QX::DisplayList::Layer& root = builder.contents()->root;
    // Copied while the red rectangle is still the only item, so root.items is certain to be the
    // one wanted. The original remains in the list as an ordinary item.
    Item* source = root.items->copy(builder, 4);
    // Clears the chain so that the blue rectangle carries just the cross-fade. Otherwise the
    // animation meant for the source would sit on it as well and blur what the comparison proves.
    state.style_chain = nullptr;
    state.add_style(builder, builder.contents()->heap.emplace<CrossFadeStyle>(source, 0.25f, 0.75f));
    draw_predicate_rect(builder, Rect(20, 0, 10, 10), qxtest::fill_rgba(0, 0, 1));
    Contents* contents = builder.move_contents();
    const std::string written = print_contents(contents);
    // Makes sure the source is visible in the print. If it were not, the equality after decoding
    // would hold even when the source had been lost.
    ASSERT_TRUE(text_has(written, "(from")) << written;

    // Encoding may return no value, so the result is asserted before its bytes are read.
    const std::optional<QX::OwnedBytes> bytes = encode_contents(*contents, nullptr);
    ASSERT_TRUE(bytes) << written;
    const QX::refcounted_ptr<Contents> back = decode_contents(bytes->bytes.get(), bytes->size, nullptr);
    ASSERT_TRUE(back);
    EXPECT_EQ(print_contents(back.get()), written);
    // Every cut of the archive is refused whole.
    for (size_t cut = 1; cut < bytes->size; cut += 7)
        EXPECT_FALSE(decode_contents(bytes->bytes.get(), bytes->size - cut, nullptr)) << cut;
    // move_contents handed a reference to this test, which a raw pointer does not give back by
    // itself.
    contents->release();
}

// Feeds hand-written protobuf bytes to the style decoder. Broken input has to make the whole chain
// fail, while unknown or unusable details that do no harm are ignored and the style is kept.
TEST(PredicateStyles, HostileArchivesAreRefusedWhole) {
    // A protobuf key is the field number shifted left by 3 plus the wire type: 0 for a varint, 2
    // for a length-delimited value, 5 for a fixed 32-bit one. These two bytes are field 1 as a
    // varint of value 1, which is the wrong wire type wherever a message is expected.
    const std::vector<uint8_t> varint_one = {1 << 3 | 0, 1};
    const auto term = [](std::vector<uint8_t> inside) { return field(1, inside); };
    // A linear term: opcode 0 and its one float argument, packed.
    const std::vector<uint8_t> linear_term = term({1 << 3 | 0, 0, 2 << 3 | 2, 4, 0, 0, 0x80, 0x3f});
    // The count in field 3 decodes to 4294967295, the largest 32-bit value: four groups of seven
    // one bits and then four more. No field 2 follows, so a decoder that believed the count would
    // have nothing to read the samples from.
    std::vector<uint8_t> huge_samples = {1 << 3 | 0, 18, 3 << 3 | 0, 0xff, 0xff, 0xff, 0xff, 0x0f};
    // 2^63 + 1 samples: doubled in 64 bits it would ask for just one sample's floats.
    std::vector<uint8_t> wrapping_samples = {1 << 3 | 0, 18,   3 << 3 | 0, 0x81, 0x80, 0x80,       0x80, 0x80,
                                             0x80,       0x80, 0x80,       0x80, 0x01, 2 << 3 | 2, 12};
    // Adds the 12 bytes that the last length prefix announces, three zero floats. The payload thus
    // matches its own length, and the refusal has to come from the count. Doubled and cut to 64
    // bits, 2^63 + 1 becomes 2.
    wrapping_samples.resize(wrapping_samples.size() + 12, 0);
    struct Case {
        const char* what;
        std::vector<uint8_t> style;
        bool refused;
        const char* printed; // when read, a part of the print
    };
    const Case cases[] = {
        {"animation: a program that is not a message", field(11, varint_one), true, nullptr},
        {"animation: a term that is not a message", field(11, field(1, varint_one)), true, nullptr},
        {"animation: a linear term without its argument", field(11, field(1, term({1 << 3 | 0, 0}))), true, nullptr},
        {"animation: a sampled function missing its samples", field(11, field(1, term(huge_samples))), true, nullptr},
        {"animation: a sample count that wraps when doubled", field(11, field(1, term(wrapping_samples))), true,
         nullptr},
        {"animation: an unknown opcode is dropped", field(11, field(1, term({1 << 3 | 0, 40}))), false, "(id "},
        {"animation: a whole linear term", field(11, field(1, linear_term)), false, "linear"},
        {"animation: an identifier of 15 bytes is not taken", field(11, field(2, std::vector<uint8_t>(15, 0xee))),
         false, "(id 00000000-0000"},
        {"animation: an identifier of 16 bytes", field(11, field(2, std::vector<uint8_t>(16, 0xee))), false,
         "(id eeeeeeee-eeee"},
        {"cross-fade: a source item that is not a message", field(14, varint_one), true, nullptr},
        {"cross-fade: a source item without the archive's references", field(14, field(1, {})), true, nullptr},
        {"cross-fade: only t and the target alpha", field(14, {2 << 3 | 5, 0, 0, 0, 0x3f, 3 << 3 | 5, 0, 0, 0, 0}),
         false, "(t 0.5) (to-alpha 0)"},
        {"predicate: a term that is not a message", field(8, field(1, varint_one)), true, nullptr},
        {"transform: a term that is not a message", field(9, varint_one), true, nullptr},
    };
    // An empty animation message is still a valid style, with its fields at their defaults. It
    // acts as the healthy neighbour on both sides of each tested element.
    const std::vector<uint8_t> good = field(11, {});
    for (const Case& c : cases) {
        bool failed = false;
        // The extra field 1 wraps the style as one element of a chain. The separate flag tells a
        // refusal apart from a chain that merely came back empty.
        const std::vector<std::string> read = read_back(field(1, c.style), &failed);
        EXPECT_EQ(failed, c.refused) << c.what;
        // Has to be an assertion, because the next line reads element 0. It also proves that a
        // refused chain yields no styles at all.
        ASSERT_EQ(read.empty(), c.refused) << c.what;
        if (c.printed) EXPECT_TRUE(text_has(read[0], c.printed)) << c.what << ": " << read[0];
        // One bad element refuses the good ones beside it too.
        EXPECT_EQ(read_back(field(1, good) + field(1, c.style) + field(1, good)).empty(), c.refused) << c.what;
    }
}

// Records the same drawing twice. The plain list has to keep the predicate as a style, to be
// resolved later, whereas the optimising builder resolves it at once and drops the items it
// rejects.
TEST(PredicateStyles, OptimisingBuilderKeepsOrDropsBesideThePlainList) {
    const QXColor red = QXColorMake(1, 0, 0, 1);
    const QXColor blue = QXColorMake(0, 0, 1, 1);
    struct Case {
        bool inverted;
        size_t kept_red, kept_blue;
    };
    // The predicate matches red. Without inversion red stays and blue goes, giving 1 and 0;
    // inverted, the match rejects red and lets blue through, giving 0 and 1.
    for (const Case c : {Case{false, 1, 0}, Case{true, 0, 1}}) {
        QXDisplayListPredicateRef predicate = QXDisplayListPredicateCreate();
        QXDisplayListPredicateAddConditionWithFillColor(predicate, red, 1);
        QXDisplayListPredicateSetInvertsResult(predicate, c.inverted);
        // One drawing function serves both recordings, so a difference between the two prints can
        // come only from the builder.
        const auto draw = [&](QXDrawingStateRef state) {
            QXDrawingStateAddPredicateStyle(state, predicate);
            fill_rect(state, {{0, 0}, {10, 10}}, red);
            fill_rect(state, {{20, 0}, {10, 10}}, blue);
        };
        QXDisplayListContentsRef plain = record_c(false, draw);
        QXDisplayListContentsRef optimized = record_c(true, draw);
        const std::string p = describe_predicate_style(plain), o = describe_predicate_style(optimized);
        // The plain list keeps both rectangles with the style on each.
        EXPECT_EQ(count_of(p, "display-list-predicate"), 2u) << p;
        // The plain counts are a control: they show that both rectangles were recorded, so one
        // missing from the optimised list was removed by the predicate.
        EXPECT_EQ(rects_of(p, "rgb(1, 0, 0)"), 1u) << p;
        EXPECT_EQ(rects_of(p, "rgb(0, 0, 1)"), 1u) << p;
        // The optimised one keeps only what the predicate selects, without the style.
        EXPECT_EQ(count_of(o, "display-list-predicate"), 0u) << o;
        EXPECT_EQ(rects_of(o, "rgb(1, 0, 0)"), c.kept_red) << c.inverted << o;
        EXPECT_EQ(rects_of(o, "rgb(0, 0, 1)"), c.kept_blue) << c.inverted << o;
        QXDisplayListContentsRelease(plain);
        QXDisplayListContentsRelease(optimized);
        QXDisplayListPredicateRelease(predicate);
    }
    // A null predicate adds nothing.
    QXDisplayListContentsRef none = record_c(true, [&](QXDrawingStateRef state) {
        QXDrawingStateAddPredicateStyle(state, nullptr);
        fill_rect(state, {{0, 0}, {10, 10}}, red);
    });
    // The quotes are part of the search text, so only a complete colour string counts. With no
    // predicate in force, the optimising builder must keep the red rectangle.
    EXPECT_EQ(count_of(describe_predicate_style(none), "\"rgb(1, 0, 0)\""), 1u);
    QXDisplayListContentsRelease(none);
}

// Same comparison as for the predicate, but with a style that changes items and drops none: both
// rectangles must come out of the optimising builder.
TEST(PredicateStyles, TransformStyleRewritesColours) {
    const QXColor red = QXColorMake(1, 0, 0, 1);
    const QXColor green = QXColorMake(0, 1, 0, 1);
    QXDisplayListTransformRef transform = QXDisplayListTransformCreate();
    QXDisplayListTransformAddColorReplacement(transform, red, QXColorMake(0, 0, 1, 1), 1);
    const auto draw = [&](QXDrawingStateRef state) {
        // The style is added before either fill, because a style reaches just the items drawn
        // after it is in the state.
        QXDrawingStateAddTransformStyle(state, transform);
        fill_rect(state, {{0, 0}, {10, 10}}, red);
        fill_rect(state, {{20, 0}, {10, 10}}, green);
    };
    QXDisplayListContentsRef plain = record_c(false, draw);
    QXDisplayListContentsRef optimized = record_c(true, draw);
    const std::string p = describe_predicate_style(plain), o = describe_predicate_style(optimized);
    // The plain list carries the style on both rectangles and leaves red as it was, so the
    // rewriting seen in the other list was done by the optimising builder.
    EXPECT_EQ(count_of(p, "display-list-transform"), 2u) << p;
    EXPECT_EQ(rects_of(p, "rgb(1, 0, 0)"), 1u) << p;
    // Red became blue; green, not named by the term, stays.
    EXPECT_EQ(count_of(o, "display-list-transform"), 0u) << o;
    // Checked together with the blue count: red at 0 and blue at 1 means the colour was replaced,
    // not that a second rectangle was added or the first one lost.
    EXPECT_EQ(rects_of(o, "rgb(1, 0, 0)"), 0u) << o;
    EXPECT_EQ(rects_of(o, "rgb(0, 0, 1)"), 1u) << o;
    EXPECT_EQ(rects_of(o, "rgb(0, 1, 0)"), 1u) << o;
    QXDisplayListContentsRelease(plain);
    QXDisplayListContentsRelease(optimized);
    QXDisplayListTransformRelease(transform);
}

// Calls the style's draw directly, outside a recording, to see what it builds from an item and its
// source. With a source the result is a group of two; without one it is the item itself at a lower
// alpha.
TEST(PredicateStyles, CrossFadeComposesTheSourceUnderTheItem) {
    struct Case {
        const char* what;
        bool with_source;
        // The expected values follow from these three. In the half-transparent case, t 0.5 and an
        // alpha of 0.5 give 0.25, so the alpha counts once: multiplying by both the item's and the
        // target alpha would give 0.125. The source is expected at 1 - t.
        float t, target_alpha, item_alpha;
        float want_item_alpha;  // the item's alpha where it ends up
        float want_group_alpha; // the group's alpha, -1 without a group
        float want_source_alpha;
    };
    const Case cases[] = {
        {"t 0: the item is transparent, the source at its own alpha", true, 0, 1, 1, 0, 1, 1},
        {"half-way", true, 0.5f, 1, 1, 0.5f, 1, 0.5f},
        {"half-way, a half-transparent item at half its alpha", true, 0.5f, 0.5f, 0.5f, 0.25f, 1, 0.5f},
        {"no source: the item's alpha times t", false, 0.25f, 1, 1, 0.25f, -1, 0},
        {"target alpha 0 draws with alpha 0", false, 0.5f, 0, 1, 0, -1, 0},
        {"a transparent item stays transparent (no division by zero)", false, 0.5f, 0.5f, 0, 0, -1, 0},
    };
    for (const Case& c : cases) {
        QX::DisplayList::Builder builder;
        builder.reset_contents();
        draw_predicate_rect(builder, Rect(0, 0, 10, 10), qxtest::fill_rgba(1, 0, 0));
        QX::DisplayList::Layer& root = builder.contents()->root;
        Item* original = root.items;
        // The copy has to be made here, before the original is unlinked and destroyed below.
        Item* source = c.with_source ? original->copy(builder, 4) : nullptr;
        // Both ends of the list are cleared together. If last_item kept pointing at the old
        // rectangle, the next draw would append to an item that is no longer in the list. The
        // destructor is called by hand because the item was not created with a plain new and must
        // not be deleted.
        root.items = root.last_item = nullptr;
        original->~Item();
        CrossFadeStyle style(source, c.t, c.target_alpha);
        draw_predicate_rect(builder, Rect(0, 0, 10, 10), qxtest::fill_rgba(0, 0, 1));
        Item* item = root.items;
        // The blue item is taken out of the list as well, since style.draw is what puts it back,
        // either directly or inside a group. Left in place, it would be linked twice.
        root.items = root.last_item = nullptr;
        // Set after the draw, so the case fully controls the alpha that the style sees. It is
        // stored as a half float, which is why the comparisons below allow a small error.
        item->alpha = QX::half(c.item_alpha);
        style.draw(builder, root, item, 0);
        Item* top = root.items;
        ASSERT_NE(top, nullptr) << c.what;
        const std::string text = print_contents(builder.contents());
        // A negative group alpha marks the cases without a source. There the very same item must
        // return to the root, with no group around it.
        if (c.want_group_alpha < 0) {
            EXPECT_EQ(top, item) << c.what;
            EXPECT_NEAR(float(top->alpha), c.want_item_alpha, 2e-3f) << c.what;
            // Dividing an alpha of 0 by 0 would give NaN. The check names that outcome, where the
            // comparison above would report just a mismatch.
            EXPECT_FALSE(std::isnan(float(top->alpha))) << c.what;
            continue;
        }
        // A group of the source (source-over) and the item (additive).
        ASSERT_EQ(top->type_id(), 0u) << c.what << text;
        EXPECT_NEAR(float(top->alpha), c.want_group_alpha, 2e-3f) << c.what;
        EXPECT_EQ(top->blend_mode(), QX::BlendMode::source_over) << c.what;
        std::vector<const Item*> inside;
        // The cast relies on the type number asserted above, which identifies a layer item. The
        // list is in drawing order, so index 0 is what lies underneath.
        for (const Item* i = static_cast<const LayerItem*>(top)->layer->items; i; i = i->next) inside.push_back(i);
        ASSERT_EQ(inside.size(), 2u) << c.what << text;
        EXPECT_NEAR(float(inside[0]->alpha), c.want_source_alpha, 2e-3f) << c.what;
        EXPECT_EQ(inside[0]->blend_mode(), QX::BlendMode::source_over) << c.what;
        // Inside the group the two alphas have to add up. Half-way that is 0.5 + 0.5 = 1 where the
        // shapes overlap; source-over would give 0.5 + 0.5 * 0.5 = 0.75, and the content would dip
        // in the middle of the fade.
        EXPECT_EQ(inside[1]->blend_mode(), QX::BlendMode::additive) << c.what;
        EXPECT_NEAR(float(inside[1]->alpha), c.want_item_alpha, 2e-3f) << c.what;
    }
}

// Each hexadecimal digit of the flags is a mode: the lowest for an item that appears, the middle
// one for an item that disappears, the highest for one present on both sides. Mode 0 does not
// apply and mode 2 applies regardless of the identifier. Mode 1 needs a null identifier when
// appearing or disappearing; in a change it also applies when the two identifiers differ.
TEST(FindAnimation, ModesAndIdentities) {
    const QX::Animation a = linear(1), b = linear(2), c = linear(3);
    Predicate anything;
    struct Side {
        std::vector<std::function<void(QX::DisplayList::Builder&, State&)>> styles; // oldest first
    };
    struct Case {
        const char* what;
        std::function<void(QX::DisplayList::Builder&, State&)> source, target; // null: that side has no item
        const QX::Animation* want;
    };
    // The identifier is in the state's identity only while the style is added, then goes back to 0
    // so that later additions do not inherit it. Styles pair up across the two sides when this
    // number agrees: the default 5 makes a pair, 5 against 6 does not.
    const auto animated = [](const QX::Animation* animation, UUID id, uint32_t flags, uint32_t identifier = 5) {
        return [=](QX::DisplayList::Builder& builder, State& state) {
            state.identity.identifier = identifier;
            state.add_animation(builder, animation, id, flags);
            state.identity.identifier = 0;
        };
    };
    // The second function's style ends up at the head of the chain. The case names list styles in
    // that newest-first order, so [predicate, X] is written here as X and then the predicate.
    const auto then = [](std::function<void(QX::DisplayList::Builder&, State&)> first,
                         std::function<void(QX::DisplayList::Builder&, State&)> second) {
        return [=](QX::DisplayList::Builder& builder, State& state) {
            first(builder, state);
            second(builder, state);
        };
    };
    const auto predicate = [&](QX::DisplayList::Builder& builder, State& state) {
        state.add_predicate(builder, anything, false);
    };
    const auto plain = [](QX::DisplayList::Builder&, State&) {};
    // In a change the target's animation is the one returned. In the case with two pairs, the
    // newest (identifier 5) has equal non-null identifiers under mode 1 and is passed over; the
    // search goes on to the older pair (identifier 9), whose identifiers 3 and 4 differ, and finds
    // c.
    const Case cases[] = {
        {"appearing, mode 1, null identifier", nullptr, animated(&a, UUID{}, 0x111), &a},
        {"appearing, mode 1, an identifier", nullptr, animated(&a, uuid(1), 0x111), nullptr},
        {"appearing, mode 2, an identifier", nullptr, animated(&a, uuid(1), 0x112), &a},
        {"disappearing, mode 1", animated(&a, UUID{}, 0x111), nullptr, &a},
        {"disappearing, mode 0", animated(&a, UUID{}, 0x101), nullptr, nullptr},
        {"only in both (0x100): appearing", nullptr, animated(&a, UUID{}, 0x100), nullptr},
        {"only in both (0x100): changing", animated(&a, UUID{}, 0x100), animated(&b, UUID{}, 0x100), &b},
        {"changing, other identity", animated(&a, uuid(1), 0x111, 5), animated(&b, uuid(2), 0x111, 6), nullptr},
        {"source [predicate, X], target [X'], identifiers differ", then(animated(&a, uuid(1), 0x111), predicate),
         animated(&b, uuid(2), 0x111), &b},
        {"the same, identifiers equal and non-null", then(animated(&a, uuid(1), 0x111), predicate),
         animated(&b, uuid(1), 0x111), nullptr},
        {"the same with mode 2", then(animated(&a, uuid(1), 0x211), predicate), animated(&b, uuid(1), 0x211), &b},
        {"a later pair after one that does not apply",
         then(animated(&c, uuid(3), 0x111, 9), animated(&a, uuid(1), 0x111)),
         then(animated(&c, uuid(4), 0x111, 9), animated(&b, uuid(1), 0x111)), &c},
        {"no animation styles", plain, plain, nullptr},
        {"no items", nullptr, nullptr, nullptr},
    };
    for (const Case& k : cases) {
        QX::DisplayList::Builder builder;
        builder.reset_contents();
        // Both items are recorded by one builder, so they stay alive together for the search. A
        // null function stands for an absent side and becomes a null item.
        const auto item_with = [&](const std::function<void(QX::DisplayList::Builder&, State&)>& add) -> const Item* {
            if (!add) return nullptr;
            State& state = builder.state();
            // Without this reset, the target would also carry the styles added for the source.
            state.style_chain = nullptr;
            add(builder, state);
            draw_predicate_rect(builder, Rect(0, 0, 1, 1), qxtest::fill_rgba(1, 0, 0));
            // The list begins with the oldest item, so it is walked to the end to reach the one
            // just drawn. On the second call the first entry is still the source.
            const Item* last = builder.contents()->root.items;
            while (last->next) last = last->next;
            return last;
        };
        const Item* s = item_with(k.source);
        const Item* t = item_with(k.target);
        const QX::Animation* found = find_animation(s, t);
        if (!k.want) {
            EXPECT_EQ(found, nullptr) << k.what;
        } else {
            ASSERT_NE(found, nullptr) << k.what;
            // Compared by value, which leaves open whether the style keeps its own copy. The
            // durations 1, 2 and 3 keep a, b and c apart.
            EXPECT_EQ(*found, *k.want) << k.what;
        }
    }

    // Styles that take no part in mixing are not looked at.
    QX::DisplayList::Builder builder;
    builder.reset_contents();
    builder.state().add_animation(builder, &a, UUID{}, 0x111);
    // Changes the style already at the head of the chain, before the item is drawn with it. The
    // same animation with the same flags is found in the first case of the table, so the null
    // result here is due to this flag alone.
    builder.state().style_chain->style_flags |= Style::disable_mix;
    draw_predicate_rect(builder, Rect(0, 0, 1, 1), qxtest::fill_rgba(1, 0, 0));
    EXPECT_EQ(find_animation(nullptr, builder.contents()->root.items), nullptr);
}

namespace {

// Two one-rectangle recordings through the C interface, the second under an animation
// style, interpolated.
QXDisplayListContentsRef rect_at(double x, QXAnimationRef animation, uint32_t flags) {
    return record_c(false, [&](QXDrawingStateRef state) {
        if (animation) QXDrawingStateAddAnimationStyle2(state, animation, QXIdentifierNamespace{}, flags);
        fill_rect(state, {{x, 0}, {10, 10}}, QXColorMake(1, 0, 0, 1));
    });
}

} // namespace

// Checks through the C interface that the animation found for a pair of items decides how long the
// interpolator runs.
TEST(FindAnimation, DrivesTheTimingOfTwoInterpolatedLists) {
    QXAnimationRef slow = QXAnimationCreate();
    const double four[] = {4};
    // Four seconds, so the result cannot be confused with the one second the interpolator uses
    // when no animation applies.
    ASSERT_TRUE(QXAnimationAddTerm(slow, QX::Animation::linear, four, 1));
    struct Case {
        const char* what;
        bool animated_from, animated_to;
        uint32_t flags;
        double duration;
    };
    // The rectangles at 0 and 30 form a pair, so the highest digit of the flags decides. In 0x111
    // it is 1, and with null identifiers the four-second animation applies; in 0x011 it is 0, and
    // the duration falls back to one second.
    const Case cases[] = {
        {"no animation style: the interpolation's own second", false, false, 0x111, 1},
        {"an animation on one side of a pair does not apply", false, true, 0x111, 1},
        {"both sides with mode 1 and null identifiers", true, true, 0x111, 4},
        {"change mode 0: the style does not apply", true, true, 0x011, 1},
    };
    for (const Case& c : cases) {
        QXDisplayListContentsRef from = rect_at(0, c.animated_from ? slow : nullptr, c.flags);
        QXDisplayListContentsRef to = rect_at(30, c.animated_to ? slow : nullptr, c.flags);
        QXDisplayListInterpolatorRef interpolator = QXDisplayListInterpolatorCreate(from, to);
        EXPECT_DOUBLE_EQ(QXDisplayListInterpolatorGetActiveDuration(interpolator), c.duration) << c.what;
        QXDisplayListInterpolatorRelease(interpolator);
        QXDisplayListContentsRelease(from);
        QXDisplayListContentsRelease(to);
    }
    QXAnimationRelease(slow);
}

namespace {

// The in-between of two one-item recordings at the progress, drawn by a plain builder.
QX::refcounted_ptr<Contents> interpolated(const Contents& from, const Contents& to, float t) {
    // The plan points at the local contents, which in turn point at this transition, so all three
    // must live until the plan has been applied. Declaring them in this order ensures it.
    QX::Transition transition;
    transition.method = QX::Transition::Method::forwards;
    transition.add_default_effect();
    Interpolator::Contents contents;
    contents.transition = &transition;
    Interpolator::Layer plan{&contents};
    // First the plan is made by matching the two lists, then it is applied at the progress t to
    // draw into the root of a new builder. Both steps must be given the same two recordings,
    // because the plan describes how these particular items correspond.
    make_interpolator(plan, &from, &to);
    QX::DisplayList::Builder builder;
    builder.reset_contents();
    CachedTransform ct(builder, QX::AffineTransform{}, nullptr);
    apply_interpolator(plan, t, false, 0, builder.contents()->root, 1, ct, nullptr, from.root.items, to.root.items);
    // move_contents already gives a reference to the caller, and adopt takes it over without
    // adding another.
    return QX::refcounted_ptr<Contents>::adopt(builder.move_contents());
}

// Makes a recording with a single item. The function must allocate the item in the builder it
// receives, since the contents with their heap are moved out and live on after the builder is
// gone.
QX::refcounted_ptr<Contents> one_item(const std::function<Item*(QX::DisplayList::Builder&)>& make) {
    QX::DisplayList::Builder builder;
    builder.reset_contents();
    builder.draw(make(builder), builder.state());
    return QX::refcounted_ptr<Contents>::adopt(builder.move_contents());
}

} // namespace

TEST(CrossFadeStyle, InterpolatorPutsItOnTheItemThatReplacesAnother) {
    // Two items that cannot mix: the new one carries the old one in a cross-fade style,
    // which takes no part in further mixing; an old item whose blend cannot lose alpha
    // fades beside the new one instead.
    const auto label = [](char c, QX::BlendMode mode) {
        return one_item([=](QX::DisplayList::Builder& builder) {
            auto* item = builder.contents()->heap.emplace<qxtest::LabelItem>(c, Rect(0, 0, 10, 10));
            item->set_blend_mode(mode);
            return item;
        });
    };
    const auto to = label('b', QX::BlendMode::source_over);
    for (const QX::BlendMode mode : {QX::BlendMode::source_over, QX::BlendMode::copy}) {
        // The recording of the old item is a temporary that ends with this statement, so the label
        // printed further down has to come from what the result itself holds on to.
        const auto result = interpolated(*label('a', mode), *to, 0.25f);
        std::vector<const Item*> items;
        for (const Item* item = result->root.items; item; item = item->next) items.push_back(item);
        if (mode == QX::BlendMode::copy) {
            ASSERT_EQ(items.size(), 2u);
            EXPECT_EQ(items[0]->styles, nullptr);
            // The alphas are the two halves of an ordinary fade at 0.25: 1 - 0.25 = 0.75 for the
            // old item, which comes first, and 0.25 for the new one. No style is attached, since
            // both items are drawn side by side.
            EXPECT_NEAR(float(items[0]->alpha), 0.75f, 2e-3f);
            EXPECT_NEAR(float(items[1]->alpha), 0.25f, 2e-3f);
            continue;
        }
        ASSERT_EQ(items.size(), 1u);
        const Style* style = items[0]->styles;
        ASSERT_NE(style, nullptr);
        EXPECT_EQ(style->type_id(), CrossFadeStyle::type);
        EXPECT_TRUE(style->mix_disabled());
        const std::string text = qxstyle::print(*style);
        // A prefix test, because the rest of the text holds the source. The progress in the style
        // is the one given to the interpolator.
        EXPECT_EQ(text.rfind("(cross-fade (t 0.25)", 0), 0u) << text;
        EXPECT_TRUE(text_has(text, "(from (label a)")) << text;
    }
}

namespace {

// The caller owns the returned transition and has to release it. It gets a default effect in
// addition to its method.
QXTransitionRef transition(QXTransitionMethod method, bool implicit) {
    QXTransitionRef t = QXTransitionCreate();
    QXTransitionSetMethod(t, method);
    QXTransitionSetImplicit(t, implicit);
    QXTransitionAddDefaultEffect(t);
    return t;
}

// The copy call returns a reference of its own, so it is released once the method has been read.
QXTransitionMethod method_in(QXDrawingStateRef state) {
    QXTransitionRef t = QXDrawingStateCopyTransition(state);
    const QXTransitionMethod method = QXTransitionGetMethod(t);
    QXTransitionRelease(t);
    return method;
}

} // namespace

TEST(DrawingStateTransitions, ImplicitNeverReplacesAnActiveExplicitOne) {
    QXDisplayListRef list = QXDisplayListCreate(false);
    QXDrawingStateRef state = QXDisplayListGetState(list);
    QXTransitionRef implicit_forwards = transition(2, true);
    QXTransitionRef implicit_backwards = transition(3, true);
    QXTransitionRef explicit_diff = transition(1, false);
    QXTransitionRef explicit_inactive = transition(0, false);
    struct Step {
        const char* what;
        QXTransitionRef set;
        QXTransitionMethod in_force; // 7: the shared default, binary
    };
    // The steps build on each other and cannot be reordered. The implicit forwards transition
    // takes effect on an empty state, is ignored while the explicit one with method 1 is active,
    // and works again after an explicit transition with method 0 has cleared the state.
    const Step steps[] = {
        {"nothing set: the shared default", nullptr, 7},
        {"an implicit one on an empty state", implicit_forwards, 2},
        {"an implicit one replaces an implicit one", implicit_backwards, 3},
        {"an explicit one replaces whatever is set", explicit_diff, 1},
        {"an implicit one gives way to an active explicit one", implicit_forwards, 1},
        {"null changes nothing", nullptr, 1},
        {"an explicit inactive one clears it", explicit_inactive, 7},
        {"an implicit one is set again", implicit_forwards, 2},
    };
    for (const Step& step : steps) {
        if (step.set) QXDrawingStateSetTransition(state, step.set);
        EXPECT_EQ(method_in(state), step.in_force) << step.what;
    }
    // What a state holds does not change with the object it came from.
    QXDrawingStateSetTransition(state, explicit_diff);
    // Method 4 is set on the object after the state has taken it. The state still answers 1 and
    // the object 4, so the two no longer share a value.
    QXTransitionSetMethod(explicit_diff, 4);
    EXPECT_EQ(method_in(state), 1);
    EXPECT_EQ(QXTransitionGetMethod(explicit_diff), 4);
    // The borrowed form is the same transition, and the shared default cannot change.
    EXPECT_EQ(QXTransitionGetMethod(QXDrawingStateGetTransition(state)), 1);
    // The attempt is ignored: the shared default still reports 7, and a change here would
    // otherwise leak into each state that has no transition of its own.
    QXTransitionSetMethod(QXTransitionGetDefault(), 2);
    EXPECT_EQ(QXTransitionGetMethod(QXTransitionGetDefault()), 7);
    EXPECT_TRUE(QXTransitionIsImplicit(QXTransitionGetDefault()));
    // A number that is not a known method is neither stored nor skipped. It turns the method into
    // 0, although this object held 2 before.
    QXTransitionSetMethod(implicit_forwards, 99);
    EXPECT_EQ(QXTransitionGetMethod(implicit_forwards), 0);
    // Releases just the four transitions created in this test. The shared default and the one
    // returned by the Get call are borrowed.
    for (QXTransitionRef t : {implicit_forwards, implicit_backwards, explicit_diff, explicit_inactive})
        QXTransitionRelease(t);
    QXDisplayListRelease(list);
}

TEST(DrawingStateTransitions, AnimationTermsAndIdentifierNamespaces) {
    QXAnimationRef animation = QXAnimationCreate();
    const double one[] = {1}, bezier[] = {1, 0.25, 0.1, 0.25, 1};
    struct Term {
        int32_t opcode;
        const double* arguments;
        uint32_t count;
        bool taken;
    };
    // A term is taken only if its opcode is known and its arguments suffice: a bezier needs five
    // values and is refused with four, a count without an array is refused, and -1 and 19 fall
    // outside the opcodes. Refused terms leave the animation usable.
    const Term terms[] = {
        {QX::Animation::delay, one, 1, true},
        {QX::Animation::bezier, bezier, 5, true},
        {QX::Animation::bezier, bezier, 4, false},
        {QX::Animation::linear, nullptr, 1, false},
        {QX::Animation::sampled_function, one, 1, false},
        {-1, one, 1, false},
        {19, one, 1, false},
    };
    for (const Term& t : terms)
        EXPECT_EQ(QXAnimationAddTerm(animation, t.opcode, t.arguments, t.count), t.taken) << t.opcode;
    QXAnimationRef copy = QXAnimationCopy(animation);
    // The original goes away before the copy is used, so the delay and bezier terms found in the
    // print below must be held by the copy.
    QXAnimationRelease(animation);

    QXDisplayListRef list = QXDisplayListCreate(false);
    QXDrawingStateRef state = QXDisplayListGetState(list);
    // This call has no flags parameter and gets the default, so its style is expected without a
    // flags part. The next one passes 0x200 and no program, and prints those flags with a null
    // identifier.
    QXDrawingStateAddAnimationStyle(state, copy, QXIdentifierNamespace{{1, 2, 3}});
    QXDrawingStateAddAnimationStyle2(state, nullptr, QXIdentifierNamespace{}, 0x200);
    // Styles reach the contents on the items drawn with them, so something has to be drawn before
    // the description can show them.
    fill_rect(state, {{0, 0}, {10, 10}}, QXColorMake(1, 0, 0, 1));

    // A null namespace without the recorder changes only the identifier.
    const DKUUID ns(DKUUID::Bytes{9, 9, 9});
    // Gives the state a non-null namespace first. With a null one, the check that the next call
    // leaves it alone would prove nothing.
    QXDrawingStateSetIdentifier(state, 4, &ns);
    EXPECT_EQ(QXDrawingStateGetIdentifierNamespace(state), ns);
    QXDrawingStateSetIdentifier(state, 6, nullptr);
    EXPECT_EQ(QXDrawingStateGetIdentifier(state), 6u);
    EXPECT_EQ(QXDrawingStateGetIdentifierNamespace(state), ns);

    QXDisplayListContentsRef contents = QXDisplayListMoveContents(list);
    const std::string text = describe_predicate_style(contents);
    EXPECT_TRUE(text_has(text, "(animation (flags 0x200) (id 00000000-0000-0000-0000-000000000000)")) << text;
    EXPECT_TRUE(text_has(text, "(animation (id 01020300-0000-0000-0000-000000000000)")) << text;
    EXPECT_TRUE(text_has(text, "delay")) << text;
    EXPECT_TRUE(text_has(text, "bezier")) << text;
    QXDisplayListContentsRelease(contents);
    QXDisplayListRelease(list);
    QXAnimationRelease(copy);
}

TEST(DrawingStateTransitions, RecorderDescribesTheStyleCalls) {
    // Turned on before the list exists, so that the calls that follow are recorded.
    QXXMLRecorderInstall();
    QXDisplayListRef list = QXDisplayListCreate(false);
    QXDrawingStateRef state = QXDisplayListGetState(list);
    QXAnimationRef animation = QXAnimationCreate();
    const double two[] = {2};
    QXAnimationAddTerm(animation, QX::Animation::linear, two, 1);
    // Read digit by digit, 0x210 is change 2, remove 1 and add 0. The XML writes change as always
    // and add as never, and leaves remove out because 1 is its default.
    QXDrawingStateAddAnimationStyle2(state, animation, QXIdentifierNamespace{{0xab}}, 0x210);
    QXDisplayListPredicateRef predicate = QXDisplayListPredicateCreate();
    QXDisplayListPredicateSetInvertsResult(predicate, true);
    QXDrawingStateAddPredicateStyle(state, predicate);
    QXDisplayListTransformRef transform = QXDisplayListTransformCreate();
    QXDrawingStateAddTransformStyle(state, transform);
    QXTransitionRef diff = transition(1, false);
    QXDrawingStateSetTransition(state, diff);
    QXDrawingStateSetTransition(state, diff); // already set: not recorded again
    fill_rect(state, {{0, 0}, {10, 10}}, QXColorMake(1, 0, 0, 1));
    QXDisplayListContentsRef contents = QXDisplayListMoveContents(list);
    char* xml = QXDisplayListContentsXMLDescription(contents);
    const std::string text = xml ? xml : "";
    std::free(xml);
    // These settings are shared by the whole process, so they are switched off as soon as the XML
    // is in hand. Later tests would otherwise record as well.
    QX::Recorder::settings().installed = false;
    QX::Recorder::settings().enabled = false;
    EXPECT_TRUE(text_has(text, "<animation-style")) << text;
    EXPECT_TRUE(text_has(text, "value-id=\"ab000000-0000-0000-0000-000000000000\"")) << text;
    EXPECT_TRUE(text_has(text, "add=\"never\"")) << text;
    EXPECT_TRUE(text_has(text, "change=\"always\"")) << text;
    EXPECT_FALSE(text_has(text, "remove=")) << text;
    EXPECT_TRUE(text_has(text, "<linear")) << text;
    EXPECT_TRUE(text_has(text, "<predicate-style")) << text;
    EXPECT_TRUE(text_has(text, "inverts-result")) << text;
    EXPECT_TRUE(text_has(text, "<transform-style")) << text;
    // Two calls set the same transition, but one element is expected.
    EXPECT_EQ(count_of(text, "<transition"), 1u) << text;
    QXDisplayListContentsRelease(contents);
    QXDisplayListTransformRelease(transform);
    QXDisplayListPredicateRelease(predicate);
    QXAnimationRelease(animation);
    QXTransitionRelease(diff);
    QXDisplayListRelease(list);
}

// Two layers whose filters can be paired must become a single layer with in-between filters. If a
// pair cannot mix, both layers are drawn and fade.
TEST(LayerFilterInterpolation, FilteredLayersMixTheirFilters) {
    namespace F = QX::Filter;
    // A layer item over one rectangle whose layer carries the filters.
    const auto filtered = [](std::function<void(QX::DisplayList::Builder&, QX::DisplayList::Layer&)> add_filters) {
        return one_item([=](QX::DisplayList::Builder& builder) -> Item* {
            QX::DisplayList::Layer* layer = builder.make_layer(0);
            draw_predicate_rect(builder, Rect(0, 0, 10, 10), qxtest::fill_rgba(1, 0, 0));
            QX::DisplayList::Layer& root = builder.contents()->root;
            Item* rect = root.items;
            // The helper draws into the root, so the rectangle is unlinked from there and drawn
            // again into the layer. After that the root is empty, and the layer item built at the
            // end becomes the single item of the recording.
            root.items = root.last_item = nullptr;
            builder.draw(rect, *layer, 0);
            add_filters(builder, *layer);
            return builder.contents()->heap.emplace<LayerItem>(1.0f, QX::BlendMode::source_over, layer);
        });
    };
    const auto blur = [](float radius) {
        return [=](QX::DisplayList::Builder& builder, QX::DisplayList::Layer& layer) {
            layer.append_filter(builder.contents()->heap.emplace<GenericFilter<F::GaussianBlur>>(
                F::GaussianBlur(radius, nullptr, nullptr, 0)));
        };
    };
    const auto curves = [](float top) {
        return [=](QX::DisplayList::Builder& builder, QX::DisplayList::Layer& layer) {
            F::RGBACurves c;
            // Only this value of the alpha curve is set; the other values keep their defaults.
            c.alpha.p[3] = top;
            layer.append_filter(builder.contents()->heap.emplace<GenericFilter<F::RGBACurves>>(c));
        };
    };
    // The order of the two calls is the order of the filters in the layer, and filters pair by
    // that position.
    const auto both = [](auto first, auto second) {
        return [=](QX::DisplayList::Builder& builder, QX::DisplayList::Layer& layer) {
            first(builder, layer);
            second(builder, layer);
        };
    };
    const auto none = [](QX::DisplayList::Builder&, QX::DisplayList::Layer&) {};
    struct Case {
        const char* what;
        std::function<void(QX::DisplayList::Builder&, QX::DisplayList::Layer&)> from, to;
        std::vector<std::string> at0, at_half, at1; // parts of the single mixed layer's print
    };
    // Radii mix linearly: from 2 to 6 the half-way value is 2 + 0.5 * 4 = 4, and from 2 to 4 it is
    // 3. In the second case the curve has no partner, yet it must be present at progress 0 as
    // well, so it is mixed in from the start and not switched on later.
    const Case cases[] = {
        {"blur radii mix", blur(2), blur(6), {"(radius 2 2)"}, {"(radius 4 4)"}, {"(radius 6 6)"}},
        {"a curve fades in on the new side", none, curves(0.5f), {"(rgba-curves"}, {"rgba-curves"}, {"rgba-curves"}},
        {"chains pair in order",
         both(blur(2), curves(1)),
         both(blur(4), curves(0.5f)),
         {"(radius 2 2)"},
         {"(radius 3 3)"},
         {"(radius 4 4)"}},
    };
    for (const Case& c : cases) {
        const auto from = filtered(c.from), to = filtered(c.to);
        // The ends are tested along with the middle, because at 0 and 1 the result must still be
        // one mixed layer showing exactly the old or the new radius.
        for (const auto& [t, parts] : {std::pair{0.0f, c.at0}, std::pair{0.5f, c.at_half}, std::pair{1.0f, c.at1}}) {
            const auto result = interpolated(*from, *to, t);
            const std::string text = print_contents(result.get());
            // One mixed layer, not two fading against each other.
            EXPECT_EQ(count_of(text, "(draw-layer"), 1u) << c.what << " at " << t << text;
            for (const std::string& part : parts) EXPECT_TRUE(text_has(text, part)) << c.what << " at " << t << text;
        }
    }

    // Filters that cannot mix keep the layers apart: they fade against each other.
    const auto from = filtered(blur(2)), to = filtered(curves(0.5f));
    // A blur against curves in the same position has no in-between. Half-way both layers still
    // take part in the fade, so two are expected in the print.
    const std::string text = print_contents(interpolated(*from, *to, 0.5f).get());
    EXPECT_EQ(count_of(text, "(draw-layer"), 2u) << text;
}
