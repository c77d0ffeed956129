#include "base/FontOutlines.h"

#include <GXGraphicsInternal/EngineSupport.h>

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace QX {

namespace {

// Integer grid of the polygon union: 1/1024 of a font unit, far below the jitter.
constexpr double grid_per_font_unit = 1024;
// Coordinates are clamped here, well inside the union's 62-bit range, so hostile
// outlines cannot make it throw.
constexpr double grid_limit = 0x1p52;
// Flattening is never finer than this fraction of the outline's extent: a contour of
// n curves then gives O(n) points whatever its size.
constexpr double min_relative_tolerance = 1e-4;

ClipperLib::cInt to_grid(double value, double scale) {
    const double scaled = std::round(value * scale);
    if (!(scaled == scaled)) return 0;
    return static_cast<ClipperLib::cInt>(std::clamp(scaled, -grid_limit, grid_limit));
}

} // namespace

GXPath jitter_glyph_path(const GXPath& path, uint32_t units_per_em) {
    const double amount = 0.0625 / std::max<uint32_t>(units_per_em, 1);
    // The reentrant form keeps the generator's constants in our own buffer, so glyphs
    // made on several threads at once do not share state.
    unsigned short state[3] = {0x1234, 0x5678, 0x9ABC};
    drand48_data generator{};
    auto next_offset = [&] {
        double r = 0;
        erand48_r(state, &generator, &r);
        return (r - 0.5) * amount;
    };
    GXMutablePath jittered;
    for (const GXPathElement& element : path.elements()) {
        GXPathElement moved = element;
        for (int i = 0; i < element.pointCount(); ++i) {
            moved.points[i].x += next_offset();
            moved.points[i].y += next_offset();
        }
        switch (element.type) {
        case GXPathElementType::moveToPoint: jittered.moveTo(moved.points[0]); break;
        case GXPathElementType::addLineToPoint: jittered.lineTo(moved.points[0]); break;
        case GXPathElementType::addQuadCurveToPoint: jittered.quadTo(moved.points[0], moved.points[1]); break;
        case GXPathElementType::addCurveToPoint:
            jittered.curveTo(moved.points[0], moved.points[1], moved.points[2]);
            break;
        case GXPathElementType::closeSubpath: jittered.closeSubpath(); break;
        }
    }
    return std::move(jittered).take();
}

GXPath normalize_nonzero_outline(const GXPath& path, uint32_t units_per_em) {
    if (path.isEmpty()) return path;
    const double units = std::max<uint32_t>(units_per_em, 1);
    const GXRect box = path.boundingBox();
    const double extent = std::max(box.width(), box.height());
    const double tolerance = std::max(0.25 / units, std::isfinite(extent) ? extent * min_relative_tolerance : 0.0);
    const double scale = grid_per_font_unit * units;

    ClipperLib::Paths contours;
    for (gxpath::Polyline& line : gxpath::toPolylines(path, tolerance)) {
        ClipperLib::Path contour;
        contour.reserve(line.points.size());
        for (const GXPoint& p : line.points) contour.emplace_back(to_grid(p.x, scale), to_grid(p.y, scale));
        contours.push_back(std::move(contour));
    }
    ClipperLib::Clipper clipper;
    clipper.AddPaths(contours, ClipperLib::ptSubject, true);
    ClipperLib::Paths united;
    clipper.Execute(ClipperLib::ctUnion, united, ClipperLib::pftNonZero, ClipperLib::pftNonZero);

    GXMutablePath result;
    for (const ClipperLib::Path& polygon : united) {
        if (polygon.size() < 3) continue;
        result.moveTo({polygon.front().X / scale, polygon.front().Y / scale});
        for (size_t i = 1; i < polygon.size(); ++i) result.lineTo({polygon[i].X / scale, polygon[i].Y / scale});
        result.closeSubpath();
    }
    return std::move(result).take();
}

} // namespace QX
