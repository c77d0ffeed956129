#include <FacetryKitViews/LayerOutlineView.h>

#include <FacetryKitViews/AssetThumbnailView.h>
#include <FacetryKitViews/MenuRendering.h>

#include <FacetryKit/AssetView.h>
#include <FacetryKit/PasteboardMembers.h>

#include <DKInterface/DKQtPasteboard.h>
#include <DKInterface/DKSymbolImages.h>

#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>

#include <QAbstractItemModel>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QToolButton>

#include <unordered_map>

namespace facetry {

// The tree over the model objects; each index points at its item.
class LayerOutlineModel final : public QAbstractItemModel {
public:
    explicit LayerOutlineModel(QObject* parent) : QAbstractItemModel(parent) {}

    void reset(std::shared_ptr<IconComposition> root) {
        beginResetModel();
        root_ = std::move(root);
        items_.clear();
        if (root_) remember(root_);
        endResetModel();
    }

    OutlineItem item(const QModelIndex& index) const {
        if (!index.isValid()) return nullptr;
        const auto found = items_.find(index.internalPointer());
        return found == items_.end() ? nullptr : found->second;
    }

    QModelIndex indexOf(const OutlineItem& item) const {
        if (!item || !root_) return {};
        if (item == root_) return createIndex(0, 0, item.get());
        if (auto group = std::dynamic_pointer_cast<IconComposition::Group>(item)) {
            const auto& groups = root_->groups();
            const auto found = std::find(groups.begin(), groups.end(), group);
            if (found == groups.end()) return {};
            return createIndex(int(found - groups.begin()), 0, item.get());
        }
        if (auto layer = std::dynamic_pointer_cast<IconComposition::Layer>(item)) {
            const auto position = layer->positionInGroup();
            // Keyed by the member part of each object, as the items are.
            const OutlineItem group = layer->group();
            if (!position || !group || !items_.count(group.get())) return {};
            return createIndex(int(*position), 0, item.get());
        }
        return {};
    }

    QModelIndex index(int row, int column, const QModelIndex& parent) const override {
        if (column != 0 || row < 0) return {};
        const OutlineItem parentItem = item(parent);
        if (parent.isValid() && !parentItem) return {};
        if (std::size_t(row) >= LayerOutline::numberOfChildren(parentItem, root_)) return {};
        return createIndex(row, 0, LayerOutline::child(std::size_t(row), parentItem, root_).get());
    }

    QModelIndex parent(const QModelIndex& child) const override {
        const OutlineItem childItem = item(child);
        if (!childItem || childItem == root_) return {};
        if (std::dynamic_pointer_cast<IconComposition::Group>(childItem)) return indexOf(root_);
        if (auto layer = std::dynamic_pointer_cast<IconComposition::Layer>(childItem)) {
            return indexOf(OutlineItem(layer->group()));
        }
        return {};
    }

    int rowCount(const QModelIndex& parent) const override {
        if (parent.column() > 0) return 0;
        if (parent.isValid() && !item(parent)) return 0;
        return int(LayerOutline::numberOfChildren(item(parent), root_));
    }
    int columnCount(const QModelIndex&) const override { return 1; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::SizeHintRole) return QSize(0, int(LayerOutline::rowHeight(item(index))));
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid()) return Qt::ItemIsDropEnabled;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    }
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction | Qt::MoveAction; }

private:
    void remember(const OutlineItem& item) {
        items_[item.get()] = item;
        for (const auto& child : item->children()) remember(child);
    }

    std::shared_ptr<IconComposition> root_;
    // Keeps every shown item alive while the model points at it.
    std::unordered_map<const void*, OutlineItem> items_;
};

namespace {

QPixmap symbol(const std::string& name, bool subdued) {
    DKSymbolConfiguration configuration;
    configuration.pointSize = 16;
    if (subdued) configuration.primary = GXColor::genericGray(0.55);
    return DKSymbolImages::pixmap(name, configuration).value_or(QPixmap());
}

} // namespace

// ---- Rows -----------------------------------------------------------------------------------

LayerRowView::LayerRowView(LayerRow row, dk::Binding<std::optional<SelectableIconMember>> hoveredMember, bool selected,
                           QWidget* parent)
    : QWidget(parent), row_(std::move(row)), hoveredMember_(std::move(hoveredMember)), selected_(selected) {
    setAttribute(Qt::WA_Hover);
    auto* layout = new QHBoxLayout(this);
    const int vertical = row_.member.kind() == SelectableIconMember::Kind::layer ? 4 : 8;
    layout->setContentsMargins(0, vertical / 2, 4, vertical / 2);
    if (auto layer = row_.member.layer()) {
        const SpecializationSlot slot = row_.slot();
        dk::Binding<SpecializableProperty<std::optional<AssetName>>> image(
            [layer] { return layer->imageName(); },
            [layer](SpecializableProperty<std::optional<AssetName>> value) { layer->setImageName(std::move(value)); });
        std::optional<dk::Binding<IconFill>> fill;
        if (row_.thumbnailShowsFill()) {
            fill = dk::Binding<SpecializableProperty<IconFill>>([layer] { return layer->fill(); },
                                                                [layer](SpecializableProperty<IconFill> value) {
                                                                    layer->setFill(std::move(value));
                                                                })
                       .effectiveValueBinding(slot);
        }
        AssetView asset(row_.iconComposition, {layer}, image.effectiveValueBinding(slot), fill, row_.language(),
                        {GXSize(32, 32), 2});
        auto* thumbnail = new AssetThumbnailView(std::move(asset), false, this);
        thumbnail->setFixedSize(32, 32);
        if (row_.isSubdued(selected_)) thumbnail->setWindowOpacity(0.75);
        layout->addWidget(thumbnail);
    } else {
        picture_ = new QLabel(this);
        picture_->setPixmap(symbol(row_.symbol(), row_.isSubdued(selected_)));
        layout->addWidget(picture_);
    }
    if (auto name = row_.editableName()) {
        nameField_ = new QLineEdit(QString::fromStdString(row_.name()), this);
        nameField_->setObjectName(QStringLiteral("name"));
        nameField_->setPlaceholderText(QStringLiteral("Name:"));
        nameField_->setFrame(false);
        nameField_->setStyleSheet(QStringLiteral("background: transparent;"));
        connect(nameField_, &QLineEdit::editingFinished, this, [this, name = *name] {
            if (nameField_->text().toStdString() != name.value()) name.setValue(nameField_->text().toStdString());
        });
        layout->addWidget(nameField_, 1);
    } else {
        nameLabel_ = new QLabel(QString::fromStdString(row_.name()), this);
        layout->addWidget(nameLabel_, 1);
    }
    eye_ = new QToolButton(this);
    eye_->setObjectName(QStringLiteral("eye"));
    eye_->setAutoRaise(true);
    eye_->setFixedWidth(28);
    eye_->setToolTip(QStringLiteral("Hide Layer"));
    connect(eye_, &QToolButton::clicked, this, [this] {
        if (auto hidden = row_.hiddenBinding()) hidden->setValue(!hidden->value());
    });
    layout->addWidget(eye_);
    refresh();
}

void LayerRowView::refresh() {
    const auto eye = row_.eyeSymbol(hovering_);
    // The slot keeps its width when no eye shows.
    eye_->setIcon(eye ? QIcon(symbol(*eye, false)) : QIcon());
    eye_->setEnabled(eye.has_value());
    eye_->setProperty("symbol", eye ? QString::fromStdString(*eye) : QString());
    const bool subdued = row_.isSubdued(selected_);
    QWidget* name = nameField_ ? static_cast<QWidget*>(nameField_) : nameLabel_;
    name->setStyleSheet(subdued ? QStringLiteral("background: transparent; color: palette(mid);")
                                : QStringLiteral("background: transparent;"));
}

void LayerRowView::setHovering(bool hovering) {
    if (hovering_ == hovering) return;
    hovering_ = hovering;
    row_.hover(hoveredMember_, hovering);
    refresh();
}

void LayerRowView::enterEvent(QEnterEvent*) { setHovering(true); }
void LayerRowView::leaveEvent(QEvent*) { setHovering(false); }

// ---- The outline ------------------------------------------------------------------------------

FCOutlineView::FCOutlineView(Configuration configuration, QWidget* parent)
    : QTreeView(parent), configuration_(std::move(configuration)),
      coordinator_(LayerOutlineCoordinator::make(configuration_.coordinator)), model_(new LayerOutlineModel(this)) {
    setObjectName(QString::fromLatin1(LayerOutline::columnIdentifier));
    // Installing the model announces an empty selection: not the window's.
    pulling_ = true;
    setModel(model_);
    pulling_ = false;
    setHeaderHidden(true);
    // The icon row, the only one at the top, shows no disclosure control.
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setFrameShape(QFrame::NoFrame);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformRowHeights(false);
    viewport()->setAutoFillBackground(false);
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (auto item = itemAt(index)) collapsed_.insert(item.get());
    });
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (auto item = itemAt(index)) collapsed_.erase(item.get());
    });
    coordinator_->onGroupInserted = [this](const std::shared_ptr<IconComposition::Group>& group) {
        collapsed_.erase(group.get());
        reload(configuration_.coordinator.iconMemberSelection);
    };
    reload(configuration_.coordinator.iconMemberSelection);
}

FCOutlineView::~FCOutlineView() { coordinator_->detach(); }

OutlineItem FCOutlineView::itemAt(const QModelIndex& index) const { return model_->item(index); }

QModelIndex FCOutlineView::indexOf(const SelectableIconMember& member) const {
    return model_->indexOf(LayerOutline::item(member));
}

std::optional<int> FCOutlineView::visualRow(const SelectableIconMember& member) const {
    const QModelIndex index = indexOf(member);
    if (!index.isValid()) return std::nullopt;
    for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent()) {
        if (!isExpanded(parent)) return std::nullopt;
    }
    return visualRect(index).top();
}

LayerRowView* FCOutlineView::rowView(const SelectableIconMember& member) const {
    return dynamic_cast<LayerRowView*>(indexWidget(indexOf(member)));
}

void FCOutlineView::setRenderingConfiguration(const RenderingConfiguration& configuration) {
    if (configuration_.coordinator.renderingConfiguration == configuration) return;
    configuration_.coordinator.renderingConfiguration = configuration;
    installRowWidgets();
}

void FCOutlineView::setDocumentDisplayName(std::optional<std::string> name) {
    if (configuration_.documentDisplayName == name) return;
    configuration_.documentDisplayName = std::move(name);
    installRowWidgets();
}

void FCOutlineView::reload(dk::Binding<IconMemberSelection> selection) {
    coordinator_->update(selection);
    configuration_.coordinator.iconMemberSelection = std::move(selection);
    pulling_ = true;
    // The rows' widgets go with the rows they stood for.
    for (QWidget* row : rowWidgets_) {
        if (row) {
            row->hide();
            row->deleteLater();
        }
    }
    rowWidgets_.clear();
    model_->reset(coordinator_->iconComposition());
    // Every group starts expanded; a group the user collapsed stays so.
    std::function<void(const QModelIndex&)> expand = [&](const QModelIndex& parent) {
        for (int row = 0; row < model_->rowCount(parent); ++row) {
            const QModelIndex index = model_->index(row, 0, parent);
            const auto item = itemAt(index);
            if (LayerOutline::isExpandable(item) && !collapsed_.count(item.get()))
                expand(index), setExpanded(index, true);
        }
    };
    expand(QModelIndex());
    pulling_ = false;
    pullSelection();
    installRowWidgets();
}

void FCOutlineView::pullSelection() {
    pulling_ = true;
    QItemSelection rows;
    for (const auto& item : coordinator_->itemsToSelect()) {
        const QModelIndex index = model_->indexOf(item);
        if (!index.isValid()) continue;
        bool visible = true;
        for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent()) {
            visible = visible && isExpanded(parent);
        }
        if (visible) rows.select(index, index);
    }
    selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
    pulling_ = false;
}

void FCOutlineView::installRowWidgets() {
    std::function<void(const QModelIndex&)> install = [&](const QModelIndex& parent) {
        for (int row = 0; row < model_->rowCount(parent); ++row) {
            const QModelIndex index = model_->index(row, 0, parent);
            const auto item = itemAt(index);
            LayerRow layerRow{coordinator_->iconComposition(), item->asSelectableIconMember(),
                              configuration_.coordinator.renderingConfiguration, configuration_.documentDisplayName};
            auto* rowView = new LayerRowView(std::move(layerRow), configuration_.hoveredMember,
                                             selectionModel()->isSelected(index));
            setIndexWidget(index, rowView);
            rowWidgets_.push_back(rowView);
            install(index);
        }
    };
    install(QModelIndex());
}

void FCOutlineView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    QTreeView::selectionChanged(selected, deselected);
    if (pulling_) return;
    QModelIndexList indexes = selectionModel()->selectedIndexes();
    std::sort(indexes.begin(), indexes.end(),
              [this](const QModelIndex& a, const QModelIndex& b) { return visualRect(a).top() < visualRect(b).top(); });
    std::vector<OutlineItem> items;
    for (const QModelIndex& index : indexes) {
        if (auto item = itemAt(index)) items.push_back(item);
    }
    coordinator_->rowSelectionDidChange(items);
}

void FCOutlineView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(QString::fromLatin1(LayerOutline::contextMenuTitle), this);
    menu.setObjectName(QString::fromLatin1(LayerOutline::contextMenuTitle));
    fillMenu(menu, coordinator_->contextMenu(itemAt(indexAt(event->pos()))), false);
    if (!menu.isEmpty()) menu.exec(event->globalPos());
}

QMimeData* FCOutlineView::dragData(const std::vector<SelectableIconMember>& members) const {
    std::vector<DKPasteboardItem> items;
    for (const auto& member : members) {
        if (auto writer = coordinator_->pasteboardWriter(LayerOutline::item(member))) items.push_back(*writer);
    }
    if (items.empty()) return nullptr;
    return DKMimeDataForPasteboardItems(items);
}

void FCOutlineView::startDrag(Qt::DropActions) {
    QModelIndexList indexes = selectedIndexes();
    std::sort(indexes.begin(), indexes.end(),
              [this](const QModelIndex& a, const QModelIndex& b) { return visualRect(a).top() < visualRect(b).top(); });
    std::vector<SelectableIconMember> members;
    for (const QModelIndex& index : indexes) {
        if (auto item = itemAt(index)) members.push_back(item->asSelectableIconMember());
    }
    QMimeData* data = dragData(members);
    if (!data) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
}

std::pair<OutlineItem, std::int64_t> FCOutlineView::dropTarget(const QPoint& position) const {
    const QModelIndex index = indexAt(position);
    if (!index.isValid()) return {nullptr, -1};
    const OutlineItem item = itemAt(index);
    if (std::dynamic_pointer_cast<IconComposition>(item)) return {item, -1};
    const QRect rect = visualRect(index);
    const int margin = rect.height() / 4;
    const OutlineItem parent = itemAt(index.parent());
    if (position.y() < rect.top() + margin) return {parent, index.row()};
    if (position.y() >= rect.bottom() - margin) return {parent, index.row() + 1};
    return {item, -1};
}

namespace {

// The drag's items on a pasteboard of their own for the rules to read.
std::shared_ptr<DKPasteboard> pasteboardOf(const QMimeData& data) {
    auto pasteboard = DKPasteboard::withUniqueName();
    pasteboard->writeItems(DKPasteboardItemsFromMimeData(data));
    return pasteboard;
}

bool copyOnly(const QDropEvent& event) {
    return !event.possibleActions().testFlag(Qt::MoveAction) || event.modifiers().testFlag(Qt::ControlModifier);
}

Qt::DropAction dropAction(DragOperation operation) {
    switch (operation) {
    case DragOperation::move: return Qt::MoveAction;
    case DragOperation::copy: return Qt::CopyAction;
    case DragOperation::none: return Qt::IgnoreAction;
    }
    return Qt::IgnoreAction;
}

} // namespace

DragOperation FCOutlineView::validate(QDropEvent* event) const {
    const auto pasteboard = pasteboardOf(*event->mimeData());
    const auto [target, childIndex] = dropTarget(event->position().toPoint());
    const DragOperation operation = coordinator_->validateDrop(*pasteboard, target, childIndex, copyOnly(*event));
    pasteboard->releaseGlobally();
    return operation;
}

void FCOutlineView::dragEnterEvent(QDragEnterEvent* event) {
    event->setDropAction(dropAction(validate(event)));
    event->accept();
}

void FCOutlineView::dragMoveEvent(QDragMoveEvent* event) {
    QTreeView::dragMoveEvent(event);
    const DragOperation operation = validate(event);
    if (operation == DragOperation::none) return event->ignore();
    event->setDropAction(dropAction(operation));
    event->accept();
}

void FCOutlineView::dragLeaveEvent(QDragLeaveEvent* event) {
    QTreeView::dragLeaveEvent(event);
    // No stale drop indicator stays drawn.
    viewport()->update();
}

void FCOutlineView::dropEvent(QDropEvent* event) {
    const DragOperation operation = validate(event);
    if (operation == DragOperation::none) return event->ignore();
    const auto pasteboard = pasteboardOf(*event->mimeData());
    const auto [target, childIndex] = dropTarget(event->position().toPoint());
    const bool accepted = coordinator_->acceptDrop(*pasteboard, target, childIndex, copyOnly(*event));
    pasteboard->releaseGlobally();
    if (!accepted) return event->ignore();
    // The move happened here: the source must not remove anything.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    viewport()->update();
}

} // namespace facetry
