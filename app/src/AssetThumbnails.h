#pragma once

// Small pictures of a document's image assets for its window.

#include <FacetryModel/AssetFile.h>
#include <FacetryModel/AssumedSVGColorSpace.h>

#include <QPixmap>

#include <optional>

namespace facetry {

// The asset's base variant fitted into a square of `side` points at `pixelRatio`
// pixels per point; none when the asset cannot be read as an image.
std::optional<QPixmap> assetThumbnail(const NamedAssetFile& asset, std::optional<AssumedSVGColorSpace> svgColorSpace,
                                      double side, double pixelRatio);

} // namespace facetry
