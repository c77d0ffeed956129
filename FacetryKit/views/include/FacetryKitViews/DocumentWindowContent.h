#pragma once

// The content of a document window: the sidebar with the layer list, the
// canvas column (the window's toolbar, the canvas, the rendition bar) and the
// inspector column with its two pane buttons. Everything it shows comes from
// the window's IconDocumentView; it shows each change of that state, and the
// window tells it when the document changed.

#include <FacetryKitViews/FacetryKitViewsExport.h>

#include <FacetryKit/BackgroundImageManager.h>
#include <FacetryKit/IconDocumentView.h>
#include <FacetryKit/MemberSelectionCanvasPort.h>
#include <FacetryKit/PreviewSizeTitles.h>

#include <QPointer>
#include <QWidget>

class QLabel;
class QMenu;
class QSplitter;
class QStackedWidget;
class QToolBar;
class QToolButton;

namespace facetry {

class CustomizableToolbar;
class IconCanvasView;
class LayerSidebarView;
class RenditionBarView;

class FACETRY_KIT_VIEWS_EXPORT DocumentWindowContent : public QWidget {
public:
    // The identifiers of the items the toolbar offers, in order.
    static const std::vector<std::string>& toolbarItemIdentifiers(bool internalFeatures);

    DocumentWindowContent(IconDocumentView& view, BackgroundImageManager& backgrounds, std::function<void()> beep,
                          bool internalFeatures, QWidget* parent = nullptr);
    ~DocumentWindowContent() override;

    LayerSidebarView* sidebar() const { return sidebar_; }
    IconCanvasView* canvas() const { return canvas_; }
    RenditionBarView* renditionBar() const { return renditionBar_; }
    QToolBar* toolbar() const { return toolbar_; }
    // The items the toolbar shows, as the user arranged them.
    CustomizableToolbar* customizableToolbar() const { return customizableToolbar_; }
    // A toolbar item's control by its identifier ("zoom", "size", ...), shown or not.
    QWidget* toolbarItem(const std::string& identifier) const;
    QSplitter* splitter() const { return splitter_; }
    QWidget* inspectorColumn() const { return inspector_; }
    QToolButton* paneButton(InspectorPane pane) const;
    // Where the content pane's inspectors go, and the document pane's.
    QWidget* inspectorContainer(InspectorPane pane) const;
    QLabel* inspectorPlaceholder() const { return placeholder_; }
    QWidget* noPlatformPlaceholder() const { return noPlatform_; }

    // The document changed: the list, the canvas and the bar show it again.
    void documentDidChange();
    void setDocumentDisplayName(std::optional<std::string> name);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void stateDidChange(IconDocumentView::Change change);
    void buildToolbar(bool internalFeatures);
    void refreshToolbar();
    void refreshInspector();
    void refreshColumns();

    IconDocumentView& view_;
    BackgroundImageManager& backgrounds_;
    std::function<void()> beep_;
    std::optional<std::string> documentDisplayName_;
    QSplitter* splitter_ = nullptr;
    LayerSidebarView* sidebar_ = nullptr;
    QWidget* detail_ = nullptr;
    QStackedWidget* detailStack_ = nullptr;
    QWidget* canvasColumn_ = nullptr;
    QWidget* noPlatform_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    CustomizableToolbar* customizableToolbar_ = nullptr;
    // The canvas edits the window's selection through this port.
    std::unique_ptr<MemberSelectionCanvasPort> canvasSelection_;
    IconCanvasView* canvas_ = nullptr;
    RenditionBarView* renditionBar_ = nullptr;
    QWidget* inspector_ = nullptr;
    QToolButton* styleButton_ = nullptr;
    QToolButton* documentButton_ = nullptr;
    QStackedWidget* panes_ = nullptr;
    QWidget* contentPane_ = nullptr;
    QWidget* documentPane_ = nullptr;
    QLabel* placeholder_ = nullptr;
    std::map<std::string, QWidget*> toolbarItems_;
    // The size and zoom menus as last filled, so that an edit that leaves their entries alone keeps them.
    QPointer<QMenu> shownSizeMenu_, shownZoomMenu_;
    std::vector<PreviewSizeMenuItem> shownSizes_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // The tiles wait for the canvas's picture of an edit before they draw theirs.
    bool tilesWait_ = false;
};

} // namespace facetry
