#pragma once

// Small drawing routines the asset code, hit testing and image import are built
// on: colour components, bitmap images drawn in points, drawing scaled to fit,
// an image's coverage, PNG bytes and sizes with a locked aspect ratio.

#include <FacetryModel/FacetryModelExport.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <GXGraphics/GXColor.h>
#include <GXGraphics/GXContext.h>
#include <GXGraphics/GXGeometry.h>
#include <GXGraphics/GXImage.h>

namespace facetry {

// The components as stored, in the colour's own space; none for another model
// or another number of components.
FACETRY_MODEL_EXPORT std::optional<std::array<double, 4>> rgbaValues(const GXColor& color);
FACETRY_MODEL_EXPORT std::optional<std::array<double, 2>> grayValues(const GXColor& color);

// The pixel size of (width × scale) × (height × scale), truncated; none when a
// side is below one pixel, not finite, or beyond the image library's limits on
// sides and area.
FACETRY_MODEL_EXPORT std::optional<std::pair<size_t, size_t>> boundedRasterPixelSize(GXSize size, double scale);

// An image of that pixel size in Display P3 with premultiplied alpha first; the
// step draws in points. None, without running the step, when the size is out of
// bounds or no context can be made, and none when memory runs out.
FACETRY_MODEL_EXPORT std::optional<GXImage> renderBitmapImage(GXSize size, double scale,
                                                              const std::function<void(GXContext&)>& draw);

// Runs the step, which draws content of the given size from (0, 0), centred in the
// rectangle and as large as fits with its aspect ratio kept. The graphics state is
// restored also when the step throws; the error is passed on.
FACETRY_MODEL_EXPORT void drawScaledToFit(GXContext& context, GXSize contentSize, GXRect rect,
                                          const std::function<void(GXContext&)>& draw);

// The scale that fits width × height into a square of the given side.
FACETRY_MODEL_EXPORT double fittingScale(double side, double width, double height);

// White where the image covers a pixel, black where it does not. The clip stays
// set afterwards: callers use a context made for this one drawing.
FACETRY_MODEL_EXPORT void drawCoverageMask(GXContext& context, const GXImage& image);

// None when the image cannot be encoded.
FACETRY_MODEL_EXPORT std::optional<std::vector<std::uint8_t>> pngData(const GXImage& image);

// Setting one side scales the other by the old aspect ratio.
inline double linkedWidth(const GXSize& size) { return size.width; }
inline double linkedHeight(const GXSize& size) { return size.height; }
FACETRY_MODEL_EXPORT void setLinkedWidth(GXSize& size, double width);
FACETRY_MODEL_EXPORT void setLinkedHeight(GXSize& size, double height);

} // namespace facetry
