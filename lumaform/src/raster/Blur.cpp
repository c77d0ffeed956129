// Box blurs with running sums: each pass costs the same whatever its radius.
// Three passes of a box approach a Gaussian closely enough that no seam shows.

#include "raster/Plane.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <utility>

#include <DKFoundation/ParallelBands.h>

#include "raster/Lanes.h"
#include "raster/RowRuns.h"
#include <GXGraphicsInternal/EightLanes.h>

namespace lmf {

namespace {

// Vectors of running sums that boxHorizontal slides along the rows at once (see
// BlurSteps.h): each sum waits on its last addition, so sums side by side keep the
// processor busy.
constexpr std::size_t kSumChains = 4;

// A thread keeps its scratch copy of a band for the next vertical blur below this many
// samples, which the glass's small planes fit in; a larger copy comes from the kept
// pixel memory and goes back to it as soon as its band is done.
constexpr std::size_t kKeptBandSamples = KeptAllocator<float>::keptFrom / sizeof(float);

} // namespace

} // namespace lmf

#if defined(__SSE2__)
#define GX_LANE_STEPS "raster/BlurSteps.h"
#include <GXGraphicsInternal/EachLaneWidth.h>
#endif

namespace lmf {

namespace {

#if defined(__x86_64__)
// The steps four doubles wide, in functions of their own built for the processors
// that have 256-bit vectors and called only on them.
[[gnu::target("avx2")]] std::size_t slideRowsEight(const float* const* sources, float* const* targets, double* sums,
                                                   std::size_t from, std::size_t width, long radius, double scale) {
    return slideRowsTogether<lanes::Lanes8>(sources, targets, sums, from, width, radius, scale);
}
[[gnu::target("avx2")]] std::size_t slideColumnsEight(double* sums, float* out, const float* entering,
                                                      const float* leaving, std::size_t columns, double scale) {
    return slideColumnSums<lanes::Lanes8>(sums, out, entering, leaving, columns, scale);
}
#endif

// The arrays a band of a blur works in, kept by each thread for its next band: the
// glass blurs thousands of small planes, and arrays taken and given back for each
// would cost about as much as the sums. Each one is written before it is read, so one
// that grows again within what it holds is not filled with zeros first.
template <typename T>
using ScratchVector = std::vector<T, UnsetItemsAllocator<std::allocator, T>>;
struct BlurScratch {
    ScratchVector<float> rows, discarded;
    // Large enough for a picture's backdrop, so taken from and given back to the kept
    // pixel memory.
    UnsetKeptVector<float> band;
    ScratchVector<float*> targets;
    ScratchVector<const float*> sources;
    ScratchVector<double> sums;
};

BlurScratch& blurScratch() {
    thread_local BlurScratch scratch;
    return scratch;
}

// The rows boxHorizontal slides side by side: kSumChains vectors of sums wide, or
// four rows one sum each where there are no vectors.
std::size_t rowsAtOnce([[maybe_unused]] bool eight) {
#if defined(__x86_64__)
    if (eight) return kSumChains * lanes::Lanes8::doubleWidth;
#endif
#if defined(__SSE2__)
    return kSumChains * lanes::Lanes4::doubleWidth;
#else
    return 4;
#endif
}

// `passes` box passes along rows top ..< bottom, all of them over a few rows before the
// next few (rows do not read one another, so each comes out as after whole passes one
// by one, while it is still at hand). The rows are copied once, with radius + 1 samples
// of their edge (the edge sample, or nothing) on either side, so the sums read without
// testing where they are; each pass but the last writes the other of two such copies,
// and the last writes the plane.
void boxHorizontal(Plane& plane, long radius, BlurEdge leftEdge, BlurEdge rightEdge, std::size_t top,
                   std::size_t bottom, int passes) {
    const std::size_t width = plane.width;
    const std::size_t pad = std::size_t(radius) + 1;
    const std::size_t padded = width + 2 * pad;
    const double scale = 1.0 / double(2 * radius + 1);
#if defined(__x86_64__)
    const bool eight = gxpixel::eightLanesInUse();
#else
    const bool eight = false;
#endif
    // Decided once with the steps below, so that both take the same rows.
    const std::size_t together = rowsAtOnce(eight);
    dk::parallelBands(bottom - top, width, [&](std::size_t first, std::size_t last) {
        const std::size_t begin = top + first, end = top + last;
        BlurScratch& scratch = blurScratch();
        ScratchVector<float>& rows = scratch.rows;
        rows.resize(2 * together * padded);
        // Where the rows of a group short of `together` write in the last pass: nowhere
        // that counts.
        ScratchVector<float>& discarded = scratch.discarded;
        discarded.resize(width);
        ScratchVector<float*>& targets = scratch.targets;
        targets.resize(together);
        ScratchVector<const float*>& sources = scratch.sources;
        sources.resize(together);
        ScratchVector<double>& sums = scratch.sums;
        sums.resize(together);
        for (std::size_t y = begin; y < end; y += together) {
            const std::size_t count = std::min(together, end - y);
            // The rows of the pass to come, as read, and of the other copy.
            float* reading = rows.data();
            float* other = rows.data() + together * padded;
            for (std::size_t k = 0; k < together; ++k) {
                // Beyond an edge that does not repeat the pads hold zeros in both copies,
                // whatever a pass writes.
                for (float* both : {reading + k * padded, other + k * padded}) {
                    if (leftEdge != BlurEdge::extend) std::fill(both, both + pad, 0.f);
                    if (rightEdge != BlurEdge::extend) std::fill(both + pad + width, both + padded, 0.f);
                }
                float* copy = reading + k * padded + pad;
                if (k >= count) {
                    std::fill(copy, copy + width, 0.f);
                } else {
                    const float* line = plane.samples.data() + (y + k) * width;
                    std::copy(line, line + width, copy);
                }
            }
            for (int pass = 0; pass < passes; ++pass) {
                const bool lastPass = pass + 1 == passes;
                // The columns before the first that may hold anything in any of the rows
                // read only zeros, and their sums stay zero: the pass starts where the
                // first such column comes within its reach, with the sums it would have
                // had, and leaves the columns before as they are. After the last, the
                // sums can keep what rounding left of them, so every column there is written.
                long holding = long(width);
                for (std::size_t k = 0; k < count; ++k) {
                    holding = std::min(holding, long(endOfZeros(reading + k * padded + pad, 0, std::size_t(holding))));
                }
                const long start = holding > radius + 1 ? holding - radius - 1 : 0;
                for (std::size_t k = 0; k < together; ++k) {
                    float* copy = reading + k * padded;
                    float* line = copy + pad;
                    sources[k] = line;
                    if (leftEdge == BlurEdge::extend) std::fill(copy, line, line[0]);
                    if (rightEdge == BlurEdge::extend) std::fill(line + width, copy + padded, line[width - 1]);
                    if (!lastPass) targets[k] = other + k * padded + pad;
                    else targets[k] = k < count ? plane.samples.data() + (y + k) * width : discarded.data();
                    std::copy(line, line + start, targets[k]);
                    // Past the first column, the samples around `start` lie before
                    // `holding`: zeros (the pads too), whose sum is zero; so are the pads
                    // of an edge that does not repeat.
                    double sum = 0;
                    const long from = leftEdge == BlurEdge::extend ? start - radius : std::max(0L, start - radius);
                    for (long i = from; start == 0 && i <= start + radius; ++i) sum += sources[k][i];
                    sums[k] = sum;
                }
                std::size_t x = std::size_t(start);
#if defined(__x86_64__)
                if (eight) x = slideRowsEight(sources.data(), targets.data(), sums.data(), x, width, radius, scale);
                else
#endif
#if defined(__SSE2__)
                    x = slideRowsTogether<lanes::Lanes4>(sources.data(), targets.data(), sums.data(), x, width, radius,
                                                         scale);
#endif
                // The columns left over one at a time, the steps the vectors take.
                for (; x < width; ++x) {
                    const long i = long(x);
                    for (std::size_t k = 0; k < together; ++k) {
                        targets[k][x] = float(sums[k] * scale);
                        sums[k] += sources[k][i + radius + 1] - sources[k][i - radius];
                    }
                }
                std::swap(reading, other);
            }
        }
    });
}

// `passes` box passes down columns left ..< right, row by row with one running sum per
// column, so every read runs along rows; a band of columns takes every pass before the
// next band (columns do not read one another). Each pass reads the rows as they were
// before it and writes the other of two places, the plane's band and a scratch copy of
// it in turn, so no row is copied aside before it is written; a result left in the
// scratch is copied back once.
//
// Rows above `top` hold nothing when the passes start. A pass writes zeros, and keeps its
// sums at zero, down to the row whose reach first meets a row that may hold anything:
// it starts there, with the sums it would have had, and leaves the rows above zero
// (each pass moves that row up by the radius). Below the rows holding anything the
// sums can keep what rounding left of them, so every row there is written.
void boxVertical(Plane& plane, long radius, BlurEdge topEdge, BlurEdge bottomEdge, std::size_t left, std::size_t right,
                 std::size_t top, int passes) {
    const long height = long(plane.height);
    const std::size_t width = plane.width;
    const double scale = 1.0 / double(2 * radius + 1);
#if defined(__x86_64__)
    const bool eight = gxpixel::eightLanesInUse();
#endif
    dk::parallelBands(right - left, plane.height, [&](std::size_t first, std::size_t last) {
        const std::size_t begin = left + first, end = left + last;
        const std::size_t columns = end - begin;
        BlurScratch& scratch = blurScratch();
        UnsetKeptVector<float>& band = scratch.band;
        band.resize(columns * plane.height);
        ScratchVector<double>& sums = scratch.sums;
        sums.resize(columns);
        // The rows of the plane's band and of the scratch, as (first sample, stride).
        std::pair<float*, std::size_t> from{plane.samples.data() + begin, width}, to{band.data(), columns};
        const auto at = [](const std::pair<float*, std::size_t>& rows, long y) {
            return rows.first + std::size_t(y) * rows.second;
        };
        long start = 0;
        for (int pass = 0; pass < passes; ++pass) {
            // The first row that may hold anything, and the first this pass writes: the
            // rows above it read only zeros, and an extending top edge repeats a zero row.
            const long holding = std::max(0L, long(top) - long(pass) * radius);
            start = holding > radius + 1 ? holding - radius - 1 : 0;
            // The plane's rows above `start` hold zeros; the scratch's are made to.
            if (to.first == band.data()) std::fill(band.data(), band.data() + std::size_t(start) * columns, 0.f);
            auto row = [&](long y) -> const float* {
                if (y < 0) return topEdge == BlurEdge::extend ? at(from, 0) : nullptr;
                if (y >= height) return bottomEdge == BlurEdge::extend ? at(from, height - 1) : nullptr;
                return at(from, y);
            };
            // Past the first row, the rows around `start` lie above `holding`: zeros,
            // whose sums are zero.
            std::fill(sums.begin(), sums.end(), 0.0);
            for (long i = -radius; start == 0 && i <= radius; ++i) {
                if (const float* r = row(start + i)) {
                    for (std::size_t x = 0; x < columns; ++x) sums[x] += r[x];
                }
            }
            for (long y = start; y < height; ++y) {
                float* out = at(to, y);
                const float* entering = row(y + radius + 1);
                const float* leaving = row(y - radius);
                std::size_t x = 0;
#if defined(__x86_64__)
                if (eight) x = slideColumnsEight(sums.data(), out, entering, leaving, columns, scale);
                else
#endif
#if defined(__SSE2__)
                    x = slideColumnSums<lanes::Lanes4>(sums.data(), out, entering, leaving, columns, scale);
#endif
                // The columns left over one at a time, the steps the vectors take.
                for (; x < columns; ++x) {
                    double& sum = sums[x];
                    out[x] = float(sum * scale);
                    if (entering) sum += entering[x];
                    if (leaving) sum -= leaving[x];
                }
            }
            std::swap(from, to);
        }
        if (from.first == band.data()) {
            for (long y = start; y < height; ++y) std::copy_n(at(from, y), columns, at(to, y));
        }
        if (band.capacity() >= kKeptBandSamples) UnsetKeptVector<float>().swap(band);
    });
}

// The first and one past the last row with a sample that is not zero (equal when none is).
std::pair<std::size_t, std::size_t> rowsHoldingAnything(const Plane& plane) {
    const auto zeros = [&](std::size_t y) {
        const float* row = plane.samples.data() + y * plane.width;
        return endOfZeros(row, 0, plane.width) == plane.width;
    };
    std::size_t top = 0, bottom = plane.height;
    while (top < bottom && zeros(top)) ++top;
    while (bottom > top && zeros(bottom - 1)) --bottom;
    return {top, bottom};
}

// The first and one past the last column with a sample that is not zero among rows
// top ..< bottom, the only rows that hold any (equal when none is).
std::pair<std::size_t, std::size_t> columnsHoldingAnything(const Plane& plane, std::size_t top, std::size_t bottom) {
    std::size_t left = plane.width, right = 0;
    for (std::size_t y = top; y < bottom; ++y) {
        const float* row = plane.samples.data() + y * plane.width;
        const std::size_t first = endOfZeros(row, 0, left);
        const std::size_t last = startOfEndingZeros(row, std::min(right, plane.width), plane.width);
        left = std::min(left, first), right = std::max(right, last);
    }
    return {left, std::max(left, right)};
}

} // namespace

void blur(Plane& plane, double radius, BlurEdge edge) { blur(plane, radius, PlaneEdges{edge, edge, edge, edge}); }

void blur(Plane& plane, double radius, const PlaneEdges& edges) {
    if (!(radius >= 0.5) || plane.samples.empty()) return;
    const long box = blurBox(radius);
    // A line of zeros stays zeros through a pass along it, whatever its edges repeat: the
    // glass's small shapes lie in planes with wide margins for their blurs' reach, and
    // only the rows, then the columns, that hold anything are blurred.
    const auto [top, bottom] = rowsHoldingAnything(plane);
    if (top >= bottom) return;
    boxHorizontal(plane, box, edges.left, edges.right, top, bottom, 3);
    const auto [left, right] = columnsHoldingAnything(plane, top, bottom);
    boxVertical(plane, box, edges.top, edges.bottom, left, right, top, 3);
}

long blurBox(double radius) {
    if (!(radius >= 0.5)) return 0;
    // Three boxes of radius r have the spread of a Gaussian of sigma = sqrt(r (r + 1)),
    // so a box of about radius / 2 per pass gives a blur of about the radius asked for.
    return std::max(1L, std::lround(radius / 2));
}

namespace {

float steepestStepAfter(double radius) {
    // One row holding a step, wide enough that the blur's reach stays inside it.
    const std::size_t reach = 3 * std::size_t(std::max(1L, std::lround(std::max(0.0, radius) / 2))) + 2;
    Plane step(4 * reach, 1);
    std::fill(step.samples.begin() + long(2 * reach), step.samples.end(), 1.f);
    blur(step, radius, BlurEdge::extend);
    float steepest = 0;
    for (std::size_t x = 1; x + 1 < step.width; ++x) {
        steepest = std::max(steepest, (step.at(x + 1, 0) - step.at(x - 1, 0)) / 2);
    }
    return steepest;
}

} // namespace

float steepestBlurredStep(double radius) {
    // It depends only on the box the radius gives (the row's width does too), and every
    // glass of a picture asks for the same few: each is worked out once (two threads
    // may both work one out, alike).
    const long box = blurBox(radius);
    static std::array<std::atomic<float>, 64> known{};
    if (std::size_t(box) >= known.size()) return steepestStepAfter(radius);
    std::atomic<float>& slot = known[std::size_t(box)];
    float value = slot.load(std::memory_order_relaxed);
    if (value == 0) {
        value = steepestStepAfter(radius);
        slot.store(value, std::memory_order_relaxed);
    }
    return value;
}

Plane downsampled(const Plane& plane, std::size_t factor) {
    if (factor <= 1) return plane;
    const std::size_t width = (plane.width + factor - 1) / factor, height = (plane.height + factor - 1) / factor;
    // Every sample is written below.
    Plane result = Plane::unset(width, height);
    dk::parallelBands(height, width * factor * factor, [&](std::size_t begin, std::size_t end) {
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

Plane shifted(const Plane& plane, long dx, long dy) {
    const BlurEdge none = BlurEdge::transparent;
    return shifted(plane, dx, dy, PlaneEdges{none, none, none, none});
}

Plane shifted(const Plane& plane, long dx, long dy, const PlaneEdges& edges) {
    if (plane.samples.empty()) return Plane(plane.width, plane.height);
    Plane result = Plane::unset(plane.width, plane.height);
    SampleWriter out(result.samples.data());
    // A source index beyond an edge that repeats reads that edge's sample; beyond one
    // that does not, nothing (-1).
    auto source = [](long i, long size, BlurEdge before, BlurEdge after) -> long {
        if (i < 0) return before == BlurEdge::extend ? 0 : -1;
        if (i >= size) return after == BlurEdge::extend ? size - 1 : -1;
        return i;
    };
    const long width = long(plane.width), height = long(plane.height);
    // Columns before `from` read beyond the left edge, those from `to` on beyond the right.
    const long from = std::clamp(dx, 0L, width), to = std::clamp(width + dx, from, width);
    for (long y = 0; y < height; ++y) {
        const long sy = source(y - dy, height, edges.top, edges.bottom);
        if (sy < 0) {
            out.fill(plane.width, 0.f);
            continue;
        }
        const float* row = plane.samples.data() + std::size_t(sy) * plane.width;
        out.fill(std::size_t(from), edges.left == BlurEdge::extend ? row[0] : 0.f);
        out.copy(row + (from - dx), row + (to - dx));
        out.fill(std::size_t(width - to), edges.right == BlurEdge::extend ? row[width - 1] : 0.f);
    }
    return result;
}

Plane extended(const Plane& plane, const PlaneMargins& margins) {
    if (plane.samples.empty()) return plane;
    Plane result =
        Plane::unset(plane.width + margins.left + margins.right, plane.height + margins.top + margins.bottom);
    SampleWriter out(result.samples.data());
    for (std::size_t y = 0; y < result.height; ++y) {
        const std::size_t sy = std::min(plane.height - 1, y > margins.top ? y - margins.top : 0);
        const float* row = plane.samples.data() + sy * plane.width;
        out.fill(margins.left, row[0]);
        out.copy(row, row + plane.width);
        out.fill(margins.right, row[plane.width - 1]);
    }
    return result;
}

Plane cropped(const Plane& plane, const PlaneMargins& margins) {
    Plane result =
        Plane::unset(plane.width - margins.left - margins.right, plane.height - margins.top - margins.bottom);
    SampleWriter out(result.samples.data());
    for (std::size_t y = 0; y < result.height; ++y) {
        const float* row = plane.samples.data() + (y + margins.top) * plane.width + margins.left;
        out.copy(row, row + result.width);
    }
    return result;
}

namespace {

bool none(const PlaneMargins& margins) {
    return margins.left == 0 && margins.top == 0 && margins.right == 0 && margins.bottom == 0;
}

} // namespace

Plane extended(Plane&& plane, const PlaneMargins& margins) {
    if (none(margins)) return std::move(plane);
    return extended(static_cast<const Plane&>(plane), margins);
}

Plane cropped(Plane&& plane, const PlaneMargins& margins) {
    if (none(margins)) return std::move(plane);
    return cropped(static_cast<const Plane&>(plane), margins);
}

} // namespace lmf
