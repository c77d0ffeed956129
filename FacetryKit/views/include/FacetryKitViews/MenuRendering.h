#pragma once

// Menu content described in FacetryKit, rendered into Qt menus: each item an
// action with its title, symbol, enabled state, check mark and shortcut (Ctrl
// for Command, Alt for Option); an item's alternate runs in its place, and is
// shown in its place, while Alt is held.

#include <FacetryKitViews/FacetryKitViewsExport.h>

#include <FacetryKit/MenuContent.h>

#include <QKeySequence>
#include <QList>

#include <vector>

class QAction;
class QMenu;
class QObject;

namespace facetry {

FACETRY_KIT_VIEWS_EXPORT QKeySequence keySequence(const KeyShortcut& shortcut);
// Appends the items; without `withShortcuts` no item carries a key.
FACETRY_KIT_VIEWS_EXPORT void fillMenu(QMenu& menu, const std::vector<MenuItemElement>& items, bool withShortcuts);
// Removes and deletes what `fillMenu` added, submenus included.
FACETRY_KIT_VIEWS_EXPORT void clearMenu(QMenu& menu);
// Shows the items on the actions `fillMenu` made for items of the same
// structure (`sameMenuStructure`), one action per item: titles, enabled and
// checked states, shortcuts and actions change, the actions stay.
FACETRY_KIT_VIEWS_EXPORT void updateMenuItems(const QList<QAction*>& actions, const std::vector<MenuItemElement>& items,
                                              bool withShortcuts);

} // namespace facetry
