#pragma once

// Internal: paths as polylines, the form the stroker, dasher and hit testing work on.

#include <GXGraphicsInternal/EngineSupport.h>

#include <GXGraphics/GXPath.h>

#include <vector>

namespace gxpath {

// Polyline and toPolylines (one polyline per subpath, curves flattened) are declared in
// the engine's seam: the engine flattens glyph outlines with them.

// Appends points along the curve after p0 up to and including the end point, so
// that no point of the curve lies farther than tolerance from the chords.
void flattenQuad(GXPoint p0, GXPoint p1, GXPoint p2, GXFloat tolerance, std::vector<GXPoint>& out);
void flattenCubic(GXPoint p0, GXPoint p1, GXPoint p2, GXPoint p3, GXFloat tolerance, std::vector<GXPoint>& out);

// Consecutive equal points removed (and, for a closed polyline, a last point equal
// to the first).
void removeDuplicatePoints(Polyline& line);

GXPath pathFromPolylines(const std::vector<Polyline>& lines);

// Splits polylines into the on-segments of a dash pattern. The pattern has been
// checked: non-empty, even length, non-negative entries with a positive sum.
std::vector<Polyline> dashPolylines(const std::vector<Polyline>& lines, GXFloat phase,
                                    const std::vector<GXFloat>& pattern);

// The usable form of a dash pattern: empty when it draws solid lines, doubled
// when it has an odd number of entries.
std::vector<GXFloat> normalizedDashPattern(std::span<const GXFloat> lengths);

// The outline of the stroke of the polylines.
GXPath strokePolylines(const std::vector<Polyline>& lines, const GXStrokeStyle& style, GXFloat tolerance);

} // namespace gxpath
