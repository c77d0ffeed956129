#pragma once

// An image element. The reader never fetches what an image refers to: it keeps
// the reference, and the drawing half decides what to show.

#include "nodes/SVGViewBoxNode.h"

namespace scalvex {

class SVGImage : public SVGViewBoxNode {
public:
    SVGImage(bool showPlaceholder);
    SVGImage(const SVGImage& other);

    SVGNode* copy() const override;
    GXRect boundingBox(SCXNodeBoundingBoxOption option) override;
    bool hasWideGamutColor() override;
    bool hasMonochromeColor() override;
    void print() override;

    bool showPlaceholder() const { return showPlaceholder_; }
    bool allowedByReader() const { return allowed_; }
    void setAllowedByReader(bool allowed) { allowed_ = allowed; }

private:
    bool showPlaceholder_;
    bool allowed_ = false;
};

}  // namespace scalvex
