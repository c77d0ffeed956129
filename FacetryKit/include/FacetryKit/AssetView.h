#pragma once

// The square thumbnail of one image asset as the selected layers show it, and
// the drop target that replaces their asset: what it draws (its size class, the
// thumbnail, the tint of the layers' fill) and what a replacement does to the
// document. The widget draws from this.

#include <FacetryKit/FacetryKitExport.h>

#include <FacetryKit/Checkerboard.h>

#include <FacetryModel/AssetFile.h>
#include <FacetryModel/AssetName.h>
#include <FacetryModel/IconComposition.h>
#include <FacetryModel/IconCompositionLayer.h>
#include <FacetryModel/IconFill.h>
#include <FacetryModel/Localization.h>

#include <DKInterface/Binding.h>

#include <GXGraphics/GXImage.h>

#include <memory>
#include <optional>
#include <vector>

namespace facetry {

// The fill an automatic gradient is drawn as: a linear gradient from a colour
// pushed away from its grey level and lightened (darkened for light colours)
// to the colour itself.
FACETRY_KIT_EXPORT IconFill contrastingOverlay(const IconColor& color);
// An automatic gradient as the linear gradient it is drawn as; any other fill as itself.
FACETRY_KIT_EXPORT IconFill automaticGradientResolved(const IconFill& fill);

class FACETRY_KIT_EXPORT AssetView {
public:
    struct Metrics {
        GXSize canvasSize;
        double canvasInset = 0;
    };

    struct Thumbnail {
        GXImage image;
        // The area the image is drawn into: the canvas less the inset.
        GXSize thumbnailSize;
        // The part of that area the asset's alignment bounds take.
        GXSize alignmentSize;
    };

    // How the layers' fill tints the image.
    struct Tint {
        enum class Kind { none, solid, linearGradient };
        Kind kind = Kind::none;
        IconColor startColor = IconColor::white();
        IconColor endColor = IconColor::white();
        GXPoint start;
        GXPoint stop;
    };

    using Layers = std::vector<std::shared_ptr<IconComposition::Layer>>;

    AssetView(std::shared_ptr<IconComposition> composition, Layers layers,
              dk::Binding<std::optional<AssetName>> nameBinding, std::optional<dk::Binding<IconFill>> fillBinding,
              std::optional<Localization::LanguageID> languageID, Metrics metrics);

    const Metrics& metrics() const { return metrics_; }
    // 12 points from a canvas 100 points wide up, 4 below.
    double cornerRadius() const;
    // The checkerboard under the image: squares of 12 or 6 points by the same
    // rule; light greys in the light appearance, dark ones in the dark.
    Checkerboard checkerboard(bool darkAppearance) const;

    // None whenever a piece is missing: no name, no such asset, no thumbnail,
    // no alignment bounds or image size.
    std::optional<Thumbnail> thumbnail(double displayScale) const;
    Tint tint() const;

    // Makes the layers show `file` under `name`: a layer named after its old
    // base asset takes the new asset's name; the file goes into the store under
    // `name` (replacing a file of exactly that name, keeping the old asset); the
    // name binding then points the layers at it.
    void replaceAsset(const AssetName& name, const AssetFile& file) const;
    // What a drop brought: only the first image is used; none changes nothing.
    void dropped(const std::vector<IncomingImageAsset>& assets) const;

private:
    std::shared_ptr<IconComposition> composition_;
    Layers layers_;
    dk::Binding<std::optional<AssetName>> nameBinding_;
    std::optional<dk::Binding<IconFill>> fillBinding_;
    std::optional<Localization::LanguageID> languageID_;
    Metrics metrics_;
};

} // namespace facetry
