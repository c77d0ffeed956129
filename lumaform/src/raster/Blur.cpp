// Box blurs with running sums: each pass costs the same whatever its radius.
// Three passes of a box approach a Gaussian closely enough that no seam shows.

#include "raster/Plane.h"

#include <algorithm>
#include <cmath>

#include "support/Parallel.h"

namespace lmf {

namespace {

// One box pass along a line of `count` samples spaced `stride` apart.
void boxLine(const float* source, float* target, std::size_t count, std::size_t stride, long radius,
             BlurEdge edge) {
    const long n = long(count);
    auto at = [&](long i) -> float {
        if (i < 0) return edge == BlurEdge::extend ? source[0] : 0.f;
        if (i >= n) return edge == BlurEdge::extend ? source[std::size_t(n - 1) * stride] : 0.f;
        return source[std::size_t(i) * stride];
    };
    const double scale = 1.0 / double(2 * radius + 1);
    double sum = 0;
    for (long i = -radius; i <= radius; ++i) sum += at(i);
    for (long i = 0; i < n; ++i) {
        target[std::size_t(i) * stride] = float(sum * scale);
        sum += at(i + radius + 1) - at(i - radius);
    }
}

void boxHorizontal(Plane& plane, long radius, BlurEdge edge) {
    parallelBands(plane.height, plane.width, [&](std::size_t begin, std::size_t end) {
        std::vector<float> row(plane.width);
        for (std::size_t y = begin; y < end; ++y) {
            float* line = plane.samples.data() + y * plane.width;
            std::copy(line, line + plane.width, row.begin());
            boxLine(row.data(), line, plane.width, 1, radius, edge);
        }
    });
}

void boxVertical(Plane& plane, long radius, BlurEdge edge) {
    parallelBands(plane.width, plane.height, [&](std::size_t begin, std::size_t end) {
        std::vector<float> column(plane.height);
        std::vector<float> result(plane.height);
        for (std::size_t x = begin; x < end; ++x) {
            for (std::size_t y = 0; y < plane.height; ++y) column[y] = plane.samples[y * plane.width + x];
            boxLine(column.data(), result.data(), plane.height, 1, radius, edge);
            for (std::size_t y = 0; y < plane.height; ++y) plane.samples[y * plane.width + x] = result[y];
        }
    });
}

} // namespace

void blur(Plane& plane, double radius, BlurEdge edge) {
    if (!(radius >= 0.5) || plane.samples.empty()) return;
    // Three boxes of radius r have the spread of a Gaussian of sigma = sqrt(r (r + 1)),
    // so a box of about radius / 2 per pass gives a blur of about the radius asked for.
    const long box = std::max(1L, std::lround(radius / 2));
    for (int pass = 0; pass < 3; ++pass) boxHorizontal(plane, box, edge);
    for (int pass = 0; pass < 3; ++pass) boxVertical(plane, box, edge);
}

Plane shifted(const Plane& plane, long dx, long dy) {
    Plane result(plane.width, plane.height);
    for (std::size_t y = 0; y < plane.height; ++y) {
        for (std::size_t x = 0; x < plane.width; ++x) {
            result.at(x, y) = plane.sample(long(x) - dx, long(y) - dy);
        }
    }
    return result;
}

} // namespace lmf
