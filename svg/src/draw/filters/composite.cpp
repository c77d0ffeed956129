// feComposite: Porter-Duff compositing of in (source) with in2 (destination),
// or the arithmetic combination k1·in·in2 + k2·in + k3·in2 + k4.

#include <algorithm>
#include <cmath>

#include "draw/filters/FilterImage.h"

namespace scalvex {

FilterResult RunComposite(const FilterPrimitiveRun& run) {
    FilterResult source = run.inputImage("in");
    FilterResult destination = run.inputImage("in2");
    if (!source || !destination || source->width != destination->width || source->height != destination->height)
        return nullptr;
    std::string op = run.stringAttr("operator", "over");
    double k1 = run.floatAttr("k1", 0), k2 = run.floatAttr("k2", 0), k3 = run.floatAttr("k3", 0),
           k4 = run.floatAttr("k4", 0);
    bool arithmetic = op == "arithmetic";
    auto image = std::make_shared<FilterImage>(source->width, source->height);
    for (size_t i = 0; i < image->pixels.size(); i += 4) {
        const uint8_t* s = source->pixels.data() + i;
        const uint8_t* d = destination->pixels.data() + i;
        double as = s[3] / 255.0, ad = d[3] / 255.0;
        double out[4];
        for (int c = 0; c < 4; ++c) {
            double cs = s[c] / 255.0, cd = d[c] / 255.0;
            if (arithmetic) out[c] = k1 * cs * cd + k2 * cs + k3 * cd + k4;
            else if (op == "in") out[c] = cs * ad;
            else if (op == "out") out[c] = cs * (1 - ad);
            else if (op == "atop") out[c] = cs * ad + cd * (1 - as);
            else if (op == "xor") out[c] = cs * (1 - ad) + cd * (1 - as);
            else out[c] = cs + cd * (1 - as);
        }
        double alpha = std::clamp(out[3], 0.0, 1.0);
        for (int c = 0; c < 3; ++c)
            image->pixels[i + c] = static_cast<uint8_t>(std::lround(std::clamp(out[c], 0.0, alpha) * 255));
        image->pixels[i + 3] = static_cast<uint8_t>(std::lround(alpha * 255));
    }
    return image;
}

}  // namespace scalvex
