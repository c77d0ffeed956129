// The float planes of the glass passes: blurs, reduced resolution and reading back.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numeric>
#include <utility>
#include <vector>

#include "raster/Plane.h"
#include "raster/SpanPlane.h"
#include "raster/Upsampling.h"

namespace lmf {
namespace {

Plane step(std::size_t width, std::size_t height) {
    Plane plane(width, height);
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = width / 2; x < width; ++x) plane.at(x, y) = 1;
    }
    return plane;
}

TEST(Planes, BlurKeepsTheTotalSpreadsAStepAndLeavesSmallRadiiAlone) {
    Plane dot(41, 41);
    dot.at(20, 20) = 1;
    Plane blurred = dot;
    blur(blurred, 6, BlurEdge::transparent);
    const float total = std::accumulate(blurred.samples.begin(), blurred.samples.end(), 0.f);
    EXPECT_NEAR(total, 1, 1e-4);
    EXPECT_LT(blurred.at(20, 20), 0.05f);
    EXPECT_NEAR(blurred.at(17, 20), blurred.at(23, 20), 1e-6); // symmetric

    Plane sharp = step(40, 4);
    blur(sharp, 0.4, BlurEdge::extend);
    EXPECT_EQ(sharp.samples, step(40, 4).samples);

    // With the edge extended a uniform plane stays uniform; with a transparent
    // edge it fades at the border.
    Plane uniform(30, 30, 1);
    blur(uniform, 8, BlurEdge::extend);
    EXPECT_NEAR(uniform.at(0, 0), 1, 1e-5);
    Plane fading(30, 30, 1);
    blur(fading, 8, BlurEdge::transparent);
    EXPECT_LT(fading.at(0, 0), 0.5f);
    EXPECT_NEAR(fading.at(15, 15), 1, 0.05);
}

// Columns are summed a vector at a time, rows several side by side: a plane and its transpose,
// odd-sized so columns are left over, blur to transposes of each other.
TEST(Planes, BlurTreatsRowsAndColumnsAlike) {
    const std::size_t width = 13, height = 9;
    Plane plane(width, height), transposed(height, width);
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            plane.at(x, y) = transposed.at(y, x) = float((x * 7 + y * 11) % 5) / 4;
        }
    }
    for (BlurEdge edge : {BlurEdge::extend, BlurEdge::transparent}) {
        Plane a = plane, b = transposed;
        blur(a, 3, edge);
        blur(b, 3, edge);
        for (std::size_t y = 0; y < height; ++y) {
            for (std::size_t x = 0; x < width; ++x) ASSERT_NEAR(a.at(x, y), b.at(y, x), 1e-5) << x << " " << y;
        }
    }
}

// The blur as blur() defines it, with each box the plain mean of the samples around
// instead of running sums: three boxes along the rows, then three down the columns.
Plane boxesByDefinition(Plane plane, long radius, BlurEdge edge) {
    auto boxes = [&](std::size_t lines, std::size_t count, auto at) {
        for (int pass = 0; pass < 3; ++pass) {
            for (std::size_t line = 0; line < lines; ++line) {
                std::vector<float> before(count);
                for (std::size_t i = 0; i < count; ++i) before[i] = at(line, i);
                for (long i = 0; i < long(count); ++i) {
                    double sum = 0;
                    for (long j = i - radius; j <= i + radius; ++j) {
                        const long clamped = std::clamp(j, 0L, long(count) - 1);
                        if (clamped == j || edge == BlurEdge::extend) sum += before[std::size_t(clamped)];
                    }
                    at(line, std::size_t(i)) = float(sum / double(2 * radius + 1));
                }
            }
        }
    };
    boxes(plane.height, plane.width, [&](std::size_t y, std::size_t x) -> float& { return plane.at(x, y); });
    boxes(plane.width, plane.height, [&](std::size_t x, std::size_t y) -> float& { return plane.at(x, y); });
    return plane;
}

// Blurs far wider than the plane, and planes a single sample across, as well as the
// usual shapes, against the definition.
TEST(Planes, BlurIsThreeBoxesEachWayWhateverTheRadiusAndSize) {
    struct Case {
        std::size_t width, height;
        double radius;
    };
    for (const Case& c : {Case{16, 12, 4}, Case{7, 40, 9}, Case{40, 5, 14}, Case{3, 3, 30}, Case{1, 9, 6},
                          Case{9, 1, 6}, Case{33, 21, 1}}) {
        Plane plane(c.width, c.height);
        for (std::size_t i = 0; i < plane.samples.size(); ++i) plane.samples[i] = float((i * 37 + 11) % 17) / 16;
        const long box = std::max(1L, std::lround(c.radius / 2));
        for (BlurEdge edge : {BlurEdge::extend, BlurEdge::transparent}) {
            Plane blurred = plane;
            blur(blurred, c.radius, edge);
            const Plane expected = boxesByDefinition(plane, box, edge);
            for (std::size_t i = 0; i < plane.samples.size(); ++i) {
                ASSERT_NEAR(blurred.samples[i], expected.samples[i], 1e-5)
                    << c.width << "x" << c.height << " radius " << c.radius << " sample " << i;
            }
        }
    }
}

// A blur works in arrays each thread keeps from its last: what another blur left in them,
// however wide or tall (beyond what a thread keeps, too) or whatever it held, never
// reaches the samples, of a plane full to its edges or of one whose first rows and
// columns hold nothing (which a blur leaves out of its running sums).
TEST(Planes, ABlurGivesTheSameSamplesWhateverTheBlurBeforeLeft) {
    struct Shape {
        std::size_t left, top;
    };
    for (const Shape shape : {Shape{0, 0}, Shape{9, 40}}) {
        Plane plane(37, 60);
        for (std::size_t y = shape.top; y < plane.height; ++y) {
            for (std::size_t x = shape.left; x < plane.width; ++x) {
                plane.at(x, y) = float((x * 53 + y * 7 + 7) % 29) / 28;
            }
        }
        for (const auto& [wideWidth, wideHeight] : {std::pair{300, 90}, std::pair{640, 480}}) {
            for (BlurEdge edge : {BlurEdge::extend, BlurEdge::transparent}) {
                Plane first = plane;
                blur(first, 5, edge);
                Plane wide(wideWidth, wideHeight);
                std::fill(wide.samples.begin(), wide.samples.end(), std::numeric_limits<float>::quiet_NaN());
                blur(wide, 21, edge);
                Plane again = plane;
                blur(again, 5, edge);
                EXPECT_TRUE(std::equal(first.samples.begin(), first.samples.end(), again.samples.begin(),
                                       [](float a, float b) {
                                           return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
                                       }))
                    << "shape at " << shape.left << ", " << shape.top << " after " << wideWidth << "x" << wideHeight;
                EXPECT_GT(again.at(shape.left + 3, shape.top + 3), 0.f);
            }
        }
    }
}

TEST(Planes, ReducedResolutionReadsBackSmoothly) {
    const Plane full = step(64, 8);
    const Plane small = downsampled(full, 4);
    ASSERT_EQ(small.width, 16u);
    ASSERT_EQ(small.height, 2u);
    EXPECT_EQ(small.at(3, 0), 0);
    EXPECT_EQ(small.at(12, 1), 1);

    std::vector<float> row(64);
    upsampledRow(small, 4, 3, BlurEdge::extend, row.data(), row.size());
    EXPECT_NEAR(row[0], 0, 1e-6);
    EXPECT_NEAR(row[63], 1, 1e-6);
    for (std::size_t x = 1; x < row.size(); ++x) EXPECT_GE(row[x], row[x - 1]); // monotone across the step
    EXPECT_NEAR(row[31] + row[32], 1, 1e-5);                                    // centred on it

    // A block cut by the border averages only what it covers.
    Plane ragged(5, 1, 1);
    EXPECT_EQ(downsampled(ragged, 4).at(1, 0), 1);
}

// What the rim light divides by: a straight edge blurred in a whole plane peaks
// at exactly that slope, whatever the radius and wherever the edge lies.
TEST(Planes, SteepestBlurredStepIsTheSlopeOfABlurredEdge) {
    for (const double radius : {0.5, 1.0, 3.0, 12.7, 40.0}) {
        SCOPED_TRACE(radius);
        for (const std::size_t width : {std::size_t(160), std::size_t(171)}) {
            Plane edge = step(width, 3);
            blur(edge, radius, BlurEdge::extend);
            float steepest = 0;
            for (std::size_t x = 1; x + 1 < width; ++x)
                steepest = std::max(steepest, (edge.at(x + 1, 1) - edge.at(x - 1, 1)) / 2);
            EXPECT_NEAR(steepest / steepestBlurredStep(radius), 1, 1e-5);
        }
    }
}

TEST(Planes, ShiftBringsInNothing) {
    Plane plane(3, 3, 1);
    const Plane moved = shifted(plane, 1, -1);
    EXPECT_EQ(moved.at(0, 0), 0);
    EXPECT_EQ(moved.at(1, 1), 1);
    EXPECT_EQ(moved.at(2, 2), 0);
}

TEST(Planes, AShiftReadsEachSampleFromWhereItCameOrFromTheEdgeItCrossed) {
    Plane plane(7, 5);
    for (std::size_t i = 0; i < plane.samples.size(); ++i) plane.samples[i] = float(i + 1);
    const auto expected = [&](long x, long y, long dx, long dy, const PlaneEdges& edges) -> float {
        const auto source = [](long i, long size, BlurEdge before, BlurEdge after) -> long {
            if (i < 0) return before == BlurEdge::extend ? 0 : -1;
            if (i >= size) return after == BlurEdge::extend ? size - 1 : -1;
            return i;
        };
        const long sx = source(x - dx, 7, edges.left, edges.right), sy = source(y - dy, 5, edges.top, edges.bottom);
        return sx < 0 || sy < 0 ? 0.f : plane.at(std::size_t(sx), std::size_t(sy));
    };
    const BlurEdge none = BlurEdge::transparent, extend = BlurEdge::extend;
    for (const PlaneEdges& edges : {PlaneEdges{none, none, none, none}, PlaneEdges{extend, none, extend, none},
                                    PlaneEdges{none, extend, extend, extend}, PlaneEdges{extend, extend, none, none}}) {
        for (const long dx : {-9L, -7L, -2L, 0L, 3L, 7L, 12L}) {
            for (const long dy : {-6L, -1L, 0L, 2L, 5L}) {
                SCOPED_TRACE(::testing::Message() << "dx " << dx << " dy " << dy);
                const Plane moved = shifted(plane, dx, dy, edges);
                for (long y = 0; y < 5; ++y) {
                    for (long x = 0; x < 7; ++x) {
                        ASSERT_EQ(moved.at(std::size_t(x), std::size_t(y)), expected(x, y, dx, dy, edges));
                    }
                }
            }
        }
    }
}

TEST(Planes, AnExtendedPlaneRepeatsItsEdgeSamplesAndCroppingTakesThemOffAgain) {
    Plane plane(5, 3);
    for (std::size_t y = 0; y < 3; ++y) {
        for (std::size_t x = 0; x < 5; ++x) plane.at(x, y) = float(1 + x + 10 * y);
    }
    for (const PlaneMargins& m :
         {PlaneMargins{0, 0, 0, 0}, PlaneMargins{2, 0, 0, 0}, PlaneMargins{0, 1, 3, 0}, PlaneMargins{1, 2, 3, 4}}) {
        SCOPED_TRACE(::testing::Message() << m.left << " " << m.top << " " << m.right << " " << m.bottom);
        const Plane grown = extended(plane, m);
        ASSERT_EQ(grown.width, 5 + m.left + m.right);
        ASSERT_EQ(grown.height, 3 + m.top + m.bottom);
        ASSERT_EQ(grown.samples.size(), grown.width * grown.height);
        for (std::size_t y = 0; y < grown.height; ++y) {
            for (std::size_t x = 0; x < grown.width; ++x) {
                const long sx = std::clamp(long(x) - long(m.left), 0L, 4L);
                const long sy = std::clamp(long(y) - long(m.top), 0L, 2L);
                EXPECT_EQ(grown.at(x, y), plane.at(std::size_t(sx), std::size_t(sy))) << x << ", " << y;
            }
        }
        const Plane back = cropped(grown, m);
        EXPECT_EQ(back.width, plane.width);
        EXPECT_EQ(back.height, plane.height);
        EXPECT_TRUE(back.samples == plane.samples);
    }
}

TEST(Planes, ABlurGivesTheSameSamplesWhetherOrNotTheLinesAroundAShapeHoldAnything) {
    // A small shape far inside a plane, blurred; and the same with a sample in two far
    // corners, so that no row and no column is all zeros. With values of a few binary
    // digits every running sum is exact, and the corners leave nothing behind; with
    // sevenths the sums round, and the corners, far from the shape's rows and columns,
    // still change none of its samples.
    for (const float step : {0.25f, 1 / 7.f}) {
        for (const BlurEdge edge : {BlurEdge::transparent, BlurEdge::extend}) {
            Plane shape(120, 100);
            for (std::size_t y = 44; y < 56; ++y) {
                for (std::size_t x = 52; x < 61; ++x) shape.at(x, y) = float((x + y) % (step < 0.2f ? 7 : 4)) * step;
            }
            Plane guarded = shape;
            guarded.at(0, 0) = 1;
            guarded.at(119, 99) = 0.5f;
            blur(shape, 6, edge);
            blur(guarded, 6, edge);
            for (std::size_t y = 20; y < 80; ++y) {
                for (std::size_t x = 20; x < 100; ++x) {
                    ASSERT_EQ(shape.at(x, y), guarded.at(x, y)) << x << ", " << y;
                }
            }
            EXPECT_GT(shape.at(56, 50), 0.f);
        }
    }
}

// The blur as running sums, one sample at a time from the first of each line, in the
// order blur() adds them: along a row each step takes the difference of the samples
// entering and leaving (in floats), down a column it adds one and takes off the other.
Plane runningSumsFromTheStart(Plane plane, long radius, BlurEdge edge) {
    const double scale = 1.0 / double(2 * radius + 1);
    const auto passes = [&](std::size_t lines, std::size_t count, auto at, bool alongRows) {
        for (int pass = 0; pass < 3; ++pass) {
            for (std::size_t line = 0; line < lines; ++line) {
                std::vector<float> before(count);
                for (std::size_t i = 0; i < count; ++i) before[i] = at(line, i);
                const auto sample = [&](long i) {
                    if (i >= 0 && i < long(count)) return before[std::size_t(i)];
                    return edge == BlurEdge::extend ? before[i < 0 ? 0 : count - 1] : 0.f;
                };
                double sum = 0;
                for (long i = -radius; i <= radius; ++i) sum += sample(i);
                for (long i = 0; i < long(count); ++i) {
                    at(line, std::size_t(i)) = float(sum * scale);
                    if (alongRows) {
                        sum += sample(i + radius + 1) - sample(i - radius);
                    } else {
                        sum += sample(i + radius + 1);
                        sum -= sample(i - radius);
                    }
                }
            }
        }
    };
    passes(
        plane.height, plane.width, [&](std::size_t y, std::size_t x) -> float& { return plane.at(x, y); }, true);
    passes(
        plane.width, plane.height, [&](std::size_t x, std::size_t y) -> float& { return plane.at(x, y); }, false);
    return plane;
}

// A shape far from the plane's first rows and columns, and one touching them, in values
// whose sums round: the blur skips the lines and the starts of lines that hold nothing,
// and must still give every sample the running sums give, bit for bit.
TEST(Planes, ABlurGivesTheSamplesOfRunningSumsFromTheStartOfEachLine) {
    struct Case {
        std::size_t left, top;
    };
    for (const Case c : {Case{52, 44}, Case{0, 0}, Case{3, 70}}) {
        for (const BlurEdge edge : {BlurEdge::transparent, BlurEdge::extend}) {
            Plane plane(120, 100);
            for (std::size_t y = c.top; y < c.top + 12; ++y) {
                for (std::size_t x = c.left; x < c.left + 23; ++x) plane.at(x, y) = float((x * 5 + y * 3) % 7) / 7;
            }
            Plane blurred = plane;
            blur(blurred, 6, edge);
            const Plane expected = runningSumsFromTheStart(plane, 3, edge);
            for (std::size_t i = 0; i < plane.samples.size(); ++i) {
                ASSERT_EQ(std::bit_cast<std::uint32_t>(blurred.samples[i] + 0.f),
                          std::bit_cast<std::uint32_t>(expected.samples[i] + 0.f))
                    << "at " << c.left << ", " << c.top << ": sample " << i;
            }
            EXPECT_GT(blurred.at(c.left + 5, c.top + 5), 0.f);
        }
    }
}

TEST(Planes, ASpanPlaneKeepsOnlyItsRowsSpansAndGivesBackEveryRowAsItWas) {
    // Rows: empty, one sample, zeros inside a span, tiny negatives at its ends (a blur's
    // rounding), a full row, empty again.
    const std::vector<std::vector<float>> rows = {
        {0, 0, 0, 0, 0, 0, 0, 0},         {0, 0, 0, 0.5f, 0, 0, 0, 0},
        {0, 0.25f, 0, 0, 0.75f, 0, 0, 0}, {-1e-9f, 0.1f, 0.2f, 0, 0, 0, 0, -1e-9f},
        {1, 2, 3, 4, 5, 6, 7, 8},         {0, 0, 0, 0, 0, 0, 0, 0},
    };
    Plane plane(8, rows.size());
    for (std::size_t y = 0; y < rows.size(); ++y) std::copy(rows[y].begin(), rows[y].end(), &plane.at(0, y));
    const SpanPlane spans(plane);
    EXPECT_EQ(spans.samples.size(), 0u + 1 + 4 + 8 + 8 + 0);

    // Read in pairs, in an order that writes each slot over a longer and a shorter span.
    SpanPlaneRows reader(spans);
    for (const auto& [top, bottom] :
         std::vector<std::pair<long, long>>{{4, 5}, {1, 2}, {3, 4}, {0, 1}, {4, -1}, {2, 3}, {5, 0}, {-1, 4}}) {
        const auto [a, b] = reader.rows(top, bottom);
        for (const auto& [y, got] : {std::pair{top, a}, std::pair{bottom, b}}) {
            if (y < 0) {
                EXPECT_EQ(got, nullptr);
                continue;
            }
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(std::vector<float>(got, got + 8), rows[std::size_t(y)]) << "row " << y;
        }
    }
}

TEST(Planes, PlanesMadeOverMemoryLetGoHoldNoneOfWhatItHeld) {
    // Large enough for their samples to come from the kept memory, which hands a plane
    // what the last one let go of held: a pass that left a sample unwritten would show it.
    Plane source(640, 480);
    for (std::size_t y = 100; y < 380; ++y) {
        for (std::size_t x = 150 + y % 7; x < 500 - y % 5; ++x) source.at(x, y) = float((x * 31 + y * 17) % 101) / 100;
    }
    const BlurEdge none = BlurEdge::transparent, extend = BlurEdge::extend;
    const std::pair<const char*, std::function<Plane()>> passes[] = {
        {"shifted",
         [&] {
             return shifted(source, 9, -4, PlaneEdges{extend, none, none, extend});
         }},
        {"shifted out of the plane", [&] { return shifted(source, 0, 700); }},
        {"extended",
         [&] {
             return extended(source, PlaneMargins{3, 1, 4, 2});
         }},
        {"cropped",
         [&] {
             return cropped(source, PlaneMargins{2, 7, 1, 8});
         }},
        {"downsampled", [&] { return downsampled(source, 2); }},
        {"kept as spans",
         [&] {
             const SpanPlane spans(source);
             Plane samples(spans.samples.size(), 1);
             std::copy(spans.samples.begin(), spans.samples.end(), samples.samples.begin());
             return samples;
         }},
    };
    for (const auto& [name, make] : passes) {
        SCOPED_TRACE(name);
        const Plane first = make();
        // Let go of memory of the same size full of NaNs, then make the plane again.
        Plane(first.width, first.height, std::numeric_limits<float>::quiet_NaN());
        const SpanPlane spoiled(Plane(first.width, first.height, std::numeric_limits<float>::quiet_NaN()));
        const Plane again = make();
        ASSERT_EQ(again.samples.size(), first.samples.size());
        for (std::size_t i = 0; i < again.samples.size(); ++i) {
            ASSERT_FALSE(std::isnan(again.samples[i])) << i;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(again.samples[i]), std::bit_cast<std::uint32_t>(first.samples[i]))
                << i;
        }
    }
}

} // namespace
} // namespace lmf
