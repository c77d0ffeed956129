#pragma once

// A popover: a popup frame holding one content view, shown below or above an
// anchor and closed by a click outside or Escape. The owner hears it close.

#include <FacetryKitViews/FacetryKitViewsExport.h>

#include <QFrame>
#include <QPointer>

#include <functional>

namespace facetry {

class FACETRY_KIT_VIEWS_EXPORT PopoverFrame : public QFrame {
public:
    enum class Edge { top, bottom };
    static constexpr int padding = 12;

    PopoverFrame(QWidget* anchor, QWidget* content, std::function<void()> closed);

    QWidget* content() const { return content_; }
    // Shows the popover centred on the anchor, beside `edge` of it, kept on the anchor's screen.
    void present(Edge edge);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    QPointer<QWidget> anchor_;
    QWidget* content_;
    std::function<void()> closed_;
};

} // namespace facetry
