#include "catalog/CatalogDiagnostics.h"

namespace facetry::AssetCatalog {

nlohmann::ordered_json exportDiagnostics(const IconComposition&) { return nlohmann::ordered_json::array(); }

} // namespace facetry::AssetCatalog
