#pragma once

// A glass's coverage over a layer: one byte a pixel, kept only over the box where
// the glass has any, times a factor (the element's opacity). The glass passes
// visit that box instead of the layer's whole buffer, whose margins leave room
// for shadows and blurs.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <GXGraphics/GXImage.h>

#include "raster/PixelMemory.h"
#include "raster/Pixels.h"
#include "raster/Plane.h"

namespace lmf {

struct Coverage {
    // The box, in the layer's pixels; empty when the glass covers nothing.
    std::size_t left = 0, top = 0, width = 0, height = 0;
    KeptVector<std::uint8_t> alpha; // width x height
    float factor = 1;

    bool isEmpty() const { return width == 0 || height == 0; }
    const std::uint8_t* row(std::size_t y) const { return alpha.data() + (y - top) * width - left; }
    // What one step of an alpha byte stands for: every pass reads a byte b as
    // b * perByte(), so that they all read the same coverage.
    float perByte() const { return factor / 255.f; }
    // Coverage at a pixel of the layer, in 0...1.
    float at(std::size_t x, std::size_t y) const {
        if (x < left || y < top || x >= left + width || y >= top + height) return 0;
        return row(y)[x] * perByte();
    }
};

// The alpha of the pixels, over the box of those with any; `written` tells which of
// their pages were drawn on (the rest are clear and are not read).
Coverage alphaCoverage(const PixelView& pixels, const WrittenColumns& written);

// The alpha of premultiplied pixels whose top left pixel lies at (left, top) of a
// layer of the given size, times a factor. Of each row y of the pixels only the
// columns from spanBegin[y] to spanEnd[y] are read: the rest are clear.
Coverage placedCoverage(const PixelView& pixels, const std::uint32_t* spanBegin, const std::uint32_t* spanEnd,
                        std::size_t left, std::size_t top, std::size_t layerWidth, std::size_t layerHeight,
                        float factor);
// The same of an image in the layout of PixelView.
Coverage placedCoverage(const GXImage& image, const std::uint32_t* spanBegin, const std::uint32_t* spanEnd,
                        std::size_t left, std::size_t top, std::size_t layerWidth, std::size_t layerHeight,
                        float factor);

// Covered where any of them is: 1 - (1 - a) (1 - b) ...
Coverage unionOf(const std::vector<Coverage>& coverages);

// The coverage over a layer of the given size at 1/factor of the resolution, each
// sample the mean of a factor x factor block, as downsampled() does for planes.
Plane downsampled(const Coverage& coverage, std::size_t layerWidth, std::size_t layerHeight, std::size_t factor);
// The same samples over only an area of that plane.
Plane downsampled(const Coverage& coverage, std::size_t layerWidth, std::size_t layerHeight, std::size_t factor,
                  const PlaneArea& area);

} // namespace lmf
