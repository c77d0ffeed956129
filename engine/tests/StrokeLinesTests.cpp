// The points a line stroke hands the GPU's stroke programs: every segment is one instance
// over four points (the one before, its ends, the one after), so the records around each
// subpath decide where caps and joins are drawn. Dots, closed subpaths, breaks, the joins
// flag, the alpha flag and the bounds. Particles drawn a buffer at a time.

#include "base/Half.h"
#include "coverage/StrokeRenderer.h"
#include "gpu/Recording.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using QX::StrokeLinePoint;
using QX::StrokeLines;
using Point = QX::Stroke::Point;
using QX::Point2f;

std::vector<int> codes(const StrokeLines& lines) {
    std::vector<int> out;
    for (const StrokeLinePoint& p : lines.points()) out.push_back(p.code);
    return out;
}

Point2f at(const StrokeLinePoint& p) { return {p.x, p.y}; }

constexpr int tangent = StrokeLinePoint::tangent, round = StrokeLinePoint::round, miter = StrokeLinePoint::miter,
              no_join = StrokeLinePoint::no_join;

TEST(StrokeLinePoints, DotsAndOpenSubpathsEndBetweenTangentPoints) {
    StrokeLines lines(QX::AffineTransform::identity(), 10);
    const Point width{2, 1};
    // A dot: one segment of no length, between the tangent points its caps face along.
    lines.moveto({5, 5}, width);
    lines.tangent({1, 0}, QX::Stroke::Tangent::start);
    lines.lineto({5, 5}, width, QX::LineJoin::round);
    // An open polyline with a round corner.
    lines.moveto({10, 0}, width);
    lines.tangent({1, 0}, QX::Stroke::Tangent::start);
    lines.lineto({20, 0}, width, QX::LineJoin::round);
    lines.lineto({20, 10}, width, QX::LineJoin::round);
    lines.tangent({0, 1}, QX::Stroke::Tangent::end);
    lines.finish();
    EXPECT_EQ(codes(lines), (std::vector<int>{tangent, round, round, tangent, tangent, round, round, round, tangent}));
    EXPECT_EQ(at(lines.points()[0]), (Point2f{4, 5}));
    EXPECT_EQ(at(lines.points()[2]), (Point2f{5, 5}));
    EXPECT_EQ(at(lines.points()[8]), (Point2f{20, 11}));
    EXPECT_TRUE(lines.has_joins());
    EXPECT_FALSE(lines.varying_alpha());
    // Half width 2 reaches 2 * sqrt(2) around every point, tangent points aside.
    const QX::Rect bounds = lines.bounds();
    EXPECT_NEAR(bounds.origin.x, 5 - 2.828f, 1e-3);
    EXPECT_NEAR(bounds.origin.y, -2.828f, 1e-3);
    EXPECT_NEAR(bounds.origin.x + bounds.size.x, 20 + 2.828f, 1e-3);
    EXPECT_NEAR(bounds.origin.y + bounds.size.y, 10 + 2.828f, 1e-3);
}

TEST(StrokeLinePoints, AClosedSubpathJoinsItsStartAndHasNoCaps) {
    StrokeLines lines(QX::AffineTransform{2, 0, 0, 2, 0, 0}, 4);
    const Point width{1, 0.5f};
    lines.moveto({0, 0}, width);
    lines.tangent({1, 0}, QX::Stroke::Tangent::start);
    lines.lineto({10, 0}, width, QX::LineJoin::miter);
    lines.lineto({10, 10}, width, QX::LineJoin::miter);
    lines.lineto({0, 10}, width, QX::LineJoin::miter);
    lines.lineto({0, 0}, width, QX::LineJoin::miter);
    lines.closepath(QX::LineJoin::miter);
    // The point before the start is the last corner, the start takes the closing join and
    // the second point follows the end: four segments, each between two neighbours.
    EXPECT_EQ(codes(lines), (std::vector<int>{no_join, miter, miter, miter, miter, miter, no_join}));
    EXPECT_EQ(at(lines.points().front()), (Point2f{0, 10}));
    EXPECT_EQ(at(lines.points().back()), (Point2f{10, 0}));
    EXPECT_TRUE(lines.has_joins());
    EXPECT_TRUE(lines.varying_alpha());
    // A miter reaches the limit times further, in pixels of the scale.
    EXPECT_NEAR(lines.bounds().origin.x, -2 * 4 * 1.41421f, 1e-3);
}

TEST(StrokeLinePoints, ASkipBreaksTheLinesAndRepeatsNoPoint) {
    StrokeLines lines(QX::AffineTransform::identity(), 10);
    const Point width{1, 1};
    lines.moveto({0, 0}, width);
    lines.tangent({1, 0}, QX::Stroke::Tangent::start);
    lines.lineto({10, 0}, width, QX::LineJoin::round);
    lines.lineto({10, 0}, width, QX::LineJoin::round);
    lines.skipto({50, 0}, width);
    lines.lineto({60, 0}, width, QX::LineJoin::round);
    lines.finish();
    // The break has no width; the lines start again at the skip's end. No line turns.
    EXPECT_EQ(codes(lines), (std::vector<int>{tangent, round, round, no_join, round, round, tangent}));
    EXPECT_FALSE(lines.has_joins());
    EXPECT_EQ(lines.points()[3].half_width, 0);
    EXPECT_EQ(at(lines.points()[4]), (Point2f{50, 0}));
}

// Under a skew a pen's corner reaches further across than either axis's scale would say:
// the bounds take the lengths of the transform's rows (here sqrt(5) across and 1 down).
TEST(StrokeLinePoints, TheBoundsFollowTheTransformsRows) {
    StrokeLines lines(QX::AffineTransform{1, 0, 2, 1, 0, 0}, 10);
    lines.moveto({0, 0}, Point{1, 1});
    lines.tangent({0, 1}, QX::Stroke::Tangent::start);
    lines.lineto({0, 10}, Point{1, 1}, QX::LineJoin::round);
    lines.finish();
    // The ends land at pixels (0, 0) and (20, 10).
    const float across = std::sqrt(2.0f) * std::sqrt(5.0f), down = std::sqrt(2.0f);
    const QX::Rect bounds = lines.bounds();
    EXPECT_NEAR(bounds.origin.x, -across, 1e-3);
    EXPECT_NEAR(bounds.origin.y, -down, 1e-3);
    EXPECT_NEAR(bounds.origin.x + bounds.size.x, 20 + across, 1e-3);
    EXPECT_NEAR(bounds.origin.y + bounds.size.y, 10 + down, 1e-3);
}

// Particles are drawn a buffer of 4096 at a time, the later draws flagged once an alpha
// varies; particles that could not be drawn are left out, frames past the image's are its
// last; the bounds follow the transform's rows, which a skew lengthens.
TEST(StrokeParticleDraws, ParticlesDrawABufferAtATimeWithinTheirBounds) {
    QX::Device device;
    QX::RecordingFrame frame(device);
    QX::RecordingPass pass(frame);
    const QX::AffineTransform skew{2, 0, 1, 1, 0, 0};
    constexpr float radius = 3;
    uint64_t drawn = 0;
    QX::Rect bounds;
    {
        QX::StrokeParticles particles(pass, QX::Program::stroke_particles, skew, radius, 2);
        for (int i = 0; i < 5000; ++i) particles.add_particle({float(i % 100), float(i / 100)}, {0, 1}, 1, 1, 1);
        particles.add_particle({NAN, 0}, {0, 1}, 1, 1, 0);
        particles.add_particle({0, 0}, {0, 0}, 1, 1, 0);
        particles.add_particle({0, 0}, {0, 1}, 0, 1, 0);
        particles.add_particle({0, 0}, {1e6f, 0}, 1, 1, 0);
        particles.add_particle({3, 4}, {0, 2}, 0.5f, 3, 7);
        particles.flush();
        drawn = particles.drawn();
        bounds = particles.bounds();
    }
    EXPECT_EQ(drawn, 5001u);
    ASSERT_EQ(pass.draws.size(), 2u);
    constexpr uint32_t varying_alpha = 1u << 6;
    EXPECT_EQ(pass.draws[0].instances, 4096u);
    EXPECT_EQ(pass.draws[0].coverage_state() & varying_alpha, 0u);
    EXPECT_EQ(pass.draws[1].instances, 905u);
    EXPECT_EQ(pass.draws[1].coverage_state() & varying_alpha, varying_alpha);
    EXPECT_EQ(pass.draws[1].program(), QX::Program::stroke_particles);

    const QX::Binding& last = pass.draws[1].segments;
    ASSERT_EQ(last.size, 905 * sizeof(QX::StrokeParticle));
    QX::StrokeParticle record;
    std::memcpy(&record, frame.buffer(last.buffer)->contents() + last.offset + 904 * sizeof record, sizeof record);
    EXPECT_EQ(record.x, 3);
    EXPECT_EQ(record.y, 4);
    EXPECT_EQ(record.axis_x, QX::half(0.0f).bits);
    EXPECT_EQ(record.axis_y, QX::half(2.0f).bits);
    EXPECT_EQ(record.stretch, QX::half(3.0f).bits);
    EXPECT_EQ(record.alpha, QX::half(0.5f).bits);
    EXPECT_EQ(record.frame, 1u) << "frame 7 of 2 is the last";

    // A frame's corner lies up to sqrt(2) radii out, times the axis's length and the
    // stretch; in pixels, times the lengths of the rows (sqrt(5) across, 1 down). The
    // stretched particle at (3, 4), at pixel (10, 4), reaches furthest left and up; the
    // particle at (99, 49), at pixel (247, 49), furthest right and down.
    const float across = std::sqrt(5.0f) * radius * std::sqrt(2.0f), down = radius * std::sqrt(2.0f);
    EXPECT_NEAR(bounds.origin.x, 10 - 6 * across, 1e-3);
    EXPECT_NEAR(bounds.origin.y, 4 - 6 * down, 1e-3);
    EXPECT_NEAR(bounds.origin.x + bounds.size.x, 247 + across, 1e-3);
    EXPECT_NEAR(bounds.origin.y + bounds.size.y, 49 + down, 1e-3);
}

} // namespace
