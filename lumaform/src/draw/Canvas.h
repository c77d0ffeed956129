#pragma once

// Where the canvas lands in the picture, and the plate's outline.

#include <cstddef>

#include <GXGraphics/GXContext.h>
#include <GXGraphics/GXPath.h>
#include <Lumaform/FinalizedIcon.h>
#include <Lumaform/IconStyle.h>

namespace lmf {

// A rectangle of whole pixels of the picture, rows counted from the top.
struct PixelRegion {
    long x = 0;
    long y = 0;
    std::size_t width = 0;
    std::size_t height = 0;

    bool isEmpty() const { return width == 0 || height == 0; }
    bool operator==(const PixelRegion&) const = default;
};

// The pixels in both regions; empty when they do not meet.
PixelRegion intersection(const PixelRegion& a, const PixelRegion& b);

// The smallest region holding both; an empty one adds nothing.
PixelRegion boundingRegion(const PixelRegion& a, const PixelRegion& b);

// The canvas (points, y down) mapped uniformly onto the picture and centred.
struct CanvasMapping {
    std::size_t pixelWidth = 0;
    std::size_t pixelHeight = 0;
    double scale = 1; // pixels per canvas point
    double offsetX = 0;
    double offsetY = 0;
    GXSize canvasSize;

    CanvasMapping(GXSize canvasSize, std::size_t pixelWidth, std::size_t pixelHeight);

    // The canvas's shorter side in pixels: the unit of every length of the look.
    double unit() const;
    GXRect pixelRect(const GXRect& canvasRect) const;
    // The whole pixels touched by a canvas rectangle grown by a margin (pixels),
    // within the picture.
    PixelRegion region(const GXRect& canvasRect, double marginPixels) const;
    PixelRegion wholePicture() const { return {0, 0, pixelWidth, pixelHeight}; }

    // Sets the context (whose pixels are the given region of the picture) so that
    // drawing in canvas points, y down, lands where it belongs.
    void applyCanvasSpace(GXContext& context, const PixelRegion& region) const;
};

// The plate in canvas points: the canvas shrunk by the inset, as a rounded square
// with continuous corners or, on the circular platform, a circle.
GXPath chicletPath(IconPlatform platform, GXSize canvasSize, double insetFraction,
                   const RenderingParameters& parameters);

// A fresh transparent context for a region of the picture, in Display P3.
std::unique_ptr<GXContext> makeRegionContext(const PixelRegion& region);

} // namespace lmf
