#pragma once

// The icon-stack folder: one folder per group and, inside each, one per layer, each with a
// manifest of per-slot property arrays that name pictures, colours and gradients only by
// reference to the sets of the namespace folder.

#include "catalog/AssetSets.h"

namespace facetry::AssetCatalog {

// Fills the icon-stack folder's children. Throws the first image-reference error met, groups
// and layers taken in order.
void makeIconStackWrapper(const IconComposition& composition, CatalogNamespace& assets,
                          DKFileWrapper::Children& children);

DKFileWrapperPtr makeLayerWrapper(const IconComposition::Layer& layer, const CatalogNamespace& assets);

// The reference of one value of a layer's image-name property. The default value belongs to
// no slot and gives no reference; a slot without a name, or naming an asset that has no image
// set, is an error naming the layer.
std::optional<IconComponentImageName> catalogImageName(const std::optional<SpecializationSlot>& slot,
                                                       const std::optional<AssetName>& assetName,
                                                       const IconComposition::Layer& layer,
                                                       const CatalogNamespace& assets);

} // namespace facetry::AssetCatalog
