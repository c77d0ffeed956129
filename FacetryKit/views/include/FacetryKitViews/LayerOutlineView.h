#pragma once

// The layer list's outline: one row for the icon, under it a row per group and
// under each group a row per layer, each row with its picture, its name (edited
// in place for groups and layers) and the eye that hides it in the shown slot.
// Its row selection and the window's selection follow each other; its context
// menu offers the edit commands; rows can be dragged to reorder or copy them,
// and images dropped onto it become layers. The rules are FacetryKit's
// LayerOutlineCoordinator; this draws and routes events.
//
// The rows are painted by a delegate from what the rules say they show, not made
// of widgets: after an edit only the rows whose look changed are drawn again and
// only the thumbnails whose picture changed are made again, and the tree is laid
// out anew only when members came, went or moved. A click on a row selects it,
// wherever it lands; renaming starts with a click on the name of the row that is
// already selected, a double click or Return. Rows are dragged with the mouse:
// inside the list the list follows the pointer itself (Ctrl copies); a drag that
// leaves the list becomes a drag the other windows can take.

#include <FacetryKitViews/FacetryKitViewsExport.h>

#include <FacetryKit/LayerOutline.h>

#include <QPixmap>
#include <QPointer>
#include <QTreeView>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

class QLineEdit;

namespace facetry {

class LayerOutlineModel;
class LayerRowDelegate;

class FACETRY_KIT_VIEWS_EXPORT FCOutlineView : public QTreeView {
public:
    struct Configuration {
        LayerOutlineCoordinator::Configuration coordinator;
        dk::Binding<std::optional<SelectableIconMember>> hoveredMember;
        std::optional<std::string> documentDisplayName;
    };

    explicit FCOutlineView(Configuration configuration, QWidget* parent = nullptr);
    ~FCOutlineView() override;

    LayerOutlineCoordinator& coordinator() const { return *coordinator_; }
    // The document changed: the tree is laid out anew when members came, went or
    // moved, else only the rows whose look changed are drawn again; then the
    // window's selection is selected.
    void reload(dk::Binding<IconMemberSelection> selection);
    // The window's selection changed: its rows are selected.
    void selectionDidChange();
    void setRenderingConfiguration(const RenderingConfiguration& configuration);
    void setDocumentDisplayName(std::optional<std::string> name);

    // The row showing a member; none while its group is collapsed.
    std::optional<int> visualRow(const SelectableIconMember& member) const;
    QModelIndex indexOf(const SelectableIconMember& member) const;
    OutlineItem itemAt(const QModelIndex& index) const;
    // What the rules say of a row.
    LayerRow layerRow(const QModelIndex& index) const;

    // Where a row's parts lie, in the viewport.
    enum class Part { image, name, eye };
    QRect partRect(const QModelIndex& index, Part part) const;
    // The eye a row shows now ("eye" or "eye.slash"); none when it shows none.
    std::optional<std::string> eyeSymbol(const QModelIndex& index) const;
    // The row under the pointer.
    QModelIndex hoveredIndex() const { return hovered_; }
    // A widget over a row's picture, for popovers that point at it.
    QWidget* rowAnchor(const SelectableIconMember& member);

    // Starts editing the name of a group's or a layer's row; false for the icon's.
    bool rename(const QModelIndex& index);
    // The name field while a row's name is edited.
    QLineEdit* nameEditor() const;

    // The items of a drag of these members, as a drag out of the outline carries them.
    QMimeData* dragData(const std::vector<SelectableIconMember>& members) const;
    // Whether rows are being dragged with the mouse inside the list.
    bool isDraggingRows() const { return rowDrag_ != nullptr; }

    // What the list has done since it was made: how often it laid the tree out
    // anew, how many rows' looks it took again, and how many thumbnails it made.
    int layoutCount() const { return layouts_; }
    int lookCount() const { return looks_; }
    int thumbnailCount() const { return thumbnails_; }
    // While the window waits for its canvas's first picture, rows show no thumbnail,
    // so that making them holds up none of it; they are made once the wait is over.
    void setThumbnailsWait(bool waits);

protected:
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    friend class LayerRowDelegate;

    // The selected rows, top to bottom.
    QModelIndexList selectedInRowOrder() const;

    struct DropPlace {
        OutlineItem target;
        std::int64_t childIndex = -1;
        // The row the pointer is over, and whether the drop lands on it or beside it.
        QModelIndex row;
        enum class Edge { on, above, below } edge = Edge::on;
    };
    struct RowDrag;
    struct CachedRow {
        LayerRow::Look look;
        QPixmap thumbnail;
    };

    // Where a drop at a point lands: the target item and child index.
    DropPlace dropPlace(const QPoint& position) const;
    DragOperation validate(QDropEvent* event);
    void pullSelection();
    // Takes the looks of the rows an edit may have changed, all of them when that cannot be told.
    void refreshLooks();
    // The rows showing what changed in the document since the looks were last taken.
    std::vector<const void*> changedRows(const IconDocument& document) const;
    void setHovered(const QModelIndex& index);
    void select(const QModelIndex& index, QItemSelectionModel::SelectionFlags flags);
    std::vector<SelectableIconMember> selectedMembers() const;
    void beginRowDrag(const QPoint& position);
    void moveRowDrag(const QPoint& position, Qt::KeyboardModifiers modifiers);
    void endRowDrag(bool drop, Qt::KeyboardModifiers modifiers);
    // The row's cached look and thumbnail; the thumbnail is made when first asked.
    const CachedRow* cachedRow(const QModelIndex& index);
    const QPixmap& thumbnail(const QModelIndex& index);

    Configuration configuration_;
    std::shared_ptr<LayerOutlineCoordinator> coordinator_;
    LayerOutlineModel* model_;
    LayerRowDelegate* delegate_;
    std::set<const void*> collapsed_;
    std::unordered_map<const void*, CachedRow> rows_;
    QPersistentModelIndex hovered_;
    // A press on a row waiting for its release: it may become a click, a rename or a drag.
    QPersistentModelIndex pressed_;
    QPoint pressPosition_;
    // Whether this view took the press itself (a row's or its eye's), not the tree.
    bool ownPress_ = false;
    bool pressSelectsOnRelease_ = false;
    bool pressRenames_ = false;
    std::unique_ptr<RowDrag> rowDrag_;
    std::optional<DropPlace> dropIndicator_;
    QPointer<QWidget> anchor_;
    bool pulling_ = false;
    int layouts_ = 0;
    int looks_ = 0;
    int thumbnails_ = 0;
    bool thumbnailsWait_ = false;
    // The document's change count when the looks were taken, and whether every row's
    // look must be taken again (the tree, the slot or the name changed).
    std::optional<std::uint64_t> lookedChanges_;
    bool looksStale_ = true;
};

} // namespace facetry
