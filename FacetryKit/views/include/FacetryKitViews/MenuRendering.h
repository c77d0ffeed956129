#pragma once

// Menu content described in FacetryKit, rendered into Qt menus: each item an
// action with its title, symbol, enabled state, check mark and shortcut (Ctrl
// for Command, Alt for Option); an item's alternate runs in its place, and is
// shown in its place, while Alt is held.

#include <FacetryKitViews/FacetryKitViewsExport.h>

#include <FacetryKit/MenuContent.h>

#include <QKeySequence>

#include <vector>

class QMenu;
class QObject;

namespace facetry {

FACETRY_KIT_VIEWS_EXPORT QKeySequence keySequence(const KeyShortcut& shortcut);
// Appends the items; without `withShortcuts` no item carries a key.
FACETRY_KIT_VIEWS_EXPORT void fillMenu(QMenu& menu, const std::vector<MenuItemElement>& items, bool withShortcuts);

} // namespace facetry
