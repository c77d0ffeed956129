#pragma once

// One titled block of the inspector column, without widgets: its focus menu
// (every slot at once, or only the previewed slot along the section's primary
// component), what that focus hands down to the property rows inside, the slot
// its copy and paste of styles are held to, and the outline drawn while its menu
// is open.

#include <FacetryKit/FacetryKitExport.h>

#include <FacetryKit/InspectorMenus.h>
#include <FacetryKit/WindowEnvironment.h>

#include <FacetryModel/RenderingConfiguration.h>
#include <FacetryModel/SpecializationSlot.h>

#include <DKInterface/Binding.h>

#include <GXGraphics/GXGeometry.h>

#include <optional>
#include <set>
#include <string>

namespace facetry {

struct FACETRY_KIT_EXPORT InspectorSection {
    // The header's gap above every section but the first; the outline leaves it out.
    static constexpr double headerTopPadding = 20;
    static constexpr double outlineXPadding = 4;

    std::string title;
    SpecializationSlot::Component primarySlotComponent;
    bool isFirst = false;
    // Kept in the application's defaults by the pane that makes the section.
    dk::Binding<bool> focusedOnPrimarySlotComponent;

    // The focus menu's texts: "All", or the previewed slot's idiom or appearance.
    std::string focusedSliceLabel(bool all, const RenderingConfiguration& configuration) const;
    // The previewed slot while focused; none while editing every slot.
    std::optional<SpecializationSlot> exclusiveSlot(const RenderingConfiguration& configuration) const;
    // The environment of the rows inside: the focus flag and the primary component.
    EnvironmentValues contentEnvironment(const EnvironmentValues& outer) const;
    std::vector<InspectorMenuItem> contextMenuItems(const PropertiesPasteboardCommandHandler& handler,
                                                    const std::set<CopyablePropertyType>& types,
                                                    const RenderingConfiguration& configuration) const;

    // The outline in the section's rectangle: inset sideways by the padding, and
    // from the top by the header's gap unless the section is the first.
    static GXRect selectionIndicatorRect(const GXRect& bounds, bool isFirst, double xPadding);
};

} // namespace facetry
