#pragma once

// Vector paths: GXPath is an immutable value whose elements are shared between
// copies (copying is cheap); GXMutablePath builds one. Arcs and ellipses are
// stored as cubic Bézier curves.

#include <GXGraphics/GXGraphicsExport.h>

#include <GXGraphics/GXGeometry.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

enum class GXPathElementType {
    moveToPoint,         // points[0]: the new subpath's start
    addLineToPoint,      // points[0]: end
    addQuadCurveToPoint, // points[0]: control, points[1]: end
    addCurveToPoint,     // points[0], points[1]: controls, points[2]: end
    closeSubpath,        // no points
};

struct GX_GRAPHICS_EXPORT GXPathElement {
    GXPathElementType type = GXPathElementType::moveToPoint;
    std::array<GXPoint, 3> points{};

    // How many entries of points the type uses (0 to 3).
    int pointCount() const;
    // The end point of a drawing element (undefined for closeSubpath).
    GXPoint endPoint() const { return points[pointCount() - 1]; }
    bool operator==(const GXPathElement& other) const;
};

enum class GXPathFillRule {
    winding, // non-zero winding number
    evenOdd,
};

enum class GXLineCap { butt, round, square };
enum class GXLineJoin { miter, round, bevel };

// How a path is stroked. Dash lengths alternate on and off, starting with on; the
// phase is the distance into the pattern at which each subpath starts. An empty
// pattern, or one whose lengths sum to zero or contain a negative value, draws
// solid lines; so does a pattern that would cut the path into more than a million
// dashes (at any useful resolution it looks solid).
struct GX_GRAPHICS_EXPORT GXStrokeStyle {
    GXFloat lineWidth = 1;
    GXLineCap lineCap = GXLineCap::butt;
    GXLineJoin lineJoin = GXLineJoin::miter;
    GXFloat miterLimit = 10;
    GXFloat dashPhase = 0;
    std::vector<GXFloat> dashLengths;

    bool operator==(const GXStrokeStyle&) const = default;
};

class GXMutablePath;

class GX_GRAPHICS_EXPORT GXPath {
public:
    GXPath();

    bool isEmpty() const { return elements_->empty(); }
    std::span<const GXPathElement> elements() const { return *elements_; }
    void apply(const std::function<void(const GXPathElement&)>& visit) const;

    // The point the next element would start from: the end of the last element,
    // or the start of the subpath it closed; none for an empty path.
    std::optional<GXPoint> currentPoint() const;

    // The box of every point of the path, control points included. Null for an
    // empty path.
    GXRect boundingBox() const;
    // The tight box of the drawn geometry: end points and the extrema of curves,
    // control points excluded. Null for an empty path.
    GXRect pathBoundingBox() const;

    // Whether the point lies inside the area the path encloses, after the path is
    // mapped by transform. Open subpaths count as closed by a straight line. A
    // point on the outline counts as inside.
    bool containsPoint(GXPoint point, GXPathFillRule rule = GXPathFillRule::winding,
                       const GXAffineTransform& transform = {}) const;

    GXPath transformed(const GXAffineTransform& transform) const;

    // The outline of the stroke as closed subpaths, to be filled with the non-zero
    // rule (overlapping parts of the outline wind the same way).
    // Curves are flattened with the given tolerance (maximum distance between a
    // curve and its chords, in path units). Dashes apply first.
    GXPath strokedCopy(const GXStrokeStyle& style, GXFloat tolerance = 0.05) const;
    // The on-segments of the dash pattern as open subpaths (curves flattened);
    // a copy of the path itself when the pattern draws solid lines.
    GXPath dashedCopy(GXFloat phase, std::span<const GXFloat> lengths, GXFloat tolerance = 0.05) const;

    GXMutablePath mutableCopy() const;

    // Element-wise equality.
    bool operator==(const GXPath& other) const;

private:
    friend class GXMutablePath;
    explicit GXPath(std::shared_ptr<const std::vector<GXPathElement>> elements);
    std::shared_ptr<const std::vector<GXPathElement>> elements_;
};

// A path under construction. Every operation that takes a transform maps its
// points through it before storing them. A line or curve added where no subpath is
// open first starts one: at the current point after a closed subpath, at the
// origin (mapped by the transform) on an empty path.
class GX_GRAPHICS_EXPORT GXMutablePath {
public:
    GXMutablePath() = default;

    void moveTo(GXPoint p, const GXAffineTransform& t = {});
    void lineTo(GXPoint p, const GXAffineTransform& t = {});
    void quadTo(GXPoint control, GXPoint end, const GXAffineTransform& t = {});
    void curveTo(GXPoint control1, GXPoint control2, GXPoint end, const GXAffineTransform& t = {});
    // Closes the current subpath; the current point becomes its start. Nothing
    // happens without an open subpath.
    void closeSubpath();

    // Arc of the circle about center from startAngle to endAngle (radians). With
    // clockwise false the angle increases along the arc, with true it decreases;
    // the sweep is the difference brought into (0, 2π] in that direction, or a
    // full turn when the angles are at least 2π apart, or nothing when they are
    // equal. A line from the current point to the arc's start comes first (a
    // move when there is no current point).
    void addArc(GXPoint center, GXFloat radius, GXFloat startAngle, GXFloat endAngle, bool clockwise,
                const GXAffineTransform& t = {});
    // Arc from startAngle through delta (positive delta increases the angle, at
    // most one full turn either way), with the same leading line or move as addArc. The unit-circle arc of an elliptical
    // arc is added as addRelativeArc({0, 0}, 1, θ, Δθ, T).
    void addRelativeArc(GXPoint center, GXFloat radius, GXFloat startAngle, GXFloat delta,
                        const GXAffineTransform& t = {});
    // A line from the current point towards tangent1End, then the arc of the given
    // radius tangent to the lines current→tangent1End and tangent1End→tangent2End.
    // When the three points are collinear or the radius is zero, only the line to
    // tangent1End is added; without a current point, only a move to it.
    void addArcToPoint(GXPoint tangent1End, GXPoint tangent2End, GXFloat radius, const GXAffineTransform& t = {});

    // A closed subpath: (minX, minY), (maxX, minY), (maxX, maxY), (minX, maxY).
    void addRect(const GXRect& rect, const GXAffineTransform& t = {});
    void addRects(std::span<const GXRect> rects, const GXAffineTransform& t = {});
    // A closed ellipse of four cubic curves, starting at (maxX, midY) with the
    // angle increasing.
    void addEllipseInRect(const GXRect& rect, const GXAffineTransform& t = {});
    // A closed rounded rectangle; the corner radii are clamped to half the width
    // and half the height. Zero radii give a plain rectangle.
    void addRoundedRect(const GXRect& rect, GXFloat cornerWidth, GXFloat cornerHeight, const GXAffineTransform& t = {});
    // A move to the first point and lines to the rest (open).
    void addLines(std::span<const GXPoint> points, const GXAffineTransform& t = {});
    // Every element of path, mapped by t.
    void addPath(const GXPath& path, const GXAffineTransform& t = {});

    std::optional<GXPoint> currentPoint() const { return current_; }
    bool isEmpty() const { return elements_.empty(); }
    std::span<const GXPathElement> elements() const { return elements_; }

    // Snapshots; the builder stays usable.
    GXPath copy() const;
    GXPath take() &&;
    operator GXPath() const { return copy(); }

private:
    void ensureStart(GXPoint p);
    void appendArcCurves(GXPoint center, GXFloat radius, GXFloat startAngle, GXFloat delta, const GXAffineTransform& t);
    std::vector<GXPathElement> elements_;
    std::optional<GXPoint> current_;
    std::optional<GXPoint> subpathStart_;
    bool subpathOpen_ = false;
};
