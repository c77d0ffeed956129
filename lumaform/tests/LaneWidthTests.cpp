// The pixel passes work eight pixels at a time where the processor can, else four:
// both must give the very same bytes, over every step of a pass and the ragged ends
// of rows that do not fill a whole eight.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "RenderTestSupport.h"
#include "modes/RenderingModes.h"
#include "raster/Compositing.h"
#include "raster/Plane.h"
#include "raster/Upsampling.h"
#include <GXGraphicsInternal/EightLanes.h>

namespace lmf {
namespace {

using namespace testing;

struct GlassCase {
    const char* name;
    Icon::GlassMaterial material;
    IconStyle::SystemAppearance appearance;
    bool lightingByElement;
};

Icon glassIcon(const GlassCase& c) {
    Icon::Element ring = element(shape("circle", "#3080ff"), GXRect(17, 19, 61, 59));
    Icon::Element square = element(shape("rect", "#ffcc00"), GXRect(9, 55, 33, 31));
    square.fill = Icon::Fill::gradient(p3(1, 0, 0, 0.7), p3(0, 1, 0), std::nullopt);
    Icon::Layer glassy = layer({square, ring}, c.material);
    glassy.performsLightingByElement = c.lightingByElement;
    Icon::Element backdrop = element(shape("rect", "#20c060"), GXRect(0, 40, 97, 57));
    return Icon(std::nullopt, Icon::Fill::automaticGradient(p3(0.2, 0.3, 0.7), std::nullopt),
                {layer({backdrop}), glassy}, GXSize(97, 97), Appearance(0));
}

// On a processor without 256-bit vectors both sides would be the four-pixel code:
// such a run says so instead of passing on a comparison of a pass with itself.
#define SKIP_WITHOUT_EIGHT_LANES()                                                                \
    do {                                                                                          \
        gxpixel::allowEightLanes(true);                                                           \
        if (!gxpixel::eightLanesInUse()) GTEST_SKIP() << "this processor has no 256-bit vectors"; \
    } while (false)

TEST(LaneWidth, GlassEightAtATimeGivesTheBytesOfFourAtATime) {
    SKIP_WITHOUT_EIGHT_LANES();
    using Shadow = Icon::GlassMaterial::ShadowStyle;
    using Appearance = IconStyle::SystemAppearance;
    const GlassCase cases[] = {
        {"translucent, blurred, vibrant shadow", {true, Shadow::vibrant, 0.8, 0.7, 0.6}, Appearance::light, false},
        {"sharp backdrop, neutral shadow, dark", {true, Shadow::neutral, 0.5, 0.4, 0}, Appearance::dark, false},
        {"by element, no specular", {false, Shadow::neutral, 0.6, 0.5, 0.3}, Appearance::light, true},
        {"opaque, no shadow", {true, Shadow::none, 0, 0, 0}, Appearance::dark, true},
    };
    for (const GlassCase& c : cases) {
        RenderRequest request;
        request.points = GXSize(97, 97);
        request.scale = 3; // 291 pixels a row: rows end off a whole eight
        request.style.appearance = c.appearance;
        const Icon icon = glassIcon(c);
        gxpixel::allowEightLanes(false);
        const auto four = render(icon, request);
        gxpixel::allowEightLanes(true);
        const auto eight = render(icon, request);
        ASSERT_TRUE(four && eight) << c.name;
        EXPECT_TRUE(*four == *eight) << c.name;
    }
}

// Pixels of every kind (clear, opaque, partly covered) through a mask of every kind,
// with and without an opacity and a row colour.
TEST(LaneWidth, CompositingThroughAMaskGivesTheBytesOfFourAtATime) {
    SKIP_WITHOUT_EIGHT_LANES();
    constexpr std::size_t width = 83, height = 9;
    std::mt19937 random(7);
    auto byte = [&](int kind) -> std::uint8_t { return kind == 0 ? 0 : kind == 1 ? 255 : std::uint8_t(random()); };
    std::vector<std::uint32_t> source(width * height), under(width * height);
    std::vector<std::uint8_t> coverage(width * height);
    for (std::size_t i = 0; i < source.size(); ++i) {
        // Runs of eight alike now and then, so the whole-eight shortcuts are taken too.
        const int kind = (i / 8) % 4 == 0 ? int(i / 32 % 2) : int(random() % 3);
        const std::uint32_t a = byte(kind), c = a ? random() % (a + 1) : 0;
        source[i] = c | c << 8 | c << 16 | a << 24;
        under[i] = random() % 3 == 0 ? 0 : (random() & 0x7f7f7f) | 0x80000000u;
        coverage[i] = byte(kind == 2 ? int(random() % 3) : 1);
    }
    const std::vector<std::uint32_t> colors(height, 0xff204080u);
    const CoverageRows rows = testing::wholeRows(coverage, width, std::vector<std::uint32_t>(height, 3),
                                                 std::vector<std::uint32_t>(height, width - 2));
    const CoverageMask mask = rows.mask();
    for (const bool withColors : {false, true}) {
        for (const float opacity : {1.f, 0.5f}) {
            SourcePixels pixels{reinterpret_cast<const std::uint8_t*>(source.data()), width - 4, height, width * 4};
            if (withColors) pixels.rowColors = colors.data();
            std::vector<std::uint32_t> four = under, eight = under;
            gxpixel::allowEightLanes(false);
            compositeThroughMask({reinterpret_cast<std::uint8_t*>(four.data()), width, height, width * 4}, pixels, 1, 0,
                                 mask, opacity);
            gxpixel::allowEightLanes(true);
            compositeThroughMask({reinterpret_cast<std::uint8_t*>(eight.data()), width, height, width * 4}, pixels, 1,
                                 0, mask, opacity);
            EXPECT_EQ(four, eight) << withColors << " " << opacity;
            EXPECT_NE(four, under);
        }
    }
}

// Every way a source shows its pixels (as they are, through row colours, converted,
// or both), through a mask and over without one, at each lane width: every pixel as
// the one-pixel formulas give it, over rows that end off a whole eight and four.
TEST(LaneWidth, EveryKindOfSourceCompositesAsThePixelFormulasAtEachWidth) {
    constexpr std::size_t width = 29, height = 3;
    std::mt19937 random(11);
    std::vector<std::uint32_t> source(width * height), under(width * height);
    std::vector<std::uint8_t> coverage(width * height);
    for (std::size_t i = 0; i < source.size(); ++i) {
        // Runs of eight clear or opaque pixels now and then, so the whole-run shortcuts are taken too.
        const std::uint32_t kind = (i / 8) % 3 == 0 ? std::uint32_t(i / 24 % 2) : random() % 3;
        const std::uint32_t a = kind == 0 ? 0 : kind == 1 ? 255 : random() % 256, c = random() % (a + 1);
        source[i] = c | (a - c / 2) << 8 | c / 3 << 16 | a << 24;
        under[i] = random() % 3 == 0 ? 0 : (random() & 0x3f3f3f) | 0xc0000000u;
        coverage[i] = std::uint8_t(i % 9 < 5 ? 255 : random() % 256);
    }
    const std::vector<std::uint32_t> colors = {0xff2060c0u, 0x80401030u, 0xc0c0c0c0u};
    const CoverageRows rows = testing::wholeRows(coverage, width, std::vector<std::uint32_t>(height, 0),
                                                 std::vector<std::uint32_t>(height, width));
    const CoverageMask mask = rows.mask();
    const ModeConversion tinted(IconStyle::RenderingMode::tinted(testing::p3(1, 0.5, 0.2, 0.8)));
    for (const bool eight : {false, true}) {
        gxpixel::allowEightLanes(eight);
        for (const bool withColors : {false, true}) {
            for (const ModeConversion* conversion : {static_cast<const ModeConversion*>(nullptr), &tinted}) {
                for (const float opacity : {1.f, 0.6f}) {
                    SCOPED_TRACE(::testing::Message() << "eight " << eight << ", colours " << withColors
                                                      << ", converted " << bool(conversion) << ", opacity " << opacity);
                    SourcePixels pixels{reinterpret_cast<const std::uint8_t*>(source.data()), width, height, width * 4};
                    if (withColors) pixels.rowColors = colors.data();
                    pixels.conversion = conversion;
                    std::vector<std::uint32_t> through = under, plain = under;
                    compositeThroughMask({reinterpret_cast<std::uint8_t*>(through.data()), width, height, width * 4},
                                         pixels, 0, 0, mask, opacity);
                    compositeOver({reinterpret_cast<std::uint8_t*>(plain.data()), width, height, width * 4}, pixels, 0,
                                  0, opacity);
                    const std::uint32_t strength = std::uint32_t(std::lround(opacity * 255));
                    for (std::size_t y = 0; y < height; ++y) {
                        for (std::size_t x = 0; x < width; ++x) {
                            const std::size_t i = y * width + x;
                            std::uint32_t expectedThrough = under[i], expectedPlain = under[i];
                            if (source[i] != 0) {
                                std::uint32_t shownPixel = shown(pixels, y, source[i]);
                                if (conversion) shownPixel = (*conversion)(shownPixel);
                                expectedThrough =
                                    sourceOver(scalePixel(shownPixel, multiplyBytes(coverage[i], strength)), under[i]);
                                expectedPlain = sourceOver(scalePixel(shownPixel, strength), under[i]);
                            }
                            ASSERT_EQ(through[i], expectedThrough) << "through a mask at " << x << ", " << y;
                            ASSERT_EQ(plain[i], expectedPlain) << "without a mask at " << x << ", " << y;
                        }
                    }
                }
            }
        }
    }
    gxpixel::allowEightLanes(true);
}

// The box passes as running sums taken one sample at a time: the float difference of
// the sample entering and the one leaving, added to a double sum, each output the sum
// scaled and rounded to a float. Outside the plane is zero or the edge sample.
Plane runningSumBoxes(Plane plane, long radius, BlurEdge edge) {
    const double scale = 1.0 / double(2 * radius + 1);
    auto boxes = [&](bool alongRows, std::size_t lines, std::size_t count, auto at) {
        for (int pass = 0; pass < 3; ++pass) {
            for (std::size_t line = 0; line < lines; ++line) {
                std::vector<float> before(count);
                for (std::size_t i = 0; i < count; ++i) before[i] = at(line, i);
                auto sample = [&](long i) {
                    if (i >= 0 && i < long(count)) return before[std::size_t(i)];
                    if (edge == BlurEdge::transparent) return 0.f;
                    return i < 0 ? before.front() : before.back();
                };
                double sum = 0;
                for (long i = -radius; i <= radius; ++i) sum += sample(i);
                for (long i = 0; i < long(count); ++i) {
                    at(line, std::size_t(i)) = float(sum * scale);
                    if (alongRows) {
                        // Along rows the difference is taken in floats.
                        sum += sample(i + radius + 1) - sample(i - radius);
                    } else {
                        // Down columns: the entering sample added, the leaving one taken away.
                        sum += sample(i + radius + 1);
                        sum -= sample(i - radius);
                    }
                }
            }
        }
    };
    boxes(true, plane.height, plane.width, [&](std::size_t y, std::size_t x) -> float& { return plane.at(x, y); });
    boxes(false, plane.width, plane.height, [&](std::size_t x, std::size_t y) -> float& { return plane.at(x, y); });
    return plane;
}

// Rows slid side by side in vectors of sums and columns summed a vector at a time, at
// each lane width: the very samples of one running sum at a time, over planes whose
// rows and columns do not fill whole groups of vectors (nor, the narrowest, one).
TEST(LaneWidth, BlurGivesTheSamplesOfOneRunningSumAtATimeAtEachWidth) {
    std::mt19937 random(5);
    for (const auto& [width, height] : {std::pair<std::size_t, std::size_t>{37, 23}, {3, 18}, {64, 33}, {1, 5}}) {
        Plane plane(width, height);
        for (float& sample : plane.samples) sample = float(random() % 1000) / 999.f;
        for (const long box : {1L, 2L, 5L}) {
            for (const BlurEdge edge : {BlurEdge::transparent, BlurEdge::extend}) {
                const Plane expected = runningSumBoxes(plane, box, edge);
                for (const bool eight : {false, true}) {
                    SCOPED_TRACE(::testing::Message() << width << " x " << height << ", box " << box << ", "
                                                      << (edge == BlurEdge::extend ? "extend" : "transparent")
                                                      << (eight ? ", eight lanes" : ", four lanes"));
                    gxpixel::allowEightLanes(eight);
                    Plane blurred = plane;
                    blur(blurred, double(2 * box), edge);
                    gxpixel::allowEightLanes(true);
                    ASSERT_EQ(blurred.samples.size(), expected.samples.size());
                    for (std::size_t i = 0; i < expected.samples.size(); ++i)
                        ASSERT_EQ(blurred.samples[i], expected.samples[i]) << "sample " << i;
                }
            }
        }
    }
}

// A plane read back at full resolution: eight columns at a time, each between its own
// two samples, must give the floats of one column at a time, over ragged row ends,
// every factor the glass reads at and a first column off the grid.
TEST(LaneWidth, RowsReadBackGiveTheSamplesOfOneColumnAtATime) {
    SKIP_WITHOUT_EIGHT_LANES();
    std::mt19937 random(11);
    Plane small(23, 6);
    for (float& sample : small.samples) sample = float(random() % 1000) / 999.f;
    for (const std::size_t factor : {2u, 3u, 4u, 7u}) {
        const std::size_t width = small.width * factor - 1;
        for (const std::size_t begin : {0u, 5u}) {
            for (const BlurEdge edge : {BlurEdge::extend, BlurEdge::transparent}) {
                for (const std::size_t y : {std::size_t(0), factor + 1, small.height * factor - 1}) {
                    SCOPED_TRACE(::testing::Message() << "factor " << factor << ", from " << begin << ", row " << y);
                    const UpsampledRows rows(small.width, factor, begin, width);
                    std::vector<float> four(width - begin), eight(width - begin);
                    gxpixel::allowEightLanes(false);
                    rows.read(small, y, edge, four.data());
                    gxpixel::allowEightLanes(true);
                    rows.read(small, y, edge, eight.data());
                    EXPECT_EQ(four, eight);
                }
            }
        }
    }
}

} // namespace
} // namespace lmf
