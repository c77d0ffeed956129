// What an image element shows: the raster image or nested SVG document it
// holds, else the placeholder or nothing.

#include <variant>

#include "document/SVGDocument.h"
#include "draw/SVGDraw.h"
#include "nodes/SVGImage.h"
#include "nodes/SVGRendering.h"

#include <set>

namespace scalvex {

namespace {

using ImageContent = std::variant<std::monostate, GXImage, SVGRef<SVGDocument>>;

// What the node holds: the reader loaded it, or it was handed over in code.
ImageContent contentOf(SVGImage* image) {
    if (const GXImage* raster = image->rasterImage()) return *raster;
    if (SVGDocument* document = image->svgImage()) return SVGRef<SVGDocument>::retain(document);
    return {};
}

GXSize documentSize(const SVGRef<SVGDocument>& document) { return document->canvasSize(); }

// An image may hold a document whose tree holds that image again (built through the C
// interface); drawing a document already being drawn on this thread would never end.
thread_local std::set<const SVGDocument*> drawingDocuments;

} // namespace

void DrawImageContent(GXContext* context, SVGImage* image, GXSize viewport) {
    ImageContent content = contentOf(image);
    std::optional<GXSize> natural;
    if (auto* raster = std::get_if<GXImage>(&content)) natural = raster->size();
    if (auto* document = std::get_if<SVGRef<SVGDocument>>(&content)) natural = documentSize(*document);
    if (natural) {
        // The content's own rectangle is the image's viewBox.
        context->concatCTM(ViewBoxTransformForRect(GXRect(0, 0, natural->width, natural->height), image->alignment(),
                                                   image->meetOrSlice(), viewport));
    }
    context->scaleCTM(1, -1);
    if (auto* document = std::get_if<SVGRef<SVGDocument>>(&content)) {
        context->translateCTM(0, -natural->height);
        if (!drawingDocuments.insert(document->get()).second) return;
        SCXDrawOptions options;
        options.preferredColorSpace = (*document)->preferredColorSpace();
        DrawSVGNodeWithOptions(context, (*document)->rootNode(), options);
        drawingDocuments.erase(document->get());
    } else if (auto* raster = std::get_if<GXImage>(&content)) {
        context->translateCTM(0, -natural->height);
        if (SVGNodeImageRenderingIsPixelated(image)) context->setInterpolationQuality(GXInterpolationQuality::none);
        context->drawImage(GXRect(0, 0, natural->width, natural->height), *raster);
    } else if (image->showPlaceholder()) {
        context->setStrokeColor(GXColor::sRGB(1, 0, 0, 1));
        context->translateCTM(0, -viewport.height);
        GXMutablePath path;
        path.addRect(GXRect(0, 0, viewport.width, viewport.height));
        path.moveTo(GXPoint(0, 0));
        path.lineTo(GXPoint(viewport.width, viewport.height));
        path.moveTo(GXPoint(0, viewport.height));
        path.lineTo(GXPoint(viewport.width, 0));
        context->beginPath();
        context->addPath(std::move(path).take());
        context->strokePath();
    }
}

} // namespace scalvex
