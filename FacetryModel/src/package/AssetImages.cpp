#include <FacetryModel/AssetFile.h>

#include <algorithm>
#include <cmath>

#include <DKFoundation/DKBase.h>
#include <DKFoundation/DKError.h>
#include <FacetryModel/AssumedSVGColorSpace.h>
#include <GXGraphics/GXContext.h>
#include <GXGraphics/GXImageCodecs.h>
#include <Scalvex/SCXDocument.h>
#include <Scalvex/SCXDraw.h>

namespace facetry {

namespace {

SCXDocumentRef handle(const SCXOpaqueDocument& document) { return &document; }

double canvasWidth(const SCXOpaqueDocument& document) {
    double width = 0, height = 0;
    SCXDocumentGetCanvasSize(handle(document), &width, &height);
    return width;
}

// Draws the document with its canvas in (0, 0, canvas size) of the context's
// user space; mirrored about the canvas's vertical centre line when asked.
void drawSVG(GXContext& context, const SCXOpaqueDocument& document, bool mirrored) {
    context.saveGState();
    if (mirrored) {
        context.translateCTM(canvasWidth(document), 0);
        context.scaleCTM(-1, 1);
    }
    GXContextDrawSVGDocument(&context, handle(document));
    context.restoreGState();
}

} // namespace

std::shared_ptr<const SCXOpaqueDocument> AssetFile::variantSVG(const Variant& variant,
                                                               const VariantResolvedContext& resolved) {
    if (resolved.assumedFileType != AssetFileType::svg) return nullptr;
    // Mirroring happens when drawing, so both readings share one document.
    const VariantResolvedContext key{false, resolved.assumedFileType, resolved.assumedSVGColorSpace};
    if (auto cached = variant.svgs_.find(key); cached != variant.svgs_.end()) return cached->second;

    DKRef<DKDictionaryRef> options;
    if (resolved.assumedSVGColorSpace) {
        auto number = DKRef<DKNumberRef>::adopt(DKNumberCreateWithInt64(svgColorSpace(*resolved.assumedSVGColorSpace)));
        const DKTypeRef keys[] = {SCXDocumentOptionPreferredColorSpaceKey};
        const DKTypeRef values[] = {number.get()};
        options = DKRef<DKDictionaryRef>::adopt(DKDictionaryCreate(keys, values, 1));
    }
    auto bytes = DKRef<DKDataRef>::adopt(DKDataCreate(variant.data().data(), DKIndex(variant.data().size())));
    std::shared_ptr<const SCXOpaqueDocument> document;
    if (SCXDocumentRef created = SCXDocumentCreateFromData(bytes.get(), options.get())) {
        document = std::shared_ptr<const SCXOpaqueDocument>(created, [](SCXDocumentRef d) { SCXDocumentRelease(d); });
    }
    variant.svgs_.emplace(key, document);
    return document;
}

std::optional<GXImage> AssetFile::variantBitmap(const Variant& variant, const VariantResolvedContext& resolved) {
    auto& cache = variant.bitmaps_;
    if (auto cached = cache.find(resolved.mirrored); cached != cache.end()) return cached->second;
    std::optional<GXImage> image;
    try {
        image = GXImageDecode(variant.data());
    } catch (const DKError&) {
        image = std::nullopt;
    }
    if (image && resolved.mirrored) {
        const bool rgb = image->colorSpace().model() == GXColorSpaceModel::rgb;
        auto context = GXContext::makeBitmap(image->width(), image->height(),
                                             rgb ? image->colorSpace() : GXColorSpace::sRGB());
        if (context) {
            context->translateCTM(static_cast<double>(image->width()), 0);
            context->scaleCTM(-1, 1);
            context->drawImage(GXRect(GXPoint(0, 0), image->size()), *image);
            image = context->makeImage();
        } else {
            image = std::nullopt;
        }
    }
    cache.emplace(resolved.mirrored, image);
    return image;
}

std::optional<GXImage> AssetFile::rasterisedSVG(const SCXOpaqueDocument& document, bool mirrored) {
    double width = 0, height = 0;
    SCXDocumentGetCanvasSize(handle(document), &width, &height);
    // A canvas that gives no whole pixel, or more than a context can hold, has no raster image.
    if (!(width >= 1 && height >= 1 && width <= GXContext::maximumSide && height <= GXContext::maximumSide)) {
        return std::nullopt;
    }
    auto context = GXContext::makeBitmap(static_cast<size_t>(width), static_cast<size_t>(height),
                                         GXColorSpace::displayP3());
    if (!context) return std::nullopt;
    drawSVG(*context, document, mirrored);
    return context->makeImage();
}

std::optional<GXImage> AssetFile::gxImage(const ResolutionContext& context) const {
    const auto [variant, resolved] = resolvedVariant(context);
    if (auto cached = variant->gxImages_.find(resolved); cached != variant->gxImages_.end()) return cached->second;
    std::optional<GXImage> image;
    if (const auto document = variantSVG(*variant, resolved)) {
        image = rasterisedSVG(*document, resolved.mirrored);
    } else {
        image = variantBitmap(*variant, resolved);
    }
    variant->gxImages_.emplace(resolved, image);
    return image;
}

std::optional<AssetFile::Image> AssetFile::image(const ResolutionContext& context) const {
    const auto [variant, resolved] = resolvedVariant(context);
    if (auto document = variantSVG(*variant, resolved)) return Image{std::move(document), resolved.mirrored};
    // The decoded bitmap is already mirrored when the variant asks for it.
    if (auto bitmap = variantBitmap(*variant, resolved)) return Image{std::move(*bitmap), false};
    return std::nullopt;
}

std::optional<GXImage> AssetFile::gxThumbnail(const ThumbnailSpecification& specification) const {
    const auto [variant, resolved] = resolvedVariant(specification.context);
    const auto focus = specification.sourceFocusSize
                           ? std::optional<std::pair<double, double>>(
                                 {specification.sourceFocusSize->width, specification.sourceFocusSize->height})
                           : std::nullopt;
    const auto key = std::make_tuple(specification.size.width, specification.size.height, specification.scale, focus,
                                     resolved);
    for (const auto& [cachedKey, image] : variant->thumbnails_) {
        if (cachedKey == key) return image;
    }

    std::optional<GXImage> thumbnail;
    const double pixelWidth = std::ceil(specification.size.width * specification.scale);
    const double pixelHeight = std::ceil(specification.size.height * specification.scale);
    if (pixelWidth >= 1 && pixelHeight >= 1 && pixelWidth <= GXContext::maximumSide &&
        pixelHeight <= GXContext::maximumSide) {
        auto context = GXContext::makeBitmap(static_cast<size_t>(pixelWidth), static_cast<size_t>(pixelHeight),
                                             GXColorSpace::displayP3());
        if (context) {
            context->scaleCTM(specification.scale, specification.scale);
            // The source: the SVG document at its canvas size, else the bitmap at its pixel size.
            const auto document = variantSVG(*variant, resolved);
            std::optional<GXImage> bitmap;
            std::optional<GXSize> sourceSize;
            if (document) {
                double width = 0, height = 0;
                SCXDocumentGetCanvasSize(handle(*document), &width, &height);
                sourceSize = GXSize(width, height);
            } else if ((bitmap = variantBitmap(*variant, resolved))) {
                sourceSize = bitmap->size();
            }
            if (sourceSize) {
                GXRect sourceRect(GXPoint(0, 0), *sourceSize);
                if (specification.sourceFocusSize) {
                    const double focusWidth = std::clamp(specification.sourceFocusSize->width, 0.0, sourceRect.size.width);
                    const double focusHeight =
                        std::clamp(specification.sourceFocusSize->height, 0.0, sourceRect.size.height);
                    sourceRect = sourceRect.insetBy((sourceRect.size.width - focusWidth) / 2,
                                                    (sourceRect.size.height - focusHeight) / 2);
                }
                const double k = std::max(sourceRect.size.width / specification.size.width,
                                          sourceRect.size.height / specification.size.height);
                // A source or focus without area has nothing to fit.
                if (k > 0 && std::isfinite(k)) {
                    context->saveGState();
                    context->translateCTM(specification.size.width / 2, specification.size.height / 2);
                    context->scaleCTM(1 / k, 1 / k);
                    context->translateCTM(-sourceRect.size.width / 2, -sourceRect.size.height / 2);
                    context->translateCTM(-sourceRect.origin.x, -sourceRect.origin.y);
                    if (document) {
                        drawSVG(*context, *document, resolved.mirrored);
                    } else {
                        context->drawImage(GXRect(GXPoint(0, 0), bitmap->size()), *bitmap);
                    }
                    context->restoreGState();
                }
            }
            thumbnail = context->makeImage();
        }
    }
    variant->thumbnails_.push_back({key, thumbnail});
    return thumbnail;
}

std::optional<GXImage> AssetFile::gxBacktoppedImage(const BacktoppedImageSpecification& specification) const {
    const auto [variant, resolved] = resolvedVariant(specification.context);
    const auto key = std::make_pair(specification.backstopColor, resolved);
    for (const auto& [cachedKey, image] : variant->backtoppedImages_) {
        if (cachedKey == key) return image;
    }
    std::optional<GXImage> result;
    if (const auto source = gxImage(specification.context)) {
        auto context = GXContext::makeBitmap(source->width(), source->height(), GXColorSpace::displayP3());
        if (context) {
            const GXRect bounds(GXPoint(0, 0), source->size());
            context->setFillColor(specification.backstopColor.gxColor());
            context->fillRect(bounds);
            context->drawImage(bounds, *source);
            result = context->makeImage();
        }
    }
    variant->backtoppedImages_.push_back({key, result});
    return result;
}

} // namespace facetry
