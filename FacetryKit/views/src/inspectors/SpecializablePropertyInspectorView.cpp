/*
 * Shows one property as a column of rows and keeps it in step with a shared model. rebuild turns
 * the model's rows into widgets with the help of the content builders; refresh and
 * refreshIfChanged compare the rows first and, when they are the same, update the existing
 * controls at most. Hovering a row swaps its accessory. Buttons and menus act on the model and
 * then queue a refresh, so a widget is not deleted inside its own event. rows_ and rowWidgets_ run
 * in parallel and share their indexes.
 */
#include <FacetryKitViews/SpecializablePropertyInspectorView.h>

#include <FacetryKitViews/FillInspectorView.h>
#include <FacetryKitViews/ImageAssetInspectorView.h>
#include <FacetryKitViews/InspectorNumberField.h>
#include <FacetryKitViews/MixedValueViews.h>
#include <FacetryKitViews/ShowingAlertOnThrow.h>

#include <FacetryKit/InspectorMenus.h>

#include <DKInterface/DKQtConversions.h>
#include <DKInterface/DKSymbolImages.h>

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace facetry {

namespace {

constexpr int accessoryMinimumWidth = 22;
constexpr int labelSpacing = 4;
constexpr int imageSize = 14;
constexpr double outlineRadius = 4;

const char* const rowIndexProperty = "inspectorRowIndex";

// Rows and their labels carry an index as a dynamic property. Any other object yields nothing, and
// eventFilter then leaves its events alone.
std::optional<std::size_t> rowIndexOf(const QObject* object) {
    const QVariant index = object->property(rowIndexProperty);
    if (!index.isValid()) return std::nullopt;
    return index.toULongLong();
}

} // namespace

namespace {
// The drawing for a name, or else for the first variant of it ("name.filled"
// and the like), so a family drawn only in its variants still shows.
std::string drawableImageName(const std::string& name) {
    if (DKSymbolImages::hasImage(name)) return name;
    // The dot belongs to the prefix, so "plus" would match "plus.filled" but not "plusminus". With
    // no match the name comes back unchanged.
    for (const auto& candidate : DKSymbolImages::names()) {
        if (candidate.rfind(name + ".", 0) == 0) return candidate;
    }
    return name;
}
} // namespace

// Colour and pixel ratio are read from the view once, so an image keeps its look until it is made
// again. A name without a drawing gives a null pixmap.
QPixmap inspectorImage(const std::string& name, const QWidget& view, bool primary) {
    DKSymbolConfiguration configuration;
    configuration.pointSize = imageSize;
    configuration.pixelRatio = view.devicePixelRatioF();
    const QColor colour = view.palette().color(primary ? QPalette::WindowText : QPalette::PlaceholderText);
    if (const auto gx = DKGXColorFromQColor(colour)) configuration.primary = *gx;
    return DKSymbolImages::pixmap(drawableImageName(name), configuration).value_or(QPixmap());
}

// A chosen item hands its action to perform instead of running it, so the caller decides how
// errors and refreshes are handled. Without a parent the items get no icons, as there is no widget
// to take colours from, and the caller owns the menu.
QMenu* makeInspectorMenu(const std::vector<InspectorMenuItem>& items,
                         const std::function<void(const std::function<void()>&)>& perform, QWidget* parent) {
    auto* menu = new QMenu(parent);
    for (const auto& item : items) {
        QAction* action = menu->addAction(QString::fromStdString(item.title));
        if (parent) action->setIcon(QIcon(inspectorImage(item.systemImage, *parent, true)));
        action->setEnabled(item.enabled);
        const auto run = item.action;
        QObject::connect(action, &QAction::triggered, menu, [perform, run] { perform(run); });
    }
    return menu;
}

// The model has to be non-null, since its title is read at once. overflowContent may be an empty
// function.
SpecializablePropertyInspectorView::SpecializablePropertyInspectorView(
    std::shared_ptr<const SpecializablePropertyInspectorBase> model, ContentBuilder inlineContent,
    ContentBuilder overflowContent, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), inlineContent_(std::move(inlineContent)),
      overflowContent_(std::move(overflowContent)) {
    setObjectName(QString::fromStdString(model_->title()));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 2, 0, 2);
    rebuild();
}

// Unchanged rows keep their widgets, so a field in use is not torn down. The controls are
// refreshed whatever takeValueChange answers, whereas refreshIfChanged leaves them alone when it
// answers false.
void SpecializablePropertyInspectorView::refresh() {
    if (model_->rows() != rows_) return rebuild();
    model_->takeValueChange();
    refreshControls();
}

void SpecializablePropertyInspectorView::refreshIfChanged() {
    if (model_->rows() != rows_) return rebuild();
    if (model_->takeValueChange()) refreshControls();
}

// The kinds of control are listed by hand. A new one used in a content builder has to be added
// here, or it gets no refresh while the rows stay the same.
void SpecializablePropertyInspectorView::refreshControls() {
    for (auto* field : descendantWidgets<InspectorNumberField>(*this)) field->refresh();
    for (auto* toggle : descendantWidgets<MultiToggleView>(*this)) toggle->refresh();
    for (auto* picker : descendantWidgets<MultiPickerView>(*this)) picker->refresh();
    for (auto* colors : descendantWidgets<FillColorControlsView>(*this)) colors->refresh();
    for (auto* image : descendantWidgets<ImageAssetSliceView>(*this)) image->refresh();
}

// Deletes the old row widgets on the spot, so it must not run from within an event of one of them.
// A layout item does not own its widget, hence the two deletes.
void SpecializablePropertyInspectorView::rebuild() {
    while (QLayoutItem* item = layout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    rows_ = model_->rows();
    model_->takeValueChange();
    rowWidgets_.assign(rows_.size(), {});
    // A hover survives by index: with 2 rows left, a hovered row 1 stays hovered and a hovered row
    // 2 is dropped.
    if (hoveredRow_ && *hoveredRow_ >= rows_.size()) hoveredRow_.reset();
    for (std::size_t index = 0; index < rows_.size(); ++index) {
        const SpecializationRow& row = rows_[index];
        if (!row.isBase && !model_->isFocusedMode()) {
            auto* divider = new QFrame(this);
            divider->setFrameShape(QFrame::HLine);
            divider->setFrameShadow(QFrame::Plain);
            divider->setForegroundRole(QPalette::Mid);
            auto* padded = new QWidget(this);
            auto* line = new QHBoxLayout(padded);
            line->setContentsMargins(24, 2, 0, 4);
            line->addWidget(divider);
            layout_->addWidget(padded);
        }
        auto* rowWidget = new QWidget(this);
        rowWidget->setProperty(rowIndexProperty, qulonglong(index));
        rowWidget->setAttribute(Qt::WA_Hover);
        rowWidget->installEventFilter(this);
        rowWidget->setContextMenuPolicy(Qt::CustomContextMenu);
        // The index stays right for as long as the row widget exists, since a rebuild deletes the
        // widget and this connection with it.
        connect(rowWidget, &QWidget::customContextMenuRequested, this, [this, rowWidget, index](const QPoint& at) {
            openMenu(makeSliceMenu(index, this), rowWidget->mapToGlobal(at), index);
        });
        auto* column = new QVBoxLayout(rowWidget);
        column->setContentsMargins(0, 0, 0, 0);
        auto* line = new QHBoxLayout;
        line->setContentsMargins(0, 0, 0, 0);
        column->addLayout(line);

        auto* accessory = new QWidget(rowWidget);
        // The box keeps this width even when empty, so the labels line up whether or not a row has
        // an accessory.
        accessory->setMinimumWidth(accessoryMinimumWidth);
        auto* accessoryLayout = new QHBoxLayout(accessory);
        accessoryLayout->setContentsMargins(0, 0, 0, 0);
        accessoryLayout->setAlignment(Qt::AlignCenter);
        line->addWidget(accessory);
        line->addSpacing(labelSpacing);

        auto* label = new QLabel(QString::fromStdString(row.label), rowWidget);
        label->setObjectName(QStringLiteral("rowLabel"));
        label->setProperty(rowIndexProperty, qulonglong(index));
        if (!row.isBase) label->setForegroundRole(QPalette::PlaceholderText);
        // The hand cursor appears under the same conditions in which eventFilter acts on a press.
        const bool selectable = !model_->isFocusedMode() && model_->selectAction(row).has_value();
        label->setCursor(selectable ? Qt::PointingHandCursor : Qt::ArrowCursor);
        label->installEventFilter(this);
        // With several rows, the first label opens the menu for all variants; elsewhere on that
        // row the slice menu still applies.
        if (row.isFirst && !row.isOnly && !model_->isFocusedMode()) {
            label->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(label, &QWidget::customContextMenuRequested, this, [this, label](const QPoint& at) {
                openMenu(makeAllVariantsMenu(this), label->mapToGlobal(at), std::nullopt);
            });
        }
        line->addWidget(label);
        line->addStretch();

        if (row.showsControl()) {
            if (QWidget* control = inlineContent_(row)) {
                control->setParent(rowWidget);
                control->setEnabled(row.isEnabled());
                line->addWidget(control);
            }
            if (QWidget* overflow = overflowContent_ ? overflowContent_(row) : nullptr) {
                overflow->setParent(rowWidget);
                overflow->setEnabled(row.isEnabled());
                column->addWidget(overflow, 0, Qt::AlignRight);
            }
        } else {
            auto* multiple = new QLabel(QStringLiteral("Multiple"), rowWidget);
            multiple->setObjectName(QStringLiteral("multiple"));
            multiple->setForegroundRole(QPalette::PlaceholderText);
            line->addWidget(multiple);
        }
        layout_->addWidget(rowWidget);
        // Stored before showAccessory runs, which finds the accessory box through rowWidgets_.
        rowWidgets_[index] = {rowWidget, accessory, label};
        showAccessory(index);
    }
    update();
}

// Empties the box and fills it again from what the model answers for this row and its hover state.
// The present button is deleted at once, so the button's own handlers queue a refresh instead of
// calling this.
void SpecializablePropertyInspectorView::showAccessory(std::size_t index) {
    QWidget* box = rowWidgets_[index].accessoryBox;
    // Direct children are enough: deleting a button takes its menu along, and a list with nested
    // widgets would go on to pointers already deleted.
    for (QWidget* child : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete child;
    const SpecializationRow& row = rows_[index];
    const bool hovered = hoveredRow_ == index;
    auto* layout = box->layout();
    switch (model_->accessory(row, hovered)) {
    case SliceAccessory::icon: {
        auto* image = new QLabel(box);
        image->setObjectName(QStringLiteral("accessoryImage"));
        image->setPixmap(inspectorImage(model_->icon(), *this));
        layout->addWidget(image);
        break;
    }
    case SliceAccessory::none: break;
    case SliceAccessory::removeVariation: {
        auto* remove = new QToolButton(box);
        remove->setObjectName(QStringLiteral("removeVariation"));
        remove->setAutoRaise(true);
        remove->setIcon(QIcon(inspectorImage("xmark", *this)));
        remove->setToolTip(QStringLiteral("Remove Variation"));
        // Copied, because row refers into rows_, which a rebuild replaces.
        const SpecializationSlot slot = row.slot;
        connect(remove, &QToolButton::clicked, this, [this, slot] {
            model_->removeVariation(slot);
            refreshLater();
        });
        layout->addWidget(remove);
        break;
    }
    case SliceAccessory::addVariation: {
        auto* add = new QToolButton(box);
        add->setObjectName(QStringLiteral("addVariation"));
        add->setAutoRaise(true);
        add->setIcon(QIcon(inspectorImage("plus", *this, true)));
        // With a single slot to vary for, a click adds it directly; otherwise the button opens a
        // menu of slots. That menu belongs to the button and goes with it.
        if (const auto single = model_->singleVariationSlot()) {
            add->setToolTip(QString::fromStdString("Vary for " + single->displayName()));
            const SpecializationSlot slot = *single;
            connect(add, &QToolButton::clicked, this, [this, slot] {
                model_->addVariation(slot);
                refreshLater();
            });
        } else {
            auto* menu = new QMenu(add);
            for (const auto& option : model_->variationOptions()) {
                QAction* action = menu->addAction(QString::fromStdString(option.title));
                action->setEnabled(option.enabled);
                const SpecializationSlot slot = option.slot;
                connect(action, &QAction::triggered, this, [this, slot] {
                    model_->addVariation(slot);
                    refreshLater();
                });
            }
            add->setMenu(menu);
            add->setPopupMode(QToolButton::InstantPopup);
            add->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
        }
        layout->addWidget(add);
        break;
    }
    }
}

QWidget* SpecializablePropertyInspectorView::rowWidget(std::size_t index) const {
    return index < rowWidgets_.size() ? rowWidgets_[index].row : nullptr;
}

QLabel* SpecializablePropertyInspectorView::rowLabel(std::size_t index) const {
    return index < rowWidgets_.size() ? rowWidgets_[index].label : nullptr;
}

// Null for an index out of range, and there is no button to find when the accessory is an icon or
// none.
QToolButton* SpecializablePropertyInspectorView::accessoryButton(std::size_t index) const {
    if (index >= rowWidgets_.size()) return nullptr;
    return descendantWidget<QToolButton>(*rowWidgets_[index].accessoryBox);
}

void SpecializablePropertyInspectorView::setHoveredRow(std::optional<std::size_t> index) {
    if (hoveredRow_ == index) return;
    const auto previous = hoveredRow_;
    // Set before the accessories are redrawn, as showAccessory compares against it. Moving from
    // row 0 to row 2 redraws those two and leaves row 1 alone.
    hoveredRow_ = index;
    if (previous && *previous < rowWidgets_.size()) showAccessory(*previous);
    if (index && *index < rowWidgets_.size()) showAccessory(*index);
}

QMenu* SpecializablePropertyInspectorView::makeSliceMenu(std::size_t index, QWidget* parent) {
    const SpecializationRow& row = rows_.at(index);
    const auto& environment = model_->context().environment;
    // The only row outside a focused section pastes the whole property.
    const bool overridesAllSlots = row.isOnly && !environment.focusOnPrimarySlotComponent;
    return makeInspectorMenu(
        sliceContextMenuItems(environment.propertiesPasteboardCommandHandler, copyablePropertyType(), row.slot,
                              overridesAllSlots),
        [this](const std::function<void()>& action) { perform(action); }, parent);
}

QMenu* SpecializablePropertyInspectorView::makeAllVariantsMenu(QWidget* parent) {
    return makeInspectorMenu(
        allVariantsContextMenuItems(model_->context().environment.propertiesPasteboardCommandHandler,
                                    copyablePropertyType()),
        [this](const std::function<void()>& action) { perform(action); }, parent);
}

void SpecializablePropertyInspectorView::perform(const std::function<void()>& action) {
    ShowingAlertOnThrow(this).perform(action);
    refreshLater();
}

// The call is queued on this view, so Qt drops it if the view is destroyed first.
void SpecializablePropertyInspectorView::refreshLater() {
    // The control that asked is still in its own event: it is not deleted under it.
    QMetaObject::invokeMethod(
        this, [this] { refresh(); }, Qt::QueuedConnection);
}

// Takes over the menu and deletes it after use. Without an outlinedRow the menu concerns the whole
// list, so all of it is outlined. exec runs an event loop of its own, in which a queued refresh
// can rebuild the rows and the view itself can be destroyed.
void SpecializablePropertyInspectorView::openMenu(QMenu* menu, const QPoint& globalPosition,
                                                  std::optional<std::size_t> outlinedRow) {
    outlinedRow_ = outlinedRow;
    listOutlined_ = !outlinedRow;
    update();
    // What the chosen item did may have laid the column out anew.
    const QPointer<SpecializablePropertyInspectorView> self(this);
    // A menu parented to the view goes with it; this pointer is then null and the delete does
    // nothing. Members are not touched again until self has been checked.
    const QPointer<QMenu> open(menu);
    menu->exec(globalPosition);
    delete open.data();
    if (!self) return;
    outlinedRow_.reset();
    listOutlined_ = false;
    update();
}

bool SpecializablePropertyInspectorView::eventFilter(QObject* watched, QEvent* event) {
    const auto index = rowIndexOf(watched);
    if (!index) return QWidget::eventFilter(watched, event);
    const bool isLabel = dynamic_cast<QLabel*>(watched) != nullptr;
    switch (event->type()) {
    case QEvent::Enter:
        // Labels are left out: they lie inside the row, and Qt keeps the row entered while the
        // pointer is over one of its children.
        if (!isLabel) setHoveredRow(*index);
        break;
    case QEvent::Leave:
        // Leaving clears the hover only while it still names this row.
        if (!isLabel && hoveredRow_ == index) setHoveredRow(std::nullopt);
        break;
    case QEvent::MouseButtonPress:
        if (isLabel && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && *index < rows_.size() &&
            !model_->isFocusedMode()) {
            if (const auto action = model_->selectAction(rows_[*index])) {
                model_->performSelectAction(*action);
                // Consumes the press, so the label does not handle it as well. A press that finds
                // no select action goes on as usual.
                return true;
            }
        }
        break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void SpecializablePropertyInspectorView::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    QRect target;
    // A row is a direct child of this view, so its geometry is already in the coordinates painted
    // in here.
    if (listOutlined_) target = rect();
    else if (outlinedRow_ && *outlinedRow_ < rowWidgets_.size()) target = rowWidgets_[*outlinedRow_].row->geometry();
    if (target.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    // A 2 pixel pen reaches 1 pixel to either side of its path, so the path is drawn 1 pixel in. A
    // target of 100 by 40 gives a path of 98 by 38, whose stroke ends at the target's edge.
    painter.drawRoundedRect(QRectF(target).adjusted(1, 1, -1, -1), outlineRadius, outlineRadius);
}

} // namespace facetry
