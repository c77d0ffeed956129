/*
 * Decides whether an icon's parts may adapt their look to an appearance by themselves, and
 * resolves the fills this needs. Dark appearance baking reads these answers before it writes any
 * entry.
 */
#include <FacetryModel/IconComposition.h>
#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>

namespace facetry {

bool IconComposition::shouldAutoAdaptAppearance(const SpecializationSlot& slot) const {
    return fill().shouldAutoAdaptAppearance(slot, Fill::automatic());
}

ResolvedFill IconComposition::resolvedFill(const SpecializationSlot& slot) const {
    return ResolvedFill::of(fill().effectiveValue(slot), slot.appearance);
}

// One property that rules out adaptation is enough to stop it for the group.
bool IconComposition::Group::shouldAutoAdaptAppearance(const SpecializationSlot& slot) const {
    return blendMode().shouldAutoAdaptAppearance(slot) && opacity().shouldAutoAdaptAppearance(slot);
}

bool IconComposition::Layer::shouldAutoAdaptAppearance(const SpecializationSlot& slot) const {
    return fill().shouldAutoAdaptAppearance(slot, Fill::automatic(), Fill::none()) &&
           blendMode().shouldAutoAdaptAppearance(slot) && opacity().shouldAutoAdaptAppearance(slot);
}

std::optional<ResolvedFill> IconComposition::Layer::resolvedDarkFill(const SpecializationSlot& lightSlot,
                                                                     const SpecializationSlot& darkSlot) const {
    const auto property = fill();
    Fill shown = property.effectiveValue(darkSlot);
    // An automatic dark fill borrows the light one: dark automatic over light red gives red,
    // resolved for the dark appearance. A dark fill of none is not replaced, and it ends as an
    // empty result, as does automatic in both slots.
    if (shown.kind == Fill::Kind::automatic) shown = property.effectiveValue(lightSlot);
    if (shown.kind == Fill::Kind::none || shown.kind == Fill::Kind::automatic) return std::nullopt;
    return ResolvedFill::of(shown, darkSlot.appearance);
}

} // namespace facetry
