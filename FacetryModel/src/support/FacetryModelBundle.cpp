#include <DKFoundation/Bundle.h>
#include <DKFoundation/DKError.h>

namespace dk {

namespace {
// Any function of this library locates it: its address lies in the library's loaded code.
void locateFacetryModel() {}
} // namespace

std::shared_ptr<Bundle> Bundle::facetryModel() {
    static const std::shared_ptr<Bundle> bundle = [] {
        auto found = Bundle::forAddress(reinterpret_cast<const void*>(&locateFacetryModel));
        // The library is always staged inside its framework folder.
        if (!found) DK_FATAL("Expected value to be non-nil");
        return found;
    }();
    return bundle;
}

} // namespace dk
