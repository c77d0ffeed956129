#pragma once

// A widget that shows a DKLayer tree. The root layer spans the widget; every
// paint draws the tree's kept pictures straight onto the widget, and a change
// anywhere in the tree asks for one repaint.

#include <DKInterface/DKInterfaceExport.h>

#include <DKInterface/DKLayer.h>

#include <QImage>
#include <QWidget>

#include <memory>

class DK_INTERFACE_EXPORT DKLayerView : public QWidget {
public:
    explicit DKLayerView(QWidget* parent = nullptr);
    ~DKLayerView() override;

    const std::shared_ptr<DKLayer>& rootLayer() const { return root_; }

    // The tree as the next paint shows it, at `pixelRatio` pixels per point.
    QImage renderedImage(double pixelRatio) const;
    // How many repaints changes of the tree have asked for.
    int requestedUpdates() const { return requestedUpdates_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::shared_ptr<DKLayer> root_;
    int requestedUpdates_ = 0;
};
