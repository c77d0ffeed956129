#include <FacetryKitViews/ImageAssetInspectorView.h>

#include <FacetryKitViews/LanguageSheetViews.h>

#include <DKFoundation/Bundle.h>
#include <DKInterface/DKSymbolImages.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

namespace facetry {

namespace {

QIcon symbolIcon(const char* name, qreal pixelRatio) {
    DKSymbolConfiguration symbol;
    symbol.pixelRatio = pixelRatio;
    const auto image = DKSymbolImages::pixmap(name, symbol);
    return image ? QIcon(*image) : QIcon();
}

} // namespace

ImageAssetInspectorView::ImageAssetInspectorView(std::shared_ptr<IconDocument> document,
                                                 ImageAssetSliceContent::Layers layers,
                                                 SpecializablePropertyBindings<std::optional<AssetName>> values,
                                                 dk::Binding<RenderingConfiguration> renderingConfiguration,
                                                 SpecializationSlot slot, QWidget* parent)
    : QWidget(parent), document_(std::move(document)), layers_(std::move(layers)), values_(std::move(values)),
      configuration_(std::move(renderingConfiguration)), slot_(slot) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(QStringLiteral("Image"), this));
    row->addStretch();
    button_ = new QToolButton(this);
    button_->setPopupMode(QToolButton::InstantPopup);
    button_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button_->setMaximumWidth(180);
    auto* menu = new QMenu(button_);
    const qreal ratio = devicePixelRatioF();
    replace_ = menu->addAction(symbolIcon("custom.image.replace", ratio),
                               QString::fromUtf8(ImageAssetSliceContent::replaceTitle));
    connect(replace_, &QAction::triggered, this, [this] { chooseReplacement(); });
    copy_ = menu->addAction(symbolIcon("document.on.document", ratio),
                            QString::fromUtf8(ImageAssetSliceContent::copyImageTitle));
    connect(copy_, &QAction::triggered, this, [this] { content().copyImage(*DKPasteboard::general()); });
    if (dk::internalFeaturesAvailable()) {
        menu->addSeparator();
        localize_ =
            menu->addAction(symbolIcon("globe", ratio), QString::fromUtf8(ImageAssetSliceContent::localizeTitle));
        connect(localize_, &QAction::triggered, this, [this] { openLocalizationSheet(); });
    }
    button_->setMenu(menu);
    row->addWidget(button_);
    refresh();
}

ImageAssetInspectorView::~ImageAssetInspectorView() = default;

ImageAssetSliceContent ImageAssetInspectorView::content() const {
    ImageAssetSliceContent::Slice slice;
    const auto document = document_;
    for (const auto& value : values_) {
        slice.push_back(value.explicitValueBinding(slot_).beforeWrite([document](const std::optional<AssetName>&) {
            document->setPendingUndoActionName(std::string(undoActionName));
        }));
    }
    return ImageAssetSliceContent(document_->iconComposition(), layers_, std::move(slice),
                                  imageAssetInspector::previewedLanguage(configuration_.value()));
}

QFileDialog* ImageAssetInspectorView::openPanel() const {
    return panel_ && panel_->dialog().isVisible() ? &panel_->dialog() : nullptr;
}

void ImageAssetInspectorView::setLayers(ImageAssetSliceContent::Layers layers,
                                        SpecializablePropertyBindings<std::optional<AssetName>> values) {
    layers_ = std::move(layers);
    values_ = std::move(values);
    refresh();
}

void ImageAssetInspectorView::refresh() {
    const auto current = content();
    const QString title = QString::fromStdString(current.menuTitle());
    // Long names are cut in the middle, where they differ least.
    button_->setText(button_->fontMetrics().elidedText(title, Qt::ElideMiddle, button_->maximumWidth() - 24));
    button_->setToolTip(title);
    copy_->setEnabled(current.canCopyImage());
    if (localize_) localize_->setEnabled(current.canLocalize());
}

void ImageAssetInspectorView::chooseReplacement() {
    panel_ = std::make_unique<DKOpenPanel>(this);
    panel_->setAllowedExtensions(imageAssetInspector::importableExtensions());
    panel_->setPrompt("Replace");
    panel_->begin([this](const std::vector<std::string>& paths) {
        if (paths.empty()) return;
        const std::string path = paths.front();
        imageAssetInspector::importImage(path,
                                         [this](const IncomingImageAsset& incoming) { content().replace(incoming); });
        QTimer::singleShot(0, this, [this] {
            panel_.reset();
            refresh();
        });
    });
}

void ImageAssetInspectorView::openLocalizationSheet() {
    const auto name = content().commonName();
    if (!name) return;
    sheet_ = new AssetLocalizationSheetView(document_->iconComposition(), *name, this);
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    sheet_->open();
}

} // namespace facetry
