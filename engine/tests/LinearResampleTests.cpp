// The engine's linear resampling of a layer drawn back up: where the platform's linear
// filter puts each pixel, to the nearest level rather than below it, so that the alpha
// stays whole; what it refuses.

#include "cpu/LinearResample.h"

#include <GXGraphics/GXContext.h>
#include <GXGraphicsInternal/EightLanes.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

double alpha_sum(::GXContext& c) {
    double sum = 0;
    const uint8_t* d = c.data();
    for (size_t y = 0; y < c.height(); ++y)
        for (size_t x = 0; x < c.width(); ++x) sum += d[y * c.bytesPerRow() + x];
    return sum;
}

TEST(LinearResample, DrawsBackUpWhereThePlatformDoesAndKeepsTheAlpha) {
    // A faint ramp across and down, 12 x 10, drawn 2.5 times larger onto a rectangle that
    // starts and ends inside pixels.
    const auto source = ::GXContext::makeAlphaBitmap(12, 10);
    ASSERT_TRUE(source);
    for (size_t y = 0; y < 10; ++y)
        for (size_t x = 0; x < 12; ++x) source->data()[y * source->bytesPerRow() + x] = uint8_t(3 * x + 5 * y + 1);
    const GXRect rect(0.5, 0.25, 30, 25);
    const auto ours = ::GXContext::makeAlphaBitmap(32, 28), platform = ::GXContext::makeAlphaBitmap(32, 28);
    ASSERT_TRUE(ours && platform);
    ASSERT_TRUE(QX::draw_resampled_linearly(*source, *ours, rect, 1));
    platform->setInterpolationQuality(GXInterpolationQuality::low);
    platform->drawImage(rect, source->makeImage());
    int worst = 0;
    for (size_t y = 0; y < 28; ++y)
        for (size_t x = 0; x < 32; ++x)
            worst = std::max(worst, std::abs(int(ours->data()[y * ours->bytesPerRow() + x]) -
                                             int(platform->data()[y * platform->bytesPerRow() + x])));
    EXPECT_LE(worst, 1);
    // Linear interpolation keeps the mass the rectangle's area gives it.
    EXPECT_NEAR(alpha_sum(*ours) / (alpha_sum(*source) * 2.5 * 2.5), 1, 0.002);

    const auto untouched = ::GXContext::makeAlphaBitmap(32, 28);
    EXPECT_FALSE(QX::draw_resampled_linearly(*source, *untouched, rect, 3));
    untouched->rotateCTM(0.3);
    EXPECT_FALSE(QX::draw_resampled_linearly(*source, *untouched, rect, 1));
    EXPECT_EQ(alpha_sum(*untouched), 0);
}

// The value at source coordinate u (pixel centres at i + 0.5) interpolated linearly between
// the two pixels around it, clamped at the edges, with how much of target pixel p the span
// first ... last covers: the source index below, the second's share and the coverage.
struct Sample {
    size_t below;
    double share, cover;
};
Sample sample_at(size_t p, size_t length, double step, double offset) {
    const double u = std::clamp((double(p) + 0.5 - offset) / step - 0.5, 0.0, double(length - 1));
    const double below = std::min(std::floor(u), double(length - 2));
    const double first = std::min(offset, offset + step * double(length)),
                 last = std::max(offset, offset + step * double(length));
    return {size_t(below), u - below, std::clamp(std::min(double(p) + 1, last) - std::max(double(p), first), 0.0, 1.0)};
}

// An empty bitmap of one channel (alpha) or four (sRGB colour).
auto bitmap(unsigned channels, size_t width, size_t height) {
    return channels == 1 ? ::GXContext::makeAlphaBitmap(width, height)
                         : ::GXContext::makeBitmap(width, height, GXColorSpace::sRGB());
}

// Drawn up and down, in colour and in alpha, onto rectangles that start and end inside
// pixels and are wide enough for whole vectors of values: every value is within a level of
// the source interpolated in doubles and scaled by its pixel's coverage.
TEST(LinearResample, EveryValueIsTheLinearInterpolationScaledByCoverage) {
    constexpr size_t width = 37, height = 23;
    for (const unsigned channels : {1u, 4u})
        for (const double scale : {0.45, 1.8, 7.3}) {
            SCOPED_TRACE(std::to_string(channels) + " channels, scaled by " + std::to_string(scale));
            const auto make = [channels](size_t w, size_t h) { return bitmap(channels, w, h); };
            const auto source = make(width, height);
            ASSERT_TRUE(source);
            // Premultiplied: each colour value at most its pixel's alpha.
            const auto value = [channels](size_t x, size_t y, size_t k) {
                const unsigned alpha = unsigned(x * 7 + y * 11) % 256;
                return uint8_t(k + 1 == channels ? alpha : alpha * unsigned(k + 1 + x % 3) / 6);
            };
            for (size_t y = 0; y < height; ++y)
                for (size_t x = 0; x < width; ++x)
                    for (size_t k = 0; k < channels; ++k)
                        source->data()[y * source->bytesPerRow() + x * channels + k] = value(x, y, k);
            const GXRect rect(0.3, 1.7, double(width) * scale, double(height) * scale);
            const size_t tw = size_t(double(width) * scale) + 3, th = size_t(double(height) * scale) + 3;
            const auto target = make(tw, th);
            ASSERT_TRUE(target);
            ASSERT_TRUE(QX::draw_resampled_linearly(*source, *target, rect, channels));
            int worst = 0;
            for (size_t y = 0; y < th; ++y) {
                // Target rows run from the top, the rectangle's y axis up from the bottom,
                // the source's first row at the rectangle's top.
                const Sample down =
                    sample_at(th - 1 - y, height, -rect.size.height / double(height), rect.origin.y + rect.size.height);
                for (size_t x = 0; x < tw; ++x) {
                    const Sample across = sample_at(x, width, rect.size.width / double(width), rect.origin.x);
                    for (size_t k = 0; k < channels; ++k) {
                        const auto at = [&](size_t dx, size_t dy) {
                            return double(value(across.below + dx, down.below + dy, k));
                        };
                        const double top = at(0, 0) * (1 - across.share) + at(1, 0) * across.share,
                                     bottom = at(0, 1) * (1 - across.share) + at(1, 1) * across.share;
                        const double expected =
                            (top * (1 - down.share) + bottom * down.share) * across.cover * down.cover;
                        const int drawn = target->data()[y * target->bytesPerRow() + x * channels + k];
                        worst = std::max(worst, int(std::ceil(std::fabs(drawn - expected) - 0.5)));
                    }
                }
            }
            EXPECT_LE(worst, 1);
        }
}

// The steps built for 256-bit vectors and for 128-bit ones draw the same bytes, up and
// down, in colour and in alpha, over rows that fill no whole vector.
TEST(LinearResample, GivesTheSameBytesOnEitherLaneWidth) {
    gxpixel::allowEightLanes(true);
    if (!gxpixel::eightLanesInUse()) GTEST_SKIP() << "this processor has no 256-bit vectors";
    struct NarrowLanes {
        NarrowLanes() { gxpixel::allowEightLanes(false); }
        ~NarrowLanes() { gxpixel::allowEightLanes(true); }
    };
    constexpr size_t width = 53, height = 41;
    for (const unsigned channels : {1u, 4u})
        for (const double scale : {0.45, 2.2857, 7.3}) {
            SCOPED_TRACE(std::to_string(channels) + " channels, scaled by " + std::to_string(scale));
            const auto make = [channels](size_t w, size_t h) { return bitmap(channels, w, h); };
            const auto source = make(width, height);
            ASSERT_TRUE(source);
            uint32_t seed = 12345;
            for (size_t y = 0; y < height; ++y)
                for (size_t x = 0; x < width * channels; ++x) {
                    seed = seed * 1103515245u + 12345u;
                    source->data()[y * source->bytesPerRow() + x] = uint8_t(seed >> 16);
                }
            const GXRect rect(0.3, 1.7, double(width) * scale, double(height) * scale);
            const size_t tw = size_t(double(width) * scale) + 3, th = size_t(double(height) * scale) + 3;
            const auto wide = make(tw, th), narrow = make(tw, th);
            ASSERT_TRUE(wide && narrow);
            ASSERT_TRUE(QX::draw_resampled_linearly(*source, *wide, rect, channels));
            {
                const NarrowLanes lanes;
                ASSERT_TRUE(QX::draw_resampled_linearly(*source, *narrow, rect, channels));
            }
            for (size_t y = 0; y < th; ++y)
                ASSERT_EQ(std::memcmp(wide->data() + y * wide->bytesPerRow(),
                                      narrow->data() + y * narrow->bytesPerRow(), tw * channels),
                          0)
                    << "row " << y;
        }
}

} // namespace
