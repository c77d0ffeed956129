/*
 * Keeps a QToolBar showing the items that an arrangement places, in the arrangement's order. Each
 * item is registered as a widget wrapped in an action and kept by identifier; applying the
 * arrangement takes the actions off the bar and adds back those it places. A right click opens a
 * menu made for the item under the pointer, whose callback applies the arrangement again. Register
 * widgets before applying, since a placed identifier without an action is skipped.
 */
#include <FacetryKitViews/CustomizableToolbar.h>

#include <FacetryKitViews/MenuRendering.h>

#include <QMenu>
#include <QToolBar>
#include <QWidgetAction>

namespace facetry {

CustomizableToolbar::CustomizableToolbar(QToolBar* toolbar, ToolbarArrangement arrangement)
    : QObject(toolbar), toolbar_(toolbar), arrangement_(std::move(arrangement)) {
    toolbar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(toolbar, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        QMenu* menu = customizationMenu(point);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(toolbar_->mapToGlobal(point));
    });
}

void CustomizableToolbar::setItemWidget(const std::string& identifier, QWidget* widget) {
    // The action owns the widget: taken off the bar, the widget is hidden and kept.
    auto* action = new QWidgetAction(this);
    action->setDefaultWidget(widget);
    actions_[identifier] = action;
}

void CustomizableToolbar::apply() {
    // A placed identifier without a registered widget never shows up in shownItems(), so the two
    // lists then differ and the bar is rebuilt on every call.
    if (shownItems() == arrangement_.placedItems()) return;
    for (QAction* action : toolbar_->actions()) toolbar_->removeAction(action);
    for (const auto& item : arrangement_.placedItems()) {
        if (const auto found = actions_.find(item); found != actions_.end()) toolbar_->addAction(found->second);
    }
}

std::vector<std::string> CustomizableToolbar::shownItems() const {
    std::vector<std::string> items;
    for (QAction* action : toolbar_->actions()) {
        for (const auto& [identifier, own] : actions_)
            if (own == action) items.push_back(identifier);
    }
    return items;
}

std::optional<std::string> CustomizableToolbar::itemAt(const QPoint& point) const {
    for (const auto& [identifier, action] : actions_) {
        // An action that is off the bar has no widget here, so the null check passes over it.
        QWidget* widget = toolbar_->widgetForAction(action);
        if (widget && widget->isVisible() && widget->geometry().contains(point)) return identifier;
    }
    return std::nullopt;
}

QMenu* CustomizableToolbar::customizationMenu(const QPoint& point) {
    auto* menu = new QMenu(toolbar_);
    fillMenu(*menu, toolbarCustomizationMenu(arrangement_, itemAt(point), [this] { apply(); }), false);
    return menu;
}

} // namespace facetry
