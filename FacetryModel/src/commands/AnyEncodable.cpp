/*
 * Stops fatally when a type-erased value has no encode override.
 */
#include "FacetryModel/AnyEncodable.h"

namespace facetry {

void ErasedSomeEncodable::encode(dk::Encoder&) const {
    DK_FATAL("ErasedSomeEncodable has not overridden required method");
}

} // namespace facetry
