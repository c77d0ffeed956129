#include "raster/CoverageRasterizer.h"
#include "raster/DeviceClip.h"
#include "raster/SolidSpanPainter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace gxraster;

namespace {

// Coverage of every pixel of a box, as the spans hand it out.
class CoverageGrid final : public CoverageSink {
public:
    explicit CoverageGrid(PixelBox box)
        : box_(box), values_(size_t(box.right - box.left) * size_t(box.bottom - box.top)) {}

    void rows(int firstY, int endY, std::span<const CoverageSpan> spans) override {
        for (int y = firstY; y < endY; ++y) {
            EXPECT_TRUE(y >= box_.top && y < box_.bottom) << "row " << y;
            int previousEnd = box_.left;
            for (const CoverageSpan& span : spans) {
                EXPECT_GT(span.length, 0);
                EXPECT_GE(span.x, previousEnd) << "spans overlap or run backwards";
                EXPECT_LE(span.x + span.length, box_.right);
                previousEnd = span.x + span.length;
                for (int i = 0; i < span.length; ++i)
                    at(span.x + i, y) = span.coverages ? span.coverages[i] : span.coverage;
            }
        }
    }
    uint8_t& at(int x, int y) {
        return values_[size_t(y - box_.top) * size_t(box_.right - box_.left) + size_t(x - box_.left)];
    }
    double total() const {
        double sum = 0;
        for (uint8_t v : values_) sum += v / 255.0;
        return sum;
    }

private:
    PixelBox box_;
    std::vector<uint8_t> values_;
};

void addPolygon(CoverageRasterizer& rasterizer, const std::vector<GXPoint>& points) {
    for (size_t i = 0; i < points.size(); ++i) rasterizer.addLine(points[i], points[(i + 1) % points.size()]);
}

CoverageGrid rasterize(PixelBox box, const std::vector<std::vector<GXPoint>>& polygons,
                       GXPathFillRule rule = GXPathFillRule::winding) {
    CoverageRasterizer rasterizer(box);
    for (const auto& polygon : polygons) addPolygon(rasterizer, polygon);
    CoverageGrid grid(box);
    rasterizer.sweep(rule, grid);
    return grid;
}

double polygonArea(const std::vector<GXPoint>& p) {
    double twice = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const GXPoint a = p[i], b = p[(i + 1) % p.size()];
        twice += a.x * b.y - b.x * a.y;
    }
    return std::fabs(twice) / 2;
}

} // namespace

TEST(CoverageRasterizer, PixelsGetTheAreaTheOutlineEnclosesInThem) {
    // A rectangle with fractional sides: each pixel gets its overlap.
    CoverageGrid grid = rasterize({0, 0, 6, 4}, {{{1.25, 0.5}, {3.5, 0.5}, {3.5, 2}, {1.25, 2}}});
    const auto overlap = [](double a0, double a1, double b0, double b1) {
        return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
    };
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            const double area = overlap(x, x + 1, 1.25, 3.5) * overlap(y, y + 1, 0.5, 2);
            EXPECT_NEAR(grid.at(x, y), area * 255, 0.6) << x << ", " << y;
        }
    // A diagonal half-plane through a pixel square: half of it.
    CoverageGrid half = rasterize({0, 0, 4, 4}, {{{0, 0}, {4, 4}, {0, 4}}});
    EXPECT_NEAR(half.at(2, 2), 127.5, 0.6);
    EXPECT_NEAR(half.at(1, 2), 255, 0.6);
    EXPECT_EQ(half.at(3, 1), 0);
}

TEST(CoverageRasterizer, TotalCoverageIsTheShapesArea) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> coordinate(2, 60);
    const std::vector<std::vector<GXPoint>> shapes = {
        {{10.3, 10.7}, {50.2, 12.1}, {30.5, 55.9}},               // slanted edges
        {{5.5, 20.01}, {58.5, 20.02}, {58.5, 20.9}, {5.5, 20.8}}, // nearly horizontal, under one row tall
        {{20.001, 3}, {20.4, 60}, {21, 60}, {20.7, 3}},           // nearly vertical, under one pixel wide
        {{30.2, 30.2}, {30.7, 30.3}, {30.4, 30.6}},               // inside one pixel
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.front().x);
        EXPECT_NEAR(rasterize({0, 0, 64, 64}, {shape}).total(), polygonArea(shape), 0.02 * polygonArea(shape) + 0.05);
    }
    for (int i = 0; i < 20; ++i) {
        // Convex quadrilaterals in random places: any orientation, area right.
        std::vector<GXPoint> q{{coordinate(random), coordinate(random)},
                               {coordinate(random), coordinate(random)},
                               {coordinate(random), coordinate(random)}};
        q.push_back(q[0] + (q[2] - q[1]));
        if (polygonArea({q[0], q[1], q[2]}) < 1) continue;
        EXPECT_NEAR(rasterize({-64, -64, 128, 128}, {q}).total(), polygonArea(q), 0.01 * polygonArea(q) + 0.1);
    }
}

TEST(CoverageRasterizer, FillRulesDecideOverlaps) {
    const std::vector<GXPoint> outer{{1, 1}, {9, 1}, {9, 9}, {1, 9}};
    const std::vector<GXPoint> innerSameWay{{3, 3}, {7, 3}, {7, 7}, {3, 7}};
    const std::vector<GXPoint> innerOtherWay{{3, 3}, {3, 7}, {7, 7}, {7, 3}};
    struct Case {
        const char* name;
        std::vector<GXPoint> inner;
        GXPathFillRule rule;
        uint8_t middle;
    };
    const Case cases[] = {
        {"same direction, winding", innerSameWay, GXPathFillRule::winding, 255},
        {"same direction, even-odd", innerSameWay, GXPathFillRule::evenOdd, 0},
        {"opposite direction, winding", innerOtherWay, GXPathFillRule::winding, 0},
        {"opposite direction, even-odd", innerOtherWay, GXPathFillRule::evenOdd, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoverageGrid grid = rasterize({0, 0, 10, 10}, {outer, c.inner}, c.rule);
        EXPECT_EQ(grid.at(5, 5), c.middle);
        EXPECT_EQ(grid.at(2, 5), 255);
        EXPECT_EQ(grid.at(0, 5), 0);
    }
}

TEST(CoverageRasterizer, TheClipCutsWithoutChangingWhatIsInside) {
    // A circle-like polygon running past every side of a small clip: inside the
    // clip, the same coverage as with room around it.
    std::vector<GXPoint> polygon;
    for (int i = 0; i < 40; ++i)
        polygon.push_back({20.3 + 17.7 * std::cos(i * 0.157), 19.6 + 17.7 * std::sin(i * 0.157)});
    CoverageGrid whole = rasterize({0, 0, 40, 40}, {polygon});
    const PixelBox clip{8, 5, 30, 33};
    CoverageGrid clipped = rasterize(clip, {polygon});
    for (int y = clip.top; y < clip.bottom; ++y)
        for (int x = clip.left; x < clip.right; ++x) ASSERT_EQ(clipped.at(x, y), whole.at(x, y)) << x << ", " << y;
}

TEST(CoverageRasterizer, FarAndBrokenCoordinatesStayBounded) {
    // Edges reaching a billion pixels away are cut to the clip's rows, and
    // points that are not numbers are dropped, not drawn.
    CoverageGrid grid = rasterize({0, 0, 16, 16}, {{{-1e9, -1e9}, {1e9, -1e9}, {1e9, 1e9}, {-1e9, 1e9}},
                                                   {{NAN, 1}, {4, INFINITY}, {2, 2}}});
    EXPECT_EQ(grid.at(0, 0), 255);
    EXPECT_EQ(grid.at(15, 15), 255);
    EXPECT_NEAR(grid.total(), 256, 0.01);
}

namespace {

// Premultiplied source-over, one channel at a time, rounded: what the painter's
// vector and word arithmetic must give.
uint32_t referenceOver(uint32_t color, uint8_t coverage, uint32_t destination) {
    const auto divide = [](uint32_t v) { return (v + 127) / 255; };
    uint32_t out = 0;
    const uint32_t sourceAlpha = divide((color >> 24) * coverage);
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t s = divide(((color >> shift) & 0xFF) * coverage);
        const uint32_t d = (destination >> shift) & 0xFF;
        out |= (s + divide(d * (255 - sourceAlpha))) << shift;
    }
    return out;
}

} // namespace

TEST(SolidSpanPainter, BlendsLikeTheOnePixelFormula) {
    std::mt19937 random(3);
    const auto premultiplied = [&](uint32_t alpha) {
        uint32_t pixel = alpha << 24;
        for (int shift = 0; shift < 24; shift += 8) pixel |= (random() % (alpha + 1)) << shift;
        return pixel;
    };
    constexpr int kWidth = 40;
    for (const uint32_t colorAlpha : {255u, 200u, 1u}) {
        const uint32_t color = premultiplied(colorAlpha);
        SCOPED_TRACE(colorAlpha);
        std::vector<uint32_t> pixels(kWidth * 3);
        for (uint32_t& p : pixels) p = premultiplied(random() % 256);
        const std::vector<uint32_t> before = pixels;
        std::vector<uint8_t> coverages(kWidth);
        for (uint8_t& c : coverages) c = random() % 3 == 0 ? 255 : random() % 3 == 0 ? 0 : uint8_t(random());
        // Per-pixel runs of every length up to nine (the vector loops' tails),
        // and runs of one coverage: full, partial, none left out.
        const std::vector<CoverageSpan> spans = {
            {0, 1, coverages.data(), 0},       {2, 2, coverages.data() + 2, 0}, {5, 3, coverages.data() + 5, 0},
            {9, 9, coverages.data() + 9, 0},   {18, 7, nullptr, 255},           {25, 6, nullptr, 99},
            {31, 9, coverages.data() + 31, 0},
        };
        SolidSpanPainter painter(reinterpret_cast<uint8_t*>(pixels.data()), kWidth * 4, 3, 0, 0, color);
        painter.rows(0, 3, spans);
        for (int y = 0; y < 3; ++y)
            for (const CoverageSpan& span : spans)
                for (int i = 0; i < span.length; ++i) {
                    const size_t at = size_t(y * kWidth + span.x + i);
                    const uint8_t c = span.coverages ? span.coverages[i] : span.coverage;
                    ASSERT_EQ(pixels[at], referenceOver(color, c, before[at]))
                        << "row " << y << " pixel " << span.x + i;
                }
        EXPECT_EQ(pixels[kWidth + 1], before[kWidth + 1]) << "a pixel outside every span changed";
    }
}

TEST(DeviceClip, RectanglesOnWholePixelsOnlyBound) {
    const PixelBox bitmap{0, 0, 100, 50};
    DeviceClip whole({{{10, 5}, {60, 5}, {60, 45}, {10, 45}}}, GXPathFillRule::winding, bitmap);
    ASSERT_TRUE(whole.wholePixelBox());
    EXPECT_EQ(whole.wholePixelBox()->left, 10);
    EXPECT_EQ(whole.wholePixelBox()->bottom, 45);
    DeviceClip beyond({{{-10, -5}, {160, -5}, {160, 45}, {-10, 45}}}, GXPathFillRule::winding, bitmap);
    ASSERT_TRUE(beyond.wholePixelBox());
    EXPECT_EQ(beyond.wholePixelBox()->right, 100);
    EXPECT_FALSE(
        DeviceClip({{{10.5, 5}, {60, 5}, {60, 45}, {10.5, 45}}}, GXPathFillRule::winding, bitmap).wholePixelBox());
    EXPECT_FALSE(DeviceClip({{{10, 5}, {60, 5}, {40, 45}}}, GXPathFillRule::winding, bitmap).wholePixelBox());
    // Nothing to clip to leaves nothing visible.
    DeviceClip nothing({}, GXPathFillRule::winding, bitmap);
    ASSERT_TRUE(nothing.wholePixelBox());
    EXPECT_TRUE(nothing.wholePixelBox()->isEmpty());
}

TEST(DeviceClip, MultipliesCoverageAndKeepsRunsWhereItCoversWholePixels) {
    const PixelBox bitmap{0, 0, 20, 4};
    // Half of column 2 and of column 15 inside, whole pixels between them.
    DeviceClip clip({{{2.5, 0}, {15.5, 0}, {15.5, 4}, {2.5, 4}}}, GXPathFillRule::winding, bitmap);
    ASSERT_FALSE(clip.wholePixelBox());
    CoverageGrid grid({0, 0, 20, 4});
    ClippedSink clipped(clip.coverage(), grid);
    const uint8_t partial[3] = {200, 100, 255};
    const std::vector<CoverageSpan> spans = {{0, 12, nullptr, 255}, {12, 3, partial, 0}, {15, 5, nullptr, 120}};

    // Count what reaches the grid as runs of one coverage.
    struct RunCounter final : CoverageSink {
        CoverageSink& next;
        int constantPixels = 0;
        explicit RunCounter(CoverageSink& n) : next(n) {}
        void rows(int firstY, int endY, std::span<const CoverageSpan> s) override {
            for (const CoverageSpan& span : s)
                if (!span.coverages) constantPixels += span.length * (endY - firstY);
            next.rows(firstY, endY, s);
        }
    } counter(grid);
    ClippedSink counted(clip.coverage(), counter);
    counted.rows(1, 2, spans);
    EXPECT_EQ(grid.at(1, 1), 0);
    EXPECT_EQ(grid.at(2, 1), 128);
    EXPECT_EQ(grid.at(5, 1), 255);
    EXPECT_EQ(grid.at(13, 1), 100);
    EXPECT_EQ(grid.at(15, 1), 60);
    EXPECT_EQ(grid.at(16, 1), 0);
    // The whole-pixel columns between the clip's edges (3 or 4 to 11) stay one run.
    EXPECT_GE(counter.constantPixels, 8);
    EXPECT_LE(counter.constantPixels, 9);
    clipped.rows(0, 1, spans);
    EXPECT_EQ(grid.at(5, 0), 255);
}

TEST(CoverageRasterizer, WildOutlinesStayInsideTheClip) {
    // Self-crossing outlines with points near, far and exactly on pixel
    // boundaries, in clips anywhere: spans stay in the clip and in order (the
    // grid checks), every pixel at most fully covered.
    std::mt19937 random(11);
    std::uniform_int_distribution<int> corner(-40, 40);
    const double scales[] = {0.25, 1, 30, 1e7};
    for (int round = 0; round < 200; ++round) {
        const int left = corner(random), top = corner(random);
        const PixelBox clip{left, top, left + 1 + int(random() % 50), top + 1 + int(random() % 50)};
        const double scale = scales[round % 4];
        std::vector<GXPoint> outline;
        const int count = 2 + int(random() % 12);
        for (int i = 0; i < count; ++i) {
            const auto coordinate = [&] {
                const double v = (double(random() % 2001) - 1000) / 1000 * scale;
                return random() % 4 == 0 ? std::round(v) : v; // some on pixel boundaries
            };
            outline.push_back({coordinate(), coordinate()});
        }
        const GXPathFillRule rule = round % 2 ? GXPathFillRule::evenOdd : GXPathFillRule::winding;
        CoverageGrid grid = rasterize(clip, {outline}, rule);
        EXPECT_LE(grid.total(), double(clip.right - clip.left) * (clip.bottom - clip.top) + 1e-9);
    }
}

TEST(DeviceClip, FewCorneredConvexPolygonsCutTheDrawingAsGeometry) {
    const PixelBox bitmap{0, 0, 64, 64};
    struct Case {
        const char* name;
        std::vector<GXPoint> contour;
        bool convex;
    };
    std::vector<GXPoint> star, circle;
    for (int i = 0; i < 5; ++i)
        star.push_back({32 + 20 * std::sin(i * 4 * M_PI / 5), 32 + 20 * std::cos(i * 4 * M_PI / 5)});
    for (int i = 0; i < 24; ++i)
        circle.push_back({32 + 20 * std::sin(i * M_PI / 12), 32 + 20 * std::cos(i * M_PI / 12)});
    const Case cases[] = {
        {"turned square", {{32, 2.5}, {61.5, 32}, {32, 61.5}, {2.5, 32}}, true},
        {"the same the other way round", {{2.5, 32}, {32, 61.5}, {61.5, 32}, {32, 2.5}}, true},
        {"closed with its first point again", {{10.5, 10}, {50, 12}, {30, 50}, {10.5, 10}}, true},
        {"concave", {{10, 10}, {50, 10}, {30, 20}, {30, 50}}, false},
        {"a star turns twice", star, false},
        {"too many corners", circle, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DeviceClip({c.contour}, GXPathFillRule::winding, bitmap).convexPolygon().has_value(), c.convex);
    }
    // A square cut to a triangle covers their intersection; windings inside are
    // kept, so a smaller square of the same direction inside it stays a hole
    // under even-odd and filled under winding.
    const std::vector<GXPoint> triangle{{0, 0}, {40, 0}, {0, 40}};
    const std::vector<GXPoint> square{{10.25, 5.5}, {30.75, 5.5}, {30.75, 26}, {10.25, 26}};
    const std::vector<GXPoint> inner{{14, 9}, {20, 9}, {20, 15}, {14, 15}};
    CoverageGrid winding =
        rasterize({0, 0, 48, 48}, clippedToConvex({square, inner}, triangle), GXPathFillRule::winding);
    CoverageGrid evenOdd =
        rasterize({0, 0, 48, 48}, clippedToConvex({square, inner}, triangle), GXPathFillRule::evenOdd);
    CoverageGrid alone = rasterize({0, 0, 48, 48}, clippedToConvex({square}, triangle));
    // Inside both: x in [10.25, 30.75], y in [5.5, 26], x + y <= 40.
    double area = 0;
    for (int i = 0; i < 2000; ++i)
        for (int j = 0; j < 2000; ++j) {
            const double x = 10.25 + (i + 0.5) * 20.5 / 2000, y = 5.5 + (j + 0.5) * 20.5 / 2000;
            if (x + y <= 40) area += (20.5 / 2000) * (20.5 / 2000);
        }
    EXPECT_NEAR(alone.total(), area, 0.01 * area);
    EXPECT_EQ(winding.at(16, 11), 255);
    EXPECT_EQ(evenOdd.at(16, 11), 0);
    EXPECT_EQ(evenOdd.at(12, 8), 255);
    EXPECT_EQ(winding.at(28, 20), 0);
}

TEST(CoverageRasterizer, AConvexClipKeepsWhatLiesInsideItAndCutsTheRest) {
    // A square clip, in either turning direction.
    const std::vector<GXPoint> square{{0, 0}, {20, 0}, {20, 20}, {0, 20}};
    const std::vector<GXPoint> squareTurnedBack{{0, 0}, {0, 20}, {20, 20}, {20, 0}};
    struct Case {
        const char* name;
        std::vector<GXPoint> contour;
        std::vector<std::vector<GXPoint>> expected;
        bool takenAsItIs;
    };
    const std::vector<Case> cases{
        {"inside, point for point", {{2.5, 3}, {7.25, 3}, {5, 9.5}}, {{{2.5, 3}, {7.25, 3}, {5, 9.5}}}, true},
        {"on the edges counts as inside", {{0, 0}, {20, 0}, {20, 20}}, {{{0, 0}, {20, 0}, {20, 20}}}, true},
        {"a lone point outlines nothing", {{5, 5}}, {}, false},
        {"wholly outside", {{30, 30}, {40, 30}, {40, 40}}, {}, false},
        {"across the right edge",
         {{10, 5}, {30, 5}, {30, 15}, {10, 15}},
         {{{10, 5}, {20, 5}, {20, 15}, {10, 15}}},
         false},
        {"across a corner, cut by two sides",
         {{10, 10}, {30, 10}, {30, 30}, {10, 30}},
         {{{10, 10}, {20, 10}, {20, 20}, {10, 20}}},
         false},
        {"across the left and right edges",
         {{-5, 8}, {25, 8}, {25, 12}, {-5, 12}},
         {{{0, 8}, {20, 8}, {20, 12}, {0, 12}}},
         false},
    };
    for (const auto* clip : {&square, &squareTurnedBack}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(liesWithinConvex({c.contour}, *clip), c.takenAsItIs);
            const DeviceOutline clipped = clippedToConvex({c.contour}, *clip);
            ASSERT_EQ(clipped.size(), c.expected.size());
            if (clipped.empty()) continue;
            // The same corners in the same turning order, from wherever the cut starts.
            const std::vector<GXPoint>& got = clipped.front();
            const std::vector<GXPoint>& want = c.expected.front();
            ASSERT_EQ(got.size(), want.size());
            const auto start = std::find_if(got.begin(), got.end(), [&](GXPoint p) { return p == want.front(); });
            ASSERT_NE(start, got.end());
            const std::size_t offset = std::size_t(start - got.begin());
            for (std::size_t i = 0; i < want.size(); ++i) {
                EXPECT_EQ(got[(offset + i) % got.size()].x, want[i].x) << i;
                EXPECT_EQ(got[(offset + i) % got.size()].y, want[i].y) << i;
            }
        }
    }
}

TEST(CoverageRasterizer, AConvexClipIntoAnOutlineThatHeldAnotherGivesTheSame) {
    const std::vector<GXPoint> triangle{{0, 0}, {40, 0}, {0, 40}};
    const std::vector<GXPoint> inside{{2, 2}, {10, 2}, {2, 10}};
    const std::vector<GXPoint> across{{10, 10}, {50, 10}, {50, 30}, {10, 30}};
    const std::vector<GXPoint> outside{{45, 45}, {60, 45}, {60, 60}};
    const std::vector<GXPoint> lone{{5, 5}};
    // Outlines of more, fewer and as many contours as the one before, some cut away whole,
    // clipped one after another into the same outline.
    const std::vector<DeviceOutline> outlines{
        {across, inside, across}, {inside}, {outside, across}, {}, {lone, inside, outside, across, inside}, {across},
    };
    DeviceOutline reused;
    for (std::size_t i = 0; i < outlines.size(); ++i) {
        SCOPED_TRACE(i);
        clipToConvex(outlines[i], triangle, reused);
        EXPECT_EQ(reused, clippedToConvex(outlines[i], triangle));
    }
}

TEST(CoverageRasterizer, ManyPiecesInOneRowKeepTheirPlaces) {
    // Fine dashes put hundreds of pieces into one row, added in no particular order.
    std::vector<std::vector<GXPoint>> squares;
    std::mt19937 random(5);
    std::vector<int> columns(300);
    for (int i = 0; i < 300; ++i) columns[i] = i * 2;
    std::shuffle(columns.begin(), columns.end(), random);
    for (const int x : columns) squares.push_back({{x + 0.25, 1.5}, {x + 0.75, 1.5}, {x + 0.75, 2.5}, {x + 0.25, 2.5}});
    CoverageGrid grid = rasterize({0, 0, 600, 4}, squares);
    for (int x = 0; x < 600; ++x) {
        SCOPED_TRACE(x);
        EXPECT_NEAR(grid.at(x, 1), x % 2 ? 0 : 64, 1);
        EXPECT_NEAR(grid.at(x, 2), x % 2 ? 0 : 64, 1);
    }
    EXPECT_NEAR(grid.total(), 300 * 0.5, 1); // each pixel a quarter, rounded to 64 / 255
}

// An outline lying inside the clip, up to its left, top and bottom sides, is taken
// without cutting, and covers exactly what the same lines cut one by one cover;
// one touching the right side is cut as before.
TEST(CoverageRasterizer, OutlinesInsideTheClipCoverWhatCutLinesCover) {
    const PixelBox box{2, 3, 30, 25};
    std::mt19937 random(11);
    std::uniform_real_distribution<double> x(2, 30), y(3, 25);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        DeviceOutline outline(1 + round % 3);
        for (auto& contour : outline) {
            for (int i = 0; i < 3 + round % 7; ++i) contour.push_back({x(random), y(random)});
        }
        // Points on the sides, and every few rounds one on the right side itself.
        outline[0][0] = {2, 3};
        outline[0][1] = {29.75, 25};
        if (round % 5 == 0) outline[0][2] = {30, 10};
        for (const GXPathFillRule rule : {GXPathFillRule::winding, GXPathFillRule::evenOdd}) {
            CoverageRasterizer whole(box), cut(box);
            addOutline(whole, outline);
            for (const auto& contour : outline) addPolygon(cut, contour);
            CoverageGrid made(box), expected(box);
            whole.sweep(rule, made);
            cut.sweep(rule, expected);
            for (int py = box.top; py < box.bottom; ++py)
                for (int px = box.left; px < box.right; ++px) ASSERT_EQ(made.at(px, py), expected.at(px, py));
        }
    }
}

// Rasterizers on one thread hand their arrays on, the cells among them: a shape comes
// out the same whatever was drawn before it, on a target of whatever width.
TEST(CoverageRasterizer, AShapeDoesNotDependOnWhatWasDrawnBefore) {
    struct Case {
        PixelBox clip;
        std::vector<GXPoint> polygon;
    };
    std::mt19937 random(3);
    std::vector<Case> cases;
    for (const PixelBox clip : {PixelBox{0, 0, 8, 6}, PixelBox{-3, 2, 200, 40}, PixelBox{5, 0, 40, 9}}) {
        std::uniform_real_distribution<double> x(clip.left - 2, clip.right + 2), y(clip.top - 2, clip.bottom + 2);
        for (int i = 0; i < 4; ++i)
            cases.push_back(
                {clip,
                 {{x(random), y(random)}, {x(random), y(random)}, {x(random), y(random)}, {x(random), y(random)}}});
    }
    std::vector<CoverageGrid> first;
    for (const Case& c : cases) first.push_back(rasterize(c.clip, {c.polygon}));
    std::vector<size_t> order(cases.size() * 3);
    for (size_t i = 0; i < order.size(); ++i) order[i] = i % cases.size();
    std::shuffle(order.begin(), order.end(), random);
    for (const size_t i : order) {
        SCOPED_TRACE(i);
        const PixelBox& clip = cases[i].clip;
        CoverageGrid again = rasterize(clip, {cases[i].polygon});
        for (int py = clip.top; py < clip.bottom; ++py)
            for (int px = clip.left; px < clip.right; ++px) ASSERT_EQ(again.at(px, py), first[i].at(px, py));
    }
}

// Answered from the outline's bounds, whether it lies within a convex clip is the
// answer its points give, also for points on the clip's sides or a rounding away.
TEST(DeviceClip, BoundsAnswerWhetherAnOutlineLiesWithinAsItsPointsDo) {
    const std::vector<std::vector<GXPoint>> clips{
        {{0, 0}, {20, 0}, {20, 20}, {0, 20}},
        {{32, 2.5}, {61.5, 32}, {32, 61.5}, {2.5, 32}},
        {{2.5, 32}, {32, 61.5}, {61.5, 32}, {32, 2.5}},
        {{0.1, 0.3}, {40.7, 0.2}, {0.4, 40.9}},
    };
    std::mt19937 random(7);
    std::uniform_real_distribution<double> along(0, 1), small(-1e-12, 1e-12);
    int within = 0;
    for (const auto& clip : clips) {
        for (int round = 0; round < 400; ++round) {
            DeviceOutline outline(1 + round % 2);
            for (auto& contour : outline) {
                for (int i = 0; i < 3 + round % 4; ++i) {
                    // Points inside, near a corner, on a side, or a rounding off it.
                    const GXPoint a = clip[size_t(round + i) % clip.size()];
                    const GXPoint b = clip[size_t(round + i + 1) % clip.size()];
                    const GXPoint c = clip[size_t(round + i + 2) % clip.size()];
                    const double t = along(random), u = round % 3 == 0 ? 0 : along(random) * 0.5;
                    GXPoint p = a + (b - a) * t;
                    p = p + (c - p) * u;
                    if (round % 5 == 1) p = {p.x + small(random), p.y + small(random)};
                    contour.push_back(p);
                }
            }
            SCOPED_TRACE(round);
            const bool byPoints = liesWithinConvex(outline, clip);
            EXPECT_EQ(liesWithinConvex(outline, clip, boundsOf(outline)), byPoints);
            within += byPoints;
        }
        const DeviceOutline broken{{{NAN, 5}, {5, 5}, {5, 6}}};
        EXPECT_EQ(liesWithinConvex(broken, clip, boundsOf(broken)), liesWithinConvex(broken, clip));
        const DeviceOutline lone{{{5, 5}}, {{5, 5}, {6, 5}, {6, 6}}};
        EXPECT_FALSE(liesWithinConvex(lone, clip, boundsOf(lone)));
    }
    EXPECT_GT(within, 100); // the cases reach both answers
}
