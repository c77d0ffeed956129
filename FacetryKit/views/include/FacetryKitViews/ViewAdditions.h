#pragma once

// What a view attaches to itself: the standard menu commands it takes while it
// is on the focus chain, and the work it starts when it appears and undoes when
// it goes away.

#include <FacetryKitViews/FacetryKitViewsExport.h>

#include <FacetryKit/InterfaceAdditions.h>

#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace facetry {

// The view takes the standard command ("cut:", "copy:", "paste:", "delete:")
// with `performIfPresent` when one is given; without one it takes nothing and
// the command goes on to its parents. Attaching again replaces what was attached.
FACETRY_KIT_VIEWS_EXPORT void onCommand(QWidget& view, const std::string& selector,
                                        std::optional<std::function<void()>> performIfPresent);

// Runs `onAppear` each time the view is shown and keeps the clean-up it hands
// back, which runs when the view is hidden or destroyed. Minimising a window
// hides nothing here: only the view's own showing and hiding count.
FACETRY_KIT_VIEWS_EXPORT void onAppear(QWidget& view, std::function<OnAppearWithCleanup::Cleanup()> onAppear);

} // namespace facetry
