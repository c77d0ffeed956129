/*
 * Lets the user replace, copy or localize the image of one slice through a menu button, and puts
 * such buttons into an inspector with a view for each specialization row. Each action builds a
 * fresh content object from the stored document, layers and slice and works through it, so the
 * view caches no result. Replacing goes through an open panel and an import callback and ends in a
 * deferred refresh. The inspector makes its row views from a model that it shares with its base
 * class.
 */
#include <FacetryKitViews/ImageAssetInspectorView.h>

#include <FacetryKitViews/LanguageSheetViews.h>

#include <FacetryKit/PropertyInspectors.h>

#include <DKFoundation/Bundle.h>
#include <DKInterface/DKSymbolImages.h>

#include <QHBoxLayout>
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

std::shared_ptr<SpecializablePropertyInspector<std::optional<AssetName>>> imageInspectorModel(
    SpecializablePropertyBindings<std::optional<AssetName>> values, InspectorContext context) {
    const auto setup = PropertyInspectorSetup::of(PropertyInspectorKind::imageAsset);
    // A new variation starts with the image its slot shows.
    return std::make_shared<SpecializablePropertyInspector<std::optional<AssetName>>>(
        setup.type, setup.icon, std::move(values), std::move(context),
        [](const SpecializationSlot&, const std::optional<AssetName>& inherited) { return inherited; });
}

} // namespace

ImageAssetSliceView::ImageAssetSliceView(InspectedDocument document, ImageAssetSliceContent::Layers layers,
                                         ImageAssetSliceContent::Slice slice,
                                         dk::Binding<RenderingConfiguration> renderingConfiguration, QWidget* parent)
    : QWidget(parent), document_(std::move(document)), layers_(std::move(layers)), slice_(std::move(slice)),
      configuration_(std::move(renderingConfiguration)) {
    setObjectName(QStringLiteral("imageAsset"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    button_ = new QToolButton(this);
    button_->setPopupMode(QToolButton::InstantPopup);
    button_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button_->setMaximumWidth(180);
    // The arrow beside the title, as the row's other pickers show theirs, not over its last letters.
    button_->setStyleSheet(QStringLiteral("QToolButton { padding: 2px 20px 2px 6px; }"
                                          "QToolButton::menu-indicator { subcontrol-origin: padding;"
                                          " subcontrol-position: right center; right: 6px; }"));
    auto* menu = new QMenu(button_);
    const qreal ratio = devicePixelRatioF();
    replace_ = menu->addAction(symbolIcon("custom.image.replace", ratio),
                               QString::fromUtf8(ImageAssetSliceContent::replaceTitle));
    connect(replace_, &QAction::triggered, this, [this] { chooseReplacement(); });
    copy_ = menu->addAction(symbolIcon("document.on.document", ratio),
                            QString::fromUtf8(ImageAssetSliceContent::copyImageTitle));
    connect(copy_, &QAction::triggered, this, [this] { content().copyImage(*DKPasteboard::general()); });
    // Without internal features the entry is not made and localize_ stays unset, which is why
    // refresh() tests it.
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

ImageAssetSliceView::~ImageAssetSliceView() = default;

ImageAssetSliceContent ImageAssetSliceView::content() const {
    // Built anew for each call, so the language comes from the configuration as it is now and not
    // as it was when the view was made. Do not keep the result across a change of preview.
    return ImageAssetSliceContent(document_.iconComposition(), layers_, slice_,
                                  imageAssetInspector::previewedLanguage(configuration_.value()));
}

AssetLocalizationSheetView* ImageAssetSliceView::localizationSheet() const { return sheet_; }

QFileDialog* ImageAssetSliceView::openPanel() const {
    // The panel object can outlive its dialog's time on screen, so visibility decides: a hidden
    // dialog is reported as null.
    return panel_ && panel_->dialog().isVisible() ? &panel_->dialog() : nullptr;
}

void ImageAssetSliceView::refresh() {
    const auto current = content();
    const QString title = QString::fromStdString(current.menuTitle());
    // Long names are cut in the middle, where they differ least.
    button_->setText(button_->fontMetrics().elidedText(title, Qt::ElideMiddle, button_->maximumWidth() - 24));
    button_->setToolTip(title);
    copy_->setEnabled(current.canCopyImage());
    if (localize_) localize_->setEnabled(current.canLocalize());
}

void ImageAssetSliceView::chooseReplacement() {
    // The panel is a member because it must live on after this method returns, until its callback
    // has run. Assigning a new one destroys the panel of an earlier call.
    panel_ = std::make_unique<DKOpenPanel>(this);
    panel_->setAllowedExtensions(imageAssetInspector::importableExtensions());
    panel_->setPrompt("Replace");
    panel_->begin([this](const std::vector<std::string>& paths) {
        if (paths.empty()) return;
        const std::string path = paths.front();
        imageAssetInspector::importImage(path, [this](const IncomingImageAsset& incoming) {
            // The layers' renames and the stored file are written before the
            // image name: named first, they fall into the image's one undo step.
            document_.setPendingUndoActionName(
                std::string(CopyablePropertyType(CopyablePropertyType::imageName).displayTitle()) + " Setting");
            content().replace(incoming);
        });
        // This callback belongs to the panel, so destroying the panel here would destroy the code
        // that is running. The zero timer waits until control is back in the event loop.
        QTimer::singleShot(0, this, [this] {
            panel_.reset();
            refresh();
        });
    });
}

void ImageAssetSliceView::openLocalizationSheet() {
    // The sheet edits a single asset name, so without a name common to the layers there is nothing
    // to open.
    const auto name = content().commonName();
    if (!name) return;
    sheet_ = new AssetLocalizationSheetView(document_.iconComposition(), *name, this);
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    sheet_->open();
}

// The model is needed twice, by the base class and by the row factory, so it is made here and
// handed to the other constructor under one name.
ImageAssetInspectorView::ImageAssetInspectorView(ImageAssetSliceContent::Layers layers,
                                                 SpecializablePropertyBindings<std::optional<AssetName>> values,
                                                 InspectorContext context, QWidget* parent)
    : ImageAssetInspectorView(imageInspectorModel(std::move(values), std::move(context)), std::move(layers), parent) {}

ImageAssetInspectorView::ImageAssetInspectorView(
    std::shared_ptr<SpecializablePropertyInspector<std::optional<AssetName>>> model,
    ImageAssetSliceContent::Layers layers, QWidget* parent)
    : SpecializablePropertyInspectorView(
          model,
          [model, layers](const SpecializationRow& row) -> QWidget* {
              // The factory holds its own share of the model, so the context referred to here
              // stays valid whenever a row is made. The slice of the given row supplies the
              // bindings, so each view edits its own row's value.
              const InspectorContext& context = model->context();
              return new ImageAssetSliceView(context.document, layers, model->slice(row, false).specializedBindings,
                                             context.renderingConfiguration);
          },
          {}, parent) {}

ImageAssetSliceView* ImageAssetInspectorView::sliceView(std::size_t row) const {
    QWidget* widget = rowWidget(row);
    return widget ? descendantWidget<ImageAssetSliceView>(*widget) : nullptr;
}

} // namespace facetry
