#include <FacetryKitViews/FillInspectorView.h>

#include <FacetryKitViews/IconColorPickerView.h>

#include <DKInterface/DKSymbolImages.h>

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace facetry {

FillInspectorView::FillInspectorView(std::shared_ptr<IconDocument> document, FillInspectorScope scope,
                                     SpecializablePropertyBindings<IconFill> values,
                                     dk::Binding<RenderingConfiguration> renderingConfiguration, bool supportsOpacity,
                                     SpecializationSlot slot, QWidget* parent)
    : QWidget(parent), document_(std::move(document)), scope_(scope), values_(std::move(values)),
      configuration_(std::move(renderingConfiguration)), supportsOpacity_(supportsOpacity), slot_(slot) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout();
    row->addWidget(new QLabel(QStringLiteral("Fill"), this));
    row->addStretch();
    kindPicker_ = new QComboBox(this);
    kindPicker_->setAccessibleName(QString::fromUtf8(FillInspectorRow::kindTitle));
    kindPicker_->setPlaceholderText(QStringLiteral("Multiple"));
    for (const auto& item : fillKindMenu(scope_)) {
        if (item.isDivider()) {
            kindPicker_->insertSeparator(kindPicker_->count());
        } else {
            kindPicker_->addItem(QString::fromUtf8(fillInspectorKindLabel(*item.kind).data()), int(*item.kind));
        }
    }
    connect(kindPicker_, &QComboBox::activated, this, [this](int index) { chooseKind(index); });
    row->addWidget(kindPicker_);
    column->addLayout(row);
    colors_ = new QWidget(this);
    auto* colorsLayout = new QHBoxLayout(colors_);
    colorsLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(colors_);
    refresh();
}

FillInspectorRow FillInspectorView::row() const {
    auto slice = fillSlice(values_, slot_);
    // Every edit of the row is one undo step under the property's name.
    const auto document = document_;
    for (auto& binding : slice) {
        binding = binding.beforeWrite(
            [document](const IconFill&) { document->setPendingUndoActionName(std::string(undoActionName)); });
    }
    return FillInspectorRow(std::move(slice), supportsOpacity_);
}

void FillInspectorView::setValues(SpecializablePropertyBindings<IconFill> values) {
    values_ = std::move(values);
    refresh();
}

void FillInspectorView::chooseKind(int index) {
    const QVariant kind = kindPicker_->itemData(index);
    if (!kind.isValid()) return;
    row().kindPicker().choose(FillInspectorKind(kind.toInt()));
    refresh();
}

void FillInspectorView::refresh() {
    const FillInspectorRow current = row();
    {
        const QSignalBlocker quiet(kindPicker_);
        const auto common = current.kindPicker().commonValue();
        kindPicker_->setCurrentIndex(common ? kindPicker_->findData(int(*common)) : -1);
    }
    const auto controls = current.colorControls();
    if (controls != shownControls_) {
        rebuildColorControls();
        return;
    }
    // The same wells stay (and keep the colour panel) when only the colours, or
    // automatic against linear, changed.
    if (firstWell_) {
        IconColorPicker& first = firstWell_->picker();
        if (controls == FillInspectorRow::ColorControls::solid) {
            first.setBindings(refreshingAfterEdit(current.solidColors()));
        } else {
            first.setBindings(refreshingAfterEdit(current.firstColors()));
            first.setOverlayLabel(current.firstOverlayLabel());
            first.setClearAction(firstClearAction(current));
        }
        firstWell_->refresh();
    }
    if (secondWell_) {
        secondWell_->picker().setBindings(refreshingAfterEdit(current.secondColors()));
        secondWell_->refresh();
    }
}

std::vector<dk::Binding<IconColor>> FillInspectorView::refreshingAfterEdit(std::vector<dk::Binding<IconColor>> colors) {
    for (auto& color : colors) color = color.onChange([this](auto&, auto&) { refreshLater(); });
    return colors;
}

void FillInspectorView::refreshLater() {
    QMetaObject::invokeMethod(
        this, [this] { refresh(); }, Qt::QueuedConnection);
}

IconColorPicker::ClearAction FillInspectorView::firstClearAction(const FillInspectorRow& current) {
    auto clear = current.firstClearAction();
    const auto action = clear.action;
    clear.action = [this, action] {
        action();
        refreshLater();
    };
    return clear;
}

void FillInspectorView::rebuildColorControls() {
    const FillInspectorRow current = row();
    shownControls_ = current.colorControls();
    delete firstWell_;
    delete secondWell_;
    delete swapButton_;
    firstWell_ = secondWell_ = nullptr;
    swapButton_ = nullptr;
    auto* layout = static_cast<QHBoxLayout*>(colors_->layout());
    while (layout->count() > 0) delete layout->takeAt(0);
    colors_->setVisible(*shownControls_ == FillInspectorRow::ColorControls::solid ||
                        *shownControls_ == FillInspectorRow::ColorControls::gradient);
    layout->addStretch();
    if (*shownControls_ == FillInspectorRow::ColorControls::solid) {
        firstWell_ = new IconColorPickerView(
            QString(), std::make_unique<IconColorPicker>(refreshingAfterEdit(current.solidColors()), supportsOpacity_),
            colors_);
        layout->addWidget(firstWell_);
    } else if (*shownControls_ == FillInspectorRow::ColorControls::gradient) {
        swapButton_ = new QToolButton(colors_);
        swapButton_->setAutoRaise(true);
        swapButton_->setAccessibleName(QStringLiteral("Swap Colors"));
        DKSymbolConfiguration symbol;
        symbol.pixelRatio = devicePixelRatioF();
        if (auto image = DKSymbolImages::pixmap("arrow.up.arrow.down", symbol)) {
            swapButton_->setIcon(QIcon(*image));
        } else {
            swapButton_->setText(QStringLiteral("\u21C5"));
        }
        connect(swapButton_, &QToolButton::clicked, this, [this] {
            row().swapGradientColors();
            refresh();
        });
        QSizePolicy keepsItsPlace = swapButton_->sizePolicy();
        keepsItsPlace.setRetainSizeWhenHidden(true);
        swapButton_->setSizePolicy(keepsItsPlace);
        swapButton_->setVisible(underMouse());
        layout->addWidget(swapButton_);
        layout->addSpacing(12);
        auto* wells = new QVBoxLayout();
        wells->setAlignment(Qt::AlignRight);
        firstWell_ =
            new IconColorPickerView(QString(),
                                    std::make_unique<IconColorPicker>(refreshingAfterEdit(current.firstColors()),
                                                                      supportsOpacity_, current.firstOverlayLabel(),
                                                                      firstClearAction(current)),
                                    colors_);
        secondWell_ = new IconColorPickerView(
            QString(), std::make_unique<IconColorPicker>(refreshingAfterEdit(current.secondColors()), supportsOpacity_),
            colors_);
        wells->addWidget(firstWell_);
        wells->addWidget(secondWell_);
        layout->addLayout(wells);
    }
}

void FillInspectorView::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    if (swapButton_) swapButton_->setVisible(true);
}

void FillInspectorView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (swapButton_) swapButton_->setVisible(false);
}

IconBackgroundInspectorView::IconBackgroundInspectorView(std::shared_ptr<IconDocument> document,
                                                         dk::Binding<RenderingConfiguration> renderingConfiguration,
                                                         QWidget* parent)
    : QWidget(parent), document_(std::move(document)), configuration_(std::move(renderingConfiguration)) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    refresh();
}

void IconBackgroundInspectorView::refresh() {
    const bool editable = backgroundIsEditable(configuration_.value());
    if (editable && !fill_) {
        delete note_;
        note_ = nullptr;
        fill_ = new FillInspectorView(document_, FillInspectorScope::background(), backgroundFillBindings(*document_),
                                      configuration_, false, SpecializationSlot::base(), this);
        layout_->addWidget(fill_);
    } else if (!editable && !note_) {
        delete fill_;
        fill_ = nullptr;
        note_ = new QLabel(QString::fromUtf8(backgroundNotEditableText), this);
        note_->setWordWrap(true);
        layout_->addWidget(note_);
    } else if (fill_) {
        fill_->setValues(backgroundFillBindings(*document_));
    }
}

} // namespace facetry
