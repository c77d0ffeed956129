#include "IconDocumentWindow.h"

#include "AssetThumbnails.h"
#include "AssetTileFlowLayout.h"
#include "DocumentScene.h"
#include "RenderedIcon.h"

#include <FacetryKit/ImageResources.h>
#include <FacetryKit/LumaformConfiguration.h>
#include <FacetryKit/LumaformContext.h>
#include <FacetryKitViews/CompositionInspectorView.h>
#include <FacetryKitViews/DocumentSettingsInspectorView.h>
#include <FacetryKitViews/DocumentWindowContent.h>
#include <FacetryKitViews/ExportSheetView.h>
#include <FacetryKitViews/IconCanvasView.h>
#include <FacetryKitViews/LayerOutlineView.h>
#include <FacetryKitViews/LayerSidebarView.h>
#include <FacetryKitViews/ShowingAlertOnThrow.h>

#include <DKFoundation/Bundle.h>

#include <FacetryModel/IconCompositionLayer.h>
#include <FacetryModel/SpecializationSlot.h>

#include <QApplication>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace facetry {

namespace {
constexpr double thumbnailSide = 64;
// Large enough to judge the icon, small enough to leave the editors in view.
constexpr double iconSide = 192;

QString qt(const std::string& text) { return QString::fromStdString(text); }

// The application's stores live under its identifier; a window made without
// one (a test, an embedding) keeps its state and pictures for itself.
bool hasIdentity() { return LazyKeyValueStore::bundleIdentifier().has_value(); }

LazyKeyValueStore& windowStateStore() {
    if (hasIdentity()) return LazyKeyValueStore::shared();
    static const auto store = LazyKeyValueStore::make(std::nullopt);
    return *store;
}

DKWindowStateStore* columnStore = nullptr;

// An asset's tile. Its thumbnail is drawn the first time the tile is painted, so
// a package of many assets opens without reading or drawing the tiles out of view;
// until then it takes the thumbnail's room. An asset that turns out to be no image
// shows its name instead.
class AssetTile final : public QLabel {
public:
    AssetTile(NamedAssetFile asset, std::optional<AssumedSVGColorSpace> colorSpace, double pixelRatio, bool waits)
        : asset_(std::move(asset)), colorSpace_(colorSpace), pixelRatio_(pixelRatio), waits_(waits) {
        setObjectName(qt("asset:" + asset_.name.fileName));
        setToolTip(qt(asset_.name.fileName));
        setAlignment(Qt::AlignCenter);
        setFixedSize(int(thumbnailSide), int(thumbnailSide));
    }

    // A tile told to wait draws its thumbnail from its next paint on.
    void stopWaiting() {
        if (!std::exchange(waits_, false) || !pending_) return;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        if (pending_ && !waits_) {
            pending_ = false;
            if (auto thumbnail = assetThumbnail(asset_, colorSpace_, thumbnailSide, pixelRatio_)) {
                setPixmap(*thumbnail);
            } else {
                showName();
            }
        }
        QLabel::paintEvent(event);
    }

private:
    void showName() {
        pending_ = false;
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        setText(qt(asset_.name.fileName));
    }

    NamedAssetFile asset_;
    std::optional<AssumedSVGColorSpace> colorSpace_;
    double pixelRatio_;
    bool waits_;
    bool pending_ = true;
};

std::string columnStateName(const std::string& path) { return "Columns " + path; }

BackgroundImageManager& backgroundImages() {
    if (hasIdentity()) return BackgroundImageManager::shared();
    static const auto manager = BackgroundImageManager::make(
        {ImageResource::bundle().resourcePath() + "/" + BackgroundImageManager::folderName, std::nullopt});
    return *manager;
}
} // namespace

IconDocumentWindow::IconDocumentWindow(std::shared_ptr<DesktopIconDocument> document, DKDocumentController& controller)
    : DKDocumentWindow(document, controller), iconDocument_(std::move(document)),
      view_(std::make_unique<IconDocumentView>(iconDocument_->model())) {
    updateEnvironment();
    renderedIcon_ = std::make_unique<RenderedIcon>([this](std::optional<QPixmap> icon) {
        if (!iconView_) return;
        if (icon) {
            iconView_->setPixmap(*icon);
        } else {
            iconView_->setText(qt(iconDocument_->displayName()));
        }
    });
    content_ = new DocumentWindowContent(
        *view_, backgroundImages(), [] { QApplication::beep(); }, dk::internalFeaturesAvailable(), this);
    content_->setDocumentDisplayName(environment_.documentDisplayName);
    // The layer list's thumbnails wait for the canvas's first picture, as the asset tiles do.
    content_->sidebar()->outline()->setThumbnailsWait(true);
    setCentralWidget(content_);
    alerts_ = std::make_unique<ShowingAlertOnThrow>(content_);

    // The content pane shows the rendered icon and the assets above the
    // inspector of the selection.
    QWidget* pane = content_->inspectorContainer(InspectorPane::content);
    auto* scroll = new QScrollArea(pane);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* panel = new QWidget(scroll);
    contentLayout_ = new QVBoxLayout(panel);
    scroll->setWidget(panel);
    pane->layout()->setContentsMargins(0, 0, 0, 0);
    pane->layout()->addWidget(scroll);

    // The document pane: the platforms, the colour space and, in internal builds, the languages.
    QWidget* documentPane = content_->inspectorContainer(InspectorPane::document);
    documentSettings_ = new DocumentSettingsInspectorView(iconDocument_->model(),
                                                          view_->renderingConfigurationBinding(),
                                                          dk::internalFeaturesAvailable(), documentPane);
    documentPane->layout()->addWidget(documentSettings_);

    resize(DocumentScene::windowSize(screen()->availableGeometry().size()));
    setToolButtonStyle(DocumentScene::toolbarLabelStyle);

    // The window itself takes the standard commands last: every focus chain ends
    // there, also a toolbar control's and none at all (a focused view taken away).
    commands_ = std::make_unique<DocumentMenuBar>(
        DocumentMenuBar::Window{this, [this] { return view_->focusedValues(); },
                                [this](const DKError& error) { alerts_->present(error); }, this});

    const std::weak_ptr<bool> alive = alive_;
    view_->addObserver([this, alive](IconDocumentView::Change change) {
        if (alive.lock()) stateDidChange(change);
    });
    stateBindings_ = std::make_unique<DocumentWindowStateBindings>(*view_, windowStateStore(),
                                                                   dk::internalFeaturesAvailable(), backgroundImages());

    // Saving under a name renames the window and everything that shows the name,
    // and moves its window state to the new file.
    fileToken_ = iconDocument_->notificationCenter().observe(
        DKDocument::fileDidChangeNotification, iconDocument_.get(), [this](const dk::Notification&) {
            updateEnvironment();
            content_->setDocumentDisplayName(environment_.documentDisplayName);
            stateBindings_->documentURLChanged(iconDocument_->filePath());
        });
    refreshedChanges_ = iconDocument_->model()->registeredChangeCount();
    refresh_ = dk::RunLoop::Coalescer::make(dk::RunLoop::Coalescer::Delay::order(0), [this] {
        // Closing an undo step only moves the history: the pictures stay as they
        // are, where redrawing them all would cost a second full render per edit.
        const std::uint64_t changes = iconDocument_->model()->registeredChangeCount();
        if (changes != refreshedChanges_) {
            refreshedChanges_ = changes;
            content_->documentDidChange();
            refreshValues();
        } else {
            refreshAssetTiles();
        }
        commands_->windowDidChange();
    });
    // Every registered change, undo and redo of the document shows at the next pass.
    const auto schedule = [this](const dk::Notification&) { refresh_->scheduleCoalescing(); };
    undoToken_ = iconDocument_->notificationCenter().observe(dk::UndoManager::checkpointNotification,
                                                             &iconDocument_->undoManager(), schedule);
    contentsToken_ = iconDocument_->notificationCenter().observe(DKDocument::contentsDidChangeNotification,
                                                                 iconDocument_.get(), [this](const dk::Notification&) {
                                                                     // The side panel's icon reads the new contents.
                                                                     SharedRenderModels::compositionDidChange(
                                                                         iconDocument_->composition().get());
                                                                     rebuildSidePanel();
                                                                     content_->documentDidChange();
                                                                 });
    groupCountToken_ =
        iconDocument_->model()->observe(IconDocument::changeGroupCountKey, [this] { refresh_->scheduleCoalescing(); });
    connect(content_->splitter(), &QSplitter::splitterMoved, this, [this] { saveColumnWidths(); });
    rebuildSidePanel();
    view_->appear(iconDocument_->sharedUndoManager());
    FocusedWindowRegistry::shared().publish(this, view_->focusedValues());
}

IconDocumentWindow::~IconDocumentWindow() {
    // Callbacks that outlive this body (the view's observers, the sheet's
    // destroyed signal) see the window gone from here on.
    alive_.reset();
    FocusedWindowRegistry::shared().remove(this);
    view_->disappear();
    contentsToken_->cancel();
    fileToken_->cancel();
    undoToken_->cancel();
    groupCountToken_->cancel();
    refresh_->cancelCoalescing();
}

IconCanvasView* IconDocumentWindow::canvas() const { return content_->canvas(); }

void IconDocumentWindow::setColumnStateStore(DKWindowStateStore* store) { columnStore = store; }

void IconDocumentWindow::restoreColumnWidths() {
    if (!columnStore || !iconDocument_->filePath()) return;
    const auto state = columnStore->state(columnStateName(*iconDocument_->filePath()));
    if (!state || !state->is_object()) return;
    const auto width = [&](const char* key) -> std::optional<int> {
        if (!state->contains(key) || !(*state)[key].is_number_integer()) return std::nullopt;
        const int value = (*state)[key];
        // Anything else is damage, not a width someone chose.
        if (value <= 0 || value > 100000) return std::nullopt;
        return value;
    };
    const auto sidebar = width("sidebar"), inspector = width("inspector");
    if (!sidebar || !inspector) return;
    QSplitter* splitter = content_->splitter();
    const QList<int> sizes = splitter->sizes();
    int total = 0;
    for (int size : sizes) total += size;
    splitter->setSizes({*sidebar, std::max(0, total - *sidebar - *inspector), *inspector});
}

void IconDocumentWindow::saveColumnWidths() const {
    if (!columnStore || !iconDocument_->filePath()) return;
    const QList<int> sizes = content_->splitter()->sizes();
    columnStore->setState(columnStateName(*iconDocument_->filePath()),
                          {{"sidebar", sizes.at(0)}, {"inspector", sizes.at(2)}});
}

void IconDocumentWindow::closeEvent(QCloseEvent* event) {
    saveColumnWidths();
    DKDocumentWindow::closeEvent(event);
}

void IconDocumentWindow::showEvent(QShowEvent* event) {
    DKDocumentWindow::showEvent(event);
    if (appeared_) return;
    appeared_ = true;
    // The window's state comes back as it was for this document, and a window
    // gets a background picture ready for its chooser.
    stateBindings_->appear(iconDocument_->filePath());
    restoreColumnWidths();
    view_->defaultBackgroundBitmapIfNeeded(backgroundImages().allBackgrounds());
}

void IconDocumentWindow::changeEvent(QEvent* event) {
    DKDocumentWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        FocusedWindowRegistry::shared().setFocusedWindow(this);
    }
}

void IconDocumentWindow::stateDidChange(IconDocumentView::Change change) {
    // A hover only repaints the canvas (the content does that); rebuilding the
    // menus, saving the state and republishing on every pointer move is waste.
    if (change == IconDocumentView::Change::hoveredMember) return;
    stateBindings_->valueChanged();
    if (inspector_ && (change == IconDocumentView::Change::selection ||
                       change == IconDocumentView::Change::explicitInspectorSelection)) {
        inspector_->selectionDidChange();
    } else if (inspector_ && change == IconDocumentView::Change::renderingConfiguration) {
        inspector_->modelDidChange();
        documentSettings_->refresh();
    }
    FocusedWindowRegistry::shared().publish(this, view_->focusedValues());
    commands_->windowDidChange();
    if (change == IconDocumentView::Change::exportSheet && view_->showingExportSheet()) showExportImageSheet();
}

void IconDocumentWindow::updateEnvironment() {
    const std::string name = DocumentScene::displayName(iconDocument_->filePath());
    environment_ = view_->environment(name);
    // An untitled window is titled with the same name its views read.
    if (!iconDocument_->filePath()) {
        iconDocument_->setUntitledName(name);
        setWindowTitle(QString::fromStdString(name) + QStringLiteral("[*]"));
    }
}

RenderingConfiguration IconDocumentWindow::renderingConfiguration() const { return view_->renderingConfiguration(); }

void IconDocumentWindow::showExportImageSheet() {
    if (exportSheet_) return exportSheet_->raise();
    auto* sheet = new ExportSheetView(iconDocument_->composition(), renderingConfiguration(),
                                      environment_.documentDisplayName, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    exportSheet_ = sheet;
    const std::weak_ptr<bool> alive = alive_;
    connect(sheet, &QObject::destroyed, this, [this, alive] {
        if (alive.lock()) view_->setShowingExportSheet(false);
    });
    view_->setShowingExportSheet(true);
    sheet->open();
}

void IconDocumentWindow::rebuildSidePanel() {
    inspector_ = nullptr;
    while (QLayoutItem* item = contentLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto& composition = iconDocument_->composition();
    const double pixelRatio = devicePixelRatioF();

    iconView_ = new QLabel;
    iconView_->setObjectName(QStringLiteral("icon"));
    iconView_->setAlignment(Qt::AlignCenter);
    iconView_->setMinimumSize(int(iconSide), int(iconSide));
    contentLayout_->addWidget(iconView_);

    assetTiles_ = makeAssetTiles(*composition, pixelRatio);
    contentLayout_->addWidget(assetTiles_);

    inspector_ = new CompositionInspectorView(InspectedDocument::of(iconDocument_->model()), view_->selectionBinding(),
                                              view_->renderingConfigurationBinding(), dk::internalFeaturesAvailable());
    contentLayout_->addWidget(inspector_);
    contentLayout_->addStretch();
    refreshValues();
}

// One tile per asset, in name order: its thumbnail, drawn when the tile first
// shows, or its name when it is no image. The tiles wrap to further rows within
// the column.
QGroupBox* IconDocumentWindow::makeAssetTiles(const IconComposition& composition, double pixelRatio) {
    shownAssets_ = composition.assetStore();
    shownAssetsGeneration_ = composition.assetStoreGeneration();
    auto* assets = new QGroupBox(QStringLiteral("Assets"));
    auto* assetRow = new AssetTileFlowLayout(assets);
    std::vector<NamedAssetFile> files;
    for (const auto& [name, file] : shownAssets_.assets) files.push_back({name, file});
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return a.name.fileName < b.name.fileName; });
    for (const auto& asset : files)
        assetRow->addWidget(new AssetTile(asset, composition.assumedSVGColorSpace(), pixelRatio, assetTilesWait_));
    return assets;
}

void IconDocumentWindow::drawAssetTiles() {
    assetTilesWait_ = false;
    for (QLabel* label : assetTiles_->findChildren<QLabel*>()) {
        if (auto* tile = dynamic_cast<AssetTile*>(label)) tile->stopWaiting();
    }
}

void IconDocumentWindow::drawRenderedIcon() {
    renderedIconWaits_ = false;
    // Drawn on a worker: the picture comes when it is ready.
    renderedIcon_->update(iconDocument_->composition(), iconSide, devicePixelRatioF());
}

void IconDocumentWindow::paintEvent(QPaintEvent* event) {
    DKDocumentWindow::paintEvent(event);
    if (painted_) return;
    painted_ = true;
    // The children, the canvas among them, are painted after the window itself: once
    // this paint is over the canvas has asked for its picture, and the rendered icon and
    // the asset tiles' thumbnails wait for it, so that no work of theirs holds it up.
    QMetaObject::invokeMethod(
        this,
        [this] {
            afterFirstCanvasPicture([this] {
                if (renderedIconWaits_) drawRenderedIcon();
                drawAssetTiles();
                content_->sidebar()->outline()->setThumbnailsWait(false);
            });
        },
        Qt::QueuedConnection);
}

void IconDocumentWindow::afterFirstCanvasPicture(std::function<void()> action) {
    IconCanvasView* view = canvas();
    const bool paintable = view->isVisible() && view->width() > 0 && view->height() > 0;
    if (view->iconRenderCount() > 0 || !paintable || !view->isDrawing()) return action();
    // The canvas waits a moment at most for its picture; a large document's first one
    // takes longer, and is waited for again until it is shown.
    const auto atOnce = std::make_shared<bool>(true);
    view->afterPicture([this, alive = std::weak_ptr<bool>(alive_), atOnce, action = std::move(action)]() mutable {
        if (!alive.lock()) return;
        // Run at once: there was nothing to wait for after all.
        if (*atOnce) return action();
        afterFirstCanvasPicture(std::move(action));
    });
    *atOnce = false;
}

void IconDocumentWindow::refreshValues() {
    if (painted_ && !renderedIconWaits_) {
        // Drawn after the canvas's picture, once for however many edits it drew.
        renderedIconWaits_ = true;
        canvas()->afterPicture([this, alive = std::weak_ptr<bool>(alive_)] {
            if (alive.lock()) drawRenderedIcon();
        });
    } else {
        renderedIconWaits_ = true;
    }
    refreshAssetTiles();
    inspector_->modelDidChange();
    documentSettings_->refresh();
}

void IconDocumentWindow::refreshAssetTiles() {
    // Replacing, importing or undoing an image changes the store without replacing
    // the document's contents; the tiles follow it here.
    const auto& composition = iconDocument_->composition();
    // The store is compared only once it was written: most edits leave it alone.
    if (composition->assetStoreGeneration() == shownAssetsGeneration_) return;
    shownAssetsGeneration_ = composition->assetStoreGeneration();
    if (composition->assetStore().assets == shownAssets_.assets) return;
    QGroupBox* tiles = makeAssetTiles(*composition, devicePixelRatioF());
    delete contentLayout_->replaceWidget(assetTiles_, tiles);
    delete assetTiles_;
    assetTiles_ = tiles;
}

} // namespace facetry
