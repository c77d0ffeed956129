// The plate's coverage, kept as each row's edges around its full run.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "draw/Canvas.h"
#include "draw/PlateMask.h"

namespace lmf {
namespace {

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
