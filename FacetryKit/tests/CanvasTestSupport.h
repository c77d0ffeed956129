#pragma once

// The window's selection for canvas tests: a real selection value that the canvas
// reaches through the adapter and a binding, as the document window holds it.

#include <FacetryKit/CanvasGestures.h>
#include <FacetryKit/IconMemberSelection.h>
#include <FacetryKit/MemberSelectionCanvasPort.h>

#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>

namespace facetry::testing {

struct WindowSelection final : MemberSelectionCanvasPort {
    IconMemberSelection value{nullptr};
    // How often the canvas wrote the window's selection.
    int writes = 0;

    WindowSelection()
        : MemberSelectionCanvasPort(dk::Binding<IconMemberSelection>([this] { return value; },
                                                                     [this](IconMemberSelection next) {
                                                                         value = std::move(next);
                                                                         ++writes;
                                                                     })) {}
    WindowSelection(const WindowSelection&) = delete;
    WindowSelection& operator=(const WindowSelection&) = delete;

    // Selects nothing in `composition`.
    void attach(std::shared_ptr<IconComposition> composition) { value = IconMemberSelection(std::move(composition)); }
    CanvasMemberSet selected() const { return value.members(); }
};

} // namespace facetry::testing
