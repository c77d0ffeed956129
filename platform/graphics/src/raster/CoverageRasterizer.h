#pragma once

// Scan conversion of filled outlines into exact-area pixel coverage, row by
// row. Each pixel gets the area of its square the outline encloses (under the
// fill rule), not a count of sample points, so nearly horizontal and nearly
// vertical edges step smoothly. Rows are swept once, holding only the edges
// that cross them; between the cells an edge touches, coverage is constant, so
// a row hands out a few short runs of per-pixel coverage and long runs of one
// coverage that a painter fills at memory speed.

#include <GXGraphics/GXPath.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace gxraster {

// Device pixels from left to right (exclusive) and top to bottom (exclusive).
struct PixelBox {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool isEmpty() const { return right <= left || bottom <= top; }
};

// Consecutive pixels of one row: either coverages[i] for each, or one coverage
// for all when coverages is null.
struct CoverageSpan {
    int x = 0;
    int length = 0;
    const uint8_t* coverages = nullptr;
    uint8_t coverage = 0;
};

class CoverageSink {
public:
    // The spans of rows firstY to endY - 1, which all have the same coverage;
    // left to right, none of them empty.
    virtual void rows(int firstY, int endY, std::span<const CoverageSpan> spans) = 0;

protected:
    ~CoverageSink() = default;
};

class CoverageRasterizer {
public:
    // Only pixels inside clip receive coverage; edges may lie anywhere.
    explicit CoverageRasterizer(PixelBox clip);
    ~CoverageRasterizer();
    CoverageRasterizer(const CoverageRasterizer&) = delete;
    CoverageRasterizer& operator=(const CoverageRasterizer&) = delete;

    // A straight edge of the outline, in device pixels with y growing down.
    // Subpaths must be closed by the caller (the last point joined to the first).
    void addLine(GXPoint from, GXPoint to);
    // Room for `count` more lines, for a caller that knows how many come.
    void reserveLines(size_t count) { edges_.reserve(edges_.size() + count); }
    // Whether lines whose ends all lie within these finite bounds need no cutting to the
    // clip: they lie inside it, short of its right side, which cuts away what lies on it.
    bool holdsUncut(double minX, double minY, double maxX, double maxY) const {
        return !clip_.isEmpty() && minX >= clip_.left && maxX < clip_.right && minY >= clip_.top &&
               maxY <= clip_.bottom;
    }
    // A line with both ends so placed, added as addLine() adds it, without the cutting.
    void addUncutLine(GXPoint from, GXPoint to) {
        if (from.y != to.y) addClampedEdge(from.x, from.y, to.x, to.y);
    }

    // Hands each row that receives coverage to sink, top to bottom.
    void sweep(GXPathFillRule rule, CoverageSink& sink);

private:
    // An edge running down (y0 < y1); winding is +1 when the outline runs down
    // along it, -1 when up.
    struct Edge {
        double x0, y0, x1, y1;
        double slope;       // dx / dy
        double areaPerCell; // winding * dy / dx: the signed height the edge has in a cell it crosses whole
        float winding;
    };

    // Inline: a small shape's few edges cost less than the calls that would add them.
    void addClampedEdge(double x0, double y0, double x1, double y1) {
        if (y0 == y1) return;
        const float winding = y0 < y1 ? 1.0f : -1.0f;
        if (y0 > y1) {
            std::swap(x0, x1);
            std::swap(y0, y1);
        }
        const double slope = (x1 - x0) / (y1 - y0);
        edges_.push_back({x0, y0, x1, y1, slope, slope != 0 ? winding / std::fabs(slope) : 0, winding});
        minY_ = std::min(minY_, y0);
        maxY_ = std::max(maxY_, y1);
    }
    void accumulate(const Edge& edge, int y);
    // The spans of a row from the accumulated cells, which it clears.
    template <GXPathFillRule rule>
    size_t collectSpans();
    // The first row after y that may differ from it: rows whose edges all run
    // straight down through them, with none starting or ending, repeat.
    int repeatEnd(int y, int endRow, size_t next) const;
    // Fills order_ with the edges by their tops, top first.
    void orderFromTheTop();

    // The edges by their tops: the order the sweep takes them in.
    struct EdgeTop {
        double top;
        const Edge* edge;
    };
    // Cells first to last (inclusive) that an edge changed in the current row.
    struct Range {
        int first, last;
    };

    // The arrays, held together so that the next rasterizer on the thread takes them
    // all at once: a drawing of many small shapes makes a rasterizer per shape.
    struct Arrays {
        std::vector<Edge> edges;
        std::vector<EdgeTop> order;
        std::vector<float> deltas;
        std::vector<Range> touched;
        std::vector<const Edge*> active;
        std::vector<uint8_t> coverages;
        std::vector<CoverageSpan> spans;
    };
    // Those the last rasterizer to end on this thread left.
    static std::unique_ptr<Arrays>& spare();
    static std::unique_ptr<Arrays> takeArrays();

    std::unique_ptr<Arrays> arrays_;
    std::vector<Edge>& edges_;
    std::vector<EdgeTop>& order_;
    // Per row of the sweep: signed area deltas per cell (index 0 is clip.left,
    // with one spare cell past the right; all zero between rows), the cell ranges
    // edges touched, and the coverages handed out.
    std::vector<float>& deltas_;
    std::vector<Range>& touched_;
    std::vector<const Edge*>& active_;
    std::vector<uint8_t>& coverages_;
    std::vector<CoverageSpan>& spans_;

    PixelBox clip_;
    double minY_, maxY_; // the rows the edges reach
    size_t touchedCount_ = 0;
};

} // namespace gxraster
