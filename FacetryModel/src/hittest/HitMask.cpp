#include <FacetryModel/HitMask.h>

#include <algorithm>

#include <DKFoundation/DKError.h>
#include <GXGraphics/GXImage.h>

namespace facetry {

HitMask::HitMask(std::vector<std::uint8_t> bytes, std::int64_t width, std::int64_t height)
    : bytes_(std::move(bytes)), width_(width), height_(height) {
    if (width < 0 || height < 0 || bytes_.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
        DK_FATAL("Hit mask bytes do not match its size");
    }
}

HitMask::HitMask(std::int64_t width, std::int64_t height)
    : HitMask(std::vector<std::uint8_t>(static_cast<size_t>(std::max<std::int64_t>(width, 0)) *
                                        static_cast<size_t>(std::max<std::int64_t>(height, 0))),
              width, height) {}

namespace {
std::vector<std::uint8_t> alphaBytes(const GXImage& image) {
    const auto rgba = image.straightRGBA8();
    std::vector<std::uint8_t> alpha(rgba.size() / 4);
    for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = rgba[i * 4 + 3];
    return alpha;
}
} // namespace

HitMask::HitMask(const GXImage& image)
    : HitMask(alphaBytes(image), static_cast<std::int64_t>(image.width()), static_cast<std::int64_t>(image.height())) {}

bool HitMask::isCovered(std::int64_t x, std::int64_t y) const {
    if (x < 0 || x >= width_ || y < 0 || y >= height_) return false;
    return bytes_[static_cast<size_t>(y * width_ + x)] != 0;
}

bool HitMask::isCovered(double x, double y) const {
    // The negated tests also refuse NaN.
    if (!(x >= 0 && x <= static_cast<double>(width_) && y >= 0 && y <= static_cast<double>(height_))) return false;
    return isCovered(static_cast<std::int64_t>(x), static_cast<std::int64_t>(y));
}

std::optional<GXRect> HitMask::computeVisualBounds() const {
    std::int64_t minX = width_, minY = height_, maxX = -1, maxY = -1;
    for (std::int64_t y = 0; y < height_; ++y) {
        for (std::int64_t x = 0; x < width_; ++x) {
            if (bytes_[static_cast<size_t>(y * width_ + x)] == 0) continue;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    }
    if (maxX < 0) return std::nullopt;
    return GXRect(static_cast<double>(minX), static_cast<double>(minY), static_cast<double>(maxX - minX + 1),
                  static_cast<double>(maxY - minY + 1));
}

} // namespace facetry
