#pragma once

// A composition paired with a rendering configuration: the bridge from the model
// to the icon renderer. The render model is rebuilt from the composition's current
// values every time it is asked for; nothing is cached.

#include <FacetryKit/FacetryKitExport.h>

#include <memory>
#include <optional>

#include <FacetryModel/IconComposition.h>
#include <FacetryModel/RenderingConfiguration.h>
#include <GXGraphics/GXImage.h>
#include <Lumaform/Icon.h>

namespace facetry {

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
};

} // namespace facetry
