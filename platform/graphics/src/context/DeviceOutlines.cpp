#include "context/DeviceOutlines.h"

#include <cmath>
#include <cstdint>
#include <optional>

#include "context/CairoHandles.h"

namespace gxraster {

namespace {

// Cairo keeps a path in 24.8 fixed point. Its curves are flattened here as Cairo
// flattens them (the same halving of the control polygon, in the same fixed-point
// steps, stopped by the same error bound), point for point, without Cairo's two
// passes over the whole path (one to count the points, one to copy them).
constexpr double fixedOne = 256;
// Coordinates well inside the fixed-point range: halving the differences of two of
// them cannot overflow. Larger ones are left to Cairo.
constexpr double fixedLimit = double(std::int32_t(1) << 28);

// A point Cairo handed out as a double, back in fixed point; none when it is not one
// (the path was not read back in device space).
std::optional<FixedPoint> fixedPoint(const cairo_path_data_t& data) {
    const double x = data.point.x * fixedOne, y = data.point.y * fixedOne;
    if (!(std::fabs(x) < fixedLimit) || !(std::fabs(y) < fixedLimit)) return std::nullopt;
    // Within the limit the conversion truncates exactly, so a whole number comes back
    // unchanged (a call to the library's trunc per coordinate cost more than the test).
    const FixedPoint point{std::int32_t(x), std::int32_t(y)};
    if (double(point.x) != x || double(point.y) != y) return std::nullopt;
    return point;
}

GXPoint devicePoint(FixedPoint p) { return {double(p.x) / fixedOne, double(p.y) / fixedOne}; }

struct Knots {
    FixedPoint a, b, c, d;
};

FixedPoint halfway(FixedPoint a, FixedPoint b) { return {a.x + ((b.x - a.x) >> 1), a.y + ((b.y - a.y) >> 1)}; }

// Splits s1 at its middle: s1 keeps the first half, s2 takes the second.
void split(Knots& s1, Knots& s2) {
    const FixedPoint ab = halfway(s1.a, s1.b), bc = halfway(s1.b, s1.c), cd = halfway(s1.c, s1.d);
    const FixedPoint abbc = halfway(ab, bc), bccd = halfway(bc, cd);
    const FixedPoint middle = halfway(abbc, bccd);
    s2 = {middle, bccd, cd, s1.d};
    s1.b = ab;
    s1.c = abbc;
    s1.d = middle;
}

double toDouble(std::int32_t f) { return double(f) / fixedOne; }

// The larger squared distance of the two controls from the chord: how far the
// curve may stray from a line between its ends.
double errorSquared(const Knots& k) {
    double bdx = toDouble(k.b.x - k.a.x), bdy = toDouble(k.b.y - k.a.y);
    double cdx = toDouble(k.c.x - k.a.x), cdy = toDouble(k.c.y - k.a.y);
    if (k.a.x != k.d.x || k.a.y != k.d.y) {
        const double dx = toDouble(k.d.x - k.a.x), dy = toDouble(k.d.y - k.a.y);
        const double v = dx * dx + dy * dy;
        // A control's offset from the chord's nearest point (its start when it lies before).
        const auto fromChord = [&](double& x, double& y) {
            const double u = x * dx + y * dy;
            if (u <= 0) return;
            if (u >= v) {
                x -= dx;
                y -= dy;
            } else {
                x -= u / v * dx;
                y -= u / v * dy;
            }
        };
        fromChord(bdx, bdy);
        fromChord(cdx, cdy);
    }
    const double berr = bdx * bdx + bdy * bdy, cerr = cdx * cdx + cdy * cdy;
    return berr > cerr ? berr : cerr;
}

class CurveFlattener {
public:
    CurveFlattener(double toleranceSquared, std::vector<GXPoint>& contour)
        : toleranceSquared_(toleranceSquared), contour_(contour) {}

    // The points after p0 of the curve p0 p1 p2 p3, ending with p3.
    void flatten(FixedPoint p0, FixedPoint p1, FixedPoint p2, FixedPoint p3) {
        // Both tangents of no length: a straight line.
        if (p0 == p1 && p2 == p3) {
            contour_.push_back(devicePoint(p3));
            return;
        }
        Knots knots{p0, p1, p2, p3};
        last_ = p0;
        decompose(knots);
        contour_.push_back(devicePoint(p3));
    }

private:
    void decompose(Knots& s1) {
        if (errorSquared(s1) < toleranceSquared_) {
            // The piece's start, unless it is where the last point lies.
            if (s1.a == last_) return;
            last_ = s1.a;
            contour_.push_back(devicePoint(s1.a));
            return;
        }
        Knots s2;
        split(s1, s2);
        decompose(s1);
        decompose(s2);
    }

    double toleranceSquared_;
    std::vector<GXPoint>& contour_;
    FixedPoint last_;
};

void dropLoneMoves(DeviceOutline& outline) {
    // A lone move (Cairo adds one after each closed subpath) outlines nothing.
    std::erase_if(outline, [](const std::vector<GXPoint>& contour) { return contour.size() < 2; });
}

// Cairo's path with its curves in its own fixed point; none when a point does not read
// back as one.
std::optional<std::vector<FixedElement>> fixedElements(cairo_t* cr) {
    CairoPathPtr path(cairo_copy_path(cr));
    std::vector<FixedElement> elements;
    if (path->status != CAIRO_STATUS_SUCCESS) return elements;
    elements.reserve(std::size_t(path->num_data) / 2);
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
        const cairo_path_data_t* d = &path->data[i];
        FixedElement& e = elements.emplace_back();
        switch (d->header.type) {
        case CAIRO_PATH_MOVE_TO: e.type = FixedElementType::move; break;
        case CAIRO_PATH_LINE_TO: e.type = FixedElementType::line; break;
        case CAIRO_PATH_CURVE_TO: e.type = FixedElementType::curve; break;
        case CAIRO_PATH_CLOSE_PATH: e.type = FixedElementType::close; break;
        }
        for (int k = 1; k < d->header.length; ++k) {
            const auto point = fixedPoint(d[k]);
            if (!point) return std::nullopt;
            e.points[k - 1] = *point;
        }
    }
    return elements;
}

} // namespace

DeviceOutline flatDeviceOutline(cairo_t* cr) {
    if (const auto elements = fixedElements(cr)) return flatDeviceOutline(*elements, cairo_get_tolerance(cr));
    return cairoFlattenedOutline(cr);
}

DeviceOutline flatDeviceOutline(std::span<const FixedElement> path, double tolerance) {
    DeviceOutline outline;
    flattenInto(path, tolerance, outline);
    return outline;
}

void flattenInto(std::span<const FixedElement> path, double tolerance, DeviceOutline& outline) {
    // Contours already in the outline are written over, keeping their memory: a drawing
    // fills shape after shape into the same outline.
    std::size_t used = 0;
    std::vector<GXPoint>* contour = nullptr; // the open one, if any
    FixedPoint start, current;
    // A contour starts at the first line or curve after a move or a close, from the
    // subpath's start: a move that no line or curve follows (Cairo adds one after each
    // closed subpath) outlines nothing.
    const auto open = [&](std::size_t from) -> std::vector<GXPoint>& {
        if (used == outline.size()) outline.emplace_back();
        contour = &outline[used++];
        contour->clear();
        // Room for its lines and a few points of each curve, where it has less than a
        // small shape's: a path of many small shapes would otherwise grow each of its
        // contours a few times over.
        constexpr std::size_t kSmallShapesRoom = 32;
        if (contour->capacity() < kSmallShapesRoom) {
            std::size_t room = 1;
            for (std::size_t j = from; j < path.size(); ++j) {
                if (path[j].type == FixedElementType::line) room += 1;
                else if (path[j].type == FixedElementType::curve) room += 8;
                else break;
            }
            contour->reserve(room);
        }
        contour->push_back(devicePoint(start));
        return *contour;
    };
    const double toleranceSquared = tolerance * tolerance;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const FixedElement& e = path[i];
        switch (e.type) {
        case FixedElementType::move:
            contour = nullptr;
            start = current = e.points[0];
            break;
        case FixedElementType::line:
            (contour ? *contour : open(i)).push_back(devicePoint(e.points[0]));
            current = e.points[0];
            break;
        case FixedElementType::curve:
            CurveFlattener(toleranceSquared, contour ? *contour : open(i))
                .flatten(current, e.points[0], e.points[1], e.points[2]);
            current = e.points[2];
            break;
        case FixedElementType::close: contour = nullptr; break;
        }
    }
    outline.resize(used);
}

DeviceOutline cairoFlattenedOutline(cairo_t* cr) {
    DeviceOutline outline;
    CairoPathPtr path(cairo_copy_path_flat(cr));
    if (path->status != CAIRO_STATUS_SUCCESS) return outline;
    // A contour is held at its final size from the start: a path of many small
    // shapes would otherwise grow each of its contours a few times over.
    const auto startContour = [&](int from, GXPoint first) {
        std::size_t lines = 0;
        for (int j = from; j < path->num_data; j += path->data[j].header.length) {
            if (path->data[j].header.type != CAIRO_PATH_LINE_TO) break;
            ++lines;
        }
        std::vector<GXPoint>& contour = outline.emplace_back();
        contour.reserve(1 + lines);
        contour.push_back(first);
    };
    // A contour starts at a move, or at a line after a close: no more than there are of those.
    std::size_t starts = 0;
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
        const auto type = path->data[i].header.type;
        starts += type == CAIRO_PATH_MOVE_TO || type == CAIRO_PATH_CLOSE_PATH;
    }
    outline.reserve(starts);
    GXPoint start;
    bool open = false;
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
        const cairo_path_data_t* d = &path->data[i];
        const GXPoint point{d[1].point.x, d[1].point.y};
        switch (d->header.type) {
        case CAIRO_PATH_MOVE_TO:
            startContour(i + d->header.length, point);
            start = point;
            open = true;
            break;
        case CAIRO_PATH_LINE_TO:
            if (!open) startContour(i, start);
            outline.back().push_back(point);
            open = true;
            break;
        case CAIRO_PATH_CLOSE_PATH: open = false; break;
        case CAIRO_PATH_CURVE_TO: break; // a flat copy has none
        }
    }
    dropLoneMoves(outline);
    return outline;
}

} // namespace gxraster
