#pragma once

// What a rendering configuration means to the icon renderer: its style, its
// light and its tint colour; and the configuration a new window starts from.

#include <FacetryKit/FacetryKitExport.h>

#include <FacetryModel/IconColor.h>
#include <FacetryModel/RenderingConfiguration.h>
#include <FacetryModel/Rendition.h>
#include <FacetryModel/SpecializationAxes.h>
#include <Lumaform/GlobalConfiguration.h>
#include <Lumaform/Icon.h>
#include <Lumaform/IconStyle.h>

namespace facetry {

// Every value handed to the renderer that depends on the rendition.
struct FACETRY_KIT_EXPORT RenditionRendererCodes {
    // The appearance code of members that do not adapt by themselves.
    lmf::Appearance rendererAppearance;
    // The appearance whose fills stand for the rendition.
    Appearance sourceAppearance;
    lmf::IconStyle::SystemAppearance styleAppearance;
    lmf::IconStyle::RenderingMode::Kind renderingMode;
};
FACETRY_KIT_EXPORT RenditionRendererCodes rendererCodes(Rendition rendition);

// The second of the default light's angles, in degrees; taken once per process.
FACETRY_KIT_EXPORT double defaultLightAngle();

// The configuration a new window starts from; made once per process.
FACETRY_KIT_EXPORT const RenderingConfiguration& initialViewerState();

// The renderer's style: the circular platform when the nearest valid platform is
// Wristal, the main one otherwise; appearance and mode from the rendition.
FACETRY_KIT_EXPORT lmf::IconStyle iconStyle(const RenderingConfiguration& configuration);

// The light from the configuration's light angle, at full intensity, with its
// inset, legacy shadow, effects and mitigation switches.
FACETRY_KIT_EXPORT lmf::GlobalConfiguration globalConfiguration(const RenderingConfiguration& configuration);

// The tint spectrum's colour at the configuration's position with its tint alpha;
// system red when it cannot be represented.
FACETRY_KIT_EXPORT IconColor tintColor(const RenderingConfiguration& configuration);

} // namespace facetry
