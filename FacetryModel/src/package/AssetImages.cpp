/*
 * Turns the stored bytes of a variant into things that can be drawn, measured or put on a
 * pasteboard. variantSVG and variantBitmap are the two sources: callers ask for the document first
 * and take the bitmap when there is none. Rasters, sizes, thumbnails and backtopped images are
 * built on these and kept in caches of the variant, under keys that hold whatever changes the
 * result. Mirroring happens inside the two sources, so later steps must not apply it again.
 */
#include <FacetryModel/AssetFile.h>

#include <algorithm>
#include <cmath>

#include <DKFoundation/DKBase.h>
#include <DKFoundation/DKError.h>
#include <FacetryModel/AssumedSVGColorSpace.h>
#include <FacetryModel/GraphicsRoutines.h>
#include <FacetryModel/SVGDocumentRoutines.h>
#include <GXGraphics/GXContext.h>
#include <GXGraphics/GXImageCodecs.h>
#include <Scalvex/SCXDocument.h>
#include <Scalvex/SCXDraw.h>

#include "../import/ContentTypes.h"
#include "AssetCaches.h"

namespace facetry {

// image() fills an Image with either a document or a bitmap, so without a document the bitmap is
// taken to be present. The size is in canvas units for the one and in pixels for the other.
GXSize AssetFile::Image::size() const {
    if (const auto document = svgDocument()) return svgDocumentCanvasSize(document.get());
    return bitmap()->size();
}

DKRef<SCXDocumentRef> AssetFile::variantSVG(const Variant& variant, const VariantResolvedContext& resolved) {
    return cachedDerivation(variant.cachedSVGs_, resolved, [&]() -> DKRef<SCXDocumentRef> {
        // The resolved type decides, not the bytes: under any other type this is null, which sends
        // callers on to variantBitmap.
        if (resolved.assumedFileType != AssetFileType::svg) return nullptr;
        DKRef<DKDictionaryRef> options;
        if (resolved.assumedSVGColorSpace) {
            auto number =
                DKRef<DKNumberRef>::adopt(DKNumberCreateWithInt64(svgColorSpace(*resolved.assumedSVGColorSpace)));
            // The options stay null when no colour space is assumed, and the document is then
            // created without a preference.
            const DKTypeRef keys[] = {SCXDocumentOptionPreferredColorSpaceKey};
            const DKTypeRef values[] = {number.get()};
            options = DKRef<DKDictionaryRef>::adopt(DKDictionaryCreate(keys, values, 1));
        }
        auto bytes = DKRef<DKDataRef>::adopt(DKDataCreate(variant.data().data(), DKIndex(variant.data().size())));
        auto created = DKRef<SCXDocumentRef>::adopt(SCXDocumentCreateFromData(bytes.get(), options.get()));
        // Mirroring alters the document in place. That is why it is done once, before the document
        // is cached, and why the key includes the mirrored flag: the two readings must never share
        // a document.
        if (created && resolved.mirrored) mirrorSVGDocument(created.get());
        return created;
    });
}

std::optional<GXImage> AssetFile::variantBitmap(const Variant& variant, const VariantResolvedContext& resolved) {
    // Only mirroring changes a bitmap, so readings that differ in type or colour space share it.
    const VariantResolvedContext key{resolved.mirrored, std::nullopt, std::nullopt};
    return cachedDerivation(variant.cachedBitmaps_, key, [&]() -> std::optional<GXImage> {
        std::optional<GXImage> image;
        try {
            image = GXImageDecode(variant.data());
        } catch (const DKError&) {
            // A failed decode becomes an empty result, which is how callers learn that there is no
            // bitmap. Exceptions of other types pass through.
            return std::nullopt;
        }
        if (!resolved.mirrored) return image;
        return renderBitmapImage(image->size(), 1, [&](GXContext& context) {
            // The flip sends x to width - x: in a bitmap 100 wide, x = 30 becomes -30 by the scale
            // and 70 by the translation. Without the translation the picture would land left of
            // the canvas.
            context.translateCTM(static_cast<double>(image->width()), 0);
            context.scaleCTM(-1, 1);
            context.drawImage(GXRect(GXPoint(0, 0), image->size()), *image);
        });
    });
}

std::optional<AssetFile::Image> AssetFile::image(const ResolutionContext& context) const {
    return withResolvedVariant(context,
                               [](const Variant& variant,
                                  const VariantResolvedContext& resolved) -> std::optional<Image> {
                                   // The flag accompanies content that is already mirrored. The
                                   // Image itself is not cached here, but the document and the
                                   // bitmap inside it come from their caches.
                                   if (auto document = variantSVG(variant, resolved))
                                       return Image{std::move(document), resolved.mirrored};
                                   if (auto bitmap = variantBitmap(variant, resolved))
                                       return Image{std::move(*bitmap), resolved.mirrored};
                                   return std::nullopt;
                               });
}

std::optional<GXSize> AssetFile::imageSize(const ResolutionContext& context) const {
    return withResolvedVariant(context, [](const Variant& variant, const VariantResolvedContext& resolved) {
        return cachedDerivation(variant.cachedImageSizes_, resolved, [&]() -> std::optional<GXSize> {
            // The canvas size is enough, so measuring an SVG does not rasterise it.
            if (const auto document = variantSVG(variant, resolved)) return svgDocumentCanvasSize(document.get());
            if (const auto bitmap = variantBitmap(variant, resolved)) return bitmap->size();
            return std::nullopt;
        });
    });
}

std::optional<GXImage> AssetFile::variantGXImage(const Variant& variant, const VariantResolvedContext& resolved) {
    return cachedDerivation(variant.cachedGXImages_, resolved, [&]() -> std::optional<GXImage> {
        // This raster is the one that is kept and shared, by the view image, the backtopped image
        // and the fill highlight.
        if (const auto document = variantSVG(variant, resolved)) return rasterisedSVGDocument(document.get());
        return variantBitmap(variant, resolved);
    });
}

std::optional<GXImage> AssetFile::gxImage(const ResolutionContext& context) const {
    return withResolvedVariant(context, variantGXImage);
}

std::optional<AssetFile::SizedImage> AssetFile::viewImage(const ResolutionContext& context) const {
    return withResolvedVariant(context, [](const Variant& variant, const VariantResolvedContext& resolved) {
        return cachedDerivation(variant.cachedViewImages_, resolved, [&]() -> std::optional<SizedImage> {
            auto image = variantGXImage(variant, resolved);
            if (!image) return std::nullopt;
            return SizedImage{*image, image->size(), 1, ""};
        });
    });
}

// Fits the source into the requested size, centred and with its proportions kept. If there is
// nothing to draw, the callback returns early and leaves the canvas unpainted, so an unreadable
// source does not by itself make the result empty.
std::optional<GXImage> AssetFile::variantThumbnail(const Variant& variant, const Variant::ThumbnailKey& key) {
    return cachedDerivation(variant.cachedGXThumbnails_, key, [&]() {
        return renderBitmapImage(key.size, key.scale, [&](GXContext& context) {
            // The source: the SVG document at its canvas size, else the bitmap at its pixel size.
            const auto document = variantSVG(variant, key.context);
            const auto bitmap = document ? std::nullopt : variantBitmap(variant, key.context);
            if (!document && !bitmap) return;
            GXRect sourceRect(GXPoint(0, 0), document ? svgDocumentCanvasSize(document.get()) : bitmap->size());
            if (key.sourceFocusSize) {
                // The focus is a centred part of the source, clamped so that the inset cannot turn
                // negative and enlarge it. For a source of 200 by 100 and a focus of 100 by 300,
                // the clamped focus is 100 by 100 and its rectangle starts at (50, 0).
                const double focusWidth = std::clamp(key.sourceFocusSize->width, 0.0, sourceRect.size.width);
                const double focusHeight = std::clamp(key.sourceFocusSize->height, 0.0, sourceRect.size.height);
                sourceRect = sourceRect.insetBy((sourceRect.size.width - focusWidth) / 2,
                                                (sourceRect.size.height - focusHeight) / 2);
            }
            // Source units per thumbnail unit; the larger ratio makes both sides fit. A 200 by 100
            // source in a 50 by 50 thumbnail gives max(4, 2) = 4 and is drawn 50 by 25.
            const double k = std::max(sourceRect.size.width / key.size.width, sourceRect.size.height / key.size.height);
            // A source or focus without area has nothing to fit.
            if (!(k > 0 && std::isfinite(k))) return;
            context.saveGState();
            // The transforms act on a source point from the last to the first: focus origin to
            // zero, focus centre to zero, scale, then move to the thumbnail's centre. In the 200
            // by 100 example, (200, 100) becomes (100, 50), then (25, 12.5), then (50, 37.5).
            // Changing the order would shift the picture.
            context.translateCTM(key.size.width / 2, key.size.height / 2);
            context.scaleCTM(1 / k, 1 / k);
            context.translateCTM(-sourceRect.size.width / 2, -sourceRect.size.height / 2);
            context.translateCTM(-sourceRect.origin.x, -sourceRect.origin.y);
            // The whole source is drawn, not just the focus. The focus sets scale and centre
            // without clipping, so its surroundings show where the thumbnail has room.
            if (document) {
                GXContextDrawSVGDocument(&context, document.get());
            } else {
                context.drawImage(GXRect(GXPoint(0, 0), bitmap->size()), *bitmap);
            }
            context.restoreGState();
        });
    });
}

std::optional<GXImage> AssetFile::gxThumbnail(const ThumbnailSpecification& specification) const {
    return withResolvedVariant(specification.context,
                               [&](const Variant& variant, const VariantResolvedContext& resolved) {
                                   return variantThumbnail(variant, {specification.size, specification.scale,
                                                                     specification.sourceFocusSize, resolved});
                               });
}

std::optional<AssetFile::SizedImage> AssetFile::dkThumbnail(const ThumbnailSpecification& specification) const {
    return withResolvedVariant(specification.context, [&](const Variant& variant,
                                                          const VariantResolvedContext& resolved) {
        const Variant::ThumbnailKey key{specification.size, specification.scale, specification.sourceFocusSize,
                                        resolved};
        return cachedDerivation(variant.cachedDKThumbnails_, key, [&]() -> std::optional<SizedImage> {
            // Both thumbnail queries use the same key, so this wraps the rendering that
            // gxThumbnail uses instead of drawing again.
            auto thumbnail = variantThumbnail(variant, key);
            if (!thumbnail) return std::nullopt;
            // The size reported is the requested one, with the scale beside it, whereas viewImage
            // reports the image's own size at scale 1.
            return SizedImage{*thumbnail, specification.size, specification.scale, ""};
        });
    });
}

std::optional<GXImage> AssetFile::gxBacktoppedImage(const BacktoppedImageSpecification& specification) const {
    return withResolvedVariant(specification.context, [&](const Variant& variant,
                                                          const VariantResolvedContext& resolved) {
        // The colour is part of the key, since each backstop gives another picture of the same
        // variant.
        const Variant::BacktoppedKey key{specification.backstopColor, resolved};
        return cachedDerivation(variant.cachedGXBacktoppedImages_, key, [&]() -> std::optional<GXImage> {
            const auto source = variantGXImage(variant, resolved);
            if (!source) return std::nullopt;
            return renderBitmapImage(source->size(), 1, [&](GXContext& context) {
                const GXRect bounds(GXPoint(0, 0), source->size());
                context.setBlendMode(GXBlendMode::normal);
                context.setFillColor(specification.backstopColor.gxColor());
                // The backstop goes down first and the image over it in normal mode, so the colour
                // shows through wherever the image is transparent.
                context.fillRect(bounds);
                context.drawImage(bounds, *source);
            });
        });
    });
}

std::optional<DKPasteboardItem> AssetFile::writablePasteboardItem(const ResolutionContext& context) const {
    const auto [variant, resolved] = resolvedVariant(context);
    const auto& bytes = variant->data();
    std::optional<std::string> type;
    // The type is read from the bytes, not from the file name or the type assumed by the context.
    if (const auto bitmapType = GXImageTypeOfData(bytes)) {
        try {
            // The decoded image is dropped; the call is a test. If it throws, type stays empty and
            // nothing is offered, so the assignment has to come after it.
            GXImageDecode(bytes);
            type = imageTypeIdentifier(*bitmapType);
        } catch (const DKError&) {
        }
    } else if (variantSVG(*variant, {false, AssetFileType::svg, std::nullopt})) {
        // Reached when the bytes match no bitmap type. The SVG reading is a fixed one, unmirrored
        // and without a colour space, because it only has to show that the bytes parse.
        type = svgTypeIdentifier;
    }
    if (!type) return std::nullopt;
    DKPasteboardItem item;
    // The stored bytes go out as they are, so a mirrored context does not change what is pasted.
    item.setData(bytes, *type);
    return item;
}

} // namespace facetry
