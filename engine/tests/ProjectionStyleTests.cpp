// Styles that take what is drawn out of the plane of affine maps: the 3-D rotation (its
// matrix, mixing, archive form and drawing) and the projection along a path (rows of
// shapes bent along a curve, bounds, archive form, the drawing-state function).

#include "RecordingTestSupport.h"
#include "base/ProtobufDecoder.h"
#include "base/SexpString.h"
#include "displaylist/Builder.h"
#include "displaylist/CachedTransform.h"
#include "displaylist/Layer.h"
#include "displaylist/LayerItem.h"
#include "displaylist/fills/FillData.h"
#include "displaylist/interpolation/Interpolator.h"
#include "displaylist/items/GenericItem.h"
#include "displaylist/items/ItemFactory.h"
#include "displaylist/styles/GeometryStyles.h"
#include "displaylist/styles/PathProjectionStyle.h"
#include "path/Mapper.h"
#include "path/Projection.h"
#include "recorder/Recorder.h"

#include "CoverageTestSupport.h"
#include "StyleTestSupport.h"

#include <Vantrel/QXDisplayList.h>
#include <Vantrel/QXXMLRecorder.h>

#include <GXGraphics/GXPath.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

using namespace QX::DisplayList;
using namespace qxstyle;
using QX::Mixable;
using QX::Rect;
using QX::GeometryStyle::Rotation3D;

namespace {

QX::Fill::Color projection_red() {
    return QX::Fill::Color{
        QX::half(1.0f), QX::half(0.0f), QX::half(0.0f), QX::half(1.0f), QX::half(0.0f), QX::half(0.0f), {}};
}

// Draws under the builder's current state, so styles and a transform added to that state
// beforehand are the ones that apply to the rectangle.
void draw_projected_rect(QX::DisplayList::Builder& builder, const Rect& r) {
    qxstyle::draw_rect(builder, builder.state(), r, QX::FillData{projection_red()});
}

// The caller owns the returned path and releases it with QXPathRelease once nothing needs it.
QXPath qx_path(const GXMutablePath& path) {
    const GXPath copy = path.copy();
    return QXPathMakeWithGXPath(&copy);
}

// Applies the 3 x 3 matrix to the row vector (x, y, 1): the translation sits in m[6] and m[7], and
// m[2], m[5] and m[8] give the divisor w. For an affine matrix w is 1 and the division changes
// nothing; with perspective w varies from point to point. A point where w is 0 has no finite
// image, so the cases stay away from it.
QX::Point2f map(const QX::ProjectionMatrix& p, float x, float y) {
    const float* m = p.m;
    const float w = x * m[2] + y * m[5] + m[8];
    return {(x * m[0] + y * m[3] + m[6]) / w, (x * m[1] + y * m[4] + m[7]) / w};
}

// The angle is in radians. The default flip_width is NaN, which stands for no flip; 0 would not do
// as the marker, because the archive test relies on NaN being told apart from it.
Rotation3D turn(double angle, QX::float3 axis, QX::float3 anchor = {}, float perspective = 0, float flip_width = NAN) {
    Rotation3D r;
    r.angle = angle;
    r.axis = axis;
    r.anchor = anchor;
    r.perspective = perspective;
    r.flip_width = flip_width;
    return r;
}

std::string printed(const Contents* contents) {
    QX::SexpString sexp;
    contents->print(sexp);
    return sexp.text();
}

// Returns what protoc makes of the bytes without a schema: field numbers and raw values only. The
// process id in the file name keeps test processes running side by side from overwriting each
// other's input.
std::string decode_projection_raw(const std::vector<uint8_t>& bytes) {
    const auto path = std::filesystem::temp_directory_path() / ("qx-projection-" + std::to_string(::getpid()));
    // The stream is a temporary, destroyed at the end of this statement, so the bytes are flushed
    // and the file closed before protoc opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Error output is merged into the result, so when a comparison fails the printed text also
    // shows why protoc gave up.
    const std::string raw = qxtest::command_output("protoc --decode_raw < '" + path.string() + "' 2>&1");
    std::filesystem::remove(path);
    return raw;
}

} // namespace

// Each case sends one point through the matrix and compares it with a position worked out by hand.
// A third of pi has cosine 0.5, so (2, 3) turned about y lands on (1, 3), and with the anchor at x
// = 4 the point at 6 goes to 4 + 2 * 0.5 = 5. In the flip case the anchor at 0 is mirrored in the
// width 40 to x = 40; the point one unit to its left ends at y = +1, where an unflipped quarter
// turn would give -1.
TEST(Rotation3DStyle, MatrixMovesPointsAsTurnedInDepth) {
    struct Case {
        const char* what;
        Rotation3D rotation;
        QX::Point2f in, out;
    };
    const Case cases[] = {
        {"a quarter turn about z keeps its anchor", turn(M_PI / 2, {0, 0, 1}, {10, 0, 0}), {10, 0}, {10, 0}},
        {"a quarter turn about z is the plane's rotation", turn(M_PI / 2, {0, 0, 1}, {10, 0, 0}), {11, 0}, {10, 1}},
        {"the axis need not be of unit length", turn(M_PI / 2, {0, 0, 7}, {10, 0, 0}), {11, 0}, {10, 1}},
        {"a third of a half turn about y shortens x", turn(M_PI / 3, {0, 1, 0}), {2, 3}, {1, 3}},
        {"a turn about y through an anchor", turn(M_PI / 3, {0, 1, 0}, {4, 0, 0}), {6, 0}, {5, 0}},
        {"a turn about x shortens y", turn(M_PI / 3, {1, 0, 0}), {5, 2}, {5, 1}},
        {"a flip turns the other way about the mirrored anchor",
         turn(M_PI / 2, {0, 0, 1}, {}, 0, 40),
         {39, 0},
         {40, 1}},
        {"the mirrored anchor stays", turn(M_PI / 2, {0, 0, 1}, {}, 0, 40), {40, 0}, {40, 0}},
        {"a flip alone changes nothing", turn(0, {0, 0, 1}, {}, 0, 10), {3, 5}, {3, 5}},
        {"an axis of no length turns nothing", turn(1, {0, 0, 0}), {3, 4}, {3, 4}},
        {"perspective 0 is none", turn(M_PI / 3, {0, 1, 0}, {}, 0), {-2, 0}, {-1, 0}},
    };
    for (const Case& c : cases) {
        // The matrices hold floats and pi is rounded, so the results are compared with a small
        // tolerance instead of exactly.
        const QX::Point2f got = map(c.rotation.projection_matrix(), c.in.x, c.in.y);
        EXPECT_NEAR(got.x, c.out.x, 1e-5f) << c.what;
        EXPECT_NEAR(got.y, c.out.y, 1e-5f) << c.what;
    }
    // With a viewer 100 units away, the side that turns toward it grows and the other
    // shrinks, the same distance from the anchor.
    const QX::ProjectionMatrix seen = turn(M_PI / 3, {0, 1, 0}, {}, 100).projection_matrix();
    // Without perspective both points would land 1 from the anchor. Turned by 60 degrees they lie
    // 2 * sin 60 = 1.73 in front of or behind the plane, which at a distance of 100 changes their
    // size by a little under 2 percent, hence the limits 1.01 and 0.99.
    const float near_side = std::fabs(map(seen, -2, 0).x), far_side = std::fabs(map(seen, 2, 0).x);
    EXPECT_GT(near_side, 1.01f);
    EXPECT_LT(far_side, 0.99f);
    // The anchor has no depth after the turn, so perspective must leave it in place.
    EXPECT_NEAR(map(seen, 0, 0).x, 0, 1e-6f);
}

// Checks two steps separately: can_mix, asked of the style wrapper, says whether two rotations may
// be blended, and mix, called on the bare Rotation3D, does the blending. mix is therefore also
// exercised on a pair that can_mix turns down.
TEST(Rotation3DStyle, MixLevelsAndInBetweens) {
    Interpolator::Contents contents;
    const auto style = [](const Rotation3D& r) { return GeometryMatrixStyle<Rotation3D>(r); };
    const Rotation3D plain = turn(1, {0, 1, 0}, {1, 2, 3}, 500);
    const Rotation3D flipped = turn(1, {0, 1, 0}, {1, 2, 3}, 500, 20);
    struct Case {
        const char* what;
        Rotation3D a;
        // No value means that the style has no partner on the other side, which is passed to
        // can_mix as a null pointer.
        std::optional<Rotation3D> b;
        Mixable level;
    };
    // Two things decide the level here: whether both sides agree on having a flip, and whether all
    // values compare equal. Since NaN differs from itself, two identical unflipped rotations come
    // out as mixable and not as equal, so code that relies on the equal level will not get it for
    // them.
    const Case cases[] = {
        {"alone", plain, std::nullopt, Mixable::mixable},
        {"equal but unflipped: NaN is never equal", plain, plain, Mixable::mixable},
        {"equal and flipped", flipped, flipped, Mixable::equal},
        {"other angles", plain, turn(2, {0, 1, 0}, {1, 2, 3}, 500), Mixable::mixable},
        {"a flipped and an unflipped one", plain, flipped, Mixable::none},
        {"an infinite flip is no flip", turn(1, {0, 1, 0}, {}, 0, INFINITY), turn(2, {0, 1, 0}), Mixable::mixable},
    };
    for (const Case& c : cases) {
        const auto a = style(c.a);
        if (c.b) {
            const auto b = style(*c.b);
            EXPECT_EQ(a.can_mix(contents, &b), c.level) << c.what;
        } else {
            EXPECT_EQ(a.can_mix(contents, nullptr), c.level) << c.what;
        }
    }
    Rotation3D alone = flipped;
    // With no partner the rotation fades toward no turn: at a quarter of the way the angle is 1 *
    // (1 - 0.25) = 0.75. The flip width is not faded, since it is a position to mirror in and not
    // an amount of turning.
    alone.mix(nullptr, 0.25f);
    EXPECT_DOUBLE_EQ(alone.angle, 0.75);
    EXPECT_EQ(alone.flip_width, 20);
    Rotation3D toward = turn(1, {0, 0, 1}, {0, 0, 0}, 100, 10);
    const Rotation3D target = turn(3, {0, 1, 1}, {4, 8, 0}, 300, 30);
    // Halfway, every field checked is the plain mean: angle (1 + 3) / 2, perspective (100 + 300) /
    // 2, flip width (10 + 30) / 2, anchor x (0 + 4) / 2. The axis is averaged by component and not
    // brought back to unit length, which is harmless because the matrix accepts axes of any
    // non-zero length.
    toward.mix(&target, 0.5f);
    EXPECT_DOUBLE_EQ(toward.angle, 2);
    EXPECT_EQ(toward.perspective, 200);
    EXPECT_EQ(toward.flip_width, 20);
    EXPECT_EQ(toward.anchor.x, 2);
    EXPECT_EQ(toward.axis.y, 0.5f);
    // An unflipped one stays unflipped.
    Rotation3D unflipped = plain;
    const Rotation3D other = turn(3, {0, 1, 0}, {}, 0, 30);
    unflipped.mix(&other, 0.5f);
    EXPECT_TRUE(std::isnan(unflipped.flip_width));
}

// Compares the styles in two ways: printed before writing and after reading back, and as raw
// fields seen by protoc. The first would miss a mistake made alike in writer and reader; the
// second would not.
TEST(Rotation3DStyle, ArchiveRoundTripAndProtocAgreement) {
    QX::DisplayList::Builder builder;
    builder.reset_contents();
    State& state = builder.state();
    state.add_geometry_style(builder, turn(0, {0, 0, 1}));
    // The only flipped rotation is added second of three, so it has index 1 in the printed chain
    // whichever end the printing starts from.
    state.add_geometry_style(builder, turn(0.5, {0, 1, 0}, {5, 0, 0}, 400, 30));
    state.add_geometry_style(builder, turn(-1, {1, 0, 0}, {0, 0, 2}, 0, NAN));
    const Style* chain = state.style_chain;
    const std::vector<std::string> written = chain_prints(chain);
    ASSERT_EQ(written.size(), 3u);
    // Searching backwards from position 0 can only match at the very start, so this is a test for
    // a prefix.
    EXPECT_EQ(written[1].rfind("(geometry\n  (rotation3d (angle 0.5) (axis 0 1 0) (anchor 5 0 0) (perspective 400)", 0),
              0u)
        << written[1];
    EXPECT_NE(written[1].find("(flip-width 30))"), std::string::npos) << written[1];
    EXPECT_EQ(written[0].find("flip-width"), std::string::npos) << written[0];
    const std::vector<uint8_t> bytes = chain_bytes(chain);
    EXPECT_EQ(read_back(bytes), written);

    // The skip comes after the round trip, so those checks still run on a machine without protoc.
    if (!qxtest::have_protoc()) GTEST_SKIP() << "protoc is not installed";
    // Newest first. An angle or a perspective of 0 writes nothing; a flip width that is
    // not a number is written (it is not 0) and reads back as none.
    const std::string raw = decode_projection_raw(bytes);
    const std::string nan_bits = "0x7fc00000";
    // The rotation by -1 about x, added last: field 1 is the double -1, field 2 the axis with only
    // its x of 1, field 3 the anchor with only its z of 2. Field 4, the perspective, is missing
    // because it is 0.
    EXPECT_NE(raw.find("1 {\n  13 {\n    3 {\n      1: 0xbff0000000000000\n      2 {\n        1: 0x3f800000\n"
                       "      }\n      3 {\n        3: 0x40000000\n      }\n      5: " +
                       nan_bits + "\n    }\n  }\n}\n"),
              std::string::npos)
        << raw;
    // The rotation by 0 about z, added first. Besides the angle and the perspective, the anchor at
    // the origin is left out too, so only the axis and the flip width remain.
    EXPECT_NE(raw.find("1 {\n  13 {\n    3 {\n      2 {\n        3: 0x3f800000\n      }\n      5: " + nan_bits +
                       "\n    }\n  }\n}\n"),
              std::string::npos)
        << raw;
}

TEST(Rotation3DStyle, HostileArchivesAreRefusedWhole) {
    // A key for field 2 with wire type 0, followed by the value 1: a plain integer in the place
    // where the axis must be a length-delimited message.
    const std::vector<uint8_t> not_a_message{2 << 3 | 0, 1};
    struct Case {
        const char* what;
        std::vector<uint8_t> style;
        bool refused;
    };
    // Fields nest as in the dump of the round-trip test: 13 holds the geometry style and 3 inside
    // it the rotation. The truncated angle announces a 64-bit value and supplies only three bytes.
    // An unknown field 9 has to be skipped and not refused, or archives with additional fields
    // could not be read.
    const Case cases[] = {
        {"an empty rotation", field(13, field(3, {})), false},
        {"an axis that is not a message", field(13, field(3, not_a_message)), true},
        {"the rotation not a message", field(13, {3 << 3 | 0, 1}), true},
        {"a truncated angle", field(13, field(3, {1 << 3 | 1, 0, 0, 0})), true},
        {"unknown fields are skipped", field(13, field(3, field(9, {}))), false},
    };
    for (const Case& c : cases) {
        bool failed = false;
        const std::vector<std::string> read = read_back(field(1, c.style), &failed);
        EXPECT_EQ(failed, c.refused) << c.what;
        // A refused archive must give no styles at all, not the part that was decoded before the
        // error.
        EXPECT_EQ(read.empty(), c.refused) << c.what;
    }
    // What an empty message reads as: no turn about z, no perspective, no flip.
    const std::vector<std::string> empty = read_back(field(1, field(13, field(3, {}))));
    ASSERT_EQ(empty.size(), 1u);
    // The double closing parenthesis right after the perspective shows that no flip width follows
    // it. The axis reads as z and not as a zero vector, although nothing was in the message.
    EXPECT_NE(empty[0].find("(angle 0) (axis 0 0 1) (anchor 0 0 0) (perspective 0))"), std::string::npos) << empty[0];
}

// Whether a rotation stays a style, disappears, moves the item or needs a layer of its own depends
// on optimising and on the rotation itself. A turn about z keeps the plane flat and can be folded
// into the item's transform; a turn about another axis, seen in perspective, cannot be written as
// an affine map.
TEST(Rotation3DStyle, DrawsInPlaceOrThroughAProjectedLayer) {
    struct Case {
        const char* what;
        bool optimized;
        Rotation3D rotation;
        const char* expected;
        const char* absent;
        size_t layers; // the root's included
    };
    const Case cases[] = {
        {"kept on the item when not optimising", false, turn(M_PI / 2, {0, 0, 1}), "(rotation3d", "(projection", 1},
        {"dropped at angle 0", true, turn(0, {0, 1, 0}, {}, 100), "(rect", "(rotation3d", 1},
        {"kept at angle 0 when not optimising", false, turn(0, {0, 1, 0}, {}, 100), "(rotation3d", "(projection", 1},
        {"a turn in the plane moves the item", true, turn(M_PI / 2, {0, 0, 1}), "(rect", "(projection", 1},
        {"a turn in depth projects a layer", true, turn(M_PI / 3, {0, 1, 0}, {}, 100), "(projection", "(rotation3d", 2},
    };
    for (const Case& c : cases) {
        QX::DisplayList::Builder builder;
        // Set before the style is added and the item drawn, since the choice under test is made
        // while recording.
        builder.set_optimized(c.optimized);
        builder.reset_contents();
        builder.state().add_geometry_style(builder, c.rotation);
        draw_projected_rect(builder, Rect(0, 0, 10, 20));
        // The contents now belong to the test, which releases them at the end of each round.
        Contents* contents = builder.move_contents();
        const std::string text = printed(contents);
        EXPECT_NE(text.find(c.expected), std::string::npos) << c.what << "\n" << text;
        EXPECT_EQ(text.find(c.absent), std::string::npos) << c.what << "\n" << text;
        size_t layers = 0;
        // Counts layers by their opening in the printed text. The root prints as one as well, so 1
        // means that no layer was added.
        for (size_t at = text.find("(layer"); at != std::string::npos; at = text.find("(layer", at + 1)) ++layers;
        EXPECT_EQ(layers, c.layers) << c.what << "\n" << text;
        // Comparing doubles exactly works because the case was built from the same constant. The
        // unoptimised quarter turn is left out, as there the rotation is still a style on the
        // item.
        if (c.optimized && c.rotation.angle == M_PI / 2) {
            // Turned a quarter about the origin, the 10 x 20 rectangle lies on its side.
            const Rect b = contents->root.bounds();
            EXPECT_NEAR(b.origin.x, -20, 1e-4f);
            EXPECT_NEAR(b.size.x, 20, 1e-4f);
            EXPECT_NEAR(b.size.y, 10, 1e-4f);
        }
        contents->release();
    }
}

namespace {

constexpr double radius = 50;
// Two quarter circles from (0, 0) over (50, -50) to (100, 0), as cubics.
QXPath half_circle() {
    // The usual factor 4/3 * (sqrt 2 - 1) for drawing a quarter circle as one cubic: with radius
    // 50 the control points lie about 27.6 from the ends along the tangents.
    const double k = 0.5522847498 * radius;
    GXMutablePath path;
    path.moveTo({0, 0});
    path.curveTo({0, -k}, {radius - k, -radius}, {radius, -radius});
    path.curveTo({radius + k, -radius}, {2 * radius, -k}, {2 * radius, 0});
    return qx_path(path);
}

QX::Point2f centre(const Rect& r) { return {r.origin.x + r.size.x / 2, r.origin.y + r.size.y / 2}; }

// The recording of a row of 10 x 6 rectangles centred on the baseline every 20 units from
// the first centre, drawn through a path projection onto the path.
Contents* bent_row(QXPath path, double length, uint32_t flags, const QX::AffineTransform& ctm, int count,
                   float first_centre = 10) {
    QX::DisplayList::Builder builder;
    builder.set_optimized(true);
    builder.reset_contents();
    // The transform is set before the projection is added, so the style and the rectangles are
    // recorded in the same scaled space.
    builder.state().set_ctm(ctm);
    // The baseline runs from the origin to (length, 0). Callers pass the length of the path, so a
    // distance along the baseline is the same distance along the curve.
    builder.state().add_path_projection(builder, {0, 0}, {length, 0}, path, QX::AffineTransform::identity(), flags);
    // Rectangle i is centred at first_centre + 20 * i, and its height of 6 runs from -3 to 3,
    // which puts the centre on the baseline. The caller releases the returned contents.
    for (int i = 0; i < count; ++i) draw_projected_rect(builder, Rect(first_centre - 5 + float(20 * i), -3, 10, 6));
    return builder.move_contents();
}

} // namespace

TEST(PathProjectionStyle, BendsARowOfRectanglesAlongACurve) {
    QXPath path = half_circle();
    const double length = M_PI * radius;
    for (const double scale : {1.0, 2.0}) {
        // Under a scaled transform the style bends in its own space: the device positions
        // scale with it.
        const QX::AffineTransform ctm{scale, 0, 0, scale, 0, 0};
        // Seven rectangles have their centres at 10, 30, up to 130, all within the arc's length of
        // about 157.
        Contents* contents = bent_row(path, length, PathProjectionStyle::centers, ctm, 7);
        int i = 0;
        for (const Item* item = contents->root.items; item; item = item->next, ++i) {
            // The rectangle's centre, s along the baseline, lands s along the arc.
            const double s = 10 + 20 * i, angle = s / radius;
            const QX::Point2f expected{float(scale * (radius - radius * std::cos(angle))),
                                       float(scale * -radius * std::sin(angle))};
            // Distances along the path are measured to the projection's half-unit
            // tolerance; the centres lie on the arc much closer than that.
            const QX::Point2f got = centre(item->bounds(0));
            EXPECT_NEAR(got.x, expected.x, 0.5 * scale) << "scale " << scale << " rectangle " << i;
            EXPECT_NEAR(got.y, expected.y, 0.5 * scale) << "scale " << scale << " rectangle " << i;
            // The distance from the arc's centre is checked 25 times more tightly than the
            // position: a rectangle may slip a little along the curve but must not leave it.
            EXPECT_NEAR(std::hypot(got.x - scale * radius, got.y), scale * radius, 0.02 * scale)
                << "scale " << scale << " rectangle " << i;
        }
        EXPECT_EQ(i, 7);
        contents->release();
    }
    QXPathRelease(path);
    GXMutablePath corner;
    corner.moveTo({0, 0});
    corner.lineTo({50, 0});
    corner.lineTo({50, 50});
    QXPath bend = qx_path(corner);
    // Along a corner 100 long, the first half stays flat and the second half runs down.
    Contents* cornered = bent_row(bend, 100, 0, QX::AffineTransform::identity(), 5, 15);
    // A centre at s past the corner lies s - 50 down the second leg: 55 becomes (50, 5), 75
    // becomes (50, 25) and 95 becomes (50, 45).
    const QX::Point2f expected[] = {{15, 0}, {35, 0}, {50, 5}, {50, 25}, {50, 45}};
    int i = 0;
    for (const Item* item = cornered->root.items; item; item = item->next, ++i) {
        const Rect b = item->bounds(0);
        // The loose tolerance applies along the leg, where distance is measured approximately, and
        // the tight one across it. The two swap axes at the corner.
        EXPECT_NEAR(centre(b).x, expected[i].x, i < 2 ? 0.5f : 1e-3f) << i;
        EXPECT_NEAR(centre(b).y, expected[i].y, i < 2 ? 1e-3f : 0.5f) << i;
        // Flat rectangles stay 10 wide; those on the second leg stand 10 high.
        EXPECT_NEAR(i < 2 ? b.size.x : b.size.y, 10, 1e-3f) << i;
    }
    EXPECT_EQ(i, 5);
    QXPathRelease(bend);
    cornered->release();
}

// Builds a layer by hand, wraps it in a LayerItem and calls project on it directly, without a path
// style on the drawing state. The projection must reach into the layer and move each item
// separately instead of bending the group as one shape.
TEST(PathProjectionStyle, LayerItemsBendTheirItemsOneByOne) {
    QX::DisplayList::Builder builder;
    builder.reset_contents();
    State& outer = builder.state();
    QX::DisplayList::Builder::LayerState* layer_state = builder.begin_layer(outer, 0);
    State* inner = builder.copy_state(*layer_state, outer);
    for (int i = 0; i < 3; ++i) {
        ItemFactory factory{
            builder.contents()->heap, inner->copy_ctm(builder.contents()->heap), 1.0f, QX::BlendMode::source_over, {}};
        const QX::FillData data{projection_red()};
        // The factory keeps only a pointer to the fill, so data has to live until the factory has
        // been called.
        factory.fill = &data;
        QX::Coverage::Primitive p;
        p.kind = QX::Coverage::Primitive::rect;
        p.origin = {float(5 + 20 * i), -3};
        p.size = {10, 6};
        // The call leaves the new item in factory.result, which is then drawn into the open layer.
        // The centres come to x = 10, 30 and 50.
        factory(p);
        builder.draw(factory.result, *inner);
    }
    // end_layer still reads the inner state, so that state is deleted only afterwards.
    QX::DisplayList::Layer* layer = builder.end_layer(*inner);
    builder.delete_state(inner);
    auto* group = builder.contents()->heap.emplace<LayerItem>(1.0f, QX::BlendMode::source_over, layer);

    GXMutablePath down;
    down.moveTo({0, 0});
    down.lineTo({0, 60});
    QXPath path = qx_path(down);
    QX::Path::Projection projection({0, 0}, {60, 0}, 0);
    // Feeds the path's elements to the projection. This must happen before project is called, or
    // there would be no curve to bend along.
    QXPathMap(path, projection, nullptr);
    // Drawn at half scale, the layer's items are laid out in units twice as large.
    layer->scale = 2;
    // The layer's scale of 2 and the transform of 0.5 cancel out, so a centre at x = 10 lands 10
    // down the path. Getting the same group back shows that the layer is changed in place and not
    // replaced.
    EXPECT_EQ(group->project(builder, projection, QX::AffineTransform{0.5, 0, 0, 0.5, 0, 0}), group);
    int i = 0;
    for (const Item* item = layer->items; item; item = item->next, ++i) {
        const QX::Point2f c = centre(item->bounds(0));
        EXPECT_NEAR(c.x, 0, 1e-3f) << i;
        EXPECT_NEAR(c.y, 10 + 20 * i, 0.5f) << i;
    }
    EXPECT_EQ(i, 3);
    // Projecting the items one by one must leave the linked list intact, with last_item still at
    // its end.
    EXPECT_EQ(layer->last_item->next, nullptr);
    // The item was placed in the contents' heap but never drawn into a list, so the test runs its
    // destructor itself; delete would be wrong for memory that belongs to the heap.
    group->~LayerItem();
    QXPathRelease(path);
}

TEST(PathProjectionStyle, BoundsAreTheClipsUnlessAskedExactly) {
    GXMutablePath corner;
    corner.moveTo({0, 0});
    corner.lineTo({50, 0});
    corner.lineTo({50, 50});
    QXPath path = qx_path(corner);
    QX::DisplayList::Builder builder;
    builder.reset_contents();
    State& state = builder.state();
    state.add_path_projection(builder, {0, 0}, {100, 0}, path, QX::AffineTransform::identity(), 0);
    draw_projected_rect(builder, Rect(70, -3, 10, 6));
    const Item* item = builder.contents()->root.items;
    ASSERT_NE(item, nullptr);
    const Style& style = *item->styles;
    // Without the flag the style gives no limit of its own, so a caller must not take this result
    // for the area the item covers.
    EXPECT_TRUE(style.bounds(nullptr, *item, 0).is_infinite());
    // Exactly: the rectangle 25 down the second leg, standing.
    const Rect exact = style.bounds(nullptr, *item, PathProjectionStyle::exact_bounds_flag);
    EXPECT_NEAR(exact.origin.x, 47, 1e-3f);
    EXPECT_NEAR(exact.origin.y, 20, 0.5f);
    EXPECT_NEAR(exact.size.x, 6, 1e-3f);
    EXPECT_NEAR(exact.size.y, 10, 1e-3f);
    // The bounds asked of the style leave the recorded item where it was.
    EXPECT_EQ(item->bounds(0), Rect(70, -3, 10, 6));
    QXPathRelease(path);
}

TEST(PathProjectionStyle, ArchiveMixAndRefusals) {
    GXMutablePath line;
    line.moveTo({0, 0});
    line.lineTo({0, 100});
    QXPath path = qx_path(line);
    QX::DisplayList::Builder builder;
    builder.reset_contents();
    State& state = builder.state();
    // The start x of 0.1 has no exact binary form, so it shows whether the points lose precision
    // on the way through the archive. The two flags together make the 5 checked below.
    state.add_path_projection(builder, {0.1, 0}, {100, 2}, path, QX::AffineTransform::identity(),
                              PathProjectionStyle::disables_subpixel_quantization |
                                  PathProjectionStyle::control_points);
    state.add_path_projection(builder, {0, 0}, {5, 0}, QXPathEmpty, QX::AffineTransform::identity(), 0);
    const std::vector<uint8_t> bytes = chain_bytes(state.style_chain);
    ASSERT_FALSE(bytes.empty());
    auto contents = QX::refcounted_ptr<Contents>::adopt(new Contents(1));
    QX::ProtobufDecoder decoder(bytes.data(), bytes.data() + bytes.size());
    const Style* back = decode_style_chain(decoder, *contents);
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->previous, nullptr);
    // The chain is read newest first, so the style with the empty path, added last, comes out at
    // the head. The casts are unchecked and rely on both styles having been added above as path
    // projections.
    const auto& empty = static_cast<const PathProjectionStyle&>(*back);
    const auto& bent = static_cast<const PathProjectionStyle&>(*back->previous);
    EXPECT_TRUE(QXPathIsEmpty(empty.path));
    EXPECT_TRUE(QXPathEqualToPath(bent.path, path));
    // The points went through 32-bit floats.
    EXPECT_EQ(bent.start.x, double(0.1f));
    EXPECT_EQ(bent.end.y, 2);
    EXPECT_EQ(bent.flags, 5u);
    // Writing the decoded chain again gives identical bytes: the rounding to floats happens once
    // and does not build up over repeated saves.
    EXPECT_EQ(chain_bytes(back), bytes);
    EXPECT_EQ(print(bent), "(path-projection (CTM [1 0; 0 1; 0 0]))");

    Interpolator::Contents mixing;
    const auto& original = static_cast<const PathProjectionStyle&>(*state.style_chain->previous);
    // Unlike a rotation, a path projection without a partner cannot fade out by itself.
    EXPECT_EQ(original.can_mix(mixing, nullptr), Mixable::none);
    EXPECT_EQ(original.can_mix(mixing, &bent), Mixable::mixable) << "the start points differ in precision";
    EXPECT_EQ(bent.can_mix(mixing, &bent), Mixable::equal);
    EXPECT_EQ(bent.can_mix(mixing, &empty), Mixable::none) << "the flags differ";

    // Only this block depends on protoc; the refusal cases after it run everywhere, so the test is
    // not skipped as a whole.
    if (qxtest::have_protoc()) {
        const std::string raw = decode_projection_raw(bytes);
        // The newest style: its start at the origin is written as an empty message, its end as the
        // float 5, and the empty path adds no field.
        EXPECT_NE(raw.find("1 {\n  5 {\n    1: \"\"\n    2 {\n      1: 0x40a00000\n    }\n  }\n}\n"), std::string::npos)
            << raw;
        // The flags are split in the archive: the quantization switch goes to field 4 and the mode
        // bits to field 5.
        EXPECT_NE(raw.find("    4: 1\n    5: 4\n"), std::string::npos) << raw;
    }
    const std::vector<uint8_t> not_a_message{3 << 3 | 0, 1};
    struct Case {
        const char* what;
        std::vector<uint8_t> style;
        bool refused;
    };
    // The broken path consists of one byte that promises a continuation which never comes. A mode
    // with too many bits set is cut down to the known ones and accepted, in contrast to malformed
    // messages, which refuse the whole chain.
    const Case cases[] = {
        {"an empty payload", field(5, {}), false},
        {"a path that is not a message", field(5, not_a_message), true},
        {"a broken path message", field(5, field(3, {0xff})), true},
        {"a mode beyond its bits keeps only them", field(5, {5 << 3 | 0, 0x7f}), false},
    };
    for (const Case& c : cases) {
        bool failed = false;
        const std::vector<std::string> read = read_back(field(1, c.style), &failed);
        EXPECT_EQ(failed, c.refused) << c.what;
        EXPECT_EQ(read.empty(), c.refused) << c.what;
    }
    QXPathRelease(path);
}

namespace {

using qxtest::InstalledRecorder;

} // namespace

TEST(PathProjectionStyle, DrawingStateFunctionsAndTheirDescriptions) {
    // Created before the list, so it is in place for all the calls whose XML is checked at the
    // end.
    InstalledRecorder recorder;
    GXMutablePath line;
    line.moveTo({0, 0});
    line.lineTo({100, 0});
    QXPath path = qx_path(line);
    QXDisplayListRef list = QXDisplayListCreate(false);
    QXDrawingStateRef state = QXDisplayListGetState(list);
    QXDrawingStateScaleCTM(state, 2, 2);
    // A shift of 5 under the scale of 2 becomes 10 in the combined transform, which the
    // description shows. The XML shows the argument as it was passed, still with 5.
    const GXAffineTransform shift{1, 0, 0, 1, 5, 0};
    QXDrawingStateAddPathProjectionStyle(state, {0, 0}, {10, 0}, path, &shift, 4 | 1);
    // The infinite flip width means no flip, so neither the description nor the XML may mention
    // one.
    QXDrawingStateAddRotation3DStyle(state, 0.5, {0, 1, 0}, {1, 2, 3}, 300, INFINITY);
    QXShapeRef box = QXShapeCreateRect({{0, 0}, {10, 10}}, 0);
    QXFillRef fill = QXFillCreateColor(QXColorMake(1, 0, 0, 1), 1);
    QXDrawingStateDrawShape(state, box, fill, 1, 0);
    QXDisplayListContentsRef contents = QXDisplayListMoveContents(list);
    char* text = QXDisplayListContentsCopyDescription(contents);
    const std::string description = text;
    // The description is a C string owned by the caller; it is copied into a std::string first and
    // then returned with free.
    std::free(text);
    // The style records the shift on top of the state's scale; the state keeps its own
    // transform, under which the rectangle and the 3-D rotation were recorded.
    EXPECT_NE(description.find("(CTM [2 0; 0 2; 10 0])"), std::string::npos) << description;
    EXPECT_NE(description.find("(rotation3d (angle 0.5) (axis 0 1 0) (anchor 1 2 3)"), std::string::npos)
        << description;
    EXPECT_NE(description.find("(perspective 300))"), std::string::npos) << description;
    EXPECT_NE(description.find("(CTM [2 0; 0 2; 0 0])"), std::string::npos) << description;
    char* xml_text = QXDisplayListContentsXMLDescription(contents);
    // Building a std::string from a null pointer is undefined, so a missing XML text becomes an
    // empty one, and the checks below fail with a readable message instead of a crash.
    const std::string xml = xml_text ? xml_text : "";
    std::free(xml_text);
    for (const char* expected :
         {"<path-projection ", "start-point=\"0 0\"", "end-point=\"10 0\"", "transform=\"1 0 0 1 5 0\"",
          "disables-subpixel-quantization=\"true\"", "mode=\"control-points\"", "<rotation-3d-style ", "axis=\"0 1 0\"",
          "anchor=\"1 2 3\"", "perspective=\"300\""})
        EXPECT_NE(xml.find(expected), std::string::npos) << expected << "\n" << xml;
    EXPECT_EQ(xml.find("flip-width"), std::string::npos) << xml;
    QXDisplayListContentsRelease(contents);
    QXDisplayListRelease(list);
    QXShapeRelease(box);
    QXFillRelease(fill);
    QXPathRelease(path);
}

TEST(PathProjectionStyleDeathTest, AZeroLengthBaselineIsRefused) {
    // The statement runs in a child process that is expected to abort, so the list needs no
    // release. The pattern is a regular expression, which is why the parentheses are escaped.
    EXPECT_DEATH(
        {
            QXDisplayListRef list = QXDisplayListCreate(false);
            QXDrawingStateAddPathProjectionStyle(QXDisplayListGetState(list), {1, 2}, {1, 2}, QXPathEmpty, nullptr, 0);
        },
        "invalid zero-length vector: \\(1.000000, 2.000000\\), \\(1.000000, 2.000000\\)");
}

TEST(PathProjectionStyle, ABaselineOfNoLengthLeavesItemsInPlace) {
    // The reader starts from both points at the origin, which the drawing state refuses;
    // read from an archive, such a style must not move items by the NaN of a zero
    // direction.
    GXMutablePath line;
    line.moveTo({0, 0});
    line.lineTo({0, 100});
    QXPath path = qx_path(line);
    // One end gives a direction of length zero, the other a length that is NaN. A check that only
    // compares the length with 0 would let the second through.
    for (const QX::Point2f end : {QX::Point2f{0, 0}, QX::Point2f{NAN, 0}}) {
        QX::DisplayList::Builder builder;
        builder.set_optimized(true);
        builder.reset_contents();
        // Adds the style to the internal state directly, as the public function would abort on the
        // zero-length baseline. The path itself is sound, so only the baseline can be what keeps
        // the item in place.
        builder.state().add_path_projection(builder, {0, 0}, {end.x, end.y}, path, QX::AffineTransform::identity(), 0);
        draw_projected_rect(builder, Rect(10, -3, 10, 6));
        const Item* item = builder.contents()->root.items;
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->bounds(0), Rect(10, -3, 10, 6));
    }
    QXPathRelease(path);
}

// Both paths are one move and one line, so they can be mixed point by point: the ends (0, 100) and
// (100, 0) meet at (50, 50).
TEST(PathProjectionStyle, InBetweensMixPointsAndPaths) {
    GXMutablePath down, across, halfway;
    down.moveTo({0, 0});
    down.lineTo({0, 100});
    across.moveTo({0, 0});
    across.lineTo({100, 0});
    halfway.moveTo({0, 0});
    halfway.lineTo({50, 50});
    QXPath a = qx_path(down), b = qx_path(across), expected = qx_path(halfway);
    const PathProjectionStyle from({0, 0}, {10, 0}, a, PathProjectionStyle::centers);
    const PathProjectionStyle to({4, 2}, {20, 0}, b, PathProjectionStyle::centers);
    Interpolator::Contents contents;
    // Asserted before mixing, because mix is only meaningful for a pair that can_mix accepts; here
    // the equal flags are part of what makes it one.
    ASSERT_NE(from.can_mix(contents, &to), Mixable::none);
    QX::DisplayList::Builder builder;
    builder.reset_contents();
    Interpolator::State state;
    state.progress = 0.5f;
    QX::DisplayList::CachedTransform ct(builder, QX::AffineTransform::identity(), nullptr);
    auto* mid = static_cast<PathProjectionStyle*>(from.mix(state, &to, ct));
    // Hands the new style to the builder's contents, so the test does not delete it and can go on
    // reading it below.
    builder.contents()->destroy_later(mid);
    // Halfway, the start is the mean of (0, 0) and (4, 2) and the end the mean of (10, 0) and (20,
    // 0). These values are exact in floating point, so no tolerance is needed.
    EXPECT_EQ(mid->start, (GX::Point{2, 1}));
    EXPECT_EQ(mid->end, (GX::Point{15, 0}));
    EXPECT_EQ(mid->flags, uint32_t(PathProjectionStyle::centers));
    EXPECT_TRUE(QXPathEqualToPath(mid->path, expected));
    QXPathRelease(a);
    QXPathRelease(b);
    QXPathRelease(expected);
}
