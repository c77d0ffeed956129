#include "RenderedIcon.h"

#include <FacetryKit/LumaformConfiguration.h>

#include <Lumaform/LiveLayers.h>

#include <algorithm>
#include <cmath>

namespace facetry {

RenderedIcon::RenderedIcon(std::function<void(std::optional<QPixmap>)> shown)
    : layer_(std::make_unique<lmf::IconLayer>()), drawing_([shown = std::move(shown)](std::optional<QImage> image) {
          // The picture keeps the scale it was drawn at.
          shown(image ? std::optional(QPixmap::fromImage(*image)) : std::nullopt);
      }) {}

RenderedIcon::~RenderedIcon() = default;

void RenderedIcon::update(const std::shared_ptr<IconComposition>& composition, double side, double pixelRatio) {
    RenderingConfiguration configuration = initialViewerState();
    configuration.supportedPlatforms = composition->supportedPlatforms();
    const auto platforms = configuration.supportedPlatforms.selectablePlatforms();
    // A document that enables no platform still draws on the nearest one.
    if (!platforms.empty()) configuration.unvalidatedPlatform = platforms.front();
    configuration.unvalidatedRendition = Rendition::lightColor;
    // The renderer takes whole scales; rounding up keeps fractional screens sharp.
    const auto scale = static_cast<std::int64_t>(std::max(1.0, std::ceil(pixelRatio)));
    configuration.previewSize = RasterSize::square(side, scale);
    drawing_.draw(iconLayerDrawing(*layer_, shown_, composition, configuration));
}

} // namespace facetry
