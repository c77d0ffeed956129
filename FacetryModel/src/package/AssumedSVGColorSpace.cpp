/*
 * Gives the one assumed colour space its display name, graphics colour space and stored JSON text.
 * Encoding and decoding share a single constant, so the text written is the text accepted back.
 */
#include <FacetryModel/AssumedSVGColorSpace.h>

namespace facetry {

namespace {
constexpr std::string_view displayP3Serialized = "display-p3";
}

std::string_view name(AssumedSVGColorSpace) { return "Display P3"; }

// Built on the first call and kept for the life of the program, so callers may hold the reference.
const GXColorSpace& colorSpace(AssumedSVGColorSpace) {
    static const GXColorSpace space = GXColorSpace::displayP3();
    return space;
}

int svgColorSpace(AssumedSVGColorSpace) { return 1; }

} // namespace facetry

facetry::AssumedSVGColorSpace dk::JSONCoding<facetry::AssumedSVGColorSpace>::decode(const dk::Decoder& decoder) {
    const std::string text = decoder.decode<std::string>();
    // The match is exact, so "Display-P3" is refused.
    if (text == facetry::displayP3Serialized) return facetry::AssumedSVGColorSpace::displayP3;
    throw decoder.dataCorruptedError("Cannot initialize AssumedSVGColorSpace from invalid String value " + text);
}

void dk::JSONCoding<facetry::AssumedSVGColorSpace>::encode(facetry::AssumedSVGColorSpace, dk::Encoder& encoder) {
    encoder.encode(std::string(facetry::displayP3Serialized));
}
