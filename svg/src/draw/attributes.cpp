// Applying a node's presentation attributes to the draw state and the graphics
// state, and the push and pop around every node.

#include <cmath>

#include "draw/SVGDraw.h"
#include "log/SVGUtilities.h"
#include "nodes/SVGClipPath.h"
#include "nodes/SVGFilter.h"
#include "nodes/SVGGradient.h"
#include "nodes/SVGMask.h"
#include "nodes/SVGPattern.h"
#include "nodes/SVGRendering.h"
#include "nodes/SVGShapeNode.h"
#include "parsers/SVGPaint.h"
#include "parsers/SVGParser.h"

namespace scalvex {

double ContextResolution(const GXContext* context) {
    GXAffineTransform t = context->ctm();
    return std::sqrt(std::fabs(t.a * t.d - t.b * t.c));
}

GXColor GXColorFromSCXColor(const SCXColor& color, int32_t untaggedSpace) {
    int32_t space = color.colorSpace == kSCXColorSpaceUntagged ? untaggedSpace : color.colorSpace;
    switch (space) {
    case kSCXColorSpaceDisplayP3: return GXColor::displayP3(color.red, color.green, color.blue, color.alpha);
    case kSCXColorSpaceExtendedSRGB: return GXColor::extendedSRGB(color.red, color.green, color.blue, color.alpha);
    default: return GXColor::sRGB(color.red, color.green, color.blue, color.alpha);
    }
}

namespace {

bool numberOf(SVGAttribute* attribute, double* value) {
    return attribute && attribute->floatValue(value) && !std::isnan(*value);
}

bool fractionOf(SVGAttribute* attribute, double* value) { return attribute && attribute->fractionValue(value); }

// An opacity: a number or a percentage; anything else (a length, a word) is
// invalid and leaves the value it would replace.
bool opacityOf(SVGAttribute* attribute, double* value) {
    if (!fractionOf(attribute, value)) return false;
    const uint32_t unit = attribute->lengthType();
    return unit == SVGAttribute::plain || unit == SVGAttribute::percent;
}

void setSideColor(SCXDrawStateContext& draw, const SCXColor& color, SCXPathState side) {
    SCXDrawState& state = draw.top();
    SCXColor applied = color;
    applied.alpha *= side == kSCXPathStateFill ? state.fillOpacity : state.strokeOpacity;
    GXColor platform = GXColorFromSCXColor(applied, draw.preferredColorSpace);
    if (side == kSCXPathStateFill) {
        draw.context->setFillColor(platform);
        state.fillGradient = nullptr;
        state.fillPattern = nullptr;
        state.fillColor = color;
        state.hasFill = true;
    } else {
        draw.context->setStrokeColor(platform);
        state.strokeGradient = nullptr;
        state.strokePattern = nullptr;
        state.strokeColor = color;
        state.hasStroke = true;
    }
}

// gradientUnits looked up along the gradient's href chain.
bool gradientInUserSpace(SVGGradient* gradient) {
    int guard = 0;
    for (SVGGradient* g = gradient; g && guard < 64; g = g->parentGradient(), ++guard) {
        if (SVGAttribute* units = g->attributes()->attribute(atom::gradientUnits))
            return units->stringValueBeginsWith("u");
    }
    return false;
}

// A reference that found no paint server falls back to the paint written
// after it ("url(#missing) green"); without one, a reference to a missing
// element or to something that is no paint server paints nothing rather than
// the inherited black.
void applyFallbackPaint(SCXDrawStateContext& draw, SVGAttribute* attribute, SCXPathState side, SVGNode* node) {
    if (!attribute->stringValueBeginsWith("url(")) return;
    const std::string& text = attribute->rawText();
    size_t close = text.find(')');
    std::string fallback =
        close == std::string::npos ? std::string() : SVGParser::StripLeadingTrailingWhitespace(text.substr(close + 1));
    // A paint server left unresolved because it refers back to itself (the
    // content of a pattern that paints with that pattern) cannot be drawn
    // either, and paints nothing like a missing one.
    if (fallback.empty()) fallback = "none";
    if (fallback == "currentColor") {
        ApplySCXCurrentColor(draw, draw.top().color, side, node);
        return;
    }
    SVGRef<SVGAttribute> parsed = SVGRef<SVGAttribute>::adopt(new SVGAttribute(attribute->name(), fallback));
    SVGPaint* paint = nullptr;
    if (parsed->paintValue(&paint) && paint) ApplySCXPaint(draw, paint, side);
}

// A paint still held as the text of a plain colour is applied from that
// text: an attribute and a paint made for it would stay in the document for
// as long as it lasts, for every shape drawn. False for any other text.
bool applyColorPaintText(SCXDrawStateContext& draw, const char* text, SCXPathState side) {
    if (!text) return false;
    const std::optional<SVGColor> color = draw.paintTextColors.colorOf(text);
    if (!color) return false;
    (side == kSCXPathStateFill ? draw.top().fillIsCurrentColor : draw.top().strokeIsCurrentColor) = false;
    setSideColor(draw, color->toSCXColor(true), side);
    return true;
}

void applyPaintAttribute(SCXDrawStateContext& draw, SVGAttribute* attribute, SCXPathState side, SVGNode* node) {
    const bool current = attribute->type() == SVGAttribute::text && attribute->rawText() == "currentColor";
    (side == kSCXPathStateFill ? draw.top().fillIsCurrentColor : draw.top().strokeIsCurrentColor) = current;
    if (current) {
        ApplySCXCurrentColor(draw, draw.top().color, side, node);
        return;
    }
    // The paints of a context element (a use, a marker's shape) are not carried
    // here, so a context paint paints nothing rather than the inherited paint.
    if (attribute->type() == SVGAttribute::text &&
        (attribute->rawText() == "context-fill" || attribute->rawText() == "context-stroke")) {
        SVGRef<SVGPaint> none = SVGRef<SVGPaint>::adopt(new SVGPaint());
        ApplySCXPaint(draw, none.get(), side);
        return;
    }
    SVGPaint* paint = nullptr;
    if (attribute->paintValue(&paint) && paint) {
        ApplySCXPaint(draw, paint, side);
        return;
    }
    applyFallbackPaint(draw, attribute, side, node);
}

SVGMask* namedMask(SVGAttribute* attribute, SVGNode* node) {
    return dynamic_cast<SVGMask*>(DefinitionNamedByUnresolvedReference(attribute, node));
}

// Whether following masks' own masks from `from` comes back to the node.
bool maskChainReaches(SVGMask* from, SVGNode* node) {
    SVGMask* next = from;
    for (int depth = 0; next && depth < 16; ++depth) {
        if (next == node) return true;
        SVGAttribute* own = next->attributes()->attribute(atom::mask);
        SVGMask* resolved = nullptr;
        next = !own                                                             ? nullptr
               : own->type() == SVGAttribute::mask && own->maskValue(&resolved) ? resolved
                                                                                : namedMask(own, next);
    }
    return false;
}

void applyMask(SCXDrawStateContext& draw, SVGAttribute* attribute, SVGNode* node) {
    if (!node) return;
    // A reference the reader left unresolved, as it does for the mask of a
    // mask element, is found here; one that leads back to the node through
    // the masks' own masks is a cycle and counts as absent.
    SVGMask* mask = namedMask(attribute, node);
    if (mask && maskChainReaches(mask, node)) return;
    if (!mask && (!attribute->maskValue(&mask) || !mask)) return;
    if (std::optional<SVGMaskImage> image =
            CreateMaskImage(mask, node, ContextResolution(draw.context), draw.top().viewport))
        draw.context->clipToMask(image->rect, image->image);
    // A mask skipped for want of budget hides its node rather than revealing it.
    else if (draw.budget->spent()) draw.context->clipToRect(GXRect::zero());
}

// A weight as a number, or its keyword: bold and normal name weights, bolder
// and lighter step from the inherited weight. None for anything else.
std::optional<double> fontWeightOf(SVGAttribute* attribute, double inherited) {
    double value = 0;
    if (numberOf(attribute, &value) && attribute->lengthType() == SVGAttribute::plain) {
        if (value >= 1 && value <= 1000) return value;
        return std::nullopt;
    }
    const std::string keyword = SVGParser::StripLeadingTrailingWhitespace(attribute->stringValue());
    if (keyword == "normal") return 400.0;
    if (keyword == "bold") return 700.0;
    if (keyword == "bolder") return inherited < 350 ? 400.0 : inherited < 550 ? 700.0 : 900.0;
    if (keyword == "lighter") return inherited < 550 ? 100.0 : inherited < 750 ? 400.0 : 700.0;
    return std::nullopt;
}

void applyDash(SCXDrawStateContext& draw, SVGAttributeMap* map) {
    SVGAttribute* dashes = map->attribute(atom::strokeDasharray);
    std::vector<double> lengths;
    if (!dashes || !dashes->floatsValue(&lengths) || lengths.empty()) return;
    double phase = 0;
    if (!numberOf(map->attribute(atom::strokeDashoffset), &phase)) phase = 0;
    // An odd list repeats to make pairs of dash and gap.
    if (lengths.size() % 2 == 1) lengths.insert(lengths.end(), lengths.begin(), lengths.end());
    for (double length : lengths) {
        if (length < 0 || std::isnan(length)) return;
    }
    draw.context->setLineDash(phase, std::span<const GXFloat>(lengths.data(), lengths.size()));
}

} // namespace

SVGNode* DefinitionNamedByUnresolvedReference(SVGAttribute* attribute, SVGNode* node) {
    if (!attribute || !node || attribute->type() != SVGAttribute::text || !attribute->stringValueBeginsWith("url("))
        return nullptr;
    std::string reference;
    SVGParser::GetParentheticalComponent(attribute->rawText().c_str(), reference);
    if (reference.size() < 2 || reference[0] != '#') return nullptr;
    return node->findDefinitionNode(reference.c_str() + 1);
}

void ApplySCXPaint(SCXDrawStateContext& draw, SVGPaint* paint, SCXPathState side) {
    SCXDrawState& state = draw.top();
    bool fill = side == kSCXPathStateFill;
    switch (paint->kind()) {
    case SVGPaint::color: setSideColor(draw, paint->colorValue().toSCXColor(true), side); break;
    case SVGPaint::gradient:
    case SVGPaint::pattern: {
        SVGGradient* gradient = paint->kind() == SVGPaint::gradient ? paint->gradientValue() : nullptr;
        SVGPattern* pattern = paint->kind() == SVGPaint::pattern ? paint->patternValue() : nullptr;
        if (!gradient && !pattern) {
            // A server that was never resolved paints nothing rather than an older colour.
            (fill ? state.hasFill : state.hasStroke) = false;
            (fill ? state.fillColor : state.strokeColor) = std::nullopt;
            break;
        }
        bool userSpace = pattern ? true : gradientInUserSpace(gradient);
        (fill ? state.fillGradient : state.strokeGradient) = gradient;
        (fill ? state.fillPattern : state.strokePattern) = pattern;
        (fill ? state.fillGradientInUserSpace : state.strokeGradientInUserSpace) = userSpace;
        (fill ? state.hasFill : state.hasStroke) = true;
        (fill ? state.fillColor : state.strokeColor) = std::nullopt;
        break;
    }
    case SVGPaint::none:
        if (fill) {
            draw.context->setFillColor(GXColor::black());
            state.hasFill = false;
            state.fillColor = std::nullopt;
        } else {
            draw.context->setStrokeColor(GXColor::black());
            state.hasStroke = false;
            state.strokeColor = std::nullopt;
        }
        break;
    default: break;
    }
}

void ApplySCXCurrentColor(SCXDrawStateContext& draw, const SCXColor& color, SCXPathState side, SVGNode* node) {
    if (node) {
        // The element's own colour is applied after its paints (atom order), so
        // it is read here; "inherit" or any other non-colour keeps the inherited one.
        if (SVGAttribute* own = node->attributes()->attribute(atom::color)) {
            SVGColor parsed;
            if (SVGColor::GetColorWithString(own->stringValue().c_str(), &parsed)) {
                setSideColor(draw, parsed.toSCXColor(false), side);
                return;
            }
        }
    }
    setSideColor(draw, color, side);
}

std::optional<GXColor> CreateColorForNode(SVGNode* node, SVGAtom::Name name) {
    for (SVGNode* n = node; n; n = n->parent()) {
        SVGAttribute* attribute = n->attributes()->attribute(name);
        if (!attribute) continue;
        SVGPaint* paint = nullptr;
        if (attribute->paintValue(&paint) && paint && paint->kind() == SVGPaint::color)
            return GXColorFromSCXColor(paint->colorValue().toSCXColor(false), kSCXColorSpaceSRGB);
        return std::nullopt;
    }
    return std::nullopt;
}

namespace {

// Which paint opacities a map changed: fill-opacity and stroke-opacity are
// inherited, so an element's own replaces its parent's.
struct OpacityChanges {
    bool fill = false;
    bool stroke = false;
};

OpacityChanges applyPaintOpacities(SCXDrawState& state, SVGAttributeMap* map) {
    OpacityChanges changed;
    double value = 0;
    if (opacityOf(map->attribute(atom::fillOpacity), &value)) {
        state.fillOpacity = SVGUtilities::GXFloatClamp(value, 0, 1);
        changed.fill = true;
    }
    if (opacityOf(map->attribute(atom::strokeOpacity), &value)) {
        state.strokeOpacity = SVGUtilities::GXFloatClamp(value, 0, 1);
        changed.stroke = true;
    }
    return changed;
}

void applyFillRule(SCXDrawState& state, SVGAttribute* attribute) {
    const std::string& text = attribute->stringValue();
    if (text == "nonzero") state.fillRule = 0;
    else if (text == "evenodd") state.fillRule = 1;
    else SVGUtilities::error("Given fill-rule was undefined");
}

void applyTextAttribute(SCXDrawState& state, SVGAtom::Name name, SVGAttribute* attribute) {
    double value = 0;
    switch (name) {
    case atom::fontFamily: state.setFontFamily(attribute->stringValue()); break;
    case atom::fontSize:
        if (numberOf(attribute, &value)) state.fontSize = value;
        break;
    case atom::fontWeight:
        if (std::optional<double> weight = fontWeightOf(attribute, state.fontWeight)) state.fontWeight = *weight;
        break;
    case atom::letterSpacing:
        if (numberOf(attribute, &value)) state.letterSpacing = value;
        break;
    default: break;
    }
}

void applyStrokeStyle(GXContext* context, SVGAtom::Name name, SVGAttribute* attribute) {
    double value = 0;
    switch (name) {
    case atom::strokeLinecap: {
        const std::string& text = attribute->stringValue();
        if (text == "butt") context->setLineCap(GXLineCap::butt);
        else if (text == "round") context->setLineCap(GXLineCap::round);
        else if (text == "square") context->setLineCap(GXLineCap::square);
        break;
    }
    case atom::strokeLinejoin: {
        const std::string& text = attribute->stringValue();
        if (text == "miter") context->setLineJoin(GXLineJoin::miter);
        else if (text == "round") context->setLineJoin(GXLineJoin::round);
        else if (text == "bevel") context->setLineJoin(GXLineJoin::bevel);
        break;
    }
    case atom::strokeMiterlimit:
        // A plain number of at least 1; anything else (a length, a
        // percentage) is invalid and the inherited limit stays.
        if (numberOf(attribute, &value) && attribute->lengthType() == SVGAttribute::plain && value >= 1)
            context->setMiterLimit(value);
        break;
    case atom::strokeWidth:
        if (numberOf(attribute, &value)) context->setLineWidth(value);
        break;
    default: break;
    }
}

// An opacity below 1 multiplies into the inherited one and becomes the
// context's alpha; true when it does, as the node then wants a layer.
bool applyOpacity(SCXDrawStateContext& draw, SVGAttribute* attribute) {
    SCXDrawState& state = draw.top();
    double value = 0;
    if (!opacityOf(attribute, &value)) return false;
    value = SVGUtilities::GXFloatClamp(value, 0, 1);
    if (value >= 1) return false;
    state.opacity *= value;
    draw.context->setAlpha(state.layerOpacity > 0 ? state.opacity / state.layerOpacity : 0);
    return true;
}

void applyColor(SCXDrawState& state, SVGAttribute* attribute) {
    SVGPaint* paint = nullptr;
    if (attribute->paintValue(&paint) && paint && paint->kind() == SVGPaint::color)
        state.color = paint->colorValue().toSCXColor(false);
}

// Entry index of the map; true when it asks for a transparency layer. Only
// the names the draw state reads have their attribute made: one made for a
// drawn shape's geometry would stay in the document unused.
bool applyAttribute(SCXDrawStateContext& draw, SVGAttributeMap* map, size_t index, SVGNode* node, bool composites) {
    const SVGAtom::Name name = map->nameAt(index);
    const auto attribute = [map, index] { return map->attributeAt(index); };
    switch (name) {
    case atom::fill:
    case atom::stroke: {
        const SCXPathState side = name == atom::fill ? kSCXPathStateFill : kSCXPathStateStroke;
        if (!applyColorPaintText(draw, map->writtenTextAt(index), side))
            applyPaintAttribute(draw, attribute(), side, node);
        return false;
    }
    case atom::fillRule: applyFillRule(draw.top(), attribute()); return false;
    case atom::fontFamily:
    case atom::fontSize:
    case atom::fontWeight:
    case atom::letterSpacing: applyTextAttribute(draw.top(), name, attribute()); return false;
    case atom::strokeLinecap:
    case atom::strokeLinejoin:
    case atom::strokeMiterlimit:
    case atom::strokeWidth: applyStrokeStyle(draw.context, name, attribute()); return false;
    case atom::opacity: return composites && applyOpacity(draw, attribute());
    case atom::transform: {
        GXAffineTransform t;
        if (attribute()->transformValue(&t))
            draw.context->concatCTM(node ? SVGNodeTransformAboutOrigin(node, t, draw.top().viewport) : t);
        return false;
    }
    case atom::mask:
        if (composites) applyMask(draw, attribute(), node);
        return false;
    case atom::color: applyColor(draw.top(), attribute()); return false;
    default: return false;
    }
}

// Visibility, and the clip (when the map writes one), laid in the element's own user
// space after its transform.
void applyVisibilityAndClip(SCXDrawStateContext& draw, SVGAttributeMap* map, SVGNode* node, bool composites,
                            bool clipWritten) {
    if (SVGNodeIsHidden(node)) draw.top().visible = false;
    else if (SVGNodeIsVisible(node)) draw.top().visible = true;
    if (SVGAttribute* clip = composites && clipWritten ? map->attribute(atom::clipPathAttr) : nullptr) {
        SVGClipPath* clipPath = nullptr;
        if (clip->clipPathValue(&clipPath) && clipPath) {
            ClipContextToClipPath(draw.context, clipPath, node);
        } else if (node && clip->rawText().find('(') != std::string::npos) {
            // The stroke box widens the geometry by half the stroke painted.
            double strokeWidth = 0;
            SVGAttribute* width = draw.top().hasStroke ? node->findAttribute(atom::strokeWidth) : nullptr;
            if (!width || !width->floatValue(&strokeWidth) || !(strokeWidth > 0)) strokeWidth = 0;
            if (std::optional<ClipShape> shape = ClipShapeOf(clip->rawText(), node, strokeWidth)) {
                draw.context->beginPath();
                draw.context->addPath(shape->path);
                draw.context->clip(shape->rule);
            }
        }
    }
}

// Which of the names read outside the pass over a map's entries it holds, told in one
// look at its few names rather than a search for each: most shapes write none of them.
struct NamesReadApart {
    bool paintOpacity = false;
    bool dashes = false;
    bool clipPath = false;
    bool color = false;
};

NamesReadApart namesReadApart(const SVGAttributeMap* map) {
    NamesReadApart names;
    for (size_t index = 0, count = map->count(); index < count; ++index) {
        switch (map->nameAt(index)) {
        case atom::fillOpacity:
        case atom::strokeOpacity: names.paintOpacity = true; break;
        case atom::strokeDasharray: names.dashes = true; break;
        case atom::clipPathAttr: names.clipPath = true; break;
        case atom::color: names.color = true; break;
        default: break;
        }
    }
    return names;
}

// An opacity changed without a new colour repaints the inherited colour with it.
void repaintWithChangedOpacities(SCXDrawStateContext& draw, SVGAttributeMap* map, OpacityChanges changed) {
    SCXDrawState& state = draw.top();
    if (changed.fill && !map->hasAttribute(atom::fill) && state.fillColor)
        setSideColor(draw, *state.fillColor, kSCXPathStateFill);
    if (changed.stroke && !map->hasAttribute(atom::stroke) && state.strokeColor)
        setSideColor(draw, *state.strokeColor, kSCXPathStateStroke);
}

// A color set below an inherited currentColor paint repaints it with that color.
void repaintWithChangedColor(SCXDrawStateContext& draw, SVGAttributeMap* map) {
    SCXDrawState& state = draw.top();
    if (state.fillIsCurrentColor && !map->hasAttribute(atom::fill)) setSideColor(draw, state.color, kSCXPathStateFill);
    if (state.strokeIsCurrentColor && !map->hasAttribute(atom::stroke))
        setSideColor(draw, state.color, kSCXPathStateStroke);
}

// An element blended with what lies beneath it is composited as one layer in
// its blend mode; true when the node wants that layer.
bool applyBlending(SCXDrawStateContext& draw, SVGNode* node) {
    bool layerWanted = false;
    if (std::optional<GXBlendMode> blend = SVGNodeMixBlendMode(node)) {
        draw.context->setBlendMode(*blend);
        layerWanted = true;
    }
    // An isolating group is a layer of its own only when something in it
    // blends: for plain compositing an isolated group draws the same.
    return layerWanted || (SVGNodeIsolatesContent(node) && SVGNodeHasBlendingDescendant(node));
}

// A group (a group, an image, a nested svg, or a shape that paints both fill
// and stroke) is drawn into a layer composited when the node is left; a shape
// that paints once is drawn directly with the context's alpha and blend mode.
void beginLayer(SCXDrawStateContext& draw, SVGNode* node) {
    SCXDrawState& state = draw.top();
    if (node && SVGNodeGetDrawType(node) == kSCXNodeTypeShape && !(state.hasFill && state.hasStroke)) return;
    GXContext* context = draw.context;
    // The layer is the size of the whole target.
    if (!draw.budget->enterLayer(static_cast<double>(context->width()) * static_cast<double>(context->height())))
        return;
    context->beginTransparencyLayer();
    state.beganTransparencyLayer = true;
    state.layerOpacity = state.opacity;
}

} // namespace

void ApplySCXAttributes(SCXDrawStateContext& draw, SVGAttributeMap* map, SVGNode* node) {
    if (!map) return;
    const NamesReadApart apart = namesReadApart(map);
    const OpacityChanges changed = apart.paintOpacity ? applyPaintOpacities(draw.top(), map) : OpacityChanges();
    if (apart.dashes) applyDash(draw, map);
    // A filter's source leaves compositing to the filter's result.
    const bool composites = !(draw.filterSource && node && (node == draw.node || draw.node->isChildOf(node)));
    bool layerWanted = false;
    for (size_t index = 0, count = map->count(); index < count; ++index)
        layerWanted = applyAttribute(draw, map, index, node, composites) || layerWanted;
    applyVisibilityAndClip(draw, map, node, composites, apart.clipPath);
    repaintWithChangedOpacities(draw, map, changed);
    if (apart.color) repaintWithChangedColor(draw, map);
    if (composites) layerWanted = applyBlending(draw, node) || layerWanted;
    if (layerWanted) beginLayer(draw, node);
}

void PushSVGNodeAttributes(SCXDrawStateContext& draw, SVGNode* node) {
    draw.context->saveGState();
    draw.states.push_back(draw.top());
    draw.top().beganTransparencyLayer = false;
    ApplySCXAttributes(draw, node->attributes(), node);
}

void PopSVGNodeAttributes(SCXDrawStateContext& draw, SVGNode* node) {
    // Only what the node's filter draws with outlives its state.
    const SCXDrawState& top = draw.top();
    const bool beganLayer = top.beganTransparencyLayer;
    const GXSize viewport = top.viewport;
    const double fontSize = top.fontSize;
    const SCXColor color = top.color;
    draw.states.pop_back();
    if (beganLayer) {
        draw.context->endTransparencyLayer();
        draw.budget->leaveLayer();
    }
    SVGAttribute* attribute = node->attributes()->attribute(atom::filter);
    SVGFilter* filter = nullptr;
    if (attribute) {
        if (attribute->filterValue(&filter) && filter) {
            DrawFilter(draw.context, filter, node, viewport);
        } else if (SVGRef<SVGFilter> shorthand = FilterFromFunctions(attribute, node, fontSize, color)) {
            DrawFilter(draw.context, shorthand.get(), node, viewport);
        }
    }
    draw.context->restoreGState();
}

} // namespace scalvex
