#include <Lumaform/FinalizedIcon.h>

#include <cmath>
#include <new>

#include "render/IconRenderer.h"

namespace lmf {

std::optional<std::pair<std::size_t, std::size_t>> FinalizedIcon::ScaledSize::pixelDimensions() const {
    if (scale < 1) return std::nullopt;
    const double width = std::round(points.width * double(scale));
    const double height = std::round(points.height * double(scale));
    if (!std::isfinite(width) || !std::isfinite(height) || width < 1 || height < 1) return std::nullopt;
    if (width > double(maximumPixelSide) || height > double(maximumPixelSide)) return std::nullopt;
    if (width * height > double(maximumPixelCount)) return std::nullopt;
    return std::pair{std::size_t(width), std::size_t(height)};
}

FinalizedIcon::FinalizedIcon(Configuration config, ScaledSize size, QXDevice* device)
    : config_(std::move(config)), size_(size), device_(device) {}

std::optional<GXImage> FinalizedIcon::renderedIcon(const GlobalConfiguration& with) const {
    if (!device_) return std::nullopt;
    const auto dimensions = size_.pixelDimensions();
    if (!dimensions) return std::nullopt;
    try {
        return renderIcon(config_, dimensions->first, dimensions->second, with);
    } catch (const std::bad_alloc&) {
        // A picture too large for the memory at hand is no picture, not a crash.
        return std::nullopt;
    }
}

} // namespace lmf
