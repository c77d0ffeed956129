#pragma once

// The switch and the picker of the inspectors over several members: "Multiple"
// while the members disagree, and every member written by a change.

#include <FacetryKitViews/FacetryKitViewsExport.h>

#include <FacetryKit/MixedValues.h>

#include <QWidget>

#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;

namespace facetry {

class FACETRY_KIT_VIEWS_EXPORT MultiToggleView : public QWidget {
public:
    MultiToggleView(QString label, MultiToggle model, QWidget* parent = nullptr);
    QCheckBox* toggle() const { return toggle_; }
    QLabel* multipleLabel() const { return multiple_; }
    void refresh();

private:
    MultiToggle model_;
    QCheckBox* toggle_ = nullptr;
    QLabel* multiple_ = nullptr;
};

class FACETRY_KIT_VIEWS_EXPORT MultiPickerView : public QWidget {
public:
    // The options in order, each a value and its title.
    MultiPickerView(MultiPicker<int> model, std::vector<std::pair<int, std::string>> options,
                    QWidget* parent = nullptr);
    QComboBox* picker() const { return picker_; }
    void refresh();

private:
    MultiPicker<int> model_;
    std::vector<std::pair<int, std::string>> options_;
    QComboBox* picker_ = nullptr;
};

// The inspector column's scroll container: vertical, without visible scroll bars.
FACETRY_KIT_VIEWS_EXPORT QWidget* makeInspectorScrollView(QWidget* content, QWidget* parent = nullptr);

} // namespace facetry
