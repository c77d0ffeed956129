#pragma once

// The document pane of the inspector column: the platforms the icon targets
// (the square platforms' choice and switch, the Wristal switch), the colour
// space of untagged SVG colours and, with the internal features, the list of
// the document's languages.

#include <FacetryKitViews/FacetryKitViewsExport.h>

#include <FacetryKit/DocumentSettings.h>
#include <FacetryKit/IconDocument.h>

#include <FacetryModel/RenderingConfiguration.h>

#include <QWidget>

class QCheckBox;
class QComboBox;

namespace facetry {

class SupportedLanguagesListView;

class FACETRY_KIT_VIEWS_EXPORT DocumentSettingsInspectorView : public QWidget {
public:
    DocumentSettingsInspectorView(std::shared_ptr<IconDocument> document,
                                  dk::Binding<RenderingConfiguration> renderingConfiguration, bool showsLanguages,
                                  QWidget* parent = nullptr);

    QComboBox* squaresPicker() const { return squaresPicker_; }
    QCheckBox* squaresSwitch() const { return squaresSwitch_; }
    QCheckBox* circlesSwitch() const { return circlesSwitch_; }
    QCheckBox* displayP3Toggle() const { return displayP3_; }
    SupportedLanguagesListView* languages() const { return languages_; }

    // The document's composition or its settings changed.
    void refresh();

private:
    std::shared_ptr<IconDocument> document_;
    DocumentSettings settings_;
    QComboBox* squaresPicker_ = nullptr;
    QCheckBox* squaresSwitch_ = nullptr;
    QCheckBox* circlesSwitch_ = nullptr;
    QCheckBox* displayP3_ = nullptr;
    SupportedLanguagesListView* languages_ = nullptr;
};

} // namespace facetry
