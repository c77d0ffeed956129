// Primitive coverage: its geometry queries, shadows, interpolation, archive message,
// description, GPU set-up and its drawing on a 2-D context against Cairo's masks.

#include "CoverageTestSupport.h"
#include "PrimitiveShapes.h"

#include "coverage/Primitive.h"
#include "gpu/Recording.h"
#include "xml/XMLDocument.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

using QX::AffineTransform;
using QX::Mixable;
using QX::Rect;
using QX::Coverage::Primitive;
using qxtest::make_primitive;

namespace {

// Encodes p into a message and decodes those bytes into a default primitive, so a test can compare
// what survives the archive. The decoder is given bare pointers into bytes, which therefore has to
// stay alive until decode returns.
Primitive round_trip(const Primitive& p) {
    const std::vector<uint8_t> bytes = qxtest::message_bytes([&](QX::Encoder& e) { p.encode(e); });
    QX::ProtobufDecoder decoder(bytes.data(), bytes.data() + bytes.size());
    Primitive out;
    out.decode(decoder);
    return out;
}

// Returns the attribute text that the XML printer writes for p, gathered in an s-expression string
// so that a test can compare it whole.
std::string attributes(const Primitive& p) {
    QX::SexpString sexp;
    QX::XML::print_attributes(sexp, p);
    return sexp.text();
}

// The default transform. With it the expected bounds and shadow sizes below can be written in the
// primitive's own coordinates.
const AffineTransform identity_ctm;

} // namespace

TEST(PrimitiveCoverage, BoundsAndQueries) {
    // The cases give kind, origin, size, then radius and line width. A negative size is turned
    // round: origin 11, 22 with size -10, -20 gives 1, 2, 10, 20. A line width of 2 pushes each
    // side of the rectangle out by 1. For a line the size is the step to its far end, and a square
    // cap pushes the bounds out by half the width times the square root of two, 1.414 here, so the
    // width is 10 + 2.828. A butt line of no length has empty bounds.
    struct Case {
        Primitive p;
        Rect bounds;
    } cases[] = {
        {make_primitive(Primitive::rect, 1, 2, 10, 20), Rect(1, 2, 10, 20)},
        {make_primitive(Primitive::rect, 11, 22, -10, -20), Rect(1, 2, 10, 20)},
        {make_primitive(Primitive::rect, 0, 0, 10, 10, 0, 2), Rect(-1, -1, 12, 12)},
        {make_primitive(Primitive::square_line, 0, 0, 10, 0, 0, 2),
         Rect(-1.4142135f, -1.4142135f, 12.828427f, 2.828427f)},
        {make_primitive(Primitive::butt_line, 5, 5, 0, 0, 0, 2), Rect()},
        {make_primitive(Primitive::empty, 0, 0, 10, 10), Rect()},
    };
    for (const auto& c : cases) {
        // The square line's outset is irrational, so the bounds are compared within a tolerance
        // instead of exactly.
        const Rect b = c.p.bounds(identity_ctm);
        EXPECT_NEAR(b.origin.x, c.bounds.origin.x, 1e-5);
        EXPECT_NEAR(b.origin.y, c.bounds.origin.y, 1e-5);
        EXPECT_NEAR(b.size.x, c.bounds.size.x, 1e-5);
        EXPECT_NEAR(b.size.y, c.bounds.size.y, 1e-5);
    }
    // A blur spreads past the shape, and the bounds have to hold the spread: an amount of 2 pushes
    // each side out by 5.6, which is 2.8 times the amount, and the 10-unit side grows to 10 + 2 *
    // 5.6 = 21.2.
    Primitive blurred = make_primitive(Primitive::rect, 0, 0, 10, 10);
    blurred.amount = 2;
    blurred.flags = Primitive::flag_blur;
    EXPECT_EQ(blurred.bounds(identity_ctm), Rect(-5.6f, -5.6f, 21.2f, 21.2f));
    EXPECT_TRUE(make_primitive(Primitive::infinite, 0, 0, 0, 0).bounds(identity_ctm).is_infinite());

    // Pixel-aligned under an axis-aligned transform; not once shifted, rotated or rounded.
    EXPECT_TRUE(make_primitive(Primitive::rect, 1, 2, 10, 20).rectangular(identity_ctm));
    // The left edge at 1.2 falls inside a pixel column, so the column would be partly covered.
    EXPECT_FALSE(make_primitive(Primitive::rect, 1.2f, 2, 10, 20).rectangular(identity_ctm));
    EXPECT_FALSE(make_primitive(Primitive::rect, 1, 2, 10, 20).rectangular({0.8, 0.6, -0.6, 0.8, 0, 0}));
    EXPECT_FALSE(make_primitive(Primitive::round_rect, 1, 2, 10, 20, 3).rectangular(identity_ctm));

    // The corners take up the 10 by 10 squares at each end. The first rectangle starts at x = 20
    // and ends at 80, so it never meets them. The second has a corner at (1, 1), about 12.7 from
    // the corner arc's centre at (10, 10) and so outside its radius of 10.
    const Primitive rounded = make_primitive(Primitive::round_rect, 0, 0, 100, 50, 10);
    EXPECT_TRUE(rounded.contains(Rect(20, 5, 60, 40), identity_ctm)); // clear of the corners
    EXPECT_FALSE(rounded.contains(Rect(1, 1, 98, 48), identity_ctm)); // reaches into them
    // The same rectangle that failed against the rounded shape fits here, so it was the corners
    // alone that ruled it out.
    EXPECT_TRUE(make_primitive(Primitive::rect, 0, 0, 100, 50).contains(Rect(1, 1, 98, 48), identity_ctm));
}

TEST(PrimitiveCoverage, ShadowsAndInterpolation) {
    Primitive out;
    // make_shadow changes alpha through the reference, so it starts at 1 for the factor to be read
    // straight from the result.
    float alpha = 1;
    // The shape is only 4 wide against a blur of 10. The shadow becomes a blurred rounded
    // rectangle with radii of 20, twice the blur, and its narrowness is made up for in alpha,
    // which drops to 4 / 20 = 0.2.
    ASSERT_TRUE(make_primitive(Primitive::rect, 0, 0, 4, 100, 10).make_shadow(identity_ctm, 10, alpha, false, out));
    EXPECT_EQ(out.kind, Primitive::round_rect);
    EXPECT_EQ(out.radii[0], 20);
    EXPECT_TRUE(out.blurred());
    EXPECT_EQ(out.amount, 10);
    EXPECT_FLOAT_EQ(alpha, 4.0f / 20);
    // A stroked rectangle has no such shadow primitive, and the false return tells the caller so.
    // The alpha and out left by this call are not looked at.
    EXPECT_FALSE(make_primitive(Primitive::rect, 0, 0, 4, 4, 0, 1).make_shadow(identity_ctm, 10, alpha, false, out));
    float unused = 1;
    // With the fourth argument true, the shadow of an empty primitive is infinite, and the call
    // succeeds even though the shape itself covers nothing.
    ASSERT_TRUE(make_primitive(Primitive::empty, 0, 0, 0, 0).make_shadow(identity_ctm, 3, unused, true, out));
    EXPECT_EQ(out.kind, Primitive::infinite);

    // Pairs of primitives and the answer can_mix should give. A change of origin alone can be
    // mixed, identical primitives are equal, a rectangle and a rounded one of the same frame are
    // still, and the round and continuous corner styles do not mix at all.
    struct Case {
        Primitive a, b;
        Mixable expected;
    } cases[] = {
        {make_primitive(Primitive::rect, 0, 0, 10, 10), make_primitive(Primitive::round_rect, 0, 0, 10, 10, 5),
         Mixable::still},
        {make_primitive(Primitive::rect, 0, 0, 10, 10), make_primitive(Primitive::rect, 0, 0, 10, 10), Mixable::equal},
        {make_primitive(Primitive::rect, 0, 0, 10, 10), make_primitive(Primitive::rect, 1, 0, 10, 10),
         Mixable::mixable},
        {make_primitive(Primitive::round_rect, 0, 0, 10, 10, 2),
         make_primitive(Primitive::continuous_rect, 0, 0, 10, 10, 2), Mixable::none},
    };
    for (const auto& c : cases) EXPECT_EQ(c.a.can_mix(c.b), c.expected);
    Primitive a = make_primitive(Primitive::rect, 0, 0, 10, 10), b = a;
    // Only the amount differs here, and that is enough to turn an equal pair into a still one.
    b.amount = 4;
    EXPECT_EQ(a.can_mix(b), Mixable::still);
    Primitive m = make_primitive(Primitive::rect, 0, 0, 10, 10);
    // Halfway between the two, each value is the mean: origin 0 and 10 give 5, widths 10 and 20
    // give 15, radii 0 and 4 give 2. The kind has to become the rounded one, as a plain rectangle
    // could not show the radius of 2.
    m.mix(0.5f, make_primitive(Primitive::round_rect, 10, 0, 20, 10, 4));
    EXPECT_EQ(m.kind, Primitive::round_rect);
    EXPECT_EQ(m.origin.x, 5);
    EXPECT_EQ(m.size.x, 15);
    EXPECT_EQ(m.radii[0], 2);
}

TEST(PrimitiveCoverage, ArchiveRoundTripsAndReadsWithProtoc) {
    // A continuous corner's radius is held multiplied by continuous_extent, while the message
    // carries the plain radius: protoc shows 10 for this primitive further down.
    Primitive continuous = make_primitive(Primitive::continuous_rect, 0, 0, 40, 40, 10 * Primitive::continuous_extent);
    const Primitive back = round_trip(continuous);
    EXPECT_FLOAT_EQ(back.radii[0], 12.75f);
    EXPECT_EQ(back.kind, Primitive::continuous_rect);

    // An inverse empty primitive (kind 0, field 9 set) decodes as infinite, not inverse.
    const std::vector<uint8_t> inverse_empty = {0x08, 0x00, 0x48, 0x01};
    QX::ProtobufDecoder inverse_decoder(inverse_empty.data(), inverse_empty.data() + inverse_empty.size());
    Primitive decoded;
    decoded.decode(inverse_decoder);
    EXPECT_EQ(decoded.kind, Primitive::infinite);
    // The flag has to go when the kind changes. An infinite primitive still marked inverse would
    // mean the complement of everything, which is nothing.
    EXPECT_FALSE(decoded.inverse());

    Primitive full = make_primitive(Primitive::round_rect, 1, 2, 30, 40, 0);
    // Four different radii keep the message from falling back on one shared radius, and the last
    // one returning as 4 shows that it kept its own place.
    full.radii[0] = 1, full.radii[1] = 2, full.radii[2] = 3, full.radii[3] = 4;
    full.x_scale = 2;
    full.line_width = 3;
    full.amount = 5;
    // Two flags are set together so that the comparison of the whole flags word below also catches
    // one being lost or an extra one appearing.
    full.flags = Primitive::flag_blur | Primitive::flag_shape_is_alpha;
    const Primitive again = round_trip(full);
    EXPECT_EQ(again.x_scale, 2);
    EXPECT_EQ(again.radii[3], 4);
    EXPECT_TRUE(again.blurred());
    EXPECT_EQ(again.flags, full.flags);

    // Skipping returns from the test at this point, so the checks that need protoc come last and
    // the round trips above still run without it.
    if (!qxtest::have_protoc()) GTEST_SKIP() << "protoc is not installed";
    const auto text = qxtest::protoc_decode("PrimitiveCoverage",
                                            qxtest::message_bytes([&](QX::Encoder& e) { continuous.encode(e); }));
    // The text is read through the result from here on, so a failed protoc run has to stop the
    // test first.
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("kind: 4"), std::string::npos) << *text;
    EXPECT_NE(text->find("radius: 10"), std::string::npos) << *text;
    EXPECT_NE(text->find("z: 40"), std::string::npos) << *text;
    // For a primitive with the blur flag, the amount of 5 shows up in the message under the name
    // blur.
    const auto blurred =
        qxtest::protoc_decode("PrimitiveCoverage", qxtest::message_bytes([&](QX::Encoder& e) { full.encode(e); }));
    ASSERT_TRUE(blurred);
    EXPECT_NE(blurred->find("blur: 5"), std::string::npos) << *blurred;
    EXPECT_NE(blurred->find("shape_is_alpha: true"), std::string::npos) << *blurred;
}

TEST(PrimitiveCoverage, DecodingIgnoresOutOfRangeValues) {
    // kind 9 and rendering mode 7 are ignored; an unknown field is skipped.
    const std::vector<uint8_t> bytes = {0x08, 0x09, 0x40, 0x07, 0xa8, 0x01, 0x05};
    QX::ProtobufDecoder decoder(bytes.data(), bytes.data() + bytes.size());
    Primitive p;
    p.decode(decoder);
    // The rejected values leave the fields as they were in a default primitive, a rectangle in
    // mode 0. They do not count as a decoding error either, so the rest of a message can still be
    // read.
    EXPECT_EQ(p.kind, Primitive::rect);
    EXPECT_EQ(p.rendering_mode, 0);
    EXPECT_FALSE(decoder.error());
}

TEST(PrimitiveCoverage, Descriptions) {
    // An ellipse with equal sides is described as a circle by its centre, not its origin: 0 + 10 /
    // 2 gives "5 5".
    Primitive circle = make_primitive(Primitive::ellipse, 0, 0, 10, 10, 5);
    // The description divides the extent factor back out, so the text gives a corner radius of 10.
    Primitive continuous = make_primitive(Primitive::continuous_rect, 0, 0, 40, 20, 10 * Primitive::continuous_extent);
    // A line is stored as origin and step but printed as two end points: (1, 2) and (1 + 3, 2 + 4)
    // give "1 2 4 6".
    Primitive line = make_primitive(Primitive::round_line, 1, 2, 3, 4, 0, 2);
    Primitive soft = make_primitive(Primitive::rect, 0, 0, 5, 5);
    // The rendering mode decides the name under which the amount is printed. Mode 3 gives
    // outer-distance.
    soft.set_rendering_mode(3);
    soft.amount = 2;
    EXPECT_EQ(attributes(circle), "(circle \"5 5\") (radius \"5\")");
    EXPECT_EQ(attributes(continuous), "(corner-style \"continuous\") (corner-radius \"10\") (rect \"0 0 40 20\")");
    EXPECT_EQ(attributes(line), "(stroked-line \"1 2 4 6\") (line-cap \"round\") (line-width \"2\")");
    EXPECT_EQ(attributes(soft), "(rect \"0 0 5 5\") (outer-distance \"2\")");
}

TEST(PrimitiveCoverage, GPUSetUpPicksTheShaderType) {
    QX::Device device;
    QX::RecordingFrame frame(device);
    QX::RecordingPass pass(frame);
    pass.bounds = QX::Bounds(0, 0, 200, 200);
    // Two units of normalised space, from -1 to 1, spread over the pass's 200 pixels.
    pass.device_scale[0] = 2.0f / 200;
    pass.device_scale[1] = 2.0f / 200;
    const uint8_t normal = 2; // source-over: outside pixels may be left alone
    // Each primitive with the blend mode it is drawn under, whether set_globals asks for a draw,
    // and the shader type it picks. The blend matters when the shape covers nothing: the butt line
    // of no length is dropped under source-over, but clip copy must still write the pixels outside
    // the shape, so it is drawn with type_nothing. A round line of no length keeps its caps and is
    // drawn as a dot.
    struct Case {
        Primitive p;
        uint8_t blend;
        bool draws;
        uint8_t type;
    } cases[] = {
        {make_primitive(Primitive::rect, 10, 10, 50, 50), normal, true, QX::Shader::type_solid},
        {make_primitive(Primitive::rect, 10.01f, 10, 50, 50), normal, true, QX::Shader::type_rect},
        {make_primitive(Primitive::rect, 10.5f, 10, 1, 50), normal, true, QX::Shader::type_thin_rect},
        {make_primitive(Primitive::round_rect, 10, 10, 50, 50, 5), normal, true, QX::Shader::type_round_rect},
        {make_primitive(Primitive::ellipse, 10, 10, 50, 50, 25), normal, true, QX::Shader::type_ellipse},
        {make_primitive(Primitive::butt_line, 10, 10, 0, 0, 0, 4), normal, false, 0},
        {make_primitive(Primitive::round_line, 10, 10, 0, 0, 0, 4), normal, true, QX::Shader::type_round_rect},
        {make_primitive(Primitive::butt_line, 10, 10, 0, 0, 0, 4), 19 /* clip copy */, true, QX::Shader::type_nothing},
        {make_primitive(Primitive::empty, 0, 0, 0, 0), normal, false, 0},
        {make_primitive(Primitive::infinite, 0, 0, 0, 0), normal, true, QX::Shader::type_solid},
    };
    for (const auto& c : cases) {
        QX::Shader::PrimitiveGlobals globals;
        // A value that none of the cases expects, so a type that was never written fails the
        // comparison.
        uint8_t type = 255;
        Primitive::Mesh mesh;
        QX::Bounds bounds;
        EXPECT_EQ(c.p.set_globals(globals, pass, identity_ctm, c.blend, type, mesh, &bounds), c.draws)
            << int(c.p.kind) << " " << c.p.origin.x << " blend " << int(c.blend);
        // When there is nothing to draw the type has no meaning, so it is left unchecked.
        if (c.draws) {
            EXPECT_EQ(type, c.type) << int(c.p.kind) << " " << c.p.origin.x;
        }
    }
    // The solid rectangle's plane covers exactly its pixels in normalised coordinates.
    QX::Shader::PrimitiveGlobals g;
    uint8_t type;
    Primitive::Mesh mesh;
    QX::Bounds bounds;
    // The rectangle spans pixels 100 to 200 of 200. Its left edge lands at 100 * 2 / 200 - 1 = 0
    // and its width at 100 * 2 / 200 = 1. The y axis runs the other way in normalised space, which
    // makes the height -1.
    ASSERT_TRUE(make_primitive(Primitive::rect, 100, 100, 100, 100)
                    .set_globals(g, pass, identity_ctm, normal, type, mesh, &bounds));
    EXPECT_NEAR(g.origin[0], 0, 1e-6);
    EXPECT_NEAR(g.origin[1], 0, 1e-6);
    EXPECT_FLOAT_EQ(g.axis_x[0], 1);
    EXPECT_FLOAT_EQ(g.axis_y[1], -1);
    EXPECT_EQ(bounds, QX::Bounds(100, 100, 100, 100));
    // A large rounded rectangle uses the frame mesh with its interior.
    ASSERT_TRUE(make_primitive(Primitive::round_rect, 10, 10, 150, 150, 8)
                    .set_globals(g, pass, identity_ctm, normal, type, mesh, &bounds));
    EXPECT_EQ(mesh.coverage.offset, device.frame_region().offset);
    EXPECT_NE(mesh.interior.buffer, nullptr);

    // set_coverage_state adds its bits to a state that already holds a shader type, so it starts
    // from 3 to show that the low bits are kept. The rendering mode, also 3, goes in four bits
    // higher.
    QX::Shader::PrimitiveCoverageState state = 3;
    Primitive outer = make_primitive(Primitive::rect, 0, 0, 5, 5);
    outer.set_rendering_mode(3);
    outer.amount = 2;
    outer.set_coverage_state(state);
    EXPECT_EQ(state, 3u | (3u << 4) | (1u << 7) | (1u << 8));
}

TEST(PrimitiveCoverage, FillsAndClipsLikeCairo) {
    // Each shape is drawn by the engine and, through reference, by Cairo straight onto a mask of
    // the same size. The two descriptions must name the same geometry, so a change to one needs
    // the same change in the other.
    struct Case {
        const char* name;
        Primitive p;
        std::function<void(cairo_t*)> reference;
        // The filled mask's largest total difference from the reference, in pixels.
        double filled_within = 2.0;
    } cases[] = {
        {"rect", make_primitive(Primitive::rect, 10.5f, 12.25f, 40, 30),
         [](cairo_t* cr) {
             cairo_rectangle(cr, 10.5, 12.25, 40, 30);
             cairo_fill(cr);
         }},
        {"circle", make_primitive(Primitive::ellipse, 10, 10, 40, 40, 20),
         [](cairo_t* cr) {
             // The ellipse's frame starts at 10 and is 40 wide, so the matching arc has its centre
             // at 10 + 20 = 30 and a radius of 20.
             cairo_arc(cr, 30, 30, 20, 0, 2 * M_PI);
             cairo_fill(cr);
         }},
        {"stroked circle", make_primitive(Primitive::ellipse, 10, 10, 40, 40, 20, 4),
         [](cairo_t* cr) {
             cairo_arc(cr, 30, 30, 20, 0, 2 * M_PI);
             cairo_set_line_width(cr, 4);
             cairo_stroke(cr);
         },
         // The engine strokes the circle as a polygon a hundredth of a pixel from it, the
         // reference the arc flattened a tenth of a pixel inside it: three pixels' worth
         // apart along both edges of the stroke.
         4.0},
        {"square line", make_primitive(Primitive::square_line, 10, 10, 40, 30, 0, 6),
         [](cairo_t* cr) {
             cairo_move_to(cr, 10, 10);
             // The line's size is a step from its origin: (10 + 40, 10 + 30) is the end point (50,
             // 40).
             cairo_line_to(cr, 50, 40);
             cairo_set_line_width(cr, 6);
             cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
             cairo_stroke(cr);
         }},
    };
    for (const auto& c : cases) {
        const qxtest::Mask expected = qxtest::render(64, 64, c.reference);
        const qxtest::Mask filled =
            qxtest::engine_mask(64, 64, [&](QX::GXContext& context) { c.p.fill(context, qxtest::opaque_white()); });
        EXPECT_LT(qxtest::difference(filled, expected), c.filled_within) << c.name;
        // Here the shape acts only as a clip. The fill covers the whole mask, so what appears is
        // the clip's own coverage, which can be held to the same reference.
        const qxtest::Mask clipped = qxtest::engine_mask(64, 64, [&](QX::GXContext& context) {
            c.p.clip(context);
            context.set_fill_color(qxtest::opaque_white());
            context.fill_rect(Rect(0, 0, 64, 64));
        });
        // Clipping goes through the platform's stroke outline, flattened a little coarser.
        EXPECT_LT(qxtest::difference(clipped, expected), 5.0) << c.name << " clipped";
    }
    // Empty clips everything away; infinite fills the whole clip.
    const qxtest::Mask nothing = qxtest::engine_mask(16, 16, [](QX::GXContext& context) {
        // An empty primitive has to set a clip that lets nothing through. Were it passed over as
        // having no path, the fill below would cover all 256 pixels.
        make_primitive(Primitive::empty, 0, 0, 0, 0).clip(context);
        context.set_fill_color(qxtest::opaque_white());
        context.fill_rect(Rect(0, 0, 16, 16));
    });
    EXPECT_EQ(qxtest::coverage(nothing), 0);
    const qxtest::Mask everything = qxtest::engine_mask(16, 16, [](QX::GXContext& context) {
        make_primitive(Primitive::infinite, 0, 0, 0, 0).fill(context, qxtest::opaque_white());
    });
    EXPECT_NEAR(qxtest::coverage(everything), 256, 1e-6);
}

TEST(PrimitiveCoverage, AliasedAndBlurredMasks) {
    // The origin at 10.3 puts the edge inside pixels, where antialiasing would leave values
    // between 0 and 255.
    Primitive aliased = make_primitive(Primitive::ellipse, 10.3f, 10.3f, 30, 30, 15);
    aliased.set_rendering_mode(1);
    const qxtest::Mask hard =
        qxtest::engine_mask(64, 64, [&](QX::GXContext& context) { aliased.fill(context, qxtest::opaque_white()); });
    for (uint8_t v : hard.alpha) EXPECT_TRUE(v == 0 || v == 255);
    // The circle's area is about 707 pixels. The wide tolerance allows for whole pixels being
    // taken or dropped along its edge of about 94 pixels.
    EXPECT_NEAR(qxtest::coverage(hard), M_PI * 15 * 15, 40);

    // By the bounds rule tested above, a blur of 3 reaches 2.8 * 3 = 8.4 pixels, from 11.6 to
    // 52.4. The mask of 64 holds all of it, so no coverage is cut off before the area is summed.
    Primitive blurred = make_primitive(Primitive::rect, 20, 20, 24, 24);
    blurred.flags = Primitive::flag_blur;
    blurred.amount = 3;
    const qxtest::Mask soft =
        qxtest::engine_mask(64, 64, [&](QX::GXContext& context) { blurred.fill(context, qxtest::opaque_white()); });
    // A blur keeps the covered area and softens the edge.
    EXPECT_NEAR(qxtest::coverage(soft), 24 * 24, 24 * 24 * 0.05);
    // Column 19 lies just outside the left edge at 20, at a row well away from the corners. It
    // would be 0 without the blur and must now be partly covered.
    EXPECT_GT(soft.at(19, 32), 20);
    EXPECT_LT(soft.at(19, 32), 235);
}

namespace {

// A primitive filled into a 64-px mask, and a covered 64-px mask clipped by it.
std::pair<qxtest::Mask, qxtest::Mask> filled_and_clipped(const Primitive& p) {
    qxtest::Mask filled =
        qxtest::engine_mask(64, 64, [&](QX::GXContext& context) { p.fill(context, qxtest::opaque_white()); });
    qxtest::Mask clipped = qxtest::engine_mask(64, 64, [&](QX::GXContext& context) {
        // The clip has to be in place before the fill, which covers the whole mask and takes its
        // shape from the clip alone.
        p.clip(context);
        context.set_fill_color(qxtest::opaque_white());
        context.fill_rect(Rect(0, 0, 64, 64));
    });
    return {std::move(filled), std::move(clipped)};
}

} // namespace

// An inverse primitive covers everything but its shape, drawn or clipped by, filled or
// stroked, antialiased or aliased: the complement of the plain primitive's mask.
TEST(PrimitiveCoverage, InverseCoversAllButTheShape) {
    Primitive aliased = make_primitive(Primitive::round_rect, 12, 10, 36, 40, 8);
    aliased.set_rendering_mode(1);
    // A filled shape with edges between pixels, a stroked one whose inside also counts as outside
    // the shape, and an aliased one.
    const Primitive cases[] = {make_primitive(Primitive::rect, 10.5f, 12.25f, 40, 30),
                               make_primitive(Primitive::ellipse, 10, 10, 40, 40, 20, 6), aliased};
    for (const Primitive& plain : cases) {
        Primitive inverse = plain;
        inverse.flags |= Primitive::flag_inverse;
        const qxtest::Mask shape =
            qxtest::engine_mask(64, 64, [&](QX::GXContext& context) { plain.fill(context, qxtest::opaque_white()); });
        const auto [filled, clipped] = filled_and_clipped(inverse);
        // Pointers rather than copies, so that the failure message can tell the filled mask from
        // the clipped one by its address.
        for (const qxtest::Mask* drawn : {&filled, &clipped}) {
            // At each pixel the shape and its inverse should add up to 255: a shape alpha of 64
            // calls for 191 from the inverse. The subtraction is done in int, so a sum above 255
            // gives a negative value that abs can take.
            int worst = 0;
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x) worst = std::max(worst, std::abs(255 - shape.at(x, y) - drawn->at(x, y)));
            // Cutting a shape out of a covered area rounds its edges apart from drawing it, by
            // a few levels where a stroke's two antialiased sides meet in one pixel.
            EXPECT_LE(worst, 4) << int(plain.kind) << (drawn == &filled ? " filled" : " clipped");
        }
    }
}

// An inverse primitive drawn as a distance field covers the frame all the way to its
// edges: a pixel farther than the ramp's reach from the shape is fully covered, in every
// distance mode, filled or clipped by, with no amount (the ramp is the edge's half-pixel
// step alone) or some, however near the mask's own border comes to the frame.
TEST(PrimitiveCoverage, InverseDistanceFieldReachesTheFramesEdges) {
    using QX::RenderingMode;
    for (RenderingMode mode :
         {RenderingMode::inner_distance, RenderingMode::outer_distance, RenderingMode::signed_distance})
        for (float amount : {0.0f, 0.3f, 4.0f}) {
            // The circle spans 24 to 40 in a frame of 64, so the frame's nearest edge is 24 pixels
            // away, far beyond the largest amount of 4.
            Primitive p = make_primitive(Primitive::ellipse, 24, 24, 16, 16, 8);
            p.flags |= Primitive::flag_inverse;
            p.set_rendering_mode(uint8_t(mode));
            p.amount = amount;
            const auto [filled, clipped] = filled_and_clipped(p);
            for (const qxtest::Mask* drawn : {&filled, &clipped}) {
                uint8_t dimmest = 255;
                // Walks the top, bottom, left and right edges together and keeps the lowest alpha.
                // One pixel short of full coverage is enough to fail.
                for (int i = 0; i < 64; ++i)
                    dimmest = std::min({dimmest, drawn->at(i, 0), drawn->at(i, 63), drawn->at(0, i), drawn->at(63, i)});
                EXPECT_EQ(dimmest, 255) << "mode " << int(mode) << " amount " << amount
                                        << (drawn == &filled ? " filled" : " clipped");
            }
        }
}
