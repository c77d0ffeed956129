/*
 * Reads an icon's translation and scale from three stored forms and writes just one of them, so a
 * document using another form changes to "translation-in-points" when it is encoded again.
 */
#include <FacetryModel/IconPosition.h>

#include <vector>

#include "values/KeyedPointCoding.h"
#include "values/ValueDescription.h"

namespace facetry {

namespace {

// [dx, dy]; an array with fewer numbers fails with the reader's value-not-found error.
IconPosition::Vector decodePair(const dk::KeyedDecoder& object, std::string_view key) {
    // Each decode() moves on to the next element, so dx has to be read before dy. Numbers after
    // the second are not read.
    dk::UnkeyedDecoder array = object.nestedUnkeyedContainer(key);
    const double dx = array.decode<double>();
    const double dy = array.decode<double>();
    return {dx, dy};
}

// Older documents stored the translation as a fraction of the canvas.
constexpr double canvasEdgeInPoints = 1024;

} // namespace

IconPosition IconPosition::decode(const dk::Decoder& decoder) {
    const dk::KeyedDecoder object = decoder.keyedContainer();
    Vector translation;
    // The first key found wins. The relative form is scaled by the canvas edge, so [0.5, -0.25]
    // becomes 512 and -256 points; the other two are taken as they stand. The last branch makes no
    // check, so its key is also the one looked up when none of the three is present.
    if (object.contains("relative-translation")) {
        const Vector relative = decodePair(object, "relative-translation");
        translation = {relative.dx * canvasEdgeInPoints, relative.dy * canvasEdgeInPoints};
    } else if (object.contains("translation")) {
        const GXPoint point = detail::decodeKeyedPoint(object.decoder("translation"));
        translation = {point.x, point.y};
    } else {
        translation = decodePair(object, "translation-in-points");
    }
    const double scale = object.decode<double>("scale");
    return {translation, scale};
}

void IconPosition::encode(dk::Encoder& encoder) const {
    dk::KeyedEncoder object = encoder.keyedContainer();
    object.encode(std::vector<double>{translationInPoints.dx, translationInPoints.dy}, "translation-in-points");
    object.encode(scale, "scale");
}

std::string IconPosition::description() const { return detail::compactJSONDescription(*this); }

} // namespace facetry
