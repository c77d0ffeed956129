/*
 * Supplies what an asset well draws and applies a file dropped on it. The thumbnail follows the
 * bound name through the composition to the asset, while the tint comes from the optional fill
 * binding. A drop renames matching layers, stores the file and then updates the name binding, in
 * that order. Automatic gradients get their second color from contrastingOverlay.
 */
#include <FacetryKit/AssetView.h>

#include <FacetryModel/SpecializationSlot.h>

#include <GXGraphics/GXColorSpace.h>

namespace facetry {

namespace {
// From this width upward corners are 12 instead of 4 and checkerboard squares 12 instead of 6.
constexpr double largeCanvasWidth = 100.0;
} // namespace

IconFill contrastingOverlay(const IconColor& color) {
    const auto p3 = color.gxColor().convertedTo(GXColorSpace::displayP3());
    // A color that cannot be converted still yields a gradient, with the same color at both ends.
    if (!p3) return IconFill(IconFill::Kind::linearGradient, color, color, IconFill::Orientation());
    const auto c = p3->components();
    const double red = c[0], green = c[1], blue = c[2], alpha = p3->alpha();
    const double level = 0.2126 * red + 0.7152 * green + 0.0722 * blue;
    const double lighten = level <= 0.25 ? 0.2 : level <= 0.5 ? 0.25 : 0.3;
    // Pushes each component 20% further from the weighted brightness, then lightens it toward 1,
    // or scales it by 0.9 when the color is already bright. Gray has nothing to saturate: 0.2
    // becomes 0.2 + 0.2 * 0.8 = 0.36, and 0.8 becomes 0.72.
    const auto shifted = [&](double component) {
        const double saturated = component + 0.2 * (component - level);
        return level > 0.75 ? 0.9 * saturated : saturated + lighten * (1 - saturated);
    };
    const auto primary = IconColor::displayP3(shifted(red), shifted(green), shifted(blue), alpha);
    const IconFill::Orientation orientation = level <= 0.75 ? IconFill::Orientation({0.5, 0}, {0.5, 0.7})
                                                            : IconFill::Orientation({0.5, 1}, {0.5, 0.3});
    return IconFill(IconFill::Kind::linearGradient, primary, color, orientation);
}

AssetView::AssetView(std::shared_ptr<IconComposition> composition, Layers layers,
                     dk::Binding<std::optional<AssetName>> nameBinding,
                     std::optional<dk::Binding<IconFill>> fillBinding,
                     std::optional<Localization::LanguageID> languageID, Metrics metrics)
    : composition_(std::move(composition)), layers_(std::move(layers)), nameBinding_(std::move(nameBinding)),
      fillBinding_(std::move(fillBinding)), languageID_(std::move(languageID)), metrics_(metrics) {}

double AssetView::cornerRadius() const { return metrics_.canvasSize.width >= largeCanvasWidth ? 12.0 : 4.0; }

Checkerboard AssetView::checkerboard(bool darkAppearance) const {
    Checkerboard board;
    board.squareSize = metrics_.canvasSize.width >= largeCanvasWidth ? 12.0 : 6.0;
    if (darkAppearance) {
        board.squareStrength = 0.025;
        board.backgroundStrength = 0.065;
    } else {
        board.squareStrength = 0.8;
        board.backgroundStrength = 0.5;
    }
    return board;
}

std::optional<AssetView::Thumbnail> AssetView::thumbnail(double displayScale) const {
    const auto name = nameBinding_.value();
    if (!name) return std::nullopt;
    const auto asset = composition_->asset(*name);
    if (!asset) return std::nullopt;
    const auto context =
        AssetFile::ResolutionContext::forAssetName(*name, composition_->assumedSVGColorSpace(), false, languageID_);
    // The inset is taken off both sides, so a canvas of 100 with an inset of 10 leaves 80.
    const GXSize size(metrics_.canvasSize.width - 2 * metrics_.canvasInset,
                      metrics_.canvasSize.height - 2 * metrics_.canvasInset);
    auto image = asset->gxThumbnail({size, displayScale, std::nullopt, context});
    if (!image) return std::nullopt;
    const auto alignment = asset->alignmentBounds(context);
    const auto imageSize = asset->imageSize(context);
    // The image size is a divisor below, so an empty image gives no thumbnail.
    if (!alignment || !imageSize || imageSize->width <= 0 || imageSize->height <= 0) return std::nullopt;
    // The last size is the alignment area scaled to the thumbnail: 512 of an image 1024 wide,
    // drawn at 80, is 40.
    return Thumbnail{std::move(*image), size,
                     GXSize(size.width * alignment->size.width / imageSize->width,
                            size.height * alignment->size.height / imageSize->height)};
}

AssetView::Tint AssetView::tint() const {
    Tint tint;
    // Without a fill binding the caller gets a default Tint, as it does for the fill kinds that
    // reach the default case.
    if (!fillBinding_) return tint;
    const IconFill fill = fillBinding_->value();
    switch (fill.kind) {
    case IconFill::Kind::solid:
        tint.kind = Tint::Kind::solid;
        tint.startColor = tint.endColor = fill.primaryColor;
        break;
    case IconFill::Kind::linearGradient:
        tint.kind = Tint::Kind::linearGradient;
        tint.startColor = fill.primaryColor;
        tint.endColor = fill.secondaryColor;
        break;
    case IconFill::Kind::automaticGradient:
        tint.kind = Tint::Kind::linearGradient;
        tint.startColor = contrastingOverlay(fill.primaryColor).primaryColor;
        tint.endColor = fill.primaryColor;
        break;
    default: return tint;
    }
    tint.start = fill.orientation.start;
    tint.stop = fill.orientation.stop;
    return tint;
}

void AssetView::replaceAsset(const AssetName& name, const AssetFile& file) const {
    // Only a layer still named after its base image follows the new file; a layer named otherwise
    // keeps its name. This runs before the name binding is written, because the comparison needs
    // the image name from before the replacement.
    for (const auto& layer : layers_) {
        const auto layerName = layer->name();
        const auto baseImage = layer->imageName().effectiveSpecialization(SpecializationSlot::base()).value;
        if (layerName && baseImage && baseImage->displayName() == *layerName) layer->setName(name.displayName());
    }
    auto store = composition_->assetStore();
    // The change is made on a copy, so it takes effect only through setAssetStore. The binding
    // comes last so that whoever reacts to the new name can already find its asset in the store.
    store.set(name, file);
    composition_->setAssetStore(std::move(store));
    nameBinding_.setValue(name);
}

void AssetView::dropped(const std::vector<IncomingImageAsset>& assets) const {
    // An empty drop changes nothing, and of several assets only the first is used.
    if (assets.empty()) return;
    replaceAsset(assets.front().assetName(), assets.front().assetFile);
}

// Gives an automatic gradient its explicit linear form; other kinds come back unchanged.
IconFill automaticGradientResolved(const IconFill& fill) {
    return fill.kind == IconFill::Kind::automaticGradient ? contrastingOverlay(fill.primaryColor) : fill;
}

} // namespace facetry
