#include "PathCairoSupport.h"
#include "PathTestSupport.h"

#include "path/Dasher.h"
#include "path/Offset.h"
#include "path/Storage.h"
#include "path/Stroker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

const GXAffineTransform stroke_identity;

std::string stroke(uint32_t cap, uint32_t join, double width, double miter,
                   const std::function<void(QX::Path::Consumer&)>& feed) {
    qxtest::Recorder r;
    GX::stroker s(stroke_identity, 0, width, cap, join, miter, r);
    feed(s);
    s.endpath();
    return r.text();
}

const double k = 0.5522847498307935;

} // namespace

TEST(Stroker, CapsOnAnOpenLine) {
    const auto line = [](QX::Path::Consumer& c) {
        c.moveto({0, 0});
        c.lineto({10, 0});
    };
    struct Case {
        uint32_t cap;
        std::string expected;
    } cases[] = {
        {0, "M0,1 L10,1 L10,-1 L0,-1 L0,1 Z E"},
        {2, "M0,1 L10,1 L11,1 L11,-1 L10,-1 L0,-1 L-1,-1 L-1,1 L0,1 Z E"},
        {1, "M0,1 L10,1 C" + qxtest::pt({10 + k, 1}) + " " + qxtest::pt({11, k}) + " 11,0 C" + qxtest::pt({11, -k}) +
                " " + qxtest::pt({10 + k, -1}) + " 10,-1 L0,-1 C" + qxtest::pt({-k, -1}) + " " + qxtest::pt({-1, -k}) +
                " -1,0 C" + qxtest::pt({-1, k}) + " " + qxtest::pt({-k, 1}) + " 0,1 Z E"},
        {3, "M0,1 L10,1 L11,0 L10,-1 L0,-1 L-1,0 L0,1 Z E"},
        {4, "M0,1 L10,1 L11,1 L10,0 L11,-1 L10,-1 L0,-1 L-1,-1 L0,0 L-1,1 L0,1 Z E"},
        {5, "M0,1 L10,1 L11,0 L10,-1 L0,-1 L-1,-1 L0,0 L-1,1 L0,1 Z E"},
        {6, "M0,1 L10,1 L11,1 L10,0 L11,-1 L10,-1 L0,-1 L-1,0 L0,1 Z E"},
        {9, "M0,1 L10,1 L10,-1 L0,-1 L0,1 Z E"}, // unknown caps are butt
    };
    for (const Case& c : cases) EXPECT_EQ(stroke(c.cap, 0, 2, 10, line), c.expected) << c.cap;
    // Thin strokes (half-width squared at most 0.0025): every cap is butt.
    EXPECT_EQ(stroke(2, 0, 0.099, 10, line), "M0,0.0495 L10,0.0495 L10,-0.0495 L0,-0.0495 L0,0.0495 Z E");
}

TEST(Stroker, MiterLimitAtARightAngle) {
    const auto corner = [](QX::Path::Consumer& c) {
        c.moveto({0, 0});
        c.lineto({10, 0});
        c.lineto({10, 10});
    };
    // Left turn (y up): the outer side is the right one, recorded and replayed backwards;
    // the inner side runs straight between the two offset ends.
    EXPECT_EQ(stroke(0, 0, 2, 1.4, corner), "M0,1 L10,1 L9,0 L9,10 L11,10 L11,0 L10,-1 L0,-1 L0,1 Z E");
    EXPECT_EQ(stroke(0, 0, 2, 1.415, corner), "M0,1 L10,1 L9,0 L9,10 L11,10 L11,0 L11,-1 L10,-1 L0,-1 L0,1 Z E");
    EXPECT_EQ(stroke(0, 2, 2, 10, corner), "M0,1 L10,1 L9,0 L9,10 L11,10 L11,0 L10,-1 L0,-1 L0,1 Z E");
}

TEST(Stroker, CollinearLinesNeedNoJoin) {
    const auto straight = [](QX::Path::Consumer& c) {
        c.moveto({0, 0});
        c.lineto({5, 0});
        c.lineto({10, 0});
    };
    EXPECT_EQ(stroke(0, 1, 2, 10, straight), "M0,1 L5,1 L10,1 L10,-1 L5,-1 L0,-1 L0,1 Z E");
}

TEST(Stroker, DotsAndDegenerateSubpaths) {
    const auto dot = [](QX::Path::Consumer& c) {
        c.moveto({5, 5});
        c.lineto({5, 5});
    };
    const double h = std::sqrt(0.5);
    EXPECT_EQ(stroke(0, 0, 2, 10, dot), "E");
    EXPECT_EQ(stroke(2, 0, 2, 10, dot), "M" + qxtest::pt({5 - 2 * h, 5}) + " L" + qxtest::pt({5, 5 + 2 * h}) + " L" +
                                            qxtest::pt({5 + 2 * h, 5}) + " L" + qxtest::pt({5, 5 - 2 * h}) + " Z E");
    const std::string circle = stroke(1, 0, 2, 10, dot);
    EXPECT_EQ(circle.substr(0, circle.find(' ')), "M" + qxtest::pt({5 - h, 5 + h}));
    EXPECT_EQ(std::count(circle.begin(), circle.end(), 'C'), 4);
    // A close right after the move draws the dot too; a lone move draws nothing.
    EXPECT_EQ(stroke(2, 0, 2, 10,
                     [](QX::Path::Consumer& c) {
                         c.moveto({5, 5});
                         c.closepath();
                     }),
              stroke(2, 0, 2, 10, dot));
    EXPECT_EQ(stroke(1, 0, 2, 10,
                     [](QX::Path::Consumer& c) {
                         c.moveto({0, 0});
                         c.moveto({3, 3});
                     }),
              "E");
    EXPECT_EQ(stroke(1, 0, 2, 10, [](QX::Path::Consumer& c) { c.lineto({3, 3}); }), "E");
}

TEST(Stroker, ClosedSquareGivesTwoContours) {
    const std::string text = stroke(0, 0, 2, 10, [](QX::Path::Consumer& c) {
        c.moveto({0, 0});
        c.lineto({10, 0});
        c.lineto({10, 10});
        c.lineto({0, 10});
        c.closepath();
    });
    // The inner (left) contour first, closed after the join at the start corner, then the
    // outer one from the right side of the first segment's start.
    EXPECT_EQ(text, "M0,1 L10,1 L9,0 L9,10 L10,9 L0,9 L1,10 L1,0 L0,1 Z "
                    "M0,-1 L-1,-1 L-1,0 L-1,10 L-1,11 L0,11 L10,11 L11,11 L11,10 L11,0 L11,-1 L10,-1 L0,-1 Z E");
}

TEST(Stroker, CurveOffsetsFitWithinTolerance) {
    // The quarter circle of radius 100: one cubic per side at the default tolerance.
    qxtest::Recorder r;
    GX::stroker s(stroke_identity, 0, 10, 0, 0, 10, r);
    s.moveto({100, 0});
    s.cubeto({100, 100 * k}, {100 * k, 100}, {0, 100});
    s.endpath();
    EXPECT_EQ(std::count_if(r.ops.begin(), r.ops.end(), [](const std::string& op) { return op[0] == 'C'; }), 2);
}

TEST(Offset, CornersAndSides) {
    const double kk = 0.5522847498307935;
    struct Case {
        const char* name;
        double distance;
        std::function<void(QX::Path::Consumer&)> feed;
        std::string expected;
    } cases[] = {
        {"right turn outside", 1,
         [](QX::Path::Consumer& c) {
             c.moveto({0, 0});
             c.lineto({10, 0});
             c.lineto({10, -10});
         },
         "M0,1 L10,1 C" + qxtest::pt({10 + kk, 1}) + " " + qxtest::pt({11, kk}) + " 11,0 L11,-10 E"},
        {"right turn inside loops back", -1,
         [](QX::Path::Consumer& c) {
             c.moveto({0, 0});
             c.lineto({10, 0});
             c.lineto({10, -10});
         },
         "M0,-1 L10,-1 C" + qxtest::pt({10 - kk, -1}) + " " + qxtest::pt({9, -kk}) + " 9,0 L9,-10 E"},
        {"collinear", 1,
         [](QX::Path::Consumer& c) {
             c.moveto({0, 0});
             c.lineto({5, 0});
             c.lineto({10, 0});
         },
         "M0,1 L5,1 L10,1 E"},
        {"degenerate", 1,
         [](QX::Path::Consumer& c) {
             c.moveto({3, 3});
             c.lineto({3, 3});
             c.closepath();
         },
         "E"},
        {"zero distance adds a point at corners", 0,
         [](QX::Path::Consumer& c) {
             c.moveto({0, 0});
             c.lineto({10, 0});
             c.lineto({10, 10});
         },
         "M0,0 L10,0 L10,0 L10,10 E"},
    };
    for (const Case& c : cases) {
        qxtest::Recorder r;
        GX::offset o(0, c.distance, r);
        c.feed(o);
        o.endpath();
        EXPECT_EQ(r.text(), c.expected) << c.name;
    }
    // A closed square: the closing side and the corner at the start, then closepath.
    qxtest::Recorder r;
    GX::offset o(0, 1, r);
    o.moveto({0, 0});
    o.lineto({10, 0});
    o.lineto({10, 10});
    o.lineto({0, 10});
    o.closepath();
    o.endpath();
    ASSERT_GE(r.ops.size(), 3u);
    EXPECT_EQ(r.ops[r.ops.size() - 2], "Z");
    // Counter-clockwise, so the positive offset lies inside: the start corner ends at (0, 1).
    EXPECT_EQ(r.ops[r.ops.size() - 3].substr(r.ops[r.ops.size() - 3].rfind(' ') + 1), "0,1");
}

TEST(Offset, StraightCubicFallsBackToTheMidpoint) {
    qxtest::Recorder r;
    GX::offset o(0, 5, r);
    o.moveto({0, 0});
    o.cubeto({10, 0}, {20, 0}, {30, 0});
    o.endpath();
    EXPECT_EQ(r.text(), "M0,5 C15,5 15,5 30,5 E");
}

// Offsets of random curves stay within the tolerance of the true offset curve.
TEST(Offset, CurvesWithinTheErrorBound) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> coordinate(0, 200);
    struct Sampler final : QX::Path::Consumer {
        std::vector<GX::Cubic> curves;
        GX::Point current;
        void endpath() override {}
        void closepath() override {}
        void moveto(GX::Point p) override { current = p; }
        void lineto(GX::Point p) override {
            curves.emplace_back(current, current + (p - current) * (1.0 / 3), current + (p - current) * (2.0 / 3), p);
            current = p;
        }
        void quadto(GX::Point, GX::Point p) override { current = p; }
        void cubeto(GX::Point a, GX::Point b, GX::Point p) override {
            curves.emplace_back(current, a, b, p);
            current = p;
        }
    };
    for (int n = 0; n < 30; ++n) {
        const GX::Cubic base({coordinate(random), coordinate(random)}, {coordinate(random), coordinate(random)},
                             {coordinate(random), coordinate(random)}, {coordinate(random), coordinate(random)});
        const double distance = 4;
        Sampler sampler;
        GX::offset o(0, distance, sampler);
        o.moveto(base.p0);
        o.cubeto(base.p1, base.p2, base.p3);
        o.endpath();
        ASSERT_FALSE(sampler.curves.empty());
        // Every point of the true offset curve (where the tangent is defined and the curve
        // is not too sharply bent) lies near the output.
        for (int i = 1; i < 200; ++i) {
            const double t = i / 200.0;
            const GX::Vector d = base.derivative(t);
            if (d.length() < 1) continue;
            const GX::Point p = base.evaluate(t) + GX::Vector{-d.y, d.x} * (distance / d.length());
            double best = INFINITY;
            for (const GX::Cubic& c : sampler.curves) {
                // Coarse samples, then a finer look around the nearest, so that the sampling
                // itself adds next to nothing to the measured distance.
                int nearest = 0;
                double coarse = INFINITY;
                for (int j = 0; j <= 400; ++j) {
                    const double here = (c.evaluate(j / 400.0) - p).length();
                    if (here < coarse) coarse = here, nearest = j;
                }
                best = std::min(best, coarse);
                for (int k = -100; k <= 100; ++k) {
                    const double u = (nearest + k / 100.0) / 400.0;
                    if (u >= 0 && u <= 1) best = std::min(best, (c.evaluate(u) - p).length());
                }
            }
            // The fitted curves are tested at tolerance 0.1; the rest is the true offset's own
            // curvature between the fitted pieces' ends.
            EXPECT_LT(best, 0.25) << "curve " << n << " t " << t;
        }
    }
}

TEST(Dasher, PatternWalk) {
    struct Case {
        const char* name;
        std::vector<double> pattern;
        double phase;
        std::string expected;
    } cases[] = {
        {"10 on 5 off", {10, 5}, 0, "M0,0 L10,0 M15,0 L25,0"},
        {"phase 12", {10, 5}, 12, "M3,0 L13,0 M18,0 L28,0"},
        {"negative phase", {10, 5}, -3, "M3,0 L13,0 M18,0 L28,0"},
        {"single entry doubled", {4}, 0, "M0,0 L4,0 M8,0 L12,0 M16,0 L20,0 M24,0 L28,0"},
        {"odd count doubled",
         {1, 2, 3},
         0,
         "M0,0 L1,0 M3,0 L6,0 M7,0 L9,0 M12,0 L13,0 M15,0 L18,0 M19,0 L21,0 M24,0 L25,0 M27,0 L30,0"},
    };
    for (const Case& c : cases) {
        qxtest::Recorder r;
        GX::dasher d(stroke_identity, c.phase, c.pattern.data(), c.pattern.size(), r);
        d.moveto({0, 0});
        d.lineto({30, 0});
        EXPECT_EQ(r.text(), c.expected) << c.name;
    }
    qxtest::Recorder r;
    const double pattern[2] = {10, 5};
    GX::dasher d(stroke_identity, 0, pattern, 2, r);
    d.moveto({0, 0});
    d.lineto({30, 0});
    EXPECT_FALSE(d.on());
    EXPECT_EQ(d.index(), 1u);
    EXPECT_EQ(d.remaining(), 0);
}

TEST(Dasher, CornersDotsAndClosedSubpaths) {
    const double p1[2] = {10, 5};
    qxtest::Recorder corner;
    GX::dasher d(stroke_identity, 0, p1, 2, corner);
    d.moveto({0, 0});
    d.lineto({6, 0});
    d.lineto({6, 0}); // zero length: nothing
    d.lineto({6, 8});
    // The dash runs over the corner; the gap after it outlasts the path.
    EXPECT_EQ(corner.text(), "M0,0 L6,0 L6,4");

    const double dots[2] = {0, 10};
    qxtest::Recorder dotted;
    GX::dasher dd(stroke_identity, 0, dots, 2, dotted);
    dd.moveto({0, 0});
    dd.lineto({25, 0});
    EXPECT_EQ(dotted.text(), "M0,0 L1.52588e-05,0 M10,0 L10,0 M20,0 L20,0");

    const double square_pattern[2] = {15, 10};
    qxtest::Recorder square;
    GX::dasher ds(stroke_identity, 0, square_pattern, 2, square);
    ds.moveto({0, 0});
    ds.lineto({10, 0});
    ds.lineto({10, 10});
    ds.lineto({0, 10});
    ds.closepath();
    // The last dash stops at the start corner and is not joined to the first.
    EXPECT_EQ(square.text(), "M0,0 L10,0 L10,5 M5,10 L0,10 L0,0");
}

TEST(Dasher, DegeneratePatternsPassThroughWithoutLooping) {
    struct Case {
        std::vector<double> pattern;
    } cases[] = {{{}}, {{0, 0}}, {{1e-300, 1e-300}}};
    for (const Case& c : cases) {
        qxtest::Recorder r;
        GX::dasher d(stroke_identity, 0, c.pattern.data(), c.pattern.size(), r);
        d.moveto({0, 0});
        d.lineto({1e6, 0});
        EXPECT_EQ(r.text(), "M0,0 L1e+06,0");
    }
    // A huge phase is reduced rather than walked entry by entry.
    qxtest::Recorder r;
    const double pattern[2] = {1, 1};
    GX::dasher d(stroke_identity, 1e15 + 0.5, pattern, 2, r);
    d.moveto({0, 0});
    d.lineto({1, 0});
    EXPECT_EQ(r.text(), "M0,0 L0.5,0");
}

namespace {

// Counts what it receives.
struct Counter final : QX::Path::Consumer {
    size_t moves = 0, lines = 0;
    void endpath() override {}
    void closepath() override {}
    void moveto(GX::Point) override { ++moves; }
    void lineto(GX::Point) override { ++lines; }
    void quadto(GX::Point, GX::Point) override { ++lines; }
    void cubeto(GX::Point, GX::Point, GX::Point) override { ++lines; }
};

} // namespace

// Dashing was bounded per element only: a path of many elements, each just under the
// bound, cost seconds for a few hundred bytes. The whole path now takes at most a fixed
// number of pattern steps; the elements past them are drawn solid.
TEST(Dasher, AWholePathTakesBoundedWork) {
    const double fine[2] = {0.001, 0.001};
    constexpr int elements = 100;
    // Each element alone needs 600,000 pattern steps.
    Counter counter;
    GX::dasher d(stroke_identity, 0, fine, 2, counter);
    d.moveto({0, 0});
    for (int i = 1; i <= elements; ++i) d.lineto({600.0 * i, 0});
    d.endpath();
    const size_t dashes = GX::dasher::max_pattern_steps / 2;
    EXPECT_GT(counter.moves, dashes / 2) << "the first elements are dashed";
    EXPECT_LE(counter.moves, dashes + elements);
    EXPECT_LE(counter.lines, dashes + elements);
    EXPECT_LT(d.pattern_steps_left(), 600000u) << "the budget was spent, then the rest drawn solid";

    // The same through a path: a stroke block of many such lines, then a bounds query. Four
    // hundred elements used to take minutes; the bounds are the solid stroke's.
    std::vector<qxtest::Element> path{{19, {1, 10, 0}, nullptr}, {0, {0, 0}}};
    const QXPathStrokeTransform dashed{kQXLineCapButt, kQXLineJoinMiter, 2, fine};
    path.front().info = &dashed;
    for (int i = 1; i <= 400; ++i) path.push_back({1, {600.0 * i, 0}});
    path.push_back({16, {}});
    qxtest::Owned stroked(qxtest::stored(path));
    const GXRect bounds = QXPathGetBoundingRect(stroked);
    EXPECT_NEAR(bounds.origin.x, 0, 1e-3);
    EXPECT_NEAR(bounds.width(), 240000, 1);
    EXPECT_NEAR(bounds.height(), 1, 1e-3);
}

// Stroked outlines filled with Cairo against cairo_stroke of the same path.
TEST(Stroker, OutlinesMatchCairoStrokes) {
    struct Case {
        const char* name;
        uint32_t cap, join;
        double width, miter;
        std::vector<double> dashes;
    } cases[] = {
        {"butt miter", 0, 0, 8, 10, {}},         {"round round", 1, 1, 8, 10, {}},
        {"square bevel", 2, 2, 8, 10, {}},       {"miter limit cuts", 0, 0, 8, 1.2, {}},
        {"dashed round", 1, 1, 6, 10, {20, 12}}, {"dashed butt", 0, 2, 5, 10, {9, 4, 2, 4}},
        {"dashed square", 2, 0, 4, 10, {7, 9}},
    };
    const cairo_line_cap_t caps[] = {CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_CAP_SQUARE};
    const cairo_line_join_t joins[] = {CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_ROUND, CAIRO_LINE_JOIN_BEVEL};
    // Dashed sources are open polylines: the dasher starts every subpath afresh and never
    // joins the dash that reaches a closing point to the one that left it, where Cairo does;
    // and along curves it places dashes by arc length, Cairo by its flattened chords, so
    // dash ends drift apart there (compared separately below).
    const auto open_source = [](QX::Path::Consumer& c) {
        c.moveto({20, 30});
        c.lineto({120, 40});
        c.lineto({70, 110});
        c.lineto({150, 170});
        c.lineto({170, 60});
        c.moveto({30, 150});
        c.lineto({60, 180});
        c.lineto({30, 185});
    };
    const auto closed_source = [](QX::Path::Consumer& c) {
        c.moveto({20, 30});
        c.lineto({120, 40});
        c.lineto({70, 110});
        c.cubeto({20, 160}, {150, 190}, {170, 120});
        c.quadto({190, 40}, {140, 20});
        c.moveto({30, 150});
        c.lineto({60, 180});
        c.lineto({30, 185});
        c.closepath();
    };
    for (const Case& c : cases) {
        const auto& source = c.dashes.empty() ? std::function<void(QX::Path::Consumer&)>(closed_source)
                                              : std::function<void(QX::Path::Consumer&)>(open_source);
        const qxtest::Mask ours = qxtest::render(200, 200, [&](cairo_t* cr) {
            qxtest::CairoSink sink(cr);
            GX::stroker stroker(stroke_identity, 0, c.width, c.cap, c.join, c.miter, sink);
            if (c.dashes.empty()) {
                source(stroker);
                stroker.endpath();
            } else {
                GX::dasher dasher(stroke_identity, 0, c.dashes.data(), c.dashes.size(), stroker);
                source(dasher);
                dasher.endpath();
            }
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
            cairo_fill(cr);
        });
        const qxtest::Mask theirs = qxtest::render(200, 200, [&](cairo_t* cr) {
            qxtest::CairoSink sink(cr);
            source(sink);
            cairo_set_line_width(cr, c.width);
            cairo_set_line_cap(cr, caps[c.cap]);
            cairo_set_line_join(cr, joins[c.join]);
            cairo_set_miter_limit(cr, c.miter);
            cairo_set_dash(cr, c.dashes.data(), static_cast<int>(c.dashes.size()), 0);
            cairo_stroke(cr);
        });
        const double area = qxtest::coverage(theirs);
        EXPECT_GT(area, 500) << c.name;
        // Within a small fraction of the stroked area: the curve offsets, arcs and Cairo's
        // own flattening differ by tolerances of a tenth of a unit.
        EXPECT_LT(qxtest::difference(ours, theirs), area * 0.01) << c.name;
    }
}

TEST(Stroker, DashesAlongCurvesStayCloseToCairo) {
    const GXAffineTransform stroke_identity;
    const std::vector<double> dashes = {9, 4, 2, 4};
    const auto source = [](QX::Path::Consumer& c) {
        c.moveto({70, 110});
        c.cubeto({20, 160}, {150, 190}, {170, 120});
        c.quadto({190, 40}, {140, 20});
    };
    const qxtest::Mask ours = qxtest::render(200, 200, [&](cairo_t* cr) {
        qxtest::CairoSink sink(cr);
        GX::stroker stroker(stroke_identity, 0, 5, 0, 2, 10, sink);
        GX::dasher dasher(stroke_identity, 0, dashes.data(), dashes.size(), stroker);
        source(dasher);
        dasher.endpath();
        cairo_fill(cr);
    });
    const qxtest::Mask theirs = qxtest::render(200, 200, [&](cairo_t* cr) {
        qxtest::CairoSink sink(cr);
        source(sink);
        cairo_set_line_width(cr, 5);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL);
        cairo_set_dash(cr, dashes.data(), 4, 0);
        cairo_stroke(cr);
    });
    // Both measure curves by chords, the dasher at a tolerance of half a unit and Cairo
    // finer, so the dash ends drift apart along the curve by a fraction of a unit each;
    // the inked area stays the same.
    EXPECT_LT(qxtest::difference(ours, theirs), qxtest::coverage(theirs) * 0.12);
    EXPECT_NEAR(qxtest::coverage(ours), qxtest::coverage(theirs), qxtest::coverage(theirs) * 0.02);
}

// Where the curve fitting and the joins meet their limits: joins at nearly straight angles,
// cusps and loops, segments too short to give a direction, and curves far smaller than the
// pen. Each outline, filled, covers what Cairo's stroke of the same path covers, within a
// percent and a half of the area; at a cusp the inner offset loops back on itself, and its
// nonzero fill leaves a notch there that the swept pen of Cairo fills, so three percent.
TEST(Stroker, OutlinesAtTheLimitsMatchCairoStrokes) {
    using Feed = std::function<void(QX::Path::Consumer&)>;
    // Two lines meeting at (100, 100), the second turned by angle (radians) from the first.
    const auto bend = [](double angle) {
        return Feed([angle](QX::Path::Consumer& c) {
            c.moveto({20, 100 + 80 * std::sin(angle / 2)});
            c.lineto({100, 100});
            c.lineto({100 + 80 * std::cos(angle), 100 + 80 * std::sin(angle) + 80 * std::sin(angle / 2)});
        });
    };
    const auto curve_bend = [](double angle) {
        return Feed([angle](QX::Path::Consumer& c) {
            c.moveto({20, 60});
            c.cubeto({60, 60}, {80, 100}, {100, 100});
            const double x = std::cos(angle), y = std::sin(angle);
            c.cubeto({100 + 20 * x, 100 + 20 * y}, {150, 140}, {180, 140});
        });
    };
    constexpr double usual = 0.015, at_a_cusp = 0.03;
    struct Case {
        const char* name;
        Feed feed;
        double tolerance = usual;
    } cases[] = {
        {"straight to 1e-9", bend(1e-9)},
        {"straight to 1e-4", bend(1e-4)},
        {"straight to 0.02", bend(0.02)},
        {"curves meeting nearly straight", curve_bend(1e-6)},
        {"cusp",
         [](QX::Path::Consumer& c) {
             c.moveto({30, 100});
             c.cubeto({170, 170}, {30, 170}, {170, 100});
         },
         at_a_cusp},
        {"loop",
         [](QX::Path::Consumer& c) {
             c.moveto({20, 150});
             c.cubeto({220, 20}, {-20, 20}, {180, 150});
         }},
        {"zero-length steps between lines",
         [](QX::Path::Consumer& c) {
             c.moveto({30, 30});
             c.lineto({100, 60});
             c.lineto({100, 60});
             c.cubeto({100, 60}, {100, 60}, {100, 60});
             c.lineto({160, 160});
         }},
        {"controls on the ends",
         [](QX::Path::Consumer& c) {
             c.moveto({30, 30});
             c.cubeto({30, 30}, {170, 170}, {170, 170});
             c.cubeto({170, 170}, {30, 170}, {30, 170});
         }},
        {"tiny curves inside a path",
         [](QX::Path::Consumer& c) {
             c.moveto({30, 100});
             c.lineto({100, 100});
             c.cubeto({100.001, 100.002}, {100.003, 100.001}, {100.004, 100});
             c.lineto({170, 100});
             c.cubeto({170.0005, 100.0001}, {170.0002, 100.0004}, {170, 100.0006});
             c.lineto({170, 170});
         }},
        {"closed around a cusp",
         [](QX::Path::Consumer& c) {
             c.moveto({40, 40});
             c.cubeto({180, 180}, {20, 180}, {160, 40});
             c.closepath();
         },
         at_a_cusp},
    };
    const cairo_line_cap_t caps[] = {CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_CAP_SQUARE};
    const cairo_line_join_t joins[] = {CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_ROUND, CAIRO_LINE_JOIN_BEVEL};
    for (const Case& c : cases) {
        for (uint32_t style = 0; style < 3; ++style) {
            const double width = 4 + 4 * style;
            const qxtest::Mask ours = qxtest::render(200, 200, [&](cairo_t* cr) {
                qxtest::CairoSink sink(cr);
                GX::stroker stroker(stroke_identity, 0, width, style, style, 10, sink);
                c.feed(stroker);
                stroker.endpath();
                cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
                cairo_fill(cr);
            });
            const qxtest::Mask theirs = qxtest::render(200, 200, [&](cairo_t* cr) {
                qxtest::CairoSink sink(cr);
                c.feed(sink);
                cairo_set_line_width(cr, width);
                cairo_set_line_cap(cr, caps[style]);
                cairo_set_line_join(cr, joins[style]);
                cairo_set_miter_limit(cr, 10);
                cairo_stroke(cr);
            });
            const double area = qxtest::coverage(theirs);
            EXPECT_GT(area, 300) << c.name << " style " << style;
            EXPECT_LT(qxtest::difference(ours, theirs), area * c.tolerance) << c.name << " style " << style;
        }
    }
}
