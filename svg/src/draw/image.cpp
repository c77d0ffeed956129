// What an image element shows: the raster image or nested SVG document it was
// made with, or one loaded from a file or data: URL the reader allowed, else the
// placeholder or nothing.

#include <cctype>
#include <cstring>
#include <strings.h>
#include <list>
#include <mutex>
#include <variant>

#include <DKFoundation/DKError.h>
#include <GXGraphics/GXImageCodecs.h>

#include "draw/SVGDraw.h"
#include "nodes/SVGImage.h"
#include "reader/SVGDocument.h"

#include <set>

namespace scalvex {

namespace {

using ImageContent = std::variant<std::monostate, GXImage, SVGRef<SVGDocument>>;

SVGRootNode* rootOf(SVGNode* node) {
    SVGNode* top = node;
    while (top->parent()) top = top->parent();
    return dynamic_cast<SVGRootNode*>(top);
}

// The absolute URL the image refers to, when it may be read: the reader judged
// the reference against the document's security level, and nothing is ever
// fetched from the network whatever that level allows.
std::optional<std::string> loadableURL(SVGImage* image, DKRef<DKURLRef>& url) {
    if (!image->allowedByReader()) return std::nullopt;
    SVGAttribute* href = image->attributes()->attribute(atom::href);
    if (!href) return std::nullopt;
    std::string text;
    for (char c : href->stringValue())
        if (!std::isspace(static_cast<unsigned char>(c))) text.push_back(c);
    SVGRootNode* root = rootOf(image);
    url = DKRef<DKURLRef>::adopt(DKURLCreateWithCString(text.c_str(), root ? root->workingDir() : nullptr));
    if (!url) return std::nullopt;
    DKRef<DKStringRef> scheme = DKRef<DKStringRef>::adopt(DKURLCopyScheme(url.get()));
    const char* schemeText = scheme ? DKStringGetCStringPtr(scheme.get()) : nullptr;
    bool data = schemeText && strcasecmp(schemeText, "data") == 0;
    if (!data && !DKURLIsFileURL(url.get())) return std::nullopt;
    DKRef<DKURLRef> absolute = DKRef<DKURLRef>::adopt(DKURLCopyAbsoluteURL(url.get()));
    if (!absolute) return std::nullopt;
    url = absolute;
    return std::string(DKStringGetCStringPtr(DKURLGetString(absolute.get())));
}

ImageContent decode(DKURLRef url) {
    DKRef<DKDataRef> data = DKRef<DKDataRef>::adopt(DKDataCreateWithContentsOfURL(url));
    if (!data) return {};
    std::span<const uint8_t> bytes(DKDataGetBytePtr(data.get()), static_cast<size_t>(DKDataGetLength(data.get())));
    if (GXImageTypeOfData(bytes)) {
        try {
            return GXImageDecode(bytes);
        } catch (const DKError&) {
            return {};
        }
    }
    // A nested document is read with no options: it may load data: images only.
    SVGRef<SVGDocument> document = SVGRef<SVGDocument>::adopt(new SVGDocument());
    if (!document->read(data.get(), nullptr) || !document->rootNode()) return {};
    document->validateSizes();
    return document;
}

// Decoding is the slow part of drawing an image, and documents are drawn again
// and again: the last few contents are kept by URL.
ImageContent contentOf(SVGImage* image) {
    // Content handed to the node in code is shown as it is, whatever it refers to.
    if (const GXImage* raster = image->rasterImage()) return *raster;
    if (SVGDocument* document = image->svgImage()) return SVGRef<SVGDocument>::retain(document);
    DKRef<DKURLRef> url;
    std::optional<std::string> key = loadableURL(image, url);
    if (!key) return {};
    static std::mutex lock;
    static std::list<std::pair<std::string, ImageContent>> recent;
    {
        std::lock_guard guard(lock);
        for (const auto& [cachedKey, content] : recent)
            if (cachedKey == *key) return content;
    }
    ImageContent content = decode(url.get());
    std::lock_guard guard(lock);
    recent.emplace_front(*key, content);
    if (recent.size() > 16) recent.pop_back();
    return content;
}

GXSize documentSize(const SVGRef<SVGDocument>& document) { return document->canvasSize(); }

// An image may hold a document whose tree holds that image again (built through the C
// interface); drawing a document already being drawn on this thread would never end.
thread_local std::set<const SVGDocument*> drawingDocuments;

}  // namespace

std::optional<GXSize> ImageContentSize(SVGImage* image) {
    ImageContent content = contentOf(image);
    if (auto* raster = std::get_if<GXImage>(&content)) return raster->size();
    if (auto* document = std::get_if<SVGRef<SVGDocument>>(&content)) return documentSize(*document);
    return std::nullopt;
}

void DrawImageContent(GXContext* context, SVGImage* image, GXSize viewport) {
    ImageContent content = contentOf(image);
    std::optional<GXSize> natural;
    if (auto* raster = std::get_if<GXImage>(&content)) natural = raster->size();
    if (auto* document = std::get_if<SVGRef<SVGDocument>>(&content)) natural = documentSize(*document);
    if (natural) {
        // The content's own rectangle is the image's viewBox.
        context->concatCTM(ViewBoxTransformForRect(GXRect(0, 0, natural->width, natural->height),
                                                   image->alignment(), image->meetOrSlice(), viewport));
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

}  // namespace scalvex
