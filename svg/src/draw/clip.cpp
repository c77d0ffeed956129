// Clipping a node by a clip path. The clip path's own clip-path narrows the
// clip first, so the two intersect. Content that one path cannot carry (a child
// clipped by a clip path of its own, or several children of which one asks for
// the even-odd rule) is rendered into a coverage mask at the target's
// resolution, each child filled within its own clip and by its own rule.

#include <algorithm>
#include <cmath>
#include <vector>

#include "draw/SVGDraw.h"
#include "nodes/SVGClipPath.h"
#include "parsers/SVGPath.h"

namespace scalvex {

namespace {

// Clip paths being applied on this thread: one reached again through its own
// references clips everything away instead of recursing.
thread_local std::vector<const SVGClipPath*> applyingClipPaths;

constexpr double kMaximumClipMaskPixels = 1 << 22;

bool beingApplied(const SVGClipPath* clip) {
    return std::find(applyingClipPaths.begin(), applyingClipPaths.end(), clip) != applyingClipPaths.end();
}

// The clip path that a clip path or one of its children refers to: the element
// the reference names even where the reader left it unresolved. A reference to
// nothing, to something else, or back to a clip path being applied is left out.
SVGClipPath* referencedClipPath(SVGNode* node) {
    SVGAttribute* attribute = node->attributes()->attribute(atom::clipPathAttr);
    if (!attribute) return nullptr;
    SVGClipPath* clip = nullptr;
    if (attribute->type() == SVGAttribute::clipPath) attribute->clipPathValue(&clip);
    else clip = dynamic_cast<SVGClipPath*>(DefinitionNamedByUnresolvedReference(attribute, node));
    return clip && !beingApplied(clip) ? clip : nullptr;
}

// One path carries the clip only when its children's outlines can be filled
// together: under the non-zero rule overlapping children still add up to
// their union, but under the even-odd rule an overlap of two children would
// cancel out, so each child must be filled by its own rule.
bool needsMask(SVGClipPath* clip) {
    size_t children = 0;
    bool evenOdd = false;
    for (SVGNode* child : clip->children()) {
        if (!SVGClipPath::IsClippingChild(child)) continue;
        if (referencedClipPath(child)) return true;
        evenOdd = evenOdd || SVGClipPath::ClipRuleOf(child) == GXPathFillRule::evenOdd;
        ++children;
    }
    return evenOdd && children > 1;
}

void clipToNothing(GXContext* context) { context->clipToRect(GXRect::zero()); }

void clipToContentMask(GXContext* context, SVGClipPath* clip, SVGNode* node) {
    const GXPath* outline = clip->getGXClippingPath(node);
    GXRect region = outline ? outline->boundingBox() : GXRect::zero();
    if (region.isNull() || !(region.size.width > 0) || !(region.size.height > 0)) return clipToNothing(context);
    double resolution = ContextResolution(context);
    double scale = std::isfinite(resolution) && resolution > 1 ? std::min(resolution, 16.0) : 1.0;
    double area = region.size.width * scale * region.size.height * scale;
    if (!std::isfinite(area)) return clipToNothing(context);
    // A clip far larger than anything drawn is rendered coarser rather than
    // allocated whole.
    if (area > kMaximumClipMaskPixels) scale *= std::sqrt(kMaximumClipMaskPixels / area);
    size_t pixelsWide = std::max<size_t>(1, static_cast<size_t>(std::ceil(region.size.width * scale)));
    size_t pixelsHigh = std::max<size_t>(1, static_cast<size_t>(std::ceil(region.size.height * scale)));
    SVGDrawBudget::Layer layer(SVGDrawBudget::active(),
                               static_cast<double>(pixelsWide) * static_cast<double>(pixelsHigh));
    // A clip that cannot be rendered hides its node rather than revealing it.
    if (layer.refused()) return clipToNothing(context);
    std::unique_ptr<GXContext> mask = GXContext::makeAlphaBitmap(pixelsWide, pixelsHigh);
    if (!mask) return clipToNothing(context);
    mask->scaleCTM(pixelsWide / region.size.width, pixelsHigh / region.size.height);
    mask->translateCTM(-region.origin.x, -region.origin.y);
    mask->concatCTM(clip->unitsTransform(node));
    mask->concatCTM(clip->ownTransform());
    mask->setFillColor(GXColor::black());
    const auto& children = clip->children();
    for (size_t index = 0; index < children.size(); ++index) {
        SVGNode* child = children[index];
        if (!SVGClipPath::IsClippingChild(child)) continue;
        SVGPath* path = clip->getChildPath(index);
        if (!path) continue;
        mask->saveGState();
        // The child's own clip is laid in its user space, after its transform.
        mask->concatCTM(path->transform());
        if (SVGClipPath* childClip = referencedClipPath(child)) ClipContextToClipPath(mask.get(), childClip, child);
        mask->beginPath();
        mask->addPath(path->gxPath());
        mask->fillPath(SVGClipPath::ClipRuleOf(child));
        mask->restoreGState();
    }
    context->clipToMask(region, mask->makeImage());
}

} // namespace

void ClipContextToClipPath(GXContext* context, SVGClipPath* clip, SVGNode* node) {
    if (beingApplied(clip)) return clipToNothing(context);
    applyingClipPaths.push_back(clip);
    if (SVGClipPath* outer = referencedClipPath(clip)) ClipContextToClipPath(context, outer, node);
    if (needsMask(clip)) {
        clipToContentMask(context, clip, node);
    } else {
        context->beginPath();
        if (const GXPath* path = clip->getGXClippingPath(node)) context->addPath(*path);
        context->clip(clip->clipRule());
    }
    applyingClipPaths.pop_back();
}

} // namespace scalvex
