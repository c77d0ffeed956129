#include "nodes/SVGImage.h"

#include "log/SVGUtilities.h"

namespace scalvex {

SVGImage::SVGImage(bool showPlaceholder) : SVGViewBoxNode("image"), showPlaceholder_(showPlaceholder) {}

SVGImage::SVGImage(const SVGImage& other)
    : SVGViewBoxNode(other), showPlaceholder_(other.showPlaceholder_), allowed_(other.allowed_) {}

SVGNode* SVGImage::copy() const { return new SVGImage(*this); }

GXRect SVGImage::boundingBox(SCXNodeBoundingBoxOption) { return GXRect(origin(), size()); }

bool SVGImage::hasWideGamutColor() { return false; }

bool SVGImage::hasMonochromeColor() { return false; }

void SVGImage::print() { printHeading("Image: Size: {%.2f, %.2f} Viewbox: "); }

}  // namespace scalvex
