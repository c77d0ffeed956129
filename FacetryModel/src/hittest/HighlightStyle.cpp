/*
 * Derives the stroke color, fill color and stroke width of a highlight from its state. Stroke and
 * fill both start from one accent color, taken from a provider shared by all styles, so a new
 * provider changes the result of later calls on existing styles too.
 */
#include <FacetryModel/HighlightStyle.h>

#include <DKFoundation/DKError.h>

namespace facetry {

namespace {
HighlightStyle::AccentColorProvider& accentColorProvider() {
    static HighlightStyle::AccentColorProvider provider;
    return provider;
}
} // namespace

void HighlightStyle::setDarkAccentColorProvider(AccentColorProvider provider) {
    accentColorProvider() = std::move(provider);
}

// Without a provider the accent is the dark variant of system blue. Pink is the fallback when a
// provider returns no color, or when the chosen color can't be converted.
IconColor HighlightStyle::accentColor() {
    const auto& provider = accentColorProvider();
    const auto accent =
        provider ? provider()
                 : std::optional(
                       IconColor::SystemColorName(IconColor::SystemColorName::systemBlue).resolve(Appearance::dark));
    if (accent) {
        if (auto converted = IconColor::fromGXColor(*accent)) return *converted;
    }
    return IconColor::systemPink();
}

IconColor HighlightStyle::strokeColor() const {
    const IconColor base = accentColor();
    switch (value_) {
    case selected: return base;
    case layerInSelectedGroup: return base.percentageCloserToWhite(0.4);
    case hovered: return base.percentageCloserToWhite(0.6666666666666666);
    }
    DK_UNREACHABLE();
}

IconColor HighlightStyle::fillColor() const {
    // The alpha is replaced, not multiplied.
    const IconColor base = accentColor();
    const double alpha = value_ == selected               ? 0.6666666666666666
                         : value_ == layerInSelectedGroup ? 0.25
                                                          : 0.16666666666666666;
    if (auto rgba = base.storedRGBAComponents()) {
        rgba->alpha = alpha;
        return IconColor::make(base.kind(), *rgba);
    }
    // Reached only when the color stores no RGBA components. The dereference relies on such a
    // color storing gray ones.
    auto gray = *base.storedGrayComponents();
    gray.alpha = alpha;
    return IconColor::make(base.kind(), gray);
}

double HighlightStyle::strokeThickness() const {
    switch (value_) {
    case selected: return 9;
    case layerInSelectedGroup: return 6;
    case hovered: return 3;
    }
    DK_UNREACHABLE();
}

} // namespace facetry
