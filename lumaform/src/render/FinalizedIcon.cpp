/*
 * Draws a stored icon configuration at a size in points and scale, giving no picture when the
 * device is missing, the size has no pixel dimensions or memory runs out.
 */
#include <Lumaform/FinalizedIcon.h>

#include <Lumaform/LiveLayers.h>

#include <cmath>
#include <new>

#include "render/IconRenderer.h"

namespace lmf {

std::optional<std::pair<std::size_t, std::size_t>> FinalizedIcon::ScaledSize::pixelDimensions() const {
    if (scale < 1) return std::nullopt;
    return layerPixelSize(points, double(scale));
}

FinalizedIcon::FinalizedIcon(Configuration config, ScaledSize size, QXDevice* device)
    : config_(std::move(config)), size_(size), device_(device) {}

std::optional<GXImage> FinalizedIcon::renderedIcon(const GlobalConfiguration& with) const {
    // The device only has to be present: it is not handed on to renderIcon.
    if (!device_) return std::nullopt;
    const auto dimensions = size_.pixelDimensions();
    if (!dimensions) return std::nullopt;
    try {
        // No retained drawing is passed, so nothing is kept for a later call; a canvas side that
        // is not positive and finite also gives nothing.
        return renderIcon(config_, dimensions->first, dimensions->second, with);
    } catch (const std::bad_alloc&) {
        // A picture too large for the memory at hand is no picture, not a crash.
        return std::nullopt;
    }
}

} // namespace lmf
