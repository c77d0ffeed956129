// Flattening for drawing: piece counts per curve, culling against the clip rectangle,
// bounds, and how far the flattened lines stray from the true curves.

#include "PathTestSupport.h"

#include "path/Flattener.h"
#include "path/Mapper.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

using QX::Point2f;
using QX::Rect;

namespace {

// Whole numbers print without decimals and a million as 1e+06, the spelling the expected strings
// below use.
std::string p2(Point2f p) { return qxtest::num(p.x) + "," + qxtest::num(p.y); }

// Records what the flattener hands on; cull_subpath and pop_back work on the record.
class Record final : public QX::Path::FlattenedConsumer {
public:
    struct Piece {
        std::string text;
        size_t subpath;
    };
    std::vector<Piece> pieces;
    // begin_subpath sets both: the running subpath number, and the index in pieces where the open
    // subpath begins, which is how far back a cull may cut.
    size_t subpath = 0, subpath_start = 0;
    // A test clears these to play a consumer that refuses; the flattener then has to live with the
    // pieces it already handed over.
    bool can_pop = true, can_cull = true;
    int culls_offered = 0;

    void begin_subpath() override {
        ++subpath;
        subpath_start = pieces.size();
    }
    bool cull_subpath() override {
        // Counted before the refusal, so a test sees the offer even when can_cull is off.
        ++culls_offered;
        if (!can_cull) return false;
        // Cuts back to the start of the open subpath only; pieces of earlier subpaths stay.
        pieces.resize(subpath_start);
        return true;
    }
    bool pop_back() override {
        if (!can_pop || pieces.empty()) return false;
        pieces.pop_back();
        return true;
    }
    void push_back(Point2f a, Point2f b) override { pieces.push_back({"L" + p2(a) + " " + p2(b), subpath}); }
    void push_back(Point2f a, Point2f c, Point2f b, uint32_t n) override {
        pieces.push_back({"Q" + p2(a) + " " + p2(c) + " " + p2(b) + " n" + std::to_string(n), subpath});
    }
    void push_back(Point2f a, Point2f c1, Point2f c2, Point2f b, uint32_t n) override {
        pieces.push_back({"C" + p2(a) + " " + p2(c1) + " " + p2(c2) + " " + p2(b) + " n" + std::to_string(n), subpath});
    }
    // Joins the pieces with " | ", in the order they arrived, so one string comparison checks
    // kinds, coordinates, counts and order together.
    std::string text() const {
        std::string out;
        for (const auto& p : pieces) out += (out.empty() ? "" : " | ") + p.text;
        return out;
    }
};

// With no clip edge to fall outside of, no piece merges or gets culled, and the tests see the
// plain flattening.
const Rect everything = QX::Path::Flattener::unbounded();

} // namespace

// The arched cubic shows how a count comes about. Both its second differences are 141.4 long, and
// the usual bound sqrt(6 * 141.4 / (8 * 0.25)) gives 20.6, rounded up to 21. For the huge cubic
// the same bound would ask for over 32,000 pieces, so 1024 is a ceiling, and there the tolerance
// no longer decides.
TEST(Flattener, PieceCountsPerCurve) {
    struct Case {
        const char* name;
        float tolerance;
        // Three points make a quadratic, four a cubic; the test body picks the call by this size.
        std::vector<GX::Point> points; // start, then control points and end
        const char* expected;
    } cases[] = {
        {"straight quadratic", 0.5f, {{0, 0}, {5, 0}, {10, 0}}, "Q0,0 5,0 10,0 n1"},
        {"quadratic 8 off its chord", 0.5f, {{0, 0}, {5, 8}, {10, 0}}, "Q0,0 5,8 10,0 n4"},
        {"arched cubic", 0.25f, {{0, 0}, {0, 100}, {100, 100}, {100, 0}}, "C0,0 0,100 100,100 100,0 n21"},
        {"huge cubic", 0.001f, {{0, 0}, {0, 1e6}, {1e6, 1e6}, {1e6, 0}}, "C0,0 0,1e+06 1e+06,1e+06 1e+06,0 n1024"},
        {"point cubic", 0.5f, {{3, 3}, {3, 3}, {3, 3}, {3, 3}}, ""},
        {"NaN cubic", 0.5f, {{0, 0}, {NAN, 0}, {1, 1}, {2, 0}}, ""},
    };
    for (const auto& c : cases) {
        Record record;
        QX::Path::Flattener flattener(record, c.tolerance, everything);
        flattener.moveto(c.points[0]);
        if (c.points.size() == 3) flattener.quadto(c.points[1], c.points[2]);
        else flattener.cubeto(c.points[1], c.points[2], c.points[3]);
        // Back to the start closes with a line, unless the curve came back already.
        if (c.points.front() != c.points.back()) record.can_pop = true;
        flattener.endpath();
        const std::string got = record.text();
        // Only the beginning is compared, because a closing line such as " | L10,0 0,0" follows
        // the curve in the record.
        EXPECT_EQ(got.substr(0, std::string(c.expected).size()), c.expected) << c.name;
    }
}

TEST(Flattener, LinesOutsideTheClipMergeAndSubpathsCull) {
    const Rect clip(0, 0, 100, 100);
    {
        // Three lines wholly left of the clip arrive as one line; the closing line inside
        // the clip arrives as it is.
        Record record;
        QX::Path::Flattener flattener(record, 0.5f, clip);
        // The first three lines stay at x below 0, so inside the clip only their net run from y 10
        // to y 40 can matter to the winding. That is why pop_back may take the previous line away
        // and a single longer one, from -10,10 to -30,40, replace it.
        flattener.moveto({-10, 10});
        flattener.lineto({-20, 20});
        flattener.lineto({-10, 30});
        flattener.lineto({-30, 40});
        flattener.lineto({50, 50});
        flattener.endpath();
        EXPECT_EQ(record.text(), "L-10,10 -30,40 | L-30,40 50,50 | L50,50 -10,10");
    }
    {
        // Without pop_back they stay apart: two lines and the closing one.
        Record record;
        record.can_pop = false;
        // The whole subpath lies left of the clip, so culling is refused too; an accepted cull
        // would empty the record and leave nothing to count.
        record.can_cull = false;
        QX::Path::Flattener flattener(record, 0.5f, clip);
        flattener.moveto({-10, 10});
        flattener.lineto({-20, 20});
        flattener.lineto({-10, 30});
        flattener.endpath();
        EXPECT_EQ(record.pieces.size(), 3u);
    }
    {
        // A closed subpath wholly outside is offered for culling and kept out of the bounds.
        Record record;
        QX::Path::Flattener flattener(record, 0.5f, clip);
        flattener.moveto({200, 200});
        flattener.lineto({300, 200});
        flattener.lineto({300, 300});
        flattener.closepath();
        // At least one, not exactly one: the number of offers for a subpath is left open.
        EXPECT_GE(record.culls_offered, 1);
        EXPECT_TRUE(record.pieces.empty());
        // Empty bounds are minimum +infinity and maximum -infinity, so the first point that counts
        // replaces both. Had the culled triangle counted, the maximum would be 300.
        EXPECT_TRUE(std::isinf(flattener.bounds_min().x) && flattener.bounds_min().x > 0);
        EXPECT_TRUE(std::isinf(flattener.bounds_max().x) && flattener.bounds_max().x < 0);
        flattener.moveto({10, 10});
        flattener.cubeto({10, 40}, {40, 40}, {40, 10});
        flattener.endpath();
        EXPECT_EQ(flattener.bounds_min(), (Point2f{10, 10}));
        // Here y = 10 + 90t(1 - t), which peaks at t = 1/2 with 10 + 22.5 = 32.5, while the
        // controls reach 40.
        EXPECT_NEAR(flattener.bounds_max().y, 32.5, 1e-4); // the cubic's true top, not its controls
    }
}

TEST(Flattener, MoveClosesTheOpenSubpathAndZeroLengthLinesVanish) {
    Record record;
    QX::Path::Flattener flattener(record, 0.5f, everything);
    flattener.moveto({0, 0});
    // A line to the current point hands on no piece, so the record begins with the line to 10,0.
    // The moveto to 5,5 then first brings the closing line back to 0,0.
    flattener.lineto({0, 0});
    flattener.lineto({10, 0});
    flattener.moveto({5, 5});
    flattener.lineto({6, 5});
    flattener.endpath();
    EXPECT_EQ(record.text(), "L0,0 10,0 | L10,0 0,0 | L5,5 6,5 | L6,5 5,5");
}

namespace {

// Evaluates each curve at its piece count and measures how far the lines stray from it.
class Deviation final : public QX::Path::FlattenedConsumer {
public:
    double largest = 0;
    // Straight lines count one each and a curve counts its n pieces, so this is the number of
    // lines that would be drawn.
    uint64_t lines = 0;
    void begin_subpath() override {}
    // Refusing both the cull and the pop keeps lines a plain sum; nothing counted has to be taken
    // back.
    bool cull_subpath() override { return false; }
    bool pop_back() override { return false; }
    void push_back(Point2f, Point2f) override { ++lines; }
    void push_back(Point2f a, Point2f c1, Point2f c2, Point2f b, uint32_t n) override {
        const GX::Cubic cubic({a.x, a.y}, {c1.x, c1.y}, {c2.x, c2.y}, {b.x, b.y});
        lines += n;
        for (uint32_t i = 0; i < n; ++i) {
            // The division is done in double; in integers every i / n below n would be 0. At i + 1
            // = n the parameter is exactly 1, the curve's end.
            const GX::Point p = cubic.evaluate(double(i) / n), q = cubic.evaluate(double(i + 1) / n);
            // k runs from 1 to 15 because 0 and 16 are the ends of the chord, where the distance
            // is 0. With n = 4, i = 1 and k = 8 the sample lies at 1.5 / 4 = 0.375.
            for (int k = 1; k < 16; ++k) {
                const GX::Point m = cubic.evaluate((i + k / 16.0) / n);
                largest = std::max(largest, distance_to_segment(m, p, q));
            }
        }
    }
    // Projects m onto the line through p and q and clamps to the segment: for p 0,0, q 10,0 and m
    // 13,4, t is 1.3, becomes 1, and the distance is 5 rather than 4. When p and q coincide, t is
    // 0 and the distance to p is returned, which avoids dividing by zero.
    static double distance_to_segment(GX::Point m, GX::Point p, GX::Point q) {
        const GX::Vector d = q - p;
        const double l2 = d.squared_length();
        double t = l2 > 0 ? ((m.x - p.x) * d.x + (m.y - p.y) * d.y) / l2 : 0;
        t = std::clamp(t, 0.0, 1.0);
        return (m - (p + d * t)).length();
    }
};

} // namespace

TEST(Flattener, RandomCurvesStayWithinTheToleranceWithCountsLikeCairos) {
    // The fixed seed repeats the same numbers on each run. The engine runs on through the three
    // tolerances, so each gets its own curves.
    std::mt19937 random(42);
    std::uniform_real_distribution<double> coordinate(0, 1024);
    // Nothing is painted; the small surface is there only because a Cairo context needs one.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 16, 16);
    cairo_t* cr = cairo_create(surface);
    for (double tolerance : {0.1, 0.25, 1.0}) {
        Deviation deviation;
        QX::Path::Flattener flattener(deviation, float(tolerance), everything);
        cairo_set_tolerance(cr, tolerance);
        // The context is shared by all tolerances, so the previous path must go or its lines would
        // be counted again.
        cairo_new_path(cr);
        for (int i = 0; i < 400; ++i) {
            GX::Point p[4];
            for (auto& q : p) q = {coordinate(random), coordinate(random)};
            flattener.moveto(p[0]);
            cairo_move_to(cr, p[0].x, p[0].y);
            if (i % 2) {
                flattener.cubeto(p[1], p[2], p[3]);
                cairo_curve_to(cr, p[1].x, p[1].y, p[2].x, p[2].y, p[3].x, p[3].y);
            } else {
                flattener.quadto(p[1], p[3]);
                // Cairo has only cubics, so the quadratic is raised to the identical cubic, each
                // control two thirds of the way to the quadratic's. In one coordinate, 0, 3, 6
                // gives the controls 2 and 4.
                const GX::Point c1 = p[0] + (p[1] - p[0]) * (2.0 / 3), c2 = p[3] + (p[1] - p[3]) * (2.0 / 3);
                cairo_curve_to(cr, c1.x, c1.y, c2.x, c2.y, p[3].x, p[3].y);
            }
        }
        // Closes the last subpath. The flattener adds a closing line for each of the 400 curves,
        // which Cairo's open path lacks, so the two counts are compared only within a broad range.
        flattener.endpath();
        cairo_path_t* flat = cairo_copy_path_flat(cr);
        uint64_t cairo_lines = 0;
        // Each element is a header followed by its points, and length counts the header too, so
        // adding it lands on the next header.
        for (int i = 0; i < flat->num_data; i += flat->data[i].header.length)
            cairo_lines += flat->data[i].header.type == CAIRO_PATH_LINE_TO;
        cairo_path_destroy(flat);
        // Within the tolerance (the single-precision input adds a little), and no finer
        // than Cairo's flattening needs.
        EXPECT_LE(deviation.largest, tolerance * 1.01) << tolerance;
        // With 10,000 lines from Cairo, anything above 2,500 and below 15,000 passes.
        EXPECT_LT(double(deviation.lines), cairo_lines * 1.5) << tolerance;
        EXPECT_GT(double(deviation.lines), cairo_lines * 0.25) << tolerance;
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
