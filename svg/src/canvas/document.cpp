#include "canvas/SVGCanvas.h"
#include "document/SVGDocument.h"

namespace scalvex {

SVGCanvas* SVGDocument::canvas() {
    if (!canvas_ && rootNode()) canvas_ = new SVGCanvas(this);
    return canvas_;
}

}  // namespace scalvex
