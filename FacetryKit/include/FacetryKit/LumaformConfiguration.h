#pragma once

// What a rendering configuration means to the icon renderer: its style, its
// light and its tint colour; and the configuration a new window starts from.

#include <FacetryModel/IconColor.h>
#include <FacetryModel/RenderingConfiguration.h>
#include <FacetryModel/Rendition.h>
#include <FacetryModel/SpecializationAxes.h>
#include <Lumaform/GlobalConfiguration.h>
#include <Lumaform/Icon.h>
#include <Lumaform/IconStyle.h>

namespace facetry {

// Every value handed to the renderer that depends on the rendition.
struct RenditionRendererCodes {
    // The appearance code of members that do not adapt by themselves.
    lmf::Appearance rendererAppearance;
    // The appearance whose fills stand for the rendition.
    Appearance sourceAppearance;
    lmf::IconStyle::SystemAppearance styleAppearance;
    lmf::IconStyle::RenderingMode::Kind renderingMode;
};
RenditionRendererCodes rendererCodes(Rendition rendition);

// The second of the default light's angles, in degrees; taken once per process.
double defaultLightAngle();

// The configuration a new window starts from; made once per process.
const RenderingConfiguration& initialViewerState();

// The renderer's style: the circular platform when the nearest valid platform is
// Wristal, the main one otherwise; appearance and mode from the rendition.
lmf::IconStyle iconStyle(const RenderingConfiguration& configuration);

// The light from the configuration's light angle, at full intensity, with its
// inset, legacy shadow, effects and mitigation switches.
lmf::GlobalConfiguration globalConfiguration(const RenderingConfiguration& configuration);

// The tint spectrum's colour at the configuration's position with its tint alpha;
// system red when it cannot be represented.
IconColor tintColor(const RenderingConfiguration& configuration);

} // namespace facetry
