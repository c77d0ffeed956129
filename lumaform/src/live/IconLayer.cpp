/*
 * Turns a layer's settings into a drawing to be run later: drawing() copies them into a closure,
 * which calls renderIcon() under a lock with the retained state that the layer's drawings share.
 * layerPixelSize() decides beforehand whether there is a size to draw at, and without one the
 * closure yields no image.
 */
#include <Lumaform/LiveLayers.h>

#include <cmath>
#include <mutex>
#include <new>

#include "draw/ElementRasters.h"
#include "render/IconRenderer.h"
#include "render/RetainedDrawing.h"

namespace lmf {

// The negated comparison turns away a NaN scale as well as zero and negative ones. Sides are
// rounded, so 60.2 points at scale 2 give 120 pixels, and the limits are tested in double, before
// casts that would be undefined for values out of range.
std::optional<std::pair<std::size_t, std::size_t>> layerPixelSize(GXSize points, double scale) {
    if (!(scale > 0)) return std::nullopt;
    const double width = std::round(points.width * scale);
    const double height = std::round(points.height * scale);
    if (!std::isfinite(width) || !std::isfinite(height) || width < 1 || height < 1) return std::nullopt;
    if (width > double(FinalizedIcon::maximumPixelSide) || height > double(FinalizedIcon::maximumPixelSide)) {
        return std::nullopt;
    }
    if (width * height > double(FinalizedIcon::maximumPixelCount)) return std::nullopt;
    return std::pair{std::size_t(width), std::size_t(height)};
}

void liveDrawingsDone() { forgetRastersSharedByLiveDrawings(); }

struct IconLayer::Retained {
    std::mutex mutex;
    RetainedIconDrawing drawing;
};

IconLayer::IconLayer() : retained_(std::make_shared<Retained>()) {}
IconLayer::~IconLayer() = default;

LayerDrawing IconLayer::drawing() const {
    const auto pixels = layerPixelSize(frame_.size, contentsScale_);
    if (!iconModel_ || !iconStyle_ || !pixels) return [] { return std::optional<GXImage>(); };
    // The closure shares ownership of the retained state and never touches the layer, so it may
    // run after the layer has changed or gone.
    return [retained = retained_, configuration = FinalizedIcon::Configuration{*iconModel_, *iconStyle_, std::nullopt},
            global = globalConfig_, pixels = *pixels]() -> std::optional<GXImage> {
        std::lock_guard lock(retained->mutex);
        try {
            return renderIcon(configuration, pixels.first, pixels.second, global, &retained->drawing);
        } catch (const std::bad_alloc&) {
            // A picture too large for the memory at hand is no picture, and what
            // the drawing half did is no start for the next one.
            retained->drawing.forget();
            return std::nullopt;
        }
    };
}

} // namespace lmf
