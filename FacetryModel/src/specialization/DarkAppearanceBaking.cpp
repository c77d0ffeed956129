// Writes into a document the dark look that a renderer would otherwise derive
// by itself, for one platform: the background's light, dark and tinted fills
// and, over an adapting background, every layer's dark fill, with near-white
// artwork recoloured so that it keeps its contrast against the dark plate.

#include <algorithm>
#include <unordered_map>

#include <FacetryModel/IconComposition.h>
#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>
#include <FacetryModel/SVGArtworkColors.h>

namespace facetry {

namespace {

// Below this average lightness the light background is too dark to lend its
// colours to near-white artwork.
constexpr double backgroundLightnessMinimum = 0.2;

// One observable, undoable write of one fill entry, made even when the value
// does not change.
template <typename Member>
void writeFillEntry(Member& member, const SpecializationSlot& slot, const IconFill& value) {
    member.modifyFill([&](SpecializableProperty<IconFill>& fill) { fill.setExplicitValue(value, slot); });
}

// Whether the layer shows SVG artwork in the slot whose colours are all near-white.
bool showsNearWhiteArtwork(const IconComposition::Layer& layer, const SpecializationSlot& slot) {
    const auto named = layer.namedAsset(slot);
    if (!named) return false;
    const auto document = parsedSVGDocument(named->assetFile, layer.assetResolutionContext(slot, Localization::base()));
    return document && svgDocumentHasOnlyNearWhiteColors(document.get());
}

} // namespace

void IconComposition::bakeAutoAdaptedDarkAppearance(Platform platform) {
    const auto appearances = platform.concreteValidAppearances();
    if (std::find(appearances.begin(), appearances.end(), Appearance(Appearance::dark)) == appearances.end()) return;

    const Idiom idiom = platform.idiomIgnoringSupportedPlatforms();
    const SpecializationSlot lightSlot(idiom, Appearance::light);
    const SpecializationSlot darkSlot(idiom, Appearance::dark);
    const SpecializationSlot tintedSlot(idiom, Appearance::tinted);

    // Everything is read before anything is written, so the order of the writes
    // cannot change the values written.
    const ResolvedFill lightBackground = resolvedFill(lightSlot);
    const ResolvedFill darkBackground = resolvedFill(darkSlot);
    std::unordered_map<const Layer*, std::optional<ResolvedFill>> darkFills;
    for (const auto& group : groups()) {
        for (const auto& layer : group->layers()) darkFills[layer.get()] = layer->resolvedDarkFill(lightSlot, darkSlot);
    }
    const bool backgroundAdapts = shouldAutoAdaptAppearance(darkSlot) && !lightBackground.isFullyTransparent();

    if (backgroundAdapts) {
        writeFillEntry(*this, darkSlot, Fill::systemDark());
        const bool recolours = lightBackground.averageLightness() >= backgroundLightnessMinimum;
        for (const auto& group : groups()) {
            const bool groupAdapts = group->shouldAutoAdaptAppearance(darkSlot);
            for (const auto& layer : group->layers()) {
                const std::optional<ResolvedFill>& darkFill = darkFills[layer.get()];
                const Fill stated = darkFill ? darkFill->fill() : Fill::none();
                const bool layerAdapts = groupAdapts && layer->shouldAutoAdaptAppearance(darkSlot);
                writeFillEntry(*layer, darkSlot, stated);
                if (!layerAdapts || !recolours) continue;
                std::optional<ResolvedFill> adapted;
                if (darkFill) {
                    adapted = darkFill->adaptedToDarkBackground(lightBackground);
                } else if (showsNearWhiteArtwork(*layer, darkSlot)) {
                    adapted = lightBackground;
                }
                writeFillEntry(*layer, darkSlot, adapted ? adapted->fill() : Fill::none());
            }
        }
    } else {
        writeFillEntry(*this, darkSlot, darkBackground.fill());
    }
    // The tinted entry holds the light look, not the mono one.
    writeFillEntry(*this, lightSlot, lightBackground.fill());
    writeFillEntry(*this, tintedSlot, lightBackground.fill());
}

} // namespace facetry
