// feBlend: in blended over the backdrop in2 with a separable blend mode.

#include <algorithm>
#include <cmath>

#include "draw/filters/FilterImage.h"

namespace scalvex {

namespace {

enum class Mode { normal, multiply, screen, darken, lighten };

Mode modeNamed(const std::string& name) {
    if (name == "multiply") return Mode::multiply;
    if (name == "screen") return Mode::screen;
    if (name == "darken") return Mode::darken;
    if (name == "lighten") return Mode::lighten;
    return Mode::normal; // any other mode composites source-over
}

} // namespace

FilterOutput RunBlend(const FilterPrimitiveRun& run) {
    FilterResult source = run.inputImage("in");
    FilterResult backdrop = run.inputImage("in2");
    if (!source || !backdrop || source->width != backdrop->width || source->height != backdrop->height) return nullptr;
    Mode mode = modeNamed(run.stringAttr("mode", "normal"));
    auto image = std::make_shared<FilterImage>(source->width, source->height, FilterImage::Unwritten{});
    for (size_t i = 0; i < image->pixels.size(); i += 4) {
        const uint8_t* s = source->pixels.data() + i;
        const uint8_t* b = backdrop->pixels.data() + i;
        double as = s[3] / 255.0, ab = b[3] / 255.0;
        for (int c = 0; c < 4; ++c) {
            double cs = s[c] / 255.0, cb = b[c] / 255.0, result;
            if (c == 3) {
                result = as + ab - as * ab;
            } else {
                switch (mode) {
                case Mode::multiply: result = cs * (1 - ab) + cb * (1 - as) + cs * cb; break;
                case Mode::screen: result = cs + cb - cs * cb; break;
                case Mode::darken: result = std::min(cs * ab, cb * as) + cs * (1 - ab) + cb * (1 - as); break;
                case Mode::lighten: result = std::max(cs * ab, cb * as) + cs * (1 - ab) + cb * (1 - as); break;
                default: result = cs + cb * (1 - as); break;
                }
            }
            image->pixels[i + c] = ByteFromFraction(result);
        }
    }
    return image;
}

} // namespace scalvex
