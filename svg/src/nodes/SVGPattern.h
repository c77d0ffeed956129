#pragma once

// A pattern element: a viewport node whose cells the drawing half tiles. The
// reading half resolves its xlink:href inheritance.

#include "nodes/SVGViewBoxNode.h"

namespace scalvex {

class SVGPattern : public SVGViewBoxNode {
public:
    explicit SVGPattern(const char* identifier);
    SVGPattern(const SVGPattern& other);

    SVGNode* copy() const override;
    void print() override;
    bool updatedSpecificAttribute(SVGAtom::Name name, SVGAttribute* attribute) override;
    bool readsAttribute(SVGAtom::Name name) const override;
    bool readsGeometryItself() const override { return true; }

    SVGPattern* parentPattern() const { return parentPattern_; }
    void setParentPattern(SVGPattern* parent) { parentPattern_ = parent; }
    bool hrefResolved() const { return hrefResolved_; }
    void setHrefResolved(bool resolved) { hrefResolved_ = resolved; }
    void inheritParentPattern();
    bool isEqual(const SVGPattern& other) const;

    bool userSpaceUnits() const { return userSpaceUnits_; }
    bool contentUserSpaceUnits() const { return contentUserSpaceUnits_; }
    const GXAffineTransform& patternTransform() const { return patternTransform_; }

private:
    SVGPattern* parentPattern_ = nullptr;
    bool hrefResolved_ = false;
    // patternUnits defaults to objectBoundingBox, patternContentUnits to userSpaceOnUse.
    bool userSpaceUnits_ = false;
    bool contentUserSpaceUnits_ = true;
    GXAffineTransform patternTransform_;
};

} // namespace scalvex
