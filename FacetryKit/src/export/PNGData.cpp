/*
 * Encodes a picture as PNG, turning a DKError from the codec into an empty result.
 */
#include <FacetryKit/PNGData.h>

#include <DKFoundation/DKError.h>
#include <GXGraphics/GXImageCodecs.h>

namespace facetry {

std::optional<std::vector<std::uint8_t>> pngData(GXImage image) {
    try {
        return GXImageEncodePNG(std::move(image));
    } catch (const DKError&) {
        return std::nullopt;
    }
}

} // namespace facetry
