#pragma once

// The image rows of the layer inspector: the rows of the specialisable property
// inspector over the layers' images, each a menu button titled with the image
// the layers show in the row's slot (or "(none)", or "Multiple"), offering
// "Replace…" through the open panel, "Copy Image" and, with the internal
// features, "Localize…", which opens the asset's localisation sheet.

#include <FacetryKitViews/FacetryKitViewsExport.h>
#include <FacetryKitViews/SpecializablePropertyInspectorView.h>

#include <FacetryKit/ImageAssetInspector.h>
#include <FacetryKit/InspectorBindings.h>
#include <FacetryKit/SpecializablePropertyInspector.h>

#include <DKInterface/DKFilePanels.h>

#include <QPointer>
#include <QWidget>

#include <memory>

class QAction;
class QToolButton;

namespace facetry {

class AssetLocalizationSheetView;

// The content of one image row, over that row's slice.
class FACETRY_KIT_VIEWS_EXPORT ImageAssetSliceView : public QWidget {
public:
    ImageAssetSliceView(InspectedDocument document, ImageAssetSliceContent::Layers layers,
                        ImageAssetSliceContent::Slice slice, dk::Binding<RenderingConfiguration> renderingConfiguration,
                        QWidget* parent = nullptr);
    ~ImageAssetSliceView() override;

    QToolButton* menuButton() const { return button_; }
    QAction* replaceAction() const { return replace_; }
    QAction* copyImageAction() const { return copy_; }
    QAction* localizeAction() const { return localize_; }
    // The open panel while "Replace…" asks for a file.
    QFileDialog* openPanel() const;
    AssetLocalizationSheetView* localizationSheet() const;
    ImageAssetSliceContent content() const;

    // The layers' images changed.
    void refresh();
    // Shows the localisation sheet whether or not the internal features are there.
    void openLocalizationSheet();

private:
    void chooseReplacement();

    InspectedDocument document_;
    ImageAssetSliceContent::Layers layers_;
    ImageAssetSliceContent::Slice slice_;
    dk::Binding<RenderingConfiguration> configuration_;
    QToolButton* button_ = nullptr;
    QAction* replace_ = nullptr;
    QAction* copy_ = nullptr;
    QAction* localize_ = nullptr;
    std::unique_ptr<DKOpenPanel> panel_;
    QPointer<AssetLocalizationSheetView> sheet_;
};

class FACETRY_KIT_VIEWS_EXPORT ImageAssetInspectorView : public SpecializablePropertyInspectorView {
public:
    // `layers` are the members of `values`, in the same order.
    ImageAssetInspectorView(ImageAssetSliceContent::Layers layers,
                            SpecializablePropertyBindings<std::optional<AssetName>> values, InspectorContext context,
                            QWidget* parent = nullptr);

    // The content of one row (the base row unless told otherwise); none while
    // the row shows "Multiple".
    ImageAssetSliceView* sliceView(std::size_t row = 0) const;

private:
    ImageAssetInspectorView(std::shared_ptr<SpecializablePropertyInspector<std::optional<AssetName>>> model,
                            ImageAssetSliceContent::Layers layers, QWidget* parent);
};

} // namespace facetry
