#include <FacetryModel/IconComposition.h>

#include <FacetryModel/IconCompositionSnapshot.h>

namespace facetry {

std::string IconComposition::description() const { return snapshotOf(*this).manifestDescription(); }

} // namespace facetry
