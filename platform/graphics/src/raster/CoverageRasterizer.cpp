#include "raster/CoverageRasterizer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace gxraster {

namespace {

// The standard sort orders this many elements or fewer by insertion alone.
constexpr size_t kFewEdges = 16;

// Stretches of one coverage up to this long between runs of cells are handed
// out pixel by pixel with them.
constexpr int kJoinedGap = 8;

// Coverage of a pixel from the signed area the outline encloses in it.
template <GXPathFillRule rule>
inline uint8_t coverageOf(float area) {
    float v = std::fabs(area);
    if constexpr (rule == GXPathFillRule::evenOdd) {
        if (v > 1) {
            v = std::fmod(v, 2.0f);
            if (v > 1) v = 2 - v;
        }
    } else {
        v = std::min(v, 1.0f);
    }
    return static_cast<uint8_t>(v * 255 + 0.5f);
}

} // namespace

std::unique_ptr<CoverageRasterizer::Arrays>& CoverageRasterizer::spare() {
    thread_local std::unique_ptr<Arrays> arrays;
    return arrays;
}

std::unique_ptr<CoverageRasterizer::Arrays> CoverageRasterizer::takeArrays() {
    std::unique_ptr<Arrays> arrays = std::move(spare());
    if (!arrays) return std::make_unique<Arrays>();
    arrays->edges.clear();
    return arrays;
}

CoverageRasterizer::CoverageRasterizer(PixelBox clip)
    // Every array but the cells is cleared or written before it is read, so what they held
    // before is never seen; the cells are handed over all zero.
    : arrays_(takeArrays()), edges_(arrays_->edges), order_(arrays_->order), deltas_(arrays_->deltas),
      touched_(arrays_->touched), active_(arrays_->active), coverages_(arrays_->coverages), spans_(arrays_->spans),
      clip_(clip), minY_(std::numeric_limits<double>::infinity()), maxY_(-std::numeric_limits<double>::infinity()) {}

CoverageRasterizer::~CoverageRasterizer() {
    // Arrays of a large drawing go: a thread keeps no more than a small one's.
    constexpr size_t kLargestKept = size_t(256) << 10;
    const size_t bytes = edges_.capacity() * sizeof(Edge) + deltas_.capacity() * sizeof(float) +
                         touched_.capacity() * sizeof(Range) + order_.capacity() * sizeof(EdgeTop) +
                         active_.capacity() * sizeof(const Edge*) + coverages_.capacity() +
                         spans_.capacity() * sizeof(CoverageSpan);
    std::unique_ptr<Arrays>& arrays = spare();
    if (arrays || bytes > kLargestKept) return;
    arrays = std::move(arrays_);
}

void CoverageRasterizer::addLine(GXPoint from, GXPoint to) {
    if (clip_.isEmpty() || from.y == to.y) return;
    if (!std::isfinite(from.x) || !std::isfinite(from.y) || !std::isfinite(to.x) || !std::isfinite(to.y)) return;
    // A row's coverage depends only on the edges crossing it: cut the edge to the
    // clip's rows.
    double x0 = from.x, y0 = from.y, x1 = to.x, y1 = to.y;
    const double top = clip_.top, bottom = clip_.bottom;
    if (std::max(y0, y1) <= top || std::min(y0, y1) >= bottom) return;
    const auto cutAtY = [&](double y, double& x, double& yEnd) {
        x = x0 + (x1 - x0) * ((y - y0) / (y1 - y0));
        yEnd = y;
    };
    // Cut both ends; the order of the ends (and with it the winding) is kept.
    {
        double ax = x0, ay = y0, bx = x1, by = y1;
        if (ay < top) cutAtY(top, ax, ay);
        else if (ay > bottom) cutAtY(bottom, ax, ay);
        if (by < top) cutAtY(top, bx, by);
        else if (by > bottom) cutAtY(bottom, bx, by);
        x0 = ax, y0 = ay, x1 = bx, y1 = by;
    }
    if (y0 == y1) return;

    // Left of the clip, an edge still adds its winding to every pixel to its
    // right: that part becomes a vertical edge on the clip's left side. Right of
    // the clip it reaches no pixel and is dropped.
    const double left = clip_.left, right = clip_.right;
    double cuts[4] = {0, 0, 0, 1};
    int count = 1;
    if (x0 != x1) {
        for (const double side : {left, right}) {
            const double t = (side - x0) / (x1 - x0);
            if (t > 0 && t < 1) cuts[count++] = t;
        }
    }
    cuts[count] = 1;
    if (count == 3 && cuts[2] < cuts[1]) std::swap(cuts[1], cuts[2]);
    for (int i = 0; i < count; ++i) {
        const double ta = cuts[i], tb = cuts[i + 1];
        const double xa = i == 0 ? x0 : x0 + (x1 - x0) * ta, ya = i == 0 ? y0 : y0 + (y1 - y0) * ta;
        const double xb = i + 1 == count ? x1 : x0 + (x1 - x0) * tb, yb = i + 1 == count ? y1 : y0 + (y1 - y0) * tb;
        const double middle = (xa + xb) / 2;
        if (middle >= right) continue;
        if (middle <= left) addClampedEdge(left, ya, left, yb);
        else addClampedEdge(std::clamp(xa, left, right), ya, std::clamp(xb, left, right), yb);
    }
}

// Inline into the sweep, its one caller: a row of a small shape holds a few edges, each
// worth less than a call.
[[gnu::always_inline]] inline void CoverageRasterizer::accumulate(const Edge& e, int y) {
    const double ya = std::max(e.y0, double(y)), yb = std::min(e.y1, double(y) + 1);
    if (!(yb > ya)) return;
    const double width = clip_.right - clip_.left;
    // x in cells from the clip's left side.
    const double xa = std::clamp(e.x0 + (ya - e.y0) * e.slope - clip_.left, 0.0, width);
    const double xb = std::clamp(e.x0 + (yb - e.y0) * e.slope - clip_.left, 0.0, width);
    const double d = (yb - ya) * e.winding;
    const double xl = std::min(xa, xb), xr = std::max(xa, xb);
    // Both are at least 0: truncation is the floor (and needs no call into the
    // maths library on processors without rounding instructions).
    const int li = int(xl);
    const int ri = int(xr) + (double(int(xr)) < xr);
    float* cells = deltas_.data();
    if (ri <= li + 1) {
        // Within one cell: its pixel gets the part right of the edge's middle,
        // the pixels after it the whole height.
        const double middle = (xa + xb) / 2 - li;
        cells[li] += float(d - d * middle);
        cells[li + 1] += float(d * middle);
        touched_[touchedCount_++] = {li, li + 1};
        return;
    }
    // Across cells: the area right of the edge grows by the same amount in each
    // cell it crosses whole (its height there times the winding) and
    // quadratically in its first and last cell.
    const double perCell = e.areaPerCell;
    const double lFraction = 1 - (xl - li);
    const double first = 0.5 * perCell * lFraction * lFraction;
    const double rFraction = xr - (ri - 1);
    const double last = 0.5 * perCell * rFraction * rFraction;
    cells[li] += float(first);
    if (ri == li + 2) {
        cells[li + 1] += float(d - first - last);
    } else {
        const double second = perCell * (0.5 + lFraction);
        cells[li + 1] += float(second - first);
        const float middle = float(perCell);
        for (int x = li + 2; x < ri - 1; ++x) cells[x] += middle;
        const double beforeLast = second + (ri - li - 3) * perCell;
        cells[ri - 1] += float(d - beforeLast - last);
    }
    cells[ri] += float(last);
    touched_[touchedCount_++] = {li, ri};
}

void CoverageRasterizer::sweep(GXPathFillRule rule, CoverageSink& sink) {
    if (edges_.empty()) return;
    orderFromTheTop();
    const int width = clip_.right - clip_.left;
    // collectSpans() sets every cell a row changed back to zero before the row goes to the
    // sink: a small shape on a wide target leaves the rest of the row alone.
    if (deltas_.size() < size_t(width) + 2) deltas_.resize(size_t(width) + 2, 0.0f);
    coverages_.resize(size_t(width) + 2);
    // At most one touched range per edge in a row, and two spans per range and one after them.
    // Both are written before they are read: they only grow, not cleared again for each shape.
    if (touched_.size() < edges_.size()) touched_.resize(edges_.size());
    if (spans_.size() < 2 * edges_.size() + 1) spans_.resize(2 * edges_.size() + 1);
    const int firstRow = std::max(clip_.top, int(std::floor(minY_)));
    const int endRow = std::min(clip_.bottom, int(std::ceil(maxY_)));
    active_.clear();
    const std::span<const EdgeTop> order(order_); // as sorted, for the whole sweep
    size_t next = 0;
    // The first row past the end of an active edge.
    double expiry = std::numeric_limits<double>::infinity();
    for (int y = firstRow; y < endRow; ++y) {
        if (y >= expiry) {
            std::erase_if(active_, [y](const Edge* e) { return e->y1 <= y; });
            expiry = std::numeric_limits<double>::infinity();
            for (const Edge* e : active_) expiry = std::min(expiry, e->y1);
        }
        for (; next < order.size() && order[next].top < y + 1; ++next) {
            active_.push_back(order[next].edge);
            expiry = std::min(expiry, order[next].edge->y1);
        }
        if (active_.empty()) {
            if (next == order.size()) break;
            // Skip the rows no edge crosses.
            y = std::max(y, int(std::floor(order[next].top))) - 1;
            continue;
        }
        touchedCount_ = 0;
        for (const Edge* e : active_) accumulate(*e, y);
        const size_t spanCount = rule == GXPathFillRule::evenOdd ? collectSpans<GXPathFillRule::evenOdd>()
                                                                 : collectSpans<GXPathFillRule::winding>();
        const int end = repeatEnd(y, endRow, next);
        if (spanCount) sink.rows(y, end, std::span(spans_.data(), spanCount));
        y = end - 1;
    }
}

void CoverageRasterizer::orderFromTheTop() {
    const size_t count = edges_.size();
    order_.resize(count);
    for (size_t i = 0; i < count; ++i) order_[i] = {edges_[i].y0, &edges_[i]};
    // Sorting tops with addresses moves a third of the bytes sorting the edges would. The
    // sort compares the same tops in the same order either way, so edges starting on one
    // line come out as they would (their areas are summed in that order).
    const auto above = [](const EdgeTop& a, const EdgeTop& b) { return a.top < b.top; };
    if (count > kFewEdges) {
        std::sort(order_.begin(), order_.end(), above);
        return;
    }
    // A small shape's few edges: the insertion sort the standard sort makes of so few, step
    // for step (so in the same order), without its calls.
    EdgeTop* tops = order_.data();
    for (size_t i = 1; i < count; ++i) {
        const EdgeTop edge = tops[i];
        size_t j = i;
        if (above(edge, tops[0])) {
            for (; j > 0; --j) tops[j] = tops[j - 1];
        } else {
            for (; above(edge, tops[j - 1]); --j) tops[j] = tops[j - 1];
        }
        tops[j] = edge;
    }
}

int CoverageRasterizer::repeatEnd(int y, int endRow, size_t next) const {
    for (const Edge* e : active_)
        if (e->x0 != e->x1 || e->y0 > y) return y + 1;
    int end = endRow;
    if (next < order_.size()) end = std::min(end, int(std::floor(order_[next].top)));
    for (const Edge* e : active_) end = std::min(end, int(std::floor(e->y1)));
    return std::max(end, y + 1);
}

template <GXPathFillRule rule>
size_t CoverageRasterizer::collectSpans() {
    // Rows mostly hold a few ranges, which insertion sort orders fastest; an
    // outline of thousands of tiny pieces (fine dashes) can put thousands in one.
    const size_t touchedCount = touchedCount_;
    Range* touched = touched_.data();
    const auto before = [](const Range& a, const Range& b) { return a.first < b.first; };
    if (touchedCount > 16) {
        std::sort(touched, touched + touchedCount, before);
    } else {
        for (size_t i = 1; i < touchedCount; ++i)
            for (size_t j = i; j > 0 && before(touched[j], touched[j - 1]); --j) std::swap(touched[j], touched[j - 1]);
    }
    CoverageSpan* spans = spans_.data();
    size_t spanCount = 0;
    const int width = clip_.right - clip_.left;
    float area = 0;
    int x = 0; // the first pixel not yet handed out
    float* cells = deltas_.data();
    uint8_t* coverages = coverages_.data();
    for (size_t i = 0; i < touchedCount;) {
        const int start = touched[i].first;
        int end = touched[i].last;
        for (++i; i < touchedCount && touched[i].first <= end + 1; ++i) end = std::max(end, touched[i].last);
        // Between touched cells the coverage stays what it was. A short stretch
        // between two runs of cells joins them (thin strokes give a few pixels
        // per edge and per gap), so painters see fewer, longer runs.
        bool joined = false;
        if (start > x) {
            const uint8_t c = coverageOf<rule>(area);
            CoverageSpan* previous = spanCount ? &spans[spanCount - 1] : nullptr;
            if (start - x <= kJoinedGap && previous && previous->coverages &&
                previous->x + previous->length == clip_.left + x) {
                std::fill(coverages + x, coverages + start, c);
                previous->length += start - x;
                joined = true;
            } else if (c) {
                spans[spanCount++] = {clip_.left + x, start - x, nullptr, c};
            }
        }
        for (int cell = start; cell <= end; ++cell) {
            area += cells[cell];
            cells[cell] = 0;
            coverages[cell] = coverageOf<rule>(area);
        }
        const int shown = std::min(end + 1, width) - start;
        if (shown > 0) {
            if (joined) spans[spanCount - 1].length += shown;
            else spans[spanCount++] = {clip_.left + start, shown, coverages + start, 0};
        }
        x = end + 1;
    }
    if (x < width) {
        const uint8_t c = coverageOf<rule>(area);
        if (c) spans[spanCount++] = {clip_.left + x, width - x, nullptr, c};
    }
    return spanCount;
}

} // namespace gxraster
