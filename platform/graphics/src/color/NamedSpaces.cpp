// The named colour spaces: their transfer curves, primaries and generated profiles.

#include "color/ColorSpaceDescription.h"

#include <DKFoundation/DKError.h>
#include <GXGraphicsInternal/SRGBTransfer.h>

#include <cmath>
#include <cstring>

// The curve is applied to the magnitude and the sign put back, so negative components mirror
// positive ones: with gamma2_2, -0.5 becomes about -0.218. Passing the negative value straight to
// std::pow would give NaN, because the exponent is not an integer.
double GXTransferDecode(GXTransferCurve curve, double encoded) {
    const double magnitude = std::fabs(encoded);
    double linear = magnitude;
    switch (curve) {
    case GXTransferCurve::sRGB: linear = gxcolor::sRGBDecode(magnitude); break;
    case GXTransferCurve::gamma2_2: linear = std::pow(magnitude, 2.2); break;
    case GXTransferCurve::linear: break;
    }
    return std::copysign(linear, encoded);
}

// The inverse of GXTransferDecode, mirrored around zero in the same way, so about -0.218 under
// gamma2_2 returns to -0.5.
double GXTransferEncode(GXTransferCurve curve, double linear) {
    const double magnitude = std::fabs(linear);
    double encoded = magnitude;
    switch (curve) {
    case GXTransferCurve::sRGB: encoded = gxcolor::sRGBEncode(magnitude); break;
    case GXTransferCurve::gamma2_2: encoded = std::pow(magnitude, 1 / 2.2); break;
    case GXTransferCurve::linear: break;
    }
    return std::copysign(encoded, linear);
}

namespace {

constexpr cmsCIExyY kD65 = {0.3127, 0.3290, 1.0};
constexpr cmsCIExyYTRIPLE kSRGBPrimaries = {{0.640, 0.330, 1.0}, {0.300, 0.600, 1.0}, {0.150, 0.060, 1.0}};
constexpr cmsCIExyYTRIPLE kDisplayP3Primaries = {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};

// The adjugate divided by the determinant. The matrix must not be singular, since a zero
// determinant would fill the result with infinities or NaNs; primaries that form a real triangle
// meet this.
GXMatrix3 invert(const GXMatrix3& m) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    GXMatrix3 r{};
    r[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    r[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    r[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    return r;
}

// The classic derivation: columns are the primaries' XYZ scaled so that
// R = G = B = 1 gives the white point.
GXMatrix3 rgbToXYZ(const cmsCIExyYTRIPLE& p) {
    const cmsCIExyY prim[3] = {p.Red, p.Green, p.Blue};
    GXMatrix3 m{};
    for (int i = 0; i < 3; ++i) {
        // Chromaticity to XYZ at Y = 1. For sRGB red, X is 0.640 / 0.330, about 1.939, and Z is
        // 0.030 / 0.330, about 0.091.
        m[0][i] = prim[i].x / prim[i].y;
        m[1][i] = 1;
        m[2][i] = (1 - prim[i].x - prim[i].y) / prim[i].y;
    }
    const GXMatrix3 inverse = invert(m);
    const double white[3] = {kD65.x / kD65.y, 1, (1 - kD65.x - kD65.y) / kD65.y};
    for (int i = 0; i < 3; ++i) {
        // s is how much of this primary the white point needs, about 0.213 for sRGB red. The
        // inverse was taken from the unscaled columns, so m can be scaled in place. Afterwards the
        // middle row holds the luminance weights, which add up to 1.
        const double s = inverse[i][0] * white[0] + inverse[i][1] * white[1] + inverse[i][2] * white[2];
        for (int row = 0; row < 3; ++row) m[row][i] *= s;
    }
    return m;
}

struct PrimaryMatrices {
    GXMatrix3 toXYZ;
    GXMatrix3 fromXYZ;
};

// Both pairs are computed on the first call, whichever primaries are asked for, and live until the
// process ends, so callers may keep the references. The language makes concurrent first calls wait
// for the initialisation.
const PrimaryMatrices& matrices(GXPrimaries primaries) {
    static const PrimaryMatrices sRGB = [] {
        const GXMatrix3 m = rgbToXYZ(kSRGBPrimaries);
        return PrimaryMatrices{m, invert(m)};
    }();
    static const PrimaryMatrices p3 = [] {
        const GXMatrix3 m = rgbToXYZ(kDisplayP3Primaries);
        return PrimaryMatrices{m, invert(m)};
    }();
    return primaries == GXPrimaries::sRGB ? sRGB : p3;
}

GXLcmsToneCurve makeCurve(GXTransferCurve transfer) {
    switch (transfer) {
    case GXTransferCurve::sRGB:
        // Parametric type 4 is lcms2's sRGB-shaped curve, a power segment with a linear one near
        // black, and reads five parameters from the array.
        return GXLcmsToneCurve(cmsBuildParametricToneCurve(nullptr, 4, gxcolor::sRGBParametricCurve));
    case GXTransferCurve::gamma2_2: return GXLcmsToneCurve(cmsBuildGamma(nullptr, 2.2));
    case GXTransferCurve::linear: return GXLcmsToneCurve(cmsBuildGamma(nullptr, 1.0));
    }
    DK_UNREACHABLE();
}

} // namespace

const GXMatrix3& GXRGBToXYZ(GXPrimaries primaries) { return matrices(primaries).toXYZ; }
const GXMatrix3& GXXYZToRGB(GXPrimaries primaries) { return matrices(primaries).fromXYZ; }

// The caller keeps ownership of the curve, which serves all three channels; the casts only satisfy
// lcms2's array parameter. A gray profile ignores the primaries. The result is null when lcms2
// cannot create the profile.
GXLcmsProfile GXMakeMatrixShaperProfile(bool gray, const cmsCIExyY& white, const cmsCIExyYTRIPLE& primaries,
                                        const cmsToneCurve* curve, const char* description) {
    GXLcmsProfile profile;
    if (gray) {
        profile.reset(cmsCreateGrayProfile(&white, curve));
    } else {
        cmsToneCurve* curves[3] = {const_cast<cmsToneCurve*>(curve), const_cast<cmsToneCurve*>(curve),
                                   const_cast<cmsToneCurve*>(curve)};
        profile.reset(cmsCreateRGBProfile(&white, &primaries, curves));
    }
    if (!profile) return profile;
    GXLcmsMLU text(cmsMLUalloc(nullptr, 1));
    cmsMLUsetASCII(text.get(), "en", "US", description);
    // lcms2 stores its own copy of the tag, so the text can be freed on return.
    cmsWriteTag(profile.get(), cmsSigProfileDescriptionTag, text.get());
    return profile;
}

std::vector<uint8_t> GXProfileBytes(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    // The first call, without a buffer, only reports the size needed; the second writes the bytes.
    // A failure of either gives an empty vector.
    if (!cmsSaveProfileToMem(profile, nullptr, &size) || size == 0) return {};
    std::vector<uint8_t> bytes(size);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) return {};
    bytes.resize(size);
    return bytes;
}

namespace {

// A named space's profile must have the same bytes in every process, so that a
// file tagged with it reads back as that named space: fix the creation date.
std::vector<uint8_t> stableBytes(cmsHPROFILE profile) {
    std::vector<uint8_t> bytes = GXProfileBytes(profile);
    // An ICC header takes 128 bytes, with the date in bytes 24 to 35. Anything shorter, including
    // the empty result of a failed save, passes through unchanged. The year's two bytes are 7 x
    // 256 + 232 = 2024.
    if (bytes.size() >= 128) {
        // 2024-01-01 00:00:00 as six big-endian 16-bit numbers.
        const uint8_t date[12] = {0x07, 0xE8, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
        std::memcpy(bytes.data() + 24, date, sizeof date);
    }
    return bytes;
}

} // namespace

// The bytes depend on the curve, the primaries and the description text, so changing one of them
// for a named space changes its profile, and files tagged with the earlier bytes no longer match
// it.
std::vector<uint8_t> GXBuildProfileBytes(GXColorSpaceModel model, GXTransferCurve transfer, GXPrimaries primaries,
                                         const std::string& description) {
    const bool gray = model == GXColorSpaceModel::monochrome;
    // Device spaces are described as their sRGB counterparts.
    const GXLcmsToneCurve curve = makeCurve(transfer);
    const cmsCIExyYTRIPLE& prim = primaries == GXPrimaries::sRGB ? kSRGBPrimaries : kDisplayP3Primaries;
    GXLcmsProfile built = GXMakeMatrixShaperProfile(gray, kD65, prim, curve.get(), description.c_str());
    DK_ASSERT(built != nullptr, "Could not build the profile of a named colour space");
    return stableBytes(built.get());
}

// The handle is borrowed: the Description still owns it, so callers must not close it. A pattern
// space has no profile and gives null.
cmsHPROFILE GXColorSpace::Description::lcmsProfile() const {
    switch (kind) {
    case Kind::profile: return profile.get();
    case Kind::pattern: return nullptr;
    case Kind::named: break;
    }
    // A named space opens its profile on first use. Threads arriving together wait here until one
    // has filled both namedICCBytes and namedProfile, so neither may be read before this call.
    std::call_once(namedProfileOnce, [this] {
        const std::span<const uint8_t> kept = GXNamedProfileBytes(named);
        namedICCBytes.assign(kept.begin(), kept.end());
        namedProfile.reset(
            cmsOpenProfileFromMem(namedICCBytes.data(), static_cast<cmsUInt32Number>(namedICCBytes.size())));
        DK_ASSERT(namedProfile != nullptr, "Could not open the profile of a named colour space");
    });
    return namedProfile.get();
}

const std::vector<uint8_t>& GXColorSpace::Description::profileBytes() const {
    // Static, so that a reference to it can be returned for spaces without a profile.
    static const std::vector<uint8_t> none;
    switch (kind) {
    case Kind::profile: return iccBytes;
    case Kind::pattern: return none;
    // Called for its side effect: it fills namedICCBytes, which would still be empty if no one had
    // asked for the profile yet.
    case Kind::named: lcmsProfile(); return namedICCBytes;
    }
    DK_UNREACHABLE();
}
