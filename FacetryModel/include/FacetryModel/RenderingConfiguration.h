#pragma once

// How one view of a document is drawn: the user's requests (platform,
// rendition, localisation, preview size, background, tint, switches) stored as
// given, and the platform, rendition and slot that the document's supported
// platforms allow, derived on every read.

#include <FacetryModel/FacetryModelExport.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include <DKFoundation/BuildingBlocks.h>
#include <FacetryModel/AssetFile.h>
#include <FacetryModel/GeometryResolutionContext.h>
#include <FacetryModel/IconColor.h>
#include <FacetryModel/Localization.h>
#include <FacetryModel/Platform.h>
#include <FacetryModel/RasterSize.h>
#include <FacetryModel/Rendition.h>
#include <FacetryModel/SpecializationSlot.h>
#include <FacetryModel/SupportedPlatforms.h>
#include <GXGraphics/GXColor.h>
#include <GXGraphics/GXGradient.h>

namespace facetry {

struct FACETRY_MODEL_EXPORT RenderingConfiguration : dk::WithDerivedCopiable<RenderingConfiguration> {
    // The four renditions of the tinted appearance as the inspector offers them.
    class InspectedTintMode {
    public:
        enum Case : std::uint8_t { lightTint, darkTint, lightClear, darkClear };

        constexpr InspectedTintMode(Case value) : value_(value) {}
        constexpr operator Case() const { return value_; }
        InspectedTintMode id() const { return *this; }

        static const std::vector<InspectedTintMode>& allCases();
        // For menus: the clear pair, then the tinted pair.
        static const std::vector<InspectedTintMode>& displayOrdered();

        std::string_view displayName() const;
        bool isLight() const { return value_ == lightTint || value_ == lightClear; }
        bool isTinted() const { return value_ == lightTint || value_ == darkTint; }
        bool isClear() const { return value_ == lightClear || value_ == darkClear; }
        Rendition rendition() const { return static_cast<Rendition::Case>(value_ + 2); }

    private:
        Case value_;
    };

    // What is drawn behind the icon: a colour, or an image asset.
    struct Background {
        struct Bitmap {
            NamedAssetFile namedImageAsset;

            static constexpr double thumbnailDimension = 72;
            static constexpr GXSize thumbnailSize() { return {thumbnailDimension, thumbnailDimension}; }

            // The image drawn behind the icon: assets narrower than 6144 pixels
            // are scaled so their larger side is 6144; wider ones are taken at
            // their own size over black. None when the asset cannot be read.
            std::optional<GXImage> gxImage() const;
            // The picture fitted into thumbnailSize() at `scale` pixels per point,
            // taken from at most its central 3000 x 3000 pixels; none when the asset
            // cannot be read. Cached in the asset file; any thread.
            std::optional<GXImage> thumbnail(double scale) const;

            bool operator==(const Bitmap&) const = default;
        };

        struct ResolvedBitmap {
            Bitmap bitmap;
            GXImage image;
        };
        // What is drawn: the colour, or a bitmap with its image.
        using Resolved = std::variant<IconColor, ResolvedBitmap>;

        bool preferBitmap = false;
        IconColor color;
        std::optional<Bitmap> bitmap;

        // The bitmap when it is preferred, present and readable; else the colour.
        Resolved resolved() const;
        std::optional<GXImage> bitmapToUse() const;
        // Black behind a bitmap, else the background colour itself.
        IconColor backstopColor() const;

        // No bitmap, over white mixed with black by 0.6.
        static const Background& initial();

        bool operator==(const Background&) const = default;
    };

    Platform unvalidatedPlatform;
    Localization localization;
    bool shouldApplyPreRidgemoorEffects;
    double lightAngle;
    bool globalEffectsEnabled;
    bool drawMitigatedVersion;
    RasterSize previewSize;
    double tintSpectrumPosition = 0.75;
    double tintAlpha = 0.625;
    InspectedTintMode lastTintMode = InspectedTintMode::lightClear;
    Rendition unvalidatedRendition;
    Background background;
    SupportedPlatforms supportedPlatforms;

    RenderingConfiguration(Platform platform, SupportedPlatforms supportedPlatforms, Rendition rendition,
                           Localization localization, RasterSize previewSize, Background background,
                           bool shouldApplyPreRidgemoorEffects, double lightAngle, bool globalEffectsEnabled,
                           bool drawMitigatedVersion);

    // The span of tintAlpha that tintStrength maps onto 0...1.
    static constexpr double tintLogicalAlphaLowerBound = 0.25;
    static constexpr double tintLogicalAlphaUpperBound = 1.0;
    // Seven colours; the last repeats the first so the spectrum closes into a ring.
    static std::vector<GXColor> tintLogicalSpectrumColors();
    static const GXGradient& tintLogicalSpectrum();

    GXSize size() const { return previewSize.size; }
    std::int64_t scale() const { return previewSize.scale; }
    GXSize pixelSize() const { return previewSize.pixelSize(); }

    // tintAlpha on a 0...1 scale; neither direction clamps.
    double tintStrength() const;
    void setTintStrength(double strength);

    // Derived on every read, in this order: platform, rendition, slot.
    std::optional<Platform> validPlatform() const;
    Platform platform() const;
    ConstrainedPlatform constrainedPlatform() const;
    Rendition validatedRendition() const;
    SpecializationSlot validatedSpecializationSlot() const;
    SpecializationSlot unvalidatedSpecializationSlot() const;
    GeometryResolutionContext geometryContext() const;

    Appearance inspectedValidatedAppearance() const;
    void setInspectedValidatedAppearance(Appearance appearance);
    Rendition inspectedValidatedRendition() const { return validatedRendition(); }
    void setInspectedValidatedRendition(Rendition rendition);
    std::optional<InspectedTintMode> inspectedValidatedTintMode() const;
    void setInspectedValidatedTintMode(std::optional<InspectedTintMode> mode);

    bool operator==(const RenderingConfiguration&) const = default;
};

} // namespace facetry
