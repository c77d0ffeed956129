// Fills and strokes a few thousand random curved paths into a 1024 x 1024
// bitmap, once through GXContext and once straight through Cairo, and prints
// how much the drawing layer costs on top of Cairo.

#include <GXGraphics/GXContext.h>

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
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

void throughContext(benchmark::State& state) {
    const auto& all = shapes();
    auto context = GXContext::makeBitmap(side, side, GXColorSpace::sRGB());
    for (auto _ : state) {
        for (const Shape& shape : all) {
            context->setFillColor(GXColor::sRGB(shape.fill[0], shape.fill[1], shape.fill[2], shape.fill[3]));
            context->beginPath();
            context->addPath(shape.path);
            context->fillPath();
            context->setStrokeColor(GXColor::sRGB(shape.stroke[0], shape.stroke[1], shape.stroke[2], shape.stroke[3]));
            context->setLineWidth(shape.lineWidth);
            context->addPath(shape.path);
            context->strokePath();
        }
        benchmark::DoNotOptimize(context->data());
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
        case GXPathElementType::addQuadCurveToPoint: break;  // the shapes have none
        case GXPathElementType::closeSubpath: cairo_close_path(cr); break;
        }
    }
}

void directlyThroughCairo(benchmark::State& state) {
    const auto& all = shapes();
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> owner(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side), cairo_surface_destroy);
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> context(cairo_create(owner.get()), cairo_destroy);
    cairo_surface_t* surface = owner.get();
    cairo_t* cr = context.get();
    // The same y-up coordinates as the context.
    cairo_matrix_t flip;
    cairo_matrix_init(&flip, 1, 0, 0, -1, 0, side);
    cairo_set_matrix(cr, &flip);
    for (auto _ : state) {
        for (const Shape& shape : all) {
            cairo_set_source_rgba(cr, shape.fill[0], shape.fill[1], shape.fill[2], shape.fill[3]);
            cairo_new_path(cr);
            addToCairo(cr, shape.path);
            cairo_fill(cr);
            cairo_set_source_rgba(cr, shape.stroke[0], shape.stroke[1], shape.stroke[2], shape.stroke[3]);
            cairo_set_line_width(cr, shape.lineWidth);
            addToCairo(cr, shape.path);
            cairo_stroke(cr);
        }
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    }
}

BENCHMARK(throughContext)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(directlyThroughCairo)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Keeps each benchmark's time per iteration so the ratio can be printed.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_None) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration) times[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    shapes();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto context = reporter.times.find("throughContext");
    const auto cairo = reporter.times.find("directlyThroughCairo");
    if (context != reporter.times.end() && cairo != reporter.times.end() && cairo->second > 0) {
        const double ratio = context->second / cairo->second;
        std::printf("GXContext / Cairo: %.3f (overhead %+.1f%%)\n", ratio, (ratio - 1) * 100);
    }
    return 0;
}
