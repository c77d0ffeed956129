/*
 * Derives masks, bounds, a rectangle index and highlight shapes from the picture an asset shows.
 * The queries that take a context pick a variant through withResolvedVariant and then work inside
 * cachedDerivation, against a cache held by that variant and the resolved context as key. Most
 * bitmap results pass through variantHitMask, so one cached mask serves the intersector and both
 * kinds of bounds. Where the answer can come from vector geometry, an SVG takes its own branch
 * first. A source that yields no picture travels outward as an empty optional.
 */
#include <FacetryModel/AssetFile.h>

#include <algorithm>

#include <DKFoundation/ParallelBands.h>
#include <FacetryModel/GraphicsRoutines.h>
#include <FacetryModel/SVGDocumentRoutines.h>
#include <GXGraphics/GXContext.h>

#include "AssetCaches.h"

namespace facetry {

namespace {

// Quad-tree leaves of at most this many pixels on a side.
constexpr std::int64_t rectangleIntersectorSliceSize = 32;
// Bitmaps are traced at no more than this many pixels on a side.
constexpr double largestTracingSide = 1024;
// Coverage below this is left out of the traced outlines (a faint halo).
constexpr double tracingCoverageThreshold = 3.0 / 255.0;

GXPath rectanglePath(const GXRect& rect) {
    GXMutablePath path;
    path.addRect(rect);
    return std::move(path).take();
}

// Filtering one traced point costs about as much as this many pixels of a pixel
// pass (some 35 ns a point).
constexpr size_t workPerOutlinePoint = 32;

// Runs the filter on every outline, in bands of outlines spread over threads;
// each outline writes only its own slot.
std::vector<std::optional<GXPath>> filterOutlines(const std::vector<HitMask::Outline>& outlines) {
    // Slots are allocated before the threads start, so the vector never grows under them and
    // results keep the order of the outlines. A slot still empty afterwards means that its outline
    // was rejected.
    std::vector<std::optional<GXPath>> results(outlines.size());
    size_t points = 0;
    for (const HitMask::Outline& outline : outlines) points += outline.points().size();
    // Mean cost of one outline in pixel units. The integer division comes first: 10 outlines with
    // 1005 points give 100 * 32 = 3200. With no outlines the division is skipped, as it would
    // divide by zero.
    const size_t workPerOutline = outlines.empty() ? 0 : points / outlines.size() * workPerOutlinePoint;
    dk::parallelBands(outlines.size(), workPerOutline, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) results[i] = AssetFile::highlightPath(outlines[i]);
    });
    return results;
}

} // namespace

std::optional<HitMask> AssetFile::variantHitMask(const Variant& variant, const VariantResolvedContext& resolved) {
    return cachedDerivation(variant.cachedHitMasks_, resolved, [&]() -> std::optional<HitMask> {
        // An SVG document is rasterised afresh: the raster-image cache keeps what
        // is shown, not what is only measured.
        std::optional<GXImage> raster;
        if (const auto document = variantSVG(variant, resolved)) {
            raster = rasterisedSVGDocument(document.get());
        } else {
            raster = variantBitmap(variant, resolved);
        }
        if (!raster) return std::nullopt;
        return HitMask::fromImage(*raster);
    });
}

std::optional<HitMask> AssetFile::hitMask(const ResolutionContext& context) const {
    return withResolvedVariant(context, variantHitMask);
}

std::optional<HitMask::RectangleIntersector> AssetFile::rectangleIntersector(const ResolutionContext& context) const {
    return withResolvedVariant(context, [](const Variant& variant, const VariantResolvedContext& resolved) {
        return cachedDerivation(variant.cachedRectangleIntersectors_, resolved,
                                [&]() -> std::optional<HitMask::RectangleIntersector> {
                                    const auto mask = variantHitMask(variant, resolved);
                                    if (!mask) return std::nullopt;
                                    // Built from the cached mask but stored in a cache of its own,
                                    // so repeated rectangle queries need not rebuild the tree.
                                    return mask->rectangleIntersector(rectangleIntersectorSliceSize);
                                });
    });
}

std::optional<GXRect> AssetFile::visualBounds(const ResolutionContext& context) const {
    return withResolvedVariant(context, [](const Variant& variant, const VariantResolvedContext& resolved) {
        return cachedDerivation(variant.cachedVisualBounds_, resolved, [&]() -> std::optional<GXRect> {
            const auto mask = variantHitMask(variant, resolved);
            if (!mask) return std::nullopt;
            return mask->computeVisualBounds();
        });
    });
}

std::optional<GXRect> AssetFile::alignmentBounds(const ResolutionContext& context) const {
    return withResolvedVariant(context, [](const Variant& variant, const VariantResolvedContext& resolved) {
        return cachedDerivation(variant.cachedAlignmentBounds_, resolved, [&]() -> std::optional<GXRect> {
            // An SVG is aligned by its geometry, not by its rasterised ink.
            if (const auto document = variantSVG(variant, resolved)) {
                const auto path = svgDocumentCompoundPath(document.get());
                if (!path) return std::nullopt;
                const GXRect box = path->pathBoundingBox();
                // A null box is reported as no bounds, the same answer as for a document without a
                // path.
                if (box.isNull()) return std::nullopt;
                return box;
            }
            if (!variantBitmap(variant, resolved)) return std::nullopt;
            const auto mask = variantHitMask(variant, resolved);
            if (!mask) return std::nullopt;
            return mask->computeVisualBounds();
        });
    });
}

std::optional<GXImage> AssetFile::fillHighlight(const ResolutionContext& context) const {
    return withResolvedVariant(context, [](const Variant& variant, const VariantResolvedContext& resolved) {
        return cachedDerivation(variant.fillHighlights_, resolved, [&]() -> std::optional<GXImage> {
            const auto image = variantGXImage(variant, resolved);
            if (!image) return std::nullopt;
            return renderBitmapImage(image->size(), 1, [&](GXContext& drawing) {
                const GXRect bounds(GXPoint(0, 0), image->size());
                drawing.setBlendMode(GXBlendMode::normal);
                drawing.setFillColor(GXColor::black());
                // The black must cover the whole canvas before the image is drawn, because
                // destinationIn keeps what is already there in proportion to the image's alpha. A
                // pixel of alpha 0.4 ends as black at 0.4; the image's own colours do not survive.
                drawing.fillRect(bounds);
                drawing.setBlendMode(GXBlendMode::destinationIn);
                drawing.drawImage(bounds, *image);
            });
        });
    });
}

// Noise is judged after smoothing, so an outline is rejected for roughness that smoothing could
// not remove. filterOutlines calls this from several threads at once, so it must not touch shared
// mutable state.
std::optional<GXPath> AssetFile::highlightPath(const HitMask::Outline& outline) {
    HitMask::Outline smoothed = outline.smoothed();
    if (smoothed.hasNoisyEdges()) return std::nullopt;
    return smoothed.path();
}

std::optional<GXPath> AssetFile::strokeHighlight(const ResolutionContext& context) const {
    return withResolvedVariant(context, [](const Variant& variant, const VariantResolvedContext& resolved) {
        return cachedDerivation(variant.strokeHighlights_, resolved, [&]() -> std::optional<GXPath> {
            if (const auto document = variantSVG(variant, resolved)) return svgDocumentCompoundPath(document.get());
            const auto bitmap = variantBitmap(variant, resolved);
            if (!bitmap) return std::nullopt;
            const double w = static_cast<double>(bitmap->width()), h = static_cast<double>(bitmap->height());
            // The fallback when the reduced image or its mask cannot be made. It is already in
            // asset coordinates and must not go through backToAssetSpace.
            const GXPath wholeImage = rectanglePath(GXRect(0, 0, w, h));

            // The reduction factor for tracing, capped at 1 so that small bitmaps are never
            // enlarged. A 4096 by 2048 bitmap gives min(1, 0.25, 0.5) = 0.25 and is traced at 1024
            // by 512.
            const double s = std::min({1.0, largestTracingSide / w, largestTracingSide / h});
            std::optional<GXImage> working = bitmap;
            if (s < 1) {
                working = renderBitmapImage(GXSize(w * s, h * s), 1, [&](GXContext& drawing) {
                    // With the context scaled, the bitmap is drawn at its full width and height
                    // and still fills the reduced canvas exactly.
                    drawing.scaleCTM(s, s);
                    drawing.drawImage(GXRect(0, 0, w, h), *bitmap);
                });
            }
            if (!working) return wholeImage;
            // A fresh mask rather than the one from variantHitMask: it may be of reduced size, and
            // the next step removes coverage from it, which must not show in hit testing or visual
            // bounds.
            auto mask = HitMask::fromImage(*working);
            if (!mask) return wholeImage;
            mask->removeCoverage(tracingCoverageThreshold);

            const auto outlines = mask->outlinePaths();
            const auto paths = filterOutlines(outlines);
            // Undoes the reduction. With s = 0.25, the traced point (10, 20) goes back to (40, 80)
            // in the asset.
            const auto backToAssetSpace = GXAffineTransform::identity().scaledBy(1 / s, 1 / s);
            // One unusable outline discards them all for the covered rectangle.
            if (std::any_of(paths.begin(), paths.end(), [](const auto& path) { return !path; })) {
                // These bounds come from the thinned mask, so the faint halo does not widen the
                // rectangle. They are in tracing pixels and need the same transform as the
                // outlines.
                const auto covered = mask->computeVisualBounds();
                if (!covered) return wholeImage;
                return rectanglePath(*covered).transformed(backToAssetSpace);
            }
            // Every slot holds a path by now. A mask without outlines also arrives here, since
            // any_of is false for an empty list, and gives an empty path instead of the rectangle.
            GXMutablePath joined;
            for (const auto& path : paths) joined.addPath(*path, backToAssetSpace);
            return std::move(joined).take();
        });
    });
}

} // namespace facetry
