#pragma once

// A read-only view of the live icon: one composition as the renderer draws it
// for one configuration, scaled to fit the space the view is given while keeping
// the configuration's proportions (letter-boxed, never cropped), shown in the
// colour scheme of the configuration's rendition. No editing, overlay or zoom.

#include <FacetryKitViews/FacetryKitViewsExport.h>

#include <DKInterface/DKLayer.h>
#include <FacetryModel/IconComposition.h>
#include <FacetryModel/RenderingConfiguration.h>

#include <QWidget>

#include <memory>

namespace facetry {

class CanvasLayerHost;

// The largest rectangle of `content`'s proportions inside `space`, centred in it;
// empty when either has no area.
FACETRY_KIT_VIEWS_EXPORT GXRect aspectFittedRect(GXSize content, const GXRect& space);

class FACETRY_KIT_VIEWS_EXPORT IconCompositionView : public QWidget {
public:
    IconCompositionView(std::shared_ptr<IconComposition> composition, RenderingConfiguration configuration,
                        QWidget* parent = nullptr);
    ~IconCompositionView() override;

    void setRenderingConfiguration(RenderingConfiguration configuration);
    // The composition changed: drawn again before the next paint.
    void setNeedsUpdate();

    // Dark for the dark renditions, whatever the window's scheme.
    bool showsDarkColorScheme() const;
    // Where the icon is drawn in the view.
    GXRect iconRect() const;
    bool isDrawing() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyColorScheme();

    std::shared_ptr<IconComposition> composition_;
    RenderingConfiguration configuration_;
    std::shared_ptr<DKLayer> root_;
    std::unique_ptr<CanvasLayerHost> host_;
    bool needsUpdate_ = true;
    double drawnScale_ = 0;
};

} // namespace facetry
