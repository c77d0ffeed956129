#pragma once

// Which nodes of a tree take part in drawing: hidden layers (display="none"),
// symbols (drawn only through a use), and the children of a switch element
// other than the one it selects.

#include <optional>
#include <string>
#include <vector>

#include <GXGraphics/GXContext.h>

#include "nodes/SVGNode.h"
#include "nodes/SVGViewBoxNode.h"

namespace scalvex {

// display="none" on the node itself: it and its subtree draw nothing and add
// nothing to a clip path.
bool SVGNodeIsDisplayNone(const SVGNode* node);
// visibility="hidden" or "collapse" on the node itself.
bool SVGNodeIsHidden(const SVGNode* node);
// visibility="visible" on the node itself.
bool SVGNodeIsVisible(const SVGNode* node);
// The blend mode the node's mix-blend-mode names; none for normal, for an
// unknown name and without the attribute.
std::optional<GXBlendMode> SVGNodeMixBlendMode(const SVGNode* node);
// Whether the node gives what it holds a backdrop of its own, so that blending
// inside it sees only its own content: isolation="isolate", a mask or a clip
// path (group opacity and blending isolate as well, through their own layer).
bool SVGNodeIsolatesContent(const SVGNode* node);
// Whether some node below this one blends with what lies beneath it.
bool SVGNodeHasBlendingDescendant(const SVGNode* node);
// What percentages inside a viewport element refer to: its view box, or its
// size when it has none.
GXSize SVGViewportSizeOf(const SVGRootNode* viewport);
// The viewport size of the nearest svg element above the node; zero without one.
GXSize SVGNodeNearestViewportSize(const SVGNode* node);
// The point the node's transform-origin names in its user space: keywords,
// lengths and percentages of the viewport, the centre where one is missing.
// None without the attribute or when it cannot be read.
std::optional<GXPoint> SVGNodeTransformOrigin(const SVGNode* node, GXSize viewport);
// The transform turned about the node's transform-origin, when it has one.
GXAffineTransform SVGNodeTransformAboutOrigin(const SVGNode* node, const GXAffineTransform& transform, GXSize viewport);
// mask-type="alpha" on a mask: its content's opacity masks, not its luminance.
bool SVGNodeMasksByAlpha(const SVGNode* node);
// A symbol defines content for use elements; where it is written it draws nothing.
bool SVGNodeIsSymbol(const SVGNode* node);
bool SVGNodeIsSwitch(const SVGNode* node);
// The child a switch element draws: the first one whose conditions hold (no
// extension is supported, so a child that requires one is passed over),
// whether or not it is displayed; none when no child qualifies. languages are
// those of SVGProcessLanguages.
SVGNode* SVGSwitchSelectedChild(const SVGNode* node, const std::vector<std::string>& languages);
// Whether the node's systemLanguage, when it has one, names one of languages,
// those of SVGProcessLanguages (by primary tag: "en-GB" matches a locale of
// en_US); an empty list matches nothing.
bool SVGNodeLanguageMatches(const SVGNode* node, const std::vector<std::string>& languages);
// The atom of systemLanguage, 0 while no document has named it (no node then
// carries one).
SVGAtom::Name SVGSystemLanguageAtom();
// The languages the process locale prefers, as lower-case primary tags:
// LANGUAGE's list, then LC_ALL, LC_MESSAGES or LANG; "en" for the C locale.
std::vector<std::string> SVGProcessLanguages();
// image-rendering optimizeSpeed, pixelated or crisp-edges, written on the node
// or inherited: a raster image is scaled to the nearest pixel.
bool SVGNodeImageRenderingIsPixelated(const SVGNode* node);
// overflow="visible" or "auto": a nested viewport does not clip what it holds.
bool SVGNodeOverflowIsVisible(const SVGNode* node);
// Keeps the presentation properties that are read although they are not among
// the built-in names.
bool SVGAtomIsExtraPresentationAttribute(SVGAtom::Name name);

// The node's box in its own user space, what object-bounding-box units refer to: for
// path data its drawn geometry, so control points off the curve do not widen it.
GXRect SVGNodeObjectBoundingBox(SVGNode* node);

} // namespace scalvex
