#pragma once

// A row of the layer list redraws whenever the drag-indicator counter changes:
// behind the row's content sits a 1 x 1 point child of next to no opacity,
// centred, present while the counter is even and gone while it is odd. Each
// change of the counter therefore repaints the row, which clears a drop
// indicator that a drag leaving the list left behind. The counter must outlive
// the rows it serves (its owner, the list, holds them).

#include <FacetryKitViews/FacetryKitViewsExport.h>

#include <FacetryKit/InterfaceHelpers.h>

#include <QObject>
#include <QPointer>

#include <memory>

class QWidget;

namespace facetry {

class FACETRY_KIT_VIEWS_EXPORT WithDragIndicatorDrawBugWorkaroundPixelModifier : public QObject {
public:
    // Attached to `row` for the row's lifetime.
    WithDragIndicatorDrawBugWorkaroundPixelModifier(QWidget& row, DragIndicatorDrawBugWorkaround& workaround);
    ~WithDragIndicatorDrawBugWorkaroundPixelModifier() override;

    // The invisible pixel; hidden while the counter is odd.
    QWidget* pixel() const { return pixel_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();

    QPointer<QWidget> row_;
    QPointer<QWidget> pixel_;
    DragIndicatorDrawBugWorkaround& workaround_;
    std::shared_ptr<dk::NotificationCenter::NotificationToken> token_;
};

} // namespace facetry
