#pragma once

// A clipPath element: its shape children joined into one cached platform path.

#include <list>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <GXGraphics/GXPath.h>

#include "nodes/SVGNode.h"

namespace scalvex {

class SVGPath;

class SVGClipPath : public SVGNode {
public:
    explicit SVGClipPath(const char* identifier);
    SVGClipPath(const SVGClipPath& other);
    ~SVGClipPath() override;

    void updatedAttributes(SVGAttributeMap* map) override;
    void print() override;

    int32_t userSpaceUnits() const { return userSpaceUnits_; }
    // The union of the children's outlines, for `node` when the units are the
    // object's bounding box. The path belongs to the clip path and stays valid
    // until releaseGXPath or destruction; null when the units need a node and
    // none was given.
    const GXPath* getGXClippingPath(SVGNode* node);
    // The rule to clip with: even-odd when every outline in the clipping path
    // asks for it through clip-rule (its own or inherited), else non-zero.
    GXPathFillRule clipRule();
    // The outline of the child at index when it is a shape, kept like the
    // clipping path; null otherwise.
    SVGPath* getChildPath(size_t index);
    // Whether the child adds its outline to the clip: a shape primitive that is
    // displayed and not hidden.
    static bool IsClippingChild(const SVGNode* child);
    // The rule the child's outline clips with: its clip-rule, own or inherited.
    static GXPathFillRule ClipRuleOf(const SVGNode* child);
    // The transform the clip path's own transform attribute gives its content.
    GXAffineTransform ownTransform();
    // What maps the content's units into the node's user space: identity for
    // user-space units, the node's own box for object-bounding-box units.
    GXAffineTransform unitsTransform(SVGNode* node) const;
    // Drops every kept path, so the next request builds it anew.
    void releaseGXPath();
    std::string createStringRepresentation() const;

private:
    std::optional<GXPath> clippingPath_; // in the clip path's own units
    // The union mapped into each bounding box asked for so far; a list, so the
    // paths handed out never move.
    std::list<std::pair<GXRect, GXPath>> boxPaths_;
    // Outlines handed out per child; the child is held so its address stays its own.
    std::vector<std::pair<SVGNode*, SVGPath*>> childPaths_;
    int32_t userSpaceUnits_ = 1;
    GXPathFillRule clipRule_ = GXPathFillRule::winding;
    std::mutex lock_;
};

} // namespace scalvex
