/*
 * Decides whether the icon, a group or a layer may be adapted to a slot by the renderer, putting
 * each property that counts through propertyAdaptsAutomatically and requiring all of them to
 * agree.
 */
#include "rendering/AppearanceAdaptation.h"

namespace facetry {

bool shouldAutoAdaptAppearance(const IconComposition& composition, const SpecializationSlot& slot) {
    return propertyAdaptsAutomatically(composition.fill(), slot, std::optional(IconFill::automatic()));
}

bool shouldAutoAdaptAppearance(const IconComposition::Group& group, const SpecializationSlot& slot) {
    return propertyAdaptsAutomatically(group.blendMode(), slot) && propertyAdaptsAutomatically(group.opacity(), slot);
}

bool shouldAutoAdaptAppearance(const IconComposition::Layer& layer, const SpecializationSlot& slot) {
    // An automatic fill passes for every slot and a fill of none fails for every slot, so the
    // latter settles the answer for the whole layer.
    return propertyAdaptsAutomatically(layer.fill(), slot, std::optional(IconFill::automatic()),
                                       std::optional(IconFill::none())) &&
           propertyAdaptsAutomatically(layer.blendMode(), slot) && propertyAdaptsAutomatically(layer.opacity(), slot);
}

} // namespace facetry
