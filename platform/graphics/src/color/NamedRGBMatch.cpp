#include "color/NamedRGBMatch.h"

#include "color/ColorSpaceDescription.h"

#include <cstdint>

#include <DKFoundation/DKError.h>
#include <GXGraphicsInternal/SRGBTransfer.h>

namespace {

// sRGB or Display P3 as the space declares itself, with its primaries.
bool sharesTheSRGBCurve(const GXColorSpace::Description& d) {
    return d.kind == GXColorSpace::Description::Kind::named && d.model == GXColorSpaceModel::rgb &&
           d.transfer == GXTransferCurve::sRGB && !d.extendedRange;
}

GXMatrix3 product(const GXMatrix3& a, const GXMatrix3& b) {
    GXMatrix3 p{};
    for (size_t r = 0; r < 3; ++r)
        for (size_t c = 0; c < 3; ++c) p[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
    return p;
}

} // namespace

GXNamedRGBMatch::GXNamedRGBMatch(const GXMatrix3& linearMatrix) {
    for (size_t r = 0; r < 3; ++r)
        for (size_t c = 0; c < 3; ++c) matrix_[r][c] = float(linearMatrix[r][c]);
    for (size_t v = 0; v < 256; ++v) decoded_[v] = float(gxcolor::sRGBDecode(double(v) / 255));
    from_[0] = 0;
    for (size_t k = 1; k < 256; ++k) from_[k] = float(gxcolor::sRGBDecode((double(k) - 0.5) / 255));
    from_[256] = 2; // beyond any value, which is at most 1
    size_t byte = 0;
    for (size_t i = 0; i <= kCoarseSteps; ++i) {
        const float start = float(i) / float(kCoarseSteps);
        while (from_[byte + 1] <= start) ++byte;
        coarse_[i] = uint8_t(byte);
        DK_ASSERT(i == 0 || coarse_[i] - coarse_[i - 1] <= 1, "A step of linear light spans more than one byte");
    }
}

inline uint8_t GXNamedRGBMatch::encode(float linear) const {
    // Within 0...1 (so is a NaN, which no byte decodes to), and to a step by a
    // 32-bit conversion, which needs none of a wider one's fixing up.
    linear = linear > 0.0f ? linear : 0.0f;
    linear = linear < 1.0f ? linear : 1.0f;
    const size_t byte = coarse_[uint32_t(int32_t(linear * float(kCoarseSteps)))];
    // A step of linear light spans less than a byte even near black, where the
    // curve is steepest (12.92 x 255 / 4096 of one): the nearest byte is the
    // step's first or the one after.
    return uint8_t(byte + (from_[byte + 1] <= linear));
}

void GXNamedRGBMatch::match(const uint8_t* rgb, uint8_t* out, size_t count) const {
    const auto& m = matrix_;
    // The colour matched last, which the next pixel mostly repeats in artwork (a
    // flat fill, a shape in one colour under varying alpha, a clear background).
    uint32_t last = UINT32_MAX;
    uint8_t matched[3] = {};
    for (size_t i = 0; i < count; ++i, rgb += 3, out += 3) {
        const uint32_t color = uint32_t(rgb[0]) | uint32_t(rgb[1]) << 8 | uint32_t(rgb[2]) << 16;
        if (color != last) {
            const float r = decoded_[rgb[0]], g = decoded_[rgb[1]], b = decoded_[rgb[2]];
            matched[0] = encode(m[0][0] * r + m[0][1] * g + m[0][2] * b);
            matched[1] = encode(m[1][0] * r + m[1][1] * g + m[1][2] * b);
            matched[2] = encode(m[2][0] * r + m[2][1] * g + m[2][2] * b);
            last = color;
        }
        out[0] = matched[0], out[1] = matched[1], out[2] = matched[2];
    }
}

const GXNamedRGBMatch* GXNamedRGBMatch::between(const GXColorSpace& from, const GXColorSpace& to) {
    const GXColorSpace::Description& source = from.description();
    const GXColorSpace::Description& target = to.description();
    if (!sharesTheSRGBCurve(source) || !sharesTheSRGBCurve(target) || source.primaries == target.primaries)
        return nullptr;
    // Both white points are D65: linear light goes through XYZ unadapted.
    static const GXNamedRGBMatch sRGBToP3(product(GXXYZToRGB(GXPrimaries::displayP3), GXRGBToXYZ(GXPrimaries::sRGB)));
    static const GXNamedRGBMatch p3ToSRGB(product(GXXYZToRGB(GXPrimaries::sRGB), GXRGBToXYZ(GXPrimaries::displayP3)));
    return source.primaries == GXPrimaries::sRGB ? &sRGBToP3 : &p3ToSRGB;
}
