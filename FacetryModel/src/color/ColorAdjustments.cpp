// Colour arithmetic: luminance, linear mixing and the hue, saturation and
// lightness adjustments, each returning a new colour.

#include <FacetryModel/IconColor.h>

#include <cmath>

#include "color/SharedColorSpaces.h"

namespace facetry {

using namespace detail;

namespace {

// At or below 0 becomes 0, above 1 becomes 1; NaN stays.
double limited(double value) {
    if (value <= 0) return 0;
    if (value > 1) return 1;
    return value;
}

double channel(double p, double q, double x) {
    if (x < 0) x += 1;
    if (x > 1) x -= 1;
    if (x < 1.0 / 6.0) return p + (q - p) * 6 * x;
    if (x < 1.0 / 2.0) return q;
    if (x < 2.0 / 3.0) return p + (q - p) * (2.0 / 3.0 - x) * 6;
    return p;
}

// `testedSaturation` decides the gray shortcut; each adjustment says which
// saturation it tests.
IconColor::RGBAComponents rgbFromHSL(const IconColor::HSLComponents& hsl, double testedSaturation) {
    const double h = hsl.hue, s = hsl.saturation, l = hsl.lightness;
    if (testedSaturation == 0) return {l, l, l, hsl.alpha};
    const double t = h / 360;
    const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
    const double p = 2 * l - q;
    return {channel(p, q, t + 1.0 / 3.0), channel(p, q, t), channel(p, q, t - 1.0 / 3.0), hsl.alpha};
}

// The adjustments work on the stored RGB components; gray colours are first
// matched into sRGB (extended gray into extended-range sRGB) and come back as sRGB.
template <typename Change>
IconColor adjusted(const IconColor& color, Change change) {
    IconColor::RGBAComponents rgb;
    IconColor::Kind resultKind = color.kind();
    switch (color.kind()) {
    case IconColor::Kind::sRGB:
    case IconColor::Kind::extendedSRGB:
    case IconColor::Kind::displayP3: rgb = *color.storedRGBAComponents(); break;
    case IconColor::Kind::gray:
        rgb = color.rgbaComponents(sharedSRGBSpace());
        resultKind = IconColor::Kind::sRGB;
        break;
    case IconColor::Kind::extendedGray:
        rgb = color.rgbaComponents(sharedExtendedSRGBSpace());
        resultKind = IconColor::Kind::sRGB;
        break;
    }
    IconColor::HSLComponents hsl = IconColor::hslComponents(rgb.red, rgb.green, rgb.blue, rgb.alpha);
    const double testedSaturation = change(hsl);
    return IconColor::make(resultKind, rgbFromHSL(hsl, testedSaturation));
}

// Brings a hue into 0...360 the way repeated steps of 360 would: amounts below
// 0 end in [0, 360), amounts above 360 in (0, 360], and 360 itself stays.
double wrappedHue(double hue) {
    if (hue < 0) {
        const double r = std::fmod(hue, 360.0);
        return r < 0 ? r + 360 : r;
    }
    if (hue > 360) {
        const double r = std::fmod(hue, 360.0);
        return r == 0 ? 360 : r;
    }
    return hue;
}

} // namespace

IconColor::HSLComponents IconColor::hslComponents(double red, double green, double blue, double alpha) {
    const double max = std::max({red, green, blue});
    const double min = std::min({red, green, blue});
    const double d = max - min;
    const double l = (max + min) * 0.5;
    if (d == 0) return {0, 0, l, alpha};
    double sixths;
    if (max == red) {
        sixths = std::fmod((green - blue) / d, 6.0);
    } else if (max == green) {
        sixths = (blue - red) / d + 2;
    } else {
        sixths = (red - green) / d + 4;
    }
    double h = sixths * 60;
    if (h < 0) h += 360;
    // Extended colours can have a lightness of exactly 0 or 1 with channels
    // apart; the saturation would be infinite and turn every adjusted channel
    // into NaN. At those lightnesses any saturation converts back to the same
    // gray, so the colour is taken as that gray.
    const double denominator = 1 - std::fabs(2 * l - 1);
    const double s = denominator == 0 ? 0 : d / denominator;
    return {h, s, l, alpha};
}

double IconColor::luminance() const {
    const RGBAComponents c = rgbaComponents(sharedDisplayP3Space());
    return (std::max({c.red, c.green, c.blue}) + std::min({c.red, c.green, c.blue})) / 2;
}

IconColor IconColor::withAlpha(double alpha) const {
    std::array<double, 4> components = components_;
    components[isRGB() ? 3 : 1] = alpha;
    return IconColor(kind_, components);
}

IconColor IconColor::mix(const IconColor& other, double fraction) const {
    auto either = [&](Kind kind) { return kind_ == kind || other.kind_ == kind; };
    auto mixRGB = [&](Kind kind, const GXColorSpace& space, bool clamped) {
        const auto a = rgbaComponents(space).components();
        const auto b = other.rgbaComponents(space).components();
        std::array<double, 4> c;
        for (size_t i = 0; i < 4; ++i) {
            c[i] = (1 - fraction) * a[i] + fraction * b[i];
            if (clamped) c[i] = limited(c[i]);
        }
        return make(kind, RGBAComponents(c[0], c[1], c[2], c[3]));
    };
    auto mixGray = [&](Kind kind, const GXColorSpace& space) {
        const auto a = grayComponents(space);
        const auto b = other.grayComponents(space);
        return make(kind, GrayComponents((1 - fraction) * a.white + fraction * b.white,
                                         (1 - fraction) * a.alpha + fraction * b.alpha));
    };
    if (either(Kind::extendedSRGB)) return mixRGB(Kind::extendedSRGB, sharedExtendedSRGBSpace(), false);
    if (either(Kind::displayP3)) return mixRGB(Kind::displayP3, sharedDisplayP3Space(), true);
    if (either(Kind::sRGB)) return mixRGB(Kind::sRGB, sharedSRGBSpace(), true);
    if (either(Kind::extendedGray)) return mixGray(Kind::extendedGray, sharedExtendedGraySpace());
    return mixGray(Kind::gray, sharedGenericGrayGamma22Space());
}

IconColor IconColor::hueRotated(double degrees) const {
    return adjusted(*this, [&](HSLComponents& hsl) {
        // A rotation that is not a finite angle leaves the hue alone.
        if (std::isfinite(degrees)) hsl.hue = wrappedHue(hsl.hue + degrees);
        return hsl.saturation;
    });
}

IconColor IconColor::saturationMultiplied(double factor) const {
    return adjusted(*this, [&](HSLComponents& hsl) {
        hsl.saturation = limited(hsl.saturation * factor);
        return hsl.saturation;
    });
}

IconColor IconColor::lightnessMultiplied(double factor) const {
    return adjusted(*this, [&](HSLComponents& hsl) {
        hsl.lightness = limited(hsl.lightness * factor);
        return hsl.saturation;
    });
}

IconColor IconColor::percentageCloserToWhite(double fraction) const {
    return adjusted(*this, [&](HSLComponents& hsl) {
        hsl.lightness = hsl.lightness + (1 - hsl.lightness) * fraction;
        return hsl.saturation;
    });
}

} // namespace facetry
