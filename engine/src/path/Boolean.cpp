// Boolean operations on flattened operands through the polygon clipping library: curves
// come out as polylines, coordinates are kept on a fixed grid of 2^-16 units.

#include "path/Stages.h"

#include "geometry/Curves.h"

#include <clipper.hpp>

#include <cmath>

namespace QX::Path {

namespace {

constexpr double grid = 65536.0;
constexpr double flatten_tolerance = 0.01;

ClipperLib::IntPoint to_grid(GX::Point p) {
    return {static_cast<ClipperLib::cInt>(std::llround(p.x * grid)),
            static_cast<ClipperLib::cInt>(std::llround(p.y * grid))};
}

// Polylines of the path, one per subpath; closed tells which were closed.
void flatten(const GXPath& path, ClipperLib::Paths& out, std::vector<bool>& closed) {
    GX::Point current, start;
    const auto begin = [&](GX::Point p) {
        out.emplace_back();
        closed.push_back(false);
        out.back().push_back(to_grid(p));
        current = start = p;
    };
    for (const GXPathElement& e : path.elements()) {
        const auto P = [&](int i) { return GX::Point{e.points[i].x, e.points[i].y}; };
        switch (e.type) {
        case GXPathElementType::moveToPoint: begin(P(0)); break;
        case GXPathElementType::addLineToPoint:
            if (out.empty()) begin(current);
            out.back().push_back(to_grid(P(0)));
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
            const int n =
                std::clamp(CubicIterator<GX::Vector>::segment_count(current, c1, c2, end, flatten_tolerance), 1, 1024);
            CubicIterator<GX::Vector> it(current, c1, c2, end, n);
            for (int i = 1; i < n; ++i) {
                it.step();
                out.back().push_back(to_grid({it.point.x, it.point.y}));
            }
            out.back().push_back(to_grid(end));
            current = end;
            break;
        }
        case GXPathElementType::closeSubpath:
            if (!out.empty()) closed.back() = true;
            current = start;
            break;
        }
    }
}

GXPath from_paths(const ClipperLib::Paths& polygons, bool close) {
    GXMutablePath path;
    for (const ClipperLib::Path& polygon : polygons) {
        if (polygon.size() < 2) continue;
        path.moveTo({polygon[0].X / grid, polygon[0].Y / grid});
        for (size_t i = 1; i < polygon.size(); ++i) path.lineTo({polygon[i].X / grid, polygon[i].Y / grid});
        if (close) path.closeSubpath();
    }
    return std::move(path).take();
}

GXPath combine(const GXPath& result, const std::optional<GXMutablePath>& operand, uint8_t operation, bool even_odd) {
    const auto fill = even_odd ? ClipperLib::pftEvenOdd : ClipperLib::pftNonZero;
    ClipperLib::Paths subject, clip;
    std::vector<bool> subject_closed, clip_closed;
    flatten(result, subject, subject_closed);
    if (operand) flatten(operand->copy(), clip, clip_closed);
    ClipperLib::Clipper clipper;
    if (operation == 5 || operation == 6) {
        // The result's outlines as open lines, cut by the operand's area.
        for (size_t i = 0; i < subject.size(); ++i) {
            ClipperLib::Path line = subject[i];
            if (subject_closed[i] && !line.empty()) line.push_back(line.front());
            clipper.AddPath(line, ClipperLib::ptSubject, false);
        }
        clipper.AddPaths(clip, ClipperLib::ptClip, true);
        ClipperLib::PolyTree tree;
        clipper.Execute(operation == 5 ? ClipperLib::ctIntersection : ClipperLib::ctDifference, tree, fill, fill);
        ClipperLib::Paths lines;
        ClipperLib::OpenPathsFromPolyTree(tree, lines);
        return from_paths(lines, false);
    }
    clipper.AddPaths(subject, ClipperLib::ptSubject, true);
    clipper.AddPaths(clip, ClipperLib::ptClip, true);
    static constexpr ClipperLib::ClipType types[] = {ClipperLib::ctIntersection, ClipperLib::ctUnion,
                                                     ClipperLib::ctDifference, ClipperLib::ctXor};
    ClipperLib::Paths solution;
    clipper.Execute(types[operation - 1], solution, fill, fill);
    return from_paths(solution, true);
}

} // namespace

void BooleanTransform::endpath() {
    const bool known = operation_ >= 1 && operation_ <= 6;
    if (result_ && known) {
        const bool has_operand = path_ && !path_->isEmpty();
        if (!has_operand && (operation_ == 1 || operation_ == 5 || operation_ == 6)) {
            result_.reset();
        } else if (has_operand) {
            result_ = combine(*result_, path_, operation_, even_odd_);
        }
        reset();
    } else if (!result_ && operation_ != 0) {
        result_ = path_ ? path_->copy() : GXPath();
        reset();
    }
}

void BooleanTransform::commit() {
    if (operation_ == 0) {
        ClipperLib::Paths polygons;
        std::vector<bool> closed;
        if (path_) flatten(path_->copy(), polygons, closed);
        ClipperLib::SimplifyPolygons(polygons, even_odd_ ? ClipperLib::pftEvenOdd : ClipperLib::pftNonZero);
        result_ = from_paths(polygons, true);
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
