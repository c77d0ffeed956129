// feFlood: the region filled with one colour.

#include <cmath>

#include "draw/filters/FilterImage.h"
#include "log/SVGUtilities.h"

namespace scalvex {

// Builds one premultiplied pixel from the flood colour and its combined opacity, then copies it
// over an image of the run's size; no input image is read.
FilterOutput RunFlood(const FilterPrimitiveRun& run) {
    SVGColor color = run.colorAttr("flood-color", SVGColor(0, 0, 0, 1, kSCXColorSpaceSRGB));
    // A flood colour's own alpha (rgba, hsla) combines with flood-opacity.
    double alpha = SVGUtilities::GXFloatClamp(run.fractionAttr("flood-opacity", 1), 0, 1) *
                   SVGUtilities::GXFloatClamp(color.alpha, 0, 1);
    // Alpha is multiplied in before the single rounding: a channel of 0.5 at alpha 0.5 gives
    // 63.75, stored as 64.
    auto channel = [alpha](double value) {
        return static_cast<uint8_t>(std::lround(SVGUtilities::GXFloatClamp(value, 0, 1) * alpha * 255));
    };
    const uint8_t pixel[4] = {channel(color.blue), channel(color.green), channel(color.red),
                              static_cast<uint8_t>(std::lround(alpha * 255))};
    // The buffer's contents start out unspecified, so the loop has to cover every pixel.
    auto image = std::make_shared<FilterImage>(run.width(), run.height(), FilterImage::Unwritten{});
    for (size_t i = 0; i < image->pixels.size(); i += 4) std::copy(pixel, pixel + 4, image->pixels.data() + i);
    return image;
}

} // namespace scalvex
