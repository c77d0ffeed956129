/*
 * Lets C callers build a node tree by drawing. The drawing calls resolve the canvas handle,
 * forward to SVGCanvas and wrap the node it returns, so the caller can go on to edit that node. An
 * unusable canvas handle gives null, or no action where nothing is returned. Groups are pushed and
 * popped on the canvas itself, which holds the current one between calls.
 */
#include "Scalvex/SCXDocumentEditing.h"

#include <vector>

#include "canvas/SVGCanvas.h"
#include "capi/Handles.h"
#include "log/SVGUtilities.h"
#include "parsers/SVGPath.h"

using namespace scalvex;

namespace {

SVGCanvas* canvasOf(SCXCanvasRef ref) { return ObjectFromRef<SVGCanvas>(ref); }

SCXNodeRef handle(const SVGNode* node) { return RefFromObject<SCXNodeRef>(node); }

bool pointsFromFloats(const double* floats, size_t count, std::vector<GXPoint>& points) {
    SVGUtilities::GXPointListFromFloats(floats, count, points);
    return true;
}

} // namespace

DKTypeID SCXCanvasGetTypeID(void) { return DKRetained::getTypeID(SVGCanvas::kSVGCanvasClassName); }

SCXCanvasRef SCXCanvasRetain(SCXCanvasRef canvas) { return static_cast<SCXCanvasRef>(DKRetain(canvas)); }

void SCXCanvasRelease(SCXCanvasRef canvas) { DKRelease(canvas); }

// No reference is added here for the caller, who needs SCXNodeRetain to keep the node beyond the
// life of the tree.
SCXNodeRef SCXCanvasGetCurrentGroup(SCXCanvasRef ref) {
    SVGCanvas* canvas = canvasOf(ref);
    return canvas ? handle(canvas->currentGroup()) : nullptr;
}

SCXNodeRef SCXCanvasPushGroup(SCXCanvasRef ref) {
    SVGCanvas* canvas = canvasOf(ref);
    return canvas ? handle(canvas->pushGroup()) : nullptr;
}

void SCXCanvasPopGroup(SCXCanvasRef ref) {
    if (SVGCanvas* canvas = canvasOf(ref)) canvas->popGroup();
}

SCXNodeRef SCXCanvasAddRect(SCXCanvasRef ref, GXRect rect) {
    SVGCanvas* canvas = canvasOf(ref);
    return canvas ? handle(canvas->addRect(rect)) : nullptr;
}

SCXNodeRef SCXCanvasAddEllipseInRect(SCXCanvasRef ref, GXRect rect) {
    SVGCanvas* canvas = canvasOf(ref);
    return canvas ? handle(canvas->addEllipseInRect(rect)) : nullptr;
}

SCXNodeRef SCXCanvasAddLine(SCXCanvasRef ref, GXPoint from, GXPoint to) {
    SVGCanvas* canvas = canvasOf(ref);
    return canvas ? handle(canvas->addLine(from, to)) : nullptr;
}

// Appends the commands to the path that the new shape already has, whereas SCXShapeNodeSetPath
// attaches the caller's path object itself.
SCXNodeRef SCXCanvasAddPath(SCXCanvasRef ref, SCXPathRef path) {
    SVGCanvas* canvas = canvasOf(ref);
    if (!canvas) return nullptr;
    SVGShapeNode* shape = canvas->addPath();
    auto* commands = ObjectFromRef<SVGPath>(path);
    if (!commands || !shape->path()) return nullptr;
    shape->path()->appendCommands(*commands);
    return handle(shape);
}

// Coordinates come as one flat run of x and y, and count is the number of doubles, not of points:
// a line through three points passes 6.
SCXNodeRef SCXCanvasAddPolyline(SCXCanvasRef ref, const double* floats, size_t count) {
    SVGCanvas* canvas = canvasOf(ref);
    std::vector<GXPoint> points;
    if (!canvas || !pointsFromFloats(floats, count, points)) return nullptr;
    return handle(canvas->addPolyline(points));
}

SCXNodeRef SCXCanvasAddPolygon(SCXCanvasRef ref, const double* floats, size_t count) {
    SVGCanvas* canvas = canvasOf(ref);
    std::vector<GXPoint> points;
    if (!canvas || !pointsFromFloats(floats, count, points)) return nullptr;
    return handle(canvas->addPolygon(points));
}
