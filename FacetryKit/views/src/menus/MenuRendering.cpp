#include <FacetryKitViews/MenuRendering.h>

#include <DKInterface/DKSymbolImages.h>

#include <QAction>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>

#include <memory>

namespace facetry {

namespace {

bool optionHeld() { return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier); }

void decorate(QAction& action, const MenuItemElement& item, bool withShortcuts) {
    action.setText(QString::fromStdString(item.title));
    action.setEnabled(item.isEnabled);
    if (!item.systemImage.empty() && DKSymbolImages::hasImage(item.systemImage)) {
        if (auto pixmap = DKSymbolImages::pixmap(item.systemImage)) action.setIcon(QIcon(*pixmap));
    }
    if (item.checked) {
        action.setCheckable(true);
        action.setChecked(*item.checked);
    }
    if (withShortcuts && item.shortcut) action.setShortcut(keySequence(*item.shortcut));
}

} // namespace

QKeySequence keySequence(const KeyShortcut& shortcut) {
    int key = 0;
    if (shortcut.key == "Delete") {
        key = Qt::Key_Backspace;
    } else if (shortcut.key == "Up") {
        key = Qt::Key_Up;
    } else if (shortcut.key == "+") {
        key = Qt::Key_Plus;
    } else if (shortcut.key == "-") {
        key = Qt::Key_Minus;
    } else if (!shortcut.key.empty()) {
        key = QKeySequence(QString::fromStdString(shortcut.key))[0].key();
    }
    Qt::KeyboardModifiers modifiers;
    if (shortcut.command) modifiers |= Qt::ControlModifier;
    if (shortcut.shift) modifiers |= Qt::ShiftModifier;
    if (shortcut.option) modifiers |= Qt::AltModifier;
    return QKeySequence(QKeyCombination(modifiers, Qt::Key(key)));
}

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
            const auto shown = std::make_shared<MenuItemElement>(item);
            QObject::connect(action, &QAction::triggered, action, [shown] {
                // The alternate acts in the item's place while Alt is held.
                if (shown->alternate && optionHeld()) return shown->alternate->perform();
                shown->perform();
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

} // namespace facetry
