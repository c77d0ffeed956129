#pragma once

// What the export reports beside the catalog under "diagnostics".

#include <FacetryModel/IconComposition.h>

#include <nlohmann/json.hpp>

namespace facetry::AssetCatalog {

// The document's diagnostics as the export reports them: a JSON array, written even when
// empty. The model does not compute diagnostics yet, so the list is empty; this is the one
// place that will ask it, and that reports errors as warnings when internal features are
// available.
nlohmann::ordered_json exportDiagnostics(const IconComposition& composition);

} // namespace facetry::AssetCatalog
