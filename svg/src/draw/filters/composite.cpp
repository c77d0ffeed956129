// feComposite: Porter-Duff compositing of in (source) with in2 (destination),
// or the arithmetic combination k1·in·in2 + k2·in + k3·in2 + k4.

#include <algorithm>
#include <cmath>

#include "draw/filters/FilterImage.h"

namespace scalvex {

namespace {

// Combines two equally sized premultiplied images. RunComposite looks up the operator once, runs
// its formula on all four channels of each pixel, and limits the result before storing it. A
// missing input or a size mismatch gives no image.
enum class Operator { over, in, out, atop, xor_, arithmetic };

Operator operatorNamed(const std::string& name) {
    if (name == "in") return Operator::in;
    if (name == "out") return Operator::out;
    if (name == "atop") return Operator::atop;
    if (name == "xor") return Operator::xor_;
    if (name == "arithmetic") return Operator::arithmetic;
    // An unknown operator also ends up as over.
    return Operator::over;
}

} // namespace

FilterOutput RunComposite(const FilterPrimitiveRun& run) {
    FilterResult source = run.inputImage("in");
    FilterResult destination = run.inputImage("in2");
    if (!source || !destination || source->width != destination->width || source->height != destination->height)
        return nullptr;
    const Operator op = operatorNamed(run.stringAttr("operator", "over"));
    double k1 = run.floatAttr("k1", 0), k2 = run.floatAttr("k2", 0), k3 = run.floatAttr("k3", 0),
           k4 = run.floatAttr("k4", 0);
    auto image = std::make_shared<FilterImage>(source->width, source->height, FilterImage::Unwritten{});
    for (size_t i = 0; i < image->pixels.size(); i += 4) {
        const uint8_t* s = source->pixels.data() + i;
        const uint8_t* d = destination->pixels.data() + i;
        double as = s[3] / 255.0, ad = d[3] / 255.0;
        double out[4];
        // At c = 3, cs and cd are the alphas themselves, so the same formulas yield the result's
        // alpha: in gives as * ad.
        for (int c = 0; c < 4; ++c) {
            double cs = s[c] / 255.0, cd = d[c] / 255.0;
            switch (op) {
            case Operator::arithmetic: out[c] = k1 * cs * cd + k2 * cs + k3 * cd + k4; break;
            case Operator::in: out[c] = cs * ad; break;
            case Operator::out: out[c] = cs * (1 - ad); break;
            case Operator::atop: out[c] = cs * ad + cd * (1 - as); break;
            case Operator::xor_: out[c] = cs * (1 - ad) + cd * (1 - as); break;
            case Operator::over: out[c] = cs + cd * (1 - as); break;
            }
        }
        // Colour stays within alpha, as premultiplied pixels must.
        double alpha = out[3] > 0 ? std::min(out[3], 1.0) : 0.0;
        // Arithmetic can push a colour past its alpha: with k2 = 1 and k3 = -1, colours 0.6 and
        // 0.1 under alphas 0.8 and 0.5 give colour 0.5 and alpha 0.3, so the colour is stored as
        // 0.3.
        for (int c = 0; c < 3; ++c) image->pixels[i + c] = ByteFromFraction(std::min(out[c], alpha));
        image->pixels[i + 3] = ByteFromFraction(alpha);
    }
    return image;
}

} // namespace scalvex
