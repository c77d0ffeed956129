#include <FacetryKit/HighlightRingCoverage.h>

#include <GXGraphicsInternal/EngineSupport.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace facetry {

namespace {

// Curves are followed to a twentieth of a pixel: closer than a byte of coverage shows.
constexpr GXFloat flatteningTolerance = 0.05;

double dot(GXPoint a, GXPoint b) { return a.x * b.x + a.y * b.y; }

double unitClamped(double value) { return std::clamp(value, 0.0, 1.0); }

std::uint8_t toByte(double coverage) { return static_cast<std::uint8_t>(coverage * 255 + 0.5); }

// One straight piece of the outline; an open subpath's first and last pieces end flat.
struct Piece {
    GXPoint from, to;
    bool flatStart = false, flatEnd = false;
};

// Where one piece turns into the next: what lies past the end of the one and before
// the start of the other is nearest the corner itself.
struct Join {
    GXPoint corner, in, out;
};

// The pieces of each subpath and their joins, and the edges the area inside is found
// from: every subpath counts as closed there, as a fill closes it. Where an open
// subpath is closed so, no piece runs along the edge to keep the inside's border
// under the clearance.
struct Outline {
    std::vector<Piece> pieces;
    std::vector<Join> joins;
    std::vector<Piece> edges;
    std::vector<Piece> closingEdges;
};

// The points with those left out that lie within the tolerance of the line between
// the ones kept around them: a traced outline's many short pieces become few long
// ones, and each piece costs its reach in rows whatever its length.
void simplify(std::vector<GXPoint>& points) {
    constexpr std::size_t longestRun = 64;
    const auto within = [&](std::size_t from, std::size_t to) {
        const GXPoint along = points[to] - points[from];
        const double square = dot(along, along);
        for (std::size_t k = from + 1; k < to; ++k) {
            const GXPoint off = points[k] - points[from];
            const double t = square > 0 ? std::clamp(dot(off, along) / square, 0.0, 1.0) : 0;
            const GXPoint miss = off - along * t;
            if (dot(miss, miss) > flatteningTolerance * flatteningTolerance) return false;
        }
        return true;
    };
    std::size_t kept = 0;
    for (std::size_t anchor = 0; anchor + 1 < points.size();) {
        std::size_t end = anchor + 1;
        while (end + 1 < points.size() && end + 1 - anchor <= longestRun && within(anchor, end + 1)) ++end;
        points[++kept] = points[end];
        anchor = end;
    }
    if (!points.empty()) points.resize(kept + 1);
}

Outline outlineOf(const GXPath& path) {
    std::vector<gxpath::Polyline> lines = gxpath::toPolylines(path, flatteningTolerance);
    std::size_t total = 0;
    for (gxpath::Polyline& line : lines) {
        auto& points = line.points;
        std::erase_if(points, [](GXPoint p) { return !p.isFinite(); });
        points.erase(std::unique(points.begin(), points.end()), points.end());
        simplify(points);
        // A subpath that ends where it started is joined there, as a closed one.
        line.closed = line.closed || (points.size() > 2 && points.front() == points.back());
        if (line.closed && points.size() > 1 && points.front() == points.back()) points.pop_back();
        total += points.size();
    }
    // Room for every piece at once: an outline of many small curves has hundreds, and
    // growing the lists piece by piece copies them over and over into fresh pages.
    Outline outline;
    outline.pieces.reserve(total);
    outline.joins.reserve(total);
    outline.edges.reserve(total);
    for (const gxpath::Polyline& line : lines) {
        const auto& points = line.points;
        const bool closed = line.closed;
        if (points.size() < 2) continue;
        const std::size_t count = points.size();
        for (std::size_t i = 0; i < count; ++i) {
            const GXPoint from = points[i], to = points[(i + 1) % count];
            const Piece piece{from, to, !closed && i == 0, !closed && i + 2 == count};
            outline.edges.push_back(piece);
            const bool closing = i + 1 == count;
            (closing && !closed ? outline.closingEdges : outline.pieces).push_back(piece);
            if (closed || (i > 0 && !closing)) {
                const GXPoint before = points[(i + count - 1) % count];
                outline.joins.push_back({from, from - before, to - from});
            }
        }
    }
    return outline;
}

// The pixels of a row whose centres lie in a convex region, narrowed by one bound at a time.
struct RowRange {
    double low = -std::numeric_limits<double>::infinity(), high = std::numeric_limits<double>::infinity();
};

// The centres (x, y) with normal · (x, y) >= least, as a bound on x worked out once and
// met row after row.
class HalfPlane {
public:
    HalfPlane(GXPoint normal, double least)
        : kind_(normal.x > 0   ? Kind::below
                : normal.x < 0 ? Kind::above
                               : Kind::rows),
          base_(normal.x != 0 ? least / normal.x : least), slope_(normal.x != 0 ? -normal.y / normal.x : normal.y) {}

    void narrow(RowRange& range, double y) const {
        switch (kind_) {
        case Kind::below: range.low = std::max(range.low, base_ + slope_ * y); break;
        case Kind::above: range.high = std::min(range.high, base_ + slope_ * y); break;
        case Kind::rows:
            if (slope_ * y < base_) range.low = std::numeric_limits<double>::infinity();
            break;
        }
    }

private:
    // Whether x is bounded below or above, or the half-plane is whole rows.
    enum class Kind { below, above, rows } kind_;
    double base_, slope_;
};

// Where an edge crosses a horizontal line, and which way it winds there.
struct Edge {
    double top, bottom, left, slope;
    int winding;
    double xAt(double y) const { return left + (y - top) * slope; }
};

std::vector<Edge> sortedEdges(const std::vector<Piece>& pieces) {
    std::vector<Edge> edges;
    edges.reserve(pieces.size());
    for (const Piece& e : pieces) {
        if (e.from.y == e.to.y) continue;
        const bool down = e.to.y > e.from.y;
        const GXPoint top = down ? e.from : e.to, bottom = down ? e.to : e.from;
        edges.push_back({top.y, bottom.y, top.x, (bottom.x - top.x) / (bottom.y - top.y), down ? 1 : -1});
    }
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.top < b.top; });
    return edges;
}

// The crossings of a horizontal line by the edges that span it, left to right.
void crossingsAt(double y, const std::vector<const Edge*>& edges, std::vector<std::pair<double, int>>& crossings) {
    crossings.clear();
    for (const Edge* e : edges) {
        if (e->top <= y && y < e->bottom) crossings.emplace_back(e->xAt(y), e->winding);
    }
    std::sort(crossings.begin(), crossings.end());
}

// Pixels in a row, from the first to the last that something was written to.
struct Span {
    int first, last;
    void add(int x) {
        first = std::min(first, x);
        last = std::max(last, x);
    }
};

// How much of the band between `clearance` and `reach` from the outline, and of the
// band within `clearance`, each pixel holds: the largest any piece gives it.
class Bands {
public:
    Bands(int width, int height, double clearance, double thickness)
        : width_(width), height_(height), clearance_(clearance), thickness_(thickness),
          reach_(clearance + thickness + 0.5), outer_(std::size_t(width) * std::size_t(height)), inner_(outer_.size()),
          banded_(std::size_t(height), Span{width, -1}), crossed_(std::size_t(height), Span{width, -1}) {}

    // Each pixel takes the distance to a piece where the piece is nearest, and to a
    // corner where the corner is: walking only those regions costs a piece's length
    // times the reach, not the reach squared, however finely curves were cut.
    void add(const Piece& piece) {
        // A flat end's edge is smoothed over the half pixel on either side of it. Only the
        // last piece of an open subpath needs its length here.
        const double length = piece.flatEnd ? std::hypot(piece.to.x - piece.from.x, piece.to.y - piece.from.y) : 0;
        forPixelsBeside(piece, reach_, piece.flatStart ? 0.5 : 0, piece.flatEnd ? 0.5 : 0, banded_,
                        [&](int x, int y, double distance, double along) {
                            double endPart = 1;
                            if (piece.flatStart) endPart = unitClamped(0.5 + along);
                            if (piece.flatEnd) endPart = std::min(endPart, unitClamped(0.5 + length - along));
                            addCoverage(x, y, distance, endPart);
                        });
    }

    void add(const Join& join) {
        forPixelsAround(join, [&](int x, int y, double distance) { addCoverage(x, y, distance, 1); });
    }

    // The pixels an edge that closes an open subpath crosses: there the inside is
    // measured, not sampled at their centres.
    void addCrossing(const Piece& edge) {
        forPixelsBeside(edge, 1, 1, 1, crossed_, [](int, int, double, double) {});
    }

    // Pixels outside the outline keep the outer band less the inner one.
    std::vector<std::uint8_t> ring(const std::vector<Piece>& pieces) && {
        const std::vector<Edge> edges = sortedEdges(pieces);
        std::vector<const Edge*> active;
        std::vector<std::pair<double, int>> crossings;
        std::vector<double> insideParts;
        std::size_t next = 0;
        for (int y = 0; y < height_; ++y) {
            // The edges that meet the row anywhere between its top and bottom.
            while (next < edges.size() && edges[next].top < y + 1) active.push_back(&edges[next++]);
            std::erase_if(active, [&](const Edge* e) { return e->bottom <= y; });
            const Span band = banded_[y];
            if (band.first > band.last) continue;
            const Span crossed{std::max(band.first, crossed_[y].first), std::min(band.last, crossed_[y].last)};
            if (crossed.first <= crossed.last) insideParts = measuredInside(y, crossed, active, crossings);
            crossingsAt(y + 0.5, active, crossings);
            std::size_t passed = 0;
            int winding = 0;
            std::uint8_t* outer = outer_.data() + std::size_t(y) * width_;
            const std::uint8_t* inner = inner_.data() + std::size_t(y) * width_;
            for (int x = firstNonZero(outer, band.first, band.last + 1); x <= band.last;
                 x = firstNonZero(outer, x + 1, band.last + 1)) {
                while (passed < crossings.size() && crossings[passed].first < x + 0.5)
                    winding += crossings[passed++].second;
                const double kept = outer[x] * (255 - inner[x]) / 255.0;
                if (x >= crossed.first && x <= crossed.last) {
                    outer[x] = toByte(kept * (1 - insideParts[std::size_t(x - crossed.first)]) / 255);
                } else {
                    outer[x] = winding != 0 ? 0 : toByte(kept / 255);
                }
            }
        }
        return std::move(outer_);
    }

private:
    // How much of each pixel of the span lies inside, from the exact crossings of
    // four lines through the row.
    static std::vector<double> measuredInside(int y, Span span, const std::vector<const Edge*>& active,
                                              std::vector<std::pair<double, int>>& crossings) {
        constexpr int lines = 4;
        std::vector<double> parts(std::size_t(span.last - span.first + 1));
        for (int k = 0; k < lines; ++k) {
            crossingsAt(y + (k + 0.5) / lines, active, crossings);
            int winding = 0;
            for (std::size_t i = 0; i + 1 < crossings.size(); ++i) {
                winding += crossings[i].second;
                if (winding == 0) continue;
                const double from = std::max(crossings[i].first, double(span.first));
                const double to = std::min(crossings[i + 1].first, double(span.last + 1));
                if (!(from < to)) continue;
                for (int x = int(std::floor(from)); x < to; ++x) {
                    const double part = std::min(to, x + 1.0) - std::max(from, double(x));
                    if (part > 0) parts[std::size_t(x - span.first)] += part / lines;
                }
            }
        }
        return parts;
    }

    void addCoverage(int x, int y, double distance, double endPart) {
        const std::size_t at = std::size_t(y) * width_ + x;
        outer_[at] = std::max(outer_[at], toByte(unitClamped(clearance_ + thickness_ + 0.5 - distance) * endPart));
        if (distance < clearance_ + 0.5)
            inner_[at] = std::max(inner_[at], toByte(unitClamped(clearance_ + 0.5 - distance) * endPart));
    }

    // Whole rows of pixels, those whose centres lie between `top` and `bottom`.
    std::pair<int, int> rowsBetween(double top, double bottom) const {
        const double first = std::max(std::ceil(top - 0.5), 0.0),
                     last = std::min(std::floor(bottom - 0.5), height_ - 1.0);
        if (!(first <= last)) return {0, -1};
        return {int(first), int(last)};
    }

    // Visits the pixels of row y whose centres lie in the range, a hair wider so that a
    // centre on the border between two regions falls in at least one, and notes them in
    // the row's span.
    template <class Visit>
    void forPixelsIn(RowRange range, int y, std::vector<Span>& spans, Visit&& visit) {
        constexpr double hair = 1e-7;
        const double first = std::max(std::ceil(range.low - hair - 0.5), 0.0);
        const double last = std::min(std::floor(range.high + hair - 0.5), width_ - 1.0);
        if (!(first <= last)) return;
        spans[std::size_t(y)].add(int(first));
        spans[std::size_t(y)].add(int(last));
        for (double x = first; x <= last; ++x) visit(int(x));
    }

    // Calls `visit(x, y, distance, along)` for each pixel whose centre lies within `reach`
    // of the piece's line, from `before` ahead of its start to `after` past its end, with
    // its distance to the line and how far along from the start it lies.
    template <class Visit>
    void forPixelsBeside(const Piece& piece, double reach, double before, double after, std::vector<Span>& spans,
                         Visit&& visit) {
        const GXPoint along = piece.to - piece.from;
        const double length = std::hypot(along.x, along.y);
        if (!(length > 0) || !std::isfinite(length)) return;
        const GXPoint unit = along * (1 / length), normal{-unit.y, unit.x};
        const double start = dot(unit, piece.from), side = dot(normal, piece.from);
        const GXPoint ends[] = {piece.from - unit * before, piece.to + unit * after};
        double top = std::numeric_limits<double>::infinity(), bottom = -top;
        for (const GXPoint end : ends) {
            for (const double sign : {-1.0, 1.0}) {
                top = std::min(top, end.y + sign * normal.y * reach);
                bottom = std::max(bottom, end.y + sign * normal.y * reach);
            }
        }
        const HalfPlane bounds[] = {{unit, start - before},
                                    {unit * -1, -(start + length + after)},
                                    {normal, side - reach},
                                    {normal * -1, -(side + reach)}};
        const auto [firstRow, lastRow] = rowsBetween(top, bottom);
        for (int y = firstRow; y <= lastRow; ++y) {
            const double centreY = y + 0.5;
            RowRange range;
            for (const HalfPlane& bound : bounds) bound.narrow(range, centreY);
            forPixelsIn(range, y, spans, [&](int x) {
                const GXPoint centre{x + 0.5, centreY};
                visit(x, y, std::abs(dot(normal, centre) - side), dot(unit, centre) - start);
            });
        }
    }

    // How far above and below the corner (negative and positive) the wedge of a join
    // reaches within the ring's reach: the part of the disc past the end of the piece
    // into the corner and before the start of the one out of it. A corner of a finely
    // cut curve turns little, and its wedge crosses far fewer rows than the whole disc.
    // Its highest and lowest points lie at the corner, at the ends of its sides on the
    // circle, or at the circle's top or bottom where the wedge holds them; a side's end
    // is counted wherever it might lie in the wedge, and a pixel's margin is added, so
    // that no row with a pixel to visit is left out.
    std::pair<double, double> wedgeRows(const Join& join) const {
        const auto inWedge = [&](GXPoint direction) {
            constexpr double slack = 1e-9;
            return dot(join.in, direction) >= -slack * std::sqrt(dot(join.in, join.in)) &&
                   dot(join.out, direction) <= slack * std::sqrt(dot(join.out, join.out));
        };
        double above = 0, below = 0;
        const auto reachTo = [&](GXPoint direction) {
            if (!inWedge(direction)) return;
            above = std::min(above, reach_ * direction.y), below = std::max(below, reach_ * direction.y);
        };
        reachTo({0, -1});
        reachTo({0, 1});
        for (const GXPoint along : {join.in, join.out}) {
            const double length = std::sqrt(dot(along, along));
            if (!(length > 0) || !std::isfinite(length)) return {-reach_, reach_};
            const GXPoint side{-along.y / length, along.x / length};
            reachTo(side);
            reachTo(side * -1);
        }
        return {std::max(above - 1, -reach_), std::min(below + 1, reach_)};
    }

    // Calls `visit(x, y, distance)` for each pixel whose centre lies within reach of the
    // corner, past the end of the piece into it and before the start of the one out of it.
    template <class Visit>
    void forPixelsAround(const Join& join, Visit&& visit) {
        const auto [above, below] = wedgeRows(join);
        const auto [firstRow, lastRow] = rowsBetween(join.corner.y + above, join.corner.y + below);
        const double reachSquare = reach_ * reach_;
        const HalfPlane pastIn(join.in, dot(join.in, join.corner)),
            beforeOut(join.out * -1, -dot(join.out, join.corner));
        for (int y = firstRow; y <= lastRow; ++y) {
            const double centreY = y + 0.5, dy = centreY - join.corner.y;
            const double halfWidth = std::sqrt(std::max(reachSquare - dy * dy, 0.0));
            RowRange range{join.corner.x - halfWidth, join.corner.x + halfWidth};
            pastIn.narrow(range, centreY);
            beforeOut.narrow(range, centreY);
            // Within reach of a picture's pixels, the plain root neither overflows nor underflows.
            forPixelsIn(range, y, banded_, [&](int x) {
                const double dx = x + 0.5 - join.corner.x;
                visit(x, y, std::sqrt(dx * dx + dy * dy));
            });
        }
    }

    int width_, height_;
    double clearance_, thickness_, reach_;
    std::vector<std::uint8_t> outer_, inner_;
    std::vector<Span> banded_, crossed_;
};

} // namespace

HighlightRingCoverage highlightRingCoverage(const GXPath& outline, int width, int height, double clearance,
                                            double thickness) {
    HighlightRingCoverage result;
    if (width <= 0 || height <= 0 || !(clearance >= 0) || !(thickness > 0) || !std::isfinite(clearance + thickness))
        return result;
    result.width = width;
    result.height = height;
    const Outline pieces = outlineOf(outline);
    Bands bands(width, height, clearance, thickness);
    for (const Piece& piece : pieces.pieces) bands.add(piece);
    for (const Join& join : pieces.joins) bands.add(join);
    for (const Piece& edge : pieces.closingEdges) bands.addCrossing(edge);
    result.coverage = std::move(bands).ring(pieces.edges);
    return result;
}

GXAffineTransform ringPlacement(const GXAffineTransform& toView, double pixelRatio, int left, int top) {
    const GXAffineTransform toPixels = toView.concat(GXAffineTransform::makeScale(pixelRatio, pixelRatio));
    const auto quarter = [](double pixels) { return std::round(pixels * 4) / 4; };
    return {toPixels.a, toPixels.b, toPixels.c, toPixels.d, quarter(toPixels.tx - left), quarter(toPixels.ty - top)};
}

} // namespace facetry
