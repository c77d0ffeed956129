/*
 * Gives the light and dark grid styles their titles, colours and stored text, and mixes the
 * colours of the toolbar picture. A mix takes both colours through sRGB and linear light into
 * Oklab, blends them there and comes back the same way. The JSON coding at the end relies on the
 * same two conversions between style and text that the rest of the program can call.
 */
#include <FacetryKit/AppIconGridToolbarItem.h>

#include <GXGraphics/GXColorSpace.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace facetry {

namespace {

using Lab = std::array<double, 3>;

// This and the next function undo each other, with matching limits: 0.04045 / 12.92 is about
// 0.0031308.
double linearFromSRGB(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
// Negative values take the straight branch, so pow() never gets a negative base and gives no NaN
// for colours outside the gamut.
double sRGBFromLinear(double c) { return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055; }

// The colour's sRGB components, clamped to the gamut; black when it cannot be matched.
std::array<double, 3> sRGBComponents(const GXColor& color) {
    const auto converted = color.convertedTo(GXColorSpace::sRGB());
    if (!converted) return {0, 0, 0};
    const auto c = converted->components();
    return {std::clamp(c[0], 0.0, 1.0), std::clamp(c[1], 0.0, 1.0), std::clamp(c[2], 0.0, 1.0)};
}

// The matrix holds for linear light only, so the sRGB curve is removed first. Each row of weights
// adds up to 1, which takes white to a lightness of about 1 with both colour axes near 0.
Lab oklabFromSRGB(const std::array<double, 3>& rgb) {
    const double r = linearFromSRGB(rgb[0]), g = linearFromSRGB(rgb[1]), b = linearFromSRGB(rgb[2]);
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

// The steps of oklabFromSRGB() in reverse: inverse matrix, cube instead of cube root, then the
// sRGB curve. A blend of two sRGB colours can still land slightly outside the gamut, hence the
// clamp on each component.
std::array<double, 3> sRGBFromOklab(const Lab& lab) {
    const double l = std::pow(lab[0] + 0.3963377774 * lab[1] + 0.2158037573 * lab[2], 3);
    const double m = std::pow(lab[0] - 0.1055613458 * lab[1] - 0.0638541728 * lab[2], 3);
    const double s = std::pow(lab[0] - 0.0894841775 * lab[1] - 1.2914855480 * lab[2], 3);
    const double r = 4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s;
    const double g = -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s;
    const double b = -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s;
    return {std::clamp(sRGBFromLinear(r), 0.0, 1.0), std::clamp(sRGBFromLinear(g), 0.0, 1.0),
            std::clamp(sRGBFromLinear(b), 0.0, 1.0)};
}

} // namespace

std::string_view rawValue(AppIconGridStyle style) { return style == AppIconGridStyle::light ? "light" : "dark"; }

// The match is exact: "light" is accepted, the title "Light" is not. The texts must stay equal to
// those of rawValue(), or an encoded style can no longer be decoded.
std::optional<AppIconGridStyle> appIconGridStyle(std::string_view rawValue) {
    if (rawValue == "light") return AppIconGridStyle::light;
    if (rawValue == "dark") return AppIconGridStyle::dark;
    return std::nullopt;
}

const std::vector<AppIconGridStyle>& AppIconGridToolbarItem::allStyles() {
    static const std::vector<AppIconGridStyle> styles = {AppIconGridStyle::light, AppIconGridStyle::dark};
    return styles;
}

std::string AppIconGridToolbarItem::title(AppIconGridStyle style) {
    return style == AppIconGridStyle::light ? "Light" : "Dark";
}

// The handler ignores both styles it is given and turns the grid on, so a change of style made
// while the grid is off also shows it. It holds its own copy of the showGrid binding and does not
// refer back to this item.
dk::Binding<AppIconGridStyle> AppIconGridToolbarItem::styleSelection() const {
    const auto show = showGrid;
    return gridStyle.onChange([show](const AppIconGridStyle&, const AppIconGridStyle&) { show.setValue(true); });
}

GXColor AppIconGridToolbarItem::pictureGridColor(AppIconGridStyle style) {
    return style == AppIconGridStyle::light ? GXColor::white() : GXColor::black();
}

GXColor AppIconGridToolbarItem::pictureBackground(const GXColor& accent) {
    return perceptualMix(GXColor::white(), accent, pictureAccentFraction);
}

// A fraction of 0 gives the first colour and 1 the second; the fraction itself is not clamped.
// Halfway from white to black the lightness is 0.5, its cube 0.125 in linear light, and so about
// 0.39 in sRGB. The opacity of both colours is ignored: the result is opaque.
GXColor perceptualMix(const GXColor& from, const GXColor& to, double fraction) {
    const Lab a = oklabFromSRGB(sRGBComponents(from));
    const Lab b = oklabFromSRGB(sRGBComponents(to));
    Lab mixed;
    for (size_t i = 0; i < 3; ++i) mixed[i] = (1 - fraction) * a[i] + fraction * b[i];
    const auto rgb = sRGBFromOklab(mixed);
    return GXColor::sRGB(rgb[0], rgb[1], rgb[2], 1);
}

} // namespace facetry

facetry::AppIconGridStyle dk::JSONCoding<facetry::AppIconGridStyle>::decode(const Decoder& decoder) {
    const auto text = decoder.decode<std::string>();
    // Unknown text is an error for the caller to handle, not a silent fall back to one of the
    // styles.
    if (auto style = facetry::appIconGridStyle(text)) return *style;
    throw decoder.dataCorruptedError("Cannot initialize AppIconGridStyle from invalid String value " + text);
}

void dk::JSONCoding<facetry::AppIconGridStyle>::encode(const facetry::AppIconGridStyle& style, Encoder& encoder) {
    encoder.encode(std::string(facetry::rawValue(style)));
}
