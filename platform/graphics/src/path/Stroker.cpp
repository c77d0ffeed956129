#include "Polyline.h"

#include <cmath>
#include <numbers>

namespace gxpath {

namespace {

GXPoint normalized(GXPoint v) {
    const GXFloat l = std::hypot(v.x, v.y);
    return v * (1 / l);
}

// The normal on the left of a direction (y up).
GXPoint leftNormal(GXPoint d) { return {-d.y, d.x}; }

GXFloat cross(GXPoint a, GXPoint b) { return a.x * b.y - a.y * b.x; }
GXFloat dotProduct(GXPoint a, GXPoint b) { return a.x * b.x + a.y * b.y; }

// Builds the outline of a stroke as closed contours. Every contour winds the same
// way (clockwise with y up) around the area it covers, so overlapping parts of
// one stroke add up under the non-zero rule instead of cancelling.
class Stroker {
public:
    Stroker(const GXStrokeStyle& style, GXFloat tolerance)
        : style_(style), hw_(style.lineWidth / 2), tolerance_(tolerance > 0 ? tolerance : 0.05) {}

    void add(Polyline line) {
        removeDuplicatePoints(line);
        if (line.points.empty() || !line.drawn) return;
        if (line.points.size() == 1) dot(line.points.front());
        else if (line.closed) closedLine(line.points);
        else openLine(line.points);
    }

    GXPath result() && { return std::move(out_).take(); }

private:
    // A zero-length subpath shows only its caps.
    void dot(GXPoint p) {
        switch (style_.lineCap) {
        case GXLineCap::butt: return;
        case GXLineCap::round:
            out_.moveTo({p.x + hw_, p.y});
            out_.addRelativeArc(p, hw_, 0, -2 * std::numbers::pi);
            out_.closeSubpath();
            return;
        case GXLineCap::square:
            out_.moveTo({p.x - hw_, p.y - hw_});
            out_.lineTo({p.x - hw_, p.y + hw_});
            out_.lineTo({p.x + hw_, p.y + hw_});
            out_.lineTo({p.x + hw_, p.y - hw_});
            out_.closeSubpath();
            return;
        }
    }

    void openLine(const std::vector<GXPoint>& pts) {
        const GXPoint d0 = normalized(pts[1] - pts[0]);
        emit(pts[0] + leftNormal(d0) * hw_);
        side(pts);
        cap(pts.back(), normalized(pts.back() - pts[pts.size() - 2]));
        side(std::vector<GXPoint>(pts.rbegin(), pts.rend()));
        cap(pts.front(), d0 * -1);
        closeContour();
    }

    // The left offset of an open polyline after its start, with joins at the
    // inner vertices, up to the offset of its last point.
    void side(const std::vector<GXPoint>& pts) {
        for (size_t i = 1; i + 1 < pts.size(); ++i) join(pts[i], pts[i - 1], pts[i + 1]);
        const GXPoint dlast = normalized(pts.back() - pts[pts.size() - 2]);
        emit(pts.back() + leftNormal(dlast) * hw_);
    }

    // A closed polyline gives two loops: its left offset forwards and its right
    // offset as the left offset of the reversed polyline.
    void closedLine(const std::vector<GXPoint>& pts) {
        loop(pts);
        loop(std::vector<GXPoint>(pts.rbegin(), pts.rend()));
    }

    void loop(const std::vector<GXPoint>& pts) {
        const size_t n = pts.size();
        for (size_t i = 0; i < n; ++i) join(pts[i], pts[(i + n - 1) % n], pts[(i + 1) % n]);
        closeContour();
    }

    // The left offset around the vertex p between the segments from previous and
    // to next.
    void join(GXPoint p, GXPoint previous, GXPoint next) {
        const GXFloat lengthIn = std::hypot(p.x - previous.x, p.y - previous.y);
        const GXFloat lengthOut = std::hypot(next.x - p.x, next.y - p.y);
        const GXPoint din = (p - previous) * (1 / lengthIn);
        const GXPoint dout = (next - p) * (1 / lengthOut);
        const GXPoint nin = leftNormal(din);
        const GXPoint nout = leftNormal(dout);
        const GXFloat c = cross(din, dout);
        const GXFloat d = dotProduct(din, dout);
        const GXFloat halfCos = std::sqrt(std::max(0.0, (1 + d) / 2));
        const GXFloat halfSin = std::sqrt(std::max(0.0, (1 - d) / 2));
        const bool reversal = d < 0 && std::fabs(c) <= 1e-12;
        // Where the two offset lines cross: the miter tip on the outer side, the
        // exact corner of the outline on the inner side.
        auto crossing = [&] { return p + normalized(nin + nout) * (hw_ / halfCos); };

        if (c > 0 && !reversal) {
            // Inner side. The crossing is the outline's corner unless it lies past
            // the middle of either segment (short segments, wide lines); then the
            // outline passes through the vertex, so that the overlapping segment
            // ends add up under the non-zero rule instead of leaving a notch.
            if (hw_ * halfSin <= 0.5 * std::min(lengthIn, lengthOut) * halfCos) {
                emit(crossing());
            } else {
                emit(p + nin * hw_);
                emit(p);
                emit(p + nout * hw_);
            }
            return;
        }
        // Chords of flattened curves turn a little at every vertex; their miter tip
        // is within tolerance of any join and keeps the outline small.
        if (d > 0 && hw_ * (1 - halfCos) <= tolerance_ / 4) {
            emit(crossing());
            return;
        }
        emit(p + nin * hw_);
        switch (style_.lineJoin) {
        case GXLineJoin::bevel: break;
        case GXLineJoin::miter:
            if (halfCos > 0 && 1 / halfCos <= style_.miterLimit) emit(crossing());
            break;
        case GXLineJoin::round:
            out_.addRelativeArc(p, hw_, std::atan2(nin.y, nin.x), reversal ? -std::numbers::pi : std::atan2(c, d));
            return;
        }
        emit(p + nout * hw_);
    }

    void emit(GXPoint q) {
        if (open_) out_.lineTo(q);
        else out_.moveTo(q);
        open_ = true;
    }

    void closeContour() {
        out_.closeSubpath();
        open_ = false;
    }

    // From the left offset at the end p of a segment running along d to the right offset.
    void cap(GXPoint p, GXPoint d) {
        const GXPoint n = leftNormal(d);
        switch (style_.lineCap) {
        case GXLineCap::butt: emit(p - n * hw_); return;
        case GXLineCap::square:
            emit(p + n * hw_ + d * hw_);
            emit(p - n * hw_ + d * hw_);
            emit(p - n * hw_);
            return;
        case GXLineCap::round: out_.addRelativeArc(p, hw_, std::atan2(n.y, n.x), -std::numbers::pi); return;
        }
    }

    const GXStrokeStyle& style_;
    GXFloat hw_;
    GXFloat tolerance_;
    GXMutablePath out_;
    bool open_ = false;
};

} // namespace

GXPath strokePolylines(const std::vector<Polyline>& lines, const GXStrokeStyle& style, GXFloat tolerance) {
    Stroker stroker(style, tolerance);
    for (const Polyline& line : lines) stroker.add(line);
    return std::move(stroker).result();
}

} // namespace gxpath
