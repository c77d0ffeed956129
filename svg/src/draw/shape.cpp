// Painting a shape: a fill pass and a stroke pass, plain colours directly,
// gradients and patterns through a clip to the painted region.

#include "draw/SVGDraw.h"
#include "nodes/SVGGradient.h"
#include "nodes/SVGPattern.h"
#include "nodes/SVGShapeNode.h"
#include "parsers/SVGPaint.h"
#include "parsers/SVGParser.h"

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

// The colour written after a paint server's reference in the paint in force.
std::optional<SCXColor> fallbackColor(SCXDrawStateContext& draw, SVGShapeNode* shape, bool fill) {
    SVGAttribute* paint = shape->findAttribute(fill ? atom::fill : atom::stroke);
    if (!paint) return std::nullopt;
    const std::string& text = paint->rawText();
    const size_t close = text.find(')');
    if (close == std::string::npos) return std::nullopt;
    const std::string fallback = SVGParser::StripLeadingTrailingWhitespace(text.substr(close + 1));
    if (fallback == "currentColor") return draw.top().color;
    SVGRef<SVGAttribute> parsed = SVGRef<SVGAttribute>::adopt(new SVGAttribute(paint->name(), fallback));
    SVGPaint* value = nullptr;
    if (fallback.empty() || !parsed->paintValue(&value) || !value || value->kind() != SVGPaint::color)
        return std::nullopt;
    return value->colorValue().toSCXColor(true);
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
    // A paint server in object-bounding-box units on geometry without width
    // or height (a straight line), or a gradient without stops, cannot be
    // drawn: the fallback colour written after its reference paints instead,
    // or nothing does.
    const bool boxUnits = gradient ? !(fill ? state.fillGradientInUserSpace : state.strokeGradientInUserSpace)
                                   : !pattern->userSpaceUnits();
    // Object-bounding-box units refer to the geometry, without the stroke.
    const GXRect objectBox = context->pathBoundingBox();
    const bool noArea = !(objectBox.size.width > 0) || !(objectBox.size.height > 0);
    if ((boxUnits && noArea) || (gradient && gradient->stops().empty())) {
        if (std::optional<SCXColor> color = fallbackColor(draw, shape, fill)) {
            color->alpha *= opacity;
            const GXColor platform = GXColorFromSCXColor(*color, draw.preferredColorSpace);
            if (fill) {
                context->setFillColor(platform);
                context->fillPath(rule);
            } else {
                context->setStrokeColor(platform);
                context->strokePath();
            }
        }
        return;
    }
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
        // Object-bounding-box units map the unit square onto the geometry's
        // box, which has width and height here (see above).
        if (!userSpace) {
            context->translateCTM(objectBox.origin.x, objectBox.origin.y);
            context->scaleCTM(objectBox.size.width, objectBox.size.height);
        }
        // The painted region in the units the gradient is drawn in.
        const GXRect region = userSpace ? box
                                        : GXRect((box.origin.x - objectBox.origin.x) / objectBox.size.width,
                                                 (box.origin.y - objectBox.origin.y) / objectBox.size.height,
                                                 box.size.width / objectBox.size.width,
                                                 box.size.height / objectBox.size.height);
        DrawGradient(draw, gradient, opacity, userSpace, region);
    } else {
        DrawPatternCells(draw, pattern, box, objectBox, opacity);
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
