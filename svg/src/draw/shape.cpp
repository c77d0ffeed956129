// Painting a shape: a fill pass and a stroke pass, plain colours directly,
// gradients and patterns through a clip to the painted region.

#include "draw/SVGDraw.h"
#include "nodes/SVGGradient.h"
#include "nodes/SVGPattern.h"
#include "nodes/SVGShapeNode.h"

namespace scalvex {

namespace {

void layOutline(SCXDrawStateContext& draw, SVGShapeNode* shape, SCXPathState side) {
    if (shape->primitive() == atom::text) {
        LayTextForPass(draw, shape, side);
        return;
    }
    if (shape->primitive() == atom::mesh) return;
    if (std::optional<GXPath> outline = shape->createGXPath()) draw.context->addPath(*outline);
}

void paintPass(SCXDrawStateContext& draw, SVGShapeNode* shape, SCXPathState side) {
    GXContext* context = draw.context;
    SCXDrawState& state = draw.top();
    bool fill = side == kSCXPathStateFill;
    context->beginPath();
    layOutline(draw, shape, side);
    SVGGradient* gradient = fill ? state.fillGradient : state.strokeGradient;
    SVGPattern* pattern = fill ? state.fillPattern : state.strokePattern;
    GXPathFillRule rule = state.fillRule == 1 ? GXPathFillRule::evenOdd : GXPathFillRule::winding;
    if (!gradient && !pattern) {
        if (fill) context->fillPath(rule);
        else context->strokePath();
        return;
    }
    if (context->isPathEmpty()) return;
    double opacity = fill ? state.fillOpacity : state.strokeOpacity;
    context->saveGState();
    if (!fill) context->replacePathWithStrokedPath();
    state.paintBounds = context->pathBoundingBox();
    // A stroked outline is a filled region: its own winding decides, not the shape's rule.
    context->clip(fill ? rule : GXPathFillRule::winding);
    context->saveGState();
    bool userSpace = fill ? state.fillGradientInUserSpace : state.strokeGradientInUserSpace;
    const GXRect& box = state.paintBounds;
    if (gradient) {
        // Object-bounding-box units come from the shape's own box, not from its
        // stroked outline, so fill and stroke share one gradient geometry.
        GXRect units = fill ? box : shape->boundingBox(kSCXNodeBoundingBoxPlain);
        if (!userSpace) {
            if (units.size.width <= 0 || units.size.height <= 0) {
                context->restoreGState();
                context->restoreGState();
                return;
            }
            context->translateCTM(units.origin.x, units.origin.y);
            context->scaleCTM(units.size.width, units.size.height);
        }
        DrawGradient(draw, gradient, opacity);
    } else {
        DrawPatternCells(draw, pattern, fill ? box : shape->boundingBox(kSCXNodeBoundingBoxPlain), opacity);
    }
    context->restoreGState();
    context->restoreGState();
}

}  // namespace

void DrawShapeNode(SCXDrawStateContext& draw, SVGShapeNode* shape) {
    SCXDrawState& state = draw.top();
    if (state.hasFill) paintPass(draw, shape, kSCXPathStateFill);
    if (state.hasStroke) paintPass(draw, shape, kSCXPathStateStroke);
}

}  // namespace scalvex
