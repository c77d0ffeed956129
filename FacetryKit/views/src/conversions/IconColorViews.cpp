/*
 * Converts between icon colours, Qt colours and Qt images, and finds the system colour name that
 * matches a Qt colour. Failed conversions come back as nullopt, except in viewColor(), which
 * treats a failure as impossible.
 */
#include <FacetryKitViews/IconColorViews.h>

#include <DKInterface/DKQtConversions.h>

#include <DKFoundation/DKError.h>

#include <array>

namespace facetry {

QColor viewColor(const IconColor& color) {
    const auto converted = DKQColorFromGXColor(color.gxColor());
    if (!converted) DK_UNREACHABLE();
    return *converted;
}

std::optional<IconColor> iconCompositionColorResolvedInLightAppearance(const QColor& color) {
    const auto gxColor = DKGXColorFromQColor(color);
    if (!gxColor) return std::nullopt;
    return IconColor::fromGXColor(*gxColor);
}

std::optional<IconColor::SystemColorName> systemColorName(const QColor& color) {
    using Name = IconColor::SystemColorName;
    // Indexed by the numeric value of the name, so the order here must match the enumeration's,
    // with one entry for each case.
    static const std::array<const IconColor& (*)(), 13> standardHues = {
        &IconColor::systemRed,    &IconColor::systemGreen, &IconColor::systemBlue,   &IconColor::systemOrange,
        &IconColor::systemYellow, &IconColor::systemBrown, &IconColor::systemPink,   &IconColor::systemPurple,
        &IconColor::systemGray,   &IconColor::systemTeal,  &IconColor::systemIndigo, &IconColor::systemMint,
        &IconColor::systemCyan};
    for (Name name : Name::allCases()) {
        if (color == viewColor(standardHues[static_cast<int>(name)]())) return name;
        // A colour also matches in its light appearance; the first name to match wins.
        if (const auto system = DKQColorFromGXColor(name.resolve(Appearance::light)); system && color == *system) {
            return name;
        }
    }
    return std::nullopt;
}

std::optional<QImage> viewThumbnail(const RenderingConfiguration::Background::Bitmap& bitmap, double scale) {
    const auto image = bitmap.thumbnail(scale);
    if (!image) return std::nullopt;
    QImage result = DKQImageForDisplay(*image);
    // At scale 2, a 64-pixel image is laid out 32 units wide.
    result.setDevicePixelRatio(scale);
    return result;
}

} // namespace facetry
