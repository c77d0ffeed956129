// Path and strokeable-path coverage: reduction to primitives and strokes, bounds,
// interpolation, archive messages read back by protoc, descriptions, and drawing on a 2-D
// context against Cairo's masks.

#include "CoverageTestSupport.h"
#include "PathTestSupport.h"
#include "TestSupport.h"

#include "base/Heap.h"
#include "coverage/PathCoverage.h"
#include "coverage/Primitive.h"
#include "coverage/StrokeCoverage.h"
#include "xml/XMLDocument.h"

#include <gtest/gtest.h>

#include <cmath>
#include <variant>

using QX::AffineTransform;
using QX::Mixable;
using QX::Rect;
using QX::Coverage::Primitive;
using qxtest::Owned;

namespace {

// Collects what a coverage reports through the visitor, in two lists by kind. Tests read meaning
// from which list is filled: one entry in primitives is a successful reduction, one in strokes
// means the shape stayed a general stroke. The lists only grow, so each check needs a fresh
// object.
struct Heard final : QX::Coverage::Visitor {
    std::vector<Primitive> primitives;
    std::vector<QX::Coverage::Stroke> strokes;
    void visit(const Primitive& p) override { primitives.push_back(p); }
    void visit(const QX::Coverage::Stroke& s) override { strokes.push_back(s); }
};

// Visits a non-zero filled coverage with no signed distance and rendering mode 0, so the outcome
// depends on the path and the transform alone. A null transform leaves the path as it stands.
Heard simplify(QXPath path, const AffineTransform* transform = nullptr) {
    Heard heard;
    QX::Coverage::Path coverage(path, transform, 0, false, 0);
    coverage.simplify(heard);
    return heard;
}

// Gives a path that records a stroke of the source, not a stroke coverage, so any transform
// applied later scales the width too. The caller owns the result and wraps it in Owned.
QXPath stroked(QXPath source, double width, QXLineCap cap, QXLineJoin join) {
    return QXPathCopyStrokedPath(source, cap, join, nullptr, 0, width, 10, 0);
}

// An open path of two points: without a closing element both ends keep their caps, which the
// square and triangle cap tests need.
QXPath line(double x0, double y0, double x1, double y1) {
    return qxtest::stored({{kQXPathElementMoveTo, {x0, y0}}, {kQXPathElementLineTo, {x1, y1}}});
}

// Puts the rectangle between a push and a pop, so the offset applies to it alone. A negative
// distance grows the shape and a positive one shrinks it.
QXPath offset_block(QXPath inner_rect_of, double distance, GXRect rect) {
    (void)inner_rect_of;
    return qxtest::stored({{kQXPathElementPushOffset, {distance}},
                           {kQXPathElementRect, {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height}},
                           {kQXPathElementPop, {}}});
}

} // namespace

TEST(PathCoverage, FilledShapesReduceToPrimitives) {
    Owned rect(QXPathMakeRect(GXRect(10, 20, 30, 40), nullptr));
    // The first matrix sends (x, y) to (-y, x): x from 10 to 40 and y from 20 to 60 become x from
    // -60 to -20 and y from 10 to 40, still a rectangle along the axes. The second turns by 45
    // degrees, which no upright rectangle can express, so nothing is reduced.
    const AffineTransform quarter{0, 1, -1, 0, 0, 0}, eighth{0.70710678, 0.70710678, -0.70710678, 0.70710678, 0, 0};
    Heard rotated = simplify(rect, &quarter);
    ASSERT_EQ(rotated.primitives.size(), 1u);
    EXPECT_EQ(rotated.primitives[0].kind, Primitive::rect);
    EXPECT_EQ(rotated.primitives[0].true_rect(), Rect(-60, 10, 40, 30));
    EXPECT_TRUE(simplify(rect, &eighth).primitives.empty());

    // Grown by an offset block of -5: a circular rounded rectangle of radius 5.
    Owned grown(offset_block(rect, -5, GXRect(10, 20, 30, 40)));
    Heard rounded = simplify(grown);
    ASSERT_EQ(rounded.primitives.size(), 1u);
    // Each side moves out by 5, so 30 by 40 at (10, 20) becomes 40 by 50 at (5, 15), and the
    // corners turn into arcs of radius 5.
    EXPECT_EQ(rounded.primitives[0].kind, Primitive::round_rect);
    EXPECT_EQ(rounded.primitives[0].radii[0], 5);
    EXPECT_EQ(rounded.primitives[0].true_rect(), Rect(5, 15, 40, 50));
    Owned shrunk(offset_block(rect, 5, GXRect(10, 20, 30, 40)));
    // An inward offset is not reduced, although the outline would still be simple.
    EXPECT_TRUE(simplify(shrunk).primitives.empty());

    Owned circle(QXPathMakeEllipse(GXRect(0, 0, 20, 20), nullptr));
    Heard ellipse = simplify(circle);
    ASSERT_EQ(ellipse.primitives.size(), 1u);
    EXPECT_EQ(ellipse.primitives[0].kind, Primitive::ellipse);
    Owned wide(QXPathMakeEllipse(GXRect(0, 0, 40, 20), nullptr));
    Heard stretched = simplify(wide);
    ASSERT_EQ(stretched.primitives.size(), 1u);
    // An ellipse with unequal axes is kept with a horizontal scale, here 40 / 20 = 2. Code that
    // needs the real extent has to ask true_rect, which gives the full 40 by 20.
    EXPECT_EQ(stretched.primitives[0].x_scale, 2);
    EXPECT_EQ(stretched.primitives[0].true_rect(), Rect(0, 0, 40, 20));
}

TEST(PathCoverage, StrokesReduceToStrokedPrimitivesOrStrokes) {
    Owned rect(QXPathMakeRect(GXRect(0, 0, 30, 40), nullptr));
    Owned thin(stroked(rect, 1, kQXLineCapButt, kQXLineJoinRound));
    Owned thick(stroked(rect, 2, kQXLineCapButt, kQXLineJoinRound));
    Owned none(stroked(rect, 0, kQXLineCapButt, kQXLineJoinRound));
    // The three differ only in width. At 1 the rectangle still becomes a stroked primitive, at 2
    // it stays a stroke, and at 0 it becomes one primitive of the empty kind, so the visitor hears
    // something even when nothing is to be drawn.
    Heard a = simplify(thin), b = simplify(thick), c = simplify(none);
    ASSERT_EQ(a.primitives.size(), 1u);
    EXPECT_EQ(a.primitives[0].line_width, 1);
    EXPECT_TRUE(b.primitives.empty());
    ASSERT_EQ(b.strokes.size(), 1u); // round joins round a thick rectangle's corners
    EXPECT_EQ(b.strokes[0].join, QX::LineJoin::round);
    ASSERT_EQ(c.primitives.size(), 1u);
    EXPECT_EQ(c.primitives[0].kind, Primitive::empty);

    // Two points stroked with square caps under a uniform scale of 2: a square line of width 6.
    Owned segment(line(1, 2, 11, 2));
    Owned square(stroked(segment, 3, kQXLineCapSquare, kQXLineJoinMiter));
    const AffineTransform twice{2, 0, 0, 2, 0, 0};
    // The transform acts on the stroked path as a whole, so the width grows with the points: 3
    // becomes 6, and the start (1, 2) becomes (2, 4).
    Heard from_path = simplify(square, &twice);
    ASSERT_EQ(from_path.primitives.size(), 1u);
    EXPECT_EQ(from_path.primitives[0].kind, Primitive::square_line);
    EXPECT_EQ(from_path.primitives[0].line_width, 6);
    EXPECT_EQ(from_path.primitives[0].origin, (QX::Point2f{2, 4}));
    // A stroke coverage over the same points keeps its width: it is in the outer space.
    QX::Coverage::Stroke stroke;
    stroke.set_path(segment);
    stroke.source.line_width = 3;
    // The source keeps the address of the matrix, so the matrix has to outlive each call made on
    // this stroke below.
    stroke.source.transform = &twice;
    stroke.cap = QX::LineCap::square;
    Heard from_stroke;
    // The source is handed its own stroke because cap and join live on the stroke, while width,
    // dashes and transform live on the source.
    stroke.source.simplify(stroke, from_stroke);
    ASSERT_EQ(from_stroke.primitives.size(), 1u);
    EXPECT_EQ(from_stroke.primitives[0].kind, Primitive::square_line);
    EXPECT_EQ(from_stroke.primitives[0].line_width, 3);
    // Triangle caps have no primitive.
    Owned triangle(stroked(segment, 3, kQXLineCapOutwardsTriangle, kQXLineJoinMiter));
    EXPECT_TRUE(simplify(triangle, &twice).primitives.empty());
    stroke.cap = QX::LineCap::outwards_triangle;
    // A second visitor is needed, since from_stroke already holds the square line and would never
    // test as empty.
    Heard triangle_stroke;
    stroke.source.simplify(stroke, triangle_stroke);
    EXPECT_TRUE(triangle_stroke.primitives.empty());
}

TEST(PathCoverage, TheSwitchTurnsReductionOff) {
    {
        // The inner block ends this setting before the next one begins, so the two cases do not
        // overlap.
        qxtest::ScopedEnv off("QX_PATH_PRIMITIVES", "false");
        EXPECT_FALSE(QX::Coverage::read_path_primitives_switch());
    }
    // A null value stands for a variable that is not set, and then the reduction is on by default.
    qxtest::ScopedEnv absent("QX_PATH_PRIMITIVES", nullptr);
    EXPECT_TRUE(QX::Coverage::read_path_primitives_switch());
}

TEST(PathCoverage, BoundsAndInterpolation) {
    Owned circle(QXPathMakeEllipse(GXRect(0, 0, 20, 10), nullptr));
    QX::Coverage::Path plain(circle, nullptr, 0, false, 0);
    // The 20 by 10 ellipse doubles to 40 by 20 and then shifts by (1, 1).
    EXPECT_EQ(plain.bounds(AffineTransform{2, 0, 0, 2, 1, 1}), Rect(1, 1, 40, 20));
    QX::Coverage::Path outer(circle, nullptr, 3, false, 3);
    // In this mode the amount widens the bounds, and it is scaled like the path: 3 becomes 6 on
    // each side, so 40 by 20 turns into 52 by 32 starting at (-6, -6).
    EXPECT_EQ(outer.bounds(AffineTransform{2, 0, 0, 2, 0, 0}), Rect(-6, -6, 52, 32));
    // A coverage without a path gives the zero rectangle.
    EXPECT_EQ(QX::Coverage::Path().bounds(AffineTransform{}), Rect());

    Owned other(QXPathMakeEllipse(GXRect(0, 0, 30, 10), nullptr));
    QX::Coverage::Path b(other, nullptr, 0, false, 0), even_odd(other, nullptr, 0, true, 0);
    EXPECT_NE(plain.can_mix(b), Mixable::none);
    // The same shapes cannot be mixed when their fill rules differ, as there is no state between
    // the two rules.
    EXPECT_EQ(plain.can_mix(even_odd), Mixable::none);
    QX::Heap heap(nullptr, 0, 0);
    // The result replaces plain itself, so can_mix has to be asked first. Half way between widths
    // 20 and 30 is 25.
    plain.mix(0.5f, b, AffineTransform{}, AffineTransform{}, AffineTransform{}, heap);
    EXPECT_NEAR(plain.bounds(AffineTransform{}).size.x, 25, 1e-3);
}

TEST(PathCoverage, ArchiveAndDescription) {
    Owned rect(QXPathMakeRect(GXRect(1, 2, 3, 4), nullptr));
    const AffineTransform shift{1, 0, 0, 1, 5, 6};
    QX::Coverage::Path coverage(rect, &shift, 2.5f, true, 4);
    // The same bytes are read twice, by the engine's decoder here and by protoc at the end, so a
    // mistake shared by encoder and decoder can still show.
    const auto bytes = qxtest::message_bytes([&](QX::Encoder& e) { coverage.encode(e); });
    QX::Heap heap(nullptr, 0, 0);
    QX::Decoder decoder(bytes.data(), bytes.data() + bytes.size(), heap);
    QX::Coverage::Path back;
    back.decode(decoder);
    EXPECT_FALSE(decoder.error());
    // Stops the test on null, because the next check dereferences the pointer.
    ASSERT_NE(back.transform(), nullptr);
    EXPECT_EQ(*back.transform(), shift);
    EXPECT_TRUE(back.eo_fill());
    EXPECT_EQ(back.rendering_mode(), 4);
    EXPECT_EQ(back.amount(), 2.5f);
    EXPECT_TRUE(QXPathEqualToPath(back.path(), rect));

    // Without field 2 there is no transform; rendering mode 7 is ignored.
    const std::vector<uint8_t> bare = {0x0a, 0x00, 0x20, 0x07};
    QX::Decoder bare_decoder(bare.data(), bare.data() + bare.size(), heap);
    QX::Coverage::Path decoded;
    decoded.decode(bare_decoder);
    EXPECT_EQ(decoded.transform(), nullptr);
    EXPECT_EQ(decoded.rendering_mode(), 0);

    QX::SexpString sexp;
    QX::XML::print_attributes(sexp, coverage);
    EXPECT_NE(sexp.text().find("(transform \"translate(5, 6)\")"), std::string::npos) << sexp.text();
    EXPECT_NE(sexp.text().find("(eo-fill \"true\")"), std::string::npos) << sexp.text();
    EXPECT_NE(sexp.text().find("(signed-distance \"2.5\")"), std::string::npos) << sexp.text();

    // Skipping leaves the test at this point, so the protoc checks come last and the round trip
    // above runs on machines without the tool.
    if (!qxtest::have_protoc()) GTEST_SKIP() << "protoc is not installed";
    const auto text = qxtest::protoc_decode("PathCoverage", bytes);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("eo_fill: true"), std::string::npos) << *text;
    EXPECT_NE(text->find("rendering_mode: 4"), std::string::npos) << *text;
    EXPECT_NE(text->find("tx: 5"), std::string::npos) << *text;
    EXPECT_NE(text->find("amount: 2.5"), std::string::npos) << *text;
}

TEST(PathCoverage, FillsAndClipsLikeCairo) {
    // The five-pointed star crosses itself, so its middle is wound twice: filled under the
    // non-zero rule and a hole under even-odd. The cubic shape adds a curve and a second contour,
    // so using the wrong rule would differ by far more than the tolerance.
    Owned star(qxtest::stored({{kQXPathElementMoveTo, {32, 4}},
                               {kQXPathElementLineTo, {50, 60}},
                               {kQXPathElementLineTo, {4, 24}},
                               {kQXPathElementLineTo, {60, 24}},
                               {kQXPathElementLineTo, {14, 60}},
                               {kQXPathElementClose, {}},
                               {kQXPathElementMoveTo, {20, 40}},
                               {kQXPathElementCubeTo, {20, 10, 60, 10, 44, 44}},
                               {kQXPathElementClose, {}}}));
    for (bool even_odd : {false, true}) {
        const qxtest::Mask expected = qxtest::fill_path(star, 64, 64, even_odd);
        QX::Coverage::Path coverage(star, nullptr, 0, even_odd, 0);
        const qxtest::Mask filled =
            qxtest::engine_mask(64, 64, [&](QX::GXContext& c) { coverage.fill(c, qxtest::opaque_white()); });
        // The difference is a summed area, so 2.0 means two full pixels over the whole 64 by 64
        // picture, room for edge pixels that are antialiased differently.
        EXPECT_LT(qxtest::difference(filled, expected), 2.0) << even_odd;
        // Filling the whole surface through the clip leaves exactly the clip's own coverage in the
        // mask, so it can be held to the same reference as the fill.
        const qxtest::Mask clipped = qxtest::engine_mask(64, 64, [&](QX::GXContext& c) {
            coverage.clip(c);
            c.set_fill_color(qxtest::opaque_white());
            c.fill_rect(Rect(0, 0, 64, 64));
        });
        EXPECT_LT(qxtest::difference(clipped, expected), 2.0) << even_odd;
    }
    // Under its own transform.
    const AffineTransform half{0.5, 0, 0, 0.5, 0, 0};
    QX::Coverage::Path scaled(star, &half, 0, false, 0);
    const qxtest::Mask small =
        qxtest::engine_mask(64, 64, [&](QX::GXContext& c) { scaled.fill(c, qxtest::opaque_white()); });
    const qxtest::Mask reference = qxtest::render(64, 64, [&](cairo_t* cr) {
        // Cairo transforms points as they are added to the path, so the scale has to be set before
        // the sink maps the star.
        cairo_scale(cr, 0.5, 0.5);
        qxtest::CairoSink sink(cr);
        QX::Path::map(star, sink, nullptr);
        cairo_fill(cr);
    });
    EXPECT_LT(qxtest::difference(small, reference), 2.0);
}

// ---- strokeable paths ----

namespace {

// Sets only what the tests vary. Dashes, transform and miter limit keep their defaults, which the
// archive test relies on when it expects just two fields.
QX::Coverage::Stroke make_stroke(QXPath path, float width, QX::LineCap cap, QX::LineJoin join) {
    QX::Coverage::Stroke stroke;
    stroke.set_path(path);
    stroke.source.line_width = width;
    stroke.cap = cap;
    stroke.join = join;
    return stroke;
}

} // namespace

TEST(StrokeCoverage, EmptyPathsCoverNothing) {
    QX::Coverage::Stroke stroke;
    // A real width makes sure that the missing path, not a zero width, is what leaves nothing to
    // cover.
    stroke.source.line_width = 4;
    EXPECT_EQ(stroke.bounds(AffineTransform{}), Rect());
    // Counts each kind of event alike, so even a lone moveto or closepath from an empty stroke
    // fails the test.
    struct Count final : QX::Stroke::LineConsumer<QX::Stroke::Point> {
        int events = 0;
        void closepath(QX::LineJoin) override { ++events; }
        void moveto(QX::Point2f, const QX::Stroke::Point&) override { ++events; }
        void lineto(QX::Point2f, const QX::Stroke::Point&, QX::LineJoin) override { ++events; }
        void skipto(QX::Point2f, const QX::Stroke::Point&) override { ++events; }
        void tangent(QX::Point2f, QX::Stroke::Tangent) override { ++events; }
    } count;
    // The infinite rectangle rules out culling as the reason for hearing no events.
    stroke.generate(count, {0, 0}, QX::RenderParams{}, AffineTransform{}, Rect::infinite());
    EXPECT_EQ(count.events, 0);
    // An empty stroke has to clip everything away. If clip simply returned without touching the
    // context, the fill below would cover all 256 pixels.
    const qxtest::Mask clipped = qxtest::engine_mask(16, 16, [&](QX::GXContext& c) {
        stroke.source.clip(stroke, c);
        c.set_fill_color(qxtest::opaque_white());
        c.fill_rect(Rect(0, 0, 16, 16));
    });
    EXPECT_EQ(qxtest::coverage(clipped), 0);
    const qxtest::Mask filled =
        qxtest::engine_mask(16, 16, [&](QX::GXContext& c) { stroke.source.fill(stroke, c, qxtest::opaque_white()); });
    EXPECT_EQ(qxtest::coverage(filled), 0);
}

TEST(StrokeCoverage, ArchiveDefaultsAndHostileValues) {
    Owned segment(line(0, 0, 10, 0));
    QX::Coverage::Stroke plain = make_stroke(segment, 2, QX::LineCap::butt, QX::LineJoin::miter);
    const auto bytes = qxtest::message_bytes([&](QX::Encoder& e) { plain.source.encode(plain, e); });
    // Only the path (field 1) and the width (field 3).
    std::vector<uint32_t> fields;
    // Walks the message by its tags alone, without the stroke decoder. The payload of each field
    // has to be skipped, or the next read would take its bytes for a tag.
    QX::ProtobufDecoder reader(bytes.data(), bytes.data() + bytes.size());
    while (const auto field = reader.next_field()) {
        fields.push_back(QX::ProtobufDecoder::field_number(field));
        reader.skip_field(field);
    }
    // Butt caps and miter joins are left out as defaults, so a message without those fields has to
    // be read as meaning them.
    EXPECT_EQ(fields, (std::vector<uint32_t>{1, 3}));

    QX::Coverage::Stroke dashed = make_stroke(segment, 2, QX::LineCap::round, QX::LineJoin::bevel);
    const float pattern[] = {4, 2};
    // The source holds a pointer and a count, not a copy, so the pattern array has to live as long
    // as dashed is encoded or described.
    dashed.source.dashes = pattern;
    dashed.source.dash_count = 2;
    dashed.source.dash_phase = 1;
    dashed.miter_limit = 4;
    const auto dashed_bytes = qxtest::message_bytes([&](QX::Encoder& e) { dashed.source.encode(dashed, e); });
    QX::Heap heap(nullptr, 0, 0);
    QX::Decoder decoder(dashed_bytes.data(), dashed_bytes.data() + dashed_bytes.size(), heap);
    QX::Coverage::Stroke back;
    back.source.decode(back, decoder);
    EXPECT_FALSE(decoder.error());
    EXPECT_EQ(back.cap, QX::LineCap::round);
    EXPECT_EQ(back.join, QX::LineJoin::bevel);
    EXPECT_EQ(back.miter_limit, 4);
    // The count is settled first, since the next line indexes the decoded dashes.
    ASSERT_EQ(back.source.dash_count, 2u);
    EXPECT_EQ(back.source.dashes[0], 4);
    EXPECT_EQ(back.source.dash_phase, 1);

    // Odd dash counts set the decoder's error and keep no dashes; cap 9 and join 7 are round.
    const std::vector<uint8_t> hostile = {0x0a, 0x00, 0x20, 0x09, 0x28, 0x07, 0x42, 0x0c, 0,    0,
                                          0x80, 0x3f, 0,    0,    0,    0x40, 0,    0,    0x40, 0x40};
    QX::Decoder bad(hostile.data(), hostile.data() + hostile.size(), heap);
    QX::Coverage::Stroke odd;
    odd.source.decode(odd, bad);
    EXPECT_TRUE(bad.error());
    EXPECT_EQ(odd.source.dash_count, 0u);
    EXPECT_EQ(odd.cap, QX::LineCap::round);
    EXPECT_EQ(odd.join, QX::LineJoin::round);

    QX::SexpString sexp;
    // The printer calls attributes with the element alone, while the source also needs its stroke.
    // This adapter supplies it, and holds a reference, so the stroke must outlive it.
    struct Describe {
        const QX::Coverage::Stroke& s;
        void attributes(QX::XML::Element& e) const { s.source.attributes(s, e); }
    } describe{dashed};
    QX::XML::print_attributes(sexp, describe);
    for (const char* token :
         {"(line-width \"2\")", "(line-cap \"round\")", "(line-join \"bevel\")", "(miter-limit \"4\")"})
        EXPECT_NE(sexp.text().find(token), std::string::npos) << sexp.text();
    // Searched as one string, so the phase has to follow directly after the dashes, unlike the
    // tokens above, which may come in any order.
    EXPECT_NE(sexp.text().find("(dash \"4 2\") (dash-phase \"1\")"), std::string::npos) << sexp.text();

    if (!qxtest::have_protoc()) GTEST_SKIP() << "protoc is not installed";
    const auto text = qxtest::protoc_decode("StrokeCoverage", dashed_bytes);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("cap: 1"), std::string::npos) << *text;
    EXPECT_NE(text->find("dash: 4"), std::string::npos) << *text;
    EXPECT_NE(text->find("dash_phase: 1"), std::string::npos) << *text;
}

TEST(StrokeCoverage, MixAndBounds) {
    Owned segment(line(0, 0, 10, 0));
    QX::Coverage::Stroke a = make_stroke(segment, 2, QX::LineCap::butt, QX::LineJoin::miter);
    QX::Coverage::Stroke b = make_stroke(segment, 4, QX::LineCap::butt, QX::LineJoin::miter);
    EXPECT_EQ(a.source.can_mix(b.source), Mixable::still);
    // Half the width lies on each side of the line, so y runs from -1 to 1, and butt caps add
    // nothing to its length of 10.
    EXPECT_EQ(a.bounds(AffineTransform{}), Rect(0, -1, 10, 2));
    QX::Heap heap(nullptr, 0, 0);
    a.source.mix(heap, b.source, 0.5f, AffineTransform{}, AffineTransform{}, AffineTransform{});
    // Half way between widths 2 and 4, written into a.
    EXPECT_EQ(a.source.line_width, 3);
}

TEST(StrokeCoverage, FillsLikeCairoWithEngineOutlinesForTriangleCaps) {
    // An arch that ends in a sharp turn and a short line, so one path shows a curve, a join and
    // two caps.
    Owned curve(qxtest::stored({{kQXPathElementMoveTo, {8, 50}},
                                {kQXPathElementCubeTo, {8, 0, 56, 0, 56, 50}},
                                {kQXPathElementLineTo, {30, 56}}}));
    // Each row pairs the engine's cap and join with Cairo's equivalents, so both sides draw the
    // same style.
    struct Case {
        QX::LineCap cap;
        QX::LineJoin join;
        cairo_line_cap_t cairo_cap;
        cairo_line_join_t cairo_join;
    } cases[] = {
        {QX::LineCap::square, QX::LineJoin::miter, CAIRO_LINE_CAP_SQUARE, CAIRO_LINE_JOIN_MITER},
        {QX::LineCap::round, QX::LineJoin::round, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_JOIN_ROUND},
        {QX::LineCap::butt, QX::LineJoin::bevel, CAIRO_LINE_CAP_BUTT, CAIRO_LINE_JOIN_BEVEL},
    };
    for (const auto& c : cases) {
        QX::Coverage::Stroke stroke = make_stroke(curve, 5, c.cap, c.join);
        const qxtest::Mask engine = qxtest::engine_mask(64, 64, [&](QX::GXContext& ctx) {
            stroke.source.fill(stroke, ctx, qxtest::opaque_white());
        });
        const qxtest::Mask reference = qxtest::render(64, 64, [&](cairo_t* cr) {
            qxtest::CairoSink sink(cr);
            QX::Path::map(curve, sink, nullptr);
            cairo_set_line_width(cr, 5);
            cairo_set_line_cap(cr, c.cairo_cap);
            cairo_set_line_join(cr, c.cairo_join);
            cairo_stroke(cr);
        });
        EXPECT_LT(qxtest::difference(engine, reference), 4.0) << int(c.cap);
        const qxtest::Mask clipped = qxtest::engine_mask(64, 64, [&](QX::GXContext& ctx) {
            stroke.source.clip(stroke, ctx);
            ctx.set_fill_color(qxtest::opaque_white());
            ctx.fill_rect(Rect(0, 0, 64, 64));
        });
        // Clipping goes through the platform's stroke outline, flattened a little coarser.
        EXPECT_LT(qxtest::difference(clipped, reference), 6.0) << int(c.cap);
        // The stroke's bounds hold every pixel it covers.
        const Rect bounds = stroke.bounds(AffineTransform{});
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                // Passes over nearly clear pixels, whose faint alpha may be only rounding at the
                // edge.
                if (engine.at(x, y) <= 8) continue;
                // Pixel x spans x to x + 1, so it need only touch the bounds: with a left edge at
                // 5.5, pixel 5 passes and pixel 4 fails.
                ASSERT_TRUE(x + 1 >= bounds.origin.x && x <= bounds.origin.x + bounds.size.x &&
                            y + 1 >= bounds.origin.y && y <= bounds.origin.y + bounds.size.y);
            }
    }
    // An inwards-triangle cap is filled as the engine's outline: a square end with a notch,
    // so it covers more than a butt end and less than a square one.
    auto area = [&](QX::LineCap cap) {
        // Path, width and join are fixed, so areas differ only through the caps. A square cap adds
        // 2.5 by 5 at each end, about 25 pixels in all over butt, and the margins of 5 keep the
        // notched result clearly between the two.
        QX::Coverage::Stroke s = make_stroke(curve, 5, cap, QX::LineJoin::miter);
        return qxtest::coverage(
            qxtest::engine_mask(64, 64, [&](QX::GXContext& ctx) { s.source.fill(s, ctx, qxtest::opaque_white()); }));
    };
    const double notched = area(QX::LineCap::inwards_triangle);
    EXPECT_GT(notched, area(QX::LineCap::butt) + 5);
    EXPECT_LT(notched, area(QX::LineCap::square) - 5);
}
