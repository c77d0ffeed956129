#pragma once

// Whether a member shows values authored for the rendered appearance, or values
// authored for another one (light, or none at all) that the renderer may adapt by
// itself. A value authored without an appearance counts as authored for light.

#include <optional>

#include <FacetryModel/IconComposition.h>
#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>
#include <FacetryModel/SpecializableProperty.h>

namespace facetry {

// The rule for one property: a value equal to `always` adapts, one equal to
// `never` does not; otherwise the value adapts unless it was authored for the
// slot's appearance.
template <typename T>
bool propertyAdaptsAutomatically(const SpecializableProperty<T>& property, const SpecializationSlot& slot,
                                 const std::optional<T>& always = std::nullopt,
                                 const std::optional<T>& never = std::nullopt) {
    const auto entry = property.effectiveSpecialization(slot);
    if (always && entry.value == *always) return true;
    if (never && entry.value == *never) return false;
    const Appearance authored = entry.slot.appearance;
    if (authored == Appearance::base || authored == Appearance::light) return slot.appearance != Appearance::light;
    return slot.appearance != authored;
}

bool shouldAutoAdaptAppearance(const IconComposition& composition, const SpecializationSlot& slot);
bool shouldAutoAdaptAppearance(const IconComposition::Group& group, const SpecializationSlot& slot);
bool shouldAutoAdaptAppearance(const IconComposition::Layer& layer, const SpecializationSlot& slot);

} // namespace facetry
