// The engine's linear resampling of a layer drawn back up: where the platform's linear
// filter puts each pixel, to the nearest level rather than below it, so that the alpha
// stays whole; what it refuses.

#include "cpu/LinearResample.h"

#include <GXGraphics/GXContext.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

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

} // namespace
