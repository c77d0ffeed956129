// feBlend: in blended over the backdrop in2 with one of the compositing blend
// modes, separable (channel by channel) or not (hue, saturation, color,
// luminosity, which trade a colour's lightness and chroma).

#include <algorithm>
#include <array>
#include <cmath>

#include "draw/filters/FilterImage.h"

namespace scalvex {

namespace {

// Blends two premultiplied images pixel by pixel. RunBlend turns the mode's name into a Mode,
// divides each pixel's colours by its alpha, passes them to separable or nonSeparable, and weights
// the outcome by both alphas so that the output is premultiplied again. The non-separable modes
// are built from setSat and setLum, which leans on clipColor. Those four modes must stay last in
// the enum, with hue first among them, because RunBlend tells them apart by comparing with hue.
enum class Mode {
    normal,
    multiply,
    screen,
    overlay,
    darken,
    lighten,
    colorDodge,
    colorBurn,
    hardLight,
    softLight,
    difference,
    exclusion,
    hue,
    saturation,
    color,
    luminosity,
};

Mode modeNamed(const std::string& name) {
    static const std::pair<const char*, Mode> kModes[] = {
        {"multiply", Mode::multiply},     {"screen", Mode::screen},        {"overlay", Mode::overlay},
        {"darken", Mode::darken},         {"lighten", Mode::lighten},      {"color-dodge", Mode::colorDodge},
        {"color-burn", Mode::colorBurn},  {"hard-light", Mode::hardLight}, {"soft-light", Mode::softLight},
        {"difference", Mode::difference}, {"exclusion", Mode::exclusion},  {"hue", Mode::hue},
        {"saturation", Mode::saturation}, {"color", Mode::color},          {"luminosity", Mode::luminosity},
    };
    for (const auto& [text, mode] : kModes)
        if (name == text) return mode;
    return Mode::normal; // an unknown mode composites source-over
}

// Separable modes on straight channels: b the backdrop, s the source.
double separable(Mode mode, double b, double s) {
    // The halves meet at s = 0.5, where both give b. With b = 0.4, s = 0.25 gives 0.2 and s = 0.75
    // gives 0.7.
    const auto hardLight = [](double b, double s) { return s <= 0.5 ? b * 2 * s : 1 - (1 - b) * (1 - (2 * s - 1)); };
    switch (mode) {
    case Mode::multiply: return b * s;
    case Mode::screen: return b + s - b * s;
    // Overlay is hard light with the sides swapped: the backdrop picks the half.
    case Mode::overlay: return hardLight(s, b);
    case Mode::darken: return std::min(b, s);
    case Mode::lighten: return std::max(b, s);
    // The black backdrop is tested first, so it stays black even under s = 1; the second test
    // keeps the divisor off zero.
    case Mode::colorDodge: return b == 0 ? 0 : s >= 1 ? 1 : std::min(1.0, b / (1 - s));
    case Mode::colorBurn: return b >= 1 ? 1 : s <= 0 ? 0 : 1 - std::min(1.0, (1 - b) / s);
    case Mode::hardLight: return hardLight(b, s);
    case Mode::softLight: {
        if (s <= 0.5) return b - (1 - 2 * s) * b * (1 - b);
        // Both curves give 0.5 at b = 0.25, so the result has no jump there.
        const double d = b <= 0.25 ? ((16 * b - 12) * b + 4) * b : std::sqrt(b);
        return b + (2 * s - 1) * (d - b);
    }
    case Mode::difference: return std::abs(b - s);
    case Mode::exclusion: return b + s - 2 * b * s;
    default: return s;
    }
}

// Colours as the pixels hold them: blue, green, red.
using BGR = std::array<double, 3>;

double lum(const BGR& c) { return 0.3 * c[2] + 0.59 * c[1] + 0.11 * c[0]; }

// Pulls channels back into 0 to 1 by scaling their distance from the luminosity, which itself
// stays put. With l = 0.5 and a lowest channel of -0.1, the factor is 0.5 / 0.6 and that channel
// lands on 0.
BGR clipColor(BGR c) {
    const double l = lum(c);
    const double n = std::min({c[0], c[1], c[2]}), x = std::max({c[0], c[1], c[2]});
    for (double& v : c) {
        if (n < 0 && l - n > 0) v = l + (v - l) * l / (l - n);
        if (x > 1 && x - l > 0) v = l + (v - l) * (1 - l) / (x - l);
    }
    return c;
}

BGR setLum(BGR c, double l) {
    // The weights in lum add up to 1, so adding d to every channel moves the luminosity by d.
    const double d = l - lum(c);
    for (double& v : c) v += d;
    return clipColor(c);
}

double sat(const BGR& c) { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); }

BGR setSat(BGR c, double s) {
    // The largest channel becomes s, the smallest 0, the middle one in proportion.
    int order[3] = {0, 1, 2};
    std::sort(order, order + 3, [&](int a, int b) { return c[a] < c[b]; });
    double& low = c[order[0]];
    double& mid = c[order[1]];
    double& high = c[order[2]];
    if (high > low) {
        // Needs the old low and high, so it runs before both are overwritten: 0.2, 0.5, 0.8 with s
        // = 0.3 becomes 0, 0.15, 0.3.
        mid = (mid - low) * s / (high - low);
        high = s;
    } else {
        mid = high = 0;
    }
    low = 0;
    return c;
}

BGR nonSeparable(Mode mode, const BGR& b, const BGR& s) {
    switch (mode) {
    // Saturation is set before luminosity, because setSat shifts the luminosity.
    case Mode::hue: return setLum(setSat(s, sat(b)), lum(b));
    case Mode::saturation: return setLum(setSat(b, sat(s)), lum(b));
    case Mode::color: return setLum(s, lum(b));
    default: return setLum(b, lum(s)); // luminosity
    }
}

} // namespace

FilterOutput RunBlend(const FilterPrimitiveRun& run) {
    FilterResult source = run.inputImage("in");
    FilterResult backdrop = run.inputImage("in2");
    if (!source || !backdrop || source->width != backdrop->width || source->height != backdrop->height) return nullptr;
    const Mode mode = modeNamed(run.stringAttr("mode", "normal"));
    const bool whole = mode >= Mode::hue;
    auto image = std::make_shared<FilterImage>(source->width, source->height, FilterImage::Unwritten{});
    for (size_t i = 0; i < image->pixels.size(); i += 4) {
        const uint8_t* s = source->pixels.data() + i;
        const uint8_t* b = backdrop->pixels.data() + i;
        const double as = s[3] / 255.0, ab = b[3] / 255.0;
        uint8_t* out = image->pixels.data() + i;
        out[3] = ByteFromFraction(as + ab - as * ab);
        // Straight colours for the mode; premultiplied ones for what shows of
        // each side where the other is not.
        BGR straightS{}, straightB{}, blended{};
        for (int c = 0; c < 3; ++c) {
            // Zero alpha has no straight colour to recover and would divide by zero; the cap holds
            // a colour byte above its alpha to 1.
            straightS[c] = as > 0 ? std::min(1.0, s[c] / 255.0 / as) : 0;
            straightB[c] = ab > 0 ? std::min(1.0, b[c] / 255.0 / ab) : 0;
        }
        if (whole) blended = nonSeparable(mode, straightB, straightS);
        else
            for (int c = 0; c < 3; ++c) blended[c] = separable(mode, straightB[c], straightS[c]);
        for (int c = 0; c < 3; ++c) {
            const double cs = s[c] / 255.0, cb = b[c] / 255.0;
            // In normal mode this comes down to cs + cb * (1 - as): with cs = as = 0.5, cb = 0.2
            // and ab = 1, the terms are 0, 0.1 and 0.5, giving 0.6.
            out[c] = ByteFromFraction(cs * (1 - ab) + cb * (1 - as) + as * ab * blended[c]);
        }
    }
    return image;
}

} // namespace scalvex
