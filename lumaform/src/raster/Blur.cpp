// Box blurs with running sums: each pass costs the same whatever its radius.
// Three passes of a box approach a Gaussian closely enough that no seam shows.

#include "raster/Plane.h"

#include <algorithm>
#include <cmath>

#include "support/Parallel.h"

namespace lmf {

namespace {

// One box pass along a line of `count` samples spaced `stride` apart.
void boxLine(const float* source, float* target, std::size_t count, std::size_t stride, long radius, BlurEdge edge) {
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

// Row by row with one running sum per column, so every read runs along rows.
void boxVertical(Plane& plane, long radius, BlurEdge edge) {
    const std::vector<float> source = plane.samples;
    const long height = long(plane.height);
    const std::size_t width = plane.width;
    auto row = [&](long y) -> const float* {
        if (y < 0) return edge == BlurEdge::extend ? source.data() : nullptr;
        if (y >= height) return edge == BlurEdge::extend ? source.data() + std::size_t(height - 1) * width : nullptr;
        return source.data() + std::size_t(y) * width;
    };
    const double scale = 1.0 / double(2 * radius + 1);
    parallelBands(width, plane.height, [&](std::size_t begin, std::size_t end) {
        std::vector<double> sums(end - begin, 0.0);
        for (long i = -radius; i <= radius; ++i) {
            if (const float* r = row(i)) {
                for (std::size_t x = begin; x < end; ++x) sums[x - begin] += r[x];
            }
        }
        for (long y = 0; y < height; ++y) {
            float* out = plane.samples.data() + std::size_t(y) * width;
            const float* entering = row(y + radius + 1);
            const float* leaving = row(y - radius);
            for (std::size_t x = begin; x < end; ++x) {
                double& sum = sums[x - begin];
                out[x] = float(sum * scale);
                if (entering) sum += entering[x];
                if (leaving) sum -= leaving[x];
            }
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

Plane downsampled(const Plane& plane, std::size_t factor) {
    if (factor <= 1) return plane;
    const std::size_t width = (plane.width + factor - 1) / factor, height = (plane.height + factor - 1) / factor;
    Plane result(width, height);
    parallelBands(height, width * factor * factor, [&](std::size_t begin, std::size_t end) {
        for (std::size_t y = begin; y < end; ++y) {
            const std::size_t y0 = y * factor, y1 = std::min(plane.height, y0 + factor);
            for (std::size_t x = 0; x < width; ++x) {
                const std::size_t x0 = x * factor, x1 = std::min(plane.width, x0 + factor);
                float sum = 0;
                for (std::size_t sy = y0; sy < y1; ++sy) {
                    const float* row = plane.samples.data() + sy * plane.width;
                    for (std::size_t sx = x0; sx < x1; ++sx) sum += row[sx];
                }
                result.at(x, y) = sum / float((y1 - y0) * (x1 - x0));
            }
        }
    });
    return result;
}

UpsampledRows::UpsampledRows(std::size_t planeWidth, std::size_t factor, std::size_t begin, std::size_t end)
    : planeWidth_(planeWidth), factor_(std::max<std::size_t>(1, factor)), begin_(begin), end_(std::max(begin, end)) {
    if (factor_ <= 1 || planeWidth_ == 0) return;
    index_.resize(end_ - begin_);
    weight_.resize(end_ - begin_);
    for (std::size_t x = begin_; x < end_; ++x) {
        const float fx = (float(x) + 0.5f) / float(factor_) - 0.5f;
        const long ix = long(std::floor(fx));
        const std::size_t i = std::size_t(std::clamp(ix + 1, 0L, long(planeWidth_)));
        index_[x - begin_] = std::uint32_t(i);
        weight_[x - begin_] = fx - float(ix);
    }
    mixed_.assign(planeWidth_ + 2, 0.f);
}

void UpsampledRows::read(const Plane& plane, std::size_t y, BlurEdge edge, float* out, std::size_t from,
                         std::size_t to) const {
    from = std::max(from, begin_), to = std::min(to, end_);
    if (from >= to) return;
    if (factor_ <= 1 || planeWidth_ == 0) {
        const std::size_t end = std::min(to, plane.width);
        const float* row = plane.samples.data() + y * plane.width;
        for (std::size_t x = from; x < to; ++x) out[x - begin_] = x < end ? row[x] : 0.f;
        return;
    }
    const float fy = (float(y) + 0.5f) / float(factor_) - 0.5f;
    const long iy = long(std::floor(fy));
    const float ty = fy - float(iy);
    const bool extend = edge == BlurEdge::extend;
    auto rowAt = [&](long sy) -> const float* {
        if (extend) sy = std::clamp(sy, 0L, long(plane.height) - 1);
        if (sy < 0 || sy >= long(plane.height)) return nullptr;
        return plane.samples.data() + std::size_t(sy) * plane.width;
    };
    const float* top = rowAt(iy);
    const float* bottom = rowAt(iy + 1);
    // The two source rows mixed once over what the columns read (mixed[i] holds
    // sample i - 1; the first and last hold the edge), then read along x.
    float* mixed = mixed_.data();
    auto sample = [&](std::size_t i) {
        const float a = top ? top[i] : 0.f, b = bottom ? bottom[i] : 0.f;
        return a + (b - a) * ty;
    };
    const std::size_t firstMixed = std::max<std::size_t>(index_[from - begin_], 1);
    const std::size_t endMixed = std::min<std::size_t>(index_[to - 1 - begin_] + 2, planeWidth_ + 1);
    for (std::size_t i = firstMixed; i < endMixed; ++i) mixed[i] = sample(i - 1);
    mixed[0] = extend ? sample(0) : 0.f;
    mixed[planeWidth_ + 1] = extend ? sample(planeWidth_ - 1) : 0.f;
    for (std::size_t k = from - begin_; k < to - begin_; ++k) {
        const std::uint32_t i = index_[k];
        const float a = mixed[i], b = mixed[std::min<std::size_t>(i + 1, planeWidth_ + 1)];
        out[k] = a + (b - a) * weight_[k];
    }
}

void upsampledRow(const Plane& plane, std::size_t factor, std::size_t y, BlurEdge edge, float* row, std::size_t width) {
    UpsampledRows(plane.width, factor, 0, width).read(plane, y, edge, row);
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
