/*
 * Builds the rows that edit an icon fill: a picker for its kind, the colour wells below it, and
 * the background's version, which gives way to a note when the rendition cannot be edited.
 * FillInspectorView hands its base class two factories, and both take their bindings from the same
 * model, so the colour controls read the kind that the picker wrote. Colour edits and kind choices
 * queue a refresh, because the refresh may replace the wells in use. When the set of controls
 * stays the same, the wells are kept and only given new bindings.
 */
#include <FacetryKitViews/FillInspectorView.h>

#include <FacetryKitViews/IconColorPickerView.h>
#include <FacetryKitViews/MixedValueViews.h>

#include <FacetryKit/PropertyInspectors.h>

#include <DKInterface/DKSymbolImages.h>

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace facetry {

namespace {

// The kind picker of one row: the scope's kinds with their dividers, every
// member's fill at the row's slot written by a choice.
MultiPickerView* makeKindPicker(const FillInspectorRow& row, FillInspectorScope scope) {
    // MultiPicker<int> works on numbers, so this path presents each fill's kind as its enum value
    // and turns a chosen number back into a kind.
    const ValuePath<FillInspectorKind, int> asNumber{[](const FillInspectorKind& kind) { return int(kind); },
                                                     [](FillInspectorKind& kind, int number) {
                                                         kind = FillInspectorKind(number);
                                                     }};
    const auto menu = fillKindMenu(scope);
    std::vector<std::pair<int, std::string>> options;
    for (const auto& item : menu) {
        // Dividers are left out here because options are values that can be chosen. They are
        // inserted into the box further down.
        if (!item.isDivider()) options.emplace_back(int(*item.kind), std::string(fillInspectorKindLabel(*item.kind)));
    }
    auto* view =
        new MultiPickerView(MultiPicker<int>(projectedBindings(row.kindSources(), asNumber),
                                             [](const int& kind) {
                                                 return std::string(fillInspectorKindLabel(FillInspectorKind(kind)));
                                             }),
                            options);
    view->setObjectName(QStringLiteral("fillKind"));
    QComboBox* box = view->picker();
    box->setAccessibleName(QString::fromUtf8(FillInspectorRow::kindTitle));
    // Counts menu entries including dividers, so it is also the entry's position in the box. For
    // the menu kind, divider, kind, the kinds start at 0 and 1; the separator goes in at 1 and
    // moves the second kind to 2.
    int index = 0;
    for (const auto& item : menu) {
        if (item.isDivider()) box->insertSeparator(index);
        ++index;
    }
    view->refresh();
    return view;
}

std::shared_ptr<SpecializablePropertyInspector<IconFill>> fillInspectorModel(
    FillInspectorScope scope, SpecializablePropertyBindings<IconFill> values, InspectorContext context) {
    // Background and ordinary fills differ in property type and icon, while both use the same
    // suggestion for an initial value.
    const auto setup = PropertyInspectorSetup::of(scope == FillInspectorScope::background()
                                                      ? PropertyInspectorKind::iconBackground
                                                      : PropertyInspectorKind::fill);
    return std::make_shared<SpecializablePropertyInspector<IconFill>>(setup.type, setup.icon, std::move(values),
                                                                      std::move(context), fillInitialValueSuggestion);
}

} // namespace

FillColorControlsView::FillColorControlsView(std::vector<dk::Binding<IconFill>> slice, bool supportsOpacity,
                                             QWidget* parent)
    : QWidget(parent), slice_(std::move(slice)), supportsOpacity_(supportsOpacity) {
    setObjectName(QStringLiteral("fillColors"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    refresh();
}

void FillColorControlsView::refresh() {
    const FillInspectorRow current = row();
    const auto controls = current.colorControls();
    // On the first call shownControls_ holds nothing, so the comparison fails and the controls are
    // built. Later a rebuild happens only when other controls are needed, such as going from solid
    // to gradient.
    if (controls != shownControls_) return rebuild();
    // The same wells stay (and keep the colour panel) when only the colours, or
    // automatic against linear, changed.
    if (firstWell_) {
        IconColorPicker& first = firstWell_->picker();
        if (controls == FillInspectorRow::ColorControls::solid) {
            first.setBindings(refreshingAfterEdit(current.solidColors()));
        } else {
            first.setBindings(refreshingAfterEdit(current.firstColors()));
            // Different gradient fills use the same two wells, so the label and the clear action
            // have to be renewed along with the bindings.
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

std::vector<dk::Binding<IconColor>> FillColorControlsView::refreshingAfterEdit(
    std::vector<dk::Binding<IconColor>> colors) {
    // Wraps each binding so that writing a colour also schedules a refresh. The vector is a copy,
    // so the caller's bindings stay as they were.
    for (auto& color : colors) color = color.onChange([this](auto&, auto&) { refreshLater(); });
    return colors;
}

// Queued because the call comes from inside a well's own edit, and refresh() may end in rebuild(),
// which deletes that well. Qt drops the call if this view is destroyed first.
void FillColorControlsView::refreshLater() {
    QMetaObject::invokeMethod(
        this, [this] { refresh(); }, Qt::QueuedConnection);
}

IconColorPicker::ClearAction FillColorControlsView::firstClearAction(const FillInspectorRow& current) {
    auto clear = current.firstClearAction();
    // The original action is copied before clear.action is replaced by a wrapper that runs it and
    // then schedules a refresh.
    const auto action = clear.action;
    clear.action = [this, action] {
        action();
        refreshLater();
    };
    return clear;
}

void FillColorControlsView::rebuild() {
    const FillInspectorRow current = row();
    shownControls_ = current.colorControls();
    delete firstWell_;
    delete secondWell_;
    delete swapButton_;
    // refresh() tests these pointers, and not every branch below sets them again: a solid fill has
    // no second well and no swap button, and other kinds have none of the three.
    firstWell_ = secondWell_ = nullptr;
    swapButton_ = nullptr;
    // The constructor installed a QHBoxLayout, so the cast holds. With the widgets deleted, only
    // stretches, spacings and the nested column of wells are left to remove.
    auto* layout = static_cast<QHBoxLayout*>(this->layout());
    while (QLayoutItem* item = layout->takeAt(0)) delete item;
    // Kinds without colours to edit hide the whole view, so the row shows just its kind picker.
    setVisible(*shownControls_ == FillInspectorRow::ColorControls::solid ||
               *shownControls_ == FillInspectorRow::ColorControls::gradient);
    layout->addStretch();
    if (*shownControls_ == FillInspectorRow::ColorControls::solid) {
        firstWell_ = new IconColorPickerView(
            QString(), std::make_unique<IconColorPicker>(refreshingAfterEdit(current.solidColors()), supportsOpacity_),
            this);
        layout->addWidget(firstWell_);
    } else if (*shownControls_ == FillInspectorRow::ColorControls::gradient) {
        swapButton_ = new QToolButton(this);
        swapButton_->setAutoRaise(true);
        swapButton_->setAccessibleName(QStringLiteral("Swap Colors"));
        DKSymbolConfiguration symbol;
        symbol.pixelRatio = devicePixelRatioF();
        // Without a symbol image the button falls back to an arrow character, so it is not left
        // blank.
        if (auto image = DKSymbolImages::pixmap("arrow.up.arrow.down", symbol)) {
            swapButton_->setIcon(QIcon(*image));
        } else {
            swapButton_->setText(QStringLiteral("\u21C5"));
        }
        connect(swapButton_, &QToolButton::clicked, this, [this] {
            row().swapGradientColors();
            refresh();
        });
        // The button comes and goes with the pointer. Keeping its space stops the row from
        // changing its layout each time.
        QSizePolicy keepsItsPlace = swapButton_->sizePolicy();
        keepsItsPlace.setRetainSizeWhenHidden(true);
        swapButton_->setSizePolicy(keepsItsPlace);
        // A button made while the pointer is already over the row gets no Enter event, so its
        // first state is read directly. There may be no row yet, and the button then starts
        // hidden.
        swapButton_->setVisible(hoverSource_ && hoverSource_->underMouse());
        layout->addWidget(swapButton_);
        layout->addSpacing(12);
        auto* wells = new QVBoxLayout();
        wells->setAlignment(Qt::AlignRight);
        firstWell_ =
            new IconColorPickerView(QString(),
                                    std::make_unique<IconColorPicker>(refreshingAfterEdit(current.firstColors()),
                                                                      supportsOpacity_, current.firstOverlayLabel(),
                                                                      firstClearAction(current)),
                                    this);
        secondWell_ = new IconColorPickerView(
            QString(), std::make_unique<IconColorPicker>(refreshingAfterEdit(current.secondColors()), supportsOpacity_),
            this);
        wells->addWidget(firstWell_);
        wells->addWidget(secondWell_);
        layout->addLayout(wells);
    }
}

bool FillColorControlsView::event(QEvent* event) {
    // The row the controls sit in tells when the pointer is over it.
    if (event->type() == QEvent::ParentChange) {
        // The filter moves from the old row to the new one, so that the former parent no longer
        // controls the button. The factory makes this view without a parent, and it learns its row
        // here once it is placed.
        if (hoverSource_) hoverSource_->removeEventFilter(this);
        hoverSource_ = parentWidget();
        if (hoverSource_) hoverSource_->installEventFilter(this);
    }
    return QWidget::event(event);
}

bool FillColorControlsView::eventFilter(QObject* watched, QEvent* event) {
    // Only a gradient has a swap button, so for other kinds the row's hover events change nothing.
    // They are passed on either way, and the row still receives them.
    if (watched == hoverSource_ && swapButton_) {
        if (event->type() == QEvent::Enter) swapButton_->setVisible(true);
        if (event->type() == QEvent::Leave) swapButton_->setVisible(false);
    }
    return QWidget::eventFilter(watched, event);
}

// Makes the model first and delegates, because the base class and both row factories need to share
// the same one.
FillInspectorView::FillInspectorView(FillInspectorScope scope, SpecializablePropertyBindings<IconFill> values,
                                     InspectorContext context, bool supportsOpacity, QWidget* parent)
    : FillInspectorView(fillInspectorModel(scope, std::move(values), std::move(context)), scope, supportsOpacity,
                        parent) {}

FillInspectorView::FillInspectorView(std::shared_ptr<SpecializablePropertyInspector<IconFill>> model,
                                     FillInspectorScope scope, bool supportsOpacity, QWidget* parent)
    : SpecializablePropertyInspectorView(
          model,
          [this, model, scope, supportsOpacity](const SpecializationRow& row) -> QWidget* {
              // The picker and the colour controls are built from the same slice of the model,
              // which is how a kind written by one becomes visible to the other.
              auto* picker =
                  makeKindPicker(FillInspectorRow(model->slice(row, false).specializedBindings, supportsOpacity),
                                 scope);
              // The colour controls under the row follow the new kind at once.
              connect(picker->picker(), &QComboBox::activated, picker, [this] { refreshLater(); });
              return picker;
          },
          [model, supportsOpacity](const SpecializationRow& row) -> QWidget* {
              return new FillColorControlsView(model->slice(row, false).specializedBindings, supportsOpacity);
          },
          parent) {}

// Returns null when the row has no widget or the widget holds no picker. The accessors below treat
// a missing part in the same way.
QComboBox* FillInspectorView::kindPicker(std::size_t row) const {
    QWidget* widget = rowWidget(row);
    auto* picker = widget ? descendantWidget<MultiPickerView>(*widget) : nullptr;
    return picker ? picker->picker() : nullptr;
}

FillColorControlsView* FillInspectorView::colorControls(std::size_t row) const {
    QWidget* widget = rowWidget(row);
    return widget ? descendantWidget<FillColorControlsView>(*widget) : nullptr;
}

IconColorPickerView* FillInspectorView::firstWell(std::size_t row) const {
    auto* controls = colorControls(row);
    return controls ? controls->firstWell() : nullptr;
}

// Null for a solid fill as well, since only gradients have a second well.
IconColorPickerView* FillInspectorView::secondWell(std::size_t row) const {
    auto* controls = colorControls(row);
    return controls ? controls->secondWell() : nullptr;
}

IconBackgroundInspectorView::IconBackgroundInspectorView(InspectorContext context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    refresh();
}

// Keeps exactly one of fill_ and note_ alive after each call. The first call, from the
// constructor, finds neither and creates the one that fits; later calls swap them only when
// editability changes.
void IconBackgroundInspectorView::refresh() {
    const bool editable = backgroundIsEditable(context_.renderingConfiguration.value());
    if (editable && !fill_) {
        delete note_;
        note_ = nullptr;
        fill_ = new FillInspectorView(FillInspectorScope::background(),
                                      backgroundFillBindings(context_.document.iconComposition()), context_, false,
                                      this);
        layout_->addWidget(fill_);
    } else if (!editable && !note_) {
        // Deleted at once, not later, so pointers to this view or its rows collected before the
        // refresh must not be used after it.
        delete fill_;
        fill_ = nullptr;
        note_ = new QLabel(QString::fromUtf8(backgroundNotEditableText), this);
        note_->setObjectName(QStringLiteral("backgroundNote"));
        note_->setWordWrap(true);
        note_->setForegroundRole(QPalette::PlaceholderText);
        layout_->addWidget(note_);
    } else if (fill_) {
        // Reached with the right child already in place. A note needs no update, so only the fill
        // is read again.
        fill_->refresh();
    }
}

} // namespace facetry
