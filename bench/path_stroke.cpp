// Strokes a few thousand random curved paths with the engine's stroker and with Cairo's,
// interleaving the two sides round by round, and prints the ratio of their CPU times as
// min / median / max. Both sides build the stroke's outline and take its extents: Cairo's
// stroke extents build the stroke's polygon at the context's tolerance (0.1), and the
// engine's side stores its outline in a path of its own (its curve offsets fitted to the
// same 0.1) and asks that path for its bounds. A third side runs the engine's stroker alone,
// its outline only counted, not stored or bounded: what the fitting costs by itself.

#include "path/Storage.h"
#include "path/Stroker.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <new>
#include <random>
#include <vector>

namespace {

constexpr int path_count = 3000;
constexpr int warm_up_rounds = 3;
constexpr int rounds = 15;

struct Shape {
    GX::Point start;
    std::vector<GX::Point> controls; // three per cubic
    bool closed;
    double width;
    int style; // which of the three caps and three joins both sides have (styles below)
};

// The caps and joins both strokers have, in the same order on each side.
const QXLineCap engine_caps[] = {kQXLineCapButt, kQXLineCapRound, kQXLineCapSquare};
const QXLineJoin engine_joins[] = {kQXLineJoinMiter, kQXLineJoinRound, kQXLineJoinBevel};
const cairo_line_cap_t cairo_caps[] = {CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_CAP_SQUARE};
const cairo_line_join_t cairo_joins[] = {CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_ROUND, CAIRO_LINE_JOIN_BEVEL};
int cap_of(int style) { return style % 3; }
int join_of(int style) { return (style / 3) % 3; }

std::vector<Shape> make_shapes() {
    std::mt19937 random(20261213);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<Shape> shapes;
    for (int i = 0; i < path_count; ++i) {
        const GX::Point centre{unit(random) * 1024, unit(random) * 1024};
        const double radius = 10 + unit(random) * 60;
        const auto around = [&] {
            return GX::Point{centre.x + (unit(random) - 0.5) * 2 * radius,
                             centre.y + (unit(random) - 0.5) * 2 * radius};
        };
        Shape shape{around(), {}, unit(random) < 0.5, 0.5 + unit(random) * 8, i};
        const int segments = 3 + static_cast<int>(unit(random) * 4);
        for (int s = 0; s < 3 * segments; ++s) shape.controls.push_back(around());
        shapes.push_back(std::move(shape));
    }
    return shapes;
}

double cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// Strokes one shape with the engine's stroker into the consumer.
void stroke_shape(const Shape& shape, QX::Path::Consumer& consumer) {
    const GXAffineTransform identity;
    GX::stroker stroker(identity, 0, shape.width, engine_caps[cap_of(shape.style)], engine_joins[join_of(shape.style)],
                        10, consumer);
    stroker.moveto(shape.start);
    for (size_t i = 0; i + 2 < shape.controls.size(); i += 3) {
        stroker.cubeto(shape.controls[i], shape.controls[i + 1], shape.controls[i + 2]);
    }
    if (shape.closed) stroker.closepath();
    stroker.endpath();
}

double stroke_with_engine(const std::vector<Shape>& shapes) {
    double checksum = 0;
    for (const Shape& shape : shapes) {
        // A path record as the engine's path objects have, its elements moving to the heap
        // once they outgrow it.
        alignas(8) unsigned char record[QX::Path::Object::capacity];
        auto* outline = new (record) QX::Path::Storage(sizeof record);
        QX::Path::Builder builder(*outline);
        stroke_shape(shape, builder);
        checksum += outline->bounding_rect().size.width;
        outline->~Storage();
    }
    return checksum;
}

// Takes the outline's points and keeps only a sum of them, so that none is left uncomputed.
class CountingConsumer final : public QX::Path::Consumer {
public:
    double sum = 0;
    void endpath() override {}
    void closepath() override {}
    void moveto(GX::Point p) override { sum += p.x; }
    void lineto(GX::Point p) override { sum += p.x; }
    void quadto(GX::Point, GX::Point p) override { sum += p.x; }
    void cubeto(GX::Point, GX::Point, GX::Point p) override { sum += p.x; }
};

double stroke_with_engine_alone(const std::vector<Shape>& shapes) {
    CountingConsumer counting;
    for (const Shape& shape : shapes) stroke_shape(shape, counting);
    return counting.sum;
}

double stroke_with_cairo(cairo_t* cr, const std::vector<Shape>& shapes) {
    double checksum = 0;
    for (const Shape& shape : shapes) {
        cairo_new_path(cr);
        cairo_move_to(cr, shape.start.x, shape.start.y);
        for (size_t i = 0; i + 2 < shape.controls.size(); i += 3) {
            const GX::Point* c = &shape.controls[i];
            cairo_curve_to(cr, c[0].x, c[0].y, c[1].x, c[1].y, c[2].x, c[2].y);
        }
        if (shape.closed) cairo_close_path(cr);
        cairo_set_line_width(cr, shape.width);
        cairo_set_line_cap(cr, cairo_caps[cap_of(shape.style)]);
        cairo_set_line_join(cr, cairo_joins[join_of(shape.style)]);
        cairo_set_miter_limit(cr, 10);
        double x0, y0, x1, y1;
        cairo_stroke_extents(cr, &x0, &y0, &x1, &y1);
        checksum += x1 - x0;
    }
    return checksum;
}

} // namespace

int main() {
    const std::vector<Shape> shapes = make_shapes();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1024, 1024);
    cairo_t* cr = cairo_create(surface);

    std::vector<double> ratios, alone_ratios, engine_times, alone_times, cairo_times;
    for (int round = 0; round < warm_up_rounds + rounds; ++round) {
        // Rotate which side goes first so none always meets a warmer cache.
        double times[3] = {};
        for (int turn = 0; turn < 3; ++turn) {
            const int side = (turn + round) % 3;
            const double start = cpu_seconds();
            benchmark::DoNotOptimize(side == 0   ? stroke_with_engine(shapes)
                                     : side == 1 ? stroke_with_engine_alone(shapes)
                                                 : stroke_with_cairo(cr, shapes));
            times[side] = cpu_seconds() - start;
        }
        if (round < warm_up_rounds) continue;
        engine_times.push_back(times[0]);
        alone_times.push_back(times[1]);
        cairo_times.push_back(times[2]);
        ratios.push_back(times[0] / times[2]);
        alone_ratios.push_back(times[1] / times[2]);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);

    const auto summary = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return std::array<double, 3>{v.front(), v[v.size() / 2], v.back()};
    };
    const auto e = summary(engine_times), a = summary(alone_times), c = summary(cairo_times);
    const auto r = summary(ratios), ra = summary(alone_ratios);
    std::printf("%d curved paths, %d rounds after %d warm-up rounds (CPU time)\n", path_count, rounds, warm_up_rounds);
    std::printf("engine stroke outline: min %.2f ms  median %.2f ms  max %.2f ms\n", e[0] * 1e3, e[1] * 1e3,
                e[2] * 1e3);
    std::printf("cairo stroke extents:  min %.2f ms  median %.2f ms  max %.2f ms\n", c[0] * 1e3, c[1] * 1e3,
                c[2] * 1e3);
    std::printf("engine stroker alone:  min %.2f ms  median %.2f ms  max %.2f ms\n", a[0] * 1e3, a[1] * 1e3,
                a[2] * 1e3);
    std::printf("engine / cairo ratio:  min %.3f  median %.3f  max %.3f\n", r[0], r[1], r[2]);
    std::printf("engine stroker alone / cairo ratio:  min %.3f  median %.3f  max %.3f\n", ra[0], ra[1], ra[2]);
    return 0;
}
