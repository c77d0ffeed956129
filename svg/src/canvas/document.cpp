/*
 * Creates the document's canvas on first request and returns that same one afterwards.
 */
#include "canvas/SVGCanvas.h"
#include "document/SVGDocument.h"

namespace scalvex {

SVGCanvas* SVGDocument::canvas() {
    if (!canvas_ && rootNode()) canvas_ = SVGRef<SVGCanvas>::adopt(new SVGCanvas(this));
    return canvas_.get();
}

} // namespace scalvex
