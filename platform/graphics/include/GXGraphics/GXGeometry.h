#pragma once

// Plain geometry values of the graphics layer: points, sizes, rectangles and
// affine transforms, all in double precision.
//
// Coordinates carry no handedness of their own; angles are measured from the
// positive x axis towards the positive y axis (counter-clockwise when y points
// up, which is how our contexts present their coordinates to callers).

#include <GXGraphics/GXGraphicsExport.h>

#include <cmath>
#include <iosfwd>

using GXFloat = double;

struct GX_GRAPHICS_EXPORT GXPoint {
    GXFloat x = 0;
    GXFloat y = 0;

    constexpr GXPoint() = default;
    constexpr GXPoint(GXFloat x_, GXFloat y_) : x(x_), y(y_) {}

    static constexpr GXPoint zero() { return {}; }

    constexpr GXPoint operator+(GXPoint o) const { return {x + o.x, y + o.y}; }
    constexpr GXPoint operator-(GXPoint o) const { return {x - o.x, y - o.y}; }
    constexpr GXPoint operator*(GXFloat s) const { return {x * s, y * s}; }
    constexpr bool operator==(const GXPoint&) const = default;

    // Whether neither coordinate is infinite or not a number.
    bool isFinite() const { return std::isfinite(x) && std::isfinite(y); }
};

struct GX_GRAPHICS_EXPORT GXSize {
    GXFloat width = 0;
    GXFloat height = 0;

    constexpr GXSize() = default;
    constexpr GXSize(GXFloat w, GXFloat h) : width(w), height(h) {}

    static constexpr GXSize zero() { return {}; }
    constexpr bool operator==(const GXSize&) const = default;
};

// A rectangle is an origin and a size; the size may be negative, in which case
// the rectangle extends from the origin towards smaller coordinates. Every query
// below works on the standardised form (non-negative size) unless it says otherwise.
//
// Empty and null:
// - The null rectangle stands for "no rectangle at all" (the intersection of two
//   disjoint rectangles, the bounding box of nothing). Its origin is infinite and
//   its size zero; isNull() tells it apart. It is the identity of unionWith(), and
//   intersecting, insetting, offsetting or rounding it gives null again.
// - An empty rectangle has zero width or zero height (null is empty too). A
//   non-null empty rectangle still has a position: it takes part in unions (a
//   zero-size rectangle at (5, 5) joined with (0, 0, 1, 1) gives (0, 0, 5, 5)) and
//   two rectangles that only touch intersect in an empty, non-null rectangle.
// - Contains(point) is half-open: the minimum edges belong to the rectangle, the
//   maximum edges do not, so an empty rectangle contains no point.
struct GX_GRAPHICS_EXPORT GXRect {
    GXPoint origin;
    GXSize size;

    constexpr GXRect() = default;
    constexpr GXRect(GXPoint o, GXSize s) : origin(o), size(s) {}
    constexpr GXRect(GXFloat x, GXFloat y, GXFloat w, GXFloat h) : origin(x, y), size(w, h) {}

    static constexpr GXRect zero() { return {}; }
    static constexpr GXRect null() { return {GXPoint(INFINITY, INFINITY), GXSize()}; }
    // The rectangle that spans the two corners, in any order.
    static GXRect fromPoints(GXPoint a, GXPoint b);

    bool isNull() const { return std::isinf(origin.x) || std::isinf(origin.y); }
    bool isEmpty() const { return isNull() || size.width == 0 || size.height == 0; }

    // The same rectangle with a non-negative size. Null stays null.
    GXRect standardized() const;

    GXFloat minX() const;
    GXFloat midX() const;
    GXFloat maxX() const;
    GXFloat minY() const;
    GXFloat midY() const;
    GXFloat maxY() const;
    // Absolute width and height.
    GXFloat width() const { return std::fabs(size.width); }
    GXFloat height() const { return std::fabs(size.height); }

    // The smallest rectangle enclosing both; null is the identity.
    GXRect unionWith(const GXRect& other) const;
    // The common part; null when the rectangles do not meet or either is null.
    GXRect intersection(const GXRect& other) const;
    // True when the intersection is not null (touching edges count).
    bool intersects(const GXRect& other) const { return !intersection(other).isNull(); }
    // Moves every edge inwards by dx and dy (outwards when negative); null when the
    // result would have a negative width or height.
    GXRect insetBy(GXFloat dx, GXFloat dy) const;
    GXRect offsetBy(GXFloat dx, GXFloat dy) const;
    // The smallest rectangle with whole-number edges that contains this one
    // (edges rounded outwards). Null stays null.
    GXRect integral() const;

    bool contains(GXPoint p) const;
    // True when other lies wholly inside (edges may coincide); a null rectangle
    // contains nothing and is contained in nothing.
    bool contains(const GXRect& other) const;

    // Geometric equality: equal standardised forms; null equals only null.
    bool operator==(const GXRect& other) const;
};

// Maps (x, y) to (a·x + c·y + tx, b·x + d·y + ty).
struct GX_GRAPHICS_EXPORT GXAffineTransform {
    GXFloat a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    constexpr GXAffineTransform() = default;
    constexpr GXAffineTransform(GXFloat a_, GXFloat b_, GXFloat c_, GXFloat d_, GXFloat tx_, GXFloat ty_)
        : a(a_), b(b_), c(c_), d(d_), tx(tx_), ty(ty_) {}

    static constexpr GXAffineTransform identity() { return {}; }
    static constexpr GXAffineTransform makeTranslation(GXFloat dx, GXFloat dy) { return {1, 0, 0, 1, dx, dy}; }
    static constexpr GXAffineTransform makeScale(GXFloat sx, GXFloat sy) { return {sx, 0, 0, sy, 0, 0}; }
    // Angle in radians, turning the x axis towards the y axis.
    static GXAffineTransform makeRotation(GXFloat angle);

    // The builders below prepend the new operation: a point is first translated
    // (scaled, rotated) and then mapped by this transform, as when a drawing
    // context's current transform is translated.
    GXAffineTransform translatedBy(GXFloat dx, GXFloat dy) const;
    GXAffineTransform scaledBy(GXFloat sx, GXFloat sy) const;
    GXAffineTransform rotatedBy(GXFloat angle) const;
    // This transform followed by next: concat(t).apply(p) == t.apply(apply(p)).
    GXAffineTransform concat(const GXAffineTransform& next) const;
    // The inverse; a singular transform (zero determinant) is returned unchanged.
    GXAffineTransform inverted() const;
    bool isInvertible() const;

    bool isIdentity() const { return *this == GXAffineTransform(); }
    constexpr bool operator==(const GXAffineTransform&) const = default;

    GXPoint apply(GXPoint p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // Sizes are vectors: the translation does not apply.
    GXSize apply(GXSize s) const { return {a * s.width + c * s.height, b * s.width + d * s.height}; }
    // The bounding box of the four mapped corners. Null stays null.
    GXRect apply(const GXRect& r) const;
};

GX_GRAPHICS_EXPORT std::ostream& operator<<(std::ostream& out, const GXPoint& p);
GX_GRAPHICS_EXPORT std::ostream& operator<<(std::ostream& out, const GXSize& s);
GX_GRAPHICS_EXPORT std::ostream& operator<<(std::ostream& out, const GXRect& r);
GX_GRAPHICS_EXPORT std::ostream& operator<<(std::ostream& out, const GXAffineTransform& t);
