/*
 * Stores points and sizes as objects with named numbers, and hashes pairs of doubles consistently
 * with their equality. Both numbers are decoded as required keys.
 */
#include <FacetryModel/KeyedValues.h>

namespace facetry {

KeyedPoint KeyedPoint::decode(const dk::Decoder& decoder) {
    const dk::KeyedDecoder object = decoder.keyedContainer();
    const double x = object.decode<double>("x");
    return {x, object.decode<double>("y")};
}

void KeyedPoint::encode(dk::Encoder& encoder) const {
    dk::KeyedEncoder object = encoder.keyedContainer();
    object.encode(x, "x");
    object.encode(y, "y");
}

KeyedSize KeyedSize::decode(const dk::Decoder& decoder) {
    const dk::KeyedDecoder object = decoder.keyedContainer();
    const double width = object.decode<double>("width");
    return {width, object.decode<double>("height")};
}

void KeyedSize::encode(dk::Encoder& encoder) const {
    dk::KeyedEncoder object = encoder.keyedContainer();
    object.encode(width, "width");
    object.encode(height, "height");
}

size_t detail::hashPair(double first, double second) {
    // +0.0 and -0.0 are equal, so they must hash alike.
    size_t seed = std::hash<double>()(first == 0 ? 0.0 : first);
    // Mixing in the shifted seed makes the order count. A plain XOR of the two hashes would give
    // (1, 2) and (2, 1) the same result, and 0 for every pair of equal numbers.
    seed ^= std::hash<double>()(second == 0 ? 0.0 : second) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}

} // namespace facetry
