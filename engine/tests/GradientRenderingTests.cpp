// What a gradient hands the GPU (shader variant bits, geometry and colour globals, stop
// tables), checked against values worked out by hand, and its drawing on a 2-D context,
// turns against a pixel-by-pixel sample.

#include "PixelProbes.h"
#include "base/Heap.h"
#include "cpu/Context.h"
#include "displaylist/fills/Gradient.h"
#include "displaylist/fills/GradientRendering.h"
#include "gpu/Recording.h"

#include <GXGraphics/GXContext.h>
#include <GXGraphics/GXImage.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using QX::Fill::Gradient;

namespace {

constexpr float pi = 3.14159265358979f;

struct GradientFixture {
    QX::Device device;
    QX::RecordingFrame frame{device, 0, 4096};
    QX::RecordingPass pass{frame};
    alignas(16) char block[1024];
    QX::Heap heap{block, sizeof block, 0};

    GradientFixture() {
        pass.bounds = QX::Bounds(0, 0, 100, 100);
        pass.device_scale[0] = 2.0f / 100;
        pass.device_scale[1] = 2.0f / 100;
        pass.color_space = QX::srgb_space;
        pass.headroom = 1;
    }
    Gradient make(Gradient::Type type, std::vector<QXColor> colors, const double* locations, uint32_t flags,
                  QX::float2 start = {0, 0}, QX::float2 end = {10, 0}, float r0 = 0, float r1 = 0) {
        return Gradient(heap, type, colors.size(), colors.data(), QX::srgb_space, 0, locations, start, end, r0, r1,
                        flags);
    }
    uint32_t key(const Gradient& g, float alpha = 1) {
        QX::RenderState state = 0x25;
        g.set_fill_state(state, pass, alpha);
        EXPECT_EQ(state & 0x3ffff, 0x25u); // the renderer's own bits stay
        return uint32_t(state >> QX::fill_state_shift);
    }
    // Where the globals' matrix takes the centre of pixel (x, y).
    QX::Vec2f canonical(const QX::Shader::GradientGeometry& g, float x, float y) {
        const float nx = x * pass.device_scale[0] - 1, ny = 1 - y * pass.device_scale[1];
        return {g.matrix[0] * nx + g.matrix[2] * ny + g.matrix[4], g.matrix[1] * nx + g.matrix[3] * ny + g.matrix[5]};
    }
};

const QXColor gradient_red{1, 0, 0, 1}, gradient_blue{0, 0, 1, 1}, gradient_green{0, 1, 0, 1};

uint32_t form(uint32_t key) { return (key >> 7) & 3; }
uint32_t variant(uint32_t key) { return (key >> 3) & 15; }

QX::half half_at(const QX::BufferRegion& region, size_t index) {
    QX::half h;
    std::memcpy(&h, region.data() + 2 * index, 2);
    return h;
}

} // namespace

TEST(GradientRendering, TwoColoursTravelInTheGlobals) {
    GradientFixture f;
    const Gradient g = f.make(Gradient::Type::axial, {gradient_red, gradient_blue}, nullptr, 0);
    const uint32_t key = f.key(g);
    EXPECT_EQ(form(key), 0u);
    EXPECT_EQ(variant(key), 0u);
    QX::Shader::GradientGlobals globals;
    g.set_gradient(globals, 0.5f, f.pass, QX::AffineTransform{});
    EXPECT_EQ(globals.color.color0, (QX::half4{QX::half(0.5f), QX::half(0.0f), QX::half(0.0f), QX::half(0.5f)}));
    EXPECT_EQ(globals.color.color1, (QX::half4{QX::half(0.0f), QX::half(0.0f), QX::half(0.5f), QX::half(0.5f)}));
    EXPECT_EQ(float(globals.color.shape), 1.0f);
    EXPECT_EQ(globals.color.last_index, 1);
    EXPECT_EQ(f.pass.gradient, QX::Binding{});
    // Pixel x = 5 lies half way from (0, 0) to (10, 0); across, distances count in lengths
    // of the gradient.
    const QX::Vec2f p = f.canonical(globals.geometry, 5, 37);
    EXPECT_NEAR(p.x, 0.5f, 1e-5f);
    EXPECT_NEAR(p.y, 3.7f, 1e-5f);
}

TEST(GradientRendering, ExplicitLocationsGoToATable) {
    GradientFixture f;
    const double locations[] = {0, 0.3};
    const Gradient g =
        f.make(Gradient::Type::axial, {gradient_red, gradient_blue}, locations, Gradient::explicit_locations);
    EXPECT_EQ(form(f.key(g)), 1u);
    QX::Shader::GradientGlobals globals;
    g.set_gradient(globals, 1, f.pass, QX::AffineTransform{});
    ASSERT_NE(f.pass.gradient.buffer, 0u);
    EXPECT_GE(f.pass.gradient.size, 108u);
    EXPECT_EQ(globals.color.last_index, 1);
    QX::BufferRegion region{f.frame.buffer(f.pass.gradient.buffer), f.pass.gradient.offset, f.pass.gradient.size};
    // Entry 0: scale 1/0.3, offset 0, exponent 1, a gap, then red.
    EXPECT_NEAR(float(half_at(region, 0)), 1 / 0.3f, 0.01f);
    EXPECT_EQ(float(half_at(region, 1)), 0.0f);
    EXPECT_EQ(float(half_at(region, 2)), 1.0f);
    EXPECT_EQ(float(half_at(region, 4)), 1.0f);
    EXPECT_EQ(float(half_at(region, 6)), 0.0f);
    // Entry 1 is the last: its span reaches 1, scale 1/0.7 and offset -0.3/0.7.
    EXPECT_NEAR(float(half_at(region, 8)), 1 / 0.7f, 0.01f);
    EXPECT_NEAR(float(half_at(region, 9)), -0.3f / 0.7f, 0.01f);
    EXPECT_EQ(float(half_at(region, 14)), 1.0f); // blue
}

TEST(GradientRendering, CubicStopsAreSubdivided) {
    GradientFixture f;
    const double locations[] = {0, 0.42, 0, 0.58, 1, 0.5, 0, 0, 1, 1, 1, 0, 0, 1, 1};
    const Gradient g = f.make(Gradient::Type::axial, {gradient_red, gradient_green, gradient_blue}, locations,
                              Gradient::stops_cubic_bezier | Gradient::explicit_locations);
    QX::RenderState state = 0;
    EXPECT_EQ(g.set_fill_state(state, f.pass, 1), 6u);
    const uint32_t key = uint32_t(state >> QX::fill_state_shift);
    EXPECT_TRUE(key & (1u << 10)); // drawn as midpoints
    QX::Shader::GradientGlobals globals;
    g.set_gradient(globals, 1, f.pass, QX::AffineTransform{});
    EXPECT_EQ(globals.color.last_index, 5);
}

TEST(GradientRendering, AngularAndConicTurns) {
    GradientFixture f;
    const Gradient quarter =
        f.make(Gradient::Type::angular, {gradient_red, gradient_blue}, nullptr, 0, {0, 0}, {0, 0}, 0, pi / 2);
    auto [scale, offset] = quarter.angular_location_function();
    EXPECT_NEAR(offset, 0.5f - 0.125f, 1e-6f);
    EXPECT_NEAR(offset + scale, 0.5f + 0.125f, 1e-6f);
    EXPECT_NEAR(quarter.turn_start(), -3 * pi / 4, 1e-6f);
    const Gradient reversed =
        f.make(Gradient::Type::angular, {gradient_red, gradient_blue}, nullptr, 0, {0, 0}, {0, 0}, pi / 2, 0);
    std::tie(scale, offset) = reversed.angular_location_function();
    EXPECT_NEAR(offset, 0.625f, 1e-6f);
    EXPECT_NEAR(offset + scale, 0.375f, 1e-6f);

    struct Case {
        float angle, p0, p1;
    } cases[] = {{5 * pi / 2, -0.25f, pi / 2}, {-pi / 2, 0.25f, -pi / 2}};
    for (const Case& c : cases) {
        const Gradient conic =
            f.make(Gradient::Type::conic, {gradient_red, gradient_blue}, nullptr, 0, {0, 0}, {0, 0}, c.angle, 0);
        QX::Shader::GradientGeometry geometry;
        conic.set_gradient_geometry(geometry, QX::AffineTransform{}, f.pass);
        EXPECT_NEAR(geometry.p0, c.p0, 1e-5f) << c.angle;
        EXPECT_NEAR(geometry.p1, c.p1, 1e-5f) << c.angle;
        EXPECT_EQ(variant(f.key(conic)), 6u);
    }
}

TEST(GradientRendering, RadialGeometry) {
    GradientFixture f;
    // Equal centres: t = |p| p0 + p1 is 0 on the first circle and 1 on the second.
    const Gradient rings =
        f.make(Gradient::Type::radial, {gradient_red, gradient_blue}, nullptr, 0, {0, 0}, {0, 0}, 10, 20);
    QX::Shader::GradientGeometry geometry;
    rings.set_gradient_geometry(geometry, QX::AffineTransform{}, f.pass);
    EXPECT_FLOAT_EQ(geometry.p0, 0.1f);
    EXPECT_FLOAT_EQ(geometry.p1, -1.0f);
    EXPECT_EQ(variant(f.key(rings)), 3u);

    // A cone from a point at the origin to the circle of radius 10 around (10, 0): the
    // focal point is the origin and the second centre lands at (1, 0) before the
    // half-scaling of the linear focal form.
    const Gradient cone =
        f.make(Gradient::Type::radial, {gradient_red, gradient_blue}, nullptr, 0, {0, 0}, {10, 0}, 0, 10);
    QX::Shader::GradientGeometry focal;
    cone.set_gradient_geometry(focal, QX::AffineTransform{}, f.pass);
    EXPECT_FLOAT_EQ(focal.p0, 0);
    EXPECT_FLOAT_EQ(focal.p1, 1);
    EXPECT_FLOAT_EQ(focal.p2, 0);
    const QX::Vec2f p = f.canonical(focal, 10, 0);
    EXPECT_NEAR(p.x, 0.5f, 1e-5f);
    EXPECT_NEAR(p.y, 0, 1e-5f);
    EXPECT_EQ(variant(f.key(cone)), 9u);
}

TEST(GradientRendering, TransferAndOpacityBits) {
    GradientFixture f;
    struct Case {
        uint32_t interpolation; // flag bits 6-7
        QX::ColorSpace pass_space;
        float alpha;
        uint32_t expected; // bits 0-2
    } cases[] = {
        {3, QX::srgb_space, 1, 7},                // perceptual in a non-linear pass, opaque
        {3, QX::srgb_space, 0.5f, 5},             // not at full alpha: no opaque bit
        {1, QX::ColorSpace(uint8_t(0x01)), 1, 0}, // linear in a linear pass
        {2, QX::ColorSpace(uint8_t(0x01)), 1, 3}, // non-linear in a linear pass
        {0, QX::srgb_space, 1, 0},
    };
    for (const Case& c : cases) {
        f.pass.color_space = c.pass_space;
        const Gradient g = f.make(Gradient::Type::axial, {gradient_red, gradient_blue}, nullptr, c.interpolation << 6);
        EXPECT_EQ(f.key(g, c.alpha) & 7, c.expected) << c.interpolation;
    }
}

TEST(GradientRendering, SmoothCoefficients) {
    const auto flat = QX::smooth_coefficients(0.4f, 0.4f, 0.4f, 0.4f);
    EXPECT_EQ(flat, (std::array<float, 4>{0.4f, 0, 0, 0}));
    // A peak at the segment's start has no slope there.
    const auto peak = QX::smooth_coefficients(0, 1, 0, 0);
    EXPECT_EQ(peak[0], 1);
    EXPECT_EQ(peak[1], 0);
    // The segment still ends at its second colour: a0 + a1 + a2 + a3.
    EXPECT_NEAR(peak[0] + peak[1] + peak[2] + peak[3], 0, 1e-6f);
}

TEST(GradientRendering, FailedTableAllocationLeavesTheGlobals) {
    GradientFixture f;
    f.frame.fail_allocations();
    const Gradient g = f.make(Gradient::Type::axial, {gradient_red, gradient_green, gradient_blue}, nullptr, 0);
    QX::Shader::GradientGlobals globals;
    g.set_gradient(globals, 1, f.pass, QX::AffineTransform{});
    EXPECT_EQ(f.pass.gradient, QX::Binding{});
}

TEST(GradientRendering, DrawsOnATwoDimensionalContext) {
    struct Case {
        Gradient::Type type;
        QX::float2 start, end;
        float r0, r1;
        int x, y; // a pixel, counted from the top-left
        bool reddish;
    } cases[] = {
        {Gradient::Type::axial, {0, 0}, {20, 0}, 0, 0, 2, 10, true},
        {Gradient::Type::axial, {0, 0}, {20, 0}, 0, 0, 17, 10, false},
        {Gradient::Type::radial, {10, 10}, {10, 10}, 0, 10, 10, 9, true},
        {Gradient::Type::radial, {10, 10}, {10, 10}, 0, 10, 18, 9, false},
        // A turn from angle 0: just above the x axis it starts red, and it is blue just
        // before closing (just below the axis, y pointing up).
        {Gradient::Type::conic, {10, 10}, {10, 10}, 0, 0, 16, 8, true},
        {Gradient::Type::conic, {10, 10}, {10, 10}, 0, 0, 16, 11, false},
    };
    for (const Case& c : cases) {
        GradientFixture f;
        const Gradient g = f.make(c.type, {gradient_red, gradient_blue}, nullptr, 0, c.start, c.end, c.r0, c.r1);
        auto bitmap = ::GXContext::makeBitmap(20, 20, GXColorSpace::sRGB());
        ASSERT_TRUE(bitmap);
        QX::GXContext context(*bitmap, QX::srgb_space, 1);
        g.fill(context);
        const std::vector<uint8_t> pixels = bitmap->makeImage().straightRGBA8();
        const size_t at = (size_t(c.y) * 20 + size_t(c.x)) * 4;
        EXPECT_EQ(pixels[at + 3], 255) << int(c.type) << " " << c.x << "," << c.y;
        EXPECT_EQ(pixels[at] > pixels[at + 2], c.reddish)
            << int(c.type) << " " << c.x << "," << c.y << ": " << int(pixels[at]) << " " << int(pixels[at + 2]);
    }
}

// The 2-D context draws the edge modes itself: repeat starts again from the first colour,
// mirror runs back, unclamped runs the colours on along the line through the end stops
// (as does a mode with its third bit set), clamped extends the end colours.
TEST(GradientRendering, EdgeModesOnATwoDimensionalContext) {
    const QXColor from{0.8f, 0.2f, 0.5f, 1}, to{0.3f, 0.6f, 0.4f, 1};
    for (const uint32_t edge : {0u, Gradient::edge_repeat, Gradient::edge_mirror, Gradient::edge_unclamped, 6u}) {
        GradientFixture f;
        // Over a quarter of the bitmap from x = 4.
        const Gradient g = f.make(Gradient::Type::axial, {from, to}, nullptr, edge, {4, 0}, {12, 0});
        auto bitmap = ::GXContext::makeBitmap(32, 2, GXColorSpace::sRGB());
        ASSERT_TRUE(bitmap);
        {
            QX::GXContext context(*bitmap, QX::srgb_space, 1);
            g.fill(context);
        }
        const std::vector<uint8_t> pixels = bitmap->makeImage().straightRGBA8();
        for (int x = 0; x < 32; ++x) {
            const float t = (float(x) + 0.5f - 4) / 8;
            float u = std::clamp(t, 0.0f, 1.0f);
            if (edge == Gradient::edge_repeat) u = t - std::floor(t);
            if (edge == Gradient::edge_mirror) {
                const float m = t - 2 * std::floor(t / 2);
                u = m > 1 ? 2 - m : m;
            }
            if (edge >= Gradient::edge_unclamped) u = t;
            auto byte = [u](float a, float b) { return std::lround(std::clamp(a + (b - a) * u, 0.0f, 1.0f) * 255); };
            const uint8_t* p = pixels.data() + size_t(x) * 4;
            EXPECT_NEAR(p[0], byte(from.red, to.red), 1) << edge << " at " << x;
            EXPECT_NEAR(p[1], byte(from.green, to.green), 1) << edge << " at " << x;
            EXPECT_NEAR(p[2], byte(from.blue, to.blue), 1) << edge << " at " << x;
            EXPECT_EQ(p[3], 255) << edge << " at " << x;
        }
    }
}

// A two-circle gradient whose focus lands on its second centre still gets a canonical
// space: a second radius too small to move the focus reads as a point (the geometry of
// radius 0), and centres an ulp apart read as concentric circles, with finite terms.
TEST(GradientRendering, FocusOnTheSecondCentre) {
    GradientFixture f;
    auto geometry_of = [&](QX::float2 start, QX::float2 end, float r0, float r1) {
        const Gradient g =
            f.make(Gradient::Type::radial, {gradient_red, gradient_blue}, nullptr, 0, start, end, r0, r1);
        QX::Shader::GradientGeometry geometry;
        g.set_gradient_geometry(geometry, QX::AffineTransform{}, f.pass);
        for (const float m : geometry.matrix) EXPECT_TRUE(std::isfinite(m));
        EXPECT_TRUE(std::isfinite(geometry.p0) && std::isfinite(geometry.p1) && std::isfinite(geometry.p2));
        return geometry;
    };
    const auto tiny = geometry_of({5, 5}, {11, 10}, 7, 1e-9f);
    const auto point = geometry_of({5, 5}, {11, 10}, 7, 0);
    EXPECT_EQ(tiny.p0, point.p0);
    EXPECT_EQ(tiny.p1, point.p1);
    EXPECT_EQ(tiny.p2, 1.0f);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(tiny.matrix[i], point.matrix[i]) << i;

    // Concentric circles of radii 7 and 1 about (8, 8): the parameter fr + (1 - fr) s
    // along the canonical x axis reaches 0 at distance 7 from the centre and 1 at 1.
    const auto close = geometry_of({8, 8}, {std::nextafter(8.0f, 9.0f), 8}, 7, 1);
    EXPECT_FLOAT_EQ(close.p0, 7.0f / 6);
    EXPECT_GT(close.p1, 1000.0f);
    for (const float distance : {7.0f, 4.0f, 1.0f}) {
        const QX::Vec2f p = f.canonical(close, 8 + distance, 8);
        const float s = std::sqrt(p.x * p.x + p.y * p.y) - p.x / close.p1;
        EXPECT_NEAR(close.p0 - s, (distance - 7) / -6, 1e-3f) << distance;
    }
}

// Conic and angular gradients drawn pixel by pixel over the clip's box agree with each
// pixel's colour sampled at its own turn (converted and premultiplied one by one, as the
// renderer once drew them): within two levels away from edges and in all but 0.5 % of
// pixels, a hard stop included, and nothing is drawn outside the clip.
TEST(GradientRendering, TurnsAgreeWithEachPixelsOwnSample) {
    const QXColor translucent{0.2f, 0.8f, 0.3f, 0.5f};
    const double locations[] = {0, 0.4, 0.4, 1};
    struct Case {
        Gradient::Type type;
        float r0, r1;
    } cases[] = {{Gradient::Type::conic, 0.5f, 0}, {Gradient::Type::angular, 0.3f, 4.5f}};
    const size_t side = 96;
    const QX::Rect clip(10, 6, 70, 80);
    for (const Case& c : cases) {
        GradientFixture f;
        const Gradient g = f.make(c.type, {gradient_red, translucent, gradient_blue, gradient_green}, locations,
                                  Gradient::explicit_locations, {41, 47}, {41, 47}, c.r0, c.r1);
        auto bitmap = ::GXContext::makeBitmap(side, side, GXColorSpace::sRGB());
        ASSERT_TRUE(bitmap);
        {
            QX::GXContext context(*bitmap, QX::srgb_space, 1);
            context.clip_to_rect(clip);
            g.fill(context);
        }
        bitmap->flush();
        std::vector<uint8_t> drawn(side * side * 4), reference(side * side * 4, 0);
        for (size_t y = 0; y < side; ++y)
            std::memcpy(&drawn[y * side * 4], bitmap->data() + y * bitmap->bytesPerRow(), side * 4);
        const auto [scale, offset] = c.type == Gradient::Type::angular ? g.angular_location_function()
                                                                       : std::pair{1.0f, 0.0f};
        for (size_t row = 0; row < side; ++row)
            for (size_t col = 0; col < side; ++col) {
                const double x = double(col) + 0.5, y = double(side - row) - 0.5;
                if (x < clip.origin.x || y < clip.origin.y || x > clip.origin.x + clip.size.x ||
                    y > clip.origin.y + clip.size.y)
                    continue;
                float turn = float((std::atan2(y - 47, x - 41) - g.turn_start()) / (2 * pi));
                turn -= std::floor(turn);
                QX::Fill::Color colour = g.sample((turn - offset) / scale);
                colour.convert(QX::srgb_space, 0);
                const float a = std::clamp(float(colour.a), 0.0f, 1.0f);
                auto byte = [&](float v) { return uint8_t(std::clamp(v * a, 0.0f, 1.0f) * 255 + 0.5f); };
                uint8_t* p = &reference[(row * side + col) * 4];
                p[0] = byte(colour.b), p[1] = byte(colour.g), p[2] = byte(colour.r), p[3] = uint8_t(a * 255 + 0.5f);
            }
        const qxtest::Agreement agreement = qxtest::compare_pictures(reference, drawn, side, side);
        EXPECT_TRUE(agreement.agrees()) << int(c.type) << ": " << agreement.beyond_two << " pixels beyond two levels, "
                                        << agreement.beyond_two_off_edge << " away from edges";
    }
}
