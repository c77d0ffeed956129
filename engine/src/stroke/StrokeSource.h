#pragma once

// Where stroke lines come from: a custom stroke object's element stream decoded into
// attributed curves, and the entry points that flatten a stroke object or a path value
// into lines for the GPU (through the dasher when a pattern is given).

#include "geometry/Curves.h"
#include "stroke/StrokeGeometry.h"

#include <Vantrel/QXPath.h>
#include <Vantrel/QXStroke.h>

namespace QX {
struct AffineTransform;
}

namespace QX::Stroke {

// Decodes the object's stream (points moved by origin) into the consumer, then endpath.
void stroke_points(const QXStroke& stroke, GX::Point origin, PathConsumer<Point>& consumer);
void stroke_particles(const QXStroke& stroke, GX::Point origin, PathConsumer<Particle>& consumer);

void flatten_points(const QXStroke& stroke, GX::Point origin, LineConsumer<Point>& consumer, const Rect& clip,
                    LineCap cap, LineJoin join, float miter_limit, float flatness, float max_line_width);
void flatten_particles(const QXStroke& stroke, GX::Point origin, LineConsumer<Particle>& consumer, const Rect& clip,
                       float flatness, float max_line_width);
// A path value stroked with one width, under the transform; dashed through the stroke
// dasher when count is not 0 (the pattern must have passed Dasher::prepare_pattern).
void flatten_points(QXPath path, const AffineTransform& transform, LineConsumer<Point>& consumer, const Rect& clip,
                    float line_width, LineCap cap, LineJoin join, float miter_limit, uint64_t dash_count,
                    const float* dashes, float dash_phase, float flatness);

} // namespace QX::Stroke
