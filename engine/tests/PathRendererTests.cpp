// GPU path rendering through the recording frame and pass: segment buffer layouts, culling,
// the drawing method chosen for each rendering mode and area, and the paint's draw.

#include "PathTestSupport.h"
#include "RecordedPipelineStates.h"

#include "coverage/PathCoverage.h"
#include "coverage/PathRenderer.h"
#include "gpu/DrawFormats.h"
#include "gpu/Recording.h"

#include <gtest/gtest.h>

#include <cstring>

using QX::AffineTransform;
using QX::Point2f;
using QX::Rect;
using QX::Path::Accumulator;
using qxtest::Owned;

namespace {

// A pass on a frame on a device. Each is built from the one before, so the members must stay
// declared in this order. The tests below measure their segment data against the 4096 given to the
// frame.
struct RendererFixture {
    QX::Device device;
    QX::RecordingFrame frame{device, 0, 4096};
    QX::RecordingPass pass{frame};
    RendererFixture(int width = 256, int height = 256, QX::DepthStencilFormat stencil = QX::DepthStencilFormat::none) {
        pass.bounds = QX::Bounds(0, 0, width, height);
        pass.device_scale[0] = 2.0f / width;
        pass.device_scale[1] = 2.0f / height;
        pass.depth_stencil = stencil;
    }
};

// Reads slot i of 8 bytes as a point. Slot 0 of a line buffer holds its header, so the points
// start at slot 1. The bytes are copied out because the region is raw memory.
Point2f vertex(const QX::Path::Buffer& b, uint64_t i) {
    Point2f p;
    std::memcpy(&p, b.region.data() + 8 * i, 8);
    return p;
}
uint32_t word(const QX::Path::Buffer& b, uint64_t byte) {
    uint32_t w;
    std::memcpy(&w, b.region.data() + byte, 4);
    return w;
}

// The first point becomes the move and the rest become lines. The close element draws the last
// edge, so callers do not repeat the first point. The second figure is a fixed triangle, for the
// test that needs two figures in one buffer. The caller owns the returned path.
QXPath polygon_path(std::initializer_list<std::pair<double, double>> points, bool second_figure = false) {
    std::vector<qxtest::Element> elements;
    bool first = true;
    for (auto [x, y] : points) {
        elements.push_back({first ? uint32_t(kQXPathElementMoveTo) : uint32_t(kQXPathElementLineTo), {x, y}});
        first = false;
    }
    elements.push_back({kQXPathElementClose, {}});
    if (second_figure) {
        elements.push_back({kQXPathElementMoveTo, {100, 100}});
        elements.push_back({kQXPathElementLineTo, {120, 100}});
        elements.push_back({kQXPathElementLineTo, {120, 120}});
        elements.push_back({kQXPathElementClose, {}});
    }
    return qxtest::stored(elements);
}

} // namespace

TEST(PathRenderer, LinesFillLineBuffersWithSeparators) {
    RendererFixture f;
    Owned path(polygon_path({{10, 10}, {50, 10}, {50, 50}}, true));
    QX::Coverage::Path coverage(path, nullptr, 0, false, 0);
    QX::Path::ImmediateRenderer renderer(f.pass, AffineTransform{}, coverage);
    const auto& buffers = renderer.accumulator().buffers();
    ASSERT_EQ(buffers.size(), 1u);
    const QX::Path::Buffer& b = buffers[0];
    EXPECT_EQ(b.kind, QX::Path::Buffer::lines);
    // (10,10) (50,10) (50,50) (10,10) | separator | (100,100) (120,100) (120,120) (100,100)
    EXPECT_EQ(word(b, 0), 8u);
    // Nine points, separator included, make eight consecutive pairs, and that is the count: six
    // real edges and two pairs that touch the separator. The size adds the header slot: (1 + 9) *
    // 8 = 80 bytes.
    EXPECT_EQ(b.count, 8u);
    EXPECT_EQ(b.region.size, 10u * 8);
    EXPECT_EQ(vertex(b, 1), (Point2f{10, 10}));
    EXPECT_EQ(vertex(b, 4), (Point2f{10, 10}));
    EXPECT_TRUE(std::isinf(vertex(b, 5).x));
    EXPECT_EQ(vertex(b, 6), (Point2f{100, 100}));
    EXPECT_EQ(renderer.entry().bounds, Rect(10, 10, 110, 110));
}

TEST(PathRenderer, CurvesFillCurveBuffersOrBecomeLines) {
    RendererFixture f;
    Owned curved(qxtest::stored({{kQXPathElementMoveTo, {10, 10}},
                                 {kQXPathElementCubeTo, {10, 200, 200, 200, 200, 10}},
                                 {kQXPathElementClose, {}}}));
    QX::Coverage::Path coverage(curved, nullptr, 0, false, 0);
    QX::Path::ImmediateRenderer renderer(f.pass, AffineTransform{}, coverage);
    ASSERT_EQ(renderer.accumulator().buffers().size(), 1u);
    const QX::Path::Buffer& b = renderer.accumulator().buffers()[0];
    EXPECT_EQ(b.kind, QX::Path::Buffer::curves);
    // Start record, the cubic, the closing line as a one-piece cubic: header (records - 1, pieces).
    EXPECT_EQ(word(b, 0), 2u);
    EXPECT_EQ(word(b, 4), b.count);
    // The count is the cubic's pieces plus one for the closing line, so more than 10 means that
    // the cubic itself was cut into at least ten.
    EXPECT_GT(b.count, 10u);
    EXPECT_EQ(b.region.size, 3u * 32);

    // Curves that need one piece each come back as plain lines.
    Owned gentle(qxtest::stored({{kQXPathElementMoveTo, {10, 10}},
                                 {kQXPathElementQuadTo, {20, 10.1, 30, 10}},
                                 {kQXPathElementLineTo, {30, 30}},
                                 {kQXPathElementClose, {}}}));
    QX::Coverage::Path gentle_coverage(gentle, nullptr, 0, false, 0);
    QX::Path::ImmediateRenderer lines(f.pass, AffineTransform{}, gentle_coverage);
    ASSERT_EQ(lines.accumulator().buffers().size(), 1u);
    const QX::Path::Buffer& l = lines.accumulator().buffers()[0];
    EXPECT_EQ(l.kind, QX::Path::Buffer::lines);
    EXPECT_EQ(vertex(l, 1), (Point2f{10, 10}));
    // The quad's control point is 0.1 off the straight line between its ends, which bends the
    // curve by only 0.05. One piece is enough, so just its two end points are stored.
    EXPECT_EQ(vertex(l, 2), (Point2f{30, 10}));
    EXPECT_EQ(vertex(l, 3), (Point2f{30, 30}));
}

TEST(PathRenderer, SubpathsContinueIntoNewBuffersAndCullOnlyTheirOwn) {
    RendererFixture f;
    Owned path(polygon_path({{0, 0}}));
    QX::Coverage::Path coverage(path, nullptr, 0, false, 0);
    Accumulator accumulator(f.frame, 0.25f, Rect(0, 0, 100, 100), coverage);
    // 600 lines: more than one 4096-byte buffer holds, so the subpath spills over.
    accumulator.begin_subpath();
    // Each line starts where the one before it ended, so it adds a single 8-byte point: 600 * 8 =
    // 4800 bytes.
    for (int i = 0; i < 600; ++i) accumulator.push_back(Point2f{float(i), 0}, Point2f{float(i + 1), 0});
    ASSERT_GE(accumulator.buffers().size(), 2u);
    EXPECT_FALSE(accumulator.cull_subpath()); // begun in an earlier buffer: kept
    accumulator.commit_buffer_if_open();
    const QX::Path::Buffer& second = accumulator.buffers()[1];
    // The continuing subpath starts the new buffer with its current point.
    const Point2f first = vertex(second, 1);
    // Slot 1 holds a point on the line and not a separator, so the run of lines stays joined where
    // it crosses from one buffer to the next.
    EXPECT_EQ(first.y, 0);
    EXPECT_FALSE(std::isinf(first.x));
}

TEST(PathRenderer, DrawingMethodByModeAreaAndStencil) {
    // Programs are listed in draw order. The two fills with a stencil fall on either side of a
    // size limit: 200 by 100 uses 23, 24 and 25 for coverage, 100 by 163 only 25. Without a
    // stencil even 200 by 200 uses only 25. A distance amount of 0 takes the same route as a plain
    // fill.
    struct Case {
        const char* name;
        double w, h;
        uint8_t mode;
        float amount;
        uint8_t blend;
        QX::DepthStencilFormat stencil;
        std::vector<uint8_t> programs; // coverage draws, then the paint
    } cases[] = {
        {"large fill with stencil", 200, 100, 0, 0, 2, QX::DepthStencilFormat::stencil, {23, 24, 25, 18}},
        {"smaller fill with stencil", 100, 163, 0, 0, 2, QX::DepthStencilFormat::stencil, {25, 18}},
        {"fill without stencil", 200, 200, 0, 0, 2, QX::DepthStencilFormat::none, {25, 18}},
        {"aliased", 100, 100, 1, 0, 2, QX::DepthStencilFormat::stencil, {24, 18}},
        {"distance", 50, 50, 3, 4, 2, QX::DepthStencilFormat::none, {26, 24, 18}},
        {"distance of 0", 50, 50, 3, 0, 2, QX::DepthStencilFormat::none, {25, 18}},
    };
    for (const auto& c : cases) {
        // The rectangle's bounds grow by one pixel for antialiasing: subtract it back.
        RendererFixture f(512, 512, c.stencil);
        const double w = c.w - 1, h = c.h - 1;
        Owned path(polygon_path({{10, 10}, {10 + w, 10}, {10 + w, 10 + h}, {10, 10 + h}}));
        QX::Coverage::Path coverage(path, nullptr, c.amount, false, c.mode);
        QX::Path::ImmediateRenderer renderer(f.pass, AffineTransform{}, coverage);
        QX::Fill::Color red;
        red.r = red.a = QX::half(1.0f);
        red.g = red.b = QX::half(0.0f);
        renderer.renderer().render(red, false, c.blend);
        std::vector<uint8_t> programs;
        for (const auto& d : f.pass.draws) programs.push_back(d.program());
        EXPECT_EQ(programs, c.programs) << c.name;
        const auto& paint = f.pass.draws.back();
        EXPECT_EQ(paint.indices_per_instance, 4u);
        EXPECT_EQ((paint.state >> 32) & 63, c.blend);
        // The pass must end with its stencil mode reset, whichever mode the paint used, so that
        // later draws do not inherit it.
        EXPECT_EQ(f.pass.stencil_mode, QX::StencilMode::none);
        for (size_t i = 0; i + 1 < f.pass.draws.size(); ++i) {
            const auto& d = f.pass.draws[i];
            // A division rounded up by first adding the divisor less one. The divisor is 32 for
            // program 23, 21 for 24 and 13 otherwise. The sums are (1 + 31) / 32, (1 + 20) / 21
            // and (1 + 12) / 13, so one instance is expected each time.
            EXPECT_EQ(d.instances, (1u + (d.program() == 23   ? 31u
                                          : d.program() == 24 ? 20u
                                                              : 12u)) /
                                       (d.program() == 23   ? 32u
                                        : d.program() == 24 ? 21u
                                                            : 13u))
                << c.name;
            EXPECT_NE(d.segments.buffer, 0u);
            EXPECT_NE(d.parameters.buffer, 0u);
            EXPECT_TRUE(d.state & (1u << 6)); // a line buffer
        }
        qxtest::expect_recorded_pipelines(f.pass);
    }
}

TEST(PathRenderer, PaintStateAndBounds) {
    RendererFixture f(256, 256, QX::DepthStencilFormat::stencil);
    Owned path(polygon_path({{10, 10}, {60, 10}, {60, 40}}));
    QX::Coverage::Path coverage(path, nullptr, 0, true, 0);
    QX::Path::ImmediateRenderer renderer(f.pass, AffineTransform{}, coverage);
    renderer.renderer().render_coverage(0.5f, 2);
    const auto& paint = f.pass.draws.back();
    EXPECT_EQ(paint.program(), 17);
    EXPECT_EQ(paint.coverage_state(), 16u | 1u); // even-odd, filled
    EXPECT_EQ(paint.stencil_mode, QX::StencilMode::not_equal_clear);
    // The path covers 10 to 60 across and 10 to 40 down. One pixel added on each side gives 9 to
    // 61 and 9 to 41, which is 52 by 32.
    EXPECT_EQ(paint.bounds, QX::Bounds(9, 9, 52, 32));
    // The coverage paint's record: the plane of those bounds, then alpha 0.5 as a half.
    auto* buffer = f.frame.buffer(paint.parameters.buffer);
    ASSERT_NE(buffer, nullptr);
    QX::half alpha;
    // The alpha lies 28 bytes into this draw's own record, so the read starts from the draw's
    // parameter offset and not from the start of the buffer.
    std::memcpy(&alpha, buffer->contents() + paint.parameters.offset + 28, 2);
    EXPECT_EQ(float(alpha), 0.5f);
    qxtest::expect_recorded_pipelines(f.pass);

    // A blend that does not let outside pixels alone paints over the whole pass.
    RendererFixture g(256, 256);
    QX::Path::ImmediateRenderer clip_copy(g.pass, AffineTransform{}, coverage);
    clip_copy.renderer().render_coverage(1, 19);
    // With blend 2 the same path painted only 52 by 32 pixels. Blend 19 also changes pixels that
    // the path does not cover, so the paint has to span the full 256 by 256.
    EXPECT_EQ(g.pass.draws.back().bounds, QX::Bounds(0, 0, 256, 256));
    qxtest::expect_recorded_pipelines(g.pass);
}

TEST(PathRenderer, OutOfMemoryFramesStoreNothingFurther) {
    RendererFixture f;
    // Has to come before the renderer is made, because the constructor already fills the segment
    // buffers: `buffers()` is read straight after it, with no draw in between.
    f.frame.fail_allocations();
    Owned path(polygon_path({{10, 10}, {50, 10}, {50, 50}}));
    QX::Coverage::Path coverage(path, nullptr, 0, false, 0);
    QX::Path::ImmediateRenderer renderer(f.pass, AffineTransform{}, coverage);
    EXPECT_TRUE(renderer.accumulator().buffers().empty());
    renderer.renderer().render_coverage(1, 2);
    // The paint still goes ahead without parameters; nothing crashes.
    for (const auto& d : f.pass.draws) EXPECT_EQ(d.parameters.buffer, 0u);
    qxtest::expect_recorded_pipelines(f.pass);
}

TEST(PathRenderer, HostilePathsStayBounded) {
    RendererFixture f;
    // Mixes NaN, infinity, huge values and a quad whose control and end points coincide. The
    // number of pieces depends on a curve's shape, so such values must not lead to unlimited
    // output; the test allows 4096 bytes in all.
    Owned hostile(qxtest::stored({{kQXPathElementMoveTo, {NAN, 0}},
                                  {kQXPathElementCubeTo, {INFINITY, 1, 2, 3, 4, 5}},
                                  {kQXPathElementLineTo, {1e30, -1e30}},
                                  {kQXPathElementQuadTo, {0, 0, 0, 0}},
                                  {kQXPathElementClose, {}}}));
    QX::Coverage::Path coverage(hostile, nullptr, 0, false, 0);
    QX::Path::ImmediateRenderer renderer(f.pass, AffineTransform{}, coverage);
    renderer.renderer().render_coverage(1, 2);
    EXPECT_LE(f.frame.bytes_committed(), 4096u);
    qxtest::expect_recorded_pipelines(f.pass);
}
