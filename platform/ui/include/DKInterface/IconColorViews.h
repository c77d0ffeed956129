#pragma once

// The composition model's colours and background thumbnails as Qt sees them.
// Header-only: the model sits above this layer, so only code that links
// FacetryModel (the application, the kit's views) includes this file.

#include <DKInterface/DKQtConversions.h>

#include <FacetryModel/IconColor.h>
#include <FacetryModel/RenderingConfiguration.h>

#include <QColor>
#include <QImage>

#include <array>
#include <optional>

namespace facetry {

// The toolkit colour of a model colour, made from its graphics colour. A colour
// the conversion cannot match is unreachable: every model colour lives in a
// matchable space.
inline QColor viewColor(const IconColor& color) {
    const auto converted = DKQColorFromGXColor(color.gxColor());
    if (!converted) DK_UNREACHABLE();
    return *converted;
}

// A toolkit colour as a model colour. Qt colours are concrete (no appearance to
// resolve them in), so the light appearance is the colour itself; none when the
// colour is invalid or matches no model case.
inline std::optional<IconColor> iconCompositionColorResolvedInLightAppearance(const QColor& color) {
    const auto gxColor = DKGXColorFromQColor(color);
    if (!gxColor) return std::nullopt;
    return IconColor::fromGXColor(*gxColor);
}

// The system hue a toolkit colour is: equal (by Qt's colour equality) to the
// standard hue of a case, or to that case's system colour; none otherwise.
inline std::optional<IconColor::SystemColorName> systemColorName(const QColor& color) {
    using Name = IconColor::SystemColorName;
    static const std::array<const IconColor& (*)(), 13> standardHues = {
        &IconColor::systemRed,    &IconColor::systemGreen, &IconColor::systemBlue,   &IconColor::systemOrange,
        &IconColor::systemYellow, &IconColor::systemBrown, &IconColor::systemPink,   &IconColor::systemPurple,
        &IconColor::systemGray,   &IconColor::systemTeal,  &IconColor::systemIndigo, &IconColor::systemMint,
        &IconColor::systemCyan};
    for (Name name : Name::allCases()) {
        if (color == viewColor(standardHues[static_cast<int>(name)]())) return name;
        if (const auto system = DKQColorFromGXColor(name.resolve(Appearance::light)); system && color == *system) {
            return name;
        }
    }
    return std::nullopt;
}

// The background bitmap's thumbnail for a view at `scale`; none when it cannot be read.
inline std::optional<QImage> viewThumbnail(const RenderingConfiguration::Background::Bitmap& bitmap, double scale) {
    const auto image = bitmap.thumbnail(scale);
    if (!image) return std::nullopt;
    QImage result = DKQImageForDisplay(*image);
    result.setDevicePixelRatio(scale);
    return result;
}

} // namespace facetry
