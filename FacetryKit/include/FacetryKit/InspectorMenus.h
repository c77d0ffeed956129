#pragma once

// The copy and paste menus of the inspector column, without widgets: the slice
// menu of every row (one slot), the all-variants menu of a list's first label
// (the whole property), and the header menu of a section (every property the
// section shows). Each only calls the window's style handler; the enable test of
// an item is taken when the menu is built.

#include <FacetryKit/FacetryKitExport.h>

#include <FacetryKit/PropertiesPasteboardCommandHandler.h>

#include <FacetryModel/CopyablePropertyType.h>
#include <FacetryModel/SpecializationSlot.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace facetry {

struct FACETRY_KIT_EXPORT InspectorMenuItem {
    std::string title;
    std::string systemImage;
    bool enabled = false;
    // A copy may throw the pasteboard writer's error.
    std::function<void()> action;
};

// "Copy <title>" and "Paste <title>" for one row's slot; the paste replaces the
// whole property instead when `canPasteOverrideAllSlots` (the only row of a
// list outside a focused section).
FACETRY_KIT_EXPORT std::vector<InspectorMenuItem> sliceContextMenuItems(
    const PropertiesPasteboardCommandHandler& handler, CopyablePropertyType type, const SpecializationSlot& slot,
    bool canPasteOverrideAllSlots);

// "Copy All <title> Variants" and "Paste <title> Variants": the whole property.
FACETRY_KIT_EXPORT std::vector<InspectorMenuItem> allVariantsContextMenuItems(
    const PropertiesPasteboardCommandHandler& handler, CopyablePropertyType type);

// "Copy All <section> Styles" and "Paste <section> Styles" over the section's
// property types, for the exclusive slot when the section is focused.
FACETRY_KIT_EXPORT std::vector<InspectorMenuItem> sectionContextMenuItems(
    const PropertiesPasteboardCommandHandler& handler, const std::string& sectionTitle,
    const std::set<CopyablePropertyType>& types, const std::optional<SpecializationSlot>& exclusiveSlot);

} // namespace facetry
