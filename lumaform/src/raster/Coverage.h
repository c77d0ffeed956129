#pragma once

// A glass's coverage over a layer: one byte a pixel, kept only over the box where
// the glass has any, times a factor (the element's opacity). The glass passes
// visit that box instead of the layer's whole buffer, whose margins leave room
// for shadows and blurs.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <GXGraphics/GXImage.h>

#include "raster/PixelMemory.h"
#include "raster/Pixels.h"
#include "raster/Plane.h"

namespace lmf {

struct Coverage {
    Coverage() = default;
    Coverage(std::size_t left_, std::size_t top_, std::size_t width_, std::size_t height_,
             KeptVector<std::uint8_t> alpha_, float factor_)
        : left(left_), top(top_), width(width_), height(height_), alpha(std::move(alpha_)), factor(factor_) {}

    // The box, in the layer's pixels; empty when the glass covers nothing.
    std::size_t left = 0, top = 0, width = 0, height = 0;
    // width x height, unless the bytes are read from `source`.
    KeptVector<std::uint8_t> alpha;
    float factor = 1;
    // The pixels whose alpha the coverage is, when it holds no bytes of its own: their
    // top left lies at (left, top) of the layer, and only the pages `written` says were
    // drawn on are read. They must not change until the last pass has read the row.
    struct Source {
        PixelView pixels;
        const WrittenColumns* written;
        std::size_t left, top;
    };
    std::optional<Source> source;

    bool isEmpty() const { return width == 0 || height == 0; }
    // How many bytes of scratch row() takes: none when the bytes are held.
    std::size_t scratchBytes() const { return source ? width : 0; }
    // Row y's bytes, indexed by the layer's columns over the box: where they are held, or
    // read from the source into `scratch` (scratchBytes() of them).
    const std::uint8_t* row(std::size_t y, std::uint8_t* scratch) const;
    // What one step of an alpha byte stands for: every pass reads a byte b as
    // b * perByte(), so that they all read the same coverage.
    float perByte() const { return factor / 255.f; }
    // Coverage at a pixel of the layer, in 0...1.
    float at(std::size_t x, std::size_t y) const;
    // The same coverage over a layer whose pixels lie that much further from its top left.
    void moveBy(std::size_t dx, std::size_t dy);
};

// The alpha of the pixels, over the box of those with any; `written` tells which of
// their pages were drawn on (the rest are clear and are not read).
Coverage alphaCoverage(const PixelView& pixels, const WrittenColumns& written);
// The same without bytes of its own: read from the pixels, which must outlive it and stay
// as they are until the last pass has read them (as the one pass of a glass does, each
// row before it changes it).
Coverage alphaCoverageInPlace(const PixelView& pixels, const WrittenColumns& written);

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
