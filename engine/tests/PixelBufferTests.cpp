// Pixel buffers and their tiled loops: which tiles a loop visits, what the buffers own,
// the 2 x 2 block loop at odd edges, the separable convolution's samplers, and the
// Gaussian blur and colour conversion of a context's bitmap built on them.

#include "cpu/Context.h"
#include "cpu/PixelBuffer.h"

#include <GXGraphics/GXContext.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

using namespace QX;

namespace {

using Tile = std::tuple<uint64_t, uint64_t, uint64_t, uint64_t>;

std::set<Tile> tiles_of(uint64_t width, uint64_t height) {
    std::mutex lock;
    std::set<Tile> tiles;
    dispatch_apply_tiles(width, height, [&](uint64_t x0, uint64_t x1, uint64_t y0, uint64_t y1) {
        const std::lock_guard<std::mutex> hold(lock);
        EXPECT_TRUE(tiles.insert({x0, x1, y0, y1}).second) << "tile visited twice";
    });
    return tiles;
}

// A view of caller-owned memory as a typed buffer.
template <typename T>
Typed_pixelvecBuffer<T> view_of(std::vector<T>& pixels, uint64_t width, uint64_t height) {
    Typed_pixelvecBuffer<T> view;
    view.data = pixels.data();
    view.width = width;
    view.height = height;
    view.row_bytes = width * sizeof(T);
    return view;
}

uint8_t& alpha_at(::GXContext& bitmap, size_t x, size_t y) { return bitmap.data()[y * bitmap.bytesPerRow() + x]; }

} // namespace

TEST(PixelBuffer, TilesCoverTheImageOnceEachClippedAtItsEnds) {
    // 129 pixels wide: a full tile and a one-pixel one.
    EXPECT_EQ(tiles_of(129, 1), (std::set<Tile>{{0, 128, 0, 1}, {128, 129, 0, 1}}));
    EXPECT_EQ(tiles_of(128, 128), (std::set<Tile>{{0, 128, 0, 128}}));
    EXPECT_TRUE(tiles_of(0, 50).empty());
    EXPECT_TRUE(tiles_of(50, 0).empty());

    // Every pixel of a larger image is visited exactly once, tiles in parallel or not.
    const uint64_t width = 300, height = 260;
    std::vector<std::atomic<int>> visits(width * height);
    dispatch_apply_pixels(width, height, [&](uint64_t x, uint64_t y) { ++visits[y * width + x]; });
    EXPECT_TRUE(std::all_of(visits.begin(), visits.end(), [](const std::atomic<int>& v) { return v == 1; }));
    EXPECT_EQ(tiles_of(width, height).size(), 3u * 3u);
}

TEST(PixelBuffer, OwnsOnlyWhatItAllocatedAndHandsItOverOnMove) {
    pixelvecBuffer owned(10, 3, 32);
    ASSERT_NE(owned.data, nullptr);
    EXPECT_TRUE(owned.owned);
    EXPECT_EQ(owned.width, 10u);
    EXPECT_EQ(owned.height, 3u);
    EXPECT_GE(owned.row_bytes, 40u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(owned.data) % 16, 0u);
    EXPECT_EQ(owned.row_bytes % 16, 0u);

    // A size no memory can hold is refused without throwing: null data, nothing owned.
    const pixelvecBuffer huge(std::numeric_limits<uint64_t>::max() / 4, 1 << 20, 64);
    EXPECT_EQ(huge.data, nullptr);
    EXPECT_FALSE(huge.owned);
    const pixelvecBuffer empty(0, 10, 8);
    EXPECT_EQ(empty.data, nullptr);

    // Copies are views.
    const pixelvecBuffer copy(owned);
    EXPECT_EQ(copy.data, owned.data);
    EXPECT_FALSE(copy.owned);

    // Moving hands the ownership over; destroying both frees the memory once.
    pixelvecBuffer target(4, 4, 8);
    void* const memory = owned.data;
    target = std::move(owned);
    EXPECT_EQ(target.data, memory);
    EXPECT_TRUE(target.owned);
    EXPECT_FALSE(owned.owned);
    pixelvecBuffer moved(std::move(target));
    EXPECT_TRUE(moved.owned);
    EXPECT_FALSE(target.owned);

    // A view of a bitmap reads its rows and never frees them.
    auto bitmap = ::GXContext::makeAlphaBitmap(7, 5);
    ASSERT_NE(bitmap, nullptr);
    const pixelvecBuffer view(*bitmap);
    EXPECT_EQ(view.data, bitmap->data());
    EXPECT_EQ(view.width, 7u);
    EXPECT_EQ(view.height, 5u);
    EXPECT_EQ(view.row_bytes, bitmap->bytesPerRow());
    EXPECT_FALSE(view.owned);
}

TEST(PixelBuffer, LoopsHandEachPixelItsPlaceAndItsBlock) {
    // 5 x 3: the last column and row of blocks pair a pixel with itself.
    const uint64_t width = 5, height = 3;
    std::vector<uint32_t> pixels(width * height);
    const Typed_pixelvecBuffer<uint32_t> view = view_of(pixels, width, height);
    view.apply_pixel_coords_and_values([](uint64_t x, uint64_t y, uint32_t) { return uint32_t(x + 10 * y); });
    EXPECT_EQ(pixels[2 * width + 4], 24u);
    view.apply_pixel_values([](uint32_t p) { return p + 100; });
    EXPECT_EQ(pixels[1 * width + 3], 113u);

    // Each pixel takes the value of its block's top left pixel; each block reports its
    // four pixels in reading order.
    std::mutex lock;
    std::vector<std::array<uint32_t, 4>> blocks;
    view.apply_quad_values([&](std::array<uint32_t, 4> q) {
        {
            const std::lock_guard<std::mutex> hold(lock);
            blocks.push_back(q);
        }
        return std::array<uint32_t, 4>{q[0], q[0], q[0], q[0]};
    });
    std::sort(blocks.begin(), blocks.end());
    const std::vector<std::array<uint32_t, 4>> expected = {
        {100, 101, 110, 111}, {102, 103, 112, 113}, {104, 104, 114, 114}, // first two rows
        {120, 121, 120, 121}, {122, 123, 122, 123}, {124, 124, 124, 124}, // the odd last row
    };
    EXPECT_EQ(blocks, expected);
    for (uint64_t y = 0; y < height; ++y)
        for (uint64_t x = 0; x < width; ++x)
            EXPECT_EQ(pixels[y * width + x], 100 + (x & ~uint64_t(1)) + 10 * (y & ~uint64_t(1))) << x << ", " << y;
}

TEST(PixelBuffer, ConvolutionSamplersAtTheEnds) {
    const float weights[3] = {0.25f, 0.5f, 0.25f};
    struct Case {
        const char* name;
        ConvolveSampler sampler;
        std::vector<uint8_t> expected; // of a 3 x 1 row of 255
    };
    // Clamped to zero, the ends lose a quarter along the row and, in a single row, half
    // across it; clamped to the edge, nothing is lost.
    const Case cases[] = {
        {"zero", ConvolveSampler::clamp_to_zero, {96, 128, 96}},
        {"edge", ConvolveSampler::clamp_to_edge, {255, 255, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> row(3, 255);
        const auto view = view_of(row, 3, 1);
        separable_convolve(view, view, weights, 3, c.sampler);
        EXPECT_EQ(row, c.expected);
    }
    // Float planes: the edge sampler keeps a constant plane exactly; an impulse spreads
    // by the weights along both axes, into a separate destination.
    std::vector<float> plane(4 * 3, 0.5f), out(4 * 3, -1);
    separable_convolve(view_of(plane, 4, 3), view_of(plane, 4, 3), weights, 3, ConvolveSampler::clamp_to_edge);
    for (float v : plane) EXPECT_FLOAT_EQ(v, 0.5f);
    std::fill(plane.begin(), plane.end(), 0.0f);
    plane[1 * 4 + 1] = 1;
    separable_convolve(view_of(plane, 4, 3), view_of(out, 4, 3), weights, 3, ConvolveSampler::clamp_to_zero);
    EXPECT_FLOAT_EQ(out[1 * 4 + 1], 0.25f);
    EXPECT_FLOAT_EQ(out[0 * 4 + 2], 0.0625f);
    EXPECT_FLOAT_EQ(out[1 * 4 + 3], 0.0f);
    EXPECT_FLOAT_EQ(plane[1 * 4 + 1], 1.0f); // the source is left alone

    // Colour pixels blur each byte on its own.
    std::vector<uint32_t> colours = {0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu};
    const auto colour_view = view_of(colours, 3, 1);
    separable_convolve(colour_view, colour_view, weights, 3, ConvolveSampler::clamp_to_edge);
    EXPECT_EQ(colours[0], 0xFF0000FFu);
}

TEST(PixelBufferDeathTest, ConvolutionRefusesMismatchedBuffers) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const float weights[2] = {0.5f, 0.5f};
    std::vector<float> a(4), b(6);
    EXPECT_DEATH(separable_convolve(view_of(a, 2, 2), view_of(a, 2, 2), weights, 2, ConvolveSampler::clamp_to_edge),
                 "invalid separable convolution");
    EXPECT_DEATH(separable_convolve(view_of(a, 2, 2), view_of(b, 3, 2), weights, 1, ConvolveSampler::clamp_to_edge),
                 "invalid separable convolution");
}

TEST(ContextBlur, ReachesTwoPointEightSigmaAndInvertsOrFillsWhenAsked) {
    // A vertical line of full coverage: along a row the blur falls to its last tap at
    // ceil(2.8 sigma) = 6 pixels for sigma 2, and nothing lies beyond.
    const size_t width = 41, height = 41, centre = 20;
    auto line = ::GXContext::makeAlphaBitmap(width, height);
    ASSERT_NE(line, nullptr);
    for (size_t y = 0; y < height; ++y) alpha_at(*line, centre, y) = 255;
    auto inverted = ::GXContext::makeAlphaBitmap(width, height);
    for (size_t y = 0; y < height; ++y) alpha_at(*inverted, centre, y) = 255;
    QX::GXContext(*line, ColorSpace(0x11), 1).apply_blur(2, 0);
    QX::GXContext(*inverted, ColorSpace(0x11), 1).apply_blur(2, QX::GXContext::blur_inverted);
    const size_t row = height / 2;
    EXPECT_EQ(alpha_at(*line, centre, row), 51); // 255 x the centre weight 0.1995
    EXPECT_EQ(alpha_at(*line, centre + 6, row), 1);
    EXPECT_EQ(alpha_at(*line, centre - 6, row), 1);
    EXPECT_EQ(alpha_at(*line, centre + 7, row), 0);
    for (size_t x = 0; x < width; ++x) EXPECT_EQ(alpha_at(*inverted, x, row), 255 - alpha_at(*line, x, row)) << x;

    // A radius far wider than the bitmap still blurs: a 200-pixel square keeps about
    // 200 / 998 of its weight along each axis.
    auto wide = ::GXContext::makeAlphaBitmap(200, 200);
    for (size_t y = 0; y < 200; ++y)
        for (size_t x = 0; x < 200; ++x) alpha_at(*wide, x, y) = 255;
    QX::GXContext(*wide, ColorSpace(0x11), 1).apply_blur(400, 0);
    EXPECT_NEAR(alpha_at(*wide, 100, 100), 10, 1);

    // Colour: an opaque blur unpremultiplies what it spread and makes it opaque.
    auto colour = ::GXContext::makeBitmap(9, 1, GXColorSpace::sRGB());
    uint8_t* p = colour->data() + 4 * 4;
    p[0] = 0, p[1] = 0, p[2] = 255, p[3] = 255; // red
    QX::GXContext(*colour, ColorSpace(0x11), 1).apply_blur(1, QX::GXContext::blur_opaque);
    const uint8_t* q = colour->data() + 4 * 3;
    EXPECT_EQ(q[3], 255);
    EXPECT_GE(q[2], 254);
    EXPECT_EQ(q[1], 0);
    EXPECT_EQ(colour->data()[3], 255); // transparent far away: opaque black
    EXPECT_EQ(colour->data()[2], 0);
}

TEST(ContextColorConversion, ConvertsStraightColourAndKeepsAlpha) {
    const ColorSpace::Conversion to_linear(ColorSpace(0x11), 0, ColorSpace(1), 0);
    // Half-transparent grey at half level, a transparent pixel holding stray colour bytes,
    // and opaque red: blue, green, red, alpha bytes.
    const std::array<std::array<uint8_t, 4>, 3> before = {{{64, 64, 64, 128}, {9, 9, 9, 0}, {0, 0, 255, 255}}};
    const auto make = [&] {
        auto bitmap = ::GXContext::makeBitmap(3, 1, GXColorSpace::sRGB());
        for (size_t i = 0; i < 3; ++i) std::copy(before[i].begin(), before[i].end(), bitmap->data() + 4 * i);
        return bitmap;
    };
    auto converted = make();
    QX::GXContext(*converted, ColorSpace(0x11), 1).apply_color_conversion(to_linear);
    const uint8_t* p = converted->data();
    // 64 / 128 unpremultiplied, taken to linear light, then multiplied by the alpha again.
    const float3v grey = to_linear(float3v{64.0f / 128, 64.0f / 128, 64.0f / 128});
    const int expected_grey = int(grey.r * 128.0f / 255 * 255 + 0.5f);
    EXPECT_LT(expected_grey, 40); // darker than the 64 it was
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], expected_grey, 1) << k;
    EXPECT_EQ(p[3], 128);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(p[4 + k], before[1][k]) << "transparent, left alone";
    EXPECT_EQ(p[8 + 2], 255);
    EXPECT_EQ(p[8 + 3], 255);

    // An identity conversion and an alpha bitmap change nothing.
    auto same = make();
    QX::GXContext(*same, ColorSpace(0x11), 1)
        .apply_color_conversion(ColorSpace::Conversion(ColorSpace(0x11), 0, ColorSpace(0x11), 0));
    for (size_t i = 0; i < 3; ++i)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(same->data()[4 * i + k], before[i][k]);
    auto alpha = ::GXContext::makeAlphaBitmap(2, 1);
    alpha->data()[0] = 77;
    QX::GXContext(*alpha, ColorSpace(0x11), 1).apply_color_conversion(to_linear);
    EXPECT_EQ(alpha->data()[0], 77);
}

TEST(ContextDistanceRendering, CoverageBecomesARampInwardsOutwardsOrBothWays) {
    // Coverage over the left half of a 32 x 32 alpha bitmap: pixel x's centre lies
    // 16 - (x + 0.5) inside the edge. Each mode ramps over the radius 4.
    struct Case {
        const char* name;
        RenderingMode mode;
        std::vector<std::pair<size_t, int>> probes; // column, alpha in the middle row
    };
    const Case cases[] = {
        {"inner", RenderingMode::inner_distance, {{8, 255}, {12, 223}, {15, 32}, {16, 0}, {24, 0}}},
        {"outer", RenderingMode::outer_distance, {{8, 255}, {15, 255}, {16, 223}, {19, 32}, {21, 0}}},
        {"signed", RenderingMode::signed_distance, {{8, 255}, {15, 143}, {16, 112}, {24, 0}}},
        {"antialiased: no ramp", RenderingMode::antialiased, {{15, 255}, {16, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bitmap = ::GXContext::makeAlphaBitmap(32, 32);
        for (size_t y = 0; y < 32; ++y)
            for (size_t x = 0; x < 16; ++x) alpha_at(*bitmap, x, y) = 255;
        QX::GXContext(*bitmap, ColorSpace(0x11), 1).apply_distance_rendering(c.mode, 4);
        for (const auto& [x, expected] : c.probes) EXPECT_NEAR(alpha_at(*bitmap, x, 16), expected, 8) << x;
    }
}
