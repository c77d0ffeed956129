/*
 * Checks HitMask, a grid of coverage bytes with row 0 at the top, from single reads and writes up
 * to shape clean-up, PNG output, rectangle queries and traced outlines. Small masks are written as
 * rows of text through maskFromRows and compared through rowsOf or bytes(), which keeps the
 * expected shapes visible in the source. Larger masks are filled with setCoverage. The outline
 * tests go one step further: outlinePaths() turns a mask into closed point lists, which are then
 * smoothed, shifted or thinned.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <FacetryModel/HitMask.h>
#include <GXGraphics/GXImageCodecs.h>

namespace facetry {
namespace {

// A mask drawn as text: one string per row, '#' fully covered, '.' uncovered,
// a digit d the byte d.
HitMask maskFromRows(const std::vector<std::string>& rows) {
    // The first row sets the width, so the rows must have equal lengths; otherwise the byte count
    // would not match width times height.
    const auto width = static_cast<std::int64_t>(rows.empty() ? 0 : rows.front().size());
    std::vector<std::uint8_t> bytes;
    for (const auto& row : rows) {
        for (char c : row) bytes.push_back(c == '#' ? 255 : c == '.' ? 0 : static_cast<std::uint8_t>(c - '0'));
    }
    return HitMask(std::move(bytes), width, static_cast<std::int64_t>(rows.size()));
}

std::vector<std::string> rowsOf(const HitMask& mask) {
    std::vector<std::string> rows;
    for (std::int64_t y = 0; y < mask.height(); ++y) {
        std::string row;
        // Partial coverage is reduced to covered or not, so tests that care about exact values
        // compare bytes() instead.
        for (std::int64_t x = 0; x < mask.width(); ++x) row += mask.isCovered(x, y) ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

std::vector<GXPoint> points(std::initializer_list<std::pair<double, double>> list) {
    std::vector<GXPoint> result;
    for (const auto& [x, y] : list) result.emplace_back(x, y);
    return result;
}

TEST(HitMaskTest, ReadsAnswerUncoveredOutsideTheMask) {
    HitMask mask(8, 9);
    mask.setCoverage(1, 5, 7);
    EXPECT_EQ(mask.computeVisualBounds(), GXRect(5, 7, 1, 1));

    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        double x, y;
        bool covered;
    };
    // A pixel owns the range from its index up to, but not including, the next: 5.99 belongs to
    // column 5 and 6 does not. The points at x = 8 and y = 9 lie just past the last column and
    // row. NaN and infinity name no pixel, and converting them to an integer would be undefined.
    const Case cases[] = {
        {5, 7, true},  {5.99, 7.99, true}, {6, 7, false},   {-0.5, 7, false}, {8, 0, false},
        {0, 9, false}, {nan, 7, false},    {5, nan, false}, {inf, 7, false},  {-inf, -inf, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
        EXPECT_EQ(mask.isCovered(c.x, c.y), c.covered);
    }
    // The last pixel of row 0 answers at (width - 0.5, 0.5).
    mask.setCoverage(1, 7, 0);
    EXPECT_TRUE(mask.isCovered(7.5, 0.5));
    EXPECT_EQ(mask.coverage(5, 7), 1.0);
    EXPECT_EQ(mask.coverage(-1, 7), 0.0);

    const HitMask empty(0, 0);
    EXPECT_EQ(empty.computeVisualBounds(), std::nullopt);
    EXPECT_EQ(empty.description(), "");
    EXPECT_FALSE(empty.isCovered(0.0, 0.0));
    EXPECT_EQ(empty.coverage(0, 0), 0.0);
    EXPECT_EQ(HitMask(0, 2).description(), "\n\n");
}

TEST(HitMaskTest, WritesQuantiseAndClampToTheMask) {
    struct Case {
        double fraction;
        std::uint8_t byte;
    };
    // The fraction is clamped to 0..1, multiplied by 255 and rounded: 0.5 gives 127.5 and so 128,
    // while 0.0019 gives 0.48 and so 0.
    const Case cases[] = {{1.5, 255}, {1, 255}, {0.5, 128}, {1.0 / 255, 1}, {0.0019, 0}, {0, 0}, {-2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fraction);
        EXPECT_EQ(HitMask::quantize(c.fraction), c.byte);
    }

    HitMask mask(4, 3);
    // A pixel that the rectangle only partly overlaps is still covered in full. The span from 0.5
    // to 1.5 touches columns and rows 0 and 1, giving a 2 x 2 block.
    mask.setCoverage(1, GXRect(0.5, 0.5, 1, 1));
    EXPECT_EQ(rowsOf(mask), (std::vector<std::string>{"##..", "##..", "...."}));
    // The rectangle is cut to the mask, leaving column 3 over the three rows. The single write at
    // (9, 9) lies outside and changes nothing.
    mask.setCoverage(1, GXRect(3.2, -5, 40, 40));
    mask.setCoverage(1, 9, 9);
    EXPECT_EQ(rowsOf(mask), (std::vector<std::string>{"##.#", "##.#", "...#"}));

    // Copies share their bytes until one of them writes.
    const HitMask before = mask;
    HitMask copy = mask;
    copy.setCoverage(0, GXRect(0, 0, 4, 3));
    EXPECT_EQ(mask, before);
    EXPECT_EQ(copy, HitMask(4, 3));

    HitMask faint = maskFromRows({"0123", "45##"});
    // The limit is exclusive: bytes 1 and 2 become 0, while 3, equal to the limit, stays.
    faint.removeCoverage(3.0 / 255);
    EXPECT_EQ(faint.bytes(), (std::vector<std::uint8_t>{0, 0, 0, 3, 4, 5, 255, 255}));
    EXPECT_EQ(maskFromRows({"1#", ".2"}).description(), "001 255 \n000 002 \n");
}

TEST(HitMaskTest, FjordsFillAndPeninsulasClear) {
    struct Case {
        const char* what;
        std::vector<std::string> before, fjordsRemoved, peninsulasRemoved;
    };
    // The effect has to spread along a shape. In the first case, filling the innermost gap pixel
    // leaves the one above it enclosed on three sides, and so on up to the open end. In a 2 x 2
    // block each pixel has two covered neighbours, so there is no end to start clearing from.
    const Case cases[] = {
        {"a one-pixel gap closed at one end fills completely; the one-pixel walls clear from their ends",
         {"#.#", "#.#", "#.#", "###"},
         {"###", "###", "###", "###"},
         {"...", "...", "...", "..."}},
        {"an isolated pixel and a one-pixel line clear; a 2 x 2 block stays",
         {"#.....", "......", ".####.", "......", "##....", "##...."},
         {"#.....", "......", ".####.", "......", "##....", "##...."},
         {"......", "......", "......", "......", "##....", "##...."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HitMask fjords = maskFromRows(c.before);
        fjords.removeFjords();
        EXPECT_EQ(rowsOf(fjords), c.fjordsRemoved);
        HitMask peninsulas = maskFromRows(c.before);
        peninsulas.removePeninsulas();
        EXPECT_EQ(rowsOf(peninsulas), c.peninsulasRemoved);
    }
    // A long line is cleared from its ends inward without deep recursion.
    HitMask line(200000, 1);
    line.setCoverage(1, GXRect(0, 0, 200000, 1));
    line.removePeninsulas();
    EXPECT_EQ(line.computeVisualBounds(), std::nullopt);
}

TEST(HitMaskTest, BlurAveragesTheNeighbourhoodAsItWas) {
    HitMask mask = maskFromRows({"...", ".#.", "..."});
    // The divisor stays 9 at the edges: a corner has only four pixels inside the mask yet gets 28,
    // not 64. Sums must use the old bytes, since a 28 already written would raise the next result
    // to (255 + 28) / 9 = 31.
    mask.blur();
    // 255 / 9 rounds to 28 everywhere the single pixel reaches.
    EXPECT_EQ(mask.bytes(), std::vector<std::uint8_t>(9, 28));
}

TEST(HitMaskTest, FirstAlphaAtOrAboveAPercentile) {
    const HitMask mask = maskFromRows({"..12", "##22"});
    struct Case {
        double p;
        bool skip;
        double alpha;
    };
    // The eight bytes hold 0 twice, 1 once, 2 three times and 255 twice. For 0.5 the target is 4
    // pixels; the running count goes 2, 3, 6, so the answer is 2. Skipping zeros leaves six pixels
    // and a target of 3, with counts 1 and 4, which again gives 2.
    const Case cases[] = {
        {0, false, 0.0},        {0, true, 1 / 255.0}, {0.25, false, 0.0},       {0.5, false, 2 / 255.0},
        {0.5, true, 2 / 255.0}, {1, false, 1.0},      {0.75, false, 2 / 255.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.p) + (c.skip ? " skipping" : ""));
        EXPECT_DOUBLE_EQ(mask.firstAlpha(c.p, c.skip), c.alpha);
    }
    EXPECT_DOUBLE_EQ(HitMask(3, 3).firstAlpha(0.5, true), 1 / 255.0) << "the target of no pixels is 0";
}

TEST(HitMaskTest, PNGFormsShowTheCoverage) {
    const HitMask mask = maskFromRows({"#.", ".."});
    for (const auto& png : {mask.eightBitPNG(), mask.oneBitPNG()}) {
        ASSERT_TRUE(png);
        const auto image = GXImageDecode(*png);
        ASSERT_EQ(image.size(), GXSize(2, 2));
        // Alpha is the last of a pixel's four bytes: index 3 is pixel (0, 0), 7 is (1, 0) and 11
        // is (0, 1). An image flipped top to bottom would be opaque at 11 instead.
        const auto rgba = image.straightRGBA8();
        // Row 0 of the mask is the top row of the image.
        EXPECT_EQ(rgba[3], 255);
        EXPECT_EQ(rgba[7], 0);
        EXPECT_EQ(rgba[11], 0);
    }
    EXPECT_FALSE(HitMask(0, 0).eightBitPNG());
}

TEST(HitMaskTest, RectangleTestsAgreeWithAScanOfThePixels) {
    // 70 x 40 with a few islands, so queries cross several levels of the tree.
    HitMask mask(70, 40);
    mask.setCoverage(1, 3, 3);
    mask.setCoverage(0.2, GXRect(40, 10, 5, 3));
    mask.setCoverage(1, 69, 39);
    const auto intersector = mask.rectangleIntersector(32);

    // Brute-force reference for the index. The comparisons are strict, so touching an edge is no
    // overlap: the query (2, 2, 1, 1) ends at 3 and misses pixel (3, 3), while a size of 1.01
    // reaches it.
    const auto scan = [&](const GXRect& q) {
        for (std::int64_t y = 0; y < mask.height(); ++y) {
            for (std::int64_t x = 0; x < mask.width(); ++x) {
                const bool overlaps = q.minX() < double(x + 1) && double(x) < q.maxX() && q.minY() < double(y + 1) &&
                                      double(y) < q.maxY();
                if (overlaps && mask.isCovered(x, y)) return true;
            }
        }
        return false;
    };
    const GXRect queries[] = {
        {0, 0, 70, 40},     {-10, -10, 100, 100}, {3.9, 3.9, 0.2, 0.2}, {4, 4, 10, 10},
        {2, 2, 1.01, 1.01}, {2, 2, 1, 1},         {41, 11, 1, 1},       {45, 10, 20, 20},
        {68.5, 38.5, 1, 1}, {100, 100, 5, 5},     {-5, -5, 3, 3},       {10, 20, 30, 10},
    };
    for (const auto& q : queries) {
        SCOPED_TRACE(::testing::Message()
                     << q.minX() << ", " << q.minY() << ", " << q.size.width << ", " << q.size.height);
        EXPECT_EQ(intersector.anyPixelsIntersect(q), scan(q));
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(intersector.anyPixelsIntersect(GXRect(nan, 0, 10, 10)));

    // A 33 x 1 mask splits into halves of widths 16 and 17 and heights 0 and 1:
    // only the one-pixel-high children can hold coverage.
    HitMask thin(33, 1);
    thin.setCoverage(1, 32, 0);
    EXPECT_TRUE(thin.rectangleIntersector(32).anyPixelsIntersect(GXRect(32, 0, 1, 1)));
    // The query ends at x = 32, exactly where the covered pixel begins, so the two share only an
    // edge.
    EXPECT_FALSE(thin.rectangleIntersector(32).anyPixelsIntersect(GXRect(0, 0, 32, 1)));
}

TEST(HitMaskTest, MasksThinnerThanASliceAreIndexedAlongTheirLengthOnly) {
    // Split across their short side too, masks this thin would need a tree of about 4^15 nodes.
    const std::int64_t length = std::int64_t(1) << 20;
    for (const bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "one row" : "one column");
        HitMask mask(wide ? length : 3, wide ? 3 : length);
        // Names a pixel by its place along the long side and across the three-pixel side, so both
        // orientations run the same checks.
        const auto at = [&](std::int64_t along, std::int64_t across) {
            return wide ? GXRect(double(along), double(across), 1, 1) : GXRect(double(across), double(along), 1, 1);
        };
        const GXRect end = at(length - 1, 1);
        mask.setCoverage(1, end);
        const auto intersector = mask.rectangleIntersector(32);
        EXPECT_TRUE(intersector.anyPixelsIntersect(end));
        EXPECT_TRUE(intersector.anyPixelsIntersect(mask.bounds()));
        // This pixel and the next one queried are direct neighbours of the covered one, along and
        // across, so an index that answered for a larger area would fail.
        EXPECT_FALSE(intersector.anyPixelsIntersect(at(length - 2, 1)));
        EXPECT_FALSE(intersector.anyPixelsIntersect(at(length - 1, 2)));
        EXPECT_FALSE(intersector.anyPixelsIntersect(at(0, 1)));
    }
}

TEST(HitMaskOutlineTest, TracingFollowsEveryBoundaryClockwiseAroundCoverage) {
    struct Case {
        const char* what;
        std::vector<std::string> rows;
        std::vector<std::vector<GXPoint>> outlines;
    };
    // Points are pixel corners in path order, and the starting point matters because the lists are
    // compared exactly. Coverage stays on the right of the direction of travel, so a hole runs the
    // opposite way round from an outer boundary. Pixels that meet at a corner form one outline
    // that passes through (2, 2) twice.
    const Case cases[] = {
        {"one pixel", {"...", ".#.", "..."}, {points({{1, 1}, {2, 1}, {2, 2}, {1, 2}})}},
        {"a ring: the outer boundary and the hole's",
         {".....", ".###.", ".#.#.", ".###.", "....."},
         {points({{1, 1}, {2, 1}, {3, 1}, {4, 1}, {4, 2}, {4, 3}, {4, 4}, {3, 4}, {2, 4}, {1, 4}, {1, 3}, {1, 2}}),
          points({{2, 3}, {3, 3}, {3, 2}, {2, 2}})}},
        {"pixels touching at a corner",
         {"....", ".#..", "..#.", "...."},
         {points({{1, 1}, {2, 1}, {2, 2}, {3, 2}, {3, 3}, {2, 3}, {2, 2}, {1, 2}})}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto outlines = maskFromRows(c.rows).outlinePaths();
        ASSERT_EQ(outlines.size(), c.outlines.size());
        for (size_t i = 0; i < outlines.size(); ++i) EXPECT_EQ(outlines[i].points(), c.outlines[i]);
    }

    const auto pixel = maskFromRows({"...", ".#.", "..."}).outlinePaths().front();
    EXPECT_EQ(pixel.length(), 4);
    EXPECT_EQ(pixel.smoothed(), pixel) << "every corner of a clockwise square is on the left";
    EXPECT_EQ(pixel.offset(GXPoint(10, 20)).points().front(), GXPoint(11, 21));
    EXPECT_FALSE(pixel.path().isEmpty());
    EXPECT_TRUE(HitMask(5, 5).outlinePaths().empty());

    auto row = maskFromRows({"##########"}).outlinePaths().front();
    // There is one point per unit step: 10 + 1 + 10 + 1 = 22. Dropping the points inside straight
    // runs leaves the four corners.
    EXPECT_EQ(row.points().size(), 22u);
    row.removeRedundantPoints();
    EXPECT_EQ(row.points(), points({{0, 0}, {10, 0}, {10, 1}, {0, 1}}));
}

TEST(HitMaskOutlineTest, NoisyEdgesAreStaircasesAndSpikesNotStraightRuns) {
    HitMask rectangle(40, 32);
    rectangle.setCoverage(1, GXRect(2, 2, 36, 28));
    EXPECT_FALSE(rectangle.outlinePaths().front().hasNoisyEdges());

    // A diagonal band of one-pixel stairs.
    HitMask band(40, 40);
    // Row i covers columns i to i + 3, so both sides step by one pixel per row, which smoothing is
    // expected to flatten.
    for (std::int64_t i = 0; i < 36; ++i) band.setCoverage(1, GXRect(double(i), double(i), 4, 1));
    const auto stairs = band.outlinePaths().front();
    EXPECT_TRUE(stairs.hasNoisyEdges());
    EXPECT_FALSE(stairs.smoothed().hasNoisyEdges());

    // A 58 x 5 block with one-pixel spikes three pixels tall on every third column.
    HitMask spiky(60, 10);
    spiky.setCoverage(1, GXRect(1, 4, 58, 5));
    // The spikes fill rows 1 to 3 and stand on the block that starts at row 4. Unlike the stairs
    // above, they must still count as noise after smoothing.
    for (std::int64_t x = 1; x < 59; x += 3) spiky.setCoverage(1, GXRect(double(x), 1, 1, 3));
    const auto spikes = spiky.outlinePaths().front();
    EXPECT_TRUE(spikes.hasNoisyEdges());
    EXPECT_TRUE(spikes.smoothed().hasNoisyEdges());
}

TEST(HitMaskOutlineTest, LinesMeasureToTheSegment) {
    const HitMask::Line line{GXPoint(0, 0), GXPoint(10, 0)};
    struct Case {
        GXPoint point;
        double distance;
    };
    // Past the ends, the distance is to the nearer end point: (13, 4) is 3 and 4 away from (10,
    // 0), so 5, where an endless line would give 4.
    const Case cases[] = {{{5, 3}, 3}, {{13, 4}, 5}, {{-3, -4}, 5}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(line.distance(c.point), c.distance);
    // Start and end coincide, so the distance is to that one point, with legs 3 and 4. A
    // projection divided by the segment's length would divide by zero here.
    EXPECT_DOUBLE_EQ((HitMask::Line{GXPoint(1, 1), GXPoint(1, 1)}).distance(GXPoint(4, 5)), 5);
    // With y downward, "left" of a rightward line is above it on screen.
    EXPECT_TRUE(line.isOnLeft(GXPoint(5, -1)));
    EXPECT_FALSE(line.isOnLeft(GXPoint(5, 1)));
    EXPECT_FALSE(line.isOnLeft(GXPoint(5, 0)));
    // Two points enclose nothing. The constructor ends the process rather than throwing, hence a
    // death test.
    EXPECT_DEATH(HitMask::Outline(points({{0, 0}, {1, 0}})), "Assertion Failure");
}

} // namespace
} // namespace facetry
