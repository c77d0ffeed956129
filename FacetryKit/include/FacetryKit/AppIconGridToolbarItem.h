#pragma once

// The toolbar's grid item without widgets: a toggle that shows or hides the
// icon grid on the canvas and a small menu that picks its light or dark style;
// choosing a style also shows the grid. Both values belong to the window.

#include <FacetryKit/FacetryKitExport.h>

#include <FacetryKit/WindowEnvironment.h>

#include <DKInterface/Binding.h>

#include <DKFoundation/DKJSONCoding.h>

#include <GXGraphics/GXColor.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace facetry {

// "light" or "dark", as the window state keeps it.
FACETRY_KIT_EXPORT std::string_view rawValue(AppIconGridStyle style);
FACETRY_KIT_EXPORT std::optional<AppIconGridStyle> appIconGridStyle(std::string_view rawValue);

struct FACETRY_KIT_EXPORT AppIconGridToolbarItem {
    static constexpr double spacing = 2.0;
    static constexpr double horizontalPadding = 4.0;
    static constexpr double toggleSide = 28.0;
    static constexpr double dividerHeight = 20.0;
    static constexpr double menuHeight = 28.0;
    // The style pictures of the menu.
    static constexpr double pictureCornerRadius = 11.44;
    static constexpr double pictureGridOpacity = 0.5;
    static constexpr double pictureVibrancy = 0.5;
    static constexpr double pictureAccentFraction = 0.33;

    dk::Binding<bool> showGrid;
    dk::Binding<AppIconGridStyle> gridStyle;

    // Light, then dark.
    static const std::vector<AppIconGridStyle>& allStyles();
    // The menu's text for a style: "Light" or "Dark".
    static std::string title(AppIconGridStyle style);

    void toggle() const { showGrid.setValue(!showGrid.value()); }
    // The divider separates toggle and menu only while the toggle shows no disc.
    double dividerOpacity() const { return showGrid.value() ? 0.0 : 1.0; }
    // The menu's selection: choosing another style shows the grid; choosing the
    // current one again changes nothing.
    dk::Binding<AppIconGridStyle> styleSelection() const;

    // What a style picture is drawn with: the grid in white for the light
    // style and black for the dark one, over white mixed a third of the way
    // towards the opaque accent colour in a perceptual space.
    static GXColor pictureGridColor(AppIconGridStyle style);
    static GXColor pictureBackground(const GXColor& accent);
};

// Mixes two colours by `fraction` in OKLab, a space in which equal steps look
// equal; the result is opaque sRGB. 0 gives `from`, 1 gives `to`.
FACETRY_KIT_EXPORT GXColor perceptualMix(const GXColor& from, const GXColor& to, double fraction);

} // namespace facetry

// The window state keeps a style as its raw value; any other text does not decode.
template <>
struct FACETRY_KIT_EXPORT dk::JSONCoding<facetry::AppIconGridStyle> {
    static facetry::AppIconGridStyle decode(const Decoder& decoder);
    static void encode(const facetry::AppIconGridStyle& style, Encoder& encoder);
};
