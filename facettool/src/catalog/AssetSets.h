#pragma once

// The namespace folder of a catalog: one image set per asset the specialised document shows,
// one colour set per distinct colour its fills use and one gradient set per distinct gradient
// fill, with the tables through which the icon stack refers to them.

#include "catalog/CatalogEncoding.h"
#include "catalog/CatalogFileNames.h"

#include <DKFoundation/DKFileWrapper.h>
#include <FacetryModel/IconComposition.h>

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace facetry::AssetCatalog {

struct CatalogNamespace {
    // The folder's name, which opens every reference name: "<base name>_Assets".
    std::string name;
    // Taken by the set folders and by the icon stack's group folders.
    UsedFileNames usedNames;
    // Asset name to the fully qualified name of its image set.
    std::unordered_map<AssetName, std::string> imageNames;
    SetNameTables setNames;
    DKFileWrapper::Children children;

    explicit CatalogNamespace(std::string name_) : name(std::move(name_)) {}
    std::string qualifiedName(std::string_view setName) const { return name + "/" + std::string(setName); }
};

// In this order: image sets, colour sets, gradient sets. Image sets are made in sorted asset
// name order so that the " 2" suffixes fall the same way on every run.
void addImageSets(CatalogNamespace& folder, const IconComposition& composition,
                  const IconComposition::SpecializationResults& specializationResults);
void addColorSets(CatalogNamespace& folder, const IconComposition& composition);
void addGradientSets(CatalogNamespace& folder, const IconComposition& composition);

DKFileWrapperPtr makeImageSetWrapper(const std::string& pathExtension, const std::optional<std::string>& colorSpaceName,
                                     bool mirrorable, const AssetFile& assetFile);
DKFileWrapperPtr makeColorSetWrapper(const IconColor& color);
DKFileWrapperPtr makeGradientSetWrapper(const IconFill& fill, const SetNameTables& names);

// Every fill of the document in traversal order: the background's default value and its
// specialisations, then each group's layers, each with its default value first.
std::vector<IconFill> collectFills(const IconComposition& composition);
// The colours those fills use, in the same order, repeats included.
std::vector<IconColor> collectFillColors(const IconComposition& composition);

} // namespace facetry::AssetCatalog
