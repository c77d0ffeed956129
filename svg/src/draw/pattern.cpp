// Tiling a painted area with a pattern's cells.

#include <map>

#include "draw/SVGDraw.h"
#include "nodes/SVGPattern.h"
#include "nodes/SVGRendering.h"

namespace scalvex {

namespace {

// Patterns whose cells are being drawn on this thread, with the size of the area
// they paint: a pattern reached again from its own content must not recurse.
thread_local std::map<const SVGPattern*, GXSize> drawingCells;

// A pattern's tile length in user space: a percentage is kept as a share of
// one and is a share of the viewport, as for gradients.
double userSpaceLength(SVGPattern* pattern, SVGAtom::Name name, double value, double viewportSide) {
    SVGAttribute* written = pattern->attributes()->attribute(name);
    return written && written->lengthType() == SVGAttribute::percent ? value * viewportSide : value;
}

} // namespace

void DrawPatternContent(GXContext* context, SVGPattern* pattern) {
    GXRect viewBox = pattern->viewBox();
    if (viewBox.size.width > 0 && viewBox.size.height > 0) return;
    if (pattern->contentUserSpaceUnits()) return;
    auto found = drawingCells.find(pattern);
    if (found == drawingCells.end()) return;
    context->scaleCTM(found->second.width, found->second.height);
}

void DrawPatternCells(SCXDrawStateContext& draw, SVGPattern* pattern, const GXRect& area, const GXRect& box,
                      double alpha) {
    GXContext* context = draw.context;
    // A pattern reached again from its own content is a reference that cannot
    // be drawn: that content paints nothing with it, as with any paint server
    // that is not there.
    if (drawingCells.count(pattern)) return;
    double rw = box.size.width, rh = box.size.height;
    GXPoint origin = pattern->origin();
    GXSize size = pattern->size();
    const GXSize viewport = draw.top().viewport;
    GXRect tile =
        pattern->userSpaceUnits()
            ? GXRect(userSpaceLength(pattern, atom::x, origin.x, viewport.width),
                     userSpaceLength(pattern, atom::y, origin.y, viewport.height),
                     userSpaceLength(pattern, atom::width, size.width, viewport.width),
                     userSpaceLength(pattern, atom::height, size.height, viewport.height))
            : GXRect(origin.x * rw + box.origin.x, origin.y * rh + box.origin.y, size.width * rw, size.height * rh);
    if (!(tile.size.width > 0) || !(tile.size.height > 0) || draw.budget->spent()) return;
    GXAffineTransform matrix =
        SVGNodeTransformAboutOrigin(pattern, pattern->patternTransform(), viewport).concat(context->ctm());

    drawingCells[pattern] = GXSize(rw, rh);
    pattern->setOrigin(tile.origin);
    pattern->setSize(tile.size);
    GXPattern platform(tile, matrix, tile.size.width, tile.size.height, [pattern](GXContext& cell) {
        // Cells of patterns inside pattern content nest like any offscreen layer.
        SVGDrawBudget::Layer layer(SVGDrawBudget::active(),
                                   static_cast<double>(cell.width()) * static_cast<double>(cell.height()));
        if (!layer.refused()) DrawSVGDefinitionNode(&cell, pattern);
    });
    context->setFillPattern(platform, alpha);
    context->fillRect(area);
    pattern->setOrigin(origin);
    pattern->setSize(size);
    drawingCells.erase(pattern);
}

} // namespace scalvex
