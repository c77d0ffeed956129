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
    SVGGradient* gradient = fill ? state.fillGradient : state.strokeGradient;
    SVGPattern* pattern = fill ? state.fillPattern : state.strokePattern;
    GXPathFillRule rule = state.fillRule == 1 ? GXPathFillRule::evenOdd : GXPathFillRule::winding;
    // Text filled with a colour is drawn from its glyphs' cached coverage rather
    // than scan-converted again on every draw.
    if (fill && !gradient && !pattern && shape->primitive() == atom::text) {
        FillTextWithColor(draw, shape, rule);
        return;
    }
    layOutline(draw, shape, side);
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
    // A stroke covers everything its outline encloses, wherever the outline
    // overlaps itself: the fill rule is the fill's alone.
    context->clip(fill ? rule : GXPathFillRule::winding);
    context->saveGState();
    bool userSpace = fill ? state.fillGradientInUserSpace : state.strokeGradientInUserSpace;
    const GXRect& box = state.paintBounds;
    if (gradient) {
        // Object-bounding-box units cover the painted region: the shape's box for
        // the fill, the stroked outline's box for the stroke.
        if (!userSpace) {
            if (box.size.width <= 0 || box.size.height <= 0) {
                context->restoreGState();
                context->restoreGState();
                return;
            }
            context->translateCTM(box.origin.x, box.origin.y);
            context->scaleCTM(box.size.width, box.size.height);
        }
        DrawGradient(draw, gradient, opacity, userSpace, userSpace ? box : GXRect(0, 0, 1, 1));
    } else {
        DrawPatternCells(draw, pattern, box, opacity);
    }
    context->restoreGState();
    context->restoreGState();
}

} // namespace

void DrawShapeNode(SCXDrawStateContext& draw, SVGShapeNode* shape) {
    SCXDrawState& state = draw.top();
    if (state.hasFill) paintPass(draw, shape, kSCXPathStateFill);
    if (state.hasStroke) paintPass(draw, shape, kSCXPathStateStroke);
}

} // namespace scalvex
