/*
 * Lists a composition's diagnostics for the export, with errors lowered to warnings when the
 * internal features are on.
 */
#include "catalog/CatalogDiagnostics.h"

#include <DKFoundation/Bundle.h>

namespace facetry::AssetCatalog {

std::vector<Diagnostic> exportDiagnostics(const IconComposition& composition) {
    return exportDiagnostics(composition, dk::internalFeaturesAvailable());
}

std::vector<Diagnostic> exportDiagnostics(const IconComposition& composition, bool internalFeaturesAvailable) {
    // The list is a local value, so the severities changed below are those of the export alone.
    auto list = diagnostics(composition);
    if (!internalFeaturesAvailable) return list;
    for (auto& diagnostic : list) {
        if (diagnostic.severity == Diagnostic::Severity::error) diagnostic.severity = Diagnostic::Severity::warning;
    }
    return list;
}

} // namespace facetry::AssetCatalog
