#include <FacetryModel/AssetFile.h>

#include <algorithm>
#include <cmath>

#include <DKFoundation/DKError.h>
#include <GXGraphics/GXContext.h>
#include <GXGraphics/GXImageCodecs.h>

namespace facetry {

namespace {

// The variant's bitmap, mirrored left to right when asked; none for SVG
// variants and for bytes that are no bitmap.
std::optional<GXImage> variantBitmap(const AssetFile::Variant& variant, const AssetFile::VariantResolvedContext& resolved,
                                     std::map<bool, std::optional<GXImage>>& cache) {
    if (resolved.assumedFileType == AssetFileType::svg) return std::nullopt;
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

} // namespace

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
            if (const auto source = variantBitmap(*variant, resolved, variant->bitmaps_)) {
                GXRect sourceRect(GXPoint(0, 0), source->size());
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
                    context->drawImage(GXRect(GXPoint(0, 0), source->size()), *source);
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
    if (const auto source = variantBitmap(*variant, resolved, variant->bitmaps_)) {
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
