#include "draw/PlateMask.h"

#include <bit>
#include <new>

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
    // A few masks at most are in use at once; each is a byte a pixel.
    static auto* const store = new SharedWork<PlateKey, PlateMask>(std::size_t(256) << 20);
    return *store;
}

std::shared_ptr<const PlateMask> drawMask(const GXPath& chiclet, const CanvasMapping& mapping) {
    auto context = GXContext::makeAlphaBitmap(mapping.pixelWidth, mapping.pixelHeight);
    if (!context) throw std::bad_alloc();
    mapping.applyCanvasSpace(*context, mapping.wholePicture());
    context->beginPath();
    context->addPath(chiclet);
    context->setFillColor(GXColor::black());
    context->fillPath();
    return std::make_shared<const PlateMask>(std::move(context));
}

} // namespace

PlateMask::PlateMask(std::unique_ptr<GXContext> coverage)
    : coverage_(std::move(coverage)), bytes_(coverage_->data()), bytesPerRow_(coverage_->bytesPerRow()),
      rowBegin_(coverage_->height()), rowEnd_(coverage_->height()), solidBegin_(coverage_->height()),
      solidEnd_(coverage_->height()) {
    for (std::size_t y = 0; y < coverage_->height(); ++y) {
        const std::uint8_t* row = bytes_ + y * bytesPerRow_;
        std::size_t first = 0, last = coverage_->width();
        while (first < last && row[first] == 0) ++first;
        while (last > first && row[last - 1] == 0) --last;
        // The first run of full coverage: the plate is convex, so one run is all of it.
        std::size_t solid = first;
        while (solid < last && row[solid] != 255) ++solid;
        std::size_t solidEnd = solid;
        while (solidEnd < last && row[solidEnd] == 255) ++solidEnd;
        rowBegin_[y] = std::uint32_t(first), rowEnd_[y] = std::uint32_t(last);
        solidBegin_[y] = std::uint32_t(solid), solidEnd_[y] = std::uint32_t(solidEnd);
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
        return drawMask(chicletPath(platform, mapping.canvasSize, inset, parameters), mapping);
    });
}

} // namespace lmf
