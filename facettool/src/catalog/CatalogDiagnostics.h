#pragma once

// What the export reports beside the catalog under "diagnostics".

#include <FacetryModel/Diagnostic.h>
#include <FacetryModel/IconComposition.h>

#include <vector>

namespace facetry::AssetCatalog {

// The composition's diagnostics as the export reports them. With the internal features
// available, errors are reported as warnings (internal builds go on with what a public
// build would stop at); the order and texts stay as they are.
std::vector<Diagnostic> exportDiagnostics(const IconComposition& composition);
std::vector<Diagnostic> exportDiagnostics(const IconComposition& composition, bool internalFeaturesAvailable);

} // namespace facetry::AssetCatalog
