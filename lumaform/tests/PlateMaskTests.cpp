// The plate's coverage, kept as each row's edges around its full run.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "draw/Canvas.h"
#include "draw/PlateMask.h"

namespace lmf {
namespace {

// The plates made last are handed out again: each must still be the plate of its own
// platform, canvas, inset and corner radius, whichever was asked for before it.
TEST(PlateMask, ThePlateHandedOutAgainIsTheOneAskedFor) {
    RenderingParameters rounder;
    rounder.cornerRadius = 0.3;
    const RenderingParameters usual;
    struct Ask {
        IconPlatform platform;
        GXSize canvas;
        double inset;
        const RenderingParameters* parameters;
    };
    const Ask asks[] = {
        {IconPlatform::main, {1024, 1024}, 0.1, &usual},     {IconPlatform::Wristal, {1024, 1024}, 0.1, &usual},
        {IconPlatform::main, {1024, 800}, 0.1, &usual},      {IconPlatform::main, {800, 1024}, 0.1, &usual},
        {IconPlatform::main, {1024, 1024}, 0.05, &usual},    {IconPlatform::main, {1024, 1024}, 0.1, &rounder},
        {IconPlatform::Wristal, {1024, 1024}, 0.05, &usual},
    };
    std::vector<GXPath> first;
    for (const Ask& a : asks) first.push_back(chicletPath(a.platform, a.canvas, a.inset, *a.parameters));
    for (std::size_t i = 0; i < std::size(asks); ++i) {
        for (std::size_t j = 0; j < i; ++j) EXPECT_FALSE(first[i] == first[j]) << i << " " << j;
    }
    // Asked again in another order, after more plates than are kept.
    for (std::size_t k = std::size(asks); k-- > 0;) {
        const Ask& a = asks[k];
        EXPECT_TRUE(chicletPath(a.platform, a.canvas, a.inset, *a.parameters) == first[k]) << k;
    }
}

// Drawn a band of rows at a time and kept as edges, the coverage reads back byte for
// byte as the plate drawn over the whole picture at once: on pictures of one band and
// of many, ending within a band, wider than tall, and for the square and round plates.
TEST(PlateMask, ReadsBackAsThePlateDrawnWhole) {
    struct Case {
        IconPlatform platform;
        GXSize canvas;
        std::size_t width, height;
    };
    const Case cases[] = {
        {IconPlatform::main, {1024, 1024}, 16, 16},  {IconPlatform::main, {1024, 1024}, 300, 300},
        {IconPlatform::main, {1024, 1024}, 1, 1},    {IconPlatform::Wristal, {1024, 1024}, 257, 257},
        {IconPlatform::main, {1024, 800}, 333, 130}, {IconPlatform::Wristal, {100, 100}, 129, 200},
    };
    const RenderingParameters parameters;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " platform " << int(c.platform));
        const CanvasMapping mapping(c.canvas, c.width, c.height);
        const GXPath chiclet = chicletPath(c.platform, c.canvas, 0.1, parameters);
        const auto whole = GXContext::makeAlphaBitmap(c.width, c.height);
        ASSERT_TRUE(whole);
        mapping.applyCanvasSpace(*whole, mapping.wholePicture());
        whole->beginPath();
        whole->addPath(chiclet);
        whole->setFillColor(GXColor::black());
        whole->fillPath();

        const PlateMask plate(chiclet, mapping);
        const CoverageMask mask = plate.mask();
        for (std::size_t y = 0; y < c.height; ++y) {
            const std::uint8_t* expected = whole->data() + y * whole->bytesPerRow();
            for (std::size_t x = 0; x < c.width; ++x) {
                if (x < mask.rowBegin[y] || x >= mask.rowEnd[y]) ASSERT_EQ(expected[x], 0) << x << ", " << y;
                if (x >= mask.solidBegin[y] && x < mask.solidEnd[y]) ASSERT_EQ(expected[x], 255) << x << ", " << y;
            }
            // The whole row, and parts of it that begin or end within an edge or the full run.
            const std::size_t begin = mask.rowBegin[y], end = mask.rowEnd[y], length = end - begin;
            const std::pair<std::size_t, std::size_t> parts[] = {{begin, end},
                                                                 {begin + length / 3, end},
                                                                 {begin, end - length / 3},
                                                                 {begin + 1, begin + 2 * length / 3}};
            for (const auto& [from, to] : parts) {
                if (from >= to) continue;
                std::vector<std::uint8_t> scratch(c.width);
                const std::uint8_t* row = mask.row(y, scratch.data(), from, to);
                for (std::size_t x = from; x < to; ++x) ASSERT_EQ(row[x], expected[x]) << x << ", " << y;
            }
        }
    }
}

} // namespace
} // namespace lmf
