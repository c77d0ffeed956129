#pragma once

// The image row of the layer inspector: a menu button titled with the image the
// selected layers show (or "(none)", or "Multiple"), offering "Replace…" through
// the open panel, "Copy Image" and, with the internal features, "Localize…",
// which opens the asset's localisation sheet.
//
// Until the specialisable property inspector hosts it, the row edits one slot of
// every layer (the base slot unless told otherwise).

#include <FacetryKitViews/FacetryKitViewsExport.h>

#include <FacetryKit/IconDocument.h>
#include <FacetryKit/ImageAssetInspector.h>
#include <FacetryKit/InspectorBindings.h>

#include <DKInterface/DKFilePanels.h>

#include <QPointer>
#include <QWidget>

#include <memory>

class QAction;
class QToolButton;

namespace facetry {

class AssetLocalizationSheetView;

class FACETRY_KIT_VIEWS_EXPORT ImageAssetInspectorView : public QWidget {
public:
    static constexpr const char* undoActionName = "Image Setting";

    ImageAssetInspectorView(std::shared_ptr<IconDocument> document, ImageAssetSliceContent::Layers layers,
                            SpecializablePropertyBindings<std::optional<AssetName>> values,
                            dk::Binding<RenderingConfiguration> renderingConfiguration,
                            SpecializationSlot slot = SpecializationSlot::base(), QWidget* parent = nullptr);
    ~ImageAssetInspectorView() override;

    QToolButton* menuButton() const { return button_; }
    QAction* replaceAction() const { return replace_; }
    QAction* copyImageAction() const { return copy_; }
    QAction* localizeAction() const { return localize_; }
    // The open panel while "Replace…" asks for a file.
    QFileDialog* openPanel() const;
    AssetLocalizationSheetView* localizationSheet() const { return sheet_; }
    ImageAssetSliceContent content() const;

    void setLayers(ImageAssetSliceContent::Layers layers,
                   SpecializablePropertyBindings<std::optional<AssetName>> values);
    void refresh();
    // Shows the localisation sheet whether or not the internal features are there.
    void openLocalizationSheet();

private:
    void chooseReplacement();

    std::shared_ptr<IconDocument> document_;
    ImageAssetSliceContent::Layers layers_;
    SpecializablePropertyBindings<std::optional<AssetName>> values_;
    dk::Binding<RenderingConfiguration> configuration_;
    SpecializationSlot slot_;
    QToolButton* button_ = nullptr;
    QAction* replace_ = nullptr;
    QAction* copy_ = nullptr;
    QAction* localize_ = nullptr;
    std::unique_ptr<DKOpenPanel> panel_;
    QPointer<AssetLocalizationSheetView> sheet_;
};

} // namespace facetry
