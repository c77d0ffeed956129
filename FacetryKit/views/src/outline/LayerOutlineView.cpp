/*
 * Shows an icon composition as a tree of rows with picture, name and eye, and lets the user
 * select, rename, hide and drag them. LayerOutlineModel holds a snapshot of the tree, rows_ caches
 * each row's look and picture, and LayerRowDelegate paints from that cache. reload updates
 * coordinator, model, looks and selection, in that order; user input goes back through the
 * coordinator or a LayerRow's bindings. While pulling_ is set, selection changes are not reported
 * back. Drags inside the list and drops from elsewhere share dropPlace and the coordinator's drop
 * rules.
 */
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
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDrag>
#include <QDropEvent>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QSet>
#include <QStyledItemDelegate>

#include <algorithm>
#include <functional>
#include <map>
#include <tuple>
#include <utility>

namespace facetry {

namespace {

constexpr int thumbnailSide = 34; // the 32-point canvas and one point of frame on each side
constexpr int eyeWidth = 28;
constexpr int trailingMargin = 4;
constexpr int spacing = 6;
constexpr int symbolSize = 16;

} // namespace

// The tree over the model objects as it stood at the last layout: each index
// points at its item. The view reads this snapshot, never the live composition,
// so an edit that moved members shows only when the list lays the tree out anew.
class LayerOutlineModel final : public QAbstractItemModel {
public:
    explicit LayerOutlineModel(QObject* parent) : QAbstractItemModel(parent) {}

    // Takes the composition's tree; true when it differs from the one shown and
    // was laid out anew.
    bool sync(const std::shared_ptr<IconComposition>& root) {
        // Collected into a scratch list first, so an unchanged tree returns before the model
        // reset, which would cost the view its selection, its open groups and a name being edited.
        std::vector<Node> nodes;
        if (root) collect(root, nullptr, 0, nodes);
        if (root == root_ && sameTree(nodes)) return false;
        // Clearing nodes_ may free the objects that older indexes point at; the reset around it
        // makes the views let go of those indexes.
        beginResetModel();
        root_ = root;
        nodes_.clear();
        order_.clear();
        for (auto& node : nodes) {
            // The key is taken before the next statement moves the node away.
            order_.push_back(node.item.get());
            nodes_.emplace(node.item.get(), std::move(node));
        }
        // Children are linked in a second pass, once every parent is in the map. order_ keeps
        // siblings in row order, so each child lands in its parent's list at the position its row
        // names.
        for (const void* key : order_) {
            const Node& node = nodes_.at(key);
            if (node.parent) nodes_.at(node.parent).children.push_back(key);
        }
        endResetModel();
        return true;
    }

    // The index's pointer serves only as a key and is not followed, so an index whose object has
    // left the tree gives null.
    OutlineItem item(const QModelIndex& index) const {
        if (!index.isValid()) return nullptr;
        const auto found = nodes_.find(index.internalPointer());
        return found == nodes_.end() ? nullptr : found->second.item;
    }

    // Invalid for null and for an object outside the snapshot, such as one added since the last
    // sync.
    QModelIndex indexOf(const OutlineItem& item) const {
        if (!item) return {};
        const auto found = nodes_.find(item.get());
        if (found == nodes_.end()) return {};
        return createIndex(found->second.row, 0, const_cast<void*>(found->first));
    }

    // The shown items, parents before their children, in list order.
    const std::vector<const void*>& order() const { return order_; }
    QModelIndex indexOfKey(const void* key) const {
        const auto found = nodes_.find(key);
        return found == nodes_.end() ? QModelIndex() : createIndex(found->second.row, 0, const_cast<void*>(key));
    }
    // Makes the views draw the row again; the look itself lives in the view's cache, not in this
    // model.
    void rowChanged(const QModelIndex& index) { Q_EMIT dataChanged(index, index); }

    QModelIndex index(int row, int column, const QModelIndex& parent) const override {
        // Negative rows are turned away here because the comparison with the child count below is
        // unsigned.
        if (column != 0 || row < 0) return {};
        if (!parent.isValid()) {
            if (row != 0 || !root_) return {};
            // Keyed by the member part of each object, as the items are.
            return createIndex(0, 0, static_cast<FacetryDocumentMember*>(root_.get()));
        }
        const auto found = nodes_.find(parent.internalPointer());
        if (found == nodes_.end() || std::size_t(row) >= found->second.children.size()) return {};
        return createIndex(row, 0, const_cast<void*>(found->second.children[std::size_t(row)]));
    }

    // Each node stores its parent's key, so the answer needs no search through the tree. The icon
    // row has no parent key and gives an invalid index.
    QModelIndex parent(const QModelIndex& child) const override {
        if (!child.isValid()) return {};
        const auto found = nodes_.find(child.internalPointer());
        if (found == nodes_.end() || !found->second.parent) return {};
        return indexOfKey(found->second.parent);
    }

    int rowCount(const QModelIndex& parent) const override {
        // By Qt's convention only cells in column 0 have children.
        if (parent.column() > 0) return 0;
        if (!parent.isValid()) return root_ ? 1 : 0;
        const auto found = nodes_.find(parent.internalPointer());
        return found == nodes_.end() ? 0 : int(found->second.children.size());
    }
    int columnCount(const QModelIndex&) const override { return 1; }
    QVariant data(const QModelIndex& index, int role) const override {
        // The row height is the only data the model hands out; the delegate takes all else from
        // the view.
        if (role == Qt::SizeHintRole) return QSize(0, int(LayerOutline::rowHeight(item(index))));
        return {};
    }
    // An invalid index stands for the empty area, which takes drops too. Qt opens no editor on an
    // index without ItemIsEditable, so the icon row, which has no parent, cannot be renamed in the
    // list.
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid()) return Qt::ItemIsDropEnabled;
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
        if (index.parent().isValid()) flags |= Qt::ItemIsEditable;
        return flags;
    }
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction; }

private:
    // One row of the snapshot. parent and children are keys into nodes_, and row is the place
    // among the siblings. children stays empty until sync links the nodes.
    struct Node {
        OutlineItem item;
        const void* parent = nullptr;
        int row = 0;
        std::vector<const void*> children;
    };

    // Goes depth first: an icon with group A (layers a1, a2) and group B gives icon, A, a1, a2, B
    // with the rows 0, 0, 0, 1, 1.
    void collect(const OutlineItem& item, const void* parent, int row, std::vector<Node>& nodes) const {
        nodes.push_back({item, parent, row, {}});
        const auto& children = item->children();
        for (std::size_t index = 0; index < children.size(); ++index) {
            collect(children[index], item.get(), int(index), nodes);
        }
    }

    // Compares objects, parents and rows only. A changed name or fill leaves the tree the same;
    // refreshLooks finds those changes.
    bool sameTree(const std::vector<Node>& nodes) const {
        if (nodes.size() != order_.size()) return false;
        for (std::size_t index = 0; index < nodes.size(); ++index) {
            if (nodes[index].item.get() != order_[index]) return false;
            const Node& shown = nodes_.at(order_[index]);
            if (shown.parent != nodes[index].parent || shown.row != nodes[index].row) return false;
        }
        return true;
    }

    // Null while there is nothing to show; rowCount and index then report no top row.
    std::shared_ptr<IconComposition> root_;
    // Keeps every shown item alive while the model points at it.
    std::unordered_map<const void*, Node> nodes_;
    // The keys of nodes_ from top to bottom, since the map has no order of its own. sync rewrites
    // both together, so each key here has a node.
    std::vector<const void*> order_;
};

namespace {

// The cache lasts as long as the process and is keyed by all that alters the drawing, so a screen
// with another pixel ratio gets its own pixmap. A symbol that cannot be drawn is stored as a null
// pixmap and not tried again. The map has no lock: call this from the GUI thread only.
QPixmap symbolPixmap(const std::string& name, bool subdued, double pixelRatio) {
    // Drawing a symbol reads its file: each one is drawn once.
    static std::map<std::tuple<std::string, bool, double>, QPixmap> drawn;
    const auto key = std::tuple(name, subdued, pixelRatio);
    if (auto found = drawn.find(key); found != drawn.end()) return found->second;
    DKSymbolConfiguration configuration;
    configuration.pointSize = symbolSize;
    configuration.pixelRatio = pixelRatio;
    if (subdued) configuration.primary = GXColor::genericGray(0.55);
    return drawn[key] = DKSymbolImages::pixmap(name, configuration).value_or(QPixmap());
}

} // namespace

// Paints a row from its cached look: the picture, the name, the eye; edits the name.
class LayerRowDelegate final : public QStyledItemDelegate {
public:
    explicit LayerRowDelegate(FCOutlineView* view) : QStyledItemDelegate(view), view_(view) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        return QSize(0, int(LayerOutline::rowHeight(view_->itemAt(index))));
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        // The panel carries the selection background, so it goes down before the parts of the row.
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, widget);

        const FCOutlineView::CachedRow* row = view_->cachedRow(index);
        const OutlineItem item = view_->itemAt(index);
        // A row whose look has not been taken yet shows its background only.
        if (!row || !item) return;
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        // Selection wins over the dimmed look of a hidden row; otherwise the name would be drawn
        // in the placeholder colour on the highlight.
        const bool subdued = row->look.hiddenOrHasHiddenAncestor && !selected;
        const double ratio = painter->device()->devicePixelRatioF();

        const QRect image = geometry(option.rect, index, FCOutlineView::Part::image);
        if (std::dynamic_pointer_cast<IconComposition::Layer>(item)) {
            // Without save and restore the lowered opacity would carry over to the name and the
            // eye.
            painter->save();
            if (subdued) painter->setOpacity(0.75);
            painter->drawPixmap(image.topLeft(), view_->thumbnail(index));
            painter->restore();
        } else {
            const char* name = std::dynamic_pointer_cast<IconComposition>(item) ? "app" : "folder";
            const QPixmap symbol = symbolPixmap(name, subdued, ratio);
            // The size is in points: a symbol of 32 pixels at a ratio of 2 counts as 16 when it is
            // centred in its slot.
            const QSizeF size = symbol.deviceIndependentSize();
            painter->drawPixmap(QPointF(image.center().x() - size.width() / 2 + 0.5,
                                        image.center().y() - size.height() / 2 + 0.5),
                                symbol);
        }

        const QRect name = geometry(option.rect, index, FCOutlineView::Part::name);
        QColor text = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        if (subdued) text = option.palette.color(QPalette::PlaceholderText);
        painter->setPen(text);
        painter->setFont(option.font);
        // Shortened to the width of its own part, so a long name does not run under the eye.
        const QString elided =
            option.fontMetrics.elidedText(QString::fromStdString(row->look.name), Qt::ElideRight, name.width());
        painter->drawText(name, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, elided);

        // geometry() keeps the slot free even when no eye shows, so the name does not shift as the
        // pointer enters the row.
        if (const auto eye = view_->eyeSymbol(index)) {
            const QRect slot = geometry(option.rect, index, FCOutlineView::Part::eye);
            const QPixmap symbol = symbolPixmap(*eye, false, ratio);
            const QSizeF size = symbol.deviceIndependentSize();
            painter->drawPixmap(QPointF(slot.center().x() - size.width() / 2 + 0.5,
                                        slot.center().y() - size.height() / 2 + 0.5),
                                symbol);
        }
    }

    // The parts of a row within its cell.
    QRect geometry(const QRect& cell, const QModelIndex& index, FCOutlineView::Part part) const {
        const bool layer = std::dynamic_pointer_cast<IconComposition::Layer>(view_->itemAt(index)) != nullptr;
        // The icon and the groups get a slot of 16 + 4 = 20 for their symbol, so their names start
        // closer to the left than a layer's, whose slot is 34.
        const int imageWidth = layer ? thumbnailSide : symbolSize + 4;
        // The icon's row sits further left: it has no disclosure control before it.
        const int left = cell.left() + (index.parent().isValid() ? 0 : 2);
        // center() rounds down, hence the + 1: in a cell from y 0 to 39 the centre is 19, and 19 -
        // 17 + 1 = 3 leaves 3 pixels both above and below the 34 of the picture.
        const QRect image(left, cell.center().y() - thumbnailSide / 2 + 1, imageWidth, thumbnailSide);
        // right() is the last pixel inside the cell. With a right edge of 199 the eye starts at
        // 199 - 4 - 28 + 1 = 168 and ends at 195, which leaves the margin of 4.
        const QRect eye(cell.right() - trailingMargin - eyeWidth + 1, cell.top(), eyeWidth, cell.height());
        switch (part) {
        case FCOutlineView::Part::image: return image;
        case FCOutlineView::Part::eye: return eye;
        case FCOutlineView::Part::name:
            return QRect(QPoint(image.right() + 1 + spacing, cell.top()), QPoint(eye.left() - spacing, cell.bottom()));
        }
        return cell;
    }

    // setEditorData, setModelData and nameEditor() all count on a QLineEdit, the first two with an
    // unchecked cast, so another type of field needs changes there as well.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* field = new QLineEdit(parent);
        field->setObjectName(QStringLiteral("name"));
        field->setPlaceholderText(QStringLiteral("Name:"));
        field->setFrame(false);
        return field;
    }
    // Reads the name as it is now; the cached look may lag behind until the next refreshLooks.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        static_cast<QLineEdit*>(editor)->setText(QString::fromStdString(view_->layerRow(index).name()));
    }
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
        // Writes through the binding to the composition and leaves the item model alone, as that
        // is only a snapshot. A row without an editable name is skipped, and an unchanged text
        // writes nothing, so merely opening and leaving the field makes no edit.
        const auto name = view_->layerRow(index).editableName();
        const std::string text = static_cast<QLineEdit*>(editor)->text().toStdString();
        if (name && text != name->value()) name->setValue(text);
    }
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override {
        // Starts from the rectangle the name is painted in, so the field covers the drawn name.
        editor->setGeometry(geometry(option.rect, index, FCOutlineView::Part::name).adjusted(-2, 4, 0, -4));
    }

private:
    FCOutlineView* view_;
};

// Rows dragged with the mouse inside the list: what they carry and where they would land.
struct FCOutlineView::RowDrag {
    std::vector<DKPasteboardItem> items;
    // Lets the coordinator judge an inner drag through the same calls as a drag from elsewhere.
    // endRowDrag releases it.
    std::shared_ptr<DKPasteboard> pasteboard;
    // The answer for the last place visited; endRowDrag goes by it and does not ask again.
    DragOperation operation = DragOperation::none;
    // Empty until the first moveRowDrag, so a drag that never moved drops nothing.
    std::optional<DropPlace> place;
};

// ---- The outline ------------------------------------------------------------------------------

FCOutlineView::FCOutlineView(Configuration configuration, QWidget* parent)
    : QTreeView(parent), configuration_(std::move(configuration)),
      coordinator_(LayerOutlineCoordinator::make(configuration_.coordinator)), model_(new LayerOutlineModel(this)),
      delegate_(new LayerRowDelegate(this)) {
    setObjectName(QString::fromLatin1(LayerOutline::columnIdentifier));
    // Installing the model announces an empty selection: not the window's.
    pulling_ = true;
    setModel(model_);
    pulling_ = false;
    setItemDelegate(delegate_);
    setHeaderHidden(true);
    // The icon row, the only one at the top, shows no disclosure control.
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Rows are dragged by this view's own mouse handling; it hands a drag that
    // leaves the list to the system.
    setDragEnabled(false);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DropOnly);
    setFrameShape(QFrame::NoFrame);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // Qt starts no editing by itself; rename() forces it where the name may change.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A double click renames the row instead, see mouseDoubleClickEvent.
    setExpandsOnDoubleClick(false);
    setUniformRowHeights(false);
    // Without tracking, no move events arrive while all buttons are up, and the hovered row would
    // stay unknown.
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    // Remembers the closed rows by key, so that reload() does not open them again after a new
    // layout.
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (auto item = itemAt(index)) collapsed_.insert(item.get());
    });
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (auto item = itemAt(index)) collapsed_.erase(item.get());
    });
    // Erasing the key makes the new group start open even if its address was once that of a
    // collapsed one. The conversion to OutlineItem gives the address of the member part, which is
    // what the model uses as key.
    coordinator_->onGroupInserted = [this](const std::shared_ptr<IconComposition::Group>& group) {
        collapsed_.erase(OutlineItem(group).get());
        reload(configuration_.coordinator.iconMemberSelection);
    };
    // The first layout; until here the model has no root and the list no rows.
    reload(configuration_.coordinator.iconMemberSelection);
}

// onGroupInserted holds a pointer to this view, which must not be used once the view is gone.
FCOutlineView::~FCOutlineView() { coordinator_->detach(); }

OutlineItem FCOutlineView::itemAt(const QModelIndex& index) const { return model_->item(index); }

QModelIndex FCOutlineView::indexOf(const SelectableIconMember& member) const {
    return model_->indexOf(LayerOutline::item(member));
}

// Built afresh from the current configuration at each call. An index without an item falls back to
// the icon itself, so the row always has a member.
LayerRow FCOutlineView::layerRow(const QModelIndex& index) const {
    const OutlineItem item = itemAt(index);
    return LayerRow{coordinator_->iconComposition(),
                    item ? item->asSelectableIconMember() : SelectableIconMember::icon(coordinator_->iconComposition()),
                    configuration_.coordinator.renderingConfiguration, configuration_.documentDisplayName};
}

// Gives the top edge of the row in viewport coordinates, not a row number; it is negative for a
// row scrolled off the top. Nothing comes back for a member outside the tree or below a closed
// row.
std::optional<int> FCOutlineView::visualRow(const SelectableIconMember& member) const {
    const QModelIndex index = indexOf(member);
    if (!index.isValid()) return std::nullopt;
    for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent()) {
        if (!isExpanded(parent)) return std::nullopt;
    }
    return visualRect(index).top();
}

// Empty for a row that has no place in the layout, such as one in a closed group. Painting and hit
// testing both use the delegate's geometry, so a click meets what is drawn.
QRect FCOutlineView::partRect(const QModelIndex& index, Part part) const {
    const QRect cell = visualRect(index);
    if (cell.isEmpty()) return {};
    return delegate_->geometry(cell, index, part);
}

// Decides for painting and clicking alike: a hidden row always shows its eye, a visible one only
// under the pointer, and a row without a hidden value none at all.
std::optional<std::string> FCOutlineView::eyeSymbol(const QModelIndex& index) const {
    const auto found = rows_.find(index.internalPointer());
    if (!index.isValid() || found == rows_.end() || !found->second.look.hidden) return std::nullopt;
    const bool hidden = *found->second.look.hidden;
    if (!hidden && index != QModelIndex(hovered_)) return std::nullopt;
    return std::string(hidden ? "eye.slash" : "eye");
}

// One widget serves all rows: a second call moves it away from the row of the first. Mouse events
// pass through it to the list, and the viewport owns it. Null when the member has no picture area
// on a laid-out row.
QWidget* FCOutlineView::rowAnchor(const SelectableIconMember& member) {
    if (!anchor_) {
        anchor_ = new QWidget(viewport());
        anchor_->setObjectName(QStringLiteral("rowAnchor"));
        anchor_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    const QRect image = partRect(indexOf(member), Part::image);
    if (image.isEmpty()) return nullptr;
    anchor_->setGeometry(image);
    anchor_->show();
    return anchor_;
}

// The rows show what the next reload finds: the looks that the slot, the
// language or the name changed are drawn again then.
void FCOutlineView::setRenderingConfiguration(const RenderingConfiguration& configuration) {
    // An equal configuration must not set the flag, as a stale flag makes the next refresh take
    // the look of every row.
    if (configuration_.coordinator.renderingConfiguration == configuration) return;
    configuration_.coordinator.renderingConfiguration = configuration;
    looksStale_ = true;
}

void FCOutlineView::setDocumentDisplayName(std::optional<std::string> name) {
    if (configuration_.documentDisplayName == name) return;
    configuration_.documentDisplayName = std::move(name);
    looksStale_ = true;
}

void FCOutlineView::reload(dk::Binding<IconMemberSelection> selection) {
    // The steps build on each other: the coordinator supplies the tree and the items to select,
    // the looks need the keys of the synced model, and the selection needs the groups opened
    // first, because rows in closed groups are not selected.
    coordinator_->update(selection);
    configuration_.coordinator.iconMemberSelection = std::move(selection);
    // Selection changes during a new layout are not the user's, so selectionChanged must not pass
    // them on.
    pulling_ = true;
    if (model_->sync(coordinator_->iconComposition())) {
        ++layouts_;
        // Every group starts expanded; a group the user collapsed stays so.
        for (const void* key : model_->order()) {
            const QModelIndex index = model_->indexOfKey(key);
            const auto item = itemAt(index);
            if (LayerOutline::isExpandable(item) && !collapsed_.count(key)) setExpanded(index, true);
        }
        // Rows that went take their looks and pictures with them.
        std::unordered_map<const void*, CachedRow> kept;
        for (const void* key : model_->order()) {
            // The model kept the old objects alive until the new tree was collected, so a new
            // object cannot have the address, and with it the look, of one that went.
            if (auto found = rows_.find(key); found != rows_.end()) kept.emplace(key, std::move(found->second));
        }
        rows_ = std::move(kept);
        // New rows have no look yet, and a layer that moved may now lie in a hidden group, so
        // every row is looked at.
        looksStale_ = true;
    }
    pulling_ = false;
    refreshLooks();
    pullSelection();
}

void FCOutlineView::selectionDidChange() { pullSelection(); }

// Takes the looks of the rows that may have changed and draws again only those that differ from
// the cache. Without a composition there is nothing to look at, and the stale flag stays set for
// later.
void FCOutlineView::refreshLooks() {
    const auto composition = coordinator_->iconComposition();
    if (!composition) return;
    const auto& document = configuration_.coordinator.iconDocument;
    std::vector<const void*> keys = looksStale_ ? model_->order() : changedRows(*document);
    looksStale_ = false;
    // Noted after changedRows has used the previous count, and before the early return, so the
    // same changes are not looked at twice.
    lookedChanges_ = document->registeredChangeCount();
    if (keys.empty()) return;
    // One LayerRow serves all rows; only its member changes from key to key.
    LayerRow row{composition, SelectableIconMember::icon(composition),
                 configuration_.coordinator.renderingConfiguration, configuration_.documentDisplayName};
    for (const void* key : keys) {
        const QModelIndex index = model_->indexOfKey(key);
        row.member = itemAt(index)->asSelectableIconMember();
        LayerRow::Look look = row.look();
        ++looks_;
        auto found = rows_.find(key);
        if (found != rows_.end() && found->second.look == look) continue;
        if (found == rows_.end()) {
            // A row gets its first look after the layout that added it, and that layout draws the
            // list anyway, so rowChanged is not needed.
            rows_.emplace(key, CachedRow{std::move(look), QPixmap()});
            continue;
        }
        // The picture is kept when the change does not touch it. A null pixmap makes thumbnail()
        // draw a new one at the next paint.
        if (!found->second.look.sameThumbnail(look)) found->second.thumbnail = QPixmap();
        found->second.look = std::move(look);
        model_->rowChanged(index);
    }
}

std::vector<const void*> FCOutlineView::changedRows(const IconDocument& document) const {
    // On the first look there is no earlier count, and the document may be unable to tell what
    // changed; both cases lead to checking all rows.
    const auto changed = lookedChanges_ ? document.membersChangedSince(*lookedChanges_) : std::nullopt;
    if (!changed) return model_->order();
    // A row shows its own member's values, and a layer's whether its group is hidden;
    // the icon's settings (the colour space its pictures assume) reach every row.
    std::vector<const void*> keys;
    const auto add = [&](const OutlineItem& item) {
        // A changed member that is not in the tree, such as a removed one, has no index and is
        // passed over.
        if (const QModelIndex index = model_->indexOf(item); index.isValid()) keys.push_back(index.internalPointer());
    };
    for (const SelectableIconMember& member : *changed) {
        if (member.kind() == SelectableIconMember::Kind::icon) return model_->order();
        add(LayerOutline::item(member));
        if (const auto group = member.group()) {
            for (const auto& layer : group->layers()) add(layer);
        }
    }
    // A layer can come in twice, for itself and through its group. unique removes only neighbours,
    // hence the sort; the result is in address order, not in list order.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

// Null before the row's first look. The pointer must not be kept over a reload, since a new layout
// replaces rows_.
const FCOutlineView::CachedRow* FCOutlineView::cachedRow(const QModelIndex& index) {
    const auto found = rows_.find(index.internalPointer());
    return found == rows_.end() ? nullptr : &found->second;
}

void FCOutlineView::setThumbnailsWait(bool waits) {
    // Only the change from waiting to not waiting repaints: the rows left without a picture then
    // ask thumbnail() again.
    if (std::exchange(thumbnailsWait_, waits) && !waits) viewport()->update();
}

// Draws the picture when it is first needed and keeps it with the row. It is drawn again after
// refreshLooks dropped it or when the viewport's pixel ratio changed. The row must have a cached
// look, or at() throws; paint() checks this first.
const QPixmap& FCOutlineView::thumbnail(const QModelIndex& index) {
    CachedRow& row = rows_.at(index.internalPointer());
    const double ratio = viewport()->devicePixelRatioF();
    if (!row.thumbnail.isNull() && row.thumbnail.devicePixelRatio() == ratio) return row.thumbnail;
    if (thumbnailsWait_) {
        // Nothing is stored in the row, so its picture still counts as missing and is drawn once
        // the wait is over.
        static const QPixmap none;
        return none;
    }
    // The delegate asks for pictures of layers only, so the cast finds one. The bindings below
    // share ownership of the layer.
    const auto layer = std::dynamic_pointer_cast<IconComposition::Layer>(itemAt(index));
    const LayerRow layerRow = this->layerRow(index);
    const SpecializationSlot slot = layerRow.slot();
    dk::Binding<SpecializableProperty<std::optional<AssetName>>> image(
        [layer] { return layer->imageName(); },
        [layer](SpecializableProperty<std::optional<AssetName>> value) { layer->setImageName(std::move(value)); });
    std::optional<dk::Binding<IconFill>> fill;
    if (layerRow.thumbnailShowsFill()) {
        fill = dk::Binding<SpecializableProperty<IconFill>>([layer] { return layer->fill(); },
                                                            [layer](SpecializableProperty<IconFill> value) {
                                                                layer->setFill(std::move(value));
                                                            })
                   .effectiveValueBinding(slot);
    }
    const AssetView asset(layerRow.iconComposition, {layer}, image.effectiveValueBinding(slot), fill,
                          layerRow.language(), {GXSize(32, 32), 2});
    // The pixmap is sized in device pixels: at a ratio of 2 a side of 34 becomes 68. Setting the
    // ratio afterwards lets the painter work in points.
    QPixmap picture(QSize(thumbnailSide, thumbnailSide) * ratio);
    picture.setDevicePixelRatio(ratio);
    // A new pixmap has undefined content, which would show around the drawing.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    drawAssetThumbnail(painter, asset, QRectF(0, 0, thumbnailSide, thumbnailSide), false, ratio);
    // The painter must let go of the pixmap before it is moved into the row.
    painter.end();
    ++thumbnails_;
    row.thumbnail = std::move(picture);
    return row.thumbnail;
}

// Makes the list's selection match the coordinator's. Items that are not in the tree or lie below
// a closed row are left out.
void FCOutlineView::pullSelection() {
    QItemSelection rows;
    QSet<QModelIndex> wanted;
    for (const auto& item : coordinator_->itemsToSelect()) {
        const QModelIndex index = model_->indexOf(item);
        if (!index.isValid()) continue;
        bool visible = true;
        for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent()) {
            visible = visible && isExpanded(parent);
        }
        if (!visible) continue;
        rows.select(index, index);
        wanted.insert(index);
    }
    const QModelIndexList shown = selectionModel()->selectedIndexes();
    // Compared as sets, because the order of the indexes does not matter. An equal selection stays
    // untouched, which avoids needless signals and drawing.
    if (QSet<QModelIndex>(shown.begin(), shown.end()) == wanted) return;
    pulling_ = true;
    selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
    pulling_ = false;
}

void FCOutlineView::select(const QModelIndex& index, QItemSelectionModel::SelectionFlags flags) {
    // NoUpdate moves only the current row and leaves the selection to the flags of the next call.
    // Shift presses extend from the current row, and Return renames it.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    selectionModel()->select(index, flags);
}

QModelIndexList FCOutlineView::selectedInRowOrder() const {
    // Qt lists the indexes range by range as they were selected, which need not be the order on
    // screen.
    QModelIndexList indexes = selectionModel()->selectedIndexes();
    if (indexes.size() < 2) return indexes;
    // Each row's place in the tree, top to bottom: the order the rows show in. Asking
    // the view where each lies costs a search through the rows per row.
    QHash<QModelIndex, int> place;
    // Numbers the rows depth first, those in closed groups included, so one walk gives every index
    // its sort key.
    int next = 0;
    const std::function<void(const QModelIndex&)> visit = [&](const QModelIndex& parent) {
        for (int row = 0, rows = model()->rowCount(parent); row < rows; ++row) {
            const QModelIndex child = model()->index(row, 0, parent);
            place.insert(child, next++);
            visit(child);
        }
    };
    visit(rootIndex());
    std::sort(indexes.begin(), indexes.end(),
              [&](const QModelIndex& a, const QModelIndex& b) { return place.value(a, -1) < place.value(b, -1); });
    return indexes;
}

QRegion FCOutlineView::visualRegionForSelection(const QItemSelection& selection) const {
    // Qt finds each selected row's place by a search through the rows: for more rows
    // than the list shows at once, the whole list is drawn again instead.
    qsizetype rows = 0;
    for (const QItemSelectionRange& range : selection) rows += range.height();
    // Estimated from the height of the first row: a viewport of 400 with rows of 40 shows 10, so
    // 11 selected rows redraw the whole list. The inner max keeps the divisor positive, since Qt
    // answers -1 when there is no row.
    const int shown = std::max(1, viewport()->height() / std::max(1, sizeHintForRow(0)));
    if (rows > shown) return QRegion(viewport()->rect());
    return QTreeView::visualRegionForSelection(selection);
}

void FCOutlineView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    QTreeView::selectionChanged(selected, deselected);
    // A selection that came from the coordinator must not be sent back to it as the user's choice.
    if (pulling_) return;
    std::vector<OutlineItem> items;
    // The coordinator gets the whole selection from top to bottom, not just the rows that changed.
    for (const QModelIndex& index : selectedInRowOrder()) {
        if (auto item = itemAt(index)) items.push_back(item);
    }
    coordinator_->rowSelectionDidChange(items);
}

std::vector<SelectableIconMember> FCOutlineView::selectedMembers() const {
    std::vector<SelectableIconMember> members;
    for (const QModelIndex& index : selectedInRowOrder()) {
        if (auto item = itemAt(index)) members.push_back(item->asSelectableIconMember());
    }
    return members;
}

// False when the name is fixed or Qt opens no editor, so that a key press can go on to the tree.
bool FCOutlineView::rename(const QModelIndex& index) {
    if (!index.isValid() || !layerRow(index).editableName()) return false;
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    // AllEditTriggers is Qt's way to force editing, which gets past the NoEditTriggers set in the
    // constructor.
    return QTreeView::edit(index, QAbstractItemView::AllEditTriggers, nullptr);
}

// While a name is edited, its field is the index widget of the current row, which rename() has
// set. Null at other times.
QLineEdit* FCOutlineView::nameEditor() const {
    const QModelIndex current = currentIndex();
    return current.isValid() ? qobject_cast<QLineEdit*>(indexWidget(current)) : nullptr;
}

void FCOutlineView::setHovered(const QModelIndex& index) {
    // The pointer sends many moves within one row; they end here without a repaint.
    if (QModelIndex(hovered_) == index) return;
    const QModelIndex previous = hovered_;
    hovered_ = index;
    if (previous.isValid()) {
        layerRow(previous).hover(configuration_.hoveredMember, false);
        // Both rows are drawn again because the eye of a visible row shows only under the pointer.
        update(previous);
    }
    if (index.isValid()) {
        layerRow(index).hover(configuration_.hoveredMember, true);
        update(index);
    }
}

bool FCOutlineView::viewportEvent(QEvent* event) {
    // No more moves arrive once the pointer is outside, so the last row would stay hovered.
    if (event->type() == QEvent::Leave) setHovered({});
    return QTreeView::viewportEvent(event);
}

void FCOutlineView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(QString::fromLatin1(LayerOutline::contextMenuTitle), this);
    menu.setObjectName(QString::fromLatin1(LayerOutline::contextMenuTitle));
    // An empty place hands the coordinator a null item. The actions get no shortcuts, as this menu
    // exists only while it is open.
    fillMenu(menu, coordinator_->contextMenu(itemAt(indexAt(event->pos()))), false);
    // exec() blocks until the menu closes, so the menu can live on the stack.
    if (!menu.isEmpty()) menu.exec(event->globalPos());
}

void FCOutlineView::mousePressEvent(QMouseEvent* event) {
    const QPoint position = event->position().toPoint();
    const QModelIndex index = indexAt(position);
    pressed_ = QModelIndex();
    // What an earlier press left behind must not steer the release of this one.
    pressSelectsOnRelease_ = pressRenames_ = ownPress_ = false;
    // The context menu acts on the clicked row without selecting it.
    if (event->button() == Qt::RightButton) return event->accept();
    // Outside the rows, and on a disclosure control, the tree does what it does.
    if (event->button() != Qt::LeftButton || !index.isValid() || position.x() < visualRect(index).left())
        return QTreeView::mousePressEvent(event);
    if (state() == EditingState) {
        // A press outside the name being edited ends the editing first.
        if (QWidget* editor = indexWidget(currentIndex())) editor->clearFocus();
    }
    setFocus(Qt::MouseFocusReason);
    // Tells the move and release handlers that this press was dealt with here and is not the
    // tree's.
    ownPress_ = true;
    // The eye hides or shows its row and selects nothing.
    if (eyeSymbol(index) && partRect(index, Part::eye).contains(position)) {
        if (const auto hidden = layerRow(index).hiddenBinding()) hidden->setValue(!hidden->value());
        return event->accept();
    }
    // Set only after the eye was ruled out, so a press on the eye can start no drag and select
    // nothing at its release.
    pressed_ = index;
    pressPosition_ = position;
    const bool selected = selectionModel()->isSelected(index);
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (modifiers & Qt::ControlModifier) {
        // pressSelectsOnRelease_ stays false here, so the release does not undo the toggle.
        select(index, QItemSelectionModel::Toggle);
    } else if (modifiers & Qt::ShiftModifier) {
        // From the current row to this one, in the order the list shows them.
        QModelIndex from = currentIndex().isValid() ? currentIndex() : index;
        QModelIndex to = index;
        // indexBelow only walks downwards, so the walk has to start at the upper of the two rows.
        if (visualRect(from).top() > visualRect(to).top()) std::swap(from, to);
        QItemSelection range;
        for (QModelIndex row = from; row.isValid(); row = indexBelow(row)) {
            range.select(row, row);
            if (row == to) break;
        }
        // The current row is not moved, so the next Shift press extends from the same row again.
        selectionModel()->select(range, QItemSelectionModel::ClearAndSelect);
    } else if (selected) {
        // The selection may be dragged; a click without a drag selects the row alone.
        pressSelectsOnRelease_ = true;
        // Only a press on the name of the one selected row can rename. The click that first
        // selects a row takes the branch below and does not.
        pressRenames_ = selectionModel()->selectedIndexes().size() == 1 &&
                        partRect(index, Part::name).contains(position) && layerRow(index).editableName();
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    } else {
        select(index, QItemSelectionModel::ClearAndSelect);
    }
    event->accept();
}

void FCOutlineView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint position = event->position().toPoint();
    if (rowDrag_) {
        // The pointer left the list: the rows go on as a drag other windows can take.
        if (!viewport()->rect().contains(position)) {
            const auto members = selectedMembers();
            // The inner drag ends without a drop before the system's begins, so a drop back onto
            // this list arrives in dropEvent like one from another window.
            endRowDrag(false, event->modifiers());
            QMimeData* data = dragData(members);
            if (!data) return;
            auto* drag = new QDrag(this);
            drag->setMimeData(data);
            // Blocks until the system's drag is over. Qt then deletes the QDrag together with its
            // data.
            drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
            return;
        }
        moveRowDrag(position, event->modifiers());
        return event->accept();
    }
    if (!(event->buttons() & Qt::LeftButton) || !ownPress_) {
        // The hover follows the pointer only while the left button is up, so it does not jump
        // about during a press.
        if (!(event->buttons() & Qt::LeftButton)) setHovered(indexAt(position));
        return QTreeView::mouseMoveEvent(event);
    }
    // Keeps a shaky click from becoming a drag. With a start distance of 10, a move of 6 across
    // and 4 down is just enough, as 6 + 4 = 10.
    if (pressed_.isValid() && (position - pressPosition_).manhattanLength() >= QApplication::startDragDistance()) {
        beginRowDrag(position);
        // beginRowDrag leaves rowDrag_ null when there is nothing to drag.
        if (rowDrag_) moveRowDrag(position, event->modifiers());
        return event->accept();
    }
    // Still within the start distance: the move stops here, or the tree would begin a selection of
    // its own.
    event->accept();
}

void FCOutlineView::mouseReleaseEvent(QMouseEvent* event) {
    if (rowDrag_) {
        endRowDrag(true, event->modifiers());
        pressed_ = QModelIndex();
        ownPress_ = false;
        return event->accept();
    }
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || !ownPress_) return QTreeView::mouseReleaseEvent(event);
    ownPress_ = false;
    // A release over another row does nothing. pressed_ is also empty after a press on the eye and
    // after a double click.
    const bool same = pressed_.isValid() && index == QModelIndex(pressed_);
    pressed_ = QModelIndex();
    // Asked first, because a press that may rename has set pressSelectsOnRelease_ too.
    if (same && pressRenames_) {
        rename(index);
    } else if (same && pressSelectsOnRelease_) {
        select(index, QItemSelectionModel::ClearAndSelect);
    }
    event->accept();
}

void FCOutlineView::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint position = event->position().toPoint();
    const QModelIndex index = indexAt(position);
    if (event->button() == Qt::LeftButton && index.isValid() && position.x() >= visualRect(index).left() &&
        !(eyeSymbol(index) && partRect(index, Part::eye).contains(position))) {
        // The row becomes the selection even if the name turns out to be fixed and rename()
        // declines.
        select(index, QItemSelectionModel::ClearAndSelect);
        rename(index);
        // The release that follows belongs to this double click.
        ownPress_ = true;
        pressed_ = QModelIndex();
        return event->accept();
    }
    QTreeView::mouseDoubleClickEvent(event);
}

void FCOutlineView::keyPressEvent(QKeyEvent* event) {
    if (rowDrag_ && event->key() == Qt::Key_Escape) {
        endRowDrag(false, event->modifiers());
        return event->accept();
    }
    if (rowDrag_ && event->key() == Qt::Key_Control) {
        // The key can change the operation while the pointer stands still, so the drag is judged
        // again where the pointer is.
        moveRowDrag(viewport()->mapFromGlobal(QCursor::pos()), event->modifiers());
    }
    const bool renameKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                           event->key() == Qt::Key_F2;
    // During editing, Return belongs to the field. If rename() declines, the key goes on to the
    // tree.
    if (renameKey && state() != EditingState && event->modifiers() == Qt::NoModifier) {
        const QModelIndex current = currentIndex();
        if (current.isValid() && selectionModel()->isSelected(current) && rename(current)) return event->accept();
    }
    QTreeView::keyPressEvent(event);
}

// ---- Dragging rows ------------------------------------------------------------------------------

QMimeData* FCOutlineView::dragData(const std::vector<SelectableIconMember>& members) const {
    // Members for which the coordinator gives no writer are left out. Null when none remain, so
    // that no empty drag starts.
    std::vector<DKPasteboardItem> items;
    for (const auto& member : members) {
        if (auto writer = coordinator_->pasteboardWriter(LayerOutline::item(member))) items.push_back(*writer);
    }
    if (items.empty()) return nullptr;
    return DKMimeDataForPasteboardItems(items);
}

void FCOutlineView::beginRowDrag(const QPoint&) {
    const QModelIndex pressed = pressed_;
    // Cleared at once, so a drag that is declined below is not tried again at each further move.
    // That happens when a Ctrl press has just taken the row out of the selection.
    pressed_ = QModelIndex();
    // A row pressed outside the selection was selected by the press: the selection is what moves.
    if (!selectionModel()->isSelected(pressed)) return;
    auto drag = std::make_unique<RowDrag>();
    for (const auto& member : selectedMembers()) {
        if (auto writer = coordinator_->pasteboardWriter(LayerOutline::item(member))) drag->items.push_back(*writer);
    }
    if (drag->items.empty()) return;
    drag->pasteboard = DKPasteboard::withUniqueName();
    drag->pasteboard->writeItems(drag->items);
    // Set last: a non-null rowDrag_ means that the pasteboard is written and that endRowDrag has
    // to release it.
    rowDrag_ = std::move(drag);
    setState(DraggingState);
}

// Needs a running drag. The coordinator judges each place anew, and its answer sets the cursor,
// the indicator and what endRowDrag will do.
void FCOutlineView::moveRowDrag(const QPoint& position, Qt::KeyboardModifiers modifiers) {
    const DropPlace place = dropPlace(position);
    const bool copyOnly = modifiers.testFlag(Qt::ControlModifier);
    rowDrag_->operation = coordinator_->validateDrop(*rowDrag_->pasteboard, place.target, place.childIndex, copyOnly);
    rowDrag_->place = place;
    // The drag keeps the place even when nothing may drop there; only the drawn mark is withheld.
    dropIndicator_ = rowDrag_->operation == DragOperation::none ? std::nullopt : std::optional(place);
    viewport()->setCursor(rowDrag_->operation == DragOperation::copy   ? Qt::DragCopyCursor
                          : rowDrag_->operation == DragOperation::move ? Qt::DragMoveCursor
                                                                       : Qt::ForbiddenCursor);
    viewport()->update();
}

void FCOutlineView::endRowDrag(bool drop, Qt::KeyboardModifiers modifiers) {
    // Moved out of the member first, so whatever acceptDrop sets off, such as a reload, finds no
    // drag in progress.
    std::unique_ptr<RowDrag> drag = std::move(rowDrag_);
    dropIndicator_.reset();
    setState(NoState);
    viewport()->unsetCursor();
    viewport()->update();
    // The drop goes to the place of the last move, while the choice between copy and move follows
    // the keys held at the end.
    if (drop && drag->place && drag->operation != DragOperation::none) {
        coordinator_->acceptDrop(*drag->pasteboard, drag->place->target, drag->place->childIndex,
                                 modifiers.testFlag(Qt::ControlModifier));
    }
    // Reached for drops and cancelled drags alike, as each drag has a pasteboard of its own.
    drag->pasteboard->releaseGlobally();
}

// Turns a point into the target item, the child index to insert at, and the row and edge to mark.
// A child index of -1 means onto the item itself, not between its children.
FCOutlineView::DropPlace FCOutlineView::dropPlace(const QPoint& position) const {
    const QModelIndex index = indexAt(position);
    if (!index.isValid()) {
        // Below the last row: after the last group.
        QModelIndex last = model_->index(0, 0, {});
        // With no rows, or above the icon row, the place has no target.
        if (!last.isValid() || position.y() < visualRect(last).top()) return {};
        // The mark goes under the last visible row, perhaps a layer of an open group, while the
        // drop itself goes into the icon behind its last group: with 3 groups the child index is
        // 3.
        for (QModelIndex below = indexBelow(last); below.isValid(); below = indexBelow(below)) last = below;
        const OutlineItem root = itemAt(model_->index(0, 0, {}));
        return {root, std::int64_t(root->children().size()), last, DropPlace::Edge::below};
    }
    const OutlineItem item = itemAt(index);
    // The icon row has no parent to insert into, so it only takes drops onto itself.
    if (std::dynamic_pointer_cast<IconComposition>(item)) return {item, -1, index, DropPlace::Edge::on};
    const QRect rect = visualRect(index);
    // The outer quarters of a group's row insert beside it and the middle drops into it. For a row
    // of 40 starting at y 100 the margin is 10: y 105 is above, 120 is on, 130 is below.
    const int margin = rect.height() / 4;
    const OutlineItem parent = itemAt(index.parent());
    // A layer has no inside: its upper half drops above it, its lower half below.
    const bool layer = std::dynamic_pointer_cast<IconComposition::Layer>(item) != nullptr;
    if (position.y() < rect.top() + (layer ? rect.height() / 2 : margin))
        return {parent, index.row(), index, DropPlace::Edge::above};
    if (layer || position.y() >= rect.bottom() - margin) {
        // Under an open group's row lies its first layer: the drop goes in front of it.
        if (!layer && isExpanded(index) && model_->rowCount(index) > 0) return {item, 0, index, DropPlace::Edge::below};
        return {parent, index.row() + 1, index, DropPlace::Edge::below};
    }
    return {item, -1, index, DropPlace::Edge::on};
}

void FCOutlineView::paintEvent(QPaintEvent* event) {
    QTreeView::paintEvent(event);
    // Drawn after the rows so that the mark lies on top. A place without a row has nothing to
    // mark.
    if (!dropIndicator_ || !dropIndicator_->row.isValid()) return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = palette().color(QPalette::Highlight);
    const QRect rect = visualRect(dropIndicator_->row);
    switch (dropIndicator_->edge) {
    case DropPlace::Edge::on:
        painter.setPen(QPen(accent, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect).adjusted(2, 1, -2, -1), 5, 5);
        break;
    case DropPlace::Edge::above:
    case DropPlace::Edge::below: {
        // bottom() is the last pixel inside the row, so + 1 puts the line where the next row's
        // "above" line would be: both edges mark the same gap.
        const double y = dropIndicator_->edge == DropPlace::Edge::above ? rect.top() : rect.bottom() + 1;
        painter.setPen(QPen(accent, 2));
        // Starts at 6, where the ring around 3 with a radius of 3 ends.
        painter.drawLine(QPointF(rect.left() + 6, y), QPointF(rect.right() - 4, y));
        painter.setBrush(palette().color(QPalette::Base));
        painter.drawEllipse(QPointF(rect.left() + 3, y), 3, 3);
        break;
    }
    }
}

// ---- Drops from other windows and applications ----------------------------------------------------

namespace {

// The drag's items on a pasteboard of their own for the rules to read.
std::shared_ptr<DKPasteboard> pasteboardOf(const QMimeData& data) {
    // Made anew at each call; the callers release it when they are done.
    auto pasteboard = DKPasteboard::withUniqueName();
    pasteboard->writeItems(DKPasteboardItemsFromMimeData(data));
    return pasteboard;
}

bool copyOnly(const QDropEvent& event) {
    // A source that offers no move forces a copy, just as the held key does.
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

// Asks the same rules as a drag inside the list and, as a side effect, sets or clears the drop
// mark. Each call reads the event's data again.
DragOperation FCOutlineView::validate(QDropEvent* event) {
    const auto pasteboard = pasteboardOf(*event->mimeData());
    const DropPlace place = dropPlace(event->position().toPoint());
    const DragOperation operation =
        coordinator_->validateDrop(*pasteboard, place.target, place.childIndex, copyOnly(*event));
    pasteboard->releaseGlobally();
    dropIndicator_ = operation == DragOperation::none ? std::nullopt : std::optional(place);
    viewport()->update();
    return operation;
}

void FCOutlineView::dragEnterEvent(QDragEnterEvent* event) {
    event->setDropAction(dropAction(validate(event)));
    // Accepted even if nothing may drop at this spot: Qt sends move events only after an accepted
    // enter, and another row may take the drop.
    event->accept();
}

void FCOutlineView::dragMoveEvent(QDragMoveEvent* event) {
    const DragOperation operation = validate(event);
    // This refuses the spot, not the drag; the next move is judged afresh.
    if (operation == DragOperation::none) return event->ignore();
    event->setDropAction(dropAction(operation));
    event->accept();
}

void FCOutlineView::dragLeaveEvent(QDragLeaveEvent*) {
    // No stale drop indicator stays drawn.
    dropIndicator_.reset();
    viewport()->update();
}

void FCOutlineView::dropEvent(QDropEvent* event) {
    // Judged once more at the final position and with the keys held at the drop.
    const DragOperation operation = validate(event);
    dropIndicator_.reset();
    viewport()->update();
    if (operation == DragOperation::none) return event->ignore();
    // validate() has already released the pasteboard it read, so acceptDrop gets a new one.
    const auto pasteboard = pasteboardOf(*event->mimeData());
    const DropPlace place = dropPlace(event->position().toPoint());
    const bool accepted = coordinator_->acceptDrop(*pasteboard, place.target, place.childIndex, copyOnly(*event));
    pasteboard->releaseGlobally();
    if (!accepted) return event->ignore();
    // The move happened here: the source must not remove anything.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

} // namespace facetry
