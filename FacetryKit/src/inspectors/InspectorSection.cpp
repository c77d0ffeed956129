/*
 * Derives a section's label, slot, environment and menu from its focus switch and the rendering
 * configuration. When the section is focused, its menu works on the configuration's validated
 * slot; otherwise it passes no slot.
 */
#include <FacetryKit/InspectorSection.h>

namespace facetry {

std::string InspectorSection::focusedSliceLabel(bool all, const RenderingConfiguration& configuration) const {
    if (all) return "All";
    return configuration.validatedSpecializationSlot().displayName(primarySlotComponent);
}

std::optional<SpecializationSlot> InspectorSection::exclusiveSlot(const RenderingConfiguration& configuration) const {
    if (!focusedOnPrimarySlotComponent.value()) return std::nullopt;
    return configuration.validatedSpecializationSlot();
}

EnvironmentValues InspectorSection::contentEnvironment(const EnvironmentValues& outer) const {
    const bool focused = focusedOnPrimarySlotComponent.value();
    const auto component = primarySlotComponent;
    return outer.with([&](EnvironmentValues& values) {
        values.focusOnPrimarySlotComponent = focused;
        values.primarySlotComponent = component;
    });
}

std::vector<InspectorMenuItem> InspectorSection::contextMenuItems(const PropertiesPasteboardCommandHandler& handler,
                                                                  const std::set<CopyablePropertyType>& types,
                                                                  const RenderingConfiguration& configuration) const {
    return sectionContextMenuItems(handler, title, types, exclusiveSlot(configuration));
}

GXRect InspectorSection::selectionIndicatorRect(const GXRect& bounds, bool isFirst, double xPadding) {
    const double top = isFirst ? 0 : headerTopPadding;
    // Padding comes off both sides: a width of 200 with xPadding 8 leaves 184, starting 8 further
    // in. For later sections the top moves down by headerTopPadding and the height shrinks by as
    // much, so the bottom edge stays put.
    return GXRect(bounds.origin.x + xPadding, bounds.origin.y + top, bounds.size.width - 2 * xPadding,
                  bounds.size.height - top);
}

} // namespace facetry
