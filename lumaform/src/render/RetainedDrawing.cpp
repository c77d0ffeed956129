/*
 * Decides how much of the last drawing the next one can reuse. The base must match first; then the
 * layers are compared from the start of the list, and the picture shown before is offered only
 * when its whole list matches. These answers rest on base, layers and pictures describing the same
 * drawing.
 */
#include "render/RetainedDrawing.h"

#include <algorithm>

namespace lmf {

namespace {

bool sameElement(const Icon::Element& a, const Icon::Element& b) {
    return identicalContents(a.contents, b.contents) && a.bounds == b.bounds && a.fill == b.fill &&
           a.opacity == b.opacity && a.blendMode == b.blendMode && a.participatesInGlass == b.participatesInGlass &&
           a.appearance == b.appearance;
}

} // namespace

bool drawsTheSame(const Icon::Layer& a, const Icon::Layer& b) {
    // Comparing with both ends given makes lists of different lengths unequal.
    return a.opacity == b.opacity && a.blendMode == b.blendMode && a.material == b.material &&
           a.performsLightingByElement == b.performsLightingByElement && a.appearance == b.appearance &&
           std::equal(a.elements.begin(), a.elements.end(), b.elements.begin(), b.elements.end(), sameElement);
}

std::optional<std::size_t> RetainedIconDrawing::keptLayers(const DrawingBase& drawingBase,
                                                           const std::vector<Icon::Layer>& drawn) const {
    // A complete drawing leaves one picture more than it has layers; with another count, pictures
    // and layers cannot be paired.
    if (!base || !layers || !(*base == drawingBase) || pictures.size() != layers->size() + 1) return std::nullopt;
    const std::vector<Icon::Layer>& last = *layers;
    std::size_t kept = 0;
    while (kept < drawn.size() && kept < last.size() && drawsTheSame(drawn[kept], last[kept])) ++kept;
    // Layers A, B, C followed by A, X, C give 1, and picture 1 is the one before X. A result of 0
    // still offers picture 0, unlike nullopt.
    return kept;
}

std::optional<GXImage> RetainedIconDrawing::shownBeforeOf(const DrawingBase& drawingBase,
                                                          const std::vector<Icon::Layer>& drawn) const {
    if (!shownBefore || !(shownBefore->base == drawingBase) ||
        !std::equal(drawn.begin(), drawn.end(), shownBefore->layers->begin(), shownBefore->layers->end(), drawsTheSame))
        return std::nullopt;
    return shownBefore->picture;
}

// Has to run before base, layers and pictures are replaced, as it takes the outgoing picture from
// them.
void RetainedIconDrawing::keepShownPicture() {
    // Given again last, the picture shown before stays the one shown before the next.
    if (!showsShownBefore && base && layers && pictures.size() == layers->size() + 1)
        shownBefore = Shown{*base, layers, pictures.last()};
    showsShownBefore = false;
}

void RetainedIconDrawing::forget() {
    shownBefore.reset();
    showsShownBefore = false;
    base.reset();
    plate.reset();
    layers.reset();
    pictures.clear();
    layerPixels.clear();
}

} // namespace lmf
