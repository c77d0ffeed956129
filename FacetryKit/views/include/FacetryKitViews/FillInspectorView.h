#pragma once

// The fill row of the inspector for the selected layers or the icon background:
// the kind picker ("Multiple" while the members differ) and, under it, the
// colour wells of the common kind, one for a solid fill, two with a swap button
// for gradients. The background's row gives way to a note in the tinted and
// clear renditions.
//
// Until the specialisable property inspector hosts it, the row edits one slot
// of every member (the base slot unless told otherwise).

#include <FacetryKitViews/FacetryKitViewsExport.h>

#include <FacetryKit/FillInspector.h>
#include <FacetryKit/IconDocument.h>
#include <FacetryKit/InspectorBindings.h>

#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace facetry {

class IconColorPickerView;

class FACETRY_KIT_VIEWS_EXPORT FillInspectorView : public QWidget {
public:
    static constexpr const char* undoActionName = "Fill Setting";

    FillInspectorView(std::shared_ptr<IconDocument> document, FillInspectorScope scope,
                      SpecializablePropertyBindings<IconFill> values,
                      dk::Binding<RenderingConfiguration> renderingConfiguration, bool supportsOpacity,
                      SpecializationSlot slot = SpecializationSlot::base(), QWidget* parent = nullptr);

    QComboBox* kindPicker() const { return kindPicker_; }
    // The wells under the row: none, one (solid) or two (gradients).
    IconColorPickerView* firstWell() const { return firstWell_; }
    IconColorPickerView* secondWell() const { return secondWell_; }
    QToolButton* swapButton() const { return swapButton_; }
    FillInspectorRow row() const;

    // The window's selection or the model changed.
    void setValues(SpecializablePropertyBindings<IconFill> values);
    void refresh();

protected:
    // The swap button shows only while the pointer is over the row.
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void rebuildColorControls();
    void chooseKind(int index);
    std::vector<dk::Binding<IconColor>> refreshingAfterEdit(std::vector<dk::Binding<IconColor>> colors);
    IconColorPicker::ClearAction firstClearAction(const FillInspectorRow& current);
    // After the edit has run to its end, since a new kind may replace the wells.
    void refreshLater();

    std::shared_ptr<IconDocument> document_;
    FillInspectorScope scope_;
    SpecializablePropertyBindings<IconFill> values_;
    dk::Binding<RenderingConfiguration> configuration_;
    bool supportsOpacity_;
    SpecializationSlot slot_;
    QComboBox* kindPicker_ = nullptr;
    QWidget* colors_ = nullptr;
    IconColorPickerView* firstWell_ = nullptr;
    IconColorPickerView* secondWell_ = nullptr;
    QToolButton* swapButton_ = nullptr;
    std::optional<FillInspectorRow::ColorControls> shownControls_;
};

// The background's fill, editable only in the colour renditions.
class FACETRY_KIT_VIEWS_EXPORT IconBackgroundInspectorView : public QWidget {
public:
    IconBackgroundInspectorView(std::shared_ptr<IconDocument> document,
                                dk::Binding<RenderingConfiguration> renderingConfiguration, QWidget* parent = nullptr);
    FillInspectorView* fillInspector() const { return fill_; }
    QLabel* note() const { return note_; }
    void refresh();

private:
    std::shared_ptr<IconDocument> document_;
    dk::Binding<RenderingConfiguration> configuration_;
    QVBoxLayout* layout_;
    FillInspectorView* fill_ = nullptr;
    QLabel* note_ = nullptr;
};

} // namespace facetry
