#pragma once

// Lets one control at a time receive the colours picked in the application's
// shared colour panel. Showing the panel for a control makes it the receiver
// (the previous receiver is dropped without a call); the returned token stops
// the delivery. The panel itself stays open either way.

#include <FacetryKitViews/FacetryKitViewsExport.h>

#include <FacetryKit/CancellationToken.h>

#include <GXGraphics/GXColor.h>

#include <functional>

namespace facetry {

// Shows the shared panel with `initialColor` and sends every colour the user
// picks to `onChange`. Cancelling the token ends this delivery only: a receiver
// installed by a later call keeps its colours.
FACETRY_KIT_VIEWS_EXPORT CancellationToken showColorPanel(const GXColor& initialColor,
                                                          std::function<void(const GXColor&)> onChange);

} // namespace facetry
