#pragma once

// An 8-bit coverage map of one image at its own resolution: one byte per pixel,
// row-major, the top row first. Any non-zero byte counts as covered.

#include <cstdint>
#include <optional>
#include <vector>

#include <GXGraphics/GXGeometry.h>

class GXImage;

namespace facetry {

class HitMask {
public:
    // The byte count must be width x height; anything else is a programming error.
    HitMask(std::vector<std::uint8_t> bytes, std::int64_t width, std::int64_t height);
    HitMask(std::int64_t width, std::int64_t height);
    // Each byte is the image's alpha at that pixel.
    explicit HitMask(const GXImage& image);

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::int64_t width() const { return width_; }
    std::int64_t height() const { return height_; }
    GXSize size() const { return {static_cast<double>(width_), static_cast<double>(height_)}; }
    GXRect bounds() const { return {GXPoint(0, 0), size()}; }

    bool isCovered(std::int64_t x, std::int64_t y) const;
    // False outside [0, width] x [0, height]; otherwise truncated toward zero.
    bool isCovered(double x, double y) const;
    // The smallest rectangle of whole pixels holding every covered pixel.
    std::optional<GXRect> computeVisualBounds() const;

    bool operator==(const HitMask&) const = default;

private:
    std::vector<std::uint8_t> bytes_;
    std::int64_t width_;
    std::int64_t height_;
};

} // namespace facetry
