/*
 * Works out whether a layer is drawn, which asset it shows and where that asset lands in chiclet
 * space. Placement starts from contentSize, measured for the base localisation and remembered per
 * layer; boundToChicletSpace combines it with the group's and the layer's positions, and the
 * frames and point conversions build on that. A missing image name, composition, file or size
 * leaves the geometry that depends on it empty.
 */
#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>
#include <FacetryModel/RenderingConfiguration.h>

namespace facetry {

using Layer = IconComposition::Layer;

// ---- Rendering queries -------------------------------------------------------------

bool Layer::isHiddenOrHasHiddenGroup(const SpecializationSlot& slot) const {
    auto owner = group();
    const bool groupHidden = owner && owner->isHidden().effectiveValue(slot);
    return groupHidden || isHidden_.effectiveValue(slot);
}

bool Layer::shouldParticipateInRendering(const SpecializationSlot& slot) const {
    // Hiding is checked first and wins over everything else. A glass layer that is not hidden
    // takes part even at opacity 0.
    if (isHiddenOrHasHiddenGroup(slot)) return false;
    // A NaN opacity compares unequal to 0 and so counts as visible.
    return opacity_.effectiveValue(slot) != 0.0 || isGlass_.effectiveValue(slot);
}

bool Layer::effectiveIsMirrorable(const SpecializationSlot& slot) const {
    auto owner = group();
    // The group's answer may itself come from the composition. It is only the fallback handed to
    // the layer's own setting, and is false without a group.
    const bool inherited = owner ? owner->effectiveIsMirrorable(slot) : false;
    return assetMirroring_.effectiveValue(slot).effectiveIsMirrorable(inherited);
}

// ---- Asset resolution ---------------------------------------------------------------

std::optional<Layer::NamedAssetReference> Layer::namedAsset(const SpecializationSlot& slot) const {
    auto name = imageName_.effectiveValue(slot);
    if (!name) return std::nullopt;
    auto composition = iconComposition();
    if (!composition) return std::nullopt;
    // Every layer asks this while the icon is drawn: neither the store nor the file is copied.
    const auto* file = composition->asset(*name);
    if (!file) return std::nullopt;
    // The composition travels with the reference so that the store behind the file stays alive as
    // long as the result does.
    return NamedAssetReference{std::move(*name), *file, std::move(composition)};
}

// Unlike namedAsset, this returns a bare pointer and drops its hold on the composition on return,
// so the caller must keep the composition alive while it uses the file.
const AssetFile* Layer::asset(const SpecializationSlot& slot) const {
    const auto name = imageName_.effectiveValue(slot);
    if (!name) return nullptr;
    const auto composition = iconComposition();
    return composition ? composition->asset(*name) : nullptr;
}

AssetFile::ResolutionContext Layer::assetResolutionContext(const SpecializationSlot& slot,
                                                           const Localization& localization) const {
    auto composition = iconComposition();
    const auto assumedSVGColorSpace = composition ? composition->assumedSVGColorSpace() : std::nullopt;

    bool mirror = false;
    // Mirroring needs both a mirrorable layer and a right-to-left localisation. A named language
    // is judged by its character direction: Arabic mirrors, English does not.
    if (effectiveIsMirrorable(slot)) {
        switch (localization.kind()) {
        case Localization::Kind::base:
        case Localization::Kind::leftToRight: mirror = false; break;
        case Localization::Kind::rightToLeft: mirror = true; break;
        case Localization::Kind::language:
            mirror = localization.languageID()->characterDirection() == LocaleLanguageDirection::rightToLeft;
            break;
        }
    }
    const auto name = imageName_.effectiveValue(slot);
    return AssetFile::ResolutionContext::forAssetName(name, assumedSVGColorSpace, mirror, localization.languageID());
}

AssetFile::ResolutionContext Layer::assetResolutionContext(const RenderingConfiguration& configuration) const {
    return assetResolutionContext(configuration.validatedSpecializationSlot(), configuration.localization);
}

AssetFile::ResolutionContext Layer::assetResolutionContext(const GeometryResolutionContext& geometryContext) const {
    return assetResolutionContext(geometryContext.slot, geometryContext.localization);
}

// ---- Geometry -----------------------------------------------------------------------

std::optional<GXSize> Layer::contentSize(const SpecializationSlot& slot) const {
    const auto name = imageName_.effectiveValue(slot);
    if (!name) return std::nullopt;
    const auto composition = iconComposition();
    if (!composition) return std::nullopt;
    return contentSize(*composition, *name);
}

// The memo holds a single result, keyed by store generation, image name and assumed colour space;
// a change in one of them leads to a new measurement. Slots that resolve to the same name share
// the result, while a layer asked in turn for two names measures each time.
std::optional<GXSize> Layer::contentSize(const IconComposition& composition, const AssetName& name) const {
    const auto generation = composition.assetStoreGeneration();
    const auto colorSpace = composition.assumedSVGColorSpace();
    {
        // The lock covers only the comparison and is released before the file is measured, so a
        // slow measurement does not block other readers. Two threads may then measure at once, and
        // the later one's result stays in the memo.
        std::lock_guard guard(contentSizeMemo_.lock);
        const auto& memo = contentSizeMemo_.memo;
        if (memo.assetStoreGeneration == generation && memo.imageName == name &&
            memo.assumedSVGColorSpace == colorSpace) {
            return memo.size;
        }
    }
    const auto* file = composition.asset(name);
    // A missing file is not remembered and is looked up again next time. A file that yields no
    // size is remembered, with an empty size.
    if (!file) return std::nullopt;
    // The base localisation is never mirrored and names no language.
    const auto size = file->imageSize(
        AssetFile::ResolutionContext::forAssetName(name, colorSpace, false, Localization::base().languageID()));
    std::lock_guard guard(contentSizeMemo_.lock);
    contentSizeMemo_.memo = {generation, name, colorSpace, size};
    return size;
}

std::optional<GXRect> Layer::contentBounds(const SpecializationSlot& slot) const {
    if (auto size = contentSize(slot)) return GXRect(GXPoint(0, 0), *size);
    return std::nullopt;
}

// The step written last acts on a point first. With centre 512, a group offset of 10, a group
// scale of 2 and an own offset of 5, x 0 becomes 5, then 10, then 20, then 532. The group's scale
// thus stretches the layer's offset but not the group's own. The layer's own scale is left out
// here and added by boundToChicletSpace.
GXAffineTransform Layer::transformFromFrameToChicletSpace(const GeometryResolutionContext& geometryContext) const {
    const double centre = geometryContext.platform == Platform::Wristal ? 544 : 512;
    const auto& slot = geometryContext.slot;
    auto owner = group();
    const Position groupPosition = owner ? owner->position().effectiveValue(slot) : Position::zero();
    const Position ownPosition = position_.effectiveValue(slot);
    return GXAffineTransform::identity()
        .translatedBy(centre, centre)
        .translatedBy(groupPosition.translationInPoints.dx, groupPosition.translationInPoints.dy)
        .scaledBy(groupPosition.scale, groupPosition.scale)
        .translatedBy(ownPosition.translationInPoints.dx, ownPosition.translationInPoints.dy);
}

GXAffineTransform Layer::transformFromChicletSpaceToFrame(const GeometryResolutionContext& geometryContext) const {
    return transformFromFrameToChicletSpace(geometryContext).inverted();
}

namespace {
// The content of the given size centred on the layer's position at its own scale.
GXAffineTransform boundToChicletSpace(const Layer& layer, const GeometryResolutionContext& geometryContext,
                                      GXSize size) {
    // Half the size is subtracted before scaling, so the content grows around its centre. With no
    // group, no offset, centre 512, width 100 and own scale 2, x 0 goes to -50, -100 and then 412,
    // while x 100 ends at 612.
    const double ownScale = layer.position().effectiveValue(geometryContext.slot).scale;
    return layer.transformFromFrameToChicletSpace(geometryContext)
        .scaledBy(ownScale, ownScale)
        .translatedBy(-(size.width * 0.5), -(size.height * 0.5));
}
} // namespace

std::optional<GXAffineTransform> Layer::transformFromBoundToChicletSpace(
    const GeometryResolutionContext& geometryContext) const {
    const auto size = contentSize(geometryContext.slot);
    if (!size) return std::nullopt;
    return boundToChicletSpace(*this, geometryContext, *size);
}

std::optional<GXAffineTransform> Layer::transformFromChicletSpaceToBounds(
    const GeometryResolutionContext& geometryContext) const {
    if (auto transform = transformFromBoundToChicletSpace(geometryContext)) return transform->inverted();
    return std::nullopt;
}

std::optional<GXRect> Layer::frame(const GeometryResolutionContext& geometryContext) const {
    // The content size is looked up once for both the placement and the bounds.
    const auto size = contentSize(geometryContext.slot);
    if (!size) return std::nullopt;
    return boundToChicletSpace(*this, geometryContext, *size).apply(GXRect(GXPoint(0, 0), *size));
}

namespace {
// Bounds in the asset's pixel space, measured for the context's own localisation,
// placed by the base-localisation content transform.
template <typename Measure>
std::optional<GXRect> placedAssetBounds(const Layer& layer, const GeometryResolutionContext& geometryContext,
                                        Measure measure) {
    const auto transform = layer.transformFromBoundToChicletSpace(geometryContext);
    // Held through the measurement below, as it keeps the composition, and with it the asset file,
    // alive.
    const auto named = layer.namedAsset(geometryContext.slot);
    if (!named) return std::nullopt;
    const auto bounds = measure(named->assetFile, layer.assetResolutionContext(geometryContext));
    // Either can be missing alone: the transform when the file has no size for the base
    // localisation, the bounds when the measurement finds none.
    if (!bounds || !transform) return std::nullopt;
    return transform->apply(*bounds);
}
} // namespace

std::optional<GXRect> Layer::visualFrame(const GeometryResolutionContext& geometryContext) const {
    return placedAssetBounds(*this, geometryContext, [](const AssetFile& file, const AssetFile::ResolutionContext& c) {
        return file.visualBounds(c);
    });
}

std::optional<GXRect> Layer::alignmentFrame(const GeometryResolutionContext& geometryContext) const {
    return placedAssetBounds(*this, geometryContext, [](const AssetFile& file, const AssetFile::ResolutionContext& c) {
        return file.alignmentBounds(c);
    });
}

std::optional<GXAffineTransform> Layer::transformFromLogicalToAssetSpace(
    const GeometryResolutionContext& geometryContext) const {
    const auto placed = frame(geometryContext);
    if (!placed) return std::nullopt;
    const GXRect frame = *placed;
    const auto named = namedAsset(geometryContext.slot);
    if (!named) return std::nullopt;
    // Measured for the context's own localisation, so the width may differ from the
    // base-localisation size that the frame was built from.
    const auto imageSize = named->assetFile.imageSize(assetResolutionContext(geometryContext));
    if (!imageSize) return std::nullopt;
    // A collapsed frame (a scale of 0) has no asset space to map into.
    if (!(frame.width() > 0)) return std::nullopt;
    // The test above is written as a negation so that a NaN width is turned away too, which leaves
    // a positive divisor. The widths alone give the scale for both axes. With a frame from x 412
    // to 612 and an image 100 wide the scale is 0.5, and x 512 becomes 100 after the shift and 50
    // after scaling.
    const double scale = imageSize->width / frame.width();
    return GXAffineTransform::identity().scaledBy(scale, scale).translatedBy(-frame.minX(), -frame.minY());
}

std::optional<GXAffineTransform> Layer::transformFromAssetToLogicalSpace(
    const GeometryResolutionContext& geometryContext) const {
    // Runs the same mapping backwards: in that example, asset x 50 returns to 512.
    if (auto transform = transformFromLogicalToAssetSpace(geometryContext)) return transform->inverted();
    return std::nullopt;
}

std::optional<GXPoint> Layer::chicletPoint(GXPoint boundsPoint,
                                           const GeometryResolutionContext& geometryContext) const {
    // Bounds points count from the corner of the content, not from its centre: for content 100
    // wide, x 50 is the middle and lands on the layer's position.
    if (auto transform = transformFromBoundToChicletSpace(geometryContext)) return transform->apply(boundsPoint);
    return std::nullopt;
}

std::optional<GXPoint> Layer::boundsPoint(GXPoint chicletPoint,
                                          const GeometryResolutionContext& geometryContext) const {
    // Undoes chicletPoint for the same context, so the middle of the layer in chiclet space gives
    // half the content size.
    if (auto transform = transformFromChicletSpaceToBounds(geometryContext)) return transform->apply(chicletPoint);
    return std::nullopt;
}

} // namespace facetry
