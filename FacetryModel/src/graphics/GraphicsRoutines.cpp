/*
 * Helpers for reading color components, rendering bitmaps, fitting content into a rectangle,
 * painting masks, encoding PNG data and resizing with the aspect ratio kept. Bitmap rendering
 * first has its pixel size checked against the image limits. Colors of another model, sizes out of
 * bounds and failed encoding are answered with none.
 */
#include <FacetryModel/GraphicsRoutines.h>

#include <algorithm>
#include <cmath>
#include <new>

#include <DKFoundation/DKError.h>
#include <GXGraphics/GXImageCodecs.h>

#include "../color/SharedColorSpaces.h"

namespace facetry {

// Reads the components as they are, without conversion, so a color of another model gives none.
std::optional<std::array<double, 4>> rgbaValues(const GXColor& color) {
    const auto components = color.components();
    if (color.colorSpace().model() != GXColorSpaceModel::rgb || components.size() != 4) return std::nullopt;
    return std::array<double, 4>{components[0], components[1], components[2], components[3]};
}

std::optional<std::array<double, 2>> grayValues(const GXColor& color) {
    const auto components = color.components();
    if (color.colorSpace().model() != GXColorSpaceModel::monochrome || components.size() != 2) return std::nullopt;
    return std::array<double, 2>{components[0], components[1]};
}

std::optional<std::pair<size_t, size_t>> boundedRasterPixelSize(GXSize size, double scale) {
    // Fractions of a pixel are dropped: 10.3 at scale 1.5 is 15.45 and becomes 15.
    const double width = std::trunc(size.width * scale);
    const double height = std::trunc(size.height * scale);
    // The negated tests also refuse NaN; the limits keep every side and the area
    // (and so the bytes at four per pixel) within what the image library accepts.
    if (!(width >= 1 && height >= 1)) return std::nullopt;
    if (!(width <= double(GXImageMaximumSide) && height <= double(GXImageMaximumSide))) return std::nullopt;
    // Converted only after the range checks, because casting a NaN or an out-of-range double to an
    // integer is undefined.
    const auto pixelWidth = static_cast<size_t>(width), pixelHeight = static_cast<size_t>(height);
    if (pixelWidth * pixelHeight > GXImageMaximumPixelCount) return std::nullopt;
    return std::pair{pixelWidth, pixelHeight};
}

std::optional<GXImage> renderBitmapImage(GXSize size, double scale, const std::function<void(GXContext&)>& draw) {
    const auto pixels = boundedRasterPixelSize(size, scale);
    if (!pixels) return std::nullopt;
    // Only exhausted memory becomes none; other exceptions thrown by draw reach the caller.
    try {
        auto context = GXContext::makeBitmap(pixels->first, pixels->second, detail::sharedDisplayP3Space());
        if (!context) return std::nullopt;
        // Lets draw work in unscaled units: a side of 100 at scale 2 has 200 pixels but is still
        // drawn as 0 to 100.
        context->scaleCTM(scale, scale);
        draw(*context);
        return context->makeImage();
    } catch (const std::bad_alloc&) {
        // Memory ran out for the pixels: no image, as for any context that cannot be made.
        return std::nullopt;
    }
}

void drawScaledToFit(GXContext& context, GXSize contentSize, GXRect rect, const std::function<void(GXContext&)>& draw) {
    // The larger ratio decides, so that both sides fit. Content of 200 by 100 in a 50 by 50
    // rectangle gives s = 4 and k = 0.25, drawn as 50 by 25 in the middle.
    const double s = std::max(contentSize.width / rect.size.width, contentSize.height / rect.size.height);
    const double k = 1 / s;
    context.saveGState();
    try {
        // Read from the last call back: the content's center moves to the origin, is scaled there,
        // then moves to the rectangle's center. Another order would shift the result.
        context.translateCTM(rect.origin.x + rect.size.width / 2, rect.origin.y + rect.size.height / 2);
        context.scaleCTM(k, k);
        context.translateCTM(-contentSize.width / 2, -contentSize.height / 2);
        draw(context);
    } catch (...) {
        // Restored on this path too, so the saved states stay balanced when draw throws.
        context.restoreGState();
        throw;
    }
    context.restoreGState();
}

// For side 100 and content of 200 by 50 this is min(0.5, 2), so 0.5.
double fittingScale(double side, double width, double height) { return std::min(side / width, side / height); }

// The clip, blend mode and fill color stay set in the context afterwards.
void drawCoverageMask(GXContext& context, const GXImage& image) {
    const GXRect rect(0, 0, static_cast<double>(image.width()), static_cast<double>(image.height()));
    context.setBlendMode(GXBlendMode::normal);
    context.setFillColor(GXColor::black());
    // Black must fill the rectangle before the clip is set, or it would be masked as well.
    context.fillRect(rect);
    context.clipToMask(rect, image);
    context.setFillColor(GXColor::white());
    context.fillRect(rect);
}

std::optional<std::vector<std::uint8_t>> pngData(const GXImage& image) {
    try {
        return GXImageEncodePNG(image);
    } catch (const DKError&) {
        return std::nullopt;
    }
}

void setLinkedWidth(GXSize& size, double width) {
    // The height comes first because it needs the old width: 200 by 100 set to width 50 gives 100
    // / 200 * 50 = 25. The old width must not be zero.
    size.height = size.height / size.width * width;
    size.width = width;
}

void setLinkedHeight(GXSize& size, double height) {
    // Here the width comes first, as it needs the old height, which must not be zero.
    size.width = size.width / size.height * height;
    size.height = height;
}

} // namespace facetry
