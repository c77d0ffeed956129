#include "IconDocumentWindow.h"

#include "AssetThumbnails.h"
#include "DocumentScene.h"
#include "RenderedIcon.h"

#include <FacetryKit/LumaformConfiguration.h>
#include <FacetryKitViews/CompositionInspectorView.h>
#include <FacetryKitViews/ExportSheetView.h>
#include <FacetryKitViews/IconCanvasView.h>

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace facetry {

namespace {
constexpr double thumbnailSide = 64;
// Large enough to judge the icon, small enough to leave the inspector in view.
constexpr double iconSide = 192;
// The inspector beside the canvas.
constexpr int sidePanelWidth = 340;

QString qt(const std::string& text) { return QString::fromStdString(text); }
} // namespace

IconDocumentWindow::IconDocumentWindow(std::shared_ptr<DesktopIconDocument> document, DKDocumentController& controller)
    : DKDocumentWindow(document, controller), iconDocument_(std::move(document)),
      selection_(iconDocument_->composition()), renderingConfiguration_(initialViewerState()) {
    auto* centre = new QWidget(this);
    auto* row = new QHBoxLayout(centre);
    row->setContentsMargins(0, 0, 0, 0);
    canvas_ = new IconCanvasView([this] { return iconDocument_->composition(); },
                                 [this] { return renderingConfiguration(); }, centre);
    canvas_->setObjectName(QStringLiteral("canvas"));
    row->addWidget(canvas_, 1);
    auto* scroll = new QScrollArea(centre);
    scroll->setWidgetResizable(true);
    scroll->setFixedWidth(sidePanelWidth);
    auto* content = new QWidget(scroll);
    contentLayout_ = new QVBoxLayout(content);
    scroll->setWidget(content);
    row->addWidget(scroll);
    setCentralWidget(centre);
    resize(DocumentScene::windowSize(screen()->availableGeometry().size()));
    setToolButtonStyle(DocumentScene::toolbarLabelStyle);
    updateEnvironment();
    commands_ = std::make_unique<DocumentCommands>(
        DocumentCommands::Window{this, [this] { return iconDocument_->composition().get(); },
                                 [this] { return renderingConfiguration(); }, [this] { showExportImageSheet(); }});
    // Saving under a name renames the window and everything that shows the name.
    fileToken_ = iconDocument_->notificationCenter().observe(DKDocument::fileDidChangeNotification, iconDocument_.get(),
                                                             [this](const dk::Notification&) { updateEnvironment(); });

    refresh_ = dk::RunLoop::Coalescer::make(dk::RunLoop::Coalescer::Delay::order(0), [this] { refreshValues(); });
    // Every change of the model registers its undo: the views show it once per pass.
    for (const auto& name : {dk::UndoManager::checkpointNotification, dk::UndoManager::didUndoNotification,
                             dk::UndoManager::didRedoNotification}) {
        undoTokens_.push_back(iconDocument_->notificationCenter().observe(name, &iconDocument_->undoManager(),
                                                                          [this](const dk::Notification&) {
                                                                              refresh_->scheduleCoalescing();
                                                                          }));
    }
    contentsToken_ = iconDocument_->notificationCenter().observe(DKDocument::contentsDidChangeNotification,
                                                                 iconDocument_.get(),
                                                                 [this](const dk::Notification&) { rebuild(); });
    rebuild();
}

IconDocumentWindow::~IconDocumentWindow() {
    for (auto& token : undoTokens_) token->cancel();
    contentsToken_->cancel();
    fileToken_->cancel();
    refresh_->cancelCoalescing();
}

void IconDocumentWindow::updateEnvironment() {
    const std::string name = DocumentScene::displayName(iconDocument_->filePath());
    environment_ = EnvironmentValues().with([&](EnvironmentValues& values) { values.documentDisplayName = name; });
    // An untitled window is titled with the same name its views read.
    if (!iconDocument_->filePath()) {
        iconDocument_->setUntitledName(name);
        setWindowTitle(QString::fromStdString(name) + QStringLiteral("[*]"));
    }
}

RenderingConfiguration IconDocumentWindow::renderingConfiguration() const {
    RenderingConfiguration configuration = renderingConfiguration_;
    configuration.supportedPlatforms = iconDocument_->composition()->supportedPlatforms();
    return configuration;
}

dk::Binding<RenderingConfiguration> IconDocumentWindow::renderingConfigurationBinding() {
    return {[this] { return renderingConfiguration(); },
            [this](RenderingConfiguration configuration) {
                renderingConfiguration_ = std::move(configuration);
                refresh_->scheduleCoalescing();
            }};
}

dk::Binding<IconMemberSelection> IconDocumentWindow::selectionBinding() {
    return {[this] { return selection_; },
            [this](IconMemberSelection selection) {
                selection_ = std::move(selection);
                if (inspector_) inspector_->selectionDidChange();
                canvas_->setNeedsUpdate();
            }};
}

void IconDocumentWindow::showExportImageSheet() {
    if (exportSheet_) return exportSheet_->raise();
    auto* sheet = new ExportSheetView(iconDocument_->composition(), renderingConfiguration(),
                                      environment_.documentDisplayName, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    exportSheet_ = sheet;
    sheet->open();
}

void IconDocumentWindow::rebuild() {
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

    auto* assets = new QGroupBox(QStringLiteral("Assets"));
    auto* assetRow = new QHBoxLayout(assets);
    std::vector<NamedAssetFile> files;
    for (const auto& [name, file] : composition->assetStore().assets) files.push_back({name, file});
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return a.name.fileName < b.name.fileName; });
    for (const auto& asset : files) {
        auto* tile = new QLabel;
        tile->setObjectName(qt("asset:" + asset.name.fileName));
        tile->setToolTip(qt(asset.name.fileName));
        if (auto thumbnail = assetThumbnail(asset, composition->assumedSVGColorSpace(), thumbnailSide, pixelRatio)) {
            tile->setPixmap(*thumbnail);
        } else {
            tile->setText(qt(asset.name.fileName));
        }
        assetRow->addWidget(tile);
    }
    assetRow->addStretch();
    contentLayout_->addWidget(assets);

    // A reverted document is a new composition: the selection starts afresh on it.
    selection_ = IconMemberSelection(composition);
    std::weak_ptr<DesktopIconDocument> document = iconDocument_;
    inspector_ = new CompositionInspectorView({[document] { return document.lock()->composition(); },
                                               [document](std::string name) {
                                                   document.lock()->setPendingUndoActionName(std::move(name));
                                               }},
                                              selectionBinding(), renderingConfigurationBinding());
    contentLayout_->addWidget(inspector_);
    contentLayout_->addStretch();
    refreshValues();
}

void IconDocumentWindow::refreshValues() {
    canvas_->setNeedsUpdate();
    if (auto icon = renderedIcon(iconDocument_->composition(), iconSide, devicePixelRatioF())) {
        iconView_->setPixmap(*icon);
    } else {
        iconView_->setText(qt(iconDocument_->displayName()));
    }
    // A field the user is typing in keeps the draft; it shows the model again once committed.
    inspector_->modelDidChange();
}

} // namespace facetry
