// Flattens every path of the reference SVG corpus (scaled to 1024 pixels) into lines with
// the engine's flattener (curves evaluated at their piece counts into a point list, the
// paths walked through the path mapper) and with Cairo's cairo_copy_path_flat at the same
// tolerance, interleaved, and prints the CPU-time ratio as min / median / max, the line
// counts of both and the largest deviation of the engine's lines from the true curves.

#include "path/Flattener.h"
#include "path/Mapper.h"
#include "path/Storage.h"

#include "CorpusPaths.h"
#include "interleaved_ratio.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdio>
#include <vector>

namespace {

// Evaluates curves into points, as a drawing on the CPU would use them.
class Points final : public QX::Path::FlattenedConsumer {
public:
    // Holds the points of one path at a time: flatten_with_engine clears it before each path,
    // which keeps the capacity, so later paths mostly reuse memory already allocated.
    std::vector<QX::Point2f> points;
    uint64_t lines = 0;
    // Only ever grows, and flatten_with_engine does not reset it; main makes a new Points for each
    // tolerance so that the maximum starts from zero.
    double largest_deviation = 0;
    bool measure = false;

    void begin_subpath() override {}
    bool cull_subpath() override { return false; }
    bool pop_back() override { return false; }
    // Both ends are stored for every line, so a point shared by two consecutive lines appears
    // twice.
    void push_back(QX::Point2f a, QX::Point2f b) override {
        points.push_back(a);
        points.push_back(b);
        ++lines;
    }
    // Turns a curve into n lines. The iterator supplies only the n - 1 inner points; the end is
    // stored as given, so rounding built up by the steps cannot move it. With n = 4 that makes a,
    // three stepped points and b: five points, four lines.
    void push_back(QX::Point2f a, QX::Point2f c1, QX::Point2f c2, QX::Point2f b, uint32_t n) override {
        QX::CubicIterator<QX::Float2> it({a.x, a.y}, {c1.x, c1.y}, {c2.x, c2.y}, {b.x, b.y}, int(n));
        points.push_back(a);
        for (uint32_t i = 1; i < n; ++i) {
            it.step();
            points.push_back({it.point.x, it.point.y});
        }
        points.push_back(b);
        lines += n;
        if (measure) deviation(a, c1, c2, b, n);
    }

private:
    // Samples each of the n chords at seven inner parameters and keeps the largest distance to the
    // curve. With n = 4 and i = 1 the chord spans 0.25 to 0.5, and k = 4 tests 0.375. Chord ends
    // are evaluated afresh in double precision, not taken from the stored points.
    void deviation(QX::Point2f a, QX::Point2f c1, QX::Point2f c2, QX::Point2f b, uint32_t n) {
        const GX::Cubic cubic({a.x, a.y}, {c1.x, c1.y}, {c2.x, c2.y}, {b.x, b.y});
        for (uint32_t i = 0; i < n; ++i) {
            const GX::Point p = cubic.evaluate(double(i) / n), q = cubic.evaluate(double(i + 1) / n);
            const GX::Vector d = q - p;
            for (int k = 1; k < 8; ++k) {
                const GX::Point m = cubic.evaluate((i + k / 8.0) / n);
                const double l2 = d.squared_length();
                // Nearest place on the chord, clamped to its ends. For p = (0, 0), q = (4, 0) and
                // m = (1, 0.5), t is 4 / 16 = 0.25 and the distance 0.5. A chord of zero length
                // uses t = 0, the distance to p.
                const double t = l2 > 0 ? std::clamp(((m.x - p.x) * d.x + (m.y - p.y) * d.y) / l2, 0.0, 1.0) : 0;
                largest_deviation = std::max(largest_deviation, (m - (p + d * t)).length());
            }
        }
    }
};

// Any kind other than M, L or C becomes a close. The caller releases the returned path.
QXPath make_path(const bench::CommandList& list) {
    auto* object = new QX::Path::Object;
    for (const auto& c : list) {
        const uint32_t kind = c.kind == 'M'   ? kQXPathElementMoveTo
                              : c.kind == 'L' ? kQXPathElementLineTo
                              : c.kind == 'C' ? kQXPathElementCubeTo
                                              : kQXPathElementClose;
        object->storage().append_element(kind, c.v, nullptr);
    }
    return QX::Path::make_path(object);
}

uint64_t flatten_with_engine(const std::vector<QXPath>& paths, float tolerance, Points& out) {
    out.lines = 0;
    for (QXPath path : paths) {
        out.points.clear();
        QX::Path::Flattener flattener(out, tolerance, QX::Path::Flattener::unbounded());
        QX::Path::map(path, flattener, nullptr);
        // Keeps the compiler from dropping the stored points as unused work.
        benchmark::DoNotOptimize(out.points.data());
    }
    return out.lines;
}

// Rebuilds each path from its commands, so that construction is part of this side's time. The
// context keeps its identity matrix, so the tolerance is in the paths' own units.
uint64_t flatten_with_cairo(cairo_t* cr, const std::vector<bench::CommandList>& lists, double tolerance) {
    cairo_set_tolerance(cr, tolerance);
    uint64_t lines = 0;
    for (const auto& list : lists) {
        // cairo_copy_path_flat copies whatever path the context holds; without this, earlier lists
        // would be counted again.
        cairo_new_path(cr);
        for (const auto& c : list) {
            switch (c.kind) {
            case 'M': cairo_move_to(cr, c.v[0], c.v[1]); break;
            case 'L': cairo_line_to(cr, c.v[0], c.v[1]); break;
            case 'C': cairo_curve_to(cr, c.v[0], c.v[1], c.v[2], c.v[3], c.v[4], c.v[5]); break;
            default: cairo_close_path(cr); break;
            }
        }
        cairo_path_t* flat = cairo_copy_path_flat(cr);
        // header.length counts the header and its points, so adding it lands on the next header: a
        // line-to has length 2, a close 1. Both count as one line, a move-to as none.
        for (int i = 0; i < flat->num_data; i += flat->data[i].header.length)
            lines += flat->data[i].header.type == CAIRO_PATH_LINE_TO ||
                     flat->data[i].header.type == CAIRO_PATH_CLOSE_PATH;
        cairo_path_destroy(flat);
    }
    return lines;
}

} // namespace

int main(int argc, char** argv) {
    const auto lists = bench::corpus_paths(std::filesystem::path(FACETRY_SHARED_DIR) / "corpus/svg-reference");
    std::vector<QXPath> paths;
    for (const auto& list : lists) paths.push_back(make_path(list));
    // Nothing is drawn here; a Cairo context just needs a target surface.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1024, 1024);
    cairo_t* cr = cairo_create(surface);
    const bench::Comparison settings = bench::comparisonFromArguments(argc, argv, {15, 0.1});
    std::printf("%zu corpus paths at 1024 px (CPU time, interleaved)\n", paths.size());
    for (double tolerance : {0.1, 0.25, 1.0}) {
        Points points;
        points.measure = true;
        const uint64_t ours = flatten_with_engine(paths, float(tolerance), points);
        const double deviation = points.largest_deviation;
        // Switched off before the timed runs, which would otherwise include seven extra curve
        // evaluations per line.
        points.measure = false;
        const uint64_t theirs = flatten_with_cairo(cr, lists, tolerance);
        const auto spread = bench::compare([&] { flatten_with_engine(paths, float(tolerance), points); },
                                           [&] { flatten_with_cairo(cr, lists, tolerance); }, settings);
        char label[64];
        std::snprintf(label, sizeof label, "flatten, tolerance %.2f", tolerance);
        bench::printSpread(label, spread);
        std::printf("    lines: engine %llu, cairo %llu; engine's largest deviation %.4f px\n",
                    (unsigned long long)ours, (unsigned long long)theirs, deviation);
    }
    for (QXPath path : paths) QXPathRelease(path);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return 0;
}
