#pragma once

// Whether a menu built for one menu model can show another as it stands. A
// menu's structure is its lines in order: each line's kind, the symbol that
// names an item, whether it is a toggle or has an alternate, and a submenu's
// own lines. Titles, enabled and checked states, shortcuts and actions are not
// structure: a shown menu takes them in place, so it neither flickers nor
// closes under the pointer, and only a change of structure rebuilds it.

#include <FacetryKit/FacetryKitExport.h>

#include <FacetryKit/MenuContent.h>

#include <vector>

namespace facetry {

FACETRY_KIT_EXPORT bool sameMenuStructure(const std::vector<MenuItemElement>& shown,
                                          const std::vector<MenuItemElement>& next);

} // namespace facetry
