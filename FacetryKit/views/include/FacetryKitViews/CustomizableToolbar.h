#pragma once

// A tool bar that shows a ToolbarArrangement: each offered item's widget, the
// placed ones in their order; its context menu is the arrangement's
// customisation menu for the item under the pointer.

#include <FacetryKitViews/FacetryKitViewsExport.h>

#include <FacetryKit/ToolbarArrangement.h>

#include <QObject>
#include <QPointer>

#include <map>
#include <optional>
#include <string>

class QMenu;
class QPoint;
class QToolBar;
class QWidget;
class QWidgetAction;

namespace facetry {

class FACETRY_KIT_VIEWS_EXPORT CustomizableToolbar : public QObject {
public:
    CustomizableToolbar(QToolBar* toolbar, ToolbarArrangement arrangement);

    ToolbarArrangement& arrangement() { return arrangement_; }
    // Gives the bar the widget of an offered item; the bar owns it from then
    // on, placed or not.
    void setItemWidget(const std::string& identifier, QWidget* widget);
    // Shows the placed items in order, and only those.
    void apply();
    // The identifiers of the items the bar shows, in order.
    std::vector<std::string> shownItems() const;
    // The placed item whose widget lies under a point of the bar; none over its empty room.
    std::optional<std::string> itemAt(const QPoint& point) const;
    // The customisation menu as the bar opens it at `point`; the caller owns it.
    QMenu* customizationMenu(const QPoint& point);

private:
    QPointer<QToolBar> toolbar_;
    ToolbarArrangement arrangement_;
    std::map<std::string, QWidgetAction*> actions_;
};

} // namespace facetry
