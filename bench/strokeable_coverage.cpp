// Draws dashed and joined strokes of random curved paths as strokeable-path coverage into
// a 1024 x 1024 mask on a 2-D context (the coverage's CPU drawing) and with Cairo's stroke
// into an A8 mask of the same size, interleaved, and prints the CPU-time ratio as min /
// median / max. A second comparison times the coverage's GPU form, the flattened and
// dashed line stream its stroke renderer would draw, against the same Cairo strokes.

#include "path/Mapper.h"
#include "path/Storage.h"

#include "coverage/StrokeCoverage.h"
#include "cpu/Context.h"
#include "gpu/Frame.h"
#include "stroke/StrokeDasher.h"

#include "interleaved_ratio.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <GXGraphics/GXContext.h>

#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr int size = 1024;
constexpr int path_count = 300;

// The same geometry is kept twice: path feeds the engine and points feeds Cairo. No destructor
// releases path, so main does that, and dashes must stay alive and unchanged while a stroke from
// stroke_of points into it.
struct Shape {
    QXPath path;
    std::vector<GX::Point> points; // start, then three per cubic
    bool closed;
    float width;
    std::vector<float> dashes;
    int style;
};

// The engine and Cairo tables must keep the same order, since one style indexes both. Style 5
// takes cap 5 % 3 = 2 (square) and join (5 / 3) % 3 = 1 (round), so nine consecutive styles cover
// each pairing once.
const QX::LineCap caps[] = {QX::LineCap::butt, QX::LineCap::round, QX::LineCap::square};
const QX::LineJoin joins[] = {QX::LineJoin::miter, QX::LineJoin::round, QX::LineJoin::bevel};
const cairo_line_cap_t cairo_caps[] = {CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_CAP_SQUARE};
const cairo_line_join_t cairo_joins[] = {CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_ROUND, CAIRO_LINE_JOIN_BEVEL};

std::vector<Shape> make_shapes() {
    // The fixed seed repeats the same shapes from run to run; adding or reordering a draw changes
    // the shapes that follow.
    std::mt19937 random(20261214);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<Shape> shapes;
    for (int i = 0; i < path_count; ++i) {
        const GX::Point centre{unit(random) * size, unit(random) * size};
        const double radius = 20 + unit(random) * 120;
        auto around = [&] {
            return GX::Point{centre.x + (unit(random) - 0.5) * 2 * radius,
                             centre.y + (unit(random) - 0.5) * 2 * radius};
        };
        // Braced initialisers are evaluated left to right, so the start, the closed flag and the
        // width draw their random numbers in a fixed order.
        Shape shape{{}, {around()}, unit(random) < 0.5, float(1 + unit(random) * 10), {}, i};
        // Two to five cubics: a draw of 0.6 gives 2 + int(2.4) = 4 segments, hence 12 controls and
        // 13 points with the start.
        const int segments = 2 + int(unit(random) * 4);
        for (int s = 0; s < 3 * segments; ++s) shape.points.push_back(around());
        const float on = float(2 + unit(random) * 20), off = float(2 + unit(random) * 12);
        shape.dashes = {on, off};
        auto* object = new QX::Path::Object;
        double v[8] = {shape.points[0].x, shape.points[0].y};
        object->storage().append_element(kQXPathElementMoveTo, v, nullptr);
        // Index 0 is the start, so cubics begin at 1. Seven points give p = 1 and 4, and p = 7
        // ends the loop.
        for (size_t p = 1; p + 2 < shape.points.size(); p += 3) {
            const double c[6] = {shape.points[p].x,     shape.points[p].y,     shape.points[p + 1].x,
                                 shape.points[p + 1].y, shape.points[p + 2].x, shape.points[p + 2].y};
            object->storage().append_element(kQXPathElementCubeTo, c, nullptr);
        }
        if (shape.closed) object->storage().append_element(kQXPathElementClose, v, nullptr);
        shape.path = QX::Path::make_path(object);
        shapes.push_back(std::move(shape));
    }
    return shapes;
}

// Borrows the dash array instead of copying it, so the shape must outlive the stroke. Miter limit
// and dash phase keep their defaults here, while the Cairo side sets 10 and 0 explicitly.
QX::Coverage::Stroke stroke_of(const Shape& shape) {
    QX::Coverage::Stroke stroke;
    stroke.set_path(shape.path);
    stroke.source.line_width = shape.width;
    stroke.source.dashes = shape.dashes.data();
    stroke.source.dash_count = shape.dashes.size();
    stroke.cap = caps[shape.style % 3];
    stroke.join = joins[(shape.style / 3) % 3];
    return stroke;
}

double draw_with_engine(::GXContext& bitmap, const std::vector<QX::Coverage::Stroke>& strokes) {
    QX::GXContext context(bitmap, QX::ColorSpace(), 1);
    QX::Fill::Color white;
    white.r = white.g = white.b = white.a = QX::half(1.0f);
    for (const auto& stroke : strokes) stroke.source.fill(stroke, context, white);
    // Flushing inside the timed call charges any deferred drawing to this side.
    bitmap.flush();
    // The byte only gives the benchmark a result to consume. Byte 512 of row 512 is the centre
    // pixel of the A8 mask, but belongs to pixel 128 in the 32-bit bitmap.
    return bitmap.data()[size / 2 * bitmap.bytesPerRow() + size / 2];
}

// Rebuilds each path from its points within the timed call, because cairo_stroke clears the
// current path. Cairo's default source is opaque black, whose alpha is what an A8 surface records.
double draw_with_cairo(cairo_t* cr, const std::vector<Shape>& shapes) {
    for (const auto& shape : shapes) {
        cairo_new_path(cr);
        cairo_move_to(cr, shape.points[0].x, shape.points[0].y);
        for (size_t p = 1; p + 2 < shape.points.size(); p += 3)
            cairo_curve_to(cr, shape.points[p].x, shape.points[p].y, shape.points[p + 1].x, shape.points[p + 1].y,
                           shape.points[p + 2].x, shape.points[p + 2].y);
        if (shape.closed) cairo_close_path(cr);
        cairo_set_line_width(cr, shape.width);
        cairo_set_line_cap(cr, cairo_caps[shape.style % 3]);
        cairo_set_line_join(cr, cairo_joins[(shape.style / 3) % 3]);
        cairo_set_miter_limit(cr, 10);
        const double dashes[2] = {shape.dashes[0], shape.dashes[1]};
        cairo_set_dash(cr, dashes, 2, 0);
        cairo_stroke(cr);
    }
    // Cairo requires a flush before the pixels of an image surface are read directly.
    cairo_surface_flush(cairo_get_target(cr));
    return cairo_image_surface_get_data(cairo_get_target(cr))[0];
}

// Counts what the GPU stroke renderer would receive.
struct LineCount final : QX::Stroke::LineConsumer<QX::Stroke::Point> {
    // Grows across repeated passes, as nothing resets it; moves, skips, tangents and closes add
    // nothing.
    uint64_t lines = 0;
    void closepath(QX::LineJoin) override {}
    void moveto(QX::Point2f, const QX::Stroke::Point&) override {}
    void lineto(QX::Point2f, const QX::Stroke::Point&, QX::LineJoin) override { ++lines; }
    void skipto(QX::Point2f, const QX::Stroke::Point&) override {}
    void tangent(QX::Point2f, QX::Stroke::Tangent) override {}
};

} // namespace

int main(int argc, char** argv) {
    const std::vector<Shape> shapes = make_shapes();
    std::vector<QX::Coverage::Stroke> strokes;
    // Strokes are prepared once, outside the timing, and point into shapes, which therefore stays
    // const and in scope until the comparisons end.
    for (const auto& shape : shapes) strokes.push_back(stroke_of(shape));
    const bench::Comparison settings = bench::comparisonFromArguments(argc, argv, {15, 0.2});
    std::printf("%d dashed and joined curved strokes into %d x %d masks (CPU time, interleaved)\n", path_count, size,
                size);

    cairo_surface_t* a8 = cairo_image_surface_create(CAIRO_FORMAT_A8, size, size);
    cairo_t* cr = cairo_create(a8);
    auto alpha = ::GXContext::makeAlphaBitmap(size, size);
    auto argb = ::GXContext::makeBitmap(size, size, GXColorSpace::sRGB());
    // Together the two calls map y to 1024 - y, so y = 100 lands at 924. Their order matters:
    // swapped, they would give -y - 1024, outside the mask. They are made once, as the transform
    // persists between rounds.
    alpha->scaleCTM(1, -1);
    alpha->translateCTM(0, -size);
    argb->scaleCTM(1, -1);
    argb->translateCTM(0, -size);

    bench::printSpread("coverage -> A8 mask",
                       bench::compare([&] { benchmark::DoNotOptimize(draw_with_engine(*alpha, strokes)); },
                                      [&] { benchmark::DoNotOptimize(draw_with_cairo(cr, shapes)); }, settings));
    bench::printSpread("coverage -> 32-bit bitmap",
                       bench::compare([&] { benchmark::DoNotOptimize(draw_with_engine(*argb, strokes)); },
                                      [&] { benchmark::DoNotOptimize(draw_with_cairo(cr, shapes)); }, settings));
    LineCount count;
    const QX::RenderParams params;
    bench::printSpread(
        "coverage -> GPU line stream",
        bench::compare(
            [&] {
                // This side generates lines without touching any pixels, while the Cairo side
                // still rasterises in full. The shared count keeps the generated lines in use.
                for (const auto& stroke : strokes)
                    stroke.generate(count, {0, 0}, params, QX::AffineTransform{}, QX::Rect(0, 0, size, size));
            },
            [&] { benchmark::DoNotOptimize(draw_with_cairo(cr, shapes)); }, settings));
    // The total covers all the passes made by the comparison, so it depends on the settings as
    // well as the shapes.
    std::printf("    (%llu lines generated in all)\n", (unsigned long long)count.lines);
    cairo_destroy(cr);
    cairo_surface_destroy(a8);
    // Balances the one path that make_shapes created per shape, and waits until the last
    // comparison has finished drawing from them.
    for (auto& shape : shapes) QXPathRelease(shape.path);
    return 0;
}
