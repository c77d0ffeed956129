// The integer compositing, row fills, byte coverages and row reading the renderer
// puts pictures together with, against the straightforward float formulas and
// against what a drawing context does.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <future>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include <GXGraphics/GXColorSpace.h>
#include <Lumaform/KeptMemory.h>

#include "RenderTestSupport.h"
#include "draw/Canvas.h"
#include "draw/Fills.h"
#include "draw/RowFills.h"
#include "modes/RenderingModes.h"
#include "raster/Compositing.h"
#include "raster/Coverage.h"
#include "raster/PixelBuffer.h"
#include "raster/PixelMemory.h"
#include "raster/RowRuns.h"
#include "raster/Upsampling.h"
#include "render/IconRenderer.h"
#include "render/RetainedDrawing.h"
#include "support/SharedWork.h"
#include <GXGraphicsInternal/EightLanes.h>

namespace lmf {
namespace {

std::uint32_t word(unsigned r, unsigned g, unsigned b, unsigned a) { return b | g << 8 | r << 16 | a << 24; }
unsigned channelOf(std::uint32_t w, int shift) { return (w >> shift) & 0xff; }

// What the system says of the pixels' pages, as a drawing asks before its passes.
WrittenColumns pagesOf(const PixelView& pixels) {
    return WrittenColumns(pixels.data, pixels.width, pixels.height, pixels.bytesPerRow);
}

TEST(RasterPasses, CompositingThroughAMaskScalesBySourceMaskAndOpacity) {
    // A 4 x 2 target, grey; a 2 x 2 source of half-transparent red placed at (1, 0).
    std::vector<std::uint32_t> target(8, word(100, 100, 100, 255));
    const std::vector<std::uint32_t> source(4, word(128, 0, 0, 128));
    const std::vector<std::uint8_t> coverage = {255, 255, 0, 255, 255, 128, 255, 255};
    const CoverageRows mask = testing::wholeRows(coverage, 4, {0, 0}, {4, 4});
    const PixelView view(reinterpret_cast<std::uint8_t*>(target.data()), 4, 2, 16);
    compositeThroughMask(view, {reinterpret_cast<const std::uint8_t*>(source.data()), 2, 2, 8}, 1, 0, mask.mask(),
                         0.5f);
    auto expectedRed = [](double m) { return 128 * m * 0.5 + 100 * (1 - 0.5 * m * 0.5); };
    EXPECT_EQ(target[0], word(100, 100, 100, 255)); // left of the source
    EXPECT_NEAR(channelOf(target[1], 16), expectedRed(1), 1.0);
    EXPECT_EQ(target[2], word(100, 100, 100, 255)); // mask 0
    EXPECT_NEAR(channelOf(target[5], 16), expectedRed(128 / 255.0), 1.0);
    EXPECT_NEAR(channelOf(target[5], 8), 100 * (1 - 0.25 * 128 / 255.0), 1.0);
    EXPECT_EQ(target[7], word(100, 100, 100, 255)); // right of the source

    // Row colours: the fill shows through the source's alpha instead of its colours.
    std::vector<std::uint32_t> clear(2, 0);
    const std::uint32_t rows[] = {word(0, 255, 0, 255)};
    const std::vector<std::uint32_t> shape = {word(0, 0, 200, 200), word(9, 9, 9, 255)};
    SourcePixels filled{reinterpret_cast<const std::uint8_t*>(shape.data()), 2, 1, 8, rows};
    compositeOver(PixelView(reinterpret_cast<std::uint8_t*>(clear.data()), 2, 1, 8), filled, 0, 0, 1);
    EXPECT_EQ(clear[0], word(0, 200, 0, 200));
    EXPECT_EQ(clear[1], word(0, 255, 0, 255));
}

// Painting the plate onto fresh memory writes every pixel: nothing of what the memory
// held survives, outside the mask or in it.
TEST(RasterPasses, PaintingRowsThroughAMaskWritesEveryPixel) {
    std::vector<std::uint32_t> target(12, 0xdeadbeef);
    const std::vector<std::uint8_t> coverage = {0, 128, 255, 255, 64, 0, 0, 0, 0, 0, 0, 0};
    const CoverageRows mask = testing::wholeRows(coverage, 6, {1, 0}, {5, 0}, {2, 0}, {4, 0});
    const std::uint32_t colors[] = {word(200, 100, 0, 255), word(1, 2, 3, 4)};
    paintRowsThroughMask(PixelView(reinterpret_cast<std::uint8_t*>(target.data()), 6, 2, 24), colors, mask.mask());
    const std::vector<std::uint32_t> expected = {
        0, scalePixel(colors[0], 128), colors[0], colors[0], scalePixel(colors[0], 64), 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(target, expected);
}

// Plus-lighter in integers against a drawing context compositing the same pixels.
TEST(RasterPasses, AddingMatchesPlusLighterOfAContext) {
    const std::vector<std::uint32_t> source = {word(200, 10, 0, 200),  word(0, 0, 0, 0), word(30, 60, 90, 255),
                                               word(255, 128, 1, 255), word(1, 0, 2, 3), word(90, 90, 90, 90)};
    const std::vector<std::uint32_t> start = {word(100, 250, 60, 255),  word(20, 40, 60, 128), word(0, 0, 0, 0),
                                              word(255, 255, 255, 255), word(3, 2, 1, 4),      word(200, 100, 50, 200)};
    for (float opacity : {1.f, 0.85f, 0.3f}) {
        SCOPED_TRACE(opacity);
        std::vector<std::uint32_t> added = start;
        compositeAdding(PixelView(reinterpret_cast<std::uint8_t*>(added.data()), 6, 1, 24),
                        {reinterpret_cast<const std::uint8_t*>(source.data()), 6, 1, 24}, 0, 0, opacity);
        PixelBuffer drawn(6, 1);
        std::memcpy(drawn.view().data, start.data(), 24);
        PixelBuffer sourceBuffer(6, 1);
        std::memcpy(sourceBuffer.view().data, source.data(), 24);
        const GXImage image = std::move(sourceBuffer).takeImage();
        GXContext& context = drawn.context();
        context.setAlpha(opacity);
        context.setBlendMode(GXBlendMode::plusLighter);
        context.drawImage(GXRect(0, 0, 6, 1), image);
        const PixelView expected = drawn.view();
        for (std::size_t x = 0; x < 6; ++x) {
            std::uint32_t e;
            std::memcpy(&e, expected.pixel(x, 0), 4);
            for (int shift : {0, 8, 16, 24}) EXPECT_NEAR(channelOf(added[x], shift), channelOf(e, shift), 1.0) << x;
            EXPECT_LE(channelOf(added[x], 16), channelOf(added[x], 24));
        }
    }
}

// Rows are composited several pixels at a time with a tail one by one: every pixel
// must come out as the one-pixel formulas give it, whatever its place in the row.
TEST(RasterPasses, CompositingRowsMatchesThePixelFormulasEverywhere) {
    std::uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    auto premultiplied = [&] {
        const std::uint32_t r = next() >> 24;
        if (r < 40) return 0u; // runs of transparent pixels too
        const std::uint32_t a = r < 80 ? 255 : next() >> 24;
        auto c = [&] { return (next() >> 24) * a / 255; };
        return word(c(), c(), c(), a);
    };
    // Targets with runs of transparent pixels too, as a fresh layer has.
    for (const bool clearRuns : {false, true}) {
        for (const std::size_t width : {1u, 3u, 4u, 7u, 13u, 64u}) {
            for (const float opacity : {1.f, 0.6f}) {
                const std::uint32_t strength = std::uint32_t(std::lround(opacity * 255));
                std::vector<std::uint32_t> source(width), target(width), added(width);
                std::vector<std::uint8_t> coverage(width);
                for (std::size_t x = 0; x < width; ++x) {
                    source[x] = premultiplied(), target[x] = premultiplied();
                    if (clearRuns && (x / 8) % 2 == 0) target[x] = 0;
                    coverage[x] = std::uint8_t(x % 5 == 0 ? 255 : x % 5 == 1 ? 0 : next() >> 24);
                }
                added = target;
                std::vector<std::uint32_t> through = target;
                const CoverageRows mask = testing::wholeRows(coverage, width, {0}, {std::uint32_t(width)});
                const SourcePixels pixels{reinterpret_cast<const std::uint8_t*>(source.data()), width, 1, width * 4};
                compositeThroughMask(PixelView(reinterpret_cast<std::uint8_t*>(through.data()), width, 1, width * 4),
                                     pixels, 0, 0, mask.mask(), opacity);
                compositeAdding(PixelView(reinterpret_cast<std::uint8_t*>(added.data()), width, 1, width * 4), pixels,
                                0, 0, opacity);
                // A fill shown through the source's alpha, through the mask and without.
                const std::uint32_t color[] = {word(30, 200, 90, 230)};
                SourcePixels filled = pixels;
                filled.rowColors = color;
                std::vector<std::uint32_t> filledThrough = target, filledOver = target;
                compositeThroughMask(PixelView(reinterpret_cast<std::uint8_t*>(filledThrough.data()), width, 1,
                                               width * 4),
                                     filled, 0, 0, mask.mask(), opacity);
                compositeOver(PixelView(reinterpret_cast<std::uint8_t*>(filledOver.data()), width, 1, width * 4),
                              filled, 0, 0, opacity);
                for (std::size_t x = 0; x < width; ++x) {
                    const std::uint32_t m = multiplyBytes(coverage[x], strength);
                    EXPECT_EQ(through[x], sourceOver(scalePixel(source[x], m), target[x])) << width << " " << x;
                    EXPECT_EQ(added[x], addSaturated(scalePixel(source[x], strength), target[x])) << width << " " << x;
                    const std::uint32_t fill = scalePixel(color[0], source[x] >> 24);
                    EXPECT_EQ(filledThrough[x], source[x] ? sourceOver(scalePixel(fill, m), target[x]) : target[x])
                        << width << " " << x;
                    EXPECT_EQ(filledOver[x], source[x] ? sourceOver(scalePixel(fill, strength), target[x]) : target[x])
                        << width << " " << x;
                }
            }
        }
    }
}

// The plate painted under a lone element where the element lies must give the bytes of
// the plate painted into a picture and the element composited onto it, for every kind
// of source: as it is, through row colours, converted; with spans, a row left clear,
// and a mask with rows of edges, full runs and nothing.
TEST(RasterPasses, RowsPaintedUnderASourceGiveTheBytesOfCompositingOntoThem) {
    std::uint32_t seed = 4242;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    auto premultiplied = [&] {
        const std::uint32_t r = next() >> 24;
        if (r < 40) return 0u;
        const std::uint32_t a = r < 100 ? 255 : next() >> 24;
        auto c = [&] { return (next() >> 24) * a / 255; };
        return word(c(), c(), c(), a);
    };
    const std::size_t width = 37, height = 9;
    std::vector<std::uint32_t> source(width * height), plate(height), fill(height);
    std::vector<std::uint32_t> spanBegin(height), spanEnd(height);
    for (std::size_t y = 0; y < height; ++y) {
        plate[y] = y == 4 ? 0 : y % 3 == 0 ? word(40, 90, 200, 255) : premultiplied();
        fill[y] = premultiplied();
        // Row 2 is clear; the others have a run of pixels between clear edges.
        spanBegin[y] = y == 2 ? std::uint32_t(width) : std::uint32_t(y % 4);
        spanEnd[y] = y == 2 ? std::uint32_t(width) : std::uint32_t(width - y % 5);
        for (std::size_t x = spanBegin[y]; x < spanEnd[y]; ++x) source[y * width + x] = premultiplied();
    }
    std::vector<std::uint8_t> coverage(width * height);
    std::vector<std::uint32_t> rowBegin(height), rowEnd(height), solidBegin(height), solidEnd(height);
    for (std::size_t y = 0; y < height; ++y) {
        rowBegin[y] = y == 7 ? 0 : std::uint32_t(y % 3);
        rowEnd[y] = y == 7 ? 0 : std::uint32_t(width - y % 4);
        solidBegin[y] = std::min(rowEnd[y], rowBegin[y] + 5);
        solidEnd[y] = std::max(solidBegin[y], rowEnd[y] - std::min<std::uint32_t>(rowEnd[y], 6));
        for (std::size_t x = rowBegin[y]; x < rowEnd[y]; ++x)
            coverage[y * width + x] = x >= solidBegin[y] && x < solidEnd[y] ? 255 : std::uint8_t(next() >> 24);
    }
    const CoverageRows mask = testing::wholeRows(coverage, width, rowBegin, rowEnd, solidBegin, solidEnd);
    const ModeConversion tinted(IconStyle::RenderingMode::tinted(testing::p3(1, 0.5, 0.2, 0.8)));
    for (const bool eight : {true, false}) {
        gxpixel::allowEightLanes(eight);
        for (const int kind : {0, 1, 2}) {
            for (const float opacity : {1.f, 0.6f}) {
                SCOPED_TRACE(std::string(eight ? "eight" : "four") + " lanes, source kind " + std::to_string(kind) +
                             ", opacity " + std::to_string(opacity));
                std::vector<std::uint32_t> separate(width * height), inPlace = source;
                const SourcePixels shown{reinterpret_cast<const std::uint8_t*>(source.data()),
                                         width,
                                         height,
                                         width * 4,
                                         kind == 1 ? fill.data() : nullptr,
                                         spanBegin.data(),
                                         spanEnd.data(),
                                         kind == 2 ? &tinted : nullptr};
                const PixelView separateView(reinterpret_cast<std::uint8_t*>(separate.data()), width, height,
                                             width * 4);
                paintRowsThroughMask(separateView, plate.data(), mask.mask());
                compositeThroughMask(separateView, shown, 0, 0, mask.mask(), opacity);
                SourcePixels shownInPlace = shown;
                shownInPlace.data = reinterpret_cast<const std::uint8_t*>(inPlace.data());
                paintRowsUnderThroughMask(PixelView(reinterpret_cast<std::uint8_t*>(inPlace.data()), width, height,
                                                    width * 4),
                                          shownInPlace, plate.data(), mask.mask(), opacity);
                EXPECT_EQ(inPlace, separate);
            }
        }
    }
    gxpixel::allowEightLanes(true);
}

// The tinted and clear conversions run eight or four pixels at a time over rows, and
// as the elements go on: every pixel must come out as the one-pixel conversion gives it.
TEST(RasterPasses, ConvertingRowsMatchesThePixelConversionEverywhere) {
    std::uint32_t seed = 777;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    const IconStyle::RenderingMode modes[] = {IconStyle::RenderingMode::tinted(testing::p3(1, 0.5, 0.2, 0.8)),
                                              IconStyle::RenderingMode::clear()};
    for (const bool eight : {true, false}) {
        SCOPED_TRACE(eight ? "eight lanes" : "four lanes");
        gxpixel::allowEightLanes(eight);
        for (const auto& mode : modes) {
            const ModeConversion convert(mode);
            for (const std::size_t width : {3u, 4u, 9u, 17u, 31u}) {
                std::vector<std::uint32_t> source(width), target(width);
                std::vector<std::uint8_t> coverage(width);
                for (std::size_t x = 0; x < width; ++x) {
                    const std::uint32_t a = x % 6 == 0 ? 0 : x % 6 == 1 ? 255 : next() >> 24;
                    auto c = [&] { return (next() >> 24) * a / 255; };
                    source[x] = word(c(), c(), c(), a);
                    target[x] = word(next() >> 24, 30, 60, 255);
                    coverage[x] = std::uint8_t(x % 4 == 0 ? 255 : next() >> 24);
                }
                std::vector<std::uint32_t> converted = source, through = target;
                const PixelView convertedView(reinterpret_cast<std::uint8_t*>(converted.data()), width, 1, width * 4);
                convertForMode(convertedView, mode, pagesOf(convertedView));
                SourcePixels pixels{reinterpret_cast<const std::uint8_t*>(source.data()), width, 1, width * 4};
                pixels.conversion = &convert;
                const CoverageRows mask = testing::wholeRows(coverage, width, {0}, {std::uint32_t(width)});
                compositeThroughMask(PixelView(reinterpret_cast<std::uint8_t*>(through.data()), width, 1, width * 4),
                                     pixels, 0, 0, mask.mask(), 1);
                for (std::size_t x = 0; x < width; ++x) {
                    EXPECT_EQ(converted[x], convert(source[x])) << width << " " << x;
                    const std::uint32_t expected =
                        source[x] ? sourceOver(scalePixel(convert(source[x]), coverage[x]), target[x]) : target[x];
                    EXPECT_EQ(through[x], expected) << width << " " << x;
                }
            }
        }
    }
    gxpixel::allowEightLanes(true);
}

// Row colours of a fill against the same fill painted by a drawing context.
TEST(RasterPasses, RowColoursMatchTheFillPaintedByAContext) {
    using testing::p3;
    const GXSize canvas(100, 100);
    const CanvasMapping mapping(canvas, 60, 90); // letterboxed: the canvas sits in the middle rows
    const GXRect box(10, 20, 50, 40);
    const struct {
        const char* name;
        Icon::Fill fill;
        double dimming;
    } cases[] = {
        {"solid", Icon::Fill::solid(p3(0.2, 0.5, 0.9, 0.8)), 1},
        {"downwards", Icon::Fill::gradient(p3(1, 0, 0), p3(0, 0, 1), std::nullopt), 1},
        {"upwards, placed",
         Icon::Fill::gradient(p3(0, 1, 0), p3(1, 1, 0), Icon::GradientPlacement{{0.5, 0.9}, {0.5, 0.3}}), 1},
        {"automatic, dimmed", Icon::Fill::automaticGradient(p3(0.3, 0.5, 0.8), std::nullopt), 0.7},
        {"system dark", Icon::Fill::systemDarkChicletGradient(), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto colors = rowColors(c.fill, box, mapping, 0, 90, c.dimming);
        ASSERT_TRUE(colors);
        PixelBuffer painted(60, 90);
        mapping.applyCanvasSpace(painted.context(), mapping.wholePicture());
        paintFill(painted.context(), c.fill, box, c.dimming);
        const PixelView pixels = painted.view();
        // The rows of the box (pixels 27 ..< 51): an element's pixels lie within it.
        for (std::size_t y = 27; y < 51; y += 3) {
            std::uint32_t expected;
            std::memcpy(&expected, pixels.pixel(30, y), 4);
            for (int shift : {0, 8, 16, 24})
                EXPECT_NEAR(channelOf((*colors)[y], shift), channelOf(expected, shift), 1.0) << y;
        }
    }
    // A gradient across the rows cannot go row by row.
    EXPECT_FALSE(rowColors(Icon::Fill::gradient(p3(1, 0, 0), p3(0, 0, 1), Icon::GradientPlacement{{0, 0.5}, {1, 0.5}}),
                           box, mapping, 0, 90));
}

// Alpha bytes are taken sixteen pixels at a time with a tail one by one: every byte
// of a wide coverage is its pixel's alpha.
TEST(RasterPasses, WideCoveragesHoldEachPixelsAlpha) {
    const std::size_t width = 37, height = 3;
    std::vector<std::uint32_t> layer(width * height);
    for (std::size_t i = 0; i < layer.size(); ++i) {
        const unsigned a = 1 + unsigned(i * 97 % 255);
        layer[i] = word(a / 2, a / 3, a, a);
    }
    const PixelView view(reinterpret_cast<std::uint8_t*>(layer.data()), width, height, width * 4);
    const Coverage coverage = alphaCoverage(view, pagesOf(view));
    ASSERT_EQ(coverage.width, width);
    ASSERT_EQ(coverage.height, height);
    for (std::size_t i = 0; i < layer.size(); ++i) EXPECT_EQ(coverage.alpha[i], layer[i] >> 24) << i;
}

// The runs that begin and end a row, passed 32 bytes at a time: for every row length
// around those steps and every place of the byte, word or sample that breaks the run (or
// none), with another three places on, each end lands where a scan one at a time lands.
TEST(RasterPasses, RowRunsEndWhereAScanOneByOneEnds) {
    for (std::size_t length = 0; length <= 70; ++length) {
        for (std::size_t breaks = 0; breaks <= length; ++breaks) { // `length`: nothing breaks the run
            SCOPED_TRACE(::testing::Message() << length << " long, broken at " << breaks);
            std::vector<std::uint8_t> bytes(length, 255);
            std::vector<std::uint32_t> words(length, 0x00ffffffu); // clear under the alpha mask
            // Zeros of either sign; the one that breaks the run, far smaller than any the
            // glass's planes hold.
            std::vector<float> samples(length, 0.f);
            for (std::size_t i = 0; i < length; i += 3) samples[i] = -0.f;
            for (const std::size_t at : {breaks, breaks + 3}) {
                if (at < length) bytes[at] = 254, words[at] = 0x01000000u, samples[at] = 1e-30f;
            }
            std::size_t first = 0, last = length;
            while (first < length && bytes[first] == 255) ++first;
            while (last > 0 && bytes[last - 1] == 255) --last;
            EXPECT_EQ(endOfRun(bytes.data(), 0, length, 255), first);
            EXPECT_EQ(startOfEndingRun(bytes.data(), 0, length, 255), last);
            EXPECT_EQ(endOfClearWords(words.data(), 0, length, 0xff000000u), first);
            EXPECT_EQ(startOfEndingClearWords(words.data(), 0, length, 0xff000000u), last);
            EXPECT_EQ(endOfZeros(samples.data(), 0, length), first);
            EXPECT_EQ(startOfEndingZeros(samples.data(), 0, length), last);
            // Within a part of the row, not from its start or to its end.
            if (length > 3) {
                const std::size_t from = 2, to = length - 1;
                std::size_t partFirst = from, partLast = to;
                while (partFirst < to && bytes[partFirst] == 255) ++partFirst;
                while (partLast > from && bytes[partLast - 1] == 255) --partLast;
                EXPECT_EQ(endOfRun(bytes.data(), from, to, 255), partFirst);
                EXPECT_EQ(startOfEndingRun(bytes.data(), from, to, 255), partLast);
                EXPECT_EQ(startOfEndingClearWords(words.data(), from, to, 0xff000000u), partLast);
                EXPECT_EQ(endOfZeros(samples.data(), from, to), partFirst);
                EXPECT_EQ(startOfEndingZeros(samples.data(), from, to), partLast);
            }
        }
    }
}

// A coverage reduced sums each block's samples inside its box only: every block, one
// cut by the box or by the layer's edge included, is what the plane of its samples
// reduces to, bit for bit.
TEST(RasterPasses, ACoverageReducesAsThePlaneOfItsSamples) {
    Coverage coverage{7, 3, 19, 13, {}, 0.7f};
    coverage.alpha.resize(coverage.width * coverage.height);
    for (std::size_t i = 0; i < coverage.alpha.size(); ++i) coverage.alpha[i] = std::uint8_t(i * 89 % 256);
    // The box reaches the layer's right edge, which cuts the last blocks short.
    const std::size_t layerWidth = 26, layerHeight = 17;
    Plane full(layerWidth, layerHeight);
    for (std::size_t y = 0; y < layerHeight; ++y) {
        for (std::size_t x = 0; x < layerWidth; ++x) full.at(x, y) = coverage.at(x, y);
    }
    for (const std::size_t factor : {std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(4)}) {
        SCOPED_TRACE(factor);
        const Plane whole = downsampled(coverage, layerWidth, layerHeight, factor);
        EXPECT_EQ(whole.samples, downsampled(full, factor).samples);
        // Over an area cut into the box on every side, the same samples where they lie.
        const PlaneArea area{1, 1, whole.width - 1, whole.height - 1};
        const Plane part = downsampled(coverage, layerWidth, layerHeight, factor, area);
        ASSERT_EQ(part.width, area.width());
        for (std::size_t y = 0; y < part.height; ++y) {
            for (std::size_t x = 0; x < part.width; ++x)
                EXPECT_EQ(part.at(x, y), whole.at(x + area.left, y + area.top)) << x << ", " << y;
        }
    }
}

// Reduced planes large enough to come from the kept memory, made right after a plane of
// their size full of NaNs was let go: every sample is written, zero beyond the box.
TEST(RasterPasses, ACoverageReducedOverMemoryLetGoHoldsNoneOfWhatItHeld) {
    Coverage coverage{203, 150, 181, 131, {}, 0.9f};
    coverage.alpha.resize(coverage.width * coverage.height);
    for (std::size_t i = 0; i < coverage.alpha.size(); ++i) coverage.alpha[i] = std::uint8_t(1 + i * 37 % 255);
    const std::size_t layerWidth = 640, layerHeight = 480;
    Plane full(layerWidth, layerHeight);
    for (std::size_t y = 0; y < layerHeight; ++y) {
        for (std::size_t x = 0; x < layerWidth; ++x) full.at(x, y) = coverage.at(x, y);
    }
    const struct {
        const char* name;
        std::size_t factor;
        PlaneArea area;
    } cases[] = {
        {"whole layer", 1, {0, 0, 640, 480}},
        {"cutting into the box", 1, {250, 10, 630, 200}},
        {"beside the box", 1, {390, 0, 640, 480}},
        {"whole layer, halved", 2, {0, 0, 320, 240}},
        {"cutting into the box, halved", 2, {5, 90, 310, 240}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Plane reduced = downsampled(full, c.factor);
        Plane(c.area.width(), c.area.height(), std::numeric_limits<float>::quiet_NaN());
        const Plane part = downsampled(coverage, layerWidth, layerHeight, c.factor, c.area);
        ASSERT_EQ(part.width, c.area.width());
        ASSERT_EQ(part.height, c.area.height());
        for (std::size_t y = 0; y < part.height; ++y) {
            for (std::size_t x = 0; x < part.width; ++x) {
                ASSERT_EQ(part.at(x, y), reduced.at(x + c.area.left, y + c.area.top)) << x << ", " << y;
            }
        }
    }
}

TEST(RasterPasses, CoverageKeepsOnlyItsBoxAndReducesLikeAPlane) {
    // A 12 x 8 layer whose alpha is 255 over columns 3..<7 of rows 2..<5.
    std::vector<std::uint32_t> layer(12 * 8, 0);
    for (std::size_t y = 2; y < 5; ++y) {
        for (std::size_t x = 3; x < 7; ++x) layer[y * 12 + x] = word(10, 10, 10, 255);
    }
    const PixelView view(reinterpret_cast<std::uint8_t*>(layer.data()), 12, 8, 48);
    const Coverage coverage = alphaCoverage(view, pagesOf(view));
    EXPECT_EQ(coverage.left, 3u);
    EXPECT_EQ(coverage.top, 2u);
    EXPECT_EQ(coverage.width, 4u);
    EXPECT_EQ(coverage.height, 3u);
    EXPECT_EQ(coverage.at(3, 2), 1);
    EXPECT_EQ(coverage.at(2, 2), 0);
    EXPECT_EQ(coverage.at(11, 7), 0);

    Plane full(12, 8);
    for (std::size_t y = 0; y < 8; ++y) {
        for (std::size_t x = 0; x < 12; ++x) full.at(x, y) = coverage.at(x, y);
    }
    EXPECT_EQ(downsampled(coverage, 12, 8, 4).samples, downsampled(full, 4).samples);

    // Half coverage twice makes three quarters; nothing stays nothing.
    Coverage half{0, 0, 2, 1, {255, 255}, 0.5f};
    Coverage otherHalf{1, 0, 2, 1, {255, 255}, 0.5f};
    const Coverage both = unionOf({half, otherHalf, Coverage{}});
    EXPECT_EQ(both.left, 0u);
    EXPECT_EQ(both.width, 3u);
    EXPECT_NEAR(both.at(0, 0), 0.5, 1 / 255.0);
    EXPECT_NEAR(both.at(1, 0), 0.75, 1 / 255.0);
    EXPECT_TRUE(unionOf({Coverage{}}).isEmpty());
}

TEST(RasterPasses, RowsReadOverSomeColumnsMatchWholeRows) {
    Plane small(9, 5);
    for (std::size_t i = 0; i < small.samples.size(); ++i) small.samples[i] = float((i * 37) % 11) / 10;
    for (BlurEdge edge : {BlurEdge::extend, BlurEdge::transparent}) {
        for (std::size_t y : {0u, 7u, 19u}) {
            std::vector<float> whole(36), part(36 - 5);
            upsampledRow(small, 4, y, edge, whole.data(), whole.size());
            UpsampledRows(small.width, 4, 5, 36).read(small, y, edge, part.data());
            for (std::size_t x = 5; x < 36; ++x) EXPECT_FLOAT_EQ(part[x - 5], whole[x]) << x;
        }
    }
}

// Columns are read several at a time where they lie between the same two samples:
// every column must come out bilinear, whatever the factor and the first column.
TEST(RasterPasses, RowsReadBackAreBilinearInEveryColumn) {
    Plane small(11, 4);
    for (std::size_t i = 0; i < small.samples.size(); ++i) small.samples[i] = float((i * 53) % 17) / 16;
    auto sample = [&](long x, long y) {
        x = std::clamp(x, 0L, long(small.width) - 1), y = std::clamp(y, 0L, long(small.height) - 1);
        return small.at(std::size_t(x), std::size_t(y));
    };
    for (const std::size_t factor : {2u, 3u, 4u, 5u}) {
        const std::size_t width = small.width * factor;
        for (const std::size_t begin : {0u, 1u, 3u}) {
            std::vector<float> row(width - begin);
            for (const std::size_t y : {std::size_t(0), std::size_t(5), 2 * factor + 1}) {
                UpsampledRows(small.width, factor, begin, width).read(small, y, BlurEdge::extend, row.data());
                const double fy = (double(y) + 0.5) / double(factor) - 0.5, ty = fy - std::floor(fy);
                const long iy = long(std::floor(fy));
                for (std::size_t x = begin; x < width; ++x) {
                    const double fx = (double(x) + 0.5) / double(factor) - 0.5, tx = fx - std::floor(fx);
                    const long ix = long(std::floor(fx));
                    auto across = [&](long sy) { return sample(ix, sy) * (1 - tx) + sample(ix + 1, sy) * tx; };
                    const double expected = across(iy) * (1 - ty) + across(iy + 1) * ty;
                    ASSERT_NEAR(row[x - begin], expected, 1e-5) << factor << " " << begin << " " << y << " " << x;
                }
            }
        }
    }
}

// Reading back rounds down without the maths library: it must round every value as
// std::floor does, whole numbers, negative ones and those just beside them included.
TEST(RasterPasses, FloorWithoutTheMathsLibraryRoundsAsStdFloor) {
    const float values[] = {0.f, 0.5f, 1.f, 2.75f, -0.f, -0.25f, -1.f, -1.5f, 1e6f + 0.5f, -3e6f};
    for (const float value : values) {
        for (const float v : {value, std::nextafter(value, -1e9f), std::nextafter(value, 1e9f)})
            EXPECT_EQ(floorToLong(v), long(std::floor(v))) << v;
    }
    for (std::size_t factor = 2; factor <= 16; ++factor) {
        for (std::size_t y = 0; y < 4096; ++y) {
            const float at = (float(y) + 0.5f) / float(factor) - 0.5f;
            ASSERT_EQ(floorToLong(at), long(std::floor(at))) << factor << " " << y;
        }
    }
}

// Block means are summed several pixels at a time where a whole block lies in a row:
// each channel of every block, whole or cut by the edge, is the mean of its bytes.
TEST(RasterPasses, ReducedColourPlanesHoldTheMeanOfEachBlock) {
    const std::size_t width = 22, height = 9; // blocks cut at the right and bottom edges
    std::vector<std::uint32_t> pixels(width * height);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const unsigned a = unsigned(i * 89 % 256);
        pixels[i] = word(unsigned(i * 7) % (a + 1), unsigned(i * 13) % (a + 1), unsigned(i * 29) % (a + 1), a);
    }
    const PixelView view(reinterpret_cast<std::uint8_t*>(pixels.data()), width, height, width * 4);
    for (const std::size_t factor : {1u, 3u, 4u}) {
        const ColorPlanes planes = colorPlanes(view, factor);
        ASSERT_EQ(planes.a.width, (width + factor - 1) / factor);
        for (std::size_t by = 0; by < planes.a.height; ++by) {
            for (std::size_t bx = 0; bx < planes.a.width; ++bx) {
                double sums[4] = {}, count = 0;
                for (std::size_t y = by * factor; y < std::min(height, (by + 1) * factor); ++y) {
                    for (std::size_t x = bx * factor; x < std::min(width, (bx + 1) * factor); ++x, ++count) {
                        for (int c = 0; c < 4; ++c) sums[c] += channelOf(pixels[y * width + x], 24 - 8 * c);
                    }
                }
                const Plane* channels[] = {&planes.a, &planes.r, &planes.g, &planes.b};
                for (int c = 0; c < 4; ++c) {
                    EXPECT_NEAR(channels[c]->at(bx, by), sums[c] / count / 255, 1e-6)
                        << factor << " " << bx << " " << c;
                }
            }
        }
    }
}

// The kept memory holding nothing, whatever the tests before left in it: the tests of
// how blocks are handed round expect the block they gave back to be the one served.
void startWithNothingKept() {
    keepPixelMemoryForLaterRenderings(false);
    keepPixelMemoryForLaterRenderings(true);
}

TEST(RasterPasses, PixelMemoryHandedRoundComesBackZeroed) {
    startWithNothingKept();
    // An odd size no other buffer has, dirtied before it goes back.
    const std::size_t size = 4 * 1237 * 3;
    std::uint8_t* first = takeZeroedBytes(size);
    std::memset(first, 0xab, size);
    giveBackBytes(first, size);
    std::uint8_t* again = takeZeroedBytes(size);
    EXPECT_EQ(again, first); // the same memory, not fresh pages
    EXPECT_TRUE(std::all_of(again, again + size, [](std::uint8_t byte) { return byte == 0; }));
    giveBackBytes(again, size);
    // A picture's pixels come back the same way once its image is gone.
    const std::size_t bufferSize = size;
    const std::uint8_t* pixels = nullptr;
    {
        PixelBuffer buffer(1237, 3);
        std::memset(buffer.view().data, 0xcd, bufferSize);
        const GXImage image = std::move(buffer).takeImage();
        pixels = image.data().data();
    }
    std::uint8_t* reused = takeZeroedBytes(bufferSize);
    EXPECT_EQ(reused, pixels);
    EXPECT_TRUE(std::all_of(reused, reused + bufferSize, [](std::uint8_t byte) { return byte == 0; }));
    giveBackBytes(reused, bufferSize);
}

TEST(RasterPasses, PixelMemoryServesSmallerBuffersAndComesBackWhole) {
    // Odd sizes no other buffer has: a kept block serves a buffer of half its size,
    // zeroed as far as asked, then comes back whole for one of its own size; a buffer
    // of less than an eighth of it gets memory of its own.
    startWithNothingKept();
    const std::size_t large = 4 * 3331 * 7, half = large / 2 + 4, tiny = large / 9;
    std::uint8_t* block = takeBytes(large);
    std::memset(block, 0xab, large);
    giveBackBytes(block, large);

    std::uint8_t* smaller = takeZeroedBytes(half);
    EXPECT_EQ(smaller, block);
    EXPECT_TRUE(std::all_of(smaller, smaller + half, [](std::uint8_t byte) { return byte == 0; }));
    giveBackBytes(smaller, half);

    std::uint8_t* tinyBytes = takeBytes(tiny);
    EXPECT_NE(tinyBytes, block);
    std::uint8_t* whole = takeBytes(large);
    EXPECT_EQ(whole, block);
    std::memset(whole, 0xcd, large); // all of it is the block's own
    giveBackBytes(whole, large);
    giveBackBytes(tinyBytes, tiny);
}

TEST(RasterPasses, PixelMemoryNotKeptGoesBackToTheHeapWhole) {
    // Odd sizes no other buffer has. A block kept, then lent for a buffer of half its
    // size while keeping is on, comes back once keeping is off: it is not kept, and it
    // goes back whole (a sanitizer build reports a block freed by the wrong address).
    startWithNothingKept();
    const std::size_t large = 4 * 2903 * 5, half = large / 2 + 4;
    std::uint8_t* block = takeBytes(large);
    giveBackBytes(block, large);
    const std::size_t keptBefore = keptByteCount();
    ASSERT_GE(keptBefore, large);
    std::uint8_t* lent = takeZeroedBytes(half);
    ASSERT_EQ(lent, block);

    keepPixelMemoryForLaterRenderings(false);
    EXPECT_EQ(keptByteCount(), 0u); // what was kept is let go at once
    giveBackBytes(lent, half);
    std::uint8_t* fresh = takeBytes(large);
    std::memset(fresh, 0xab, large);
    giveBackBytes(fresh, large);
    EXPECT_EQ(keptByteCount(), 0u);

    keepPixelMemoryForLaterRenderings(true);
    std::uint8_t* again = takeBytes(large);
    giveBackBytes(again, large);
    EXPECT_EQ(keptByteCount(), large);
}

TEST(RasterPasses, HeldBytesTakeOnlyAKeptBlockOfAboutTheirSize) {
    // Odd sizes no other buffer has. Bytes held from one rendering to the next take a
    // kept block at most twice their size, go back to the kept memory when let go, and
    // below a quarter megabyte come from the heap and never enter it.
    startWithNothingKept();
    const std::size_t large = 4 * 1021 * 301;
    std::uint8_t* block = takeBytes(large);
    giveBackBytes(block, large);
    {
        const HeldBytes third = takeHeldBytes(large / 3);
        EXPECT_NE(third.get(), block); // a frame's block is not held by a third of it
        const HeldBytes most = takeHeldBytes(large / 2 + 4);
        EXPECT_EQ(most.get(), block);
        std::memset(most.get(), 0xab, large / 2 + 4);
        EXPECT_EQ(keptByteCount(), 0u);
    }
    EXPECT_EQ(keptByteCount(), large + large / 3); // both back, the block whole
    {
        const HeldBytes small = takeHeldBytes(4 * 97);
        std::memset(small.get(), 0xcd, 4 * 97);
    }
    EXPECT_EQ(keptByteCount(), large + large / 3);
}

// Fresh anonymous memory, given back however the test ends (a skip or a failed
// assertion included).
struct FreshPages {
    explicit FreshPages(std::size_t size)
        : size(size), mapped(::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {}
    ~FreshPages() {
        if (mapped != MAP_FAILED) ::munmap(mapped, size);
    }
    FreshPages(const FreshPages&) = delete;
    FreshPages& operator=(const FreshPages&) = delete;
    std::uint8_t* bytes() const { return static_cast<std::uint8_t*>(mapped); }

    std::size_t size;
    void* mapped;
};

TEST(RasterPasses, PagesNeverWrittenAreToldApartFromThoseWritten) {
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    const FreshPages pages(4 * page);
    ASSERT_NE(pages.mapped, MAP_FAILED);
    std::uint8_t* bytes = pages.bytes();
    bytes[2 * page + 7] = 1;                      // written
    volatile std::uint8_t seen = bytes[3 * page]; // only read: mapped, and still zero
    (void)seen;
    // From the middle of the first page to the start of the last: all four pages.
    const std::vector<bool> never = pagesNeverWritten(bytes + page / 2, 3 * page);
    if (never.empty()) GTEST_SKIP() << "the system does not tell which pages are mapped";
    EXPECT_EQ(never, (std::vector<bool>{true, true, false, false}));
}

TEST(RasterPasses, PassesLookingForWhatWasDrawnReadNoPageNothingWasDrawnOn) {
    // A fresh buffer, drawn on at both ends of a band of rows three pages wide: the box is
    // found and the drawn pixels converted, while the rows below the band and the middle
    // of each of its rows are passed by, their pages still never touched (a read would
    // map them).
    const std::size_t width = 3000, height = 300, bytesPerRow = width * 4;
    const FreshPages pages(bytesPerRow * height);
    ASSERT_NE(pages.mapped, MAP_FAILED);
    std::uint8_t* bytes = pages.bytes();
    auto* words = reinterpret_cast<std::uint32_t*>(bytes);
    const std::size_t left = 10, right = 2990;
    for (std::size_t y = 100; y < 121; ++y) {
        for (const std::size_t x : {left, right}) words[y * width + x] = word(100, 50, 20, 200);
    }
    const PixelView view(bytes, width, height, bytesPerRow);
    // Asked once for both passes, as a drawing asks.
    const WrittenColumns written = pagesOf(view);
    const Coverage coverage = alphaCoverage(view, written);
    EXPECT_EQ(coverage.left, left);
    EXPECT_EQ(coverage.top, 100u);
    EXPECT_EQ(coverage.width, right + 1 - left);
    EXPECT_EQ(coverage.height, 21u);
    EXPECT_EQ(coverage.row(110, nullptr)[left], 200);
    EXPECT_EQ(coverage.row(120, nullptr)[right], 200);
    EXPECT_EQ(coverage.row(110, nullptr)[1500], 0);
    // Read where it lies instead, the same box and bytes, through the same pages.
    const Coverage inPlace = alphaCoverageInPlace(view, written);
    ASSERT_EQ(std::tuple(inPlace.left, inPlace.top, inPlace.width, inPlace.height),
              std::tuple(coverage.left, coverage.top, coverage.width, coverage.height));
    std::vector<std::uint8_t> row(inPlace.scratchBytes());
    for (std::size_t y = inPlace.top; y < inPlace.top + inPlace.height; ++y) {
        ASSERT_TRUE(std::equal(coverage.row(y, nullptr) + left, coverage.row(y, nullptr) + right + 1,
                               inPlace.row(y, row.data()) + left))
            << y;
    }
    EXPECT_EQ(inPlace.at(right, 120), coverage.at(right, 120));
    const IconStyle::RenderingMode mode = IconStyle::RenderingMode::clear();
    convertForMode(view, mode, written);
    EXPECT_EQ(words[110 * width + right], ModeConversion(mode)(word(100, 50, 20, 200)));
    const std::vector<bool> never = pagesNeverWritten(bytes, bytesPerRow * height);
    if (never.empty()) GTEST_SKIP() << "the system does not tell which pages are mapped";
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    for (std::size_t y = 100; y < 121; ++y) {
        // The pages wholly between the row's two pixels.
        for (std::size_t at = (y * width + left) * 4 / page + 1; at < (y * width + right) * 4 / page; ++at)
            EXPECT_TRUE(never[at]) << "row " << y << ", page " << at;
    }
    EXPECT_TRUE(
        std::all_of(never.begin() + std::ptrdiff_t(122 * bytesPerRow / page), never.end(), [](bool n) { return n; }));
}

TEST(RasterPasses, ADrawnSpanRunsFromTheFirstToTheLastPixelDrawnAcrossPagesNeverWritten) {
    // Rows three pages wide in a fresh buffer, each drawn on (or not) on its own: a row's
    // span reaches from its first pixel to its last, over the never-written pages between
    // them, and a pixel with colour but no alpha counts only under a mask that takes
    // colour. An element's raster and a layer's alpha box are found this way.
    const std::size_t width = 3000, height = 100, bytesPerRow = width * 4;
    const FreshPages pages(bytesPerRow * height);
    ASSERT_NE(pages.mapped, MAP_FAILED);
    auto* words = reinterpret_cast<std::uint32_t*>(pages.bytes());
    const std::uint32_t drawn = word(100, 50, 20, 200), colourOnly = word(0, 0, 30, 0);
    struct Row {
        std::size_t y;
        std::vector<std::pair<std::size_t, std::uint32_t>> pixels;
        WrittenColumns::Span anyBit, alpha;
    };
    const std::vector<Row> rows = {
        {10, {{10, drawn}, {2990, drawn}}, {10, 2991}, {10, 2991}}, // both ends, the middle page never written
        {20, {{1500, drawn}}, {1500, 1501}, {1500, 1501}},          // only in the middle
        {30, {}, {width, width}, {width, width}},                   // nothing
        {40, {{5, drawn}, {2995, colourOnly}}, {5, 2996}, {5, 6}},  // colour without alpha at the end
        {50, {{2, colourOnly}, {2980, drawn}}, {2, 2981}, {2980, 2981}},
    };
    for (const Row& row : rows) {
        for (const auto& [x, value] : row.pixels) words[row.y * width + x] = value;
    }
    const WrittenColumns written = pagesOf(PixelView(pages.bytes(), width, height, bytesPerRow));
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "row " << row.y);
        const WrittenColumns::Span anyBit = written.drawnSpan(row.y, ~0u),
                                   alpha = written.drawnSpan(row.y, 0xff000000u);
        EXPECT_EQ(anyBit.first, row.anyBit.first);
        EXPECT_EQ(anyBit.end, row.anyBit.end);
        EXPECT_EQ(alpha.first, row.alpha.first);
        EXPECT_EQ(alpha.end, row.alpha.end);
    }
}

TEST(RasterPasses, LargePixelMemoryComesBackZeroedWhereverItWasWritten) {
    // Large enough to be cleared page by page; an odd size no other buffer has. Some
    // pages written (the first, one in the middle, the partial last), the rest never.
    const std::size_t size = (std::size_t(3) << 20) + 4 * 1231;
    for (const bool keep : {true, false}) {
        keepPixelMemoryForLaterRenderings(keep);
        std::uint8_t* dirty = takeBytes(size);
        for (const std::size_t at : {std::size_t(0), size / 2, size - 1}) dirty[at] = 0xab;
        giveBackBytes(dirty, size);
        std::uint8_t* zeroed = takeZeroedBytes(size);
        EXPECT_TRUE(std::all_of(zeroed, zeroed + size, [](std::uint8_t byte) { return byte == 0; })) << keep;
        giveBackBytes(zeroed, size);
    }
    keepPixelMemoryForLaterRenderings(true);
}

TEST(RasterPasses, SharedWorkIsKeptOnlyForRenderingsSideBySide) {
    struct Key {
        int value;
        std::uint64_t hash;
        bool operator==(const Key& other) const { return value == other.value; }
    };
    // Never destroyed, as stores are: the end of every later rendering still empties it.
    auto& store = *new SharedWork<Key, int>(1 << 20);
    int made = 0;
    auto make = [&] { return std::make_shared<const int>(++made); };
    const Key key{7, 7};
    {
        // Alone, a result goes as soon as it is used: asked again, it is made again.
        const RenderingInProgress alone;
        EXPECT_EQ(*store.get(key, 4, make), 1);
        EXPECT_EQ(*store.get(key, 4, make), 2);
    }
    {
        // Beside another, the first to ask makes it and the other is given the same.
        const RenderingInProgress first, second;
        const auto mine = store.get(key, 4, make);
        EXPECT_EQ(*store.get(key, 4, make), 3);
        EXPECT_EQ(store.get(key, 4, make), mine);
    }
    EXPECT_EQ(made, 3);
}

// Shapes over their bounds with clear corners and a translucent rim, so the plate shows
// round and through them.
Icon::Element framedShapes(const GXRect& bounds) {
    using namespace testing;
    return element(svg("<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'>"
                       "<rect x='3' y='3' width='94' height='94' rx='20' fill='#ff9900' fill-opacity='0.8'/>"
                       "<circle cx='50' cy='50' r='30' fill='#3080ff'/></svg>"),
                   bounds);
}

// The layers over a plate of an automatic gradient, 100 points square; with `multipliedAfter`,
// a layer after them that the picture's context composites.
Icon iconOverPlate(std::vector<Icon::Layer> layers, bool multipliedAfter) {
    using namespace testing;
    if (multipliedAfter) {
        layers.push_back(layer({element(shape("circle", "#20c040"), GXRect(30, 10, 40, 40))}));
        layers.back().blendMode = Icon::BlendMode::multiply;
    }
    return Icon(std::nullopt, Icon::Fill::automaticGradient(p3(0.2, 0.3, 0.7), std::nullopt), std::move(layers),
                GXSize(100, 100), Appearance(0));
}

// The bytes of an icon rendered alone and beside another rendering, which takes the
// shared ways, are the same.
void expectAloneAsBeside(const Icon& icon, const testing::RenderRequest& request) {
    const auto alone = testing::render(icon, request);
    ASSERT_TRUE(alone);
    std::optional<GXImage> beside;
    {
        const RenderingInProgress other;
        beside = testing::render(icon, request);
    }
    ASSERT_TRUE(beside);
    EXPECT_TRUE(*alone == *beside);
}

// A rendering alone puts a picture whose first layer is one element over the whole
// frame together in the element's own pixels; beside another rendering it composites
// the element onto a picture of its own. Both give the same bytes, whatever follows
// the element (a layer drawn through the picture's context) and however it is shown.
TEST(RasterPasses, ALoneFullFrameElementGivesTheBytesOfAPictureOfItsOwn) {
    using namespace testing;
    struct Case {
        const char* what;
        std::optional<Icon::Fill> fill;
        double opacity;
        bool layerAfter;
        IconStyle::RenderingMode mode;
    };
    const Case cases[] = {
        {"as drawn", std::nullopt, 1, false, IconStyle::RenderingMode::color()},
        {"filled by rows, translucent", Icon::Fill::gradient(p3(1, 0, 0), p3(0, 1, 0), std::nullopt), 0.7, false,
         IconStyle::RenderingMode::color()},
        {"with a multiplied layer after it", std::nullopt, 1, true, IconStyle::RenderingMode::color()},
        {"tinted", std::nullopt, 0.8, false, IconStyle::RenderingMode::tinted(p3(1, 0.5, 0.2, 0.8))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto icon = [&] {
            Icon::Element whole = framedShapes(GXRect(0, 0, 100, 100));
            whole.fill = c.fill;
            whole.opacity = c.opacity;
            return iconOverPlate({layer({whole})}, c.layerAfter);
        };
        RenderRequest request;
        request.scale = 2;
        request.style.renderingMode = c.mode;
        request.global.drawMitigatedVersion = true;
        expectAloneAsBeside(icon(), request);
    }
}

// A rendering alone draws the first element of a layer straight into the layer's
// pixels when compositing its raster there would only copy it; beside another
// rendering it composites the shared raster. Both give the same bytes, for a glass
// element under a plain one, over it and under one the layer's context composites, an
// enlarged bitmap, an element the picture cuts off, and elements that are not copied
// (translucent, filled).
TEST(RasterPasses, AFirstElementDrawnInPlaceGivesTheBytesOfItsRaster) {
    using namespace testing;
    auto bitmap = [] {
        // Translucent and different everywhere, enlarged five times.
        const std::size_t side = 12;
        std::vector<std::uint8_t> bytes(side * side * 4);
        for (std::size_t y = 0; y < side; ++y) {
            for (std::size_t x = 0; x < side; ++x) {
                const std::uint32_t a = std::uint32_t(80 + 10 * x + 4 * y),
                                    word = a << 24 | (a * x / side) << 16 | (a * y / side) << 8 | a / 2;
                std::memcpy(bytes.data() + (y * side + x) * 4, &word, 4);
            }
        }
        return GXImage::makeWithBitmap(side, side, 8, side * 4, GXColorSpace::displayP3(), GXBitmapInfo(),
                                       std::move(bytes));
    };
    auto ring = [] { return element(shape("circle", "#3080ff"), GXRect(20, 20, 60, 60)); };
    auto square = [] {
        Icon::Element e = element(shape("rect", "#ffcc00"), GXRect(10, 60, 30, 30));
        e.participatesInGlass = false;
        return e;
    };
    struct Case {
        const char* what;
        std::function<std::vector<Icon::Element>()> elements;
    };
    const Case cases[] = {
        {"glass under a plain element",
         [&] {
             return std::vector{ring(), square()};
         }},
        {"a plain element under glass",
         [&] {
             return std::vector{square(), ring()};
         }},
        {"glass under an element multiplied through the layer's context",
         [&] {
             Icon::Element multiplied = square();
             multiplied.blendMode = Icon::BlendMode::multiply;
             return std::vector{ring(), multiplied};
         }},
        {"an enlarged bitmap under glass",
         [&] {
             Icon::Element picture{Icon::Element::Contents::image(bitmap()),
                                   GXRect(25, 15, 60, 60),
                                   std::nullopt,
                                   1,
                                   Icon::BlendMode::normal,
                                   false,
                                   Appearance(0)};
             return std::vector{picture, ring()};
         }},
        {"glass the picture cuts off",
         [&] {
             Icon::Element cut = ring();
             cut.bounds = GXRect(60, -20, 60, 60);
             return std::vector{cut, square()};
         }},
        {"a translucent first element",
         [&] {
             Icon::Element faint = ring();
             faint.opacity = 0.6;
             return std::vector{faint, square()};
         }},
        {"a filled first element",
         [&] {
             Icon::Element filled = ring();
             filled.fill = Icon::Fill::gradient(p3(1, 0, 0), p3(0, 1, 0), std::nullopt);
             return std::vector{filled, square()};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto icon = [&] {
            Icon::GlassMaterial material{true, Icon::GlassMaterial::ShadowStyle::neutral, 0.5, 0.6, 0.5};
            return Icon(std::nullopt, Icon::Fill::automaticGradient(p3(0.2, 0.3, 0.7), std::nullopt),
                        {layer(c.elements(), material)}, GXSize(100, 100), Appearance(0));
        };
        RenderRequest request;
        request.scale = 3;
        expectAloneAsBeside(icon(), request);
    }
}

// The bytes of an icon rendered for export and drawn live: a live drawing keeps what it
// draws for the next one, so it takes none of the ways an export spares memory.
void expectExportedAsLive(const Icon& icon, const testing::RenderRequest& request) {
    const auto exported = testing::render(icon, request);
    ASSERT_TRUE(exported);
    RetainedIconDrawing retained;
    const auto side = [&](double points) { return std::size_t(std::lround(points * double(request.scale))); };
    const auto live = renderIcon({icon, request.style, std::nullopt}, side(request.points.width),
                                 side(request.points.height), request.global, &retained);
    ASSERT_TRUE(live);
    EXPECT_TRUE(*exported == *live);
}

// An export whose first layer's pixels are the whole picture puts the picture together in
// them, the plate painted under them after the glass read it a row at a time; a live
// drawing composites the layer onto a painted plate. Both give the same bytes, with a
// glass opaque or translucent, its backdrop blurred or sharp, the layer translucent, mixed
// with a plain element, in the dark style, in the tinted and clear modes, with a layer
// after it, for an element smaller than the frame whose glass reaches its edges, and for
// a layer that draws nothing, which leaves the plate alone.
TEST(RasterPasses, AFirstLayerOverTheWholeFrameGivesTheBytesOfAPictureOfItsOwn) {
    using namespace testing;
    using Material = Icon::GlassMaterial;
    struct Case {
        const char* what;
        Material material;
        GXRect bounds;
        double layerOpacity = 1;
        bool plainElement = false;
        bool layerAfter = false;
        IconStyle::SystemAppearance appearance = IconStyle::SystemAppearance::light;
        IconStyle::RenderingMode mode = IconStyle::RenderingMode::color();
        bool drawsNothing = false;
    };
    const GXRect frame(0, 0, 100, 100);
    const Material opaque{true, Material::ShadowStyle::neutral, 0.5, 0, 0};
    const Material blurred{true, Material::ShadowStyle::vibrant, 0.6, 0.6, 0.7};
    const Material sharp{false, Material::ShadowStyle::neutral, 0.4, 0.5, 0};
    const Case cases[] = {
        {"opaque glass", opaque, frame},
        {"translucent glass over a blurred backdrop", blurred, frame},
        {"translucent glass over a sharp backdrop", sharp, frame},
        {"a translucent layer", blurred, frame, 0.6},
        {"glass beside a plain element", blurred, frame, 1, true},
        {"with a layer after it", opaque, frame, 1, false, true},
        {"in the dark style", blurred, frame, 1, false, false, IconStyle::SystemAppearance::dark},
        {"tinted", blurred, frame, 1, false, false, IconStyle::SystemAppearance::light,
         IconStyle::RenderingMode::tinted(p3(1, 0.5, 0.2, 0.8))},
        {"clear", sharp, frame, 0.8, true, false, IconStyle::SystemAppearance::dark, IconStyle::RenderingMode::clear()},
        {"an element whose glass reaches the frame's edges", blurred, GXRect(12, 8, 80, 84)},
        {"a layer that draws nothing", blurred, frame, 1, false, false, IconStyle::SystemAppearance::light,
         IconStyle::RenderingMode::color(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto icon = [&] {
            std::vector<Icon::Element> elements{
                c.drawsNothing
                    ? element(svg("<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'/>"), c.bounds)
                    : framedShapes(c.bounds)};
            if (c.plainElement) {
                Icon::Element square = element(shape("rect", "#20c040"), GXRect(55, 55, 30, 30));
                square.participatesInGlass = false;
                elements.push_back(square);
            }
            Icon::Layer glass = layer(elements, c.material);
            glass.opacity = c.layerOpacity;
            return iconOverPlate({glass}, c.layerAfter);
        };
        RenderRequest request;
        request.scale = 2;
        request.style.appearance = c.appearance;
        request.style.renderingMode = c.mode;
        request.global.drawMitigatedVersion = true;
        expectExportedAsLive(icon(), request);
    }
}

// Renderings running side by side share their elements' drawing and still give
// each the bytes it gives alone.
TEST(RasterPasses, RenderingsSideBySideGiveTheBytesOfOneAlone) {
    using namespace testing;
    auto glassy = [] {
        Icon::GlassMaterial material{true, Icon::GlassMaterial::ShadowStyle::neutral, 0.5, 0.6, 0.5};
        Icon::Element ring = element(shape("circle", "#3080ff"), GXRect(20, 20, 60, 60));
        Icon::Element square = element(shape("rect", "#ffcc00"), GXRect(10, 60, 30, 30));
        square.participatesInGlass = false;
        square.fill = Icon::Fill::gradient(p3(1, 0, 0), p3(0, 1, 0), std::nullopt);
        return Icon(std::nullopt, Icon::Fill::automaticGradient(p3(0.2, 0.3, 0.7), std::nullopt),
                    {layer({square, ring}, material)}, GXSize(100, 100), Appearance(0));
    };
    RenderRequest request;
    request.scale = 3;
    const auto alone = render(glassy(), request);
    ASSERT_TRUE(alone);
    const Icon icon = glassy();
    std::vector<std::future<std::optional<GXImage>>> side;
    for (int i = 0; i < 4; ++i) side.push_back(std::async(std::launch::async, [&] { return render(icon, request); }));
    for (auto& result : side) {
        const auto image = result.get();
        ASSERT_TRUE(image);
        EXPECT_TRUE(*image == *alone);
    }
}

} // namespace
} // namespace lmf
