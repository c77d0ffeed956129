#pragma once

// The window of one icon document, until the full document window takes its
// place: the live canvas at its centre, and beside it the rendered icon, the
// document's asset images, and the inspector of the selected members.

#include "DesktopIconDocument.h"
#include "DocumentCommands.h"

#include <FacetryKit/IconMemberSelection.h>
#include <FacetryKit/WindowEnvironment.h>

#include <DKInterface/DKDocumentWindow.h>

#include <DKFoundation/DKObject.h>
#include <DKFoundation/RunLoop.h>

#include <QDialog>
#include <QPointer>

#include <memory>
#include <vector>

class QDialog;
class QLabel;

namespace facetry {
class CompositionInspectorView;
class IconCanvasView;
}
class QVBoxLayout;

namespace facetry {

class IconDocumentWindow : public DKDocumentWindow {
public:
    IconDocumentWindow(std::shared_ptr<DesktopIconDocument> document, DKDocumentController& controller);
    ~IconDocumentWindow() override;

    const std::shared_ptr<DesktopIconDocument>& iconDocument() const { return iconDocument_; }
    // The window's selection, which every view reaches through this binding;
    // writing it tells the views.
    dk::Binding<IconMemberSelection> selectionBinding();
    // The inspector of the selection, beside the canvas.
    CompositionInspectorView* inspector() const { return inspector_; }
    // The rendered icon; it shows the document's name when nothing could be drawn.
    QLabel* iconView() const { return iconView_; }
    // The live icon at the window's centre.
    IconCanvasView* canvas() const { return canvas_; }

    // What every view of the window reads: the document's display name among it.
    const EnvironmentValues& environment() const { return environment_; }
    // The configuration the window shows the icon with.
    RenderingConfiguration renderingConfiguration() const;
    // The same as the inspector's labels switch it.
    dk::Binding<RenderingConfiguration> renderingConfigurationBinding();
    const DocumentCommands& commands() const { return *commands_; }
    // Presents the export sheet over the window; the sheet open now, if any.
    void showExportImageSheet();
    QDialog* exportSheet() const { return exportSheet_; }

private:
    void rebuild();
    void refreshValues();

    void updateEnvironment();

    std::shared_ptr<DesktopIconDocument> iconDocument_;
    EnvironmentValues environment_;
    std::unique_ptr<DocumentCommands> commands_;
    QPointer<QDialog> exportSheet_;
    QVBoxLayout* contentLayout_ = nullptr;
    QLabel* iconView_ = nullptr;
    IconCanvasView* canvas_ = nullptr;
    CompositionInspectorView* inspector_ = nullptr;
    IconMemberSelection selection_;
    RenderingConfiguration renderingConfiguration_;
    std::vector<std::shared_ptr<dk::NotificationCenter::NotificationToken>> undoTokens_;
    std::shared_ptr<dk::NotificationCenter::NotificationToken> contentsToken_;
    std::shared_ptr<dk::NotificationCenter::NotificationToken> fileToken_;
    // Model changes mark the view dirty; it refreshes (and re-renders the icon)
    // once per run-loop pass.
    std::shared_ptr<dk::RunLoop::Coalescer> refresh_;
};

} // namespace facetry
