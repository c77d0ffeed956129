#include "draw/PlateMask.h"

#include <algorithm>
#include <bit>
#include <new>

#include "raster/RowRuns.h"
#include "support/SharedWork.h"

namespace lmf {

namespace {

struct PlateKey {
    IconPlatform platform;
    double canvasWidth, canvasHeight, inset, cornerRadius;
    std::size_t pixelWidth, pixelHeight;
    std::uint64_t hash;

    bool operator==(const PlateKey& other) const {
        return platform == other.platform && canvasWidth == other.canvasWidth && canvasHeight == other.canvasHeight &&
               inset == other.inset && cornerRadius == other.cornerRadius && pixelWidth == other.pixelWidth &&
               pixelHeight == other.pixelHeight;
    }
};

SharedWork<PlateKey, PlateMask>& sharedMasks() {
    // A few masks at most are in use at once; each holds at most a byte a pixel.
    static auto* const store = new SharedWork<PlateKey, PlateMask>(std::size_t(256) << 20);
    return *store;
}

// Rows drawn at a time: a band of them costs a small fraction of a mask of the whole
// picture, and a few dozen bands are few enough fills.
constexpr std::size_t bandRows = 64;

} // namespace

PlateMask::PlateMask(const GXPath& chiclet, const CanvasMapping& mapping) {
    const std::size_t width = mapping.pixelWidth, height = mapping.pixelHeight;
    for (std::size_t top = 0; top < height; top += bandRows) {
        const std::size_t rows = std::min(bandRows, height - top);
        auto band = GXContext::makeAlphaBitmap(width, rows);
        if (!band) throw std::bad_alloc();
        mapping.applyCanvasSpace(*band, {0, long(top), width, rows});
        band->beginPath();
        band->addPath(chiclet);
        band->setFillColor(GXColor::black());
        band->fillPath();
        const std::uint8_t* bytes = band->data();
        for (std::size_t y = top; y < top + rows; ++y) {
            const std::uint8_t* row = bytes + (y - top) * band->bytesPerRow();
            const std::size_t first = endOfRun(row, 0, width, 0);
            const std::size_t last = startOfEndingRun(row, first, width, 0);
            // The first run of full coverage: the plate is convex, so one run is all of it.
            std::size_t solid = first;
            while (solid < last && row[solid] != 255) ++solid;
            const std::size_t solidEnd = endOfRun(row, solid, last, 255);
            rows_.addRow(row, std::uint32_t(first), std::uint32_t(solid), std::uint32_t(solidEnd), std::uint32_t(last));
        }
    }
}

std::shared_ptr<const PlateMask> plateMask(IconPlatform platform, const CanvasMapping& mapping, double inset,
                                           const RenderingParameters& parameters) {
    PlateKey key{platform,
                 mapping.canvasSize.width,
                 mapping.canvasSize.height,
                 inset,
                 parameters.cornerRadius,
                 mapping.pixelWidth,
                 mapping.pixelHeight,
                 0};
    for (double value : {key.canvasWidth, key.canvasHeight, key.inset, key.cornerRadius}) {
        key.hash = key.hash * 1099511628211ull ^ std::bit_cast<std::uint64_t>(value);
    }
    key.hash ^= (std::uint64_t(key.pixelWidth) << 32) ^ key.pixelHeight ^ (std::uint64_t(platform) << 60);
    return sharedMasks().get(key, mapping.pixelWidth * mapping.pixelHeight, [&] {
        return std::make_shared<const PlateMask>(chicletPath(platform, mapping.canvasSize, inset, parameters), mapping);
    });
}

} // namespace lmf
