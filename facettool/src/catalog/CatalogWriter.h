#pragma once

// The whole catalog: built in memory first, then put in place of any earlier catalog of the
// same name in one step.

#include <DKFoundation/DKFileWrapper.h>
#include <DKFoundation/FilePath.h>
#include <FacetryModel/IconComposition.h>

#include <string>

namespace facetry::AssetCatalog {

inline constexpr std::string_view catalogPathExtension = "anvilassets";

// The root's children: its manifest, the namespace folder "<base name>_Assets" and the icon
// stack "<base name>.iconstack".
DKFileWrapper::Children makeAssetCatalogWrapper(const std::string& baseName, const IconComposition& composition,
                                                const IconComposition::SpecializationResults& specializationResults);

// Readies the specialised composition (none fills restated per appearance, abstract idioms
// made concrete), builds the catalog and writes it to "<input name>.anvilassets" in the
// output directory. Nothing on disk changes unless the whole catalog could be built; the
// new catalog is written beside the old one and swapped in, so a failed write leaves the
// earlier catalog as it was. Returns the catalog's path.
dk::FilePath writeAssetCatalog(IconComposition& composition, const std::string& inputName,
                               const IconComposition::SpecializationResults& specializationResults,
                               const dk::FilePath& outputDirectory);

} // namespace facetry::AssetCatalog
