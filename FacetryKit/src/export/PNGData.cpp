#include <FacetryKit/PNGData.h>

#include <DKFoundation/DKError.h>
#include <GXGraphics/GXImageCodecs.h>

namespace facetry {

std::optional<std::vector<std::uint8_t>> pngData(const GXImage& image) {
    try {
        return GXImageEncodePNG(image);
    } catch (const DKError&) {
        return std::nullopt;
    }
}

} // namespace facetry
