#pragma once

// A specialisable property restated as an array of per-slot entries in display order.

#include "catalog/CatalogRecords.h"

#include <FacetryModel/IconCompositionLayer.h>
#include <FacetryModel/SpecializableProperty.h>
#include <FacetryModel/SupportedPlatforms.h>

#include <algorithm>

namespace facetry::AssetCatalog {

// Every explicit specialisation in display order, preceded by the default value in the base
// slot unless an explicit base-slot value takes its place.
template <typename T>
PropertyArray<T> serializedSpecializations(const SpecializableProperty<T>& property) {
    auto specializations = property.specializations();
    std::stable_sort(specializations.begin(), specializations.end(), [](const auto& a, const auto& b) {
        return SpecializationSlot::compareDisplayOrder(a.slot, b.slot);
    });
    PropertyArray<T> entries;
    entries.reserve(specializations.size() + 1);
    if (!property.hasSpecializationExactly(SpecializationSlot::base())) {
        entries.emplace_back(property.defaultValue(), SpecializationSlot::base());
    }
    for (const auto& specialization : specializations) entries.emplace_back(specialization.value, specialization.slot);
    return entries;
}

// The same after converting every value, the default included.
template <typename T, typename Convert>
auto serializedSpecializations(const SpecializableProperty<T>& property, Convert&& convert) {
    return serializedSpecializations(
        property.map([&](const std::optional<SpecializationSlot>&, const T& value) { return convert(value); }));
}

// One entry per combination of the idioms and appearances either property specialises (base
// always among them); a slot whose hidden flag resolves to true has opacity 0.
PropertyArray<double> serializedOpacity(const SpecializableProperty<double>& opacity,
                                        const SpecializableProperty<bool>& isHidden);

// The layer's frame for no platform and for each platform, in the base appearance and every
// appearance that the layer's or its group's position specialises; combinations in which the
// layer has no content are left out.
PropertyArray<IconComponentFrame> serializedFrames(const IconComposition::Layer& layer);

// 1024 x 1024 by default and each platform's own extended canvas where it differs; the same
// whichever platform is exported.
PropertyArray<IconComponentSize> serializedCanvasSize(const SupportedPlatforms& supportedPlatforms);

// An enabled blur's strength, else 0.
double catalogMaterialStrength(const IconBlurMaterial& material);
// An enabled translucency's value, else 0.
std::optional<double> catalogTranslucency(const IconTranslucency& translucency);

} // namespace facetry::AssetCatalog
