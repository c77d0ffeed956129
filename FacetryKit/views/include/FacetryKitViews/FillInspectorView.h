#pragma once

// The fill rows of the inspector column for the selected layers or the icon
// background: the rows of the specialisable property inspector, each with the
// kind picker ("Multiple" while the members differ) and, under it, the colour
// wells of the common kind, one for a solid fill, two with a swap button for
// gradients. A row edits exactly the fills its slice stands for. The
// background's rows give way to a note in the tinted and clear renditions.

#include <FacetryKitViews/FacetryKitViewsExport.h>
#include <FacetryKitViews/SpecializablePropertyInspectorView.h>

#include <FacetryKit/FillInspector.h>
#include <FacetryKit/InspectorBindings.h>
#include <FacetryKit/SpecializablePropertyInspector.h>

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace facetry {

class IconColorPickerView;

// The colour controls under one fill row, over that row's fills. The same
// wells stay while the kind of controls does, so an open popover or the colour
// panel keeps its well. The swap button shows while the pointer is over the
// row the controls sit in.
class FACETRY_KIT_VIEWS_EXPORT FillColorControlsView : public QWidget {
public:
    FillColorControlsView(std::vector<dk::Binding<IconFill>> slice, bool supportsOpacity, QWidget* parent = nullptr);

    // The wells: none, one (solid) or two (gradients).
    IconColorPickerView* firstWell() const { return firstWell_; }
    IconColorPickerView* secondWell() const { return secondWell_; }
    QToolButton* swapButton() const { return swapButton_; }
    FillInspectorRow row() const { return FillInspectorRow(slice_, supportsOpacity_); }

    // The members' fills changed.
    void refresh();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    std::vector<dk::Binding<IconColor>> refreshingAfterEdit(std::vector<dk::Binding<IconColor>> colors);
    IconColorPicker::ClearAction firstClearAction(const FillInspectorRow& current);
    // After the edit has run to its end, since a new kind may replace the wells.
    void refreshLater();

    std::vector<dk::Binding<IconFill>> slice_;
    bool supportsOpacity_;
    QPointer<QWidget> hoverSource_;
    IconColorPickerView* firstWell_ = nullptr;
    IconColorPickerView* secondWell_ = nullptr;
    QToolButton* swapButton_ = nullptr;
    std::optional<FillInspectorRow::ColorControls> shownControls_;
};

class FACETRY_KIT_VIEWS_EXPORT FillInspectorView : public SpecializablePropertyInspectorView {
public:
    FillInspectorView(FillInspectorScope scope, SpecializablePropertyBindings<IconFill> values,
                      InspectorContext context, bool supportsOpacity, QWidget* parent = nullptr);

    // The controls of one row (the base row unless told otherwise); none while
    // the row shows no such control.
    QComboBox* kindPicker(std::size_t row = 0) const;
    FillColorControlsView* colorControls(std::size_t row = 0) const;
    IconColorPickerView* firstWell(std::size_t row = 0) const;
    IconColorPickerView* secondWell(std::size_t row = 0) const;

private:
    FillInspectorView(std::shared_ptr<SpecializablePropertyInspector<IconFill>> model, FillInspectorScope scope,
                      bool supportsOpacity, QWidget* parent);
};

// The background's fill rows, editable only in the colour renditions.
class FACETRY_KIT_VIEWS_EXPORT IconBackgroundInspectorView : public QWidget {
public:
    explicit IconBackgroundInspectorView(InspectorContext context, QWidget* parent = nullptr);
    FillInspectorView* fillInspector() const { return fill_; }
    QLabel* note() const { return note_; }
    // The preview or the document changed.
    void refresh();

private:
    InspectorContext context_;
    QVBoxLayout* layout_;
    FillInspectorView* fill_ = nullptr;
    QLabel* note_ = nullptr;
};

} // namespace facetry
