#pragma once

// Images that filter primitives work on, and what a primitive reads while it runs.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <GXGraphics/GXGeometry.h>

#include "atoms/SVGAtom.h"
#include "nodes/SVGFilter.h"
#include "parsers/SVGColor.h"

namespace scalvex {

// Pixel storage for filter images. Regions are megabytes each and a filter
// run makes several: buffers given back are kept for the next image on this
// thread (within a bound), so the memory is neither returned to the system and
// faulted in again nor cleared for nothing. A taken buffer's contents are
// unspecified.
std::vector<uint8_t> TakePixelBuffer(size_t bytes);
void RecyclePixelBuffer(std::vector<uint8_t>&& buffer);

// Premultiplied 8-bit pixels, B, G, R, A in memory, rows tightly packed. Row 0 is
// the bottom of the filter region in user space (the bitmap contexts are y-up),
// so a step down in user space is a step towards row 0.
struct FilterImage {
    size_t width = 0;
    size_t height = 0;
    std::vector<uint8_t> pixels;
    // The part of the filter region, in user units, outside which the image is
    // transparent; none for the whole region.
    std::optional<GXRect> subregion;

    // For a primitive that writes every pixel itself.
    struct Unwritten {};

    // Transparent black.
    FilterImage(size_t w, size_t h);
    FilterImage(size_t w, size_t h, Unwritten) : width(w), height(h), pixels(TakePixelBuffer(w * h * 4)) {}
    FilterImage(const FilterImage& other);
    FilterImage& operator=(const FilterImage&) = delete;
    ~FilterImage() { RecyclePixelBuffer(std::move(pixels)); }

    uint8_t* at(size_t column, size_t row) { return pixels.data() + (row * width + column) * 4; }
    const uint8_t* at(size_t column, size_t row) const { return pixels.data() + (row * width + column) * 4; }
};

// A channel's byte from a fraction of one, rounded to nearest; out of range
// (and not a number) gives the nearest end. Cheaper per pixel than a library
// rounding call.
inline uint8_t ByteFromFraction(double value) {
    return value > 0 ? static_cast<uint8_t>((value < 1 ? value : 1) * 255 + 0.5) : 0;
}

using FilterResult = std::shared_ptr<const FilterImage>;
// A primitive's fresh result, still its own to change.
using FilterOutput = std::shared_ptr<FilterImage>;

// One primitive's run: its attributes, its inputs and the run's scale.
class FilterPrimitiveRun {
public:
    // sx and sy turn the primitive's lengths into pixels; resolution is the
    // part of them that comes from rendering at more than one pixel per unit.
    FilterPrimitiveRun(SVGFilterPrimitive* node, const std::map<std::string, FilterResult>& results,
                       FilterResult previous, size_t width, size_t height, double sx, double sy, double resolution = 1)
        : node_(node), results_(results), previous_(std::move(previous)), width_(width), height_(height), sx_(sx),
          sy_(sy), resolution_(resolution) {}

    size_t width() const { return width_; }
    size_t height() const { return height_; }
    double sx() const { return sx_; }
    double sy() const { return sy_; }
    double resolution() const { return resolution_; }

    std::string stringAttr(const char* name, const std::string& fallback) const;
    double floatAttr(const char* name, double fallback) const;
    // A number, or a percentage as a share of one.
    double fractionAttr(const char* name, double fallback) const;
    std::vector<double> floatsAttr(const char* name, const std::vector<double>& fallback) const;
    // One number n gives (n·sx, n·sy), two give (a·sx, b·sy); else the default, unscaled.
    std::pair<double, double> pointAttr(const char* name, std::pair<double, double> fallback) const;
    SVGColor colorAttr(const char* name, const SVGColor& fallback) const;
    // The previous result without the attribute; else the named result, or none.
    FilterResult inputImage(const char* name) const;

private:
    SVGAttribute* attribute(const char* name) const;

    SVGFilterPrimitive* node_;
    const std::map<std::string, FilterResult>& results_;
    FilterResult previous_;
    size_t width_, height_;
    double sx_, sy_;
    double resolution_;
};

// The part of the filter region a primitive's result covers: its x, y, width
// and height, in user units or in fractions of the element's box as the
// primitive units say; a side not written is the fallback's (the union of its
// inputs' subregions). None when the primitive writes none of them.
std::optional<GXRect> PrimitiveSubregion(SVGFilterPrimitive* primitive, SVGFilter* filter, const GXRect& fallback,
                                         const GXRect& box, GXSize viewport);
// Everything outside the subregion made transparent; the region is the filter
// region the result covers at `scale` pixels per unit.
void CropToSubregion(FilterImage& result, const GXRect& subregion, const GXRect& region, double scale);
// The inputs a primitive reads ("in", "in2").
std::vector<const char*> PrimitiveInputNames(SVGAtom::Name primitive);

// The inputs named by keyword (SourceGraphic, BackgroundAlpha...); a
// primitive's result of such a name is not kept.
bool IsFilterInputKeyword(const std::string& name);

// A filter written with an href takes what it does not write itself from the
// filters it names: region and units attribute by attribute, primitives from
// the first filter in the chain that has any.
struct EffectiveFilter {
    SVGRef<SVGFilter> settings; // the region and units in force
    SVGFilter* primitives;      // whose children run
};
EffectiveFilter ResolveFilterReferences(SVGFilter* filter);

FilterOutput RunFlood(const FilterPrimitiveRun& run);
FilterOutput RunOffset(const FilterPrimitiveRun& run);
FilterOutput RunGaussianBlur(const FilterPrimitiveRun& run);
FilterOutput RunBlend(const FilterPrimitiveRun& run);
FilterOutput RunComposite(const FilterPrimitiveRun& run);
FilterOutput RunConvolveMatrix(const FilterPrimitiveRun& run);

} // namespace scalvex
