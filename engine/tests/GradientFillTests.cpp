// Gradient and mesh gradient fills as values: construction rules, interpolation, the
// archive message read back, and the mesh's shared data block.

#include "archive/Archive.h"
#include "base/Heap.h"
#include "displaylist/fills/Gradient.h"
#include "displaylist/fills/MeshGradient.h"
#include "xml/XMLDocument.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace QX;
using Fill::Gradient;
using Fill::MeshGradient;

namespace {

// Builds small gradients and meshes, then checks what construction derives from their parameters,
// how they sample, combine and mix, and whether they survive encoding and decoding. Each test that
// needs storage declares one of these arenas first, so the heap outlives the fills made or decoded
// with it. The helpers supply stops, a standard axial gradient, encoded bytes and a printable form
// of the attributes. Round trips go from encoded to decode_into and compare the printed forms as
// well as individual fields. Malformed messages are built by hand with an Encoder, because the
// fills' own encoders would not write them.
struct GradientArena {
    Heap heap{nullptr, 0, 0};
};

// Opaque stops that all differ: red rises as i / n while blue falls, so for n = 3 red is 0, 1/3
// and 2/3 and never reaches 1.
std::vector<QXColor> colors(size_t n) {
    std::vector<QXColor> list;
    for (size_t i = 0; i < n; ++i) list.push_back({float(i) / float(n), 0.25f, 1 - float(i) / float(n), 1});
    return list;
}

// The length of locations is not passed, so the caller must match it to the mode in flags: one
// value per stop for linear and smooth, two for midpoints, five for cubic curves. Null is allowed
// and leaves the stops evenly spaced.
Gradient axial(Heap& heap, const std::vector<QXColor>& stops, const double* locations, uint32_t flags) {
    return Gradient(heap, Gradient::Type::axial, stops.size(), stops.data(), srgb_space, 0, locations, {0, 0}, {100, 0},
                    0, 0, flags);
}

std::vector<uint8_t> encoded(const Gradient& gradient) {
    Encoder encoder;
    gradient.encode(encoder);
    // The bytes are copied out because the encoder, which owns its buffer, ends with this
    // function.
    return std::vector<uint8_t>(encoder.data(), encoder.data() + encoder.size());
}

std::vector<uint8_t> encoded(const MeshGradient& mesh) {
    Encoder encoder;
    mesh.encode(encoder);
    return std::vector<uint8_t>(encoder.data(), encoder.data() + encoder.size());
}

// Returns false when the decoder has recorded an error; the value may have been partly read by
// then. The heap must outlive the value, while the bytes are needed just for the call.
template <typename T>
bool decode_into(T& value, const std::vector<uint8_t>& bytes, Heap& heap) {
    Decoder decoder(bytes.data(), bytes.data() + bytes.size(), heap);
    value.decode(decoder);
    return !decoder.error();
}

// Gives one comparable string of name=value pairs for either kind of fill. It also serves as the
// trace label in the round trip.
std::string attributes_text(const auto& value) {
    XML::ElementRef element = XML::Element::make("fill", 0);
    value.attributes(*element);
    std::string text;
    for (const auto& [name, attribute] : element->attributes()) {
        text += name;
        text += "=";
        attribute->to_string(text, 0);
        text += ";";
    }
    return text;
}

} // namespace

// Construction simplifies what was asked for. A middle location of 0.5004 still counts as even
// spacing, while 0.4 sets explicit_locations. Midpoints are given as positions along the whole
// gradient: 0.25 between stops 0 and 0.5 is the plain half, but 0.3 is 0.3 / 0.5 = 0.6 of the way
// and keeps the midpoint mode. Curves of 0, 0, 1, 1 are straight and fall back to linear. Smooth
// has no parameters to judge and stays.
TEST(GradientFill, ConstructionDerivesLocationAndSegmentModes) {
    GradientArena arena;
    const auto three = colors(3);
    struct Case {
        const char* name;
        uint32_t requested;
        std::vector<double> locations;
        uint32_t mode;
        bool explicit_locations;
    } cases[] = {
        {"uniform locations", Gradient::stops_linear, {0, 0.5004, 1}, Gradient::stops_linear, false},
        {"moved middle stop", Gradient::stops_linear, {0, 0.4, 1}, Gradient::stops_linear, true},
        {"plain midpoints", Gradient::stops_midpoint, {0, 0.25, 0.5, 0.75, 1, 0}, Gradient::stops_linear, false},
        {"moved midpoint", Gradient::stops_midpoint, {0, 0.3, 0.5, 0.75, 1, 0}, Gradient::stops_midpoint, false},
        {"straight curves",
         Gradient::stops_cubic_bezier,
         {0, 0, 0, 1, 1, 0.5, 0, 0, 1, 1, 1, 0, 0, 1, 1},
         Gradient::stops_linear,
         false},
        {"eased curve",
         Gradient::stops_cubic_bezier,
         {0, 0.42, 0, 0.58, 1, 0.5, 0, 0, 1, 1, 1, 0, 0, 1, 1},
         Gradient::stops_cubic_bezier,
         false},
        {"smooth kept", Gradient::stops_smooth, {0, 0.5, 1}, Gradient::stops_smooth, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Gradient g = axial(arena.heap, three, c.locations.data(), c.requested);
        EXPECT_EQ(g.stop_interpolation(), c.mode);
        EXPECT_EQ(bool(g.flags & Gradient::explicit_locations), c.explicit_locations);
    }
    const double moved[] = {0, 0.4, 1};
    EXPECT_FLOAT_EQ(axial(arena.heap, three, moved, 0).stops[1].location, 0.4f);
    const double midpoint[] = {0, 0.3, 1, 0};
    const Gradient m = axial(arena.heap, colors(2), midpoint, Gradient::stops_midpoint);
    EXPECT_FLOAT_EQ(m.stops[0].midpoint(), 0.3f);
    // The last stop starts no segment, so its given 0 is not used and it reads back as the neutral
    // 0.5.
    EXPECT_FLOAT_EQ(m.stops[1].midpoint(), 0.5f);
    const double eased[] = {0, 0.42, 0, 0.58, 1, 1, 0, 0, 1, 1};
    const auto bytes = axial(arena.heap, colors(2), eased, Gradient::stops_cubic_bezier).stops[0].curve();
    // Curve coordinates are stored as bytes: 0.42 x 255 = 107.1 gives 107, and 0.58 x 255 = 147.9
    // gives 148.
    EXPECT_EQ(bytes, (std::array<uint8_t, 4>{107, 0, 148, 255}));
    // No locations: nothing to read segment parameters from.
    EXPECT_EQ(axial(arena.heap, three, nullptr, Gradient::stops_midpoint).stop_interpolation(), 0u);
}

TEST(GradientFill, OpacityDepthAndSampling) {
    GradientArena arena;
    std::vector<QXColor> stops = {{0, 0, 0, 1}, {1, 1, 1, 0.5f}};
    Gradient g = axial(arena.heap, stops, nullptr, 0);
    EXPECT_FALSE(g.opaque);
    float alpha = -1;
    // Alpha runs from 1 to 0.5, so there is no single value to report.
    EXPECT_FALSE(g.get_alpha(alpha));
    // Stops of different alpha mix premultiplied: (0 x 1 + 1 x 0.5) / (1 + 0.5).
    EXPECT_NEAR(float(g.sample(0.5f).r), 1.0f / 3, 0.002f);
    EXPECT_NEAR(g.sample_alpha(0.5f), 0.75f, 1e-6f);
    // Positions outside 0 to 1 take the nearest end stop.
    EXPECT_EQ(float(g.sample(-1).a), 1.0f);
    EXPECT_EQ(float(g.sample(2).a), 0.5f);

    // The midpoint power puts half the change at the midpoint.
    Gradient::Stop a{}, b{};
    a.location = 0, b.location = 1;
    a.parameter = Gradient::Stop::midpoint_parameter(0.25f);
    const double mid[] = {0, 0.25, 1, 0};
    Gradient m = axial(arena.heap, colors(2), mid, Gradient::stops_midpoint);
    // For a midpoint of 0.25 the power is ln 0.5 / ln 0.25 = 0.5, and 0.25 to the power 0.5 is
    // 0.5.
    EXPECT_NEAR(m.interpolation_factor(0.25f, a, b), 0.5f, 1e-5f);

    const std::vector<QXColor> radial_stops = {{1, 0, 0, 1}, {0, 0, 1, 1}};
    Gradient concentric(arena.heap, Gradient::Type::radial, 2, radial_stops.data(), srgb_space, 0, nullptr, {5, 5},
                        {5, 5}, 0, 10, 0);
    Gradient offset(arena.heap, Gradient::Type::radial, 2, radial_stops.data(), srgb_space, 0, nullptr, {5, 5}, {6, 5},
                    0, 10, 0);
    // Both gradients have opaque stops and differ just in the end centre. Offset centres are
    // answered as not opaque even here, where the circles are nested and would cover the plane, so
    // false does not prove that something shows through.
    EXPECT_TRUE(concentric.is_opaque());
    EXPECT_FALSE(offset.is_opaque());
}

TEST(GradientFill, ConcatStoresOneProduct) {
    GradientArena arena;
    Gradient g = axial(arena.heap, colors(2), nullptr, 0);
    g.concat(AffineTransform::identity(), arena.heap);
    // An identity must not allocate a matrix; null stands for no transform.
    EXPECT_EQ(g.transform, nullptr);
    g.concat({2, 0, 0, 2, 0, 0}, arena.heap);
    g.concat({1, 0, 0, 1, 10, 0}, arena.heap);
    ASSERT_NE(g.transform, nullptr);
    // The later matrix applies after the stored one: x goes to 2x and then to 2x + 10. The
    // opposite order would have scaled the translation to 20.
    EXPECT_EQ(*g.transform, (AffineTransform{2, 0, 0, 2, 10, 0}));
}

TEST(GradientFill, CanMixAnswers) {
    GradientArena arena;
    const auto two = colors(2);
    auto recoloured = two;
    recoloured[1].red = 0.9f;
    // Different colours or stop counts can still be mixed, but a different edge mode cannot.
    // Differing counts are accepted just while the segments are linear: the last pair has moved
    // midpoints, which keep the midpoint mode, and is refused.
    const Gradient base = axial(arena.heap, two, nullptr, 0);
    EXPECT_EQ(base.can_mix(axial(arena.heap, two, nullptr, 0)), Mixable::equal);
    EXPECT_EQ(base.can_mix(axial(arena.heap, recoloured, nullptr, 0)), Mixable::still);
    EXPECT_EQ(base.can_mix(axial(arena.heap, two, nullptr, Gradient::edge_repeat)), Mixable::none);
    EXPECT_EQ(base.can_mix(axial(arena.heap, colors(3), nullptr, 0)), Mixable::still);
    const double two_mid[] = {0, 0.3, 1, 0};
    const double three_mid[] = {0, 0.1, 0.5, 0.6, 1, 0};
    const Gradient m2 = axial(arena.heap, two, two_mid, Gradient::stops_midpoint);
    EXPECT_EQ(m2.can_mix(axial(arena.heap, colors(3), three_mid, Gradient::stops_midpoint)), Mixable::none);
}

TEST(GradientFill, MixMergesStopsOfDifferentCounts) {
    GradientArena arena;
    const std::vector<QXColor> black_white = {{0, 0, 0, 1}, {1, 1, 1, 1}};
    const std::vector<QXColor> red_green_blue = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    Gradient g = axial(arena.heap, black_white, nullptr, 0);
    const Gradient other(arena.heap, Gradient::Type::axial, 3, red_green_blue.data(), srgb_space, 0, nullptr, {0, 0},
                         {0, 100}, 0, 0, 0);
    g.mix(other, 0.5f, arena.heap);
    // The result has a stop at each location found in either gradient: 0 and 1 joined with 0, 0.5
    // and 1 gives three.
    ASSERT_EQ(g.count, 3u);
    EXPECT_FLOAT_EQ(g.stops[1].location, 0.5f);
    // The merged stops carry explicit locations even though these happen to be evenly spaced.
    EXPECT_TRUE(g.flags & Gradient::explicit_locations);
    // This gradient's grey at 0.5 mixed halfway with the other's green.
    Fill::Color grey{half(0.5f), half(0.5f), half(0.5f), half(1.0f), half(0.0f), half(0.0f), srgb_space};
    grey.mix({half(0.0f), half(1.0f), half(0.0f), half(1.0f), half(0.0f), half(0.0f), srgb_space}, 0.5f, 0.5f,
             ColorInterpolation::space);
    EXPECT_NEAR(float(g.stops[1].color.g), float(grey.g), 0.002f);
    // The geometry mixes too: ends (100, 0) and (0, 100) meet at (50, 50).
    EXPECT_NEAR(g.end.y, 50, 1e-4);
    EXPECT_NEAR(g.end.x, 50, 1e-4);
}

TEST(GradientFill, ArchiveRoundTripsEveryKind) {
    GradientArena arena;
    const auto stops = colors(3);
    // The middle stop at 0.4 also makes the locations explicit, so this gradient has to carry both
    // locations and curves through the archive.
    const double eased[] = {0, 0.42, 0, 0.58, 1, 0.4, 0, 0, 0, 0, 1, 0, 0, 1, 1};
    // The first midpoint is plain, 0.3 / 0.6 = 0.5, but the second is (0.7 - 0.6) / 0.4 = 0.25,
    // which is enough to keep the midpoint mode for the whole gradient.
    const double mid[] = {0, 0.3, 0.6, 0.7, 1, 0};
    std::vector<Gradient> gradients;
    gradients.push_back(axial(arena.heap, stops, eased, Gradient::stops_cubic_bezier | Gradient::edge_mirror | 0x40));
    gradients.push_back(axial(arena.heap, stops, mid, Gradient::stops_midpoint));
    // A radial gradient whose end centre is the origin, away from its start centre.
    gradients.emplace_back(arena.heap, Gradient::Type::radial, 3, stops.data(), display_p3_space, 2, nullptr,
                           float2{4, 4}, float2{0, 0}, 1, 9, Gradient::stops_smooth);
    // No colour space is given here, and its absence must survive the round trip as well.
    gradients.emplace_back(arena.heap, Gradient::Type::conic, 3, stops.data(), std::nullopt, 0, nullptr, float2{3, 3},
                           float2{}, 0.5f, 0, 0xC0);
    gradients.emplace_back(arena.heap, Gradient::Type::angular, 3, stops.data(), srgb_space, 0, nullptr, float2{1, 2},
                           float2{}, 0.1f, 3, 0);
    // Only this last gradient gets a transform and a headroom, so both the presence and the
    // absence of these values are covered.
    gradients.back().concat({1, 0, 0, 1, 5, 6}, arena.heap);
    gradients.back().target_headroom = half(1.5f);
    for (const Gradient& g : gradients) {
        SCOPED_TRACE(attributes_text(g));
        Gradient read;
        ASSERT_TRUE(decode_into(read, encoded(g), arena.heap));
        // The counts must agree before the loop indexes both stop arrays.
        ASSERT_EQ(read.count, g.count);
        for (uint64_t i = 0; i < g.count; ++i) {
            EXPECT_EQ(read.stops[i].color, g.stops[i].color);
            EXPECT_EQ(read.stops[i].location, g.stops[i].location);
            // Midpoints travel as 1 - fraction, which may move them by one unit in the last place.
            if (g.stop_interpolation() == Gradient::stops_midpoint) {
                EXPECT_NEAR(read.stops[i].midpoint(), g.stops[i].midpoint(), 1e-6f);
            } else {
                EXPECT_EQ(read.stops[i].parameter, g.stops[i].parameter);
            }
        }
        // Geometry and transform have no direct comparison in this test; whatever the attributes
        // print of them is compared here.
        EXPECT_EQ(attributes_text(read), attributes_text(g));
        EXPECT_EQ(read.flags, g.flags);
        EXPECT_EQ(read.space, g.space);
        EXPECT_EQ(float(read.target_headroom), float(g.target_headroom));
    }
}

TEST(GradientFill, DecoderRefusesMismatchedLists) {
    GradientArena arena;
    Encoder one_colour;
    // A gradient needs more than one stop, so a message with a single colour is an error.
    one_colour.color_field(1, {half(1.0f), half(0.0f), half(0.0f), half(0.5f)});
    Gradient read;
    EXPECT_FALSE(
        decode_into(read, std::vector<uint8_t>(one_colour.data(), one_colour.data() + one_colour.size()), arena.heap));

    Encoder mismatch;
    const uint64_t words[3] = {0x3C00000000003C00ull, 0x3C00000000000000ull, 0x3C0000003C000000ull};
    // Three colours with two locations cannot be paired. The decoder reports an error and leaves
    // the count at 0, so no half-built stop list remains.
    mismatch.packed_fixed64_field(1, words, 3);
    const float locations[2] = {0, 1};
    mismatch.packed_fixed32_field(2, locations, 2);
    Gradient mismatched;
    EXPECT_FALSE(
        decode_into(mismatched, std::vector<uint8_t>(mismatch.data(), mismatch.data() + mismatch.size()), arena.heap));
    EXPECT_EQ(mismatched.count, 0u);
}

TEST(GradientFill, NotANumberCurvesReadAsZero) {
    // Found by fuzzing the archive reader: curve values that are not numbers.
    GradientArena arena;
    Encoder encoder;
    const uint64_t words[2] = {0x3C00000000003C00ull, 0x3C0000003C000000ull};
    encoder.packed_fixed64_field(1, words, 2);
    encoder.float4_field(15, {std::nanf(""), 0.5f, -std::nanf(""), 1});
    Gradient read;
    ASSERT_TRUE(decode_into(read, std::vector<uint8_t>(encoder.data(), encoder.data() + encoder.size()), arena.heap));
    EXPECT_EQ(read.stops[0].curve(), (std::array<uint8_t, 4>{0, 128, 0, 255}));
    const double nan_curve[] = {0, std::nan(""), 0.2, std::nan(""), 1, 1, 0, 0, 1, 1};
    EXPECT_EQ(axial(arena.heap, colors(2), nan_curve, Gradient::stops_cubic_bezier).stops[0].curve(),
              (std::array<uint8_t, 4>{0, 51, 0, 255}));
}

TEST(MeshGradientFill, ConfigurationLimits) {
    using T = MeshGradient::Type;
    // A grid needs a width that divides the count and is at least 2: 12 points fit a width of 4
    // but not 5 or 1. A width of 129 is too large for a vertex grid yet valid for a triangle grid.
    // Patches stop at 16384. Triangles stop at 21845, whose 3 x 21845 = 65535 vertices are the
    // most a 16-bit number can count. Patches and triangles may not be empty, while the none type
    // may.
    struct Case {
        T type;
        uint64_t count, width;
        bool valid;
    } cases[] = {
        {T::vertex_grid, 12, 4, true},
        {T::vertex_grid, 12, 5, false},
        {T::vertex_grid, 12, 1, false},
        {T::vertex_grid, 129 * 129, 129, false},
        {T::triangle_grid, 129 * 129, 129, true},
        {T::coons_patches, 16384, 0, true},
        {T::coons_patches, 16385, 0, false},
        {T::coons_patches, 0, 0, false},
        {T::triangles, 21845, 0, true},
        {T::triangles, 21846, 0, false},
        {T::triangles, 0, 0, false},
        {T::none, 0, 0, true},
    };
    for (auto c : cases) {
        SCOPED_TRACE(std::to_string(int(c.type)) + " " + std::to_string(c.count) + " " + std::to_string(c.width));
        uint32_t size[2] = {0, 0};
        EXPECT_EQ(MeshGradient::valid_config(c.type, c.count, c.width, &size), c.valid);
    }
    T grid = T::vertex_grid;
    uint32_t size[2] = {0, 0};
    ASSERT_TRUE(MeshGradient::valid_config(grid, 12, 4, &size));
    // A grid's size is width first, then rows: 12 / 4 = 3.
    EXPECT_EQ(size[0], 4u);
    EXPECT_EQ(size[1], 3u);
}

namespace {

// Two separate triangles: six points as 12 floats and six colours as 24 floats. The shift moves
// just the first point's x, so two meshes can differ in one known value. The background is opaque
// white whatever the vertex alpha is.
MeshGradient triangles(float alpha, float shift = 0) {
    const float points[] = {0 + shift, 0, 10, 0, 0, 10, 10, 10, 20, 10, 10, 20};
    std::vector<float> colour_values;
    for (int i = 0; i < 6; ++i) colour_values.insert(colour_values.end(), {float(i) / 6, 0.5f, 0.25f, alpha});
    const Fill::Color opaque_white{half(1.0f), half(1.0f), half(1.0f), half(1.0f), half(0.0f), half(0.0f), srgb_space};
    return MeshGradient(MeshGradient::Type::triangles, 2, 0, points, colour_values.data(), opaque_white, 0);
}

} // namespace

TEST(MeshGradientFill, SharedDataIsCopiedBeforeAChange) {
    GradientArena arena;
    MeshGradient first = triangles(1);
    float alpha = 0;
    EXPECT_TRUE(first.get_alpha(alpha));
    EXPECT_EQ(alpha, 1);
    // A vertex alpha of 0.5 gives no single alpha, although it is the same at each vertex.
    EXPECT_FALSE(triangles(0.5f).get_alpha(alpha));

    // Copying shares the data block, so a later change to one mesh must first give it a block of
    // its own. The pointer comparisons before and after the mix check this.
    MeshGradient copy(first, std::nullopt, arena.heap);
    EXPECT_EQ(copy.data, first.data);
    // Sharing the very same data is still answered as still, not equal.
    EXPECT_EQ(copy.can_mix(first), Mixable::still);
    copy.mix(triangles(1, 4), 0.5f, arena.heap);
    EXPECT_NE(copy.data, first.data);
    EXPECT_EQ(first.points()[0].x, 0);
    // Halfway between x = 0 and the shifted x = 4. The first mesh keeps 0, which shows that the
    // mix wrote to a separate block.
    EXPECT_EQ(copy.points()[0].x, 2);
    // One triangle against two: meshes with different counts cannot be mixed. The temporary
    // vectors live until the whole expression ends, so their pointers are valid during the call.
    EXPECT_EQ(first.can_mix(MeshGradient(MeshGradient::Type::triangles, 1, 0, std::vector<float>(6).data(),
                                         std::vector<float>(12).data(), first.background, 0)),
              Mixable::none);
}

TEST(MeshGradientFill, ArchiveRoundTripAndTruncatedLists) {
    GradientArena arena;
    MeshGradient mesh = triangles(0.5f);
    mesh.flags = 3;
    mesh.concat({1, 0, 0, 1, 3, 4}, arena.heap);
    MeshGradient read;
    ASSERT_TRUE(decode_into(read, encoded(mesh), arena.heap));
    EXPECT_EQ(attributes_text(read), attributes_text(mesh));
    EXPECT_EQ(read.count, 2u);

    // Coons patches from 8 colours are two patches.
    std::vector<float> points(2 * 12 * 2, 1.0f), colour_values(8 * 4, 1.0f);
    const Fill::Color clear{half(0.0f), half(0.0f), half(0.0f), half(0.0f), half(0.0f), half(0.0f), std::nullopt};
    const MeshGradient coons(MeshGradient::Type::coons_patches, 2, 0, points.data(), colour_values.data(), clear, 0);
    MeshGradient patches;
    ASSERT_TRUE(decode_into(patches, encoded(coons), arena.heap));
    EXPECT_EQ(patches.count, 2u);
    // A fully transparent background is left out of the attributes, and reading the archive back
    // must not add one.
    EXPECT_EQ(attributes_text(patches).find("gradient-background"), std::string::npos);

    // Colours for two triangles with the points of one: refused, not read past the list.
    auto bytes = encoded(triangles(1));
    Encoder short_points;
    short_points.key(1, wire_varint);
    short_points.encode_varint(6);
    // Six floats are three points, while the six colours written below call for two triangles and
    // so 12 floats.
    const float few[6] = {0, 0, 1, 0, 0, 1};
    short_points.packed_fixed32_field(2, few, 6);
    const uint64_t words[6] = {};
    short_points.packed_fixed64_field(3, words, 6);
    MeshGradient refused;
    EXPECT_FALSE(decode_into(refused,
                             std::vector<uint8_t>(short_points.data(), short_points.data() + short_points.size()),
                             arena.heap));
    EXPECT_EQ(refused.count, 0u);
    // The same object then accepts a valid message, so a failed decode does not spoil it for
    // reuse.
    EXPECT_TRUE(decode_into(refused, bytes, arena.heap));
}
