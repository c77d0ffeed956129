#pragma once

// The strip of small previews under the canvas, without widgets: one tile per
// platform the document can be previewed on and one per appearance the current
// platform allows, each previewing the icon in its own configuration, and the
// tinted tile's popover of tint options. The bar keeps no document data: every
// change goes to the window's rendering configuration through its binding; it
// keeps only which tile the pointer is over, whether the popover is open and
// the rendition last reached for each appearance while it was.

#include <FacetryKit/FacetryKitExport.h>

#include <FacetryModel/IconComposition.h>
#include <FacetryModel/RasterSize.h>
#include <FacetryModel/RenderingConfiguration.h>
#include <FacetryModel/Rendition.h>

#include <DKInterface/Binding.h>

#include <GXGraphics/GXColor.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace facetry {

// Whether the rendition is one of the two tints. Setting it to what it reads
// changes nothing; otherwise a colour or clear rendition becomes the tint of
// its lightness, and a tint becomes the clear rendition of its lightness.
FACETRY_KIT_EXPORT bool isTinted(Rendition rendition);
FACETRY_KIT_EXPORT void setIsTinted(Rendition& rendition, bool tinted);
// The tint of the rendition's lightness.
FACETRY_KIT_EXPORT Rendition tintVariant(Rendition rendition);
// The appearance a rendition is remembered under: light colour is light, dark
// colour is dark, the tints and clears are tinted.
FACETRY_KIT_EXPORT Appearance rememberedAppearance(Rendition rendition);

class FACETRY_KIT_EXPORT RenditionBar {
public:
    static constexpr double horizontalPadding = 24.0;
    // The least room between the platform tiles and the appearance tiles.
    static constexpr double platformsToAppearancesSpacing = 40.0;
    // Titles may be this much wider than their tile on each side without taking room.
    static constexpr double titleOverhang = 100.0;
    // The pointer is over a tile within this distance above or below it.
    static constexpr double hoverOutset = 20.0;
    static constexpr const char* optionsTitle = "Options…";
    // The tinted options popover.
    static constexpr double popoverRowSpacing = 12.0;
    static constexpr double popoverMinimumWidth = 280.0;
    static constexpr double popoverLabelSpacing = 24.0;

    RenditionBar(std::shared_ptr<IconComposition> composition, RasterSize previousExplicitPreviewSize,
                 dk::Binding<RenderingConfiguration> renderingConfiguration, double iconPadding = 8.0,
                 double iconSize = 32.0);

    double iconPadding() const { return iconPadding_; }
    double iconSize() const { return iconSize_; }
    double tileSide() const { return iconSize_ + 2 * iconPadding_; }

    // Contents, derived on every reading from the configuration and the document.
    // The nearest valid platform of the configuration's request, else Pocketa.
    Platform currentPlatform() const;
    // The concrete appearances the current platform allows.
    std::vector<Appearance> appearances() const;
    // The document's selectable platforms in platform order.
    std::vector<Platform> platforms() const;
    // A row of one tile is no choice: it is not shown.
    bool showsPlatformTiles() const { return platforms().size() >= 2; }
    bool showsAppearanceTiles() const { return appearances().size() >= 2; }

    // Platform tiles.
    RenderingConfiguration platformTileConfiguration(Platform platform, double displayScale) const;
    std::string platformTitle(Platform platform) const;
    double platformTitleOpacity(Platform platform) const;
    // The platform, then the rendition it allows, then its valid size nearest the last one chosen.
    void clickPlatformTile(Platform platform);
    void clickPlatformTitle(Platform platform);
    void platformHoverChanged(Platform platform, bool inside);
    const std::optional<Platform>& platformHoverTarget() const { return platformHoverTarget_; }

    // Appearance tiles.
    Rendition tileRendition(Appearance appearance) const;
    // The tinted tile offers the options while the pointer is over it and a
    // tint or clear rendition is shown.
    bool isInOptionsState(Appearance appearance) const;
    RenderingConfiguration appearanceTileConfiguration(Appearance appearance, double displayScale) const;
    std::string appearanceTitle(Appearance appearance) const;
    double appearanceTitleOpacity(Appearance appearance) const;
    void clickAppearanceTile(Appearance appearance);
    void clickAppearanceTitle(Appearance appearance);
    void appearanceHoverChanged(Appearance appearance, bool inside);
    const std::optional<Rendition>& renditionHoverTarget() const { return renditionHoverTarget_; }

    // The tinted options popover.
    bool showsTintedOptionsPopover() const { return showTintedOptionsPopover_; }
    void setShowsTintedOptionsPopover(bool shows);
    // The popover's bindings write through the bar, which must outlive them.
    dk::Binding<bool> isLight();
    dk::Binding<bool> isTintedRendition();
    // The position on the spectrum and the strength (1 - tint strength), while a
    // tint is shown; none otherwise. Writing stores the value, then moves the
    // rendition to the tint of its lightness.
    dk::Binding<std::optional<double>> spectrumPosition();
    dk::Binding<std::optional<double>> strength();
    // The sliders' gradients, evenly spaced.
    static std::vector<GXColor> spectrumGradient();
    std::vector<GXColor> strengthGradient() const;

    // Tells the bar that the window's configuration may have changed, by any
    // means: while the popover is open each new rendition is remembered for its
    // appearance. The bar's own writes tell it themselves.
    void configurationChanged();
    const std::map<Appearance, Rendition>& recentRenditions() const { return recentRenditions_; }

    const dk::Binding<RenderingConfiguration>& renderingConfiguration() const { return configuration_; }
    const std::shared_ptr<IconComposition>& composition() const { return composition_; }

private:
    RenderingConfiguration configuration() const { return configuration_.value(); }
    void write(RenderingConfiguration configuration);
    // A tint slider over one value: read while a tint shows, none otherwise;
    // writing stores the value, then moves the rendition to its tint.
    dk::Binding<std::optional<double>> tintSlider(
        std::function<double(const RenderingConfiguration&)> read,
        std::function<void(RenderingConfiguration&, std::optional<double>)> store);
    // The window's configuration as a tile previews it.
    RenderingConfiguration previewConfiguration(RenderingConfiguration configuration, double displayScale) const;

    std::shared_ptr<IconComposition> composition_;
    RasterSize previousExplicitPreviewSize_;
    dk::Binding<RenderingConfiguration> configuration_;
    double iconPadding_;
    double iconSize_;
    std::optional<Rendition> renditionHoverTarget_;
    std::optional<Platform> platformHoverTarget_;
    std::map<Appearance, Rendition> recentRenditions_;
    bool showTintedOptionsPopover_ = false;
    Rendition lastSeenRendition_;
};

// A colour moved towards white by `fraction`, component by component in sRGB;
// white when the colour cannot be matched to sRGB.
FACETRY_KIT_EXPORT GXColor mixedTowardWhite(const GXColor& color, double fraction);
// The colour of evenly spaced stops at a position from 0 to 1.
FACETRY_KIT_EXPORT GXColor evenlySpacedGradientColor(const std::vector<GXColor>& stops, double position);

} // namespace facetry
