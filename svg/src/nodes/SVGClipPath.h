#pragma once

// A clipPath element: its shape children joined into one cached platform path.

#include <mutex>
#include <optional>

#include <GXGraphics/GXPath.h>

#include "nodes/SVGNode.h"

namespace scalvex {

class SVGClipPath : public SVGNode {
public:
    explicit SVGClipPath(const char* identifier);
    SVGClipPath(const SVGClipPath& other);

    void updatedAttributes(SVGAttributeMap* map) override;
    void print() override;

    int32_t userSpaceUnits() const { return userSpaceUnits_; }
    // The union of the children's outlines, built at the first request and kept.
    std::optional<GXPath> getGXClippingPath(SVGNode* node);
    void releaseGXPath();
    std::string createStringRepresentation() const;

private:
    std::optional<GXPath> clippingPath_;
    int32_t userSpaceUnits_ = 1;
    std::mutex lock_;
};

}  // namespace scalvex
