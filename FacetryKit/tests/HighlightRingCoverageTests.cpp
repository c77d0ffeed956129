// The highlight ring's pixels against the ring's geometry, sampled finely: outside
// the outline, between the clearance and the clearance and thickness from it, round
// at corners, flat at the ends of open outlines; and outlines that cannot be drawn.

#include <gtest/gtest.h>

#include <FacetryKit/HighlightRingCoverage.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace facetry {
namespace {

struct Subpath {
    std::vector<GXPoint> points;
    bool closed = true;
};

GXPath pathOf(const std::vector<Subpath>& subpaths) {
    GXMutablePath path;
    for (const Subpath& s : subpaths) {
        path.moveTo(s.points.front());
        for (std::size_t i = 1; i < s.points.size(); ++i) path.lineTo(s.points[i]);
        if (s.closed) path.closeSubpath();
    }
    return std::move(path).take();
}

std::vector<GXPoint> square(double left, double top, double side, bool clockwise = true) {
    std::vector<GXPoint> points{{left, top}, {left + side, top}, {left + side, top + side}, {left, top + side}};
    if (!clockwise) std::reverse(points.begin(), points.end());
    return points;
}

std::vector<GXPoint> circle(GXPoint centre, double radius, int sides) {
    std::vector<GXPoint> points;
    for (int i = 0; i < sides; ++i) {
        const double a = 2 * M_PI * i / sides;
        points.push_back({centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)});
    }
    return points;
}

// How far q lies from a round-joined pen's path, flat at open ends (infinity past them).
double penDistance(const std::vector<Subpath>& subpaths, GXPoint q) {
    double nearest = std::numeric_limits<double>::infinity();
    for (const Subpath& s : subpaths) {
        const std::size_t n = s.points.size(), pieces = s.closed ? n : n - 1;
        for (std::size_t i = 0; i < pieces; ++i) {
            const GXPoint a = s.points[i], b = s.points[(i + 1) % n];
            const GXPoint ab = b - a, aq = q - a;
            const double t = (aq.x * ab.x + aq.y * ab.y) / (ab.x * ab.x + ab.y * ab.y);
            if (!s.closed && ((i == 0 && t < 0) || (i + 1 == pieces && t > 1))) continue;
            const GXPoint off = aq - ab * std::clamp(t, 0.0, 1.0);
            nearest = std::min(nearest, std::hypot(off.x, off.y));
        }
    }
    return nearest;
}

// Whether q lies inside the subpaths, each closed by a line, by the non-zero rule.
bool inside(const std::vector<Subpath>& subpaths, GXPoint q) {
    int winding = 0;
    for (const Subpath& s : subpaths) {
        for (std::size_t i = 0; i < s.points.size(); ++i) {
            const GXPoint a = s.points[i], b = s.points[(i + 1) % s.points.size()];
            if ((a.y <= q.y) != (b.y <= q.y) && a.x + (q.y - a.y) * (b.x - a.x) / (b.y - a.y) < q.x)
                winding += b.y > a.y ? 1 : -1;
        }
    }
    return winding != 0;
}

// The part of each pixel the ring covers, from 8 × 8 samples where it can vary.
std::vector<double> sampledRing(const std::vector<Subpath>& subpaths, int width, int height, double clearance,
                                double thickness) {
    const auto inRing = [&](GXPoint q) {
        const double d = penDistance(subpaths, q);
        return d > clearance && d <= clearance + thickness && !inside(subpaths, q);
    };
    std::vector<double> ring(std::size_t(width * height));
    constexpr int n = 8;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // A pixel well inside or outside both edges of the band, and all inside or
            // outside the outline, is what its centre is.
            const double d = penDistance(subpaths, {x + 0.5, y + 0.5});
            const bool within = inside(subpaths, {x + 0.5, y + 0.5});
            bool even = std::abs(d - clearance) > 1 && std::abs(d - clearance - thickness) > 1;
            for (const GXPoint corner : {GXPoint{0, 0}, GXPoint{1, 0}, GXPoint{0, 1}, GXPoint{1, 1}})
                even = even && inside(subpaths, GXPoint{double(x), double(y)} + corner) == within;
            if (even) {
                ring[std::size_t(y * width + x)] = inRing({x + 0.5, y + 0.5}) ? 1 : 0;
                continue;
            }
            int in = 0;
            for (int sy = 0; sy < n; ++sy) {
                for (int sx = 0; sx < n; ++sx) in += inRing({x + (sx + 0.5) / n, y + (sy + 0.5) / n});
            }
            ring[std::size_t(y * width + x)] = double(in) / (n * n);
        }
    }
    return ring;
}

TEST(HighlightRingCoverage, FollowsTheRingsGeometry) {
    struct Case {
        std::string name;
        std::vector<Subpath> reference;
        // Drawn from the reference's lines unless given (curves).
        std::optional<GXPath> drawn = std::nullopt;
        double clearance = 3, thickness = 5;
    };
    GXMutablePath ellipse;
    ellipse.addEllipseInRect(GXRect(18, 17.5, 28, 28));
    const Case cases[] = {
        {"square", {{square(20, 20, 24)}}},
        {"square between pixels", {{square(20.3, 19.6, 23.5)}}},
        {"thin ring, wide clearance", {{square(20, 20, 24)}}, std::nullopt, 6, 1.5},
        {"triangle", {{{{32, 12}, {52, 50}, {10, 44}}}}},
        {"curves", {{circle({32, 31.5}, 14, 360)}}, std::move(ellipse).take()},
        // Small outlines in a wide reach, as a member of a few dots is ringed: every corner's
        // round reaches far past the rows its outline crosses.
        {"dots",
         {{circle({20.4, 22.3}, 2.2, 12)}, {circle({39.6, 27.1}, 1.3, 9)}, {circle({30.2, 42.8}, 3.1, 16)}},
         std::nullopt,
         3,
         9},
        // The ring runs around the hole as well, inside it.
        {"square with a hole", {{square(8, 8, 48)}, {square(22, 22, 20, false)}}},
        // Flat at both ends; the inside is found as if the line closed it.
        {"open corner", {{{{14, 14}, {50, 14}, {50, 50}}, false}}},
        {"partly outside", {{square(-30, -20, 60)}}},
    };
    constexpr int width = 64, height = 64;
    for (const Case& c : cases) {
        const GXPath path = c.drawn ? *c.drawn : pathOf(c.reference);
        const auto got = highlightRingCoverage(path, width, height, c.clearance, c.thickness);
        ASSERT_EQ(got.coverage.size(), std::size_t(width * height)) << c.name;
        const auto expected = sampledRing(c.reference, width, height, c.clearance, c.thickness);
        double worst = 0, total = 0, expectedTotal = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const double value = got.coverage[i] / 255.0;
            worst = std::max(worst, std::abs(value - expected[i]));
            total += value;
            expectedTotal += expected[i];
        }
        // Edges are smoothed over a pixel, as a pen's are: a pixel is off by at most
        // a tenth, and the ring as a whole by under one percent.
        EXPECT_LE(worst, 0.1) << c.name;
        EXPECT_GT(expectedTotal, 100) << c.name;
        EXPECT_NEAR(total, expectedTotal, expectedTotal * 0.01) << c.name;
    }
}

TEST(HighlightRingCoverage, MovesWholePixelsWithItsOutline) {
    const auto at = [](double dx, double dy) {
        return highlightRingCoverage(pathOf({{circle({28.3 + dx, 30.6 + dy}, 13, 90)}}), 64, 64, 4, 9);
    };
    const auto here = at(0, 0), there = at(3, 2);
    ASSERT_GT(std::count_if(here.coverage.begin(), here.coverage.end(), [](auto v) { return v == 255; }), 100);
    for (int y = 0; y + 2 < 64; ++y) {
        for (int x = 0; x + 3 < 64; ++x) {
            ASSERT_EQ(here.coverage[std::size_t(y * 64 + x)], there.coverage[std::size_t((y + 2) * 64 + x + 3)])
                << x << "," << y;
        }
    }
}

// A ring's place on its picture is its outline's origin to a quarter pixel: a run of
// one-point nudges at a zoom where a point is not a whole pixel comes back to the places
// drawn before, and the ring is never more than an eighth of a pixel from the exact one.
TEST(HighlightRingCoverage, IsPlacedToAQuarterPixelSoThatANudgedRingComesBackToPlacesDrawnBefore) {
    const GXPath outline = pathOf({{circle({0, 0}, 30, 90)}});
    const double pixelRatio = 2, zoom = 0.39;
    std::vector<GXAffineTransform> placements;
    for (int nudge = 0; nudge < 24; ++nudge) {
        SCOPED_TRACE(nudge);
        const GXAffineTransform toView(zoom, 0, 0, zoom, 101.37 + zoom * nudge, 52.81);
        // The picture's corner as the overlay finds it: a pixel past the ring's reach.
        const int left = int(std::floor((toView.tx - 30 * zoom - 6) * pixelRatio)) - 1;
        const int top = int(std::floor((toView.ty - 30 * zoom - 6) * pixelRatio)) - 1;
        const GXAffineTransform placed = ringPlacement(toView, pixelRatio, left, top);
        EXPECT_EQ(placed.a, zoom * pixelRatio);
        EXPECT_LE(std::abs(placed.tx - (toView.tx * pixelRatio - left)), 0.125);
        EXPECT_LE(std::abs(placed.ty - (toView.ty * pixelRatio - top)), 0.125);
        // Moved by whole pixels, picture and all, it is placed the same.
        EXPECT_EQ(ringPlacement(toView.concat(GXAffineTransform::makeTranslation(3 / pixelRatio, -2 / pixelRatio)),
                                pixelRatio, left + 3, top - 2),
                  placed);
        placements.push_back(placed);

        if (nudge == 1) {
            // What is drawn from it is the exact ring within what an eighth of a pixel moves.
            const GXAffineTransform exact(placed.a, 0, 0, placed.d, toView.tx * pixelRatio - left,
                                          toView.ty * pixelRatio - top);
            const auto near = highlightRingCoverage(outline.transformed(placed), 64, 64, 3, 4);
            const auto far = highlightRingCoverage(outline.transformed(exact), 64, 64, 3, 4);
            int worst = 0;
            for (std::size_t i = 0; i < near.coverage.size(); ++i)
                worst = std::max(worst, std::abs(int(near.coverage[i]) - int(far.coverage[i])));
            EXPECT_GT(worst, 0);
            EXPECT_LE(worst, 255 / 8 + 2);
        }
    }
    std::sort(placements.begin(), placements.end(),
              [](const auto& p, const auto& q) { return std::pair(p.tx, p.ty) < std::pair(q.tx, q.ty); });
    const auto places = std::unique(placements.begin(), placements.end()) - placements.begin();
    EXPECT_LE(places, 5);
}

TEST(HighlightRingCoverage, OutlinesThatCannotBeDrawnGiveAnEmptyOrPartialRing) {
    const double far = 1e15, nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::string name;
        GXPath path;
        int width, height;
        bool anyRing;
    };
    GXMutablePath lone;
    lone.moveTo({10, 10});
    lone.lineTo({10, 10});
    const Case cases[] = {
        {"empty", GXPath(), 32, 32, false},
        {"a lone point", std::move(lone).take(), 32, 32, false},
        {"no pixels", pathOf({{square(4, 4, 8)}}), 0, 32, false},
        // A line across the picture from very far away is walked only where it can show.
        {"far ends", pathOf({{{{-far, 16}, {far, 16.5}}, false}}), 32, 32, true},
        {"far square", pathOf({{square(-far, -far, 2 * far)}}), 32, 32, false},
        {"a point that is not a number", pathOf({{{{4, 4}, {nan, 20}, {28, 4}, {28, 28}}}}), 32, 32, true},
    };
    for (const Case& c : cases) {
        const auto got = highlightRingCoverage(c.path, c.width, c.height, 2, 3);
        EXPECT_EQ(got.coverage.size(), std::size_t(std::max(c.width, 0) * c.height)) << c.name;
        const bool any = std::any_of(got.coverage.begin(), got.coverage.end(), [](auto v) { return v != 0; });
        EXPECT_EQ(any, c.anyRing) << c.name;
    }
}

} // namespace
} // namespace facetry
