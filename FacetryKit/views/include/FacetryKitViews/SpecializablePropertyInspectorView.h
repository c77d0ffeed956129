#pragma once

// The rows of one property in the inspector column: the base row and a row per
// variation (or the single focused row), each with its accessory (the
// property's image, the add control while the pointer is over the base row, the
// remove button over a variation row), its label, and its value control or
// "Multiple". A click on a label that does not supply the preview switches the
// preview to that row's slot; a context click opens the copy and paste menu of
// the row's slot, and on the first label of several rows the menu of every
// variation. The rows are laid out anew when the rows change; otherwise the
// controls only show the members' values again.

#include <FacetryKitViews/FacetryKitViewsExport.h>

#include <FacetryKit/InspectorMenus.h>
#include <FacetryKit/SpecializablePropertyInspector.h>

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QMenu;
class QToolButton;
class QVBoxLayout;

namespace facetry {

class FACETRY_KIT_VIEWS_EXPORT SpecializablePropertyInspectorView : public QWidget {
public:
    // Builds a row's value control (or its controls below the row; none when it
    // has none) from the row as the editor describes it.
    using ContentBuilder = std::function<QWidget*(const SpecializationRow& row)>;

    SpecializablePropertyInspectorView(std::shared_ptr<const SpecializablePropertyInspectorBase> model,
                                       ContentBuilder inlineContent, ContentBuilder overflowContent = {},
                                       QWidget* parent = nullptr);

    const SpecializablePropertyInspectorBase& model() const { return *model_; }
    CopyablePropertyType copyablePropertyType() const { return model_->copyablePropertyType(); }

    // After a change of the members, the preview or the section's focus.
    void refresh();
    // After a change of the members alone: the controls show the values again
    // only when a member's property changed.
    void refreshIfChanged();
    // The same once the current event is over, so the control that asked is
    // not deleted under it.
    void refreshLater();

    // The rows on screen, in order.
    const std::vector<SpecializationRow>& rows() const { return rows_; }
    QWidget* rowWidget(std::size_t index) const;
    QLabel* rowLabel(std::size_t index) const;
    // The accessory's button (add or remove) while it shows one.
    QToolButton* accessoryButton(std::size_t index) const;
    // Pointer over a row, as entering and leaving it does.
    void setHoveredRow(std::optional<std::size_t> index);
    // The context menus as a context click opens them; the caller owns the menu.
    QMenu* makeSliceMenu(std::size_t index, QWidget* parent = nullptr);
    QMenu* makeAllVariantsMenu(QWidget* parent = nullptr);
    // Whether a row's outline (or the whole list's) is drawn, while its menu is open.
    bool isRowOutlined(std::size_t index) const { return outlinedRow_ == index; }
    bool isListOutlined() const { return listOutlined_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct RowWidgets {
        QWidget* row = nullptr;
        QWidget* accessoryBox = nullptr;
        QLabel* label = nullptr;
    };
    void rebuild();
    void refreshControls();
    void showAccessory(std::size_t index);
    void openMenu(QMenu* menu, const QPoint& globalPosition, std::optional<std::size_t> outlinedRow);
    // Runs a menu action; a copy's error is shown.
    void perform(const std::function<void()>& action);

    std::shared_ptr<const SpecializablePropertyInspectorBase> model_;
    ContentBuilder inlineContent_;
    ContentBuilder overflowContent_;
    QVBoxLayout* layout_ = nullptr;
    std::vector<SpecializationRow> rows_;
    std::vector<RowWidgets> rowWidgets_;
    std::optional<std::size_t> hoveredRow_;
    std::optional<std::size_t> outlinedRow_;
    bool listOutlined_ = false;
};

// The widgets of a type below `root`, in tree order; the views here declare no
// meta-objects of their own, so Qt's own lookup by type cannot tell them apart.
template <typename T>
std::vector<T*> descendantWidgets(const QObject& root, const QString& name = QString()) {
    std::vector<T*> found;
    for (QWidget* widget : root.findChildren<QWidget*>(name)) {
        if (auto* typed = dynamic_cast<T*>(widget)) found.push_back(typed);
    }
    return found;
}
template <typename T>
T* descendantWidget(const QObject& root, const QString& name = QString()) {
    const auto found = descendantWidgets<T>(root, name);
    return found.empty() ? nullptr : found.front();
}

// A menu of copy and paste items, each running through `perform`.
FACETRY_KIT_VIEWS_EXPORT QMenu* makeInspectorMenu(const std::vector<InspectorMenuItem>& items,
                                                  const std::function<void(const std::function<void()>&)>& perform,
                                                  QWidget* parent);

// The image of a symbol or of the kit's resources at a row's size, in the
// secondary text colour of `view`; a null pixmap for an unknown name.
FACETRY_KIT_VIEWS_EXPORT QPixmap inspectorImage(const std::string& name, const QWidget& view, bool primary = false);

} // namespace facetry
