#pragma once

// A mask element. Its content is drawn by the drawing half; the reading half
// keeps the node, its attributes and its reference text.

#include "nodes/SVGNode.h"

namespace scalvex {

class SVGMask : public SVGNode {
public:
    explicit SVGMask(const char* identifier);
    SVGMask(const SVGMask& other);

    SVGNode* copy() const override;
    void updatedAttributes(SVGAttributeMap* map) override;
    void print() override;
    // The node being masked, its box, then the mask.
    void printWithNodeToMask(SVGNode* node);

    std::string createStringRepresentation() const;
    bool userSpaceUnits() const { return userSpaceUnits_; }
    bool contentUserSpaceUnits() const { return contentUserSpaceUnits_; }

private:
    // maskUnits defaults to objectBoundingBox, maskContentUnits to userSpaceOnUse.
    bool userSpaceUnits_ = false;
    bool contentUserSpaceUnits_ = true;
};

} // namespace scalvex
