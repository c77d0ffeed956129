#include "nodes/SVGImage.h"

#include "log/SVGUtilities.h"
#include "reader/SVGDocument.h"

namespace scalvex {

SVGImage::SVGImage(bool showPlaceholder) : SVGViewBoxNode("image"), showPlaceholder_(showPlaceholder) {}

SVGImage::SVGImage(const GXImage& image)
    : SVGViewBoxNode("image"), kind_(raster), rasterImage_(image), showPlaceholder_(false) {
    setViewBox(GXRect(0, 0, image.size().width, image.size().height));
}

SVGImage::SVGImage(SVGDocument* nested)
    : SVGViewBoxNode("image"), kind_(nested ? document : none), document_(DKRetained::retain(nested)),
      showPlaceholder_(false) {}

// Pixels are immutable and shared, so the copy's raster image is as good as a duplicate.
SVGImage::SVGImage(const SVGImage& other)
    : SVGViewBoxNode(other), kind_(other.kind_), rasterImage_(other.rasterImage_),
      document_(DKRetained::retain(other.document_)), showPlaceholder_(other.showPlaceholder_),
      allowed_(other.allowed_) {}

SVGImage::~SVGImage() { DKRetained::release(document_); }

SVGNode* SVGImage::copy() const { return new SVGImage(*this); }

GXRect SVGImage::boundingBox(SCXNodeBoundingBoxOption) { return GXRect(origin(), size()); }

bool SVGImage::hasWideGamutColor() {
    if (rasterImage_) return rasterImage_->colorSpace().isWideGamut();
    if (document_ && document_->rootNode()) return document_->rootNode()->hasWideGamutColor();
    return false;
}

bool SVGImage::hasMonochromeColor() {
    if (rasterImage_) return rasterImage_->colorSpace().model() == GXColorSpaceModel::monochrome;
    if (document_ && document_->rootNode()) return document_->rootNode()->hasMonochromeColor();
    return false;
}

void SVGImage::print() { printHeading("Image: Size: {%.2f, %.2f} Viewbox: "); }

}  // namespace scalvex
