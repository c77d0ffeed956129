// Tiling a painted area with a pattern's cells.

#include <map>

#include "draw/SVGDraw.h"
#include "nodes/SVGPattern.h"

namespace scalvex {

namespace {

// Patterns whose cells are being drawn on this thread, with the size of the area
// they paint: a pattern reached again from its own content must not recurse.
thread_local std::map<const SVGPattern*, GXSize> drawingCells;

} // namespace

void DrawPatternContent(GXContext* context, SVGPattern* pattern) {
    GXRect viewBox = pattern->viewBox();
    if (viewBox.size.width > 0 && viewBox.size.height > 0) return;
    if (pattern->contentUserSpaceUnits()) return;
    auto found = drawingCells.find(pattern);
    if (found == drawingCells.end()) return;
    context->scaleCTM(found->second.width, found->second.height);
}

void DrawPatternCells(SCXDrawStateContext& draw, SVGPattern* pattern, const GXRect& area, double alpha) {
    GXContext* context = draw.context;
    // A pattern reached again from its own content is a reference that cannot
    // be drawn: that content paints nothing with it, as with any paint server
    // that is not there.
    if (drawingCells.count(pattern)) return;
    double rw = area.size.width, rh = area.size.height;
    GXPoint origin = pattern->origin();
    GXSize size = pattern->size();
    GXRect tile = pattern->userSpaceUnits() ? GXRect(origin, size)
                                            : GXRect(origin.x * rw + area.origin.x, origin.y * rh + area.origin.y,
                                                     size.width * rw, size.height * rh);
    if (!(tile.size.width > 0) || !(tile.size.height > 0) || draw.budget->spent()) return;
    GXAffineTransform matrix = pattern->patternTransform().concat(context->ctm());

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
