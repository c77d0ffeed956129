// Fills and strokes a few thousand random curved paths with solid colours into a
// 1024 x 1024 bitmap, once through GXContext and once straight through Cairo, and
// prints the ratio of their CPU times (interleaved rounds after a warm-up). GXContext
// draws solid fills and strokes with its own scan converter and stroker, not through
// Cairo, so this compares two rasterisers of the same shapes, path set-up included,
// not the cost of a layer over Cairo.

#include <GXGraphics/GXContext.h>

#include <benchmark/benchmark.h>
#include <cairo.h>

#include "interleaved_ratio.h"

#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int side = 1024;
constexpr int pathCount = 3000;

struct Shape {
    GXPath path;
    double fill[4];
    double stroke[4];
    double lineWidth;
};

const std::vector<Shape>& shapes() {
    static const std::vector<Shape> all = [] {
        std::mt19937 random(20261213);
        std::uniform_real_distribution<double> unit(0, 1);
        std::vector<Shape> result;
        for (int i = 0; i < pathCount; ++i) {
            const GXPoint centre(unit(random) * side, unit(random) * side);
            const double radius = 10 + unit(random) * 60;
            auto around = [&] {
                return centre + GXPoint((unit(random) - 0.5) * 2 * radius, (unit(random) - 0.5) * 2 * radius);
            };
            GXMutablePath path;
            path.moveTo(around());
            const int segments = 3 + static_cast<int>(unit(random) * 4);
            for (int s = 0; s < segments; ++s) path.curveTo(around(), around(), around());
            path.closeSubpath();
            result.push_back({path.copy(),
                              {unit(random), unit(random), unit(random), 0.5 + unit(random) / 2},
                              {unit(random), unit(random), unit(random), 1},
                              0.5 + unit(random) * 3});
        }
        return result;
    }();
    return all;
}

// Draws every shape through the context.
void throughContext(GXContext* context) {
    for (const Shape& shape : shapes()) {
        context->setFillColor(GXColor::sRGB(shape.fill[0], shape.fill[1], shape.fill[2], shape.fill[3]));
        context->beginPath();
        context->addPath(shape.path);
        context->fillPath();
        context->setStrokeColor(GXColor::sRGB(shape.stroke[0], shape.stroke[1], shape.stroke[2], shape.stroke[3]));
        context->setLineWidth(shape.lineWidth);
        context->addPath(shape.path);
        context->strokePath();
    }
}

void addToCairo(cairo_t* cr, const GXPath& path) {
    for (const GXPathElement& e : path.elements()) {
        const auto& p = e.points;
        switch (e.type) {
        case GXPathElementType::moveToPoint: cairo_move_to(cr, p[0].x, p[0].y); break;
        case GXPathElementType::addLineToPoint: cairo_line_to(cr, p[0].x, p[0].y); break;
        case GXPathElementType::addCurveToPoint:
            cairo_curve_to(cr, p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y);
            break;
        case GXPathElementType::addQuadCurveToPoint: break; // the shapes have none
        case GXPathElementType::closeSubpath: cairo_close_path(cr); break;
        }
    }
}

// Draws every shape straight through Cairo, in the same y-up coordinates.
void directlyThroughCairo(cairo_t* cr) {
    for (const Shape& shape : shapes()) {
        cairo_set_source_rgba(cr, shape.fill[0], shape.fill[1], shape.fill[2], shape.fill[3]);
        cairo_new_path(cr);
        addToCairo(cr, shape.path);
        cairo_fill(cr);
        cairo_set_source_rgba(cr, shape.stroke[0], shape.stroke[1], shape.stroke[2], shape.stroke[3]);
        cairo_set_line_width(cr, shape.lineWidth);
        addToCairo(cr, shape.path);
        cairo_stroke(cr);
    }
}

} // namespace

//   bench_context_paths [rounds]
int main(int argc, char** argv) {
    shapes();
    auto context = GXContext::makeBitmap(side, side, GXColorSpace::sRGB());
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side), cairo_surface_destroy);
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()), cairo_destroy);
    cairo_matrix_t flip;
    cairo_matrix_init(&flip, 1, 0, 0, -1, 0, side);
    cairo_set_matrix(cr.get(), &flip);

    const bench::RatioSpread spread = bench::compare(
        [&] {
            throughContext(context.get());
            benchmark::DoNotOptimize(context->data());
        },
        [&] {
            directlyThroughCairo(cr.get());
            cairo_surface_flush(surface.get());
            benchmark::DoNotOptimize(cairo_image_surface_get_data(surface.get()));
        },
        bench::comparisonFromArguments(argc, argv));
    std::printf("%d paths filled and stroked into %d x %d\n", pathCount, side, side);
    bench::printSpread("GXContext / Cairo", spread);
    return 0;
}
