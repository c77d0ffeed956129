/*
 * Turns a tree of MenuItemElement values into Qt menus and keeps such a menu current without
 * building it again. fillMenu makes the actions and gives each item's action a shared copy of its
 * element. The trigger handler, the aboutToShow handler and updateMenuItems all work on that copy,
 * so an update written through the pointer reaches handlers connected long before. updateMenuItems
 * walks actions and elements in step and therefore needs the structure fillMenu was given.
 * clearMenu empties a menu, submenus included.
 */
#include <FacetryKitViews/MenuRendering.h>

#include <DKInterface/DKSymbolImages.h>

#include <DKFoundation/DKError.h>

#include <QAction>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QVariant>

#include <memory>

namespace facetry {

namespace {

using ShownItem = std::shared_ptr<MenuItemElement>;

// The item an action shows and runs, which an update replaces in place.
constexpr const char* shownItemProperty = "facetryMenuItem";

// Asks the platform for the keys held right now: the menu signals that lead here carry no
// modifiers of their own.
bool optionHeld() { return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier); }

// What may change while the action stays: each setter leaves an equal value
// alone, so an open menu does not redraw and a key is not registered again.
void decorateState(QAction& action, const MenuItemElement& item, bool withShortcuts) {
    action.setText(QString::fromStdString(item.title));
    action.setEnabled(item.isEnabled);
    if (item.checked) {
        action.setCheckable(true);
        action.setChecked(*item.checked);
    }
    if (withShortcuts) {
        const QKeySequence shortcut = item.shortcut ? keySequence(*item.shortcut) : QKeySequence();
        if (action.shortcut() != shortcut) action.setShortcut(shortcut);
    }
}

// Adds the icon to what decorateState sets. An empty or unknown symbol name, or a symbol without a
// pixmap, leaves the icon null, which takes away one set earlier.
void decorate(QAction& action, const MenuItemElement& item, bool withShortcuts) {
    QIcon icon;
    if (!item.systemImage.empty() && DKSymbolImages::hasImage(item.systemImage)) {
        if (auto pixmap = DKSymbolImages::pixmap(item.systemImage)) icon = QIcon(*pixmap);
    }
    action.setIcon(icon);
    decorateState(action, item, withShortcuts);
}

} // namespace

QKeySequence keySequence(const KeyShortcut& shortcut) {
    int key = 0;
    // "Delete" means the key that erases backwards here; Qt's own parser would read the text as
    // forward delete.
    if (shortcut.key == "Delete") {
        key = Qt::Key_Backspace;
    } else if (shortcut.key == "Up") {
        key = Qt::Key_Up;
    } else if (shortcut.key == "+") {
        key = Qt::Key_Plus;
    } else if (shortcut.key == "-") {
        key = Qt::Key_Minus;
    } else if (!shortcut.key.empty()) {
        // Qt parses other keys from their text, and the key of the first combination counts: "S"
        // with command and shift becomes Ctrl+Shift+S.
        key = QKeySequence(QString::fromStdString(shortcut.key))[0].key();
    }
    Qt::KeyboardModifiers modifiers;
    if (shortcut.command) modifiers |= Qt::ControlModifier;
    if (shortcut.shift) modifiers |= Qt::ShiftModifier;
    if (shortcut.option) modifiers |= Qt::AltModifier;
    return QKeySequence(QKeyCombination(modifiers, Qt::Key(key)));
}

// Appends one action per element, in order and without clearing the menu first; updateMenuItems
// relies on that one-to-one match at each level.
void fillMenu(QMenu& menu, const std::vector<MenuItemElement>& items, bool withShortcuts) {
    for (const MenuItemElement& item : items) {
        switch (item.kind) {
        case MenuItemElement::Kind::divider: menu.addSeparator(); break;
        case MenuItemElement::Kind::submenu: {
            QMenu* submenu = menu.addMenu(QString::fromStdString(item.title));
            submenu->setEnabled(item.isEnabled);
            fillMenu(*submenu, item.children, withShortcuts);
            break;
        }
        case MenuItemElement::Kind::item: {
            auto* action = menu.addAction(QString());
            decorate(*action, item, withShortcuts);
            // The property and the handlers' captures share ownership, so the copy lives as long
            // as the action needs it.
            const auto shown = std::make_shared<MenuItemElement>(item);
            action->setProperty(shownItemProperty, QVariant::fromValue(shown));
            QObject::connect(action, &QAction::triggered, action, [shown] {
                // The alternate acts in the item's place while Alt is held. A
                // copy runs: what the action changes may update the item in
                // place, which must not free the action while it runs.
                const MenuItemElement running = shown->alternate && optionHeld() ? *shown->alternate : *shown;
                running.perform();
            });
            if (item.alternate) {
                QObject::connect(&menu, &QMenu::aboutToShow, action, [action, shown, withShortcuts] {
                    decorate(*action, optionHeld() ? *shown->alternate : *shown, withShortcuts);
                });
            }
            break;
        }
        }
    }
}

// Submenus are deleted only once control is back in the event loop, so one that is still handling
// a signal stays valid until then. A submenu with another parent is left alone.
void clearMenu(QMenu& menu) {
    for (QAction* action : menu.actions()) {
        // A submenu belongs to the menu, not to its action: it goes with it.
        if (QMenu* submenu = action->menu(); submenu && submenu->parent() == &menu) submenu->deleteLater();
    }
    menu.clear();
}

// Pairs actions and elements by position, level by level. A different count, a submenu element
// whose action has no menu, or an action without a stored element is fatal.
void updateMenuItems(const QList<QAction*>& actions, const std::vector<MenuItemElement>& items, bool withShortcuts) {
    if (actions.size() != qsizetype(items.size())) DK_FATAL("menu items updated in place differ in number");
    for (std::size_t i = 0; i < items.size(); ++i) {
        QAction& action = *actions[qsizetype(i)];
        const MenuItemElement& item = items[i];
        switch (item.kind) {
        case MenuItemElement::Kind::divider: break;
        case MenuItemElement::Kind::submenu:
            if (!action.menu()) DK_FATAL("a submenu updated in place has no menu");
            action.menu()->setTitle(QString::fromStdString(item.title));
            action.menu()->setEnabled(item.isEnabled);
            updateMenuItems(action.menu()->actions(), item.children, withShortcuts);
            break;
        case MenuItemElement::Kind::item: {
            // The new element is assigned into the shared copy instead of replacing the pointer:
            // the handlers connected in fillMenu hold that same pointer.
            const auto shown = action.property(shownItemProperty).value<ShownItem>();
            if (!shown) DK_FATAL("a menu item updated in place was not made from a menu model");
            *shown = item;
            decorateState(action, shown->alternate && optionHeld() ? *shown->alternate : *shown, withShortcuts);
            break;
        }
        }
    }
}

} // namespace facetry
