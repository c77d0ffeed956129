#include "glass/Glass.h"

#include "glass/BudgetedStore.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <span>
#include <tuple>
#include <unordered_map>
#include <utility>

#include <DKFoundation/ParallelBands.h>

#include "raster/ChannelLanes.h"
#include "raster/PixelMemory.h"
#include "raster/RowRuns.h"
#include "raster/SpanPlane.h"
#include "raster/Upsampling.h"
#include "support/SharedWork.h"
#include "support/UnitInterval.h"
#include <GXGraphicsInternal/EightLanes.h>
#include <GXGraphicsInternal/PageMapping.h>

namespace lmf {

namespace {

// The smooth fields of the glass (softened coverage, rim light, shadow, blurred
// backdrop) vary over tens of pixels at large sizes, so they are worked out at a
// fraction of the resolution and read back bilinearly; the coverage itself stays
// sharp. One working pixel covers at most this share of the canvas.
constexpr double workingUnit = 512;

std::size_t workingFactor(double unit) { return std::size_t(std::max(1.0, std::floor(unit / workingUnit))); }

// The mean colour of the layer's pixels (straight, alpha-weighted); mid grey when
// the layer is empty. Every other pixel of every other row is plenty.
std::array<float, 3> meanColor(const PixelView& layer, const WrittenColumns& written) {
    // Premultiplied bytes summed exactly; their ratio to the alpha is the straight mean.
    // Pixels on pages nothing was drawn on are clear, add nothing, and are not read (the
    // glass may write there next).
    std::uint64_t r = 0, g = 0, b = 0, a = 0;
    for (std::size_t y = 0; y < layer.height; y += 2) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(layer.pixel(0, y));
        written.eachRun(y, [&](std::size_t from, std::size_t to) {
            // The even columns of the run.
            std::size_t x = from + (from & 1);
#if defined(__SSE2__)
            // Four of the pixels at a time (the even ones of eight), each channel summed
            // in its own 32-bit lane: a row's sums stay far below overflow.
            using lanes::Lanes4;
            const Lanes4::Ints zero = Lanes4::zeroInts();
            Lanes4::Ints sums = zero;
            for (; x + 8 <= to; x += 8) {
                // The four even words' bytes widened, then added channel by channel.
                const Lanes4::Ints even = Lanes4::evenWords(Lanes4::load(row + x), Lanes4::load(row + x + 4));
                const Lanes4::Ints shorts =
                    Lanes4::add16(Lanes4::interleaveLow8(even, zero), Lanes4::interleaveHigh8(even, zero));
                sums = Lanes4::add32(sums, Lanes4::add32(Lanes4::interleaveLow16(shorts, zero),
                                                         Lanes4::interleaveHigh16(shorts, zero)));
            }
            std::uint32_t channelSums[4];
            Lanes4::store(channelSums, sums);
            b += channelSums[0], g += channelSums[1], r += channelSums[2], a += channelSums[3];
#endif
            for (; x < to; x += 2) {
                const std::uint32_t p = row[x];
                r += (p >> 16) & 0xff, g += (p >> 8) & 0xff, b += p & 0xff, a += p >> 24;
            }
        });
    }
    if (a == 0) return {0.5f, 0.5f, 0.5f};
    return {float(double(r) / double(a)), float(double(g) / double(a)), float(double(b) / double(a))};
}

// The radius, in working samples, of the blur the rim light finds its edge through.
double rimBlurRadius(const GlassSetting& setting, std::size_t factor) {
    return std::max(0.5, std::max(1.0, setting.parameters.rimWidth * setting.unit) / double(factor));
}

// Per row of a working plane, the columns whose rim light a covered pixel reads back:
// those within one sample of a sample the coverage has any of, as begin ..< end (empty
// when none). A pixel reads the two samples on either side of it along each axis, and
// only a covered pixel takes the rim light, so the light elsewhere is never seen.
std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>> coveredNeighbourhood(const Plane& coverage) {
    const std::size_t width = coverage.width, height = coverage.height;
    std::vector<std::uint32_t> first(height), last(height);
    for (std::size_t y = 0; y < height; ++y) {
        // The samples are means of coverage, never below zero: those that are not zero
        // are the ones above it.
        const float* row = coverage.samples.data() + y * width;
        const std::size_t from = endOfZeros(row, 0, width), to = startOfEndingZeros(row, from, width);
        first[y] = std::uint32_t(from), last[y] = std::uint32_t(to);
    }
    std::vector<std::uint32_t> begin(height), end(height);
    for (std::size_t y = 0; y < height; ++y) {
        std::size_t from = width, to = 0;
        for (std::size_t r = y > 0 ? y - 1 : 0; r < std::min(height, y + 2); ++r) {
            if (first[r] >= last[r]) continue;
            from = std::min<std::size_t>(from, first[r] > 0 ? first[r] - 1 : 0);
            to = std::max<std::size_t>(to, std::min<std::size_t>(width, last[r] + 1));
        }
        begin[y] = std::uint32_t(std::min(from, to)), end[y] = std::uint32_t(to);
    }
    return {std::move(begin), std::move(end)};
}

// The rim light at working resolution: where the softened coverage changes (the
// edge), brightest where the edge faces the light, a faint glint where it faces away;
// worked out only where a covered pixel reads it (`read`, the covered neighbourhood of
// the working plane), and zero elsewhere. `edge` is the working plane blurred by
// rimBlurRadius(); the light is given over `part` of it, which holds what `read` names,
// and its first `rowsLeftOut` rows are left zero.
Plane rimLightOfEdge(const Plane& edge, const std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>>& read,
                     std::size_t factor, const GlassSetting& setting, const PlaneEdges& edges, const PlaneArea& part,
                     std::size_t rowsLeftOut) {
    const RenderingParameters& p = setting.parameters;
    const double radius = rimBlurRadius(setting, factor);
    const std::vector<std::uint32_t>&readBegin = read.first, &readEnd = read.second;
    // Beyond a side that repeats, its edge sample; beyond the others, nothing.
    const std::vector<float> nothing(edge.width, 0.f);
    const bool rightRepeats = edges.right == BlurEdge::extend, bottomRepeats = edges.bottom == BlurEdge::extend;
    // The slope as a share of a straight edge's steepest, so the rim stays within
    // 0 ... 1 and rises and falls across the edge instead of standing flat at its
    // brightest. Only the inner half of the edge lies inside the glass: a gentle
    // curve keeps that half bright without flattening it.
    const float gradientScale = 1 / steepestBlurredStep(radius);
    const float fullness = 2, fullAtEdge = std::tanh(fullness);
    // The rim where the slope is a straight edge's steepest or steeper, worked out once
    // as each sample would (read through a volatile so that the library works it out, as
    // it does for the samples, not the compiler).
    volatile float steepest = 1.f;
    const float rimAtTop = std::tanh(fullness * std::min(1.f, float(steepest))) / fullAtEdge;
    const float lx = float(setting.light.x), ly = float(setting.light.y);
    const float exponent = float(p.specularExponent), glint = float(p.oppositeGlint);
    // Each sample is written once: zero outside what is read, the light within.
    Plane light = Plane::unset(part.width(), part.height());
    const std::size_t firstRow = part.top + std::min(rowsLeftOut, part.height());
    std::fill_n(light.samples.data(), (firstRow - part.top) * light.width, 0.f);
    dk::parallelBands(part.bottom - firstRow, part.width(), [&](std::size_t begin, std::size_t end) {
        const std::size_t width = edge.width;
        for (std::size_t y = firstRow + begin; y < firstRow + end; ++y) {
            const float* row = edge.samples.data() + y * width;
            const float* above = y > 0 ? row - width : nothing.data();
            const float* below = y + 1 < edge.height ? row + width : bottomRepeats ? row : nothing.data();
            const std::size_t to = std::clamp<std::size_t>(readEnd[y], part.left, part.right);
            const std::size_t from = std::clamp<std::size_t>(readBegin[y], part.left, to);
            float* out = light.samples.data() + (y - part.top) * light.width;
            std::fill(out, out + (from - part.left), 0.f);
            std::fill(out + (to - part.left), out + light.width, 0.f);
            for (std::size_t x = from; x < to; ++x) {
                const float left = x > 0 ? row[x - 1] : 0.f;
                const float right = x + 1 < width ? row[x + 1] : rightRepeats ? row[x] : 0.f;
                // The outward normal points down the coverage's slope.
                const float gx = -(right - left) / 2;
                const float gy = -(below[x] - above[x]) / 2;
                const float length = std::sqrt(gx * gx + gy * gy);
                if (length < 1e-4f) {
                    out[x - part.left] = 0;
                    continue;
                }
                const float steepness = length * gradientScale;
                const float rim = steepness >= 1 ? rimAtTop : std::tanh(fullness * steepness) / fullAtEdge;
                const float facing = (gx * lx + gy * ly) / length;
                float toward, away;
                if (exponent > 0) {
                    // A power of 0 is 0: only the side the edge faces takes one.
                    toward = facing > 0 ? std::pow(facing, exponent) : 0.f;
                    away = facing < 0 ? std::pow(-facing, exponent) : 0.f;
                } else {
                    toward = std::pow(std::max(0.f, facing), exponent);
                    away = std::pow(std::max(0.f, -facing), exponent);
                }
                out[x - part.left] = rim * (toward + glint * away);
            }
        }
    });
    return light;
}

// The rim light of a working plane, which it takes, over `part` of it but its first
// `rowsLeftOut` rows.
Plane rimLight(Plane working, std::size_t factor, const GlassSetting& setting, const PlaneEdges& edges,
               const PlaneArea& part, std::size_t rowsLeftOut) {
    const auto read = coveredNeighbourhood(working);
    blur(working, rimBlurRadius(setting, factor), edges);
    return rimLightOfEdge(working, read, factor, setting, edges, part, rowsLeftOut);
}

// A blurred copy of the softened coverage, pushed away from the light.
// The shadow's offset from its glass, in working samples.
std::pair<long, long> shadowShift(std::size_t factor, const GlassSetting& setting) {
    const double offset = setting.parameters.shadowOffset * setting.unit / double(factor);
    return {std::lround(-setting.light.x * offset), std::lround(-setting.light.y * offset)};
}

// `moved` is the working plane blurred by the edge softening and moved by shadowShift(),
// which it takes.
Plane shadowOfMoved(Plane moved, std::size_t factor, const GlassSetting& setting, const PlaneEdges& edges) {
    blur(moved, setting.parameters.shadowRadius * setting.unit / double(factor), edges);
    return moved;
}

// Whether the rim light's blur and the shadow's softening come out the same: blur()
// takes a radius only as the box it gives.
bool rimBlurSoftens(std::size_t factor, const GlassSetting& setting) {
    return blurBox(rimBlurRadius(setting, factor)) ==
           blurBox(setting.parameters.edgeSoftening * setting.unit / double(factor));
}

// The full-resolution box a working plane's non-zero samples reach once read back
// bilinearly: one working sample more on each side.
struct Box {
    std::size_t left = 0, top = 0, right = 0, bottom = 0;
    bool isEmpty() const { return right <= left || bottom <= top; }
};

// Per row of a working plane, the samples that are not zero, as begin ..< end (empty
// when none): found once with the plane, which is kept from one drawing to the next.
struct RowSpans {
    std::vector<std::uint32_t> begin, end;

    RowSpans() = default;
    // Of a plane kept as its rows' spans: only they can hold a sample above zero (or, with
    // `least`, one of at least that).
    explicit RowSpans(const SpanPlane& plane, float least = 0) : begin(plane.height), end(plane.height) {
        for (std::size_t y = 0; y < plane.height; ++y)
            setRow(y, plane.samples.data() + plane.offset[y], plane.begin[y], plane.end[y], least, plane.width);
    }
    // Of a whole plane, the samples of at least `least`.
    RowSpans(const Plane& plane, float least) : begin(plane.height), end(plane.height) {
        for (std::size_t y = 0; y < plane.height; ++y)
            setRow(y, plane.samples.data() + y * plane.width, 0, plane.width, least, plane.width);
    }

private:
    // Row y's span among its samples from ..< to, which `span` holds from `from` on.
    void setRow(std::size_t y, const float* span, std::size_t from, std::size_t to, float least, std::size_t width) {
        const auto holds = [least](float v) { return least > 0 ? v >= least : v > 0; };
        std::size_t first = from, last = to;
        while (first < last && !holds(span[first - from])) ++first;
        while (last > first && !holds(span[last - 1 - from])) --last;
        if (first == last) first = last = width;
        begin[y] = std::uint32_t(first), end[y] = std::uint32_t(last);
    }
};

// The box of a plane's non-zero samples (its rows' spans) once read back; `area` is
// where the plane lies among the layer's working samples.
Box reach(const RowSpans& rows, const PlaneArea& area, std::size_t factor, std::size_t width, std::size_t height) {
    std::size_t top = rows.begin.size(), bottom = 0, left = SIZE_MAX, right = 0;
    for (std::size_t y = 0; y < rows.begin.size(); ++y) {
        if (rows.begin[y] >= rows.end[y]) continue;
        top = std::min(top, y), bottom = y + 1;
        left = std::min<std::size_t>(left, rows.begin[y]), right = std::max<std::size_t>(right, rows.end[y]);
    }
    if (bottom <= top) return {};
    left += area.left, right += area.left, top += area.top, bottom += area.top;
    auto low = [&](std::size_t i) { return i > 0 ? (i - 1) * factor : 0; };
    return {low(left), low(top), std::min(width, (right + 1) * factor), std::min(height, (bottom + 1) * factor)};
}

// The pixels the glass of planes over `area` of a layer's working samples may change:
// their blocks and those around them that reading them back at full resolution reaches.
Box planesReach(const PlaneArea& area, std::size_t factor, std::size_t width, std::size_t height) {
    return {area.left > 0 ? (area.left - 1) * factor : 0, area.top > 0 ? (area.top - 1) * factor : 0,
            std::min(width, (area.right + 1) * factor), std::min(height, (area.bottom + 1) * factor)};
}

Box intersectionOf(const Box& a, const Box& b) {
    const Box both{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                   std::min(a.bottom, b.bottom)};
    return both.isEmpty() ? Box{} : both;
}

Box unionOf(const Box& a, const Box& b) {
    if (a.isEmpty()) return b;
    if (b.isEmpty()) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// A working plane's row spans in the layer: what they reach at full resolution once
// read back bilinearly is one working sample more on each side.
// The least shadow sample that can change a pixel the glass does not cover. There a glass
// only shades, adding to each channel at most 255 times the sample (the shadow's opacity
// and colour are at most 1): below a quarter of a byte, which pixelWords() rounds away from
// the whole bytes a premultiplied pixel held. A shadow's blurred tail reaches far beyond
// the samples of at least this with next to nothing.
constexpr float feltShadow = 0.25f / 255;

class PlaneSpans {
public:
    // `area` is where the plane lies among the layer's working samples.
    PlaneSpans(const RowSpans& rows, const PlaneArea& area, std::size_t factor, std::size_t width)
        : factor_(factor), width_(width), left_(area.left), top_(area.top), begin_(rows.begin), end_(rows.end) {}

    // The working row that full-resolution row y reads first (and the one after it), in
    // the working samples: the same for every plane of a pass.
    static long workingRow(std::size_t y, std::size_t factor) {
        return floorToLong((float(y) + 0.5f) / float(factor) - 0.5f);
    }

    // The full-resolution columns that full-resolution row y reads as not zero,
    // as [first, second); empty when none. `working` is workingRow(y, factor).
    std::pair<std::size_t, std::size_t> columns(long working) const {
        const long iy = working - long(top_);
        std::size_t first = SIZE_MAX, last = 0;
        for (long r : {iy, iy + 1}) {
            if (r < 0 || r >= long(begin_.size()) || begin_[std::size_t(r)] >= end_[std::size_t(r)]) continue;
            first = std::min<std::size_t>(first, left_ + begin_[std::size_t(r)]);
            last = std::max<std::size_t>(last, left_ + end_[std::size_t(r)]);
        }
        if (first >= last) return {0, 0};
        return {first > 0 ? (first - 1) * factor_ : 0, std::min(width_, (last + 1) * factor_)};
    }

private:
    std::size_t factor_, width_, left_, top_;
    const std::vector<std::uint32_t>& begin_;
    const std::vector<std::uint32_t>& end_;
};

// What one row of a glass pass reads, for the pixel loops: the columns each step
// reaches, the working rows read back, and the constants of the look.
struct GlassRow {
    std::uint32_t* pixels;
    const std::uint8_t* bytes; // the coverage row; none when not covered
    std::size_t left;          // the column of rim[0], dark[0], seen[0]
    std::size_t coverBegin, coverEnd, rimBegin, rimEnd, shadeBegin, shadeEnd;
    const float* rim;
    const float* dark;
    const Components* seen;
    bool through;
    float coverageScale, share, strength, shadowOpacity;
    Components lightColor;
    Components shadowUnder;
};

} // namespace

} // namespace lmf

#define GX_LANE_STEPS "glass/GlassSteps.h"
#include <GXGraphicsInternal/EachLaneWidth.h>

namespace lmf {

namespace {

#if defined(__x86_64__)
// The loop eight lanes wide in a function of its own, built for the processors
// that have 256-bit vectors and called only on them.
[[gnu::target("avx2")]] std::size_t glassEight(const GlassRow& row, std::size_t x, std::size_t last) {
    return glassLanes<lanes::Lanes8>(row, x, last);
}
[[gnu::target("avx2")]] std::size_t shadeEight(const GlassRow& row, std::size_t x, std::size_t last) {
    return shadeLanes<lanes::Lanes8>(row, x, last);
}

// The last columns x ..< last of a run, fewer than eight, as one step of eight lanes over
// copies of what they read: the lanes past the run lie outside every step's columns and
// change nothing. Each pixel gets the bytes a step one pixel at a time gives it, for
// the cost of one step of the lanes; a row of a pass ends in such a run at most once
// (glassRow).
[[gnu::target("avx2")]] void glassEndEight(const GlassRow& row, std::size_t x, std::size_t last, bool shadeOnly) {
    const std::size_t count = last - x, k = x - row.left;
    // Copied entry by entry over a fixed eight: a copy of a few bytes through memcpy
    // would cost more than the step.
    const auto copy = [](const auto* from, auto* to, std::size_t begin, std::size_t end) {
        for (std::size_t i = 0; i < 8; ++i) {
            if (i >= begin && i < end) to[i] = from[i];
        }
    };
    std::uint32_t pixels[8] = {};
    std::uint8_t bytes[8] = {};
    float rim[8] = {}, dark[8] = {};
    Components seen[8] = {};
    copy(row.pixels + x, pixels, 0, count);
    // Each step's columns, counted from x; those it does not reach are not read.
    const auto from = [&](std::size_t begin, std::size_t end) {
        const std::size_t b = std::clamp(begin, x, last), e = std::clamp(end, b, last);
        return std::pair<std::size_t, std::size_t>(b - x, e - x);
    };
    GlassRow end = row;
    end.pixels = pixels, end.bytes = bytes, end.left = 0;
    end.rim = rim, end.dark = dark, end.seen = seen;
    std::tie(end.shadeBegin, end.shadeEnd) = from(row.shadeBegin, row.shadeEnd);
    copy(row.dark + k, dark, end.shadeBegin, end.shadeEnd);
    if (!shadeOnly) {
        std::tie(end.coverBegin, end.coverEnd) = from(row.coverBegin, row.coverEnd);
        std::tie(end.rimBegin, end.rimEnd) = from(row.rimBegin, row.rimEnd);
        copy(row.bytes + x, bytes, end.coverBegin, end.coverEnd);
        copy(row.rim + k, rim, end.rimBegin, end.rimEnd);
        if (row.through) copy(row.seen + k, seen, end.coverBegin, end.coverEnd);
        glassLanes<lanes::Lanes8>(end, 0, 8);
    } else {
        shadeLanes<lanes::Lanes8>(end, 0, 8);
    }
    for (std::size_t i = 0; i < 8; ++i) {
        if (i < count) row.pixels[x + i] = pixels[i];
    }
}
#endif

// The backdrop's rows in straight colours for one band of the glass: those that the rows
// being drawn read, each made again only when the band moves past it (with a working
// factor, rows a factor apart read the same two). Row y is held in slot y modulo their
// count, so any run of as many rows is held at once.
class StraightBackdropRows {
public:
    // Only the samples the pixel columns begin ..< end (from the backdrop's left) read
    // back are made, and the edge samples an extending edge repeats.
    StraightBackdropRows(const GlassBackdrop* backdrop, std::size_t begin, std::size_t end, std::size_t slots)
        : backdrop_(backdrop), rows_(slots, std::vector<Components>(backdrop ? backdrop->width : 0)), held_(slots, -1),
          scratch_(backdrop ? backdrop->scratchPixels() : 0) {
        if (!backdrop) return;
        const std::size_t factor = std::max<std::size_t>(1, backdrop->factor);
        from_ = std::min(backdrop->width, begin / factor > 0 ? begin / factor - 1 : 0);
        to_ = std::min(backdrop->width, std::max(from_, end / factor + 2));
    }

    // Rows `top` and `bottom` of the backdrop (none for -1).
    std::pair<const Components*, const Components*> rows(long top, long bottom) { return {row(top), row(bottom)}; }

private:
    const Components* row(long y) {
        if (y < 0) return nullptr;
        const std::size_t slot = std::size_t(y) % held_.size();
        if (held_[slot] != y) {
            backdrop_->straightRow(std::size_t(y), rows_[slot].data(), scratch_.data(), from_, to_);
            held_[slot] = y;
        }
        return rows_[slot].data();
    }

    const GlassBackdrop* backdrop_;
    std::vector<std::vector<Components>> rows_;
    std::vector<long> held_;
    std::vector<std::uint32_t> scratch_;
    std::size_t from_ = 0, to_ = 0;
};

// The backdrop seen through the glass, read back at full resolution in straight colours,
// for one band of the glass: every pass of a row reads the same backdrop rows with the
// same weights, so a column reads the same colour whichever pass asks for it, and is read
// back once a row for them all. Row y is held in slot y modulo their count, with the
// columns of it read so far.
class SeenBackdropRows {
public:
    // Columns of the layer within `seen` (those any pass covers) are read back; `left`, at
    // or before seen.left, is the column of the first entry of what read() gives. Any run
    // of `slots` rows is held at once.
    SeenBackdropRows(const GlassBackdrop& backdrop, const Box& seen, std::size_t left, std::size_t slots)
        : backdrop_(backdrop),
          // The rows `slots` rows read back between lie at most that many and two apart.
          straight_(&backdrop, seen.left - backdrop.left, seen.right - backdrop.left, slots + 2),
          up_(backdrop.width, backdrop.factor, seen.left - backdrop.left, seen.right - backdrop.left),
          // Past the last row, room for the lanes of a step that starts on the coverage and
          // reaches beyond it (glassRow), which read entries they leave unused.
          width_(seen.right - left), seen_(slots * width_ + 8), held_(slots), left_(left), seenLeft_(seen.left) {}

    std::size_t left() const { return left_; }

    // Row y of the layer, read back at least over the columns from ..< to; the colour of
    // column x is entry x - left().
    const Components* read(std::size_t y, std::size_t from, std::size_t to) {
        const std::size_t slot = y % held_.size();
        Held& held = held_[slot];
        Components* row = seen_.data() + slot * width_;
        if (y != held.row || to < held.begin || from > held.end) held = {y, from, from};
        if (from < held.begin) readColumns(y, row, from, held.begin);
        if (to > held.end) readColumns(y, row, std::max(from, held.end), to);
        held.begin = std::min(held.begin, from), held.end = std::max(held.end, to);
        return row;
    }

private:
    void readColumns(std::size_t y, Components* row, std::size_t from, std::size_t to) {
        const std::size_t backdropLeft = backdrop_.left;
        const auto source = up_.sourceRows(backdrop_.height, y - backdrop_.top, BlurEdge::extend);
        const auto [top, bottom] = straight_.rows(source.top, source.bottom);
        up_.readBetween(top, bottom, source.weight, BlurEdge::extend, row + (seenLeft_ - left_), from - backdropLeft,
                        to - backdropLeft);
    }

    // The row a slot holds, and the columns of it read.
    struct Held {
        std::size_t row = SIZE_MAX, begin = 0, end = 0;
    };

    const GlassBackdrop& backdrop_;
    StraightBackdropRows straight_;
    UpsampledRowsOf<Components> up_;
    std::size_t width_;
    std::vector<Components> seen_;
    std::vector<Held> held_;
    std::size_t left_, seenLeft_;
};

// One pixel of a glass pass, as each lane of glassLanes does it.
void glassPixel(const GlassRow& row, std::size_t x) {
    const std::size_t k = x - row.left;
    const bool inCover = x >= row.coverBegin && x < row.coverEnd;
    const float inner = inCover ? std::min(1.f, float(row.bytes[x]) * row.coverageScale) : 0.f;
    const bool inShade = x >= row.shadeBegin && x < row.shadeEnd;
    const float s = inShade ? std::min(1.f, row.dark[k]) * row.shadowOpacity : 0.f;
    // Nothing to do where no step changes the pixel: outside the glass and its shadow,
    // and where only the shadow reaches an opaque pixel (it goes only under what is not
    // already opaque).
    const bool mixes = inner > 0 && row.through;
    const bool lit = inner > 0 && x >= row.rimBegin && x < row.rimEnd && row.rim[k] > 0;
    if (!mixes && !lit && (s <= 0 || (row.pixels[x] >> 24) == 255)) return;
    // In byte units, all four components at once (memory order: blue, green, red, alpha).
    Components c = components(row.pixels[x]);
    // What the layer held before its glass let the backdrop through.
    const float held = c[3];
    if (mixes) {
        // The glass keeps (1 - w) of itself and takes w of the backdrop at its own
        // alpha: over nothing the glass becomes as transparent.
        const float w = row.share * inner;
        const float taken = row.seen[k][3] * c[3] * w;
        const Components straight = {row.seen[k][0], row.seen[k][1], row.seen[k][2], 1.f};
        c = withinAlpha(c * (1 - w) + straight * taken);
    }
    if (lit) {
        const float added = row.rim[k] * row.strength * inner;
        if (added > 0) {
            // Screened onto the glass: each component moves towards full by the light's
            // share, so the rim brightens without running flat into white.
            const Components full = {255.f, 255.f, 255.f, 255.f};
            c = withinAlpha(c + added * row.lightColor * (full - c));
        }
    }
    if (s > 0) {
        // The shadow lies under the glass and the layer, not in them: where the glass
        // lets a transparent backdrop through, or the layer's own alpha is less than the
        // glass's coverage, it stays clear.
        const float covered = std::max({held, c[3], inner * 255.f});
        const float under = s * (255.f - std::min(255.f, covered));
        c += row.shadowUnder * under;
    }
    row.pixels[x] = pixelWord(c);
}

// Columns first ..< last of one row of a glass pass: whole lane widths of pixels at a
// time (eight where `eight` says the processor has them, then four), the rest one at a
// time. `shadeOnly` where the coverage reaches none of them.
void glassColumns(const GlassRow& row, std::size_t first, std::size_t last, bool shadeOnly,
                  [[maybe_unused]] bool eight) {
    std::size_t x = first;
#if defined(__SSE2__)
#if defined(__x86_64__)
    if (eight) {
        x = shadeOnly ? shadeEight(row, x, last) : glassEight(row, x, last);
        if (x < last) glassEndEight(row, x, last, shadeOnly);
        return;
    }
#endif
    x = shadeOnly ? shadeLanes<lanes::Lanes4>(row, x, last) : glassLanes<lanes::Lanes4>(row, x, last);
#endif
    for (; x < last; ++x) glassPixel(row, x);
}

// One row of a glass pass over the columns first ..< last. Beside the coverage's columns
// only the shadow can change a pixel: those runs take the shadow's steps alone. The
// coverage's run is widened to whole steps of the widest lanes from `first` (the steps of
// the glass come to the shadow's alone where nothing is covered), so that only the last
// run of the row ends in part of a step.
void glassRow(const GlassRow& row, std::size_t first, std::size_t last, bool eight) {
    constexpr std::size_t step = 8;
    std::size_t coverBegin = std::clamp(row.coverBegin, first, last);
    std::size_t coverEnd = std::clamp(row.coverEnd, coverBegin, last);
    if (coverBegin < coverEnd) {
        coverBegin = first + (coverBegin - first) / step * step;
        coverEnd = std::min(last, coverBegin + (coverEnd - coverBegin + step - 1) / step * step);
    }
    if (coverBegin >= coverEnd) return glassColumns(row, first, last, true, eight);
    if (row.shadeBegin < coverBegin) glassColumns(row, first, coverBegin, true, eight);
    glassColumns(row, coverBegin, coverEnd, false, eight);
    if (row.shadeEnd > coverEnd) glassColumns(row, coverEnd, last, true, eight);
}

// The columns of the rows a band draws that are writable already: the passes of a row
// mostly reach the same columns, and only the first to reach a page needs to map it. Row y
// is held in slot y modulo their count.
class WritableColumns {
public:
    explicit WritableColumns(std::size_t slots) : held_(slots) {}

    // Makes columns first ..< last of row y (whose pixels are `row`) writable.
    void make(std::uint32_t* row, std::size_t y, std::size_t first, std::size_t last) {
        Held& held = held_[y % held_.size()];
        if (y == held.row && first >= held.from && last <= held.to) return;
        gxpixel::mapForWriting(row + first, row + last);
        if (y != held.row || last < held.from || first > held.to) held = {y, first, last};
        else held.from = std::min(held.from, first), held.to = std::max(held.to, last);
    }

private:
    struct Held {
        std::size_t row = SIZE_MAX, from = 0, to = 0;
    };
    std::vector<Held> held_;
};

// What the glass of one coverage does to each pixel, in order: lets the blurred
// backdrop through in proportion to its translucency, adds the rim light inside,
// and puts the shadow under what the layer holds. All three in one visit of each
// pixel, and in each row only over the columns where one of them is not zero.
struct GlassPass {
    const Coverage& coverage;
    const GlassBackdrop* backdrop; // none when nothing shows through
    float share;
    const SpanPlane* light; // working resolution; none without specular
    const RowSpans* lightRows;
    float strength;
    std::array<float, 3> tint;
    const SpanPlane* shadow; // working resolution; none without shadow
    const RowSpans* shadowRows;
    const RowSpans* shadowFeltRows;
    float shadowOpacity;
    std::array<float, 3> shadowColor;
    std::size_t factor;
    // Where the light and the shadow lie among the layer's working samples.
    GlassPlaneAreas areas;
    // The pixels the pass may change: each of them as a pass over the whole layer leaves it.
    Box within;

    // Where the pass works: the pixels it may change, the coverage's box, the box of
    // everything it reaches, and per row of the working planes the samples that are not zero.
    struct Reach {
        Box changed, inside, all;
        std::optional<PlaneSpans> lightSpans, shadowSpans, shadowFeltSpans;
    };

    Reach reachIn(const PixelView& layer) const {
        const Box inside = coverageBox();
        const Box shade = shadow ? reach(*shadowRows, areas.shadow, factor, layer.width, layer.height) : Box{};
        const Box all = unionOf(coverage.isEmpty() ? Box{} : inside, shade);
        return {intersectionOf(all, within),
                inside,
                all,
                light ? std::optional<PlaneSpans>(std::in_place, *lightRows, areas.light, factor, layer.width)
                      : std::nullopt,
                shadow ? std::optional<PlaneSpans>(std::in_place, *shadowRows, areas.shadow, factor, layer.width)
                       : std::nullopt,
                shadow ? std::optional<PlaneSpans>(std::in_place, *shadowFeltRows, areas.shadow, factor, layer.width)
                       : std::nullopt};
    }

    // The columns of one row that the coverage covers, that its rim light and that its
    // shadow reach, each as [begin, end).
    struct RowColumns {
        std::size_t coverBegin = 0, coverEnd = 0, rimBegin = 0, rimEnd = 0, shadeBegin = 0, shadeEnd = 0;
        bool covered() const { return coverBegin < coverEnd; }
        bool shaded() const { return shadeBegin < shadeEnd; }
        // The first and the end of the columns any step changes.
        std::size_t first() const {
            return covered() && shaded() ? std::min(coverBegin, shadeBegin) : covered() ? coverBegin : shadeBegin;
        }
        std::size_t last() const {
            return covered() && shaded() ? std::max(coverEnd, shadeEnd) : covered() ? coverEnd : shadeEnd;
        }
    };

    // What one band of rows reads besides the layer, a row at a time: the rim light and
    // the shadow read back from their working planes, and the backdrop seen through the
    // glass in straight colours, each over the columns of the band's reach.
    class BandInputs {
    public:
        // `seenRows` is the backdrop seen through the glass that the band's passes share.
        BandInputs(const GlassPass& pass, const Reach& reaches, SeenBackdropRows* seenRows)
            : pass_(pass), rows_((reaches.all.right - reaches.all.left) * 2),
              seen_(pass.backdrop && seenRows ? seenRows : nullptr), left_(reaches.all.left) {
            const Box& all = reaches.all;
            // At full resolution a pixel reads its own sample, straight from the plane's spans.
            if (pass.factor <= 1) return;
            if (pass.light) {
                lightRows_.emplace(*pass.light);
                lightUp_.emplace(pass.light->width, pass.factor, all.left, all.right, pass.areas.light.left,
                                 pass.areas.light.top);
            }
            if (pass.shadow) {
                shadowRows_.emplace(*pass.shadow);
                shadowUp_.emplace(pass.shadow->width, pass.factor, all.left, all.right, pass.areas.shadow.left,
                                  pass.areas.shadow.top);
            }
        }

        float* rim() { return rows_.data(); }
        float* dark() { return rows_.data() + rows_.size() / 2; }
        // Entry x - left of the band's first column is column x; none without a backdrop.
        const Components* seen() const { return seenRow_; }

        // Reads what row y needs over its columns; `through` when the backdrop shows.
        void read(std::size_t y, const RowColumns& columns, bool through) {
            if (through) seenRow_ = seen_->read(y, columns.coverBegin, columns.coverEnd) + (left_ - seen_->left());
            if (columns.rimBegin < columns.rimEnd)
                readWorking(*pass_.light, pass_.areas.light, lightRows_, lightUp_, y, rim(), columns.rimBegin,
                            columns.rimEnd);
            if (columns.shaded())
                readWorking(*pass_.shadow, pass_.areas.shadow, shadowRows_, shadowUp_, y, dark(), columns.shadeBegin,
                            columns.shadeEnd);
        }

    private:
        // Row y of a working plane over `area` of the layer's working samples read back over
        // the columns from ..< to, into out[from - left ..< to - left] (`left` the band's
        // first column); `rows` and `up` are none at full resolution.
        void readWorking(const SpanPlane& plane, const PlaneArea& area, std::optional<SpanPlaneRows>& rows,
                         const std::optional<UpsampledRows>& up, std::size_t y, float* out, std::size_t from,
                         std::size_t to) {
            if (up) {
                const auto source = up->sourceRows(plane.height, y, BlurEdge::transparent);
                const auto [top, bottom] = rows->rows(source.top, source.bottom);
                up->readBetween(top, bottom, source.weight, BlurEdge::transparent, out, from, to);
                return;
            }
            // The row's span of samples, and zeros around it (and on rows off the plane).
            std::size_t first = to, last = to;
            const float* span = nullptr;
            if (y >= area.top && y - area.top < plane.height) {
                const std::size_t r = y - area.top, spanLeft = area.left + plane.begin[r];
                first = std::clamp<std::size_t>(spanLeft, from, to);
                last = std::clamp<std::size_t>(area.left + plane.end[r], first, to);
                span = plane.samples.data() + plane.offset[r] + (first - spanLeft);
            }
            std::fill(out + (from - left_), out + (first - left_), 0.f);
            if (first < last) std::copy(span, span + (last - first), out + (first - left_));
            std::fill(out + (last - left_), out + (to - left_), 0.f);
        }

        const GlassPass& pass_;
        std::vector<float> rows_;
        SeenBackdropRows* seen_;
        const Components* seenRow_ = nullptr;
        std::size_t left_;
        std::optional<SpanPlaneRows> lightRows_, shadowRows_;
        // Each plane read back from where it lies among the layer's working samples.
        std::optional<UpsampledRows> lightUp_, shadowUp_;
    };

    Box coverageBox() const {
        return {coverage.left, coverage.top, coverage.left + coverage.width, coverage.top + coverage.height};
    }

    // The columns of row y each step reaches; `bytes` are the coverage's row, if it has one.
    RowColumns columnsOf(std::size_t y, const std::uint8_t* bytes, const Reach& reaches) const {
        RowColumns c;
        const Box& inside = reaches.inside;
        if (bytes) {
            c.coverBegin = endOfRun(bytes, inside.left, inside.right, 0);
            c.coverEnd = startOfEndingRun(bytes, c.coverBegin, inside.right, 0);
        }
        const long working = PlaneSpans::workingRow(y, factor);
        std::tie(c.rimBegin, c.rimEnd) = reaches.lightSpans && c.covered() ? reaches.lightSpans->columns(working)
                                                                           : std::pair<std::size_t, std::size_t>{};
        c.rimBegin = std::max(c.rimBegin, c.coverBegin), c.rimEnd = std::min(c.rimEnd, c.coverEnd);
        if (reaches.shadowSpans) {
            // Beside the coverage only the shadow's felt samples change a pixel; on the
            // coverage the steps before it leave parts of a byte that any shadow may tip.
            std::tie(c.shadeBegin, c.shadeEnd) = reaches.shadowFeltSpans->columns(working);
            if (c.covered()) {
                auto [first, last] = reaches.shadowSpans->columns(working);
                first = std::max(first, c.coverBegin), last = std::min(last, c.coverEnd);
                if (first < last) {
                    const bool felt = c.shadeBegin < c.shadeEnd;
                    c.shadeBegin = felt ? std::min(c.shadeBegin, first) : first;
                    c.shadeEnd = felt ? std::max(c.shadeEnd, last) : last;
                }
            }
        }
        c.shadeBegin = std::max(c.shadeBegin, reaches.all.left), c.shadeEnd = std::min(c.shadeEnd, reaches.all.right);
        // Every step works a pixel at a time, so the columns outside `within` can be left out.
        const auto clamp = [&](std::size_t& begin, std::size_t& end) {
            begin = std::max(begin, within.left), end = std::min(end, within.right);
            if (end < begin) end = begin;
        };
        clamp(c.coverBegin, c.coverEnd);
        clamp(c.rimBegin, c.rimEnd);
        clamp(c.shadeBegin, c.shadeEnd);
        return c;
    }

    // What a band of rows keeps of this pass from one row to the next: what it reads
    // besides the layer, and room for a coverage row read from pixels.
    struct BandState {
        BandState(const GlassPass& pass, const Reach& reaches, SeenBackdropRows* seenRows)
            : inputs(pass, reaches, seenRows), coverageRow(pass.coverage.scratchBytes()) {}
        BandInputs inputs;
        std::vector<std::uint8_t> coverageRow;
    };

    // Row y of the layer, whose columns `writable` makes writable; `eight` as glassRow takes it.
    void drawRow(const PixelView& layer, const Reach& reaches, BandState& band, WritableColumns& writable,
                 std::size_t y, bool eight) const {
        // The rim light's colour (its alpha 1) and the shadow's colour per unit of
        // alpha it adds, both in memory order.
        const Components lightColor = {tint[2], tint[1], tint[0], 1.f};
        const Components shadowUnder = {shadowColor[2], shadowColor[1], shadowColor[0], 1.f};
        const Box& inside = reaches.inside;
        // Read before the row changes: a coverage read from the layer's pixels sees
        // them as the elements left them.
        const std::uint8_t* bytes = y >= inside.top && y < inside.bottom ? coverage.row(y, band.coverageRow.data())
                                                                         : nullptr;
        const RowColumns columns = columnsOf(y, bytes, reaches);
        if (!columns.covered() && !columns.shaded()) return;
        const bool through = columns.covered() && backdrop && share > 0;
        BandInputs& inputs = band.inputs;
        inputs.read(y, columns, through);
        auto* pixels = reinterpret_cast<std::uint32_t*>(layer.pixel(0, y));
        const std::size_t first = columns.first(), last = columns.last();
        writable.make(pixels, y, first, last);
        const GlassRow row{pixels,
                           columns.covered() ? bytes : nullptr,
                           reaches.all.left,
                           columns.coverBegin,
                           columns.coverEnd,
                           columns.rimBegin,
                           columns.rimEnd,
                           columns.shadeBegin,
                           columns.shadeEnd,
                           inputs.rim(),
                           inputs.dark(),
                           inputs.seen(),
                           through,
                           coverage.perByte(),
                           share,
                           strength,
                           shadowOpacity,
                           lightColor,
                           shadowUnder};
        glassRow(row, first, last, eight);
    }
};

// Applies the passes (which read one backdrop) in order, as many passes one after
// another would, but row by row: each row of the layer takes every pass that reaches it
// before the next row, so a glass of many elements goes over its layer once instead of
// once per element. Each step changes only its own pixel, from what the passes before it
// left there, so the pixels come out the same. Returns the box of the pixels they may
// have changed.
Box applyPasses(const PixelView& layer, const std::vector<GlassPass>& passes) {
    std::vector<GlassPass::Reach> reaches;
    reaches.reserve(passes.size());
    Box changed;
    std::size_t work = 0;
    for (const GlassPass& pass : passes) {
        reaches.push_back(pass.reachIn(layer));
        const Box& box = reaches.back().changed;
        if (box.isEmpty()) continue;
        changed = unionOf(changed, box);
        work += (box.right - box.left) * (box.bottom - box.top);
    }
    if (changed.isEmpty()) return {};
#if defined(__x86_64__)
    const bool eight = gxpixel::eightLanesInUse();
#else
    const bool eight = false;
#endif
    // The passes that change anything, by their first row.
    std::vector<std::size_t> byTop;
    for (std::size_t i = 0; i < passes.size(); ++i) {
        if (!reaches[i].changed.isEmpty()) byTop.push_back(i);
    }
    // Every pass that lets the backdrop through reads the same one, in the same rows for
    // a row of the layer: it is read back once a row for them all, over the columns any
    // of them covers, into entries from the first column any of their rows starts at.
    const GlassBackdrop* backdrop = nullptr;
    Box seen;
    std::size_t seenLeft = SIZE_MAX;
    for (const std::size_t i : byTop) {
        if (!passes[i].backdrop) continue;
        backdrop = passes[i].backdrop;
        seen = unionOf(seen, reaches[i].inside);
        seenLeft = std::min(seenLeft, reaches[i].all.left);
    }
    std::stable_sort(byTop.begin(), byTop.end(),
                     [&](std::size_t a, std::size_t b) { return reaches[a].changed.top < reaches[b].changed.top; });
    // A few rows at a time, each pass over all of them before the next: a pixel still takes
    // the passes in their order, and what a pass reads (its planes' rows, its reading of
    // them, its coverage) stays at hand from one row to the next instead of being fetched
    // again after every other pass of the row. Rows a factor apart read the same two rows
    // of each plane.
    constexpr std::size_t passRows = 16;
    const std::size_t rows = changed.bottom - changed.top;
    dk::parallelBands(rows, std::max<std::size_t>(1, work / rows), [&](std::size_t begin, std::size_t end) {
        const std::size_t first = changed.top + begin, last = changed.top + end;
        // The passes that reach the current rows, in their order; a pass's inputs are made
        // for the band when its first row comes, and go after its last.
        std::vector<std::size_t> reaching;
        std::vector<std::optional<GlassPass::BandState>> bands(passes.size());
        // A band of fewer rows holds no more of them: each held row is as wide as the backdrop.
        const std::size_t held = std::min(passRows, last - first);
        WritableColumns writable(held);
        std::optional<SeenBackdropRows> seenRows;
        if (backdrop && !seen.isEmpty()) seenRows.emplace(*backdrop, seen, seenLeft, held);
        std::size_t next = 0;
        for (std::size_t top = first; top < last; top += passRows) {
            const std::size_t bottom = std::min(last, top + passRows);
            for (; next < byTop.size() && reaches[byTop[next]].changed.top < bottom; ++next) {
                const std::size_t i = byTop[next];
                if (reaches[i].changed.bottom > top)
                    reaching.insert(std::lower_bound(reaching.begin(), reaching.end(), i), i);
            }
            for (const std::size_t i : reaching) {
                if (!bands[i]) bands[i].emplace(passes[i], reaches[i], seenRows ? &*seenRows : nullptr);
                const Box& box = reaches[i].changed;
                for (std::size_t y = std::max(top, box.top); y < std::min(bottom, box.bottom); ++y)
                    passes[i].drawRow(layer, reaches[i], *bands[i], writable, y, eight);
                if (box.bottom <= bottom) bands[i].reset();
            }
            std::erase_if(reaching, [&](std::size_t i) { return reaches[i].changed.bottom <= bottom; });
        }
    });
    return changed;
}

struct GlassPlanesKey {
    // The coverage itself, kept: equal keys compare its bytes in full. Where it lies
    // counts only through its place within a working block and, on the sides where its
    // planes' area meets the layer's edge, its distance from that edge.
    Coverage coverage;
    std::array<std::size_t, 4> edgeDistances;
    bool specular, shadow;
    GlassSetting::CutSides cutSides;
    std::array<double, 10> geometry;
    std::uint64_t hash;

    bool operator==(const GlassPlanesKey& other) const {
        const std::size_t factor = std::size_t(geometry[9]);
        return specular == other.specular && shadow == other.shadow && cutSides == other.cutSides &&
               geometry == other.geometry && edgeDistances == other.edgeDistances &&
               coverage.left % factor == other.coverage.left % factor &&
               coverage.top % factor == other.coverage.top % factor && coverage.width == other.coverage.width &&
               coverage.height == other.coverage.height && coverage.factor == other.coverage.factor &&
               coverage.alpha == other.coverage.alpha;
    }
};

} // namespace

// The planes as the spans of their rows that hold anything, with the spans of their
// rows that are above zero (where they light or shade).
struct MadeGlassPlanes {
    std::optional<SpanPlane> light, shadow;
    RowSpans lightRows, shadowRows;
    // Where the shadow can change a pixel away from the coverage (see feltShadow): per row,
    // and their box, in the shadow plane's own samples.
    RowSpans shadowFeltRows;
    PlaneArea shadowFelt;

    std::size_t bytes() const {
        const auto rows = [](const std::vector<std::uint32_t>& v) { return v.size() * sizeof(std::uint32_t); };
        std::size_t total = sizeof(*this) + rows(lightRows.begin) + rows(lightRows.end) + rows(shadowRows.begin) +
                            rows(shadowRows.end) + rows(shadowFeltRows.begin) + rows(shadowFeltRows.end);
        for (const auto* plane : {&light, &shadow}) {
            if (*plane) {
                total += (*plane)->samples.size() * sizeof(float) + rows((*plane)->begin) + rows((*plane)->end) +
                         rows((*plane)->offset);
            }
        }
        return total;
    }
};

// A coverage's planes: held for as long as they are, or, for those a live drawing keeps,
// held by the budgeted store while it has room and made again from the coverage when a
// drawing asks for them after it let them go.
struct KeptGlassPlanes {
    std::shared_ptr<const MadeGlassPlanes> held;
    std::unique_ptr<BudgetedEntry> remade;

    std::shared_ptr<const MadeGlassPlanes> made() const {
        return held ? held : std::static_pointer_cast<const MadeGlassPlanes>(remade->get());
    }
    // The planes while they are held, else none.
    std::shared_ptr<const MadeGlassPlanes> ifHeld() const {
        return held ? held : std::static_pointer_cast<const MadeGlassPlanes>(remade->ifHeld());
    }
    // MadeGlassPlanes::shadowFelt once the planes were made, which the store does not let go
    // with them: they are made alike each time.
    std::optional<PlaneArea> shadowFelt() const {
        if (held) return held->shadowFelt;
        const std::lock_guard lock(feltMutex_);
        return felt_;
    }
    void noteMade(const MadeGlassPlanes& planes) const {
        const std::lock_guard lock(feltMutex_);
        felt_ = planes.shadowFelt;
    }

private:
    mutable std::mutex feltMutex_;
    mutable std::optional<PlaneArea> felt_;
};

std::shared_ptr<const MadeGlassPlanes> glassPlanesOf(const KeptGlassPlanes& kept) { return kept.made(); }

bool sameSamples(const MadeGlassPlanes& a, const MadeGlassPlanes& b) {
    const auto samePlane = [](const std::optional<SpanPlane>& x, const std::optional<SpanPlane>& y) {
        if (!x || !y) return !x && !y;
        return x->width == y->width && x->height == y->height && x->begin == y->begin && x->end == y->end &&
               x->offset == y->offset && x->samples.size() == y->samples.size() &&
               std::memcmp(x->samples.data(), y->samples.data(), x->samples.size() * sizeof(float)) == 0;
    };
    return samePlane(a.light, b.light) && samePlane(a.shadow, b.shadow) && a.lightRows.begin == b.lightRows.begin &&
           a.lightRows.end == b.lightRows.end && a.shadowRows.begin == b.shadowRows.begin &&
           a.shadowRows.end == b.shadowRows.end;
}

BudgetedStore& keptGlassPlanesStore() {
    // Room for an ordinary document's planes whole (a few megabytes) and for those of a
    // document of a thousand glass layers drawn a thousand pixels wide (about 23 MB); drawn
    // a little smaller, its planes work at full resolution and hold about 1.4 times this.
    static auto* const store = new BudgetedStore(std::size_t(32) << 20);
    return *store;
}

namespace {

SharedWork<GlassPlanesKey, KeptGlassPlanes>& sharedGlassPlanes() {
    // Working planes are a sixteenth of a layer's pixels, in floats.
    static auto* const store = new SharedWork<GlassPlanesKey, KeptGlassPlanes>(std::size_t(64) << 20);
    return *store;
}

std::uint64_t mixed(std::uint64_t hash, std::uint64_t value) {
    return (hash ^ (value + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2))) * 0xff51afd7ed558ccdull;
}

// How far the rim light and the shadow read around a sample, in working samples,
// on the sides the picture cut off.
PlaneMargins beyondCuts(const GlassSetting& setting, std::size_t factor) {
    const RenderingParameters& p = setting.parameters;
    // Three boxes of half a blur's radius each (rounded up) for each of the three
    // blurs on the way, the shadow's offset, and a sample for the rim's central
    // differences.
    const double blurs = std::max(1.0, p.rimWidth * setting.unit) + (p.edgeSoftening + p.shadowRadius) * setting.unit;
    const double reach = (1.5 * blurs + p.shadowOffset * setting.unit) / double(factor) + 3 * 1.5 + 1;
    const std::size_t samples = std::size_t(std::ceil(reach));
    const auto& cut = setting.cutSides;
    return {cut.left ? samples : 0, cut.top ? samples : 0, cut.right ? samples : 0, cut.bottom ? samples : 0};
}

// How many working samples around a coverage's blocks its planes are worked out over.
// Each box pass moves the first and the last sample it changes by its half-width
// and one more: past them a row (or a column) holds what the running sum left, the
// same to the layer's edge. With the blurs, the shadow's offset and the rim's central
// differences that far out, an area holds everything its plane does, and ends, on
// sides away from the layer's edge, in samples that go on unchanged.
struct PlanesMargins {
    std::size_t light, softened;
    // The shadow reaches further on the side its offset moves it to.
    PlaneMargins shadow;
};

PlanesMargins planesMargins(const GlassSetting& setting, std::size_t factor) {
    const RenderingParameters& p = setting.parameters;
    const double scale = setting.unit / double(factor);
    auto passes = [](long box) { return box > 0 ? 3 * (box + 1) : 0; };
    const long rim = passes(blurBox(rimBlurRadius(setting, factor))) + 1;
    const long softening = passes(blurBox(p.edgeSoftening * scale));
    const auto [dx, dy] = shadowShift(factor, setting);
    const long blurs = softening + passes(blurBox(p.shadowRadius * scale));
    // Each area holds the one before, so that one working plane serves them all.
    const std::size_t softened = std::size_t(std::max(rim, softening)) + 2;
    const auto side = [&](long offset) { return std::max(softened, std::size_t(blurs + std::max(0L, offset)) + 2); };
    return {std::size_t(rim) + 2, softened, {side(-dx), side(-dy), side(dx), side(dy)}};
}

// The working samples of a coverage's blocks and the margins around them, within the layer.
PlaneArea areaAround(const Coverage& coverage, std::size_t layerWidth, std::size_t layerHeight, std::size_t factor,
                     const PlaneMargins& margins) {
    const std::size_t width = (layerWidth + factor - 1) / factor, height = (layerHeight + factor - 1) / factor;
    const std::size_t left = coverage.left / factor, top = coverage.top / factor;
    const std::size_t right = (coverage.left + coverage.width + factor - 1) / factor;
    const std::size_t bottom = (coverage.top + coverage.height + factor - 1) / factor;
    // Before the coverage the planes hold nothing but zeros, whatever lies further; after
    // it they go on unchanged only until the layer's edge comes within their reach.
    return {left > margins.left ? left - margins.left : 0, top > margins.top ? top - margins.top : 0,
            right + 2 * margins.right <= width ? right + margins.right : width,
            bottom + 2 * margins.bottom <= height ? bottom + margins.bottom : height};
}

// The same margin on every side.
PlaneMargins allAround(std::size_t margin) { return {margin, margin, margin, margin}; }

// A working plane over an area of the layer's working samples: carried on beyond the
// sides where the picture cut the glass off (`margins`), far enough for every blur and
// offset to read it, and what lies beyond each of its edges.
struct WorkingPlane {
    Plane plane;
    PlaneMargins margins;
    PlaneEdges edges;
};

// The margins and edges of a working plane over `area`, with nothing in it yet. Away from
// the layer's edge, the planes go on after the area as its last samples do, and hold
// nothing before it.
WorkingPlane workingFrame(std::size_t layerWidth, std::size_t layerHeight, const GlassSetting& setting,
                          const PlaneArea& area) {
    const std::size_t factor = workingFactor(setting.unit);
    const std::size_t width = (layerWidth + factor - 1) / factor, height = (layerHeight + factor - 1) / factor;
    const bool atLeft = area.left == 0, atTop = area.top == 0, atRight = area.right == width,
               atBottom = area.bottom == height;
    const PlaneMargins cuts = beyondCuts(setting, factor);
    return {{},
            {atLeft ? cuts.left : 0, atTop ? cuts.top : 0, atRight ? cuts.right : 0, atBottom ? cuts.bottom : 0},
            {BlurEdge::transparent, BlurEdge::transparent, atRight ? BlurEdge::transparent : BlurEdge::extend,
             atBottom ? BlurEdge::transparent : BlurEdge::extend}};
}

// The coverage's working plane over an area.
WorkingPlane workingPlane(const Coverage& coverage, std::size_t layerWidth, std::size_t layerHeight,
                          const GlassSetting& setting, const PlaneArea& area) {
    WorkingPlane working = workingFrame(layerWidth, layerHeight, setting, area);
    const std::size_t factor = workingFactor(setting.unit);
    working.plane = extended(downsampled(coverage, layerWidth, layerHeight, factor, area), working.margins);
    return working;
}

// The samples of a working plane over `area` that a working plane over `part`, an area
// within it, holds, with that one's margins and edges: where `part` reaches the layer's
// edge `area` does too, and their margins beyond it are alike.
WorkingPlane workingPart(const WorkingPlane& working, const PlaneArea& area, std::size_t layerWidth,
                         std::size_t layerHeight, const GlassSetting& setting, const PlaneArea& part) {
    WorkingPlane within = workingFrame(layerWidth, layerHeight, setting, part);
    const PlaneMargins &outer = working.margins, &inner = within.margins;
    within.plane = cropped(working.plane, {part.left - area.left + outer.left - inner.left,
                                           part.top - area.top + outer.top - inner.top,
                                           area.right - part.right + outer.right - inner.right,
                                           area.bottom - part.bottom + outer.bottom - inner.bottom});
    return within;
}

// The softened coverage, worked over `areas.softened`, carried on over the shadow's area
// as extended() carries a plane on (before the softened area it holds nothing, after it
// its last samples go on) and moved by the shadow's offset as shifted() moves it, with
// that area's margins and edges: in one pass over the shadow's samples, which the two
// would each go over in turn.
WorkingPlane movedSoftened(const WorkingPlane& softened, const GlassPlaneAreas& areas, std::size_t layerWidth,
                           std::size_t layerHeight, const GlassSetting& setting) {
    const auto [dx, dy] = shadowShift(workingFactor(setting.unit), setting);
    WorkingPlane moved = workingFrame(layerWidth, layerHeight, setting, areas.shadow);
    const PlaneArea &from = areas.softened, &to = areas.shadow;
    const PlaneMargins &outer = moved.margins, &inner = softened.margins;
    const long left = long(from.left - to.left + outer.left - inner.left);
    const long top = long(from.top - to.top + outer.top - inner.top);
    const Plane& source = softened.plane;
    const long sourceWidth = long(source.width), sourceHeight = long(source.height);
    const long width = left + sourceWidth + long(to.right - from.right + outer.right - inner.right);
    const long height = top + sourceHeight + long(to.bottom - from.bottom + outer.bottom - inner.bottom);
    if (left == 0 && top == 0 && width == sourceWidth && height == sourceHeight) {
        moved.plane = shifted(source, dx, dy, moved.edges);
        return moved;
    }
    const PlaneEdges& edges = moved.edges;
    if (source.samples.empty()) {
        moved.plane = Plane(std::size_t(width), std::size_t(height));
        return moved;
    }
    // Written row by row, each sample once: a plane filled first would be written twice.
    moved.plane = Plane::unset(std::size_t(width), std::size_t(height));
    SampleWriter out(moved.plane.samples.data());
    const auto append = [&](long count, float value) { out.fill(std::size_t(count), value); };
    // Column x of a row carried on is the source's column x - left, within the source's.
    const long first = std::clamp(dx, 0L, width), end = std::clamp(width + dx, first, width);
    for (long y = 0; y < height; ++y) {
        // The row carried on that the move brings here, as shifted() reads it.
        long carriedRow = y - dy;
        if (carriedRow < 0 || carriedRow >= height) {
            const BlurEdge edge = carriedRow < 0 ? edges.top : edges.bottom;
            if (edge != BlurEdge::extend) {
                append(width, 0.f);
                continue;
            }
            carriedRow = carriedRow < 0 ? 0 : height - 1;
        }
        const float* row = source.samples.data() + std::clamp(carriedRow - top, 0L, sourceHeight - 1) * sourceWidth;
        // Columns first ..< end read the row carried on at x - dx: its first sample before
        // the source's columns, the source's own, then its last.
        const long sourceFirst = std::clamp(left + dx, first, end),
                   sourceEnd = std::clamp(left + sourceWidth + dx, sourceFirst, end);
        const float firstSample = row[0], lastSample = row[sourceWidth - 1];
        append(first, edges.left == BlurEdge::extend ? firstSample : 0.f);
        append(sourceFirst - first, firstSample);
        out.copy(row + (sourceFirst - dx - left), row + (sourceEnd - dx - left));
        append(end - sourceEnd, lastSample);
        append(width - end, edges.right == BlurEdge::extend ? lastSample : 0.f);
    }
    return moved;
}

// Where `part`, an area within `area`, lies in a working plane made over `area`.
PlaneArea partOfWorking(const PlaneArea& part, const PlaneArea& area, const PlaneMargins& margins) {
    const std::size_t left = margins.left + part.left - area.left, top = margins.top + part.top - area.top;
    return {left, top, left + part.width(), top + part.height()};
}

// The parts of a glass's plane areas that the pixels of `within` read back, with room
// for all that makes their samples there: the areas cut short on the right and at the
// bottom, where what lies beyond the cut reaches none of the samples read. Over them the
// planes hold the samples the whole areas' hold wherever those pixels read.
GlassPlaneAreas areasRead(const GlassPlaneAreas& areas, const Box& within, const GlassSetting& setting) {
    const std::size_t factor = workingFactor(setting.unit);
    const PlanesMargins margins = planesMargins(setting, factor);
    // A pixel reads the working sample it lies in and the next; a sample reads as far
    // to its right, and below it, as the shadow reaches the other way, or the rim light.
    const std::size_t right = (within.right + factor - 1) / factor + 2 + std::max(margins.light, margins.shadow.left);
    const std::size_t bottom = (within.bottom + factor - 1) / factor + 2 + std::max(margins.light, margins.shadow.top);
    GlassPlaneAreas read = areas;
    for (PlaneArea* area : {&read.light, &read.softened, &read.shadow}) {
        area->right = std::clamp(right, area->left, area->right);
        area->bottom = std::clamp(bottom, area->top, area->bottom);
        if (area->width() == 0 || area->height() == 0) return areas;
    }
    // The rim light is worked out sample by sample from its blurred edge: above the
    // first row the pixels read back, it is not needed.
    read.lightReadFrom = within.top / factor > 0 ? within.top / factor - 1 : 0;
    return read;
}

bool sameAreas(const GlassPlaneAreas& a, const GlassPlaneAreas& b) {
    const auto same = [](const PlaneArea& x, const PlaneArea& y) {
        return x.left == y.left && x.top == y.top && x.right == y.right && x.bottom == y.bottom;
    };
    return same(a.light, b.light) && same(a.softened, b.softened) && same(a.shadow, b.shadow);
}

} // namespace

GlassPlaneAreas glassPlanesAreas(const Coverage& coverage, std::size_t layerWidth, std::size_t layerHeight,
                                 const GlassSetting& setting) {
    const std::size_t factor = workingFactor(setting.unit);
    const PlanesMargins margins = planesMargins(setting, factor);
    return {areaAround(coverage, layerWidth, layerHeight, factor, allAround(margins.light)),
            areaAround(coverage, layerWidth, layerHeight, factor, allAround(margins.softened)),
            areaAround(coverage, layerWidth, layerHeight, factor, margins.shadow)};
}

GlassPlanes glassPlanesOver(const Coverage& coverage, std::size_t layerWidth, std::size_t layerHeight, bool specular,
                            bool shadow, const GlassSetting& setting, const GlassPlaneAreas& areas) {
    const std::size_t factor = workingFactor(setting.unit);
    const std::size_t lightLeftOut = areas.lightReadFrom > areas.light.top ? areas.lightReadFrom - areas.light.top : 0;
    GlassPlanes planes;
    if (!shadow) {
        if (specular) {
            WorkingPlane working = workingPlane(coverage, layerWidth, layerHeight, setting, areas.light);
            const PlaneArea part = partOfWorking(areas.light, areas.light, working.margins);
            planes.light = rimLight(std::move(working.plane), factor, setting, working.edges, part, lightLeftOut);
        }
        return planes;
    }
    // The coverage is softened over its own reach, then carried on over the shadow's: the
    // softened samples before it are zeros, and after it go on as its last ones.
    WorkingPlane softened = workingPlane(coverage, layerWidth, layerHeight, setting, areas.softened);
    if (specular && rimBlurSoftens(factor, setting)) {
        // The rim light finds its edge in the softened coverage the shadow starts from:
        // one blur serves both.
        const auto read = coveredNeighbourhood(softened.plane);
        blur(softened.plane, rimBlurRadius(setting, factor), softened.edges);
        planes.light = rimLightOfEdge(softened.plane, read, factor, setting, softened.edges,
                                      partOfWorking(areas.light, areas.softened, softened.margins), lightLeftOut);
    } else {
        if (specular) {
            WorkingPlane working = workingPart(softened, areas.softened, layerWidth, layerHeight, setting, areas.light);
            const PlaneArea part = partOfWorking(areas.light, areas.light, working.margins);
            planes.light = rimLight(std::move(working.plane), factor, setting, working.edges, part, lightLeftOut);
        }
        blur(softened.plane, setting.parameters.edgeSoftening * setting.unit / double(factor), softened.edges);
    }
    WorkingPlane moved = movedSoftened(softened, areas, layerWidth, layerHeight, setting);
    planes.shadow = cropped(shadowOfMoved(std::move(moved.plane), factor, setting, moved.edges), moved.margins);
    return planes;
}

namespace {

// Kept planes with the key they were made for.
struct KeyedGlassPlanes {
    GlassPlanesKey key;
    KeptGlassPlanes planes;
};

// Every live drawing's kept planes, found by their key while some drawing holds them:
// drawings made one after another of alike glasses (the same icon in each style, at
// one size) make their planes once and hold one copy of them.
class LiveGlassPlanes {
public:
    std::shared_ptr<const KeyedGlassPlanes> find(const GlassPlanesKey& key) {
        const std::lock_guard lock(mutex_);
        const auto [from, to] = planes_.equal_range(key.hash);
        for (auto it = from; it != to; ++it) {
            if (auto held = it->second.lock(); held && held->key == key) return held;
        }
        return nullptr;
    }

    void add(const std::shared_ptr<const KeyedGlassPlanes>& planes) {
        const std::lock_guard lock(mutex_);
        // The entries no drawing holds any more go whenever the registry has doubled,
        // so that it stays within twice what the drawings hold.
        if (planes_.size() >= 2 * sizeAfterSweep_ + 64) {
            std::erase_if(planes_, [](const auto& entry) { return entry.second.expired(); });
            sizeAfterSweep_ = planes_.size();
        }
        planes_.emplace(planes->key.hash, planes);
    }

private:
    std::mutex mutex_;
    std::unordered_multimap<std::uint64_t, std::weak_ptr<const KeyedGlassPlanes>> planes_;
    std::size_t sizeAfterSweep_ = 0;
};

LiveGlassPlanes& liveGlassPlanes() {
    static auto* const planes = new LiveGlassPlanes;
    return *planes;
}

} // namespace

struct GlassMemo::Entries {
    struct Entry {
        std::shared_ptr<const KeyedGlassPlanes> planes;
        // The layer of the drawing that used them.
        std::size_t layer;
    };
    std::vector<Entry> previous, current;
    std::size_t layer = 0;

    // A blurred backdrop with the pixels it was made of: the layer a change moved drew
    // over the same picture as before, and finds its backdrop here instead of blurring it
    // again.
    struct Backdrop {
        std::size_t layer;
        std::size_t left, top, width, height, factor;
        double radius;
        // Shared: a layer kept, or drawn over the same pixels as another, holds the same ones.
        std::shared_ptr<const std::vector<std::uint32_t>> pixels;
        std::shared_ptr<const GlassBackdrop> backdrop;
    };
    std::vector<Backdrop> previousBackdrops, currentBackdrops;

    // The entries of one layer: both lists are in the order of their layers, as a
    // drawing goes through its layers in order (endDrawing keeps them so).
    template <typename Kept>
    static std::span<const Kept> ofLayer(const std::vector<Kept>& entries, std::size_t layer) {
        const auto first = std::partition_point(entries.begin(), entries.end(),
                                                [&](const Kept& entry) { return entry.layer < layer; });
        const auto last =
            std::partition_point(first, entries.end(), [&](const Kept& entry) { return entry.layer == layer; });
        return {first, last};
    }

    std::shared_ptr<const KeyedGlassPlanes> find(const GlassPlanesKey& key) const {
        for (const Entry& entry : previous) {
            if (entry.planes->key.hash == key.hash && entry.planes->key == key) return entry.planes;
        }
        return nullptr;
    }
};

GlassMemo::GlassMemo() : entries_(std::make_unique<Entries>()) {}
GlassMemo::~GlassMemo() = default;

void GlassMemo::startLayer(std::size_t layer) { entries_->layer = layer; }

void GlassMemo::keepLayer(std::size_t layer) {
    for (const Entries::Entry& entry : Entries::ofLayer(entries_->previous, layer)) entries_->current.push_back(entry);
    // A layer drawn again in part may have made its backdrop already, last.
    auto& current = entries_->currentBackdrops;
    if (!current.empty() && current.back().layer == layer) return;
    for (const Entries::Backdrop& backdrop : Entries::ofLayer(entries_->previousBackdrops, layer))
        current.push_back(backdrop);
}

void GlassMemo::endDrawing() {
    // A drawing cut short leaves its first layers' entries before the next drawing's.
    const auto byLayer = [](const auto& a, const auto& b) { return a.layer < b.layer; };
    std::stable_sort(entries_->current.begin(), entries_->current.end(), byLayer);
    std::stable_sort(entries_->currentBackdrops.begin(), entries_->currentBackdrops.end(), byLayer);
    entries_->previous = std::move(entries_->current);
    entries_->current.clear();
    entries_->previousBackdrops = std::move(entries_->currentBackdrops);
    entries_->currentBackdrops.clear();
    entries_->layer = 0;
}

namespace {

// The box of a plane's rows' spans, in its own samples; empty when they are.
PlaneArea boxOf(const RowSpans& rows) {
    PlaneArea box{SIZE_MAX, SIZE_MAX, 0, 0};
    for (std::size_t y = 0; y < rows.begin.size(); ++y) {
        if (rows.begin[y] >= rows.end[y]) continue;
        box.left = std::min<std::size_t>(box.left, rows.begin[y]),
        box.right = std::max<std::size_t>(box.right, rows.end[y]);
        box.top = std::min(box.top, y), box.bottom = y + 1;
    }
    return box.right > box.left ? box : PlaneArea{};
}

// Per row of a shadow plane `width` samples wide over `area` of the layer's working
// samples, from the spans of its felt samples, the columns a glass pass can read anything from that changes a pixel: the felt samples (feltShadow)
// and one more around them, for a pixel read back between a felt sample and the next,
// and on the coverage's working blocks and one more around them every sample, for the
// pixels the glass covers. Beyond them a sample only ever shades a pixel the glass does
// not cover, below what changes a byte, and is kept as zero.
std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>> shadowKept(const RowSpans& felt, std::size_t width,
                                                                             const Coverage& coverage,
                                                                             const PlaneArea& area,
                                                                             std::size_t factor) {
    const std::size_t height = felt.begin.size();
    const std::vector<std::uint32_t>&feltFrom = felt.begin, &feltTo = felt.end;
    // The coverage's working blocks, and one more around them, in the plane's samples.
    const auto local = [](std::size_t at, std::size_t origin) { return at > origin ? at - origin : 0; };
    const std::size_t coverLeft = local(coverage.left / factor, area.left + 1);
    const std::size_t coverTop = local(coverage.top / factor, area.top + 1);
    const std::size_t coverRight = local((coverage.left + coverage.width + factor - 1) / factor + 1, area.left);
    const std::size_t coverBottom = local((coverage.top + coverage.height + factor - 1) / factor + 1, area.top);
    std::vector<std::uint32_t> from(height, std::uint32_t(width)), to(height, 0);
    for (std::size_t y = 0; y < height; ++y) {
        std::size_t first = width, last = 0;
        for (std::size_t r = y > 0 ? y - 1 : 0; r <= std::min(y + 1, height - 1); ++r) {
            if (feltFrom[r] >= feltTo[r]) continue;
            first = std::min<std::size_t>(first, feltFrom[r] > 0 ? feltFrom[r] - 1 : 0);
            last = std::max<std::size_t>(last, std::min<std::size_t>(width, feltTo[r] + 1));
        }
        if (y >= coverTop && y < coverBottom && coverLeft < coverRight) {
            first = std::min(first, coverLeft), last = std::max(last, std::min(width, coverRight));
        }
        if (first < last) from[y] = std::uint32_t(first), to[y] = std::uint32_t(last);
    }
    return {std::move(from), std::move(to)};
}

std::shared_ptr<const MadeGlassPlanes> madeGlassPlanes(const Coverage& coverage, const GlassPlaneAreas& areas,
                                                       std::size_t layerWidth, std::size_t layerHeight, bool specular,
                                                       bool shadow, const GlassSetting& setting) {
    auto made = std::make_shared<MadeGlassPlanes>();
    GlassPlanes planes = glassPlanesOver(coverage, layerWidth, layerHeight, specular, shadow, setting, areas);
    if (planes.light) {
        made->light.emplace(*planes.light);
        made->lightRows = RowSpans(*made->light);
        planes.light.reset();
    }
    if (planes.shadow) {
        // The felt samples are all kept, so their spans are the same in the kept plane.
        RowSpans felt(*planes.shadow, feltShadow);
        const auto [keepFrom, keepTo] =
            shadowKept(felt, planes.shadow->width, coverage, areas.shadow, workingFactor(setting.unit));
        made->shadow.emplace(*planes.shadow, keepFrom, keepTo);
        made->shadowRows = RowSpans(*made->shadow);
        made->shadowFeltRows = std::move(felt);
        made->shadowFelt = boxOf(made->shadowFeltRows);
    }
    return made;
}

// The planes of a coverage over glassPlanesAreas(), from the last drawing, the other live
// drawings or the other renderings in progress when they made them for a coverage that
// differs from it at most by a move of whole working blocks away from the layer's edges.
std::shared_ptr<const KeptGlassPlanes> glassPlanes(const Coverage& coverage, const GlassPlaneAreas& areas,
                                                   std::size_t layerWidth, std::size_t layerHeight, bool specular,
                                                   bool shadow, const GlassSetting& setting) {
    const auto make = [&] {
        auto kept = std::make_shared<KeptGlassPlanes>();
        kept->held = madeGlassPlanes(coverage, areas, layerWidth, layerHeight, specular, shadow, setting);
        return std::shared_ptr<const KeptGlassPlanes>(std::move(kept));
    };
    // The shadow's area holds the light's: where it meets the layer's edges tells where
    // either plane depends on them.
    const PlaneArea& area = areas.shadow;
    // Planes neither kept for the next drawing nor shared with renderings side by side
    // need no key, which would hold a copy of the coverage; one read from pixels where
    // they lie has no bytes of its own to tell it apart by.
    if (coverage.source || (!setting.memo && detail::renderingsInProgress() <= 1)) return make();
    const RenderingParameters& p = setting.parameters;
    const std::size_t factor = workingFactor(setting.unit);
    const std::size_t width = (layerWidth + factor - 1) / factor, height = (layerHeight + factor - 1) / factor;
    const auto& cut = setting.cutSides;
    const bool atLeft = area.left == 0, atTop = area.top == 0, atRight = area.right == width,
               atBottom = area.bottom == height;
    constexpr std::size_t away = SIZE_MAX;
    GlassPlanesKey key{coverage,
                       {atLeft ? coverage.left : away, atTop ? coverage.top : away,
                        atRight ? layerWidth - coverage.left - coverage.width : away,
                        atBottom ? layerHeight - coverage.top - coverage.height : away},
                       specular,
                       shadow,
                       {cut.left && atLeft, cut.top && atTop, cut.right && atRight, cut.bottom && atBottom},
                       {setting.unit, setting.light.x, setting.light.y, p.rimWidth, p.specularExponent, p.oppositeGlint,
                        p.edgeSoftening, p.shadowOffset, p.shadowRadius, double(factor)},
                       0};
    std::uint64_t hash =
        mixed(mixed(coverage.left % factor, coverage.top % factor), coverage.width * 65537 + coverage.height);
    for (std::size_t distance : key.edgeDistances) hash = mixed(hash, distance);
    const auto& keptCut = key.cutSides;
    hash = mixed(hash, std::uint64_t(keptCut.left) | std::uint64_t(keptCut.top) << 1 |
                           std::uint64_t(keptCut.right) << 2 | std::uint64_t(keptCut.bottom) << 3);
    for (double value : key.geometry) hash = mixed(hash, std::bit_cast<std::uint64_t>(value));
    // Every eighth word of the bytes tells coverages of one size apart.
    const std::size_t words = coverage.alpha.size() / 8;
    for (std::size_t i = 0; i < words; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, coverage.alpha.data() + i * 8, 8);
        hash = mixed(hash, word);
    }
    key.hash = hash;
    const std::size_t bytes = coverage.alpha.size() + 2 * sizeof(float) * area.width() * area.height();
    if (setting.memo) {
        GlassMemo::Entries& memo = setting.memo->entries();
        std::shared_ptr<const KeyedGlassPlanes> planes = memo.find(key);
        if (!planes) planes = liveGlassPlanes().find(key);
        if (!planes) {
            auto made = std::make_shared<KeyedGlassPlanes>();
            made->key = std::move(key);
            // Made again from the key's own copy of the coverage, as they were first made.
            GlassSetting recipe = setting;
            recipe.memo = nullptr;
            made->planes.remade = std::make_unique<BudgetedEntry>(
                keptGlassPlanesStore(),
                [coverage = &made->key.coverage, kept = &made->planes, areas, layerWidth, layerHeight, specular, shadow,
                 recipe]() -> std::pair<std::shared_ptr<const void>, std::size_t> {
                    auto planes = madeGlassPlanes(*coverage, areas, layerWidth, layerHeight, specular, shadow, recipe);
                    kept->noteMade(*planes);
                    const std::size_t bytes = planes->bytes();
                    return {std::move(planes), bytes};
                });
            liveGlassPlanes().add(made);
            planes = std::move(made);
        }
        memo.current.push_back({planes, memo.layer});
        return std::shared_ptr<const KeptGlassPlanes>(planes, &planes->planes);
    }
    return sharedGlassPlanes().get(key, bytes, make);
}

} // namespace

namespace {

// What a glass's backdrop is made of: the part of what lies under the layer it reads,
// the blur's radius and the factor it is reduced by.
struct BackdropSource {
    std::size_t left = 0, top = 0, right = 0, bottom = 0, factor = 1;
    double radius = 0;
    // Neither blurred nor reduced: the picture's own rows, read where they lie.
    bool inPlace() const { return factor == 1 && !(radius >= 0.5); }
};

std::optional<BackdropSource> backdropSource(const PixelRows& backdrop, const std::vector<Coverage>& coverages,
                                             const GlassSetting& setting) {
    if (!(setting.material.translucency > 0)) return std::nullopt;
    const double radius =
        unitInterval(setting.material.blurStrength) * setting.parameters.maximumBackdropBlur * setting.unit;
    // A light blur stays at full resolution so that a sharp backdrop stays sharp.
    const std::size_t working = workingFactor(setting.unit);
    const std::size_t factor = radius / double(working) >= 2 ? working : 1;
    // The glass reads the backdrop only over its coverage, and the blur there reads
    // three boxes of half the radius further (plus a working sample for rounding).
    Box needed;
    for (const Coverage& c : coverages) {
        if (!c.isEmpty()) needed = unionOf(needed, Box{c.left, c.top, c.left + c.width, c.top + c.height});
    }
    if (needed.isEmpty()) return std::nullopt;
    const std::size_t reach = std::size_t(std::ceil(1.5 * radius)) + 2 * factor;
    auto down = [&](std::size_t v) { return (v > reach ? v - reach : 0) / factor * factor; };
    return BackdropSource{down(needed.left),
                          down(needed.top),
                          std::min(backdrop.width(), needed.right + reach),
                          std::min(backdrop.height(), needed.bottom + reach),
                          factor,
                          radius};
}

GlassBackdrop madeBackdrop(const PixelRows& backdrop, const BackdropSource& source) {
    const PixelRows area =
        backdrop.area(source.left, source.top, source.right - source.left, source.bottom - source.top);
    if (source.inPlace()) return GlassBackdrop{{}, area, area.width(), area.height(), 1, source.left, source.top};
    ColorPlanes planes = colorPlanes(area, source.factor);
    for (Plane* plane : {&planes.r, &planes.g, &planes.b, &planes.a})
        blur(*plane, source.radius / double(source.factor), BlurEdge::extend);
    const std::size_t width = planes.a.width, height = planes.a.height;
    return GlassBackdrop{std::move(planes), std::nullopt, width, height, source.factor, source.left, source.top};
}

// The backdrop of a layer drawn whole: the one the last drawing made of the same pixels
// when it is kept, else made and kept for the next. A layer drawn again only in part (its
// backdrop changed) and a backdrop read in place are made as they are, and not kept.
std::shared_ptr<const GlassBackdrop> keptBackdrop(const PixelRows& backdrop, const std::vector<Coverage>& coverages,
                                                  const GlassSetting& setting, bool wholeLayer) {
    const std::optional<BackdropSource> source = backdropSource(backdrop, coverages, setting);
    if (!source) return nullptr;
    if (!setting.memo || !wholeLayer || source->inPlace())
        return std::make_shared<const GlassBackdrop>(madeBackdrop(backdrop, *source));
    GlassMemo::Entries& memo = setting.memo->entries();
    const std::size_t width = source->right - source->left, height = source->bottom - source->top;
    const PixelRows area = backdrop.area(source->left, source->top, width, height);
    std::vector<std::uint32_t> scratch(area.scratchPixels());
    const auto samePixels = [&](const std::vector<std::uint32_t>& kept) {
        for (std::size_t y = 0; y < height; ++y) {
            if (std::memcmp(area.row(y, scratch.data()), kept.data() + y * width, width * 4) != 0) return false;
        }
        return true;
    };
    std::erase_if(memo.currentBackdrops, [&](const auto& kept) { return kept.layer == memo.layer; });
    for (const GlassMemo::Entries::Backdrop& kept : memo.previousBackdrops) {
        if (kept.left == source->left && kept.top == source->top && kept.width == width && kept.height == height &&
            kept.factor == source->factor && kept.radius == source->radius && samePixels(*kept.pixels)) {
            memo.currentBackdrops.push_back(kept);
            memo.currentBackdrops.back().layer = memo.layer;
            return kept.backdrop;
        }
    }
    std::vector<std::uint32_t> pixels(width * height);
    for (std::size_t y = 0; y < height; ++y)
        std::memcpy(pixels.data() + y * width, area.row(y, scratch.data()), width * 4);
    auto made = std::make_shared<const GlassBackdrop>(madeBackdrop(backdrop, *source));
    memo.currentBackdrops.push_back({memo.layer, source->left, source->top, width, height, source->factor,
                                     source->radius,
                                     std::make_shared<const std::vector<std::uint32_t>>(std::move(pixels)), made});
    return made;
}

} // namespace

std::optional<GlassBackdrop> glassBackdrop(const PixelRows& backdrop, const std::vector<Coverage>& coverages,
                                           const GlassSetting& setting) {
    const std::optional<BackdropSource> source = backdropSource(backdrop, coverages, setting);
    if (!source) return std::nullopt;
    return madeBackdrop(backdrop, *source);
}

namespace {

// What straight colours are scaled by for each alpha byte: 1 over the alpha the byte
// stands for (nothing for a clear one), worked out once as each sample would.
const std::array<float, 256>& reciprocalOfAlpha() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> values{};
        const float scale = 1.f / 255.f;
        for (std::size_t i = 0; i < values.size(); ++i) {
            const float a = float(i) * scale;
            values[i] = a > 1e-4f ? 1 / a : 0;
        }
        return values;
    }();
    return table;
}

} // namespace

void GlassBackdrop::straightRow(std::size_t y, Components* out, std::uint32_t* scratch) const {
    straightRow(y, out, scratch, 0, width);
}

void GlassBackdrop::straightRow(std::size_t y, Components* out, std::uint32_t* scratch, std::size_t from,
                                std::size_t to) const {
    if (width == 0) return;
    // Each sample on its own: the ones asked for, and the first and last, which an
    // extending edge repeats.
    const auto eachSample = [&](auto&& make) {
        for (std::size_t x = from; x < to; ++x) make(x);
        if (from > 0) make(0);
        if (to < width) make(width - 1);
    };
    if (rows) {
        // The samples the planes would hold: each byte scaled as colorPlanes scales a
        // block of one pixel.
        const float scale = 1.f / 255.f;
        const std::array<float, 256>& reciprocal = reciprocalOfAlpha();
        const std::uint32_t* row = rows->row(y, scratch);
        eachSample([&](std::size_t x) {
            const std::uint32_t p = row[x];
            const float a = float(p >> 24) * scale;
            const float k = reciprocal[p >> 24];
            out[x] = Components{float(p & 0xff) * scale * k, float((p >> 8) & 0xff) * scale * k,
                                float((p >> 16) & 0xff) * scale * k, a};
        });
        return;
    }
    const std::size_t first = y * width;
    const float *r = planes.r.samples.data() + first, *g = planes.g.samples.data() + first,
                *b = planes.b.samples.data() + first, *alpha = planes.a.samples.data() + first;
    // Straight colours, so the glass can take the backdrop at its own alpha.
    eachSample([&](std::size_t x) {
        const float a = alpha[x];
        const float k = a > 1e-4f ? 1 / a : 0;
        out[x] = Components{b[x] * k, g[x] * k, r[x] * k, a};
    });
}

std::size_t glassBackdropReach(const GlassSetting& setting) {
    if (!(setting.material.translucency > 0)) return 0;
    const double radius =
        unitInterval(setting.material.blurStrength) * setting.parameters.maximumBackdropBlur * setting.unit;
    // As far as glassBackdrop() reads around a sample, one working block for the sample
    // a pixel falls in and one more for the samples it is read back between.
    return std::size_t(std::ceil(1.5 * radius)) + 4 * workingFactor(setting.unit) + 2;
}

std::array<float, 3> glassLayerColor(const PixelView& layer, const LayerBox& drawn, const WrittenColumns& drawnPages) {
    return meanColor(layer.area(drawn.left, drawn.top, drawn.right - drawn.left, drawn.bottom - drawn.top), drawnPages);
}

LayerBox applyGlass(const PixelView& layer, const LayerBox& drawn, const WrittenColumns& drawnPages,
                    const std::vector<Coverage>& coverages, const PixelRows& under, const GlassSetting& setting) {
    GlassPlanesOfCoverages planes;
    return applyGlassWithin(layer, glassLayerColor(layer, drawn, drawnPages), coverages, under, setting,
                            {0, 0, layer.width, layer.height}, planes);
}

LayerBox applyGlassWithin(const PixelView& layer, const std::array<float, 3>& layerColor,
                          const std::vector<Coverage>& coverages, const PixelRows& under, const GlassSetting& setting,
                          const LayerBox& within, GlassPlanesOfCoverages& planesUsed) {
    const bool planesGiven = planesUsed.size() == coverages.size();
    if (!planesGiven) planesUsed.clear();
    const RenderingParameters& p = setting.parameters;
    const Icon::GlassMaterial& material = setting.material;
    const float share = float(unitInterval(material.translucency) * p.maximumTranslucency);
    const float strength =
        float(p.specularStrength * setting.light.intensity * (setting.darkStyle ? p.darkSpecularScale : 1.0));
    const std::array<float, 3> tint = {0.85f + 0.15f * layerColor[0], 0.85f + 0.15f * layerColor[1],
                                       0.85f + 0.15f * layerColor[2]};
    const float shadowOpacity =
        material.shadowStyle == Icon::GlassMaterial::ShadowStyle::none
            ? 0.f
            : float(unitInterval(material.shadowOpacity * (setting.darkStyle ? p.darkShadowBoost : 1.0)));
    // Vibrant shadows take the layer's own colour, darkened; the others are black.
    std::array<float, 3> shadowColor = {0, 0, 0};
    if (material.shadowStyle == Icon::GlassMaterial::ShadowStyle::vibrant) {
        shadowColor = {layerColor[0] * 0.45f, layerColor[1] * 0.45f, layerColor[2] * 0.45f};
    }
    const std::size_t factor = workingFactor(setting.unit);
    // The backdrop is made after the first coverage's rim light and shadow, so the
    // working planes those go through are given back before the backdrop's are taken.
    std::shared_ptr<const GlassBackdrop> backdrop;
    bool backdropMade = false;
    const bool wholeLayer = within.left == 0 && within.top == 0 && within.right >= layer.width &&
                            within.bottom >= layer.height;
    const Box withinBox{within.left, within.top, within.right, within.bottom};
    std::vector<GlassPass> passes;
    // The planes the passes read, held until they are done.
    std::vector<std::shared_ptr<const MadeGlassPlanes>> made;
    made.reserve(coverages.size());
    for (std::size_t i = 0; i < coverages.size(); ++i) {
        const Coverage& coverage = coverages[i];
        if (coverage.isEmpty()) {
            if (!planesGiven) planesUsed.push_back(nullptr);
            continue;
        }
        const GlassPlaneAreas areas = glassPlanesAreas(coverage, layer.width, layer.height, setting);
        if (!planesGiven) {
            planesUsed.push_back(glassPlanes(coverage, areas, layer.width, layer.height, material.hasSpecular,
                                             shadowOpacity > 0, setting));
        }
        // A glass that changes nothing within needs no planes, which might have to be made
        // again; nor does one whose coverage lies outside and whose shadow is too faint there
        // to change a byte (known once its planes were made).
        bool reaches =
            !intersectionOf(planesReach(areas.shadow, factor, layer.width, layer.height), withinBox).isEmpty();
        if (reaches && planesGiven && !wholeLayer) {
            const Box inside{coverage.left, coverage.top, coverage.left + coverage.width,
                             coverage.top + coverage.height};
            const std::optional<PlaneArea> felt = planesUsed[i]->shadowFelt();
            if (felt && intersectionOf(inside, withinBox).isEmpty()) {
                const PlaneArea& area = areas.shadow;
                reaches = felt->width() > 0 &&
                          !intersectionOf(planesReach({area.left + felt->left, area.top + felt->top,
                                                       area.left + felt->right, area.top + felt->bottom},
                                                      factor, layer.width, layer.height),
                                          withinBox)
                               .isEmpty();
            }
        }
        // Planes the store let go are made again for a partial redraw over only what it
        // reads, for it alone; the store takes them again whole when a drawing needs them so.
        GlassPlaneAreas readAreas = areas;
        if (reaches) {
            std::shared_ptr<const MadeGlassPlanes> planes;
            if (planesGiven && !wholeLayer && !(planes = planesUsed[i]->ifHeld())) {
                readAreas = areasRead(areas, withinBox, setting);
                if (!sameAreas(readAreas, areas)) {
                    planes = madeGlassPlanes(coverage, readAreas, layer.width, layer.height, material.hasSpecular,
                                             shadowOpacity > 0, setting);
                }
            }
            made.push_back(planes ? planes : planesUsed[i]->made());
        }
        if (!backdropMade) {
            backdrop = keptBackdrop(under, coverages, setting, wholeLayer);
            backdropMade = true;
        }
        if (!reaches) continue;
        const auto& planes = made.back();
        passes.push_back(GlassPass{coverage, backdrop && share > 0 ? &*backdrop : nullptr, share,
                                   planes->light ? &*planes->light : nullptr, &planes->lightRows, strength, tint,
                                   planes->shadow ? &*planes->shadow : nullptr, &planes->shadowRows,
                                   &planes->shadowFeltRows, shadowOpacity, shadowColor, factor, readAreas, withinBox});
    }
    const Box reached = applyPasses(layer, passes);
    return {reached.left, reached.top, reached.right, reached.bottom};
}

} // namespace lmf
