#pragma once

// The bundle of the FacetryModel library itself: its framework folder, its information
// dictionary and resources. Found from code defined in the library, so it belongs here and
// not to the platform's bundle type, which knows no library above it.

#include <FacetryModel/FacetryModelExport.h>

#include <DKFoundation/Bundle.h>

#include <memory>

namespace facetry {

// The same object on every call; a library found outside its framework folder is fatal.
FACETRY_MODEL_EXPORT std::shared_ptr<dk::Bundle> facetryModelBundle();

} // namespace facetry
