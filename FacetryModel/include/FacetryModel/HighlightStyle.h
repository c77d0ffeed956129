#pragma once

// The colours and metrics with which the canvas outlines and tints the selected
// member, the layers of a selected group and the member under the pointer. All
// derive from the desktop's accent colour as it looks in the dark appearance.

#include <FacetryModel/FacetryModelExport.h>

#include <functional>
#include <optional>

#include <FacetryModel/IconColor.h>
#include <GXGraphics/GXColor.h>

namespace facetry {

class FACETRY_MODEL_EXPORT HighlightStyle {
public:
    enum Case { selected, layerInSelectedGroup, hovered };

    constexpr HighlightStyle(Case value) : value_(value) {}
    constexpr operator Case() const { return value_; }

    // Where the dark appearance's accent colour comes from: the desktop layer
    // installs its own; none restores the default, the system blue of the dark
    // appearance. A provider that gives none makes the base colour pink.
    using AccentColorProvider = std::function<std::optional<GXColor>()>;
    static void setDarkAccentColorProvider(AccentColorProvider provider);
    // The base colour, computed on every request.
    static IconColor accentColor();

    IconColor strokeColor() const;
    IconColor fillColor() const;
    double strokeThickness() const;
    double strokeGap() const { return 4; }

    static constexpr double groupSelectionRectCornerRadius = 48;
    static constexpr double groupSelectionRectOutset = 48;
    static constexpr bool drawGroupHighlightsInCanvas = true;

private:
    Case value_;
};

} // namespace facetry
