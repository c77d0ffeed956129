#pragma once

// A composition paired with a rendering configuration: the bridge from the model
// to the icon renderer. The render model is rebuilt from the composition's current
// values every time it is asked for, except for a composition a window shares
// (below), whose model is kept until it changes.

#include <FacetryKit/FacetryKitExport.h>

#include <memory>
#include <optional>

#include <FacetryModel/IconComposition.h>
#include <FacetryModel/RenderingConfiguration.h>
#include <GXGraphics/GXImage.h>
#include <Lumaform/Icon.h>

namespace facetry {

// Where the canvas's pieces lie, in points (pixels divided by the scale). The
// canvas is the background's size, or the preview's where that is larger; the
// preview's pixel rectangle is centred in it, floored to whole pixels.
struct FACETRY_KIT_EXPORT CanvasGeometry {
    GXRect frame;
    // Reaches 16 pixels beyond the canvas on every side; the canvas clips it.
    GXRect glassFrame;
    GXRect chicletRectInGlass;
    GXRect chicletRect;
    double scale = 1;

    bool operator==(const CanvasGeometry&) const = default;
};

struct FACETRY_KIT_EXPORT LumaformContext {
    std::shared_ptr<IconComposition> composition;
    RenderingConfiguration renderingConfiguration;

    LumaformContext(std::shared_ptr<IconComposition> composition_, RenderingConfiguration renderingConfiguration_)
        : composition(std::move(composition_)), renderingConfiguration(std::move(renderingConfiguration_)) {}

    SpecializationSlot specializationSlot() const { return renderingConfiguration.validatedSpecializationSlot(); }
    // Degrees.
    double lightAngle() const { return renderingConfiguration.lightAngle; }

    // The render model: the background fill, the visible groups back to front as
    // layers of their drawable layers (also back to front), on the nearest valid
    // platform's canvas.
    lmf::Icon icon() const;

    // The picture at the configuration's size and scale on the shared device; none
    // when the renderer gives none.
    std::optional<GXImage> render() const;

    // The live canvas's layout for a background of that many pixels on a display
    // of that scale.
    CanvasGeometry canvasGeometry(GXSize backgroundPixelSize, double displayScale) const;
    // The configuration's background as an image at its preview scale: a bitmap as
    // it is, a colour drawn over the preview's size. The last colour image is kept
    // for the process, so rebuilding the canvas on every edit does not paint it
    // again. None when it cannot be drawn. Main thread only.
    std::optional<GXImage> backgroundImage() const;
};

// The render models of a composition that a window shows, shared by the window's
// renderers (its canvas and its tiles): between two changes of the composition,
// those that read it alike (the same slot, rendition, platform and localization)
// are handed one model, built by the first of them. In a document, every change it
// registers (an edit, an undo, a redo) is a change of the composition, and what each
// layer gave a reading is kept until that layer, its group, the icon, the structure
// or the assets change, so a model after an edit reads only the layers it touched.
// Every other composition is read again on every request.
struct FACETRY_KIT_EXPORT SharedRenderModels {
    // The composition as it stands now is shown by `owner`'s window: its models are
    // shared from here on, while the owner lives, and the ones built before are let go.
    static void share(const std::shared_ptr<IconComposition>& composition, const std::shared_ptr<bool>& owner);
    // The composition changed: the models built before are not handed out again.
    static void compositionDidChange(const IconComposition* composition);
};

} // namespace facetry
