#pragma once

// The window of one icon document, until the canvas and the inspector take its
// place: the rendered icon, the document's asset images, and each layer's
// opacity (for the base slot) edited through a binding on the layer's property.

#include "DesktopIconDocument.h"

#include <DKInterface/DKDocumentWindow.h>
#include <DKInterface/DKNumberField.h>

#include <DKFoundation/DKObject.h>
#include <DKFoundation/RunLoop.h>

#include <memory>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace facetry {

class IconDocumentWindow : public DKDocumentWindow {
public:
    IconDocumentWindow(std::shared_ptr<DesktopIconDocument> document, DKDocumentController& controller);
    ~IconDocumentWindow() override;

    // The size a new window opens at: the document window's ideal 1560 x 960,
    // within the screen's `available` area.
    static QSize defaultWindowSize(QSize available);

    const std::shared_ptr<DesktopIconDocument>& iconDocument() const { return iconDocument_; }
    // The opacity editors, one per layer in the composition's order.
    const std::vector<DKNumberField*>& opacityEditors() const { return opacityEditors_; }
    // The rendered icon; it shows the document's name when nothing could be drawn.
    QLabel* iconView() const { return iconView_; }

private:
    void rebuild();
    void refreshValues();
    void stopObserving();

    std::shared_ptr<DesktopIconDocument> iconDocument_;
    QVBoxLayout* contentLayout_ = nullptr;
    QLabel* iconView_ = nullptr;
    std::vector<DKNumberField*> opacityEditors_;
    std::vector<std::shared_ptr<DKObject::KVOToken>> observations_;
    std::shared_ptr<dk::NotificationCenter::NotificationToken> contentsToken_;
    // Model changes mark the view dirty; it refreshes (and re-renders the icon)
    // once per run-loop pass.
    std::shared_ptr<dk::RunLoop::Coalescer> refresh_;
};

} // namespace facetry
