// The processor's Gaussian blur against a direct convolution kept here as the reference
// (each pass rounded to bytes, as the renderer blurred before), at sigmas on both sides of
// the reduced-resolution passes, in alpha and colour; the same bytes on either lane width;
// the weights; the alpha a wide blur keeps, against the engine's Gaussian in doubles.

#include "base/GaussianKernel.h"
#include "cpu/GaussianPasses.h"
#include "cpu/PixelBuffer.h"

#include "PixelProbes.h"

#include <GXGraphicsInternal/EightLanes.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

namespace {

// The direct convolution: float weights of the Gaussian reaching ceil(2.8 sigma), summing
// to 1; zero beyond the edges; rows first, each pass rounded to bytes.
std::vector<uint8_t> direct_blur(const std::vector<uint8_t>& in, size_t width, size_t height, size_t channels,
                                 float sigma) {
    const int reach = int(std::ceil(2.8f * sigma));
    std::vector<float> w(size_t(2 * reach + 1));
    double sum = 0;
    for (int i = -reach; i <= reach; ++i) sum += w[size_t(i + reach)] = std::exp(-float(i * i) / (2 * sigma * sigma));
    for (float& v : w) v = float(v / sum);
    const auto pass = [&](const std::vector<uint8_t>& from, bool rows) {
        std::vector<uint8_t> to(from.size());
        for (size_t y = 0; y < height; ++y)
            for (size_t x = 0; x < width; ++x)
                for (size_t c = 0; c < channels; ++c) {
                    float s = 0;
                    for (int k = -reach; k <= reach; ++k) {
                        const long sx = long(x) + (rows ? k : 0), sy = long(y) + (rows ? 0 : k);
                        if (sx < 0 || sy < 0 || sx >= long(width) || sy >= long(height)) continue;
                        s += w[size_t(k + reach)] * (from[(size_t(sy) * width + size_t(sx)) * channels + c] / 255.0f);
                    }
                    to[(y * width + x) * channels + c] = uint8_t(std::clamp(s, 0.0f, 1.0f) * 255 + 0.5f);
                }
        return to;
    };
    return pass(pass(in, true), false);
}

// Shapes with hard edges: a translucent rectangle, an opaque disc and a one-pixel line,
// premultiplied in colour.
std::vector<uint8_t> shapes(size_t width, size_t height, size_t channels) {
    std::vector<uint8_t> p(width * height * channels);
    for (size_t y = 0; y < height; ++y)
        for (size_t x = 0; x < width; ++x) {
            uint8_t* q = &p[(y * width + x) * channels];
            const double dx = double(x) - 0.6 * double(width), dy = double(y) - 0.55 * double(height);
            const bool disc = dx * dx + dy * dy < 0.06 * double(width * width);
            const bool rect = x > width / 8 && x < width / 2 && y > height / 6 && y < height / 2;
            const bool line = x == width / 3;
            if (channels == 1) {
                q[0] = disc || line ? 255 : rect ? 128 : 0;
                continue;
            }
            static constexpr uint8_t disc_colour[4] = {30, 200, 90, 255}, rect_colour[4] = {100, 20, 64, 128},
                                     line_colour[4] = {250, 250, 250, 255};
            if (!disc && !rect && !line) continue;
            const uint8_t* colour = disc ? disc_colour : rect ? rect_colour : line_colour;
            std::copy(colour, colour + 4, q);
        }
    return p;
}

QX::pixelvecBuffer view_of(std::vector<uint8_t>& bytes, size_t width, size_t height, size_t channels) {
    QX::pixelvecBuffer view;
    view.data = bytes.data();
    view.width = width;
    view.height = height;
    view.row_bytes = width * channels;
    return view;
}

struct Spread {
    int worst = 0;
    size_t beyond_two = 0;
};

Spread spread(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    Spread s;
    for (size_t i = 0; i < a.size(); ++i) {
        const int d = std::abs(int(a[i]) - int(b[i]));
        s.worst = std::max(s.worst, d);
        if (d > 2) ++s.beyond_two;
    }
    return s;
}

TEST(GaussianPasses, StaysWithinTwoLevelsOfTheDirectConvolution) {
    // Sigmas below 5.2 convolve directly, from 5.2 on at a reduced resolution (factors 2 to
    // 57); 150 reaches past the whole bitmap.
    const float sigmas[] = {0.4f, 1, 2.5f, 5.19f, 5.2f, 5.9f, 7.79f, 7.8f, 9.9f, 10, 14.9f, 15, 21, 42, 150};
    const size_t width = 120, height = 77;
    for (const size_t channels : {size_t(1), size_t(4)})
        for (const float sigma : sigmas) {
            SCOPED_TRACE(testing::Message() << "sigma " << sigma << ", " << channels << " channels");
            std::vector<uint8_t> fast = shapes(width, height, channels);
            const std::vector<uint8_t> reference = direct_blur(fast, width, height, channels, sigma);
            ASSERT_TRUE(QX::gaussian_blur_pixels(view_of(fast, width, height, channels), unsigned(channels), sigma));
            const Spread s = spread(reference, fast);
            EXPECT_LE(s.worst, 2);
            EXPECT_EQ(s.beyond_two, 0u);
        }
}

TEST(GaussianPasses, AnAxisOfOnePixelIsBlurredAlongTheOther) {
    // A row or a column alone: its one pixel across is its own sample at any sigma.
    struct Size {
        size_t width, height;
    };
    for (const Size size : {Size{150, 1}, Size{1, 90}})
        for (const size_t channels : {size_t(1), size_t(4)})
            for (const float sigma : {3.0f, 6.0f, 30.0f}) {
                SCOPED_TRACE(testing::Message() << size.width << " x " << size.height << ", sigma " << sigma << ", "
                                                << channels << " channels");
                std::vector<uint8_t> fast(size.width * size.height * channels, 0);
                // A bright run over a third of the line.
                for (size_t i = fast.size() / 3; i < 2 * fast.size() / 3; ++i) fast[i] = 200;
                const std::vector<uint8_t> reference = direct_blur(fast, size.width, size.height, channels, sigma);
                ASSERT_TRUE(QX::gaussian_blur_pixels(view_of(fast, size.width, size.height, channels),
                                                     unsigned(channels), sigma));
                EXPECT_LE(spread(reference, fast).worst, 2);
            }
}

TEST(GaussianPasses, AVeryWideBlurOfAnOpaqueSquareKeepsItsLevels) {
    // From sigma 668 on, samples would average more opaque rows than a 16-bit sum of levels
    // holds. Blurred, an opaque square is 255 x A(x) x A(y), A(x) the Gaussian's weights
    // around x that fall on the square.
    const size_t side = 600;
    const float sigma = 800;
    std::vector<uint8_t> plane(side * side, 255);
    ASSERT_TRUE(QX::gaussian_blur_pixels(view_of(plane, side, side, 1), 1, sigma));
    const long reach = QX::Gaussian::reach(sigma);
    const std::vector<double> w = QX::Gaussian::weights(sigma, reach);
    std::vector<double> on_square(side, 0);
    for (size_t x = 0; x < side; ++x)
        for (size_t i = 0; i < side; ++i) on_square[x] += w[size_t(long(i) - long(x) + reach)];
    int worst = 0;
    for (size_t y = 0; y < side; ++y)
        for (size_t x = 0; x < side; ++x)
            worst = std::max(worst,
                             std::abs(int(plane[y * side + x]) - int(std::lround(255 * on_square[x] * on_square[y]))));
    EXPECT_LE(worst, 2);
}

TEST(GaussianPasses, GivesTheSameBytesOnEitherLaneWidth) {
    gxpixel::allowEightLanes(true);
    if (!gxpixel::eightLanesInUse()) GTEST_SKIP() << "this processor has no 256-bit vectors";
    struct NarrowLanes {
        NarrowLanes() { gxpixel::allowEightLanes(false); }
        ~NarrowLanes() { gxpixel::allowEightLanes(true); }
    };
    // Rows that fill no whole vector, narrow and reduced blurs (factors 2, 3 and 8).
    const size_t width = 123, height = 41;
    for (const size_t channels : {size_t(1), size_t(4)})
        for (const float sigma : {0.4f, 3.0f, 5.19f, 5.2f, 7.8f, 21.0f}) {
            SCOPED_TRACE(testing::Message() << "sigma " << sigma << ", " << channels << " channels");
            std::vector<uint8_t> wide = shapes(width, height, channels), narrow = wide;
            ASSERT_TRUE(QX::gaussian_blur_pixels(view_of(wide, width, height, channels), unsigned(channels), sigma));
            {
                const NarrowLanes lanes;
                ASSERT_TRUE(
                    QX::gaussian_blur_pixels(view_of(narrow, width, height, channels), unsigned(channels), sigma));
            }
            EXPECT_EQ(wide, narrow);
        }
}

TEST(GaussianPasses, KeepsTheAlphaMassAndRefusesWhatIsNoBlur) {
    // A 20-pixel square in the middle of a wide plane, blurred well inside it, keeps its
    // alpha: the weights the reach cuts off come back to the ones it keeps.
    const size_t side = 400;
    for (const float sigma : {3.0f, 20.0f}) {
        std::vector<uint8_t> plane(side * side, 0);
        for (size_t y = 190; y < 210; ++y)
            for (size_t x = 190; x < 210; ++x) plane[y * side + x] = 255;
        ASSERT_TRUE(QX::gaussian_blur_pixels(view_of(plane, side, side, 1), 1, sigma));
        const double mass = std::accumulate(plane.begin(), plane.end(), 0.0);
        EXPECT_NEAR(mass / (400.0 * 255), 1.0, 0.02) << sigma;
    }
    for (const double weights_sigma : {0.7, 6.0, 40.0, 5000.0}) {
        const long reach = QX::Gaussian::reach(weights_sigma);
        EXPECT_EQ(reach, long(std::ceil(2.8 * weights_sigma)));
        const std::vector<double> w = QX::Gaussian::weights(weights_sigma, reach);
        ASSERT_EQ(w.size(), size_t(2 * reach + 1));
        EXPECT_NEAR(std::accumulate(w.begin(), w.end(), 0.0), 1.0, 1e-5);
        EXPECT_DOUBLE_EQ(w.front(), w.back());
        // Fewer taps kept are the same weights, not scaled again.
        const std::vector<double> inner = QX::Gaussian::weights(weights_sigma, reach / 2);
        EXPECT_DOUBLE_EQ(inner[size_t(reach / 2)], w[size_t(reach)]);
    }
    EXPECT_TRUE(QX::Gaussian::weights(0, 3).empty());
    EXPECT_TRUE(QX::Gaussian::weights(NAN, 3).empty());

    std::vector<uint8_t> pixels(16, 9);
    for (const float sigma : {0.0f, -1.0f, NAN, INFINITY})
        EXPECT_FALSE(QX::gaussian_blur_pixels(view_of(pixels, 4, 4, 1), 1, sigma)) << sigma;
    EXPECT_EQ(pixels, std::vector<uint8_t>(16, 9));
    // An empty bitmap has nothing to blur.
    EXPECT_TRUE(QX::gaussian_blur_pixels(view_of(pixels, 0, 0, 1), 1, 2));
}

// The pixels (four values each, side pixels square) blurred in doubles by the engine's
// Gaussian of sigma, nothing beyond the edges: rows, then columns.
std::vector<double> engine_gaussian_of(const std::vector<uint8_t>& pixels, long side, float sigma) {
    const long reach = QX::Gaussian::reach(sigma), row = 4 * side;
    const std::vector<double> w = QX::Gaussian::weights(sigma, reach);
    std::vector<double> rows(pixels.size(), 0), both(pixels.size(), 0);
    for (long y = 0; y < side; ++y)
        for (long x = 0; x < side; ++x)
            for (long d = std::max(-reach, -x); d <= std::min(reach, side - 1 - x); ++d)
                for (long c = 0; c < 4; ++c)
                    rows[size_t(y * row + 4 * x + c)] +=
                        w[size_t(d + reach)] * pixels[size_t(y * row + 4 * (x + d) + c)];
    for (long y = 0; y < side; ++y)
        for (long d = std::max(-reach, -y); d <= std::min(reach, side - 1 - y); ++d)
            for (long i = 0; i < row; ++i)
                both[size_t(y * row + i)] += w[size_t(d + reach)] * rows[size_t((y + d) * row + i)];
    return both;
}

// A sharp, antialiased ellipse in premultiplied colour, 256 pixels square, blurred by 6 to
// 96 pixels (all at a reduced resolution, factors 2 to 36): against the same pixels blurred
// in doubles by the engine's Gaussian it keeps the alpha within 0.5 % and agrees as two
// renderers' pictures must (no pixel off an edge more than two levels apart, at most 0.5 %
// of them anywhere). The wider blurs reach far past the bitmap, where the Gaussian's reach
// decides how much of the alpha is lost.
TEST(GaussianPasses, WideBlursFollowTheEnginesGaussianAndKeepItsAlpha) {
    const long side = 256;
    std::vector<uint8_t> sharp(size_t(side * side * 4), 0);
    const double colour[4] = {0.9, 0.3, 0.1, 1};
    for (long y = 0; y < side; ++y)
        for (long x = 0; x < side; ++x) {
            // Coverage from 4 x 4 subsamples.
            int inside = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    const double dx = (double(x) + (sx + 0.5) / 4 - 108) / 60,
                                 dy = (double(y) + (sy + 0.5) / 4 - 96) / 56;
                    inside += dx * dx + dy * dy < 1;
                }
            for (long c = 0; c < 4; ++c)
                sharp[size_t((y * side + x) * 4 + c)] = uint8_t(std::lround(255 * colour[c] * inside / 16));
        }
    for (const float sigma : {6.0f, 12.0f, 24.0f, 48.0f, 96.0f}) {
        SCOPED_TRACE(testing::Message() << "sigma " << sigma);
        const std::vector<double> exact = engine_gaussian_of(sharp, side, sigma);
        std::vector<uint8_t> reference(exact.size()), blurred = sharp;
        for (size_t i = 0; i < exact.size(); ++i) reference[i] = uint8_t(std::clamp(std::lround(exact[i]), 0L, 255L));
        ASSERT_TRUE(QX::gaussian_blur_pixels(view_of(blurred, size_t(side), size_t(side), 4), 4, sigma));
        const qxtest::Agreement a = qxtest::compare_pictures(reference, blurred, uint32_t(side), uint32_t(side));
        EXPECT_TRUE(a.agrees()) << a.beyond_two << " pixels beyond two levels, " << a.beyond_two_off_edge
                                << " away from edges, worst " << a.worst;
        double kept = 0, expected = 0;
        for (size_t i = 3; i < blurred.size(); i += 4) kept += blurred[i], expected += exact[i];
        EXPECT_NEAR(kept / expected, 1, 0.005);
    }
}

} // namespace
