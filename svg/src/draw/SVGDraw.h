#pragma once

// The renderer: the inherited draw state, the per-call draw-state context and
// the steps that draw nodes, paints, clips, masks, patterns, images and filters
// onto a graphics context.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <GXGraphics/GXContext.h>

#include "Scalvex/SCXDraw.h"
#include "Scalvex/SCXTypes.h"
#include "atoms/SVGAtom.h"
#include "draw/SVGDrawBudget.h"
#include "draw/SVGPaintTextColors.h"
#include "nodes/SVGNode.h"

namespace scalvex {

class SVGAttribute;
class SVGAttributeMap;
class SVGClipPath;
class SVGGradient;
class SVGPattern;
class SVGPaint;
class SVGMask;
class SVGFilter;
class SVGImage;
class SVGShapeNode;
class SVGViewBoxNode;

// One entry of the draw-state stack, copied from its parent when a node is entered.
struct SCXDrawState {
    bool hasStroke = false;
    bool hasFill = false;
    int32_t fillRule = 0;
    double fontSize = 16.0;
    double fontWeight = 400.0;
    double letterSpacing = 0.0;
    SVGGradient* fillGradient = nullptr;
    SVGPattern* fillPattern = nullptr;
    bool fillGradientInUserSpace = false;
    SVGGradient* strokeGradient = nullptr;
    SVGPattern* strokePattern = nullptr;
    bool strokeGradientInUserSpace = false;
    GXRect paintBounds = GXRect::zero();
    double fillOpacity = 1.0;
    double strokeOpacity = 1.0;
    double opacity = 1.0;
    bool beganTransparencyLayer = false;
    SCXColor color{0, 0, 0, 0, kSCXColorSpaceSRGB};
    std::optional<std::string> fontFamily;
    // Inherited visibility: a hidden element paints nothing, though a child
    // that is visible again still paints.
    bool visible = true;
    // The nearest viewport's size in user units: what percentages of user-space
    // gradients, masks and filter regions refer to.
    GXSize viewport;
    // The opacity already carried by the innermost open transparency layer: the
    // context alpha inside it is opacity / layerOpacity, so nested opacities are
    // not applied twice.
    double layerOpacity = 1.0;
    // The colour paints as given, before fill-opacity and stroke-opacity: a child
    // that changes only an opacity repaints the inherited colour with it.
    std::optional<SCXColor> fillColor;
    std::optional<SCXColor> strokeColor;
    // The paint is currentColor, inherited as the keyword: a descendant that
    // sets its own color paints with that.
    bool fillIsCurrentColor = false;
    bool strokeIsCurrentColor = false;

    // None leaves the family unchanged.
    void setFontFamily(const std::optional<std::string>& family) {
        if (family) fontFamily = family;
    }
};

enum SCXPathState : uint32_t { kSCXPathStateFill = 0, kSCXPathStateStroke = 1 };

using SCXDrawNodeCallback = std::function<void(GXContext*, SVGNode*)>;

// What a drawing call was asked to do; the C entry points fill it from the
// options dictionary.
struct SCXDrawOptions {
    SCXDrawNodeCallback willDraw;
    SCXDrawNodeCallback didDraw;
    std::optional<int32_t> preferredColorSpace;
    bool drawingDefinition = false;
    // Only with drawingDefinition: false keeps the ancestors' transforms.
    bool removeAncestorTransforms = true;
    // The node is drawn as the source of its filter: it and its ancestors
    // place it, but their clips, masks, opacities and blend modes wait for the
    // filter's result, which is drawn where they are in force.
    bool filterSource = false;
};

struct SCXDrawStateContext {
    GXContext* context = nullptr;
    SVGNode* node = nullptr;
    SCXDrawNodeCallback willDraw;
    SCXDrawNodeCallback didDraw;
    std::vector<SCXDrawState> states;
    int32_t preferredColorSpace = kSCXColorSpaceSRGB;
    bool drawingDefinition = false;
    bool filterSource = false;
    // The work left to the outermost drawing call, shared with the drawing of
    // mask, pattern and filter content.
    SVGDrawBudget* budget = nullptr;
    // The atom of systemLanguage, 0 while no document has named it, found
    // once per drawing rather than for every node; and the languages of the
    // process locale, read from the environment when the first switch or
    // node naming languages is met, once per drawing.
    SVGAtom::Name languageAtom = 0;
    std::optional<std::vector<std::string>> languages;
    SVGPaintTextColors paintTextColors;

    SCXDrawState& top() { return states.back(); }
};

// Entry of every drawing: the node and its subtree, as if the whole document
// were drawn, with the ancestors' state applied.
void DrawSVGNodeWithOptions(GXContext* context, SVGNode* node, const SCXDrawOptions& options);
// Content of masks, patterns and filters: no flip, no outer save, filtered content drawn.
void DrawSVGDefinitionNode(GXContext* context, SVGNode* node, bool removeAncestorTransforms = true);
// A filtered node as its filter's source: placed by its and its ancestors'
// transforms, without their clips, masks, opacities and blend modes.
void DrawSVGFilterSource(GXContext* context, SVGNode* node);

void PushSVGNodeAttributes(SCXDrawStateContext& draw, SVGNode* node);
void PopSVGNodeAttributes(SCXDrawStateContext& draw, SVGNode* node);
void ApplySCXAttributes(SCXDrawStateContext& draw, SVGAttributeMap* map, SVGNode* node);
void ApplySCXPaint(SCXDrawStateContext& draw, SVGPaint* paint, SCXPathState side);
void ApplySCXCurrentColor(SCXDrawStateContext& draw, const SCXColor& color, SCXPathState side, SVGNode* node);
// The platform colour of an inherited colour paint (untagged read as sRGB), or none.
std::optional<GXColor> CreateColorForNode(SVGNode* node, SVGAtom::Name name);
bool DrawFilterNodeWithDefsOnly(SVGNode* node, bool drawingDefinition);

// A platform colour of an SVG colour; untagged takes the given space.
GXColor GXColorFromSCXColor(const SCXColor& color, int32_t untaggedSpace);

// A view-box node's size, or its viewBox size when a side is below 1; any other
// node's bounding-box size.
GXSize GetCanvasSize(SVGNode* node);
// The transform that maps a viewBox into a viewport of the given size.
GXAffineTransform ViewBoxTransform(const SVGViewBoxNode* node, GXSize viewport);
GXAffineTransform ViewBoxTransformForRect(const GXRect& viewBox, uint32_t alignment, uint32_t meetOrSlice,
                                          GXSize viewport);

// What kind of node the renderer sees (kSCXNodeTypeNone for null).
SCXNodeType SVGNodeGetDrawType(const SVGNode* node);

void DrawShapeNode(SCXDrawStateContext& draw, SVGShapeNode* shape);
// Lays the text's outline (or draws it directly) for one pass.
void LayTextForPass(SCXDrawStateContext& draw, SVGShapeNode* text, SCXPathState side);
// Fills a text node's glyphs with the current fill colour.
void FillTextWithColor(SCXDrawStateContext& draw, SVGShapeNode* text, GXPathFillRule rule);

// Paints the clipped region with the gradient; the caller set up the units. In
// user space, percentages are of the nearest viewport. region is the painted
// shape's box in the current coordinates (the unit square for bounding-box
// units): it tells a repeated or reflected gradient how many periods to lay.
void DrawGradient(SCXDrawStateContext& draw, SVGGradient* gradient, double paintOpacity, bool userSpace,
                  const GXRect& region);
// A length with a percentage taken as a share of `reference`.
double ResolveLength(SCXLength length, double reference);
// The reference of percentages that are neither horizontal nor vertical (radii).
double DiagonalReference(GXSize viewport);
// Fills area with the pattern's cells; box is what object-bounding-box units
// refer to (the shape's geometry).
void DrawPatternCells(SCXDrawStateContext& draw, SVGPattern* pattern, const GXRect& area, const GXRect& box,
                      double alpha);
// Scales pattern content by the painted area for objectBoundingBox content units.
void DrawPatternContent(GXContext* context, SVGPattern* pattern);

struct SVGMaskImage {
    GXImage image;
    GXRect rect;
};
std::optional<SVGMaskImage> CreateMaskImage(SVGMask* mask, SVGNode* node);
// resolution: device pixels per user unit, so masks stay sharp under scaling.
// In user-space units, region percentages are of the viewport.
std::optional<SVGMaskImage> CreateMaskImage(SVGMask* mask, SVGNode* node, double resolution, GXSize viewport);
// Device pixels per user unit under the context's current transform.
double ContextResolution(const GXContext* context);

// Draws the content fitted into the viewport (the pipeline translated and clipped to it).
void DrawImageContent(GXContext* context, SVGImage* image, GXSize viewport);

// The definition a url reference names when the reader left the attribute as
// text (as it does for the references of definitions themselves); none for
// any other attribute. The attribute is not changed.
SVGNode* DefinitionNamedByUnresolvedReference(SVGAttribute* attribute, SVGNode* node);
// Narrows the context's clip to what the clip path lets through for the node,
// in the node's user space: the clip path's own clip-path and its content intersect.
void ClipContextToClipPath(GXContext* context, SVGClipPath* clip, SVGNode* node);

// A basic shape written as a clip-path ("circle(40% at left) fill-box"), laid
// in the node's user space; none for text that is no such shape.
struct ClipShape {
    GXPath path;
    GXPathFillRule rule;
};
std::optional<ClipShape> ClipShapeOf(const std::string& text, SVGNode* node, double strokeWidth);

// The filter that a shorthand (blur(), drop-shadow()) in a filter attribute
// stands for; none for a reference, an unknown function or bad arguments.
// em lengths are of fontSize; a shadow without a colour takes currentColor.
// With a node, the region is the node's box grown by what the effects reach.
SVGRef<SVGFilter> FilterFromFunctions(SVGAttribute* attribute, SVGNode* node, double fontSize,
                                      const SCXColor& currentColor);

// Runs the filter for the node and draws its result in the node's place.
void DrawFilter(GXContext* context, SVGFilter* filter, SVGNode* node, GXSize viewport);

} // namespace scalvex
