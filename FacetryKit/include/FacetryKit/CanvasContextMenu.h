#pragma once

// The canvas's context menu as menu content, without widgets: for the members
// the menu was opened on (the pointed-at member alone when it is not selected,
// else the selection), the edit items the menu bar and the layer list share,
// then the arrange items. A view renders the list into its menu.

#include <FacetryKit/FacetryKitExport.h>

#include <FacetryKit/MenuContent.h>
#include <FacetryKit/PasteboardCommandHandler.h>

#include <vector>

namespace facetry {

// Cut, Copy, Paste, Duplicate; Delete; Copy Style and Paste Style where they
// apply; then reorder, align and distribute for the same members. Every action
// runs on a copy of the handlers.
FACETRY_KIT_EXPORT std::vector<MenuItemElement> canvasContextMenuItems(const PasteboardCommandHandler& handler);

} // namespace facetry
