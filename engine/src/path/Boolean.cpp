// Boolean operations on flattened operands through the polygon clipping library: curves
// come out as polylines, coordinates are kept on a fixed grid of 2^-16 units.

#include "path/Stages.h"

#include "geometry/Curves.h"

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <exception>

namespace QX::Path {

namespace {

constexpr double grid = 65536.0;
// The polygon library holds coordinates up to 2^62 - 1 on its grid and throws beyond.
constexpr double grid_limit = 0x1p62;
// Where the result is drawn, its polylines stay this close to the true curves.
constexpr double drawn_flatness = 0.01;

using Polygons = ClipperLib::Paths;

// A point on the library's grid; false when it does not fit there.
bool to_grid(GX::Point p, ClipperLib::IntPoint& out) {
    const double x = std::round(p.x * grid), y = std::round(p.y * grid);
    if (!(std::fabs(x) < grid_limit && std::fabs(y) < grid_limit)) return false;
    out = {static_cast<ClipperLib::cInt>(x), static_cast<ClipperLib::cInt>(y)};
    return true;
}

// Polylines of the path, one per subpath; closed tells which were closed. False when a
// point does not fit the library's grid.
bool flatten(const GXPath& path, double tolerance, Polygons& out, std::vector<bool>& closed) {
    GX::Point current, start;
    bool fits = true;
    const auto add = [&](GX::Point p) {
        ClipperLib::IntPoint q;
        fits = fits && to_grid(p, q);
        out.back().push_back(q);
    };
    const auto begin = [&](GX::Point p) {
        out.emplace_back();
        closed.push_back(false);
        add(p);
        current = start = p;
    };
    for (const GXPathElement& e : path.elements()) {
        const auto P = [&](int i) { return GX::Point{e.points[i].x, e.points[i].y}; };
        switch (e.type) {
        case GXPathElementType::moveToPoint: begin(P(0)); break;
        case GXPathElementType::addLineToPoint:
            if (out.empty()) begin(current);
            add(P(0));
            current = P(0);
            break;
        case GXPathElementType::addQuadCurveToPoint:
        case GXPathElementType::addCurveToPoint: {
            if (out.empty()) begin(current);
            GX::Point c1, c2, end;
            if (e.type == GXPathElementType::addQuadCurveToPoint) {
                end = P(1);
                c1 = P(0) + (current - P(0)) * (1.0 / 3);
                c2 = P(0) + (end - P(0)) * (1.0 / 3);
            } else {
                c1 = P(0);
                c2 = P(1);
                end = P(2);
            }
            const int n = std::clamp(CubicIterator<GX::Vector>::segment_count(current, c1, c2, end, tolerance), 1,
                                     max_curve_lines);
            CubicIterator<GX::Vector> it(current, c1, c2, end, n);
            for (int i = 1; i < n; ++i) {
                it.step();
                add({it.point.x, it.point.y});
            }
            add(end);
            current = end;
            break;
        }
        case GXPathElementType::closeSubpath:
            if (!out.empty()) closed.back() = true;
            current = start;
            break;
        }
        if (!fits) return false;
    }
    return true;
}

GXPath from_polygons(const Polygons& polygons, bool close) {
    GXMutablePath path;
    for (const ClipperLib::Path& polygon : polygons) {
        if (polygon.size() < 2) continue;
        path.moveTo({polygon[0].X / grid, polygon[0].Y / grid});
        for (size_t i = 1; i < polygon.size(); ++i) path.lineTo({polygon[i].X / grid, polygon[i].Y / grid});
        if (close) path.closeSubpath();
    }
    return std::move(path).take();
}

ClipperLib::PolyFillType fill_type(bool even_odd) { return even_odd ? ClipperLib::pftEvenOdd : ClipperLib::pftNonZero; }

bool is_line_operation(QXPathBooleanOperation operation) {
    return operation == kQXPathBooleanLineIntersect || operation == kQXPathBooleanLineSubtract;
}

// The result combined with one operand; none when a point does not fit the library's grid.
std::optional<GXPath> combine(const GXPath& result, const GXPath& operand, QXPathBooleanOperation operation,
                              bool even_odd, double tolerance) {
    const auto fill = fill_type(even_odd);
    Polygons subject, clip;
    std::vector<bool> subject_closed, clip_closed;
    if (!flatten(result, tolerance, subject, subject_closed) || !flatten(operand, tolerance, clip, clip_closed)) {
        return std::nullopt;
    }
    ClipperLib::Clipper clipper;
    if (is_line_operation(operation)) {
        // The result's outlines as open lines, cut by the operand's area.
        for (size_t i = 0; i < subject.size(); ++i) {
            ClipperLib::Path line = subject[i];
            if (subject_closed[i] && !line.empty()) line.push_back(line.front());
            clipper.AddPath(line, ClipperLib::ptSubject, false);
        }
        clipper.AddPaths(clip, ClipperLib::ptClip, true);
        ClipperLib::PolyTree tree;
        clipper.Execute(operation == kQXPathBooleanLineIntersect ? ClipperLib::ctIntersection
                                                                 : ClipperLib::ctDifference,
                        tree, fill, fill);
        Polygons lines;
        ClipperLib::OpenPathsFromPolyTree(tree, lines);
        return from_polygons(lines, false);
    }
    clipper.AddPaths(subject, ClipperLib::ptSubject, true);
    clipper.AddPaths(clip, ClipperLib::ptClip, true);
    ClipperLib::ClipType type = ClipperLib::ctIntersection;
    switch (operation) {
    case kQXPathBooleanUnion: type = ClipperLib::ctUnion; break;
    case kQXPathBooleanSubtract: type = ClipperLib::ctDifference; break;
    case kQXPathBooleanSymmetricDifference: type = ClipperLib::ctXor; break;
    default: break;
    }
    Polygons solution;
    clipper.Execute(type, solution, fill, fill);
    return from_polygons(solution, true);
}

} // namespace

double boolean_flattening_tolerance(double drawing_scale) {
    if (!(drawing_scale > 0) || !std::isfinite(drawing_scale)) drawing_scale = 1;
    return drawn_flatness / drawing_scale;
}

void BooleanTransform::endpath() {
    // Normalising gathers every operand and works once, at commit.
    if (operation_ == kQXPathBooleanNormalize) return;
    const bool has_operand = path_ && !path_->isEmpty();
    if (!started_) {
        started_ = true;
        result_ = path_ ? path_->copy() : GXPath();
        reset();
        return;
    }
    // An operand ended by an end-of-operand element and then by the pop is one operand.
    if (!has_operand && combined_) return;
    combined_ = true;
    const GXPath operand = path_ ? path_->copy() : GXPath();
    reset();
    // An unknown operation keeps the first operand; an empty result stays empty.
    if (operation_ >= kQXPathBooleanOperationCount || !result_) return;
    if (!has_operand) {
        // Intersecting with nothing leaves nothing; taking nothing away leaves everything.
        if (operation_ == kQXPathBooleanIntersect || operation_ == kQXPathBooleanLineIntersect) result_.reset();
        return;
    }
    try {
        result_ = combine(*result_, operand, operation_, even_odd_, tolerance_);
    } catch (const std::exception&) {
        // The library refuses what it cannot combine: the result is empty, as for an
        // operand it cannot hold.
        result_.reset();
    }
}

void BooleanTransform::commit() {
    if (operation_ == kQXPathBooleanNormalize) {
        Polygons polygons;
        std::vector<bool> closed;
        result_.reset();
        try {
            if (!path_ || flatten(path_->copy(), tolerance_, polygons, closed)) {
                ClipperLib::SimplifyPolygons(polygons, fill_type(even_odd_));
                result_ = from_polygons(polygons, true);
            }
        } catch (const std::exception&) {
            // As when combining: what the library refuses leaves the result empty.
        }
    }
    if (!result_) return;
    for (const GXPathElement& e : result_->elements()) {
        const auto P = [&](int i) { return GX::Point{e.points[i].x, e.points[i].y}; };
        switch (e.type) {
        case GXPathElementType::moveToPoint: next_.moveto(P(0)); break;
        case GXPathElementType::addLineToPoint: next_.lineto(P(0)); break;
        case GXPathElementType::addQuadCurveToPoint: next_.quadto(P(0), P(1)); break;
        case GXPathElementType::addCurveToPoint: next_.cubeto(P(0), P(1), P(2)); break;
        case GXPathElementType::closeSubpath: next_.closepath(); break;
        }
    }
    next_.endpath();
}

} // namespace QX::Path
