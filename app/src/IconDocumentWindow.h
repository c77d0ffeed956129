#pragma once

// The window of one icon document: the layer list in the sidebar, the canvas
// with its toolbar and rendition bar in the middle, the inspector column on the
// right, and the menu bar's document commands. The window owns its state (zoom,
// selection, what it renders, grid, panes: an IconDocumentView), keeps it per
// document in the window-state store, and tells its views when the state or the
// document changed. The content pane shows the rendered icon and the document's
// asset images above the inspector of the selection.

#include "DesktopIconDocument.h"
#include "DocumentMenuBar.h"
#include "RenderedIcon.h"

#include <FacetryKit/DocumentWindowState.h>
#include <FacetryKit/IconDocumentView.h>
#include <FacetryKit/WindowEnvironment.h>

#include <DKInterface/DKDocumentWindow.h>
#include <DKInterface/DKNumberField.h>
#include <DKInterface/DKWindowStateStore.h>

#include <FacetryModel/AssetStore.h>
#include <FacetryModel/IconComposition.h>

#include <DKFoundation/DKObject.h>
#include <DKFoundation/RunLoop.h>

#include <QDialog>
#include <QLabel>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QGroupBox;
class QVBoxLayout;

namespace facetry {

class CompositionInspectorView;
class DocumentSettingsInspectorView;
class DocumentWindowContent;
class IconCanvasView;
class ShowingAlertOnThrow;

class IconDocumentWindow : public DKDocumentWindow {
public:
    IconDocumentWindow(std::shared_ptr<DesktopIconDocument> document, DKDocumentController& controller);
    ~IconDocumentWindow() override;

    const std::shared_ptr<DesktopIconDocument>& iconDocument() const { return iconDocument_; }
    // The inspector of the window's selection, in the content pane.
    CompositionInspectorView* inspector() const { return inspector_; }
    // The document pane's settings: platforms, colour space, languages.
    DocumentSettingsInspectorView* documentSettings() const { return documentSettings_; }
    // The rendered icon; it shows the document's name when nothing could be drawn.
    QLabel* iconView() const { return iconView_; }
    // Whether the rendered icon is being drawn again, or waits for the window's first paint.
    bool isDrawingIcon() const { return renderedIconWaits_ || renderedIcon_->isDrawing(); }
    // The live icon in the middle column.
    IconCanvasView* canvas() const;
    DocumentWindowContent* content() const { return content_; }
    IconDocumentView& view() const { return *view_; }

    // What every view of the window reads: the document's display name among it.
    const EnvironmentValues& environment() const { return environment_; }
    // The configuration the window shows the icon with.
    RenderingConfiguration renderingConfiguration() const;
    // The window's selection, as every view reaches it.
    dk::Binding<IconMemberSelection> selectionBinding() const { return view_->selectionBinding(); }
    // What the window renders, as the inspector's labels and the rendition bar switch it.
    dk::Binding<RenderingConfiguration> renderingConfigurationBinding() const {
        return view_->renderingConfigurationBinding();
    }
    const DocumentMenuBar& commands() const { return *commands_; }
    DocumentMenuBar& commands() { return *commands_; }
    // Presents the export sheet over the window; the sheet open now, if any.
    void showExportImageSheet();
    QDialog* exportSheet() const { return exportSheet_; }

    // Where the column widths are kept per document: the application's window
    // state, beside the window frames. None keeps them for the window's life only.
    static void setColumnStateStore(DKWindowStateStore* store);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildSidePanel();
    void refreshValues();
    void refreshAssetTiles();
    void drawRenderedIcon();
    QGroupBox* makeAssetTiles(const IconComposition& composition, double pixelRatio);
    void updateEnvironment();
    void stateDidChange(IconDocumentView::Change change);
    void restoreColumnWidths();
    void saveColumnWidths() const;

    std::shared_ptr<DesktopIconDocument> iconDocument_;
    std::unique_ptr<IconDocumentView> view_;
    std::unique_ptr<DocumentWindowStateBindings> stateBindings_;
    EnvironmentValues environment_;
    DocumentWindowContent* content_ = nullptr;
    std::unique_ptr<ShowingAlertOnThrow> alerts_;
    std::unique_ptr<DocumentMenuBar> commands_;
    QPointer<QDialog> exportSheet_;
    QVBoxLayout* contentLayout_ = nullptr;
    QPointer<QLabel> iconView_;
    std::unique_ptr<RenderedIcon> renderedIcon_;
    QGroupBox* assetTiles_ = nullptr;
    IconAssetStore shownAssets_;
    std::uint64_t shownAssetsGeneration_ = 0;
    CompositionInspectorView* inspector_ = nullptr;
    DocumentSettingsInspectorView* documentSettings_ = nullptr;
    std::shared_ptr<dk::NotificationCenter::NotificationToken> contentsToken_;
    std::shared_ptr<dk::NotificationCenter::NotificationToken> fileToken_;
    std::shared_ptr<dk::NotificationCenter::NotificationToken> undoToken_;
    std::shared_ptr<DKObject::KVOToken> groupCountToken_;
    // Model changes mark the views dirty; they refresh (and the icon renders
    // again) once per run-loop pass.
    std::shared_ptr<dk::RunLoop::Coalescer> refresh_;
    // The document's registered changes when the views last refreshed.
    std::uint64_t refreshedChanges_ = 0;
    bool appeared_ = false;
    // Until the window is first painted the rendered icon is not drawn: the canvas asks
    // for its picture in that paint, and the icon there is the one a person waits for.
    bool painted_ = false;
    bool renderedIconWaits_ = false;
    // The asset tiles draw no thumbnail until the canvas has shown its first picture,
    // so that their drawing does not hold that picture up.
    bool assetTilesWait_ = true;
    void drawAssetTiles();
    // Runs `action` once the canvas has shown its first picture (or has none to show).
    void afterFirstCanvasPicture(std::function<void()> action);
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace facetry
