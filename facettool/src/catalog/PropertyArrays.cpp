/*
 * Restates model properties as per-slot arrays where a plain copy of the explicit specialisations
 * would not do: opacity combined with visibility, frames that depend on the platform, and canvas
 * sizes taken from the platforms. Opacity and frames first collect the idioms or appearances in
 * play, then form combinations, sort them in display order and resolve a value for each. The two
 * small converters at the end reduce switchable effects to one number.
 */
#include "catalog/PropertyArrays.h"

#include <FacetryModel/GeometryResolutionContext.h>
#include <FacetryModel/IconComposition.h>
#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/Platform.h>

namespace facetry::AssetCatalog {

namespace {

template <typename Axis>
void appendOnce(std::vector<Axis>& list, Axis value) {
    // Keeps the list free of duplicates, so the combinations built from it hold each slot once.
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

template <typename T>
void appendSpecializedIdioms(std::vector<Idiom>& idioms, const SpecializableProperty<T>& property) {
    for (const auto& entry : property.specializations()) appendOnce(idioms, entry.slot.idiom);
}

template <typename T>
void appendSpecializedAppearances(std::vector<Appearance>& appearances, const SpecializableProperty<T>& property) {
    for (const auto& entry : property.specializations()) appendOnce(appearances, entry.slot.appearance);
}

void sortByDisplayOrder(std::vector<SpecializationSlot>& slots) {
    // An unstable sort is enough here, because the slots passed in are all distinct.
    std::sort(slots.begin(), slots.end(), SpecializationSlot::compareDisplayOrder);
}

} // namespace

PropertyArray<double> serializedOpacity(const SpecializableProperty<double>& opacity,
                                        const SpecializableProperty<bool>& isHidden) {
    std::vector<Idiom> idioms{Idiom::base};
    appendSpecializedIdioms(idioms, opacity);
    appendSpecializedIdioms(idioms, isHidden);
    std::vector<Appearance> appearances{Appearance::base};
    appendSpecializedAppearances(appearances, opacity);
    appendSpecializedAppearances(appearances, isHidden);

    std::vector<SpecializationSlot> slots;
    for (Idiom idiom : idioms) {
        // The full cross product is needed because the two properties may vary along different
        // axes. With opacity specialised only for dark and isHidden only for square, the idioms
        // are base and square and the appearances base and dark, giving four slots, among them
        // square with dark, which neither property names.
        for (Appearance appearance : appearances) slots.emplace_back(idiom, appearance);
    }
    sortByDisplayOrder(slots);

    PropertyArray<double> entries;
    entries.reserve(slots.size());
    for (const auto& slot : slots) {
        // Both values are resolved for the same slot, so a slot that neither property sets
        // explicitly still gets a value.
        const bool hidden = isHidden.effectiveSpecialization(slot).value;
        entries.emplace_back(hidden ? 0.0 : opacity.effectiveSpecialization(slot).value, slot);
    }
    return entries;
}

PropertyArray<IconComponentFrame> serializedFrames(const IconComposition::Layer& layer) {
    std::vector<Appearance> appearances{Appearance::base};
    appendSpecializedAppearances(appearances, layer.position());
    // The group's position counts too, since the layer's frame may change with an appearance that
    // only the group specialises.
    if (auto group = layer.group()) appendSpecializedAppearances(appearances, group->position());

    struct Combination {
        SpecializationSlot slot;
        Platform platform;
    };
    std::vector<Combination> combinations;
    // The empty first element stands for no platform and yields the base idiom's entries.
    std::vector<std::optional<Platform>> platforms{std::nullopt};
    for (Platform platform : Platform::allCases()) platforms.emplace_back(platform);
    for (const auto& platform : platforms) {
        const Idiom idiom = platform ? platform->idiomIgnoringSupportedPlatforms() : Idiom(Idiom::base);
        for (Appearance appearance : appearances) {
            // The lookup needs a platform even for the base idiom, and Pocketa fills that place.
            combinations.push_back({SpecializationSlot(idiom, appearance), platform.value_or(Platform::Pocketa)});
        }
    }
    std::stable_sort(combinations.begin(), combinations.end(), [](const Combination& a, const Combination& b) {
        return SpecializationSlot::compareDisplayOrder(a.slot, b.slot);
    });

    PropertyArray<IconComponentFrame> entries;
    for (const auto& combination : combinations) {
        const auto frame =
            layer.frame(GeometryResolutionContext::logicalGeometryLookup(combination.slot, combination.platform));
        // A combination without a frame is skipped, so the array can have gaps, even at the base
        // slot.
        if (!frame) continue;
        entries.emplace_back(IconComponentFrame{frame->origin.x, frame->origin.y, frame->size.width,
                                                frame->size.height},
                             combination.slot);
    }
    return entries;
}

PropertyArray<IconComponentSize> serializedCanvasSize(const SupportedPlatforms& supportedPlatforms) {
    const GXSize logical = Idiom::logicalCanvasSize();
    SpecializableProperty<IconComponentSize> size(IconComponentSize{logical.width, logical.height});
    for (Platform platform : Platform::platformsWithCustomCanvasas()) {
        const GXSize extended = platform.extendedCanvasSize();
        // Only the base appearance is set, as the canvas does not vary by appearance. The logical
        // size remains the default for idioms without an entry.
        size.setExplicitValue(IconComponentSize{extended.width, extended.height},
                              SpecializationSlot(platform.idiom(supportedPlatforms), Appearance::base));
    }
    return serializedSpecializations(size);
}

double catalogMaterialStrength(const IconBlurMaterial& material) {
    // A disabled blur keeps its entry with strength 0: a stored strength of 0.7 is written as 0
    // while enabled is false.
    return material.enabled ? material.explicitStrength : 0.0;
}

std::optional<double> catalogTranslucency(const IconTranslucency& translucency) {
    // Disabled gives the number 0 and not an empty optional, which would be written as null.
    return translucency.enabled ? translucency.value : 0.0;
}

} // namespace facetry::AssetCatalog
