#include "RenderedIcon.h"

#include <DKInterface/DKQtConversions.h>

#include <FacetryKit/LumaformConfiguration.h>
#include <FacetryKit/LumaformContext.h>

#include <algorithm>
#include <cmath>

namespace facetry {

std::optional<QPixmap> renderedIcon(const std::shared_ptr<IconComposition>& composition, double side,
                                    double pixelRatio) {
    RenderingConfiguration configuration = initialViewerState();
    configuration.supportedPlatforms = composition->supportedPlatforms();
    const auto platforms = configuration.supportedPlatforms.selectablePlatforms();
    // A document that enables no platform still draws on the nearest one.
    if (!platforms.empty()) configuration.unvalidatedPlatform = platforms.front();
    configuration.unvalidatedRendition = Rendition::lightColor;
    // The renderer takes whole scales; rounding up keeps fractional screens sharp.
    const auto scale = static_cast<std::int64_t>(std::max(1.0, std::ceil(pixelRatio)));
    configuration.previewSize = RasterSize::square(side, scale);

    const auto image = LumaformContext(composition, configuration).render();
    if (!image) return std::nullopt;
    QPixmap pixmap = QPixmap::fromImage(DKQImageForDisplay(*image));
    pixmap.setDevicePixelRatio(static_cast<double>(scale));
    return pixmap;
}

} // namespace facetry
