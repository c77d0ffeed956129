#include "IconDocumentWindow.h"

#include "AssetThumbnails.h"
#include "DocumentScene.h"
#include "RenderedIcon.h"

#include <FacetryKit/LumaformConfiguration.h>
#include <FacetryKitViews/ExportSheetView.h>
#include <FacetryKitViews/IconCanvasView.h>

#include <FacetryModel/IconCompositionLayer.h>
#include <FacetryModel/SpecializationSlot.h>

#include <QFormLayout>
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
// Large enough to judge the icon, small enough to leave the editors in view.
constexpr double iconSide = 192;
// The editors beside the canvas.
constexpr int sidePanelWidth = 340;

QString qt(const std::string& text) { return QString::fromStdString(text); }
} // namespace

IconDocumentWindow::IconDocumentWindow(std::shared_ptr<DesktopIconDocument> document, DKDocumentController& controller)
    : DKDocumentWindow(document, controller), iconDocument_(std::move(document)) {
    auto* centre = new QWidget(this);
    auto* row = new QHBoxLayout(centre);
    row->setContentsMargins(0, 0, 0, 0);
    selection_ = IconMemberSelection(iconDocument_->composition());
    canvasSelection_ = std::make_unique<MemberSelectionCanvasPort>(selectionBinding());
    canvas_ = new IconCanvasView(
        iconDocument_->iconDocument(), [this] { return renderingConfiguration(); }, canvasSelection_.get(), centre);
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
    contentsToken_ = iconDocument_->notificationCenter().observe(DKDocument::contentsDidChangeNotification,
                                                                 iconDocument_.get(),
                                                                 [this](const dk::Notification&) { rebuild(); });
    rebuild();
}

IconDocumentWindow::~IconDocumentWindow() {
    stopObserving();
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

dk::Binding<IconMemberSelection> IconDocumentWindow::selectionBinding() {
    return dk::Binding<IconMemberSelection>([this] { return selection_; },
                                            [this](IconMemberSelection selection) {
                                                selection_ = std::move(selection);
                                                if (canvas_) canvas_->setNeedsUpdate();
                                            });
}

RenderingConfiguration IconDocumentWindow::renderingConfiguration() const {
    RenderingConfiguration configuration = initialViewerState();
    configuration.supportedPlatforms = iconDocument_->composition()->supportedPlatforms();
    return configuration;
}

void IconDocumentWindow::showExportImageSheet() {
    if (exportSheet_) return exportSheet_->raise();
    auto* sheet = new ExportSheetView(iconDocument_->composition(), renderingConfiguration(),
                                      environment_.documentDisplayName, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    exportSheet_ = sheet;
    sheet->open();
}

void IconDocumentWindow::stopObserving() {
    for (auto& observation : observations_) observation->cancel();
    observations_.clear();
}

void IconDocumentWindow::rebuild() {
    stopObserving();
    opacityEditors_.clear();
    while (QLayoutItem* item = contentLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto& composition = iconDocument_->composition();
    // A reverted document is a new composition: nothing of the old one stays selected.
    if (selection_.iconComposition() != composition) selection_ = IconMemberSelection(composition);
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

    auto* layers = new QGroupBox(QStringLiteral("Layers"));
    auto* form = new QFormLayout(layers);
    // Numbers of a few digits; fields as wide as the window would only scatter the eye.
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    for (const auto& layer : composition->flattenedLayers()) {
        // The binding writes through the layer's own setter, which records the undo step.
        const dk::Binding<SpecializableProperty<double>> property([layer] { return layer->opacity(); },
                                                                  [layer](SpecializableProperty<double> value) {
                                                                      layer->setOpacity(std::move(value));
                                                                  });
        auto* field = new DKNumberField(property.effectiveValueBinding(SpecializationSlot::base()));
        field->setRange(0, 1);
        field->setSingleStep(0.05);
        field->setDecimals(2);
        field->setObjectName(QStringLiteral("opacity"));
        form->addRow(qt(layer->name().value_or("Layer")), field);
        opacityEditors_.push_back(field);
        observations_.push_back(
            layer->observe(IconComposition::Layer::opacityKey, [this] { refresh_->scheduleCoalescing(); }));
    }
    contentLayout_->addWidget(layers);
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
    for (DKNumberField* field : opacityEditors_) field->refresh();
}

} // namespace facetry
