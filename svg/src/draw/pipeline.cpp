// The walk that draws a node tree: the flip at the top, the ancestors' state,
// the per-node push and pop, and the placement of viewport nodes.

#include <cmath>
#include <typeinfo>

#include "draw/SVGDraw.h"
#include "nodes/SVGFilter.h"
#include "nodes/SVGImage.h"
#include "nodes/SVGPattern.h"
#include "nodes/SVGRendering.h"
#include "nodes/SVGShapeNode.h"
#include "nodes/SVGViewBoxNode.h"

namespace scalvex {

SCXNodeType SVGNodeGetDrawType(const SVGNode* node) {
    if (!node) return kSCXNodeTypeNone;
    // Shapes first: most nodes drawn are shapes, and no shape is a viewport. A node of
    // the shape class itself is told by its exact type, without a cast's walk through
    // the class hierarchy.
    if (typeid(*node) == typeid(SVGShapeNode) || dynamic_cast<const SVGShapeNode*>(node)) return kSCXNodeTypeShape;
    const std::string& name = node->name();
    if (dynamic_cast<const SVGImage*>(node) && name == "image") return kSCXNodeTypeImage;
    if (dynamic_cast<const SVGPattern*>(node) && name == "pattern") return kSCXNodeTypePattern;
    if (dynamic_cast<const SVGViewBoxNode*>(node)) return kSCXNodeTypeSVG;
    if (name == "g") return kSCXNodeTypeGroup;
    if (name == "linearGradient") return kSCXNodeTypeLinearGradient;
    if (name == "radialGradient") return kSCXNodeTypeRadialGradient;
    if (name == "clipPath") return kSCXNodeTypeClipPath;
    if (name == "mask") return kSCXNodeTypeMask;
    if (name == "filter") return kSCXNodeTypeFilter;
    // Every primitive's name is built in: looking the name up adds no atom
    // for an element of another vocabulary.
    if (SVGFilter::IsValidFilterPrimitive(SVGAtom::BuiltInName(name.c_str()))) return kSCXNodeTypeFilterPrimitive;
    return kSCXNodeTypeOther;
}

namespace {

// An image's viewport: its size, completed from its content when it was read.
GXSize imageViewport(SVGImage* image) {
    GXSize size = image->size();
    return GXSize(std::isnan(size.width) ? 0 : size.width, std::isnan(size.height) ? 0 : size.height);
}

} // namespace

GXSize GetCanvasSize(SVGNode* node) {
    if (!node) return GXSize();
    if (auto* image = dynamic_cast<SVGImage*>(node)) return imageViewport(image);
    if (auto* box = dynamic_cast<SVGViewBoxNode*>(node)) {
        GXSize size = box->size();
        if (size.width < 1 || size.height < 1) return box->viewBox().size;
        return size;
    }
    return SVGNode::getBoundingBox(node, nullptr, kSCXNodeBoundingBoxPlain).size;
}

GXAffineTransform ViewBoxTransform(const SVGViewBoxNode* node, GXSize viewport) {
    return ViewBoxTransformForRect(node->viewBox(), node->alignment(), node->meetOrSlice(), viewport);
}

GXAffineTransform ViewBoxTransformForRect(const GXRect& viewBox, uint32_t alignment, uint32_t meetOrSlice,
                                          GXSize viewport) {
    double vx = viewBox.origin.x, vy = viewBox.origin.y, vw = viewBox.size.width, vh = viewBox.size.height;
    double w = viewport.width, h = viewport.height;
    GXAffineTransform t;
    if (vw <= 0 || vh <= 0) return t.translatedBy(-vx, -vy);
    if (alignment == SVGViewBoxNode::none) return t.scaledBy(w / vw, h / vh).translatedBy(-vx, -vy);
    double s = meetOrSlice == SVGViewBoxNode::slice ? std::max(w / vw, h / vh) : std::min(w / vw, h / vh);
    double tx = 0, ty = 0;
    using Node = SVGViewBoxNode;
    switch (alignment) {
    case Node::xMinYMin:
    case Node::xMinYMid:
    case Node::xMinYMax: tx = 0; break;
    case Node::xMidYMin:
    case Node::xMidYMid:
    case Node::xMidYMax: tx = w / 2 - vw * s / 2; break;
    default: tx = w - vw * s; break;
    }
    switch (alignment) {
    case Node::xMinYMin:
    case Node::xMidYMin:
    case Node::xMaxYMin: ty = 0; break;
    case Node::xMinYMid:
    case Node::xMidYMid:
    case Node::xMaxYMid: ty = h / 2 - vh * s / 2; break;
    default: ty = h - vh * s; break;
    }
    return t.scaledBy(s, s).translatedBy(-vx, -vy).translatedBy(tx / s, ty / s);
}

bool DrawFilterNodeWithDefsOnly(SVGNode* node, bool drawingDefinition) {
    SVGAttribute* attribute = node->attributes()->attribute(atom::filter);
    SVGFilter* filter = nullptr;
    if (!attribute) return true;
    bool filtered = (attribute->filterValue(&filter) && filter) ||
                    FilterFromFunctions(attribute, nullptr, 16, SCXColor{0, 0, 0, 1, kSCXColorSpaceSRGB});
    return !filtered || drawingDefinition;
}

namespace {

// False when the node shows nothing, its content included.
bool placeViewBoxNode(SCXDrawStateContext& draw, SVGViewBoxNode* node) {
    GXSize canvas = GetCanvasSize(node);
    GXContext* context = draw.context;
    // An image or a nested viewport of a negative side is in error and shows
    // nothing, whatever its overflow; a nested viewport written with a side
    // of 0 shows nothing either.
    const bool nested = node->parent() && dynamic_cast<SVGRootNode*>(node);
    const bool image = dynamic_cast<SVGImage*>(node) != nullptr;
    if ((nested || image) && (node->size().width < 0 || node->size().height < 0)) return false;
    const SVGAttributeMap* written = node->attributes();
    if (nested && ((node->size().width == 0 && written->hasAttribute(atom::width)) ||
                   (node->size().height == 0 && written->hasAttribute(atom::height))))
        return false;
    context->translateCTM(node->origin().x, node->origin().y);
    // A nested viewport whose overflow shows draws beyond its box; the
    // document's own viewport is the canvas and always clips.
    if (!(nested && SVGNodeOverflowIsVisible(node))) context->clipToRect(GXRect(0, 0, canvas.width, canvas.height));
    if (image) {
        if (draw.top().visible) DrawImageContent(context, static_cast<SVGImage*>(node), canvas);
        return true;
    }
    context->concatCTM(ViewBoxTransform(node, canvas));
    if (auto* pattern = dynamic_cast<SVGPattern*>(node)) {
        DrawPatternContent(context, pattern);
    } else {
        GXRect viewBox = node->viewBox();
        draw.top().viewport = viewBox.size.width > 0 && viewBox.size.height > 0 ? viewBox.size : canvas;
    }
    return true;
}

// Whether the node's own content is drawn as the walk passes: a filtered node
// is drawn by its filter when it is left, except as the filter's own source.
// True when its content was drawn, or has nothing of its own; false also for
// a viewport that shows nothing.
bool enterNode(SCXDrawStateContext& draw, SVGNode* node, SCXNodeType type, bool isEntry) {
    PushSVGNodeAttributes(draw, node);
    if (draw.willDraw) draw.willDraw(draw.context, node);
    if (draw.budget->spent()) return false;
    const bool drawn = DrawFilterNodeWithDefsOnly(node, draw.drawingDefinition && isEntry);
    if (type == kSCXNodeTypeShape) {
        if (draw.top().visible && drawn) DrawShapeNode(draw, static_cast<SVGShapeNode*>(node));
    } else if (type == kSCXNodeTypeSVG || type == kSCXNodeTypePattern || type == kSCXNodeTypeImage) {
        if (drawn) return placeViewBoxNode(draw, static_cast<SVGViewBoxNode*>(node));
    }
    return drawn;
}

void leaveNode(SCXDrawStateContext& draw, SVGNode* node, bool callDidDraw) {
    if (callDidDraw && draw.didDraw) draw.didDraw(draw.context, node);
    PopSVGNodeAttributes(draw, node);
}

// The languages a node's systemLanguage is matched against: none while no
// document has named the attribute (no node then carries one), else the
// process locale's, read from the environment once per drawing and only by a
// drawing that meets a switch or a node naming languages.
const std::vector<std::string>& languagesOf(SCXDrawStateContext& draw) {
    static const std::vector<std::string> none;
    if (!draw.languageAtom) return none;
    if (!draw.languages) draw.languages = SVGProcessLanguages();
    return *draw.languages;
}

// The subtree walk: hidden layers and symbols draw nothing, and a switch draws
// only the child it selects.
void drawSubtree(SCXDrawStateContext& draw, SVGNode* node, bool isEntry) {
    if (draw.budget->spent()) return;
    if (SVGNodeIsDisplayNone(node) && !(isEntry && draw.drawingDefinition)) return;
    // Most nodes drawn are shapes, which are neither symbols nor switches: their names
    // are not compared.
    const SCXNodeType type = SVGNodeGetDrawType(node);
    const bool shape = type == kSCXNodeTypeShape;
    if (!shape && SVGNodeIsSymbol(node) && !isEntry) return;
    if (draw.languageAtom && node->attributes()->attribute(draw.languageAtom) &&
        !SVGNodeLanguageMatches(node, languagesOf(draw)) && !(isEntry && draw.drawingDefinition))
        return;
    // A filtered group's children are its filter's source, drawn by the filter.
    if (enterNode(draw, node, type, isEntry)) {
        if (!shape && SVGNodeIsSwitch(node)) {
            if (SVGNode* selected = SVGSwitchSelectedChild(node, languagesOf(draw))) drawSubtree(draw, selected, false);
        } else {
            for (size_t i = 0; i < node->children().size(); ++i) drawSubtree(draw, node->children()[i], false);
        }
    }
    leaveNode(draw, node, true);
}

} // namespace

void DrawSVGNodeWithOptions(GXContext* context, SVGNode* node, const SCXDrawOptions& options) {
    if (!context || !node) return;
    SVGDrawBudget::Scope budgetScope(static_cast<double>(context->width()) * static_cast<double>(context->height()));
    if (budgetScope.budget()->spent()) return;
    std::vector<SVGNode*> ancestors;
    SVGNode* top = node;
    for (SVGNode* parent = node->parent(); parent; parent = parent->parent()) {
        ancestors.insert(ancestors.begin(), parent);
        top = parent;
    }
    if (!options.drawingDefinition) {
        context->saveGState();
        GXSize canvas = GetCanvasSize(top);
        context->scaleCTM(1, -1);
        context->translateCTM(0, -canvas.height);
    }

    SCXDrawStateContext draw;
    draw.context = context;
    draw.node = node;
    draw.willDraw = options.willDraw;
    draw.didDraw = options.didDraw;
    draw.preferredColorSpace = options.preferredColorSpace.value_or(kSCXColorSpaceSRGB);
    draw.drawingDefinition = options.drawingDefinition;
    draw.filterSource = options.filterSource;
    draw.budget = budgetScope.budget();
    draw.languageAtom = SVGSystemLanguageAtom();
    draw.states.emplace_back();
    draw.top().viewport = GetCanvasSize(top);
    SVGRef<SVGAttributeMap> defaults = SVGRef<SVGAttributeMap>::adopt(SVGAttributeMap::CreateWithDefaults());
    ApplySCXAttributes(draw, defaults.get(), nullptr);

    GXAffineTransform remembered = context->ctm();
    for (SVGNode* ancestor : ancestors) PushSVGNodeAttributes(draw, ancestor);
    if (options.drawingDefinition && options.removeAncestorTransforms) context->setCTM(remembered);

    drawSubtree(draw, node, true);

    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) leaveNode(draw, *it, false);
    if (!options.drawingDefinition) context->restoreGState();
}

void DrawSVGDefinitionNode(GXContext* context, SVGNode* node, bool removeAncestorTransforms) {
    SCXDrawOptions options;
    options.drawingDefinition = true;
    options.removeAncestorTransforms = removeAncestorTransforms;
    DrawSVGNodeWithOptions(context, node, options);
}

void DrawSVGFilterSource(GXContext* context, SVGNode* node) {
    SCXDrawOptions options;
    options.drawingDefinition = true;
    options.removeAncestorTransforms = false;
    options.filterSource = true;
    DrawSVGNodeWithOptions(context, node, options);
}

} // namespace scalvex
