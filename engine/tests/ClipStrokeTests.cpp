// Trimming stroke outlines by keyframed progress, joining figure pairs before trimming,
// and the clip-stroke block of the path mapper.

#include "PathTestSupport.h"

#include "path/ClipStroke.h"
#include "path/JoinStroke.h"
#include "path/Mapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using QX::LineCap;
using QX::Path::JoinStroke;
using QX::Path::ClipStroke::RecordedCap;

namespace {

// The area enclosed by what it receives, curves flattened finely.
class Area final : public QX::Path::Consumer {
public:
    double area = 0;
    int figures = 0;
    void endpath() override {}
    void closepath() override {
        add(start_);
        ++figures;
    }
    void moveto(GX::Point p) override { start_ = current_ = p; }
    void lineto(GX::Point p) override { add(p); }
    void quadto(GX::Point c, GX::Point p) override {
        cubeto(current_ + (c - current_) * (2.0 / 3), p + (c - p) * (2.0 / 3), p);
    }
    void cubeto(GX::Point c1, GX::Point c2, GX::Point p) override {
        const GX::Cubic cubic(current_, c1, c2, p);
        for (int i = 1; i <= 64; ++i) add(cubic.evaluate(i / 64.0));
    }

private:
    void add(GX::Point p) {
        area += (current_.x * p.y - p.x * current_.y) / 2;
        current_ = p;
    }
    GX::Point start_, current_;
};

// The outline of a stroke of width 2 along (0, 0) to (100, 0): a 204-long rectangle figure
// whose bottom edge runs from value 0 to 1 and whose top edge runs back.
void feed_outline(QX::Path::Consumer& c) {
    c.moveto({0, -1});
    c.lineto({100, -1});
    c.lineto({100, 1});
    c.lineto({0, 1});
    c.closepath();
    c.endpath();
}

const QXPathClipStrokeKeyframe outline_keyframes[] = {
    {0, 0, 0, 202.0f / 204},
    {0, 1, 100.0f / 204, 102.0f / 204},
};

double trimmed_area(float lo, float hi, LineCap cap, uint32_t flags = 0) {
    Area area;
    QX::Path::ClipStroke::Transform clip(area, flags, lo, hi, cap, outline_keyframes, 2, 0.01, nullptr, 0, nullptr);
    feed_outline(clip);
    return area.area;
}

} // namespace

TEST(ClipStroke, TrimmedAreaFollowsTheRange) {
    struct Case {
        float lo, hi;
        double area;
    } cases[] = {
        {0, 0.1f, 20},       {0, 0.25f, 50}, {0, 0.5f, 100},      {0, 0.75f, 150},
        {0.25f, 0.75f, 100}, {0.5f, 1, 100}, {0.75f, 0.25f, 100}, // the two range values in either order
    };
    for (const auto& c : cases)
        EXPECT_NEAR(std::fabs(trimmed_area(c.lo, c.hi, LineCap::butt)), c.area, 1e-3) << c.lo << " " << c.hi;
}

TEST(ClipStroke, TrimmedAreaGrowsMonotonicallyWithTheRange) {
    for (LineCap cap : {LineCap::butt, LineCap::round, LineCap::square}) {
        double previous = 0;
        for (int step = 1; step <= 20; ++step) {
            const double area = std::fabs(trimmed_area(0.1f, 0.1f + 0.04f * step, cap));
            EXPECT_GE(area, previous - 1e-6) << int(cap) << " step " << step;
            previous = area;
        }
    }
    // A round cap adds a half disc of radius 1 at each cut.
    EXPECT_NEAR(std::fabs(trimmed_area(0.25f, 0.75f, LineCap::round)), 100 + M_PI, 0.01);
    EXPECT_NEAR(std::fabs(trimmed_area(0.25f, 0.75f, LineCap::square)), 104, 1e-3);
}

TEST(ClipStroke, CapShapesComeFromTheOutline) {
    // Keyframes that may shape the caps: the head takes the outline's own start edge (the
    // stretch over the figure's end back to its start) and the tail its far edge, so the
    // trimmed outline ends square instead of round.
    const QXPathClipStrokeKeyframe shaping[] = {{2, 0, 0, 202.0f / 204}, {2, 1, 100.0f / 204, 102.0f / 204}};
    for (float hi : {0.3f, 0.6f, 0.9f}) {
        Area area;
        QX::Path::ClipStroke::Transform clip(area, 0, 0.1f, hi, LineCap::round, shaping, 2, 0.01, nullptr, 0, nullptr);
        feed_outline(clip);
        EXPECT_NEAR(std::fabs(area.area), 200 * (hi - 0.1f), 1e-3) << hi;
    }
}

TEST(ClipStroke, FullRangePassesThroughAndEmptyRangeDrawsNothing) {
    qxtest::Recorder direct, full, empty, inclusive;
    feed_outline(direct);
    {
        QX::Path::ClipStroke::Transform clip(full, 0, 0, 1, LineCap::butt, outline_keyframes, 2, 0.01, nullptr, 0,
                                             nullptr);
        EXPECT_TRUE(clip.pass_through());
        feed_outline(clip);
    }
    // The stage does not pass the end of the block on.
    direct.ops.pop_back();
    EXPECT_EQ(full.text(), direct.text());
    {
        QX::Path::ClipStroke::Transform clip(empty, 0, 0.4f, 0.4f, LineCap::butt, outline_keyframes, 2, 0.01, nullptr,
                                             0, nullptr);
        EXPECT_TRUE(clip.discards());
        feed_outline(clip);
    }
    EXPECT_TRUE(empty.ops.empty());
    {
        QX::Path::ClipStroke::Transform clip(inclusive, 4, 0.4f, 0.4f, LineCap::butt, outline_keyframes, 2, 0.01,
                                             nullptr, 0, nullptr);
        EXPECT_FALSE(clip.discards());
        feed_outline(clip);
    }
    EXPECT_FALSE(inclusive.ops.empty());
}

TEST(ClipStroke, FiguresWithoutKeyframesAreDrawnWholeOrDropped) {
    // Keyframes name figure 1 only; figure 0 has none.
    const QXPathClipStrokeKeyframe keyframes[] = {{0, 0, 1, 1.5f}, {0, 1, 1.25f, 1.75f}};
    auto run = [&](uint32_t flags) {
        qxtest::Recorder out;
        QX::Path::ClipStroke::Transform clip(out, flags, 0, 0.5f, LineCap::butt, keyframes, 2, 0.01, nullptr, 0,
                                             nullptr);
        clip.moveto({0, 0});
        clip.lineto({10, 0});
        clip.lineto({10, 10});
        clip.closepath();
        clip.endpath();
        return out.text();
    };
    EXPECT_EQ(run(0), "M0,0 L10,0 L10,10 L0,0 Z");
    EXPECT_EQ(run(16), "");
}

TEST(ClipStroke, EmptyFiguresUseUpAnIndex) {
    // Two closepaths in a row: the keyframes of figure 1 belong to the empty figure, and the
    // real figure (index 2) has none, so it is drawn whole.
    const QXPathClipStrokeKeyframe keyframes[] = {{0, 0, 1, 1.5f}, {0, 1, 1.25f, 1.75f}};
    qxtest::Recorder out;
    QX::Path::ClipStroke::Transform clip(out, 0, 0, 0.5f, LineCap::butt, keyframes, 2, 0.01, nullptr, 0, nullptr);
    clip.closepath();
    clip.closepath();
    clip.moveto({0, 0});
    clip.lineto({4, 0});
    clip.lineto({4, 4});
    clip.endpath();
    EXPECT_EQ(out.text(), "M0,0 L4,0 L4,4 L0,0 Z");
}

TEST(ClipStroke, StraightCapsAreRecordedPerIdentifier) {
    // Both keyframes ask for their caps to be recorded, under identifiers 7 and 9.
    QXPathClipStrokeKeyframe keyframes[] = {
        {(7u << 8) | 128u, 0, 0, 202.0f / 204},
        {(9u << 8) | 128u, 1, 100.0f / 204, 102.0f / 204},
    };
    QX::vector<RecordedCap> caps;
    Area area;
    QX::Path::ClipStroke::Transform clip(area, 8, 0.25f, 0.75f, LineCap::round, keyframes, 2, 0.01, nullptr, 0, &caps);
    feed_outline(clip);
    // Straight caps: no half discs.
    EXPECT_NEAR(std::fabs(area.area), 100, 1e-3);
    for (const auto& cap : caps) {
        EXPECT_TRUE(cap.identifier == 7 || cap.identifier == 9);
        EXPECT_NEAR(std::fabs(cap.start.y - cap.end.y), 2, 1e-6);
    }
}

TEST(ClipStroke, RangeBeyondTheKeyframesExtendsTheCap) {
    // hi 1.2 with a rate of 100 units per unit of value pushes the tail 20 past the end.
    const double extended = std::fabs(trimmed_area(0.5f, 1.2f, LineCap::butt));
    EXPECT_NEAR(extended, 100 + 40, 0.5);
    // Clamping (flag 2) keeps it at the stroke's end.
    EXPECT_NEAR(std::fabs(trimmed_area(0.5f, 1.2f, LineCap::butt, 2)), 100, 1e-3);
}

TEST(ClipStroke, LengthEstimatorAndAttachmentResolver) {
    QX::Path::ClipStroke::LengthEstimator estimator(outline_keyframes, 2, 0.01);
    feed_outline(estimator);
    EXPECT_NEAR(estimator.maximum, 100, 1e-3);
    EXPECT_NEAR(estimator.sum, 100, 1e-3);

    QX::Path::ClipStroke::AttachmentResolver resolver(outline_keyframes, 2, 0, 1, {100, 0}, 0.01);
    feed_outline(resolver);
    ASSERT_TRUE(resolver.found);
    EXPECT_EQ(resolver.keyframe_index, 1u);
    EXPECT_NEAR(resolver.start.x, 100, 1e-3);
    EXPECT_NEAR(resolver.start.y, -1, 1e-3);
    EXPECT_NEAR(resolver.end.y, 1, 1e-3);
}

TEST(ClipStroke, HostileKeyframesStayBounded) {
    // NaN and huge positions, keyframes all at one distance, and a zero-length figure.
    const QXPathClipStrokeKeyframe keyframes[] = {{0xffffffffu, NAN, NAN, 1e30f},
                                                  {8, 0.5f, 0, 0},
                                                  {1, INFINITY, 0.5f, 0.5f},
                                                  {0, 0, -5, 3e9f}};
    for (float hi : {0.3f, 1.0f, 7.0f}) {
        Area area;
        QX::Path::ClipStroke::Transform clip(area, 0, 0.1f, hi, LineCap::round, keyframes, 4, 0.01, nullptr, 0,
                                             nullptr);
        feed_outline(clip);
        clip.moveto({5, 5});
        clip.lineto({5, 5});
        clip.endpath();
        EXPECT_TRUE(std::isfinite(area.area) || std::isnan(area.area));
    }
}

// ---- joining ----

TEST(JoinStroke, OnlyNeighbouringFiguresJoinOnce) {
    struct Case {
        std::vector<QXPathClipStrokeKeyframe> keyframes;
        std::vector<std::pair<uint64_t, uint64_t>> joins;
    } cases[] = {
        {{{0, 0, 0.5f, 0.25f}}, {}},                               // same figure
        {{{0, 0, 1.5f, 3.25f}}, {}},                               // figures 1 and 3
        {{{0, 0, 0.5f, 1.25f}, {0, 0.5f, 1.5f, 2.25f}}, {{0, 1}}}, // (0, 1) then (1, 2)
        {{{0, 0, 3.5f, 2.25f}, {0, 1, 0.5f, 1.5f}}, {{0, 1}, {2, 3}}},
    };
    for (const auto& c : cases) {
        JoinStroke join(nullptr, 0, LineCap::butt, c.keyframes.data(), c.keyframes.size(), 0.01);
        std::vector<std::pair<uint64_t, uint64_t>> got(join.joins().begin(), join.joins().end());
        EXPECT_EQ(got, c.joins);
    }
}

namespace {

void two_sides_and_a_third(QX::Path::Consumer& c) {
    // Figure 0 and 1: the two sides of a stroke, each an out-and-back line; figure 2 alone.
    c.moveto({0, 0});
    c.lineto({10, 0});
    c.closepath();
    c.moveto({10, 2});
    c.lineto({0, 2});
    c.closepath();
    c.moveto({50, 50});
    c.lineto({60, 50});
    c.closepath();
}

} // namespace

TEST(JoinStroke, PairEmitsOneClosedFigureAndRenumbersTheRest) {
    const QXPathClipStrokeKeyframe keyframes[] = {{0, 0, 0.25f, 1.75f}, {0, 1, 0.5f, 1.5f}, {0, 0, 2, 2.5f}};
    qxtest::Recorder out;
    JoinStroke join(&out, 0, LineCap::butt, keyframes, 3, 0.01);
    join.moveto({0, 0});
    join.lineto({10, 0});
    join.closepath();
    EXPECT_TRUE(out.ops.empty()); // figure 0 waits for its partner
    two_sides_and_a_third(join);
    const auto& rewritten = join.output_keyframes();
    ASSERT_EQ(rewritten.size(), 3u);
    int moves = 0;
    for (const auto& op : out.ops) moves += op[0] == 'M';
    EXPECT_EQ(moves, 3); // the joined pair and figure 2 (renumbered 1), then the repeat of 0
    for (int i = 0; i < 2; ++i) {
        EXPECT_GE(rewritten[i].start, 0);
        EXPECT_LT(rewritten[i].start, 1);
        EXPECT_LT(rewritten[i].end, 1);
    }
    EXPECT_EQ(std::floor(rewritten[2].start), 1);
}

TEST(JoinStroke, JoinAtFractionZeroStillSplitsAndKeyframesFollowTheMergedFigure) {
    const QXPathClipStrokeKeyframe keyframes[] = {{0, 0, 0, 1}};
    auto feed = [](QX::Path::Consumer& c) {
        c.moveto({0, 0});
        c.lineto({10, 0});
        c.closepath();
        c.moveto({10, 2});
        c.lineto({0, 2});
        c.endpath();
    };
    // Without a consumer only the keyframes are rewritten.
    JoinStroke bare(nullptr, 0, LineCap::round, keyframes, 1, 0.01);
    feed(bare);
    ASSERT_EQ(bare.output_keyframes().size(), 1u);

    // With one, the rewritten positions name the same outline points on the merged figure.
    QX::Path::Subpath merged(0.001, LineCap::butt);
    struct Collect final : QX::Path::Consumer {
        QX::Path::Subpath& figure;
        explicit Collect(QX::Path::Subpath& f) : figure(f) {}
        void endpath() override {}
        void closepath() override {}
        void moveto(GX::Point p) override { figure.reset(p); }
        void lineto(GX::Point p) override { figure.add_lineto(p, INFINITY); }
        void quadto(GX::Point c, GX::Point p) override { figure.add_quadto(c, p, INFINITY); }
        void cubeto(GX::Point c1, GX::Point c2, GX::Point p) override { figure.add_cubeto(c1, c2, p, INFINITY); }
    } collect(merged);
    JoinStroke join(&collect, 0, LineCap::round, keyframes, 1, 0.001);
    feed(join);
    const auto& k = join.output_keyframes()[0];
    EXPECT_EQ(k.start, bare.output_keyframes()[0].start);
    const GX::Point start = merged.point_at(k.start), end = merged.point_at(k.end);
    // Split 0.001 into each figure: the held side starts the merged figure just after (0, 0).
    EXPECT_NEAR(start.x, 0.001, 0.01);
    EXPECT_NEAR(start.y, 0, 0.01);
    EXPECT_NEAR(end.x, 10, 0.05);
    EXPECT_NEAR(end.y, 2, 0.05);
}

TEST(ClipStroke, MapperBlocksTrimAndJoin) {
    // A clip-stroke block over the outline, trimmed to [0, 0.5] through the path mapper.
    QXPathClipStrokeTransform record{0, kQXLineCapButt, 2, outline_keyframes};
    qxtest::Owned path(qxtest::stored({
        {kQXPathElementPushClipStroke, {0.5}, &record},
        {kQXPathElementMoveTo, {0, -1}},
        {kQXPathElementLineTo, {100, -1}},
        {kQXPathElementLineTo, {100, 1}},
        {kQXPathElementLineTo, {0, 1}},
        {kQXPathElementClose, {}},
        {kQXPathElementPop, {}},
    }));
    Area area;
    QX::Path::map(path, area, nullptr);
    EXPECT_NEAR(std::fabs(area.area), 100, 1e-3);

    // Join-and-clip: the outline arrives as its two sides, joined before trimming.
    const QXPathClipStrokeKeyframe sides[] = {{0, 0, 0, 0.99f}, {0, 1, 0.49f, 1.5f}};
    QXPathClipStrokeTransform joined{kQXPathClipStrokeJoinAndClip, kQXLineCapButt, 2, sides};
    qxtest::Owned two(qxtest::stored({
        {kQXPathElementPushClipStroke, {1}, &joined},
        {kQXPathElementMoveTo, {0, -1}},
        {kQXPathElementLineTo, {100, -1}},
        {kQXPathElementClose, {}},
        {kQXPathElementMoveTo, {100, 1}},
        {kQXPathElementLineTo, {0, 1}},
        {kQXPathElementClose, {}},
        {kQXPathElementPop, {}},
    }));
    Area joined_area;
    QX::Path::map(two, joined_area, nullptr);
    EXPECT_EQ(joined_area.figures, 1);
}
