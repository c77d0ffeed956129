/*
 * Draws one named asset as a pixmap, using the same resolution context to check that the source
 * has a size and to draw it.
 */
#include "AssetThumbnails.h"

#include <DKInterface/DKQtConversions.h>

namespace facetry {

std::optional<QPixmap> assetThumbnail(const NamedAssetFile& asset, std::optional<AssumedSVGColorSpace> svgColorSpace,
                                      double side, double pixelRatio) {
    const auto context = AssetFile::ResolutionContext::forAssetName(asset.name, svgColorSpace, false, std::nullopt);
    // An unreadable source would still give a (transparent) thumbnail.
    if (!asset.assetFile.imageSize(context)) return std::nullopt;
    const auto image = asset.assetFile.gxThumbnail({GXSize(side, side), pixelRatio, std::nullopt, context});
    if (!image) return std::nullopt;
    QPixmap pixmap = QPixmap::fromImage(DKQImageForDisplay(*image));
    // Qt divides the pixel size by this ratio, so 128 pixels at ratio 2 take up 64 points. Without
    // it the thumbnail would show twice as large.
    pixmap.setDevicePixelRatio(pixelRatio);
    return pixmap;
}

} // namespace facetry
