#pragma once

// The layer list's outline: one row for the icon, under it a row per group and
// under each group a row per layer, each row with its picture, its name (edited
// in place for groups and layers) and the eye that hides it in the shown slot.
// Its row selection and the window's selection follow each other; its context
// menu offers the edit commands; rows can be dragged to reorder or copy them,
// and images dropped onto it become layers. The rules are FacetryKit's
// LayerOutlineCoordinator; this draws and routes events.

#include <FacetryKitViews/FacetryKitViewsExport.h>

#include <FacetryKit/LayerOutline.h>

#include <QPointer>
#include <QTreeView>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

class QLineEdit;
class QToolButton;
class QLabel;

namespace facetry {

class LayerOutlineModel;

// One row's widgets.
class FACETRY_KIT_VIEWS_EXPORT LayerRowView : public QWidget {
public:
    LayerRowView(LayerRow row, dk::Binding<std::optional<SelectableIconMember>> hoveredMember, bool selected,
                 QWidget* parent = nullptr);

    const LayerRow& row() const { return row_; }
    // None for the icon row.
    QLineEdit* nameField() const { return nameField_; }
    QLabel* nameLabel() const { return nameLabel_; }
    QToolButton* eyeButton() const { return eye_; }
    bool isHovering() const { return hovering_; }
    void setHovering(bool hovering);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void refresh();

    LayerRow row_;
    dk::Binding<std::optional<SelectableIconMember>> hoveredMember_;
    bool selected_;
    bool hovering_ = false;
    QLabel* picture_ = nullptr;
    QLabel* nameLabel_ = nullptr;
    QLineEdit* nameField_ = nullptr;
    QToolButton* eye_ = nullptr;
};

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
    // Reloads every row from the model and selects the window's selection.
    void reload(dk::Binding<IconMemberSelection> selection);
    void setRenderingConfiguration(const RenderingConfiguration& configuration);
    void setDocumentDisplayName(std::optional<std::string> name);

    // The row showing a member; none while its group is collapsed.
    std::optional<int> visualRow(const SelectableIconMember& member) const;
    QModelIndex indexOf(const SelectableIconMember& member) const;
    LayerRowView* rowView(const SelectableIconMember& member) const;
    // The items of a drag of these members, as a drag out of the outline carries them.
    QMimeData* dragData(const std::vector<SelectableIconMember>& members) const;
    OutlineItem itemAt(const QModelIndex& index) const;

protected:
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    // Where a drop at the event's position lands: the target item and child index.
    std::pair<OutlineItem, std::int64_t> dropTarget(const QPoint& position) const;
    DragOperation validate(QDropEvent* event) const;
    void installRowWidgets();
    void pullSelection();

    Configuration configuration_;
    std::shared_ptr<LayerOutlineCoordinator> coordinator_;
    LayerOutlineModel* model_;
    std::set<const void*> collapsed_;
    std::vector<QPointer<QWidget>> rowWidgets_;
    bool pulling_ = false;
};

} // namespace facetry
