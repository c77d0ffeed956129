/*
 * Arithmetic on rectangles and affine transforms. A rectangle may have a negative width or height;
 * the min and max accessors and standardized() hide that, and the other operations build on them.
 * The null rectangle is distinct from one of zero size: it leaves a union unchanged, and turns an
 * intersection, inset, offset or mapping into null. Transforms act on row vectors, so a.concat(b)
 * applies a first and then b.
 */
#include <GXGraphics/GXGeometry.h>

#include <algorithm>
#include <ostream>

// The points may be any two opposite corners, in either order.
GXRect GXRect::fromPoints(GXPoint a, GXPoint b) {
    return GXRect(std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y));
}

// Describes the same area with sizes of zero or more: origin x 10 with width −4 becomes origin 6
// with width 4.
GXRect GXRect::standardized() const {
    if (isNull()) return null();
    GXRect r = *this;
    if (r.size.width < 0) {
        r.origin.x += r.size.width;
        r.size.width = -r.size.width;
    }
    if (r.size.height < 0) {
        r.origin.y += r.size.height;
        r.size.height = -r.size.height;
    }
    return r;
}

GXFloat GXRect::minX() const { return std::min(origin.x, origin.x + size.width); }
GXFloat GXRect::maxX() const { return std::max(origin.x, origin.x + size.width); }
// Right for a negative width too: 10 with width −4 gives 8, the middle of 6 to 10.
GXFloat GXRect::midX() const { return origin.x + size.width / 2; }
GXFloat GXRect::minY() const { return std::min(origin.y, origin.y + size.height); }
GXFloat GXRect::maxY() const { return std::max(origin.y, origin.y + size.height); }
GXFloat GXRect::midY() const { return origin.y + size.height / 2; }

// Only null is neutral. A rectangle of zero size still stretches the union to reach its origin.
GXRect GXRect::unionWith(const GXRect& other) const {
    if (isNull()) return other.standardized();
    if (other.isNull()) return standardized();
    const GXFloat x0 = std::min(minX(), other.minX());
    const GXFloat y0 = std::min(minY(), other.minY());
    const GXFloat x1 = std::max(maxX(), other.maxX());
    const GXFloat y1 = std::max(maxY(), other.maxY());
    return GXRect(x0, y0, x1 - x0, y1 - y0);
}

GXRect GXRect::intersection(const GXRect& other) const {
    if (isNull() || other.isNull()) return null();
    const GXFloat x0 = std::max(minX(), other.minX());
    const GXFloat y0 = std::max(minY(), other.minY());
    const GXFloat x1 = std::min(maxX(), other.maxX());
    const GXFloat y1 = std::min(maxY(), other.maxY());
    // Strict comparison: 0 to 10 and 10 to 20 share an edge and give a rectangle of width 0, not
    // null. Callers that need an area must test isEmpty() as well.
    if (x1 < x0 || y1 < y0) return null();
    return GXRect(x0, y0, x1 - x0, y1 - y0);
}

// Each side moves, so the size changes by twice the amount and negative values enlarge. A width of
// 10 inset by 5 leaves 0; inset by 6 it would be −2, so the result is null.
GXRect GXRect::insetBy(GXFloat dx, GXFloat dy) const {
    if (isNull()) return null();
    GXRect r = standardized();
    r.origin.x += dx;
    r.origin.y += dy;
    r.size.width -= 2 * dx;
    r.size.height -= 2 * dy;
    if (r.size.width < 0 || r.size.height < 0) return null();
    return r;
}

GXRect GXRect::offsetBy(GXFloat dx, GXFloat dy) const {
    if (isNull()) return null();
    GXRect r = standardized();
    r.origin.x += dx;
    r.origin.y += dy;
    return r;
}

// Rounds outwards, so the result covers the original: 0.2 to 1.5 becomes 0 to 2.
GXRect GXRect::integral() const {
    if (isNull()) return null();
    const GXFloat x0 = std::floor(minX());
    const GXFloat y0 = std::floor(minY());
    const GXFloat x1 = std::ceil(maxX());
    const GXFloat y1 = std::ceil(maxY());
    return GXRect(x0, y0, x1 - x0, y1 - y0);
}

bool GXRect::contains(GXPoint p) const {
    if (isEmpty()) return false;
    // The low edges belong to the rectangle and the high ones do not, so a point on the border of
    // two neighbours is in just one of them.
    return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
}

bool GXRect::contains(const GXRect& other) const {
    if (isNull() || other.isNull()) return false;
    // Here all edges count, so a rectangle that is neither null nor malformed contains itself.
    return other.minX() >= minX() && other.maxX() <= maxX() && other.minY() >= minY() && other.maxY() <= maxY();
}

// Compares the areas described, so (10, width −4) equals (6, width 4). Coordinates must agree
// exactly, without tolerance.
bool GXRect::operator==(const GXRect& other) const {
    if (isNull() || other.isNull()) return isNull() && other.isNull();
    const GXRect a = standardized();
    const GXRect b = other.standardized();
    return a.origin == b.origin && a.size == b.size;
}

GXAffineTransform GXAffineTransform::makeRotation(GXFloat angle) {
    const GXFloat s = std::sin(angle);
    const GXFloat c = std::cos(angle);
    // Takes radians; a positive angle turns the x axis towards the y axis, (1, 0) going to (cos,
    // sin).
    return {c, s, -s, c, 0, 0};
}

// The new step comes before the existing transform: moving a scale of 2 by 3 maps x to 2(x + 3),
// not 2x + 3. scaledBy and rotatedBy work the same way.
GXAffineTransform GXAffineTransform::translatedBy(GXFloat dx, GXFloat dy) const {
    return makeTranslation(dx, dy).concat(*this);
}

GXAffineTransform GXAffineTransform::scaledBy(GXFloat sx, GXFloat sy) const { return makeScale(sx, sy).concat(*this); }

GXAffineTransform GXAffineTransform::rotatedBy(GXFloat angle) const { return makeRotation(angle).concat(*this); }

GXAffineTransform GXAffineTransform::concat(const GXAffineTransform& n) const {
    return {a * n.a + b * n.c, a * n.b + b * n.d,          c * n.a + d * n.c,
            c * n.b + d * n.d, tx * n.a + ty * n.c + n.tx, tx * n.b + ty * n.d + n.ty};
}

bool GXAffineTransform::isInvertible() const {
    const GXFloat det = a * d - b * c;
    // A NaN determinant also differs from 0, so the finite test is needed to turn it away.
    return det != 0 && std::isfinite(det);
}

GXAffineTransform GXAffineTransform::inverted() const {
    // There is no inverse to give, so the transform itself comes back; callers who must tell the
    // difference ask isInvertible() first.
    if (!isInvertible()) return *this;
    const GXFloat det = a * d - b * c;
    const GXFloat ia = d / det;
    const GXFloat ib = -b / det;
    const GXFloat ic = -c / det;
    const GXFloat id = a / det;
    // The offset is sent through the inverse matrix and negated. For a scale of 2 and tx 6 it is
    // −3: 5 maps to 16, and 16 * 0.5 − 3 is 5 again.
    return {ia, ib, ic, id, -(ia * tx + ic * ty), -(ib * tx + id * ty)};
}

// Returns the upright box around the four mapped corners, which under rotation is larger than the
// mapped shape: a unit square turned by 45 degrees gives sides of about 1.414.
GXRect GXAffineTransform::apply(const GXRect& r) const {
    if (r.isNull()) return GXRect::null();
    const GXPoint corners[4] = {
        apply(GXPoint(r.minX(), r.minY())),
        apply(GXPoint(r.maxX(), r.minY())),
        apply(GXPoint(r.maxX(), r.maxY())),
        apply(GXPoint(r.minX(), r.maxY())),
    };
    GXFloat x0 = corners[0].x, x1 = corners[0].x, y0 = corners[0].y, y1 = corners[0].y;
    for (const GXPoint& p : corners) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return GXRect(x0, y0, x1 - x0, y1 - y0);
}

std::ostream& operator<<(std::ostream& out, const GXPoint& p) { return out << "(" << p.x << ", " << p.y << ")"; }

std::ostream& operator<<(std::ostream& out, const GXSize& s) {
    return out << "(" << s.width << " x " << s.height << ")";
}

std::ostream& operator<<(std::ostream& out, const GXRect& r) {
    if (r.isNull()) return out << "{null}";
    return out << "{" << r.origin << ", " << r.size << "}";
}

std::ostream& operator<<(std::ostream& out, const GXAffineTransform& t) {
    return out << "[" << t.a << " " << t.b << " " << t.c << " " << t.d << " " << t.tx << " " << t.ty << "]";
}
