// GPU stroke lines: the flattener's event sequences (joins, dots, skips, tangents), the
// dasher's dashes, particle placement, and the bounds of custom strokes.

#include "PathCairoSupport.h"
#include "PathTestSupport.h"

#include "stroke/StrokeBounds.h"
#include "stroke/StrokeDasher.h"
#include "stroke/StrokeFlattener.h"
#include "stroke/StrokeParticles.h"
#include "stroke/StrokeSource.h"

#include <Vantrel/QXStroke.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

using QX::LineCap;
using QX::LineJoin;
using QX::Point2f;
using QX::Rect;
using namespace QX::Stroke;
using qxtest::num;

namespace {

// Three joins share one letter each; a value that is neither miter nor round prints as "b".
const char* join_letter(LineJoin j) { return j == LineJoin::miter ? "m" : j == LineJoin::round ? "r" : "b"; }
std::string line_p2(Point2f p) { return num(p.x) + "," + num(p.y); }

// Turns each consumer call into a short token, so a test can compare a whole call sequence, order
// included, as one string. M is a move, L a line with its join letter, K a skip, Z a close with
// its join, and T a tangent ending in "s" for a start or "e" for any other kind. The per-point
// attributes are dropped, so a wrong width or alpha does not show up here.
class Events final : public LineConsumer<Point> {
public:
    std::vector<std::string> ops;
    void closepath(LineJoin join) override { ops.push_back(std::string("Z") + join_letter(join)); }
    void moveto(Point2f p, const Point&) override { ops.push_back("M" + line_p2(p)); }
    void lineto(Point2f p, const Point&, LineJoin join) override {
        ops.push_back("L" + line_p2(p) + join_letter(join));
    }
    void skipto(Point2f p, const Point&) override { ops.push_back("K" + line_p2(p)); }
    void tangent(Point2f d, Tangent kind) override {
        ops.push_back("T" + line_p2(d) + (kind == Tangent::start ? "s" : "e"));
    }
    // The separator goes in only once there is text before it, so the result has no leading space
    // and no calls at all give an empty string.
    std::string text() const {
        std::string out;
        for (const auto& op : ops) out += (out.empty() ? "" : " ") + op;
        return out;
    }
};

// The size is the largest finite float and the origin is minus half of that, so origin plus size
// still comes out finite instead of overflowing to infinity.
const Rect unclipped(-1.7014117e38f, -1.7014117e38f, 3.4028235e38f, 3.4028235e38f);

// The elements' arguments are packed end to end with no offsets, so the reader finds its place
// only by knowing how many floats each kind takes. The two vectors must therefore be filled in the
// same order.
struct Stream {
    std::vector<QXStrokeElement> kinds;
    std::vector<float> args;
};

// A stroke object over a literal element stream.
class StreamStroke final : public QXStroke {
public:
    Stream stream;
    // Hands over the whole stream in one call, and makes no call for an empty stream.
    // QXStrokeAccumulator behaves the same way when it is empty.
    void applyFunction(QXStrokeApplyFunction function, void* info) const override {
        if (!stream.kinds.empty()) function(stream.kinds.size(), stream.kinds.data(), stream.args.data(), info);
    }
    int32_t strokeType() const override { return 0; }
    GXRect boundingRect() override { return {}; }
    float borderWidth() override { return 0; }
    int32_t lineCap() const override { return 0; }
    int32_t lineJoin() const override { return 0; }
    float miterLimit() const override { return 10; }
    float maxLineWidth() const override { return 1; }
    const std::optional<GXImage>& image() const override { return none; }
    float imageScale() const override { return 1; }
    uint64_t imageCount() const override { return 1; }
    bool rotatesImage() const override { return false; }
    int32_t blendMode() const override { return 0; }
    int64_t seed() const override { return 0; }
    // image() returns a reference, so the empty optional has to be a member: a temporary made in
    // the getter would dangle as soon as it returned.
    std::optional<GXImage> none;
};

// Drives the flattener from a compact path: 'M' and 'L' take two floats, 'C' takes six, 'Z' none.
// They are read without a length check, so a short vector reads past its end. Every point gets the
// same half width and an alpha of 1, while the flattener itself is given the full width: a half
// width of 2 is passed as 4.
std::string flatten(const std::vector<std::pair<char, std::vector<float>>>& path, LineCap cap, LineJoin join,
                    float miter_limit, float half_width = 2, const Rect& clip = unclipped) {
    Events events;
    QX::Stroke::Flattener<Point> flattener(events, clip, cap, join, miter_limit, 0.25f, 2 * half_width);
    const Point a{half_width, 1};
    for (const auto& [kind, v] : path) {
        switch (kind) {
        case 'M': flattener.moveto({v[0], v[1]}, a); break;
        case 'L': flattener.lineto({v[0], v[1]}, a); break;
        case 'C': flattener.cubeto({v[0], v[1]}, {v[2], v[3]}, {v[4], v[5]}, a); break;
        case 'Z': flattener.closepath(); break;
        }
    }
    // Needed before the text is read: an open subpath's end tangent cannot be sent earlier,
    // because until here another segment could still follow.
    flattener.endpath();
    return events.text();
}

} // namespace

// The letter on an L is the join at that line's end, so it depends on the next segment; an open
// path's last line gets "r". A right angle has a miter ratio of 1 / sin(45°), about 1.414: limit
// 10 keeps the "m", limit 1.2 turns it into "b". Tangents are not normalised: the straight cubic
// ends with (30,0) - (20,0) = 10,0, and the closed triangle with its closing edge, 0,-10.
TEST(StrokeFlattener, EventSequences) {
    struct Case {
        const char* name;
        std::vector<std::pair<char, std::vector<float>>> path;
        LineCap cap;
        LineJoin join;
        float miter_limit;
        float half_width;
        const char* expected;
    } cases[] = {
        // Dots of no direction stand upright, but for the inwards triangle's, which faces the
        // diagonal as the processor's stroker turns it.
        {"round dot", {{'M', {3, 4}}, {'L', {3, 4}}}, LineCap::round, LineJoin::miter, 10, 2, "M3,4 T1,0s L3,4r T1,0e"},
        {"square dot",
         {{'M', {3, 4}}, {'L', {3, 4}}},
         LineCap::square,
         LineJoin::miter,
         10,
         2,
         "M3,4 T1,0s L3,4r T1,0e"},
        {"inwards triangle dot after a close",
         {{'M', {3, 4}}, {'Z', {}}},
         LineCap::inwards_triangle,
         LineJoin::miter,
         10,
         2,
         "M3,4 Zr T1,1s L3,4r T1,1e"},
        {"butt dot draws nothing", {{'M', {3, 4}}, {'L', {3, 4}}}, LineCap::butt, LineJoin::miter, 10, 2, "M3,4"},
        {"outwards triangle dot draws nothing",
         {{'M', {3, 4}}, {'C', {3, 4, 3, 4, 3, 4}}},
         LineCap::outwards_triangle,
         LineJoin::miter,
         10,
         2,
         "M3,4"},
        {"right angle under limit 10",
         {{'M', {0, 0}}, {'L', {10, 0}}, {'L', {10, 10}}},
         LineCap::butt,
         LineJoin::miter,
         10,
         2,
         "M0,0 T10,0s L10,0m L10,10r T0,10e"},
        {"right angle under limit 1.2",
         {{'M', {0, 0}}, {'L', {10, 0}}, {'L', {10, 10}}},
         LineCap::butt,
         LineJoin::miter,
         1.2f,
         2,
         "M0,0 T10,0s L10,0b L10,10r T0,10e"},
        {"shallow corner",
         {{'M', {0, 0}}, {'L', {10, 0}}, {'L', {20, 1}}},
         LineCap::butt,
         LineJoin::miter,
         10,
         2,
         "M0,0 T10,0s L10,0r L20,1r T10,1e"},
        {"thin lines join round",
         {{'M', {0, 0}}, {'L', {10, 0}}, {'L', {10, 10}}},
         LineCap::butt,
         LineJoin::miter,
         10,
         0.2f,
         "M0,0 T10,0s L10,0r L10,10r T0,10e"},
        {"straight cubic is one line",
         {{'M', {0, 0}}, {'C', {10, 0, 20, 0, 30, 0}}},
         LineCap::butt,
         LineJoin::bevel,
         10,
         2,
         "M0,0 T10,0s L30,0r T10,0e"},
        {"closed triangle",
         {{'M', {0, 0}}, {'L', {10, 0}}, {'L', {0, 10}}, {'Z', {}}},
         LineCap::butt,
         LineJoin::miter,
         10,
         2,
         "M0,0 T10,0s L10,0m L0,10m L0,0m Zm T0,-10e"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(flatten(c.path, c.cap, c.join, c.miter_limit, c.half_width), c.expected) << c.name;
}

TEST(StrokeFlattener, CurvesCrossingTheClipSkipTheirHiddenRuns) {
    // A semicircle-like arch from (-50, 0) over to (50, 0), clipped to x >= 0: the hidden
    // first half becomes one skip and no start tangent is sent.
    const std::string text = flatten({{'M', {-50, 0}}, {'C', {-50, 60, 50, 60, 50, 0}}}, LineCap::butt, LineJoin::miter,
                                     10, 2, Rect(0, -100, 100, 200));
    EXPECT_EQ(text.find("Ts"), std::string::npos) << text;
    const size_t skip = text.find('K');
    // This must stop the test when no skip was found: npos + 1 wraps to 0, and the search for a
    // second K would then start from the beginning of the text.
    ASSERT_NE(skip, std::string::npos) << text;
    EXPECT_EQ(text.find('K', skip + 1), std::string::npos) << text;
    EXPECT_NE(text.find("L50,0r T"), std::string::npos) << text; // the last line, then its end tangent
    // Wholly outside: one skip for the whole curve.
    EXPECT_EQ(flatten({{'M', {-50, 0}}, {'C', {-50, 60, -10, 60, -10, 0}}}, LineCap::butt, LineJoin::miter, 10, 2,
                      Rect(0, -100, 100, 200)),
              "M-50,0 K-10,0");
}

TEST(StrokeFlattener, ElementStreamAttributesApplyFromTheNextElement) {
    StreamStroke stroke;
    // move, line, width 4, line, a kind past the table (no arguments), alpha 0.5, line.
    stroke.stream.kinds = {element_move, element_line, element_width, element_line, 200, element_alpha, element_line};
    // Split by element this is (0,0), (10,0), 4, (10,10), 0.5, (0,10), with nothing for kind 200.
    // If that kind consumed a float, it would swallow the 0.5, the alpha would read 0, and the
    // last line would run off the end of the array.
    stroke.stream.args = {0, 0, 10, 0, 4, 10, 10, 0.5f, 0, 10};
    // Records the position and attributes that arrive with each point. Closes, quadratics and
    // cubics are ignored because the stream above holds none.
    struct Widths final : PathConsumer<Point> {
        std::vector<std::string> seen;
        void endpath() override { seen.push_back("E"); }
        void closepath() override {}
        void moveto(Point2f p, const Point& a) override { seen.push_back("M" + line_p2(p) + "/" + num(a.half_width)); }
        void lineto(Point2f p, const Point& a) override {
            seen.push_back("L" + line_p2(p) + "/" + num(a.half_width) + "/" + num(a.alpha));
        }
        void quadto(Point2f, Point2f, const Point&) override {}
        void cubeto(Point2f, Point2f, Point2f, const Point&) override {}
    } widths;
    stroke_points(stroke, {1, 1}, widths);
    // The {1, 1} is added to every point. No width has been set when the first two points arrive,
    // so their half width is 0; the width of 4 then shows as 2 from the following line on. Alpha
    // starts at 1 and changes only for the last line.
    const std::vector<std::string> expected = {"M1,1/0", "L11,1/0/1", "L11,11/2/1", "L1,11/2/0.5", "E"};
    EXPECT_EQ(widths.seen, expected);
}

// ---- dashing ----

namespace {

// Runs horizontal lines, 10 apart in y, through one dasher. The pattern is passed by pointer, and
// the by-value parameter outlives the dasher that reads it. Nothing is called after the last
// lineto, so each dash has to be complete, end tangent included, by the time that call returns.
std::string dash_line(std::vector<float> pattern, float phase, float length, int subpaths = 1) {
    Events events;
    Dasher dasher(events, phase, pattern.size(), pattern.data(), unclipped);
    for (int s = 0; s < subpaths; ++s) {
        const float y = float(s) * 10;
        dasher.moveto({0, y}, Point{1, 1});
        dasher.lineto({length, y}, Point{1, 1}, LineJoin::round);
    }
    return events.text();
}

} // namespace

// A phase is a distance into the pattern. With {10, 10} the cycle is 20, so phase 15 starts 5 into
// the gap and the first dash begins at x = 5; phase -5 wraps to the same 15, and NaN acts as 0.
// Dashes of length 0 survive as dots at 0, 10 and 20. The tangents around each dash carry the
// whole line's vector, 35,0 for a line of 35, not the dash's own. The line of 200000 would need
// 10000 dashes and yields none.
TEST(StrokeDasher, DashesAlongALine) {
    struct Case {
        std::vector<float> pattern;
        float phase, length;
        const char* expected;
    } cases[] = {
        {{10, 10}, 0, 35, "T35,0s M0,0 L10,0r T35,0e T35,0s M20,0 L30,0r T35,0e"},
        {{10, 10}, 15, 40, "T40,0s M5,0 L15,0r T40,0e T40,0s M25,0 L35,0r T40,0e"},
        {{10, 10}, -5, 40, "T40,0s M5,0 L15,0r T40,0e T40,0s M25,0 L35,0r T40,0e"},
        {{10, 10}, NAN, 15, "T15,0s M0,0 L10,0r T15,0e"},
        {{0, 10}, 0, 25, "T25,0s M0,0 L0,0r T25,0e T25,0s M10,0 L10,0r T25,0e T25,0s M20,0 L20,0r T25,0e"},
        {{10, 10}, 0, 200000, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(dash_line(c.pattern, c.phase, c.length), c.expected) << c.phase;
    // Each subpath restarts the pattern at its phase.
    EXPECT_EQ(dash_line({10, 10}, 15, 10, 2), "T10,0s M5,0 L10,0r T10,0e T10,0s M5,10 L10,10r T10,0e");
}

// The two functions differ in strictness. prepare_pattern rewrites the array in place, turning -3
// into 3 and infinity into 0, and returns false when the pattern is empty or all zero.
// validate_pattern only answers: it accepts those empty and all-zero patterns, but refuses the
// infinite, NaN and odd-length ones, and {1, -1}.
TEST(StrokeDasher, PatternsArePreparedAndValidated) {
    float pattern[] = {-3, INFINITY};
    EXPECT_TRUE(Dasher::prepare_pattern(2, pattern));
    EXPECT_EQ(pattern[0], 3);
    EXPECT_EQ(pattern[1], 0);
    float zeros[] = {0, 0};
    EXPECT_FALSE(Dasher::prepare_pattern(2, zeros));
    EXPECT_FALSE(Dasher::prepare_pattern(0, zeros));

    struct Case {
        std::vector<float> pattern;
        bool valid;
    } cases[] = {{{0, -0.0f}, true},     {{}, true},         {{1, -1}, false},
                 {{1, INFINITY}, false}, {{1, 2, 3}, false}, {{NAN, 1}, false}};
    for (const auto& c : cases) EXPECT_EQ(Dasher::validate_pattern(c.pattern.size(), c.pattern.data()), c.valid);
}

TEST(StrokeDasherDeathTest, OddPatternsStopTheProcess) {
    float pattern[] = {1, 2, 3};
    // The same three entries merely make validate_pattern return false, whereas here they end the
    // process. EXPECT_DEATH runs the call in a child process, so the test program itself carries
    // on.
    EXPECT_DEATH(Dasher::prepare_pattern(3, pattern), "dash pattern counts must be even");
}

// ---- particles ----

namespace {

// The fields stand in the order of add_particle's parameters, because Collector fills them by
// position; position and axis share a type, so swapping them would still compile.
struct PlacedLine {
    Point2f position, axis;
    float alpha, stretch;
    uint64_t image;
};

class Collector final : public ParticleRenderer {
public:
    std::vector<PlacedLine> particles;
    void add_particle(Point2f position, Point2f axis, float alpha, float stretch, uint64_t image) override {
        particles.push_back({position, axis, alpha, stretch, image});
    }
};

} // namespace

TEST(StrokeParticles, SpacingPhaseAndSteps) {
    Collector collector;
    ParticleGenerator generator(collector, 1, unclipped, false, 0);
    Particle a;
    generator.moveto({0, 0}, a);
    generator.lineto({10, 0}, a, LineJoin::round);
    // The slots fall at x = 0 to 9. The end point gets no particle, as it is where the next line
    // starts; placing one there would double it at every joint. The assert also guards the
    // indexing in the loop below.
    ASSERT_EQ(collector.particles.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_FLOAT_EQ(collector.particles[i].position.x, float(i));
        EXPECT_EQ(collector.particles[i].axis, (Point2f{0, 1})); // not rotating: axis (0, scale)
        EXPECT_EQ(collector.particles[i].image, 0u);
    }
    EXPECT_EQ(generator.phase(), 0);
    // This half-unit line places one particle, at its start x = 10. The next slot would be at 11,
    // so 0.5 of the spacing is still to go when the line ends, which is why the next subpath's
    // first particle lands at 100.5.
    generator.lineto({10.5f, 0}, a, LineJoin::round);
    EXPECT_EQ(collector.particles.size(), 11u);
    EXPECT_FLOAT_EQ(generator.phase(), 0.5f);
    // The phase runs on into the next subpath; the jump does not count as distance.
    generator.moveto({100, 100}, a);
    generator.lineto({103, 100}, a, LineJoin::round);
    EXPECT_FLOAT_EQ(collector.particles[11].position.x, 100.5f);

    // A spacing below 1 counts as 1; a line of 4096 is stepped by 4 (1024 slots at most).
    Collector fine, long_line;
    Particle dense;
    dense.spacing = 0.25f;
    ParticleGenerator g1(fine, 1, unclipped, false, 0), g2(long_line, 1, unclipped, false, 0);
    g1.moveto({0, 0}, dense);
    g1.lineto({5, 0}, dense, LineJoin::round);
    // Taken literally, a spacing of 0.25 over a length of 5 would give 20 particles.
    EXPECT_EQ(fine.particles.size(), 5u);
    g2.moveto({0, 0}, a);
    g2.lineto({4096, 0}, a, LineJoin::round);
    ASSERT_EQ(long_line.particles.size(), 1024u);
    EXPECT_FLOAT_EQ(long_line.particles[1].position.x, 4);
}

TEST(StrokeParticles, JitterIsSeededPerSlotAndCulledSlotsStillAdvance) {
    Particle a;
    a.rotation_jitter = 1;
    a.alpha_jitter = 0.5f;
    // Builds a fresh generator each time with the same seed of 7, four images and rotation on, so
    // two runs can differ only through the clip.
    auto run = [&](const Rect& clip) {
        Collector collector;
        ParticleGenerator generator(collector, 4, clip, true, 7);
        generator.moveto({0, 0}, a);
        generator.lineto({20, 0}, a, LineJoin::round);
        return collector.particles;
    };
    // The clip begins at x = 9.5, so slots 0 to 9 are culled and the ten from 10 to 19 remain;
    // half[0] is therefore compared with all[10].
    const auto all = run(unclipped), half = run(Rect(9.5f, -1, 100, 2));
    ASSERT_EQ(all.size(), 20u);
    ASSERT_EQ(half.size(), 10u);
    for (size_t i = 0; i < half.size(); ++i) {
        // Slot 10 onwards gets the same random values whether or not earlier slots were culled.
        EXPECT_EQ(half[i].axis, all[i + 10].axis);
        EXPECT_EQ(half[i].alpha, all[i + 10].alpha);
        EXPECT_LT(all[i].image, 4u);
        // The jitter is the full width of the spread, centred on the particle's alpha: 0.5 allows
        // 0.25 either way.
        EXPECT_LE(std::fabs(all[i].alpha - 1), 0.25f);
    }
    // Hostile attributes end the walk instead of stepping backwards for ever.
    Particle hostile;
    hostile.spacing = NAN;
    Collector collector;
    ParticleGenerator generator(collector, 1, unclipped, false, 0);
    generator.moveto({0, 0}, hostile);
    Particle shrinking;
    shrinking.spacing = -1e9f;
    generator.lineto({1e6f, 0}, shrinking, LineJoin::round);
    // Only an upper limit is checked, since the exact number of particles does not matter here.
    // Reaching this line is itself part of the test: a walk that never ended would hang in lineto.
    EXPECT_LE(collector.particles.size(), 4096u);
}

// ---- bounds ----

TEST(StrokeBounds, CapsJoinsAndBorderWidths) {
    // With a width of 2 the half width is 1. A butt cap adds nothing along the line, so x runs
    // from 0 to 10, while square and round caps reach 1 further at both ends, giving -1 to 11. In
    // the right angle only the sides add width: x ends at 10 + 1 and y at 10, the butt end. The
    // border is the half width, times sqrt(2) in the rows with join 0.
    struct Case {
        int32_t cap, join;
        std::vector<std::pair<char, std::vector<float>>> path;
        GXRect expected;
        float border;
    } cases[] = {
        {kQXLineCapButt, 0, {{'M', {0, 0}}, {'L', {10, 0}}}, GXRect(0, -1, 10, 2), 1.4142135f},
        {kQXLineCapSquare, 1, {{'M', {0, 0}}, {'L', {10, 0}}}, GXRect(-1, -1, 12, 2), 1},
        {kQXLineCapRound, 2, {{'M', {0, 0}}, {'L', {10, 0}}}, GXRect(-1, -1, 12, 2), 1},
        // A right angle: the miter tip is not merged; the corner grows by the half width.
        {kQXLineCapButt, 0, {{'M', {0, 0}}, {'L', {10, 0}}, {'L', {10, 10}}}, GXRect(0, -1, 11, 11), 1.4142135f},
    };
    for (const auto& c : cases) {
        QXStrokeAccumulator stroke;
        stroke.setLineCap(c.cap);
        stroke.setLineJoin(c.join);
        const float width = 2;
        // The width goes in before the path, because an attribute applies only to the elements
        // after it.
        stroke.addElement(element_width, &width);
        for (const auto& [kind, v] : c.path) stroke.addElement(kind == 'M' ? element_move : element_line, v.data());
        const GXRect r = stroke.boundingRect();
        EXPECT_NEAR(r.origin.x, c.expected.origin.x, 1e-5);
        EXPECT_NEAR(r.origin.y, c.expected.origin.y, 1e-5);
        EXPECT_NEAR(r.size.width, c.expected.size.width, 1e-5);
        EXPECT_NEAR(r.size.height, c.expected.size.height, 1e-5);
        EXPECT_FLOAT_EQ(stroke.borderWidth(), c.border);
    }
}

// Draws the same random path with cairo and checks that each visibly covered pixel falls inside
// the computed bounds. Bounds that are too large still pass; only bounds that are too small fail.
// The fixed seed makes every run repeat the same trials.
TEST(StrokeBounds, ContainTheRasterisedStroke) {
    std::mt19937 random(7);
    // Leaves 40 pixels free on each side of the 256-pixel mask. The furthest reach is a miter tip,
    // at most 4 * 7 = 28 pixels from its corner, so no part of the stroke is cut off by the mask's
    // edge and left unchecked.
    std::uniform_real_distribution<float> coordinate(40, 216);
    const LineCap caps[] = {LineCap::butt, LineCap::round, LineCap::square};
    const LineJoin joins[] = {LineJoin::miter, LineJoin::round, LineJoin::bevel};
    const cairo_line_cap_t cairo_caps[] = {CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_CAP_SQUARE};
    const cairo_line_join_t cairo_joins[] = {CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_ROUND, CAIRO_LINE_JOIN_BEVEL};
    for (int trial = 0; trial < 30; ++trial) {
        std::vector<float> points;
        // Seven points: one for the move, one for the line, three for the cubic and two for the
        // quadratic.
        for (int i = 0; i < 14; ++i) points.push_back(coordinate(random));
        const float half = 1 + float(trial % 7);
        // The remainder picks the cap and the quotient the join, so 0 to 8 covers all nine pairs.
        // Nine is odd, so a pair that comes up again nine trials later switches between open and
        // closed, and each pair is tested both ways.
        const int style = trial % 9;
        LineBounds bounds(caps[style % 3], joins[style / 3], 16);
        bounds.moveto({points[0], points[1]}, half);
        bounds.lineto({points[2], points[3]}, half);
        bounds.cubeto({points[4], points[5]}, {points[6], points[7]}, {points[8], points[9]}, half);
        bounds.quadto({points[10], points[11]}, {points[12], points[13]}, half);
        if (trial % 2) bounds.closepath();
        bounds.endpath();
        const qxtest::Mask mask = qxtest::render(256, 256, [&](cairo_t* cr) {
            cairo_move_to(cr, points[0], points[1]);
            cairo_line_to(cr, points[2], points[3]);
            cairo_curve_to(cr, points[4], points[5], points[6], points[7], points[8], points[9]);
            // cairo has no quadratic call, so the curve is raised to the equivalent cubic: each
            // control point lies two thirds of the way from an end to the quadratic's control.
            // From 0 with the control at 30, the first one is at 20. The start is the cubic's end
            // point.
            const float x0 = points[8], y0 = points[9];
            cairo_curve_to(cr, x0 + 2.f / 3 * (points[10] - x0), y0 + 2.f / 3 * (points[11] - y0),
                           points[12] + 2.f / 3 * (points[10] - points[12]),
                           points[13] + 2.f / 3 * (points[11] - points[13]), points[12], points[13]);
            if (trial % 2) cairo_close_path(cr);
            // cairo takes the full line width, while LineBounds was given half of it.
            cairo_set_line_width(cr, 2 * half);
            cairo_set_line_cap(cr, cairo_caps[style % 3]);
            cairo_set_line_join(cr, cairo_joins[style / 3]);
            cairo_set_miter_limit(cr, 4);
            cairo_stroke(cr);
        });
        const Point2f lo = bounds.min(), hi = bounds.max();
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                // Very faint pixels are ignored. For the others, pixel x spans x to x + 1, so the
                // check below asks whether that square overlaps the bounds, not whether it lies
                // wholly inside them.
                if (mask.at(x, y) < 8) continue;
                // A pixel touched by antialiasing lies within one pixel of the stroke.
                ASSERT_TRUE(x + 1 >= lo.x && x <= hi.x && y + 1 >= lo.y && y <= hi.y)
                    << "trial " << trial << " pixel " << x << "," << y;
            }
    }
}

TEST(StrokeAccumulator, RecordsElementsAndCachesBounds) {
    QXStrokeAccumulator stroke;
    int calls = 0;
    // The callback is a plain function pointer, so the lambda cannot capture and the counter
    // travels through info.
    stroke.applyFunction([](uint64_t, const QXStrokeElement*, const float*, void* info) { ++*static_cast<int*>(info); },
                         &calls);
    EXPECT_EQ(calls, 0);
    const float five = 5, three = 3, point[] = {0, 0}, far[] = {100, 0};
    stroke.addElement(element_width, &five);
    stroke.addElement(element_width, &three);
    // The widest width so far is reported, not the latest, which is 3.
    EXPECT_EQ(stroke.maxLineWidth(), 5);
    stroke.addElement(element_close, nullptr);
    stroke.addElement(99, nullptr);
    stroke.addElement(element_move, point);
    stroke.addElement(element_line, point + 0);
    // Asking for the bounds fixes them: the line to (100, 0) added afterwards is recorded but does
    // not widen the rectangle. A caller has to add all its elements before the first request.
    const GXRect first = stroke.boundingRect();
    stroke.addElement(element_line, far);
    EXPECT_EQ(stroke.boundingRect(), first); // computed once
    uint64_t count = 0;
    stroke.applyFunction([](uint64_t n, const QXStrokeElement*, const float*,
                            void* info) { *static_cast<uint64_t*>(info) = n; },
                         &count);
    // Two widths, the close, the unknown kind 99, the move and two lines: every element is kept,
    // even the overridden width and the line of no length.
    EXPECT_EQ(count, 7u);
    stroke.commit();
    // A copy of a committed stroke starts out uncommitted. If it inherited the flag, the
    // addElement and setSeed calls below would end the process.
    QXStrokeAccumulator copy(stroke);
    EXPECT_FALSE(copy.committed());
    copy.addElement(element_line, far);
    copy.setSeed(3);
    EXPECT_EQ(copy.seed(), 3);
    // A particle stroke without an image has radius 0: default particles add no width.
    QXStrokeAccumulator particles;
    particles.setStrokeType(1);
    particles.addElement(element_move, point);
    particles.addElement(element_line, far);
    // Starts at a value the expected result cannot equal, so the check fails if the function
    // leaves the border unwritten.
    float border = -1;
    QXStrokeBoundingRect(&particles, &border);
    EXPECT_EQ(border, 0);
}

TEST(StrokeAccumulatorDeathTest, CommittedStrokesRefuseChanges) {
    QXStrokeAccumulator stroke;
    stroke.commit();
    const float width = 1;
    // Each death check runs in its own child process, so this stroke is still alive, and still
    // committed, for the second one.
    EXPECT_DEATH(stroke.addElement(element_width, &width), "already committed stroke");
    EXPECT_DEATH(stroke.setLineCap(2), "already committed stroke");
}

TEST(StrokeLines, DashedPathStrokeThroughTheEntryPoint) {
    qxtest::Owned path(QXPathMakeRect(GXRect(0, 0, 40, 20), nullptr));
    float pattern[] = {10, 10};
    ASSERT_TRUE(Dasher::prepare_pattern(2, pattern));
    Events events;
    flatten_points(path, QX::AffineTransform{}, events, unclipped, 2, LineCap::butt, LineJoin::miter, 10, 2, pattern, 0,
                   0.25f);
    int dashes = 0;
    for (const auto& op : events.ops) dashes += op[0] == 'M';
    // The perimeter is 2 * (40 + 20) = 120 and the cycle 20. Dashes start at 0, 20, 40, 60, 80 and
    // 100, and the corners at 40, 60 and 100 each coincide with a start, so no dash bends round a
    // corner. Each dash opens with one move, which is what the loop counts.
    EXPECT_EQ(dashes, 6); // 120 around: on for 10 of every 20
}
