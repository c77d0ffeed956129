#pragma once

// The canvas's context menu as a list of items, without widgets: the edit items
// for the members the menu was opened on (the pointed-at member alone when it is
// not selected, else the selection). A view renders the list into its menu.

#include <FacetryKit/FacetryKitExport.h>

#include <FacetryKit/PasteboardCommandHandler.h>

#include <functional>
#include <string>
#include <vector>

namespace facetry {

struct FACETRY_KIT_EXPORT CanvasMenuItem {
    enum class Kind { item, divider };
    Kind kind = Kind::divider;
    std::string title;
    // The name of the symbol image shown beside the title.
    std::string systemImage;
    bool enabled = false;
    std::function<void()> action;

    static CanvasMenuItem divider() { return {}; }
};

// Cut, Copy, Paste, Duplicate, a divider, Delete, a divider, Copy Style (for a
// single member) and Paste Style (when the copied style suits the subject), and
// a divider. Every action runs on a copy of the handler.
FACETRY_KIT_EXPORT std::vector<CanvasMenuItem> canvasContextMenuItems(const PasteboardCommandHandler& handler);

} // namespace facetry
