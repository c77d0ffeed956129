#include <FacetryModel/FacetryModelBundle.h>

#include <DKFoundation/DKError.h>

namespace facetry {

namespace {
// Any function of this library locates it: its address lies in the library's loaded code.
void locateFacetryModel() {}
} // namespace

std::shared_ptr<dk::Bundle> facetryModelBundle() {
    static const std::shared_ptr<dk::Bundle> bundle = [] {
        auto found = dk::Bundle::forAddress(reinterpret_cast<const void*>(&locateFacetryModel));
        // The library is always staged inside its framework folder.
        if (!found) DK_FATAL("Expected value to be non-nil");
        return found;
    }();
    return bundle;
}

} // namespace facetry
