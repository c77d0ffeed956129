#pragma once

// A size in points with an integer number of pixels per point: the unit in which
// preview and export sizes are listed.

#include <FacetryModel/FacetryModelExport.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include <GXGraphics/GXGeometry.h>

namespace facetry {

struct FACETRY_MODEL_EXPORT RasterSize {
    GXSize size;
    std::int64_t scale = 1;

    constexpr RasterSize() = default;
    constexpr RasterSize(GXSize size_, std::int64_t scale_) : size(size_), scale(scale_) {}
    static constexpr RasterSize square(double edge, std::int64_t scale) { return {GXSize(edge, edge), scale}; }

    GXSize pixelSize() const {
        const double s = static_cast<double>(scale);
        return {size.width * s, size.height * s};
    }
    // Larger widths first, then larger scales; the height takes no part.
    std::pair<double, std::int64_t> displayOrder() const { return {-size.width, -scale}; }

    // Every (edge, scale) pair, edges in the outer loop.
    static std::vector<RasterSize> rasterSizes(const std::vector<double>& sizes,
                                               const std::vector<std::int64_t>& scales) {
        std::vector<RasterSize> result;
        result.reserve(sizes.size() * scales.size());
        for (double edge : sizes) {
            for (std::int64_t s : scales) result.push_back(square(edge, s));
        }
        return result;
    }

    bool operator==(const RasterSize& other) const {
        return size.width == other.size.width && size.height == other.size.height && scale == other.scale;
    }
};

} // namespace facetry

template <>
struct std::hash<facetry::RasterSize> {
    size_t operator()(const facetry::RasterSize& r) const noexcept {
        // Negative zero equals zero, so it must hash like zero.
        auto h = [](double d) { return std::hash<double>()(d == 0 ? 0.0 : d); };
        size_t seed = h(r.size.width);
        seed ^= h(r.size.height) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        seed ^= std::hash<std::int64_t>()(r.scale) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        return seed;
    }
};
