/*
 * Makes the shared platform colour spaces on first use and translates between them and the
 * engine's own. Spaces the platform offers are taken from it; the others go from a tone curve
 * through a matrix-shaper ICC profile to a platform space, with the name as the profile's
 * description. gx_color_space picks a shared object by primaries and transfer function, while the
 * way back goes by name alone, so a renamed space would no longer be recognised there. The way
 * back also drops the difference between plain and extended.
 */
#include "color/SharedColorSpaces.h"

#include "base/Precondition.h"

#include <GXGraphicsInternal/EngineSupport.h>

#include <cmath>
#include <string>
#include <vector>

namespace QX {

namespace {

// D65-white RGB spaces by their primaries' chromaticities.
constexpr cmsCIExyYTRIPLE srgb_primaries{{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
constexpr cmsCIExyYTRIPLE p3_primaries{{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}};
constexpr cmsCIExyYTRIPLE bt2020_primaries{{0.708, 0.292, 1}, {0.170, 0.797, 1}, {0.131, 0.046, 1}};
constexpr cmsCIExyY d65{0.3127, 0.3290, 1};

// Type 4 in Little CMS takes gamma, a, b, c, d and gives (a x + b) ^ gamma from d upwards and c x
// below it. This is the decoding direction: 0.5 becomes about 0.214.
GXLcmsToneCurve srgb_curve() {
    const double parameters[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    return GXLcmsToneCurve(cmsBuildParametricToneCurve(nullptr, 4, parameters));
}

GXLcmsToneCurve linear_curve() { return GXLcmsToneCurve(cmsBuildGamma(nullptr, 1.0)); }

// Samples the decoder at equal channels and keeps the first, which turns a three-channel function
// into one curve.
GXLcmsToneCurve tabulated_curve(float3v (*decode)(float3v)) {
    std::vector<float> samples(4096);
    for (size_t i = 0; i < samples.size(); ++i) {
        // Dividing by 4095 puts the first sample at exactly 0 and the last at exactly 1.
        const float x = static_cast<float>(i) / static_cast<float>(samples.size() - 1);
        samples[i] = decode({x, x, x}).r;
    }
    return GXLcmsToneCurve(
        cmsBuildTabulatedToneCurveFloat(nullptr, static_cast<cmsUInt32Number>(samples.size()), samples.data()));
}

float3v pq_decode(float3v v) { return unapply_pq(v); }
float3v hlg_decode(float3v v) { return unapply_hlg(v); }

// The curve is held by value here, so its raw pointer stays valid while the profile is made from
// it. A failed profile leaves the bytes empty, and the single check is on the space made from
// them; without a space the call ends in a precondition failure, so callers need no check of their
// own.
GXColorSpace make_space(bool gray, const cmsCIExyYTRIPLE& primaries, GXLcmsToneCurve curve, std::string_view name) {
    const std::string description(name);
    const GXLcmsProfile profile = GXMakeMatrixShaperProfile(gray, d65, primaries, curve.get(), description.c_str());
    const auto bytes = profile ? GXProfileBytes(profile.get()) : std::vector<uint8_t>();
    auto space = GXColorSpace::withICCData(bytes);
    if (!space) precondition_failure("cannot make the colour space %s", description.c_str());
    return *space;
}

GXColorSpace rgb_space(const cmsCIExyYTRIPLE& primaries, GXLcmsToneCurve curve, std::string_view name) {
    return make_space(false, primaries, std::move(curve), name);
}

// Grey spaces get the same D65 white as the RGB ones, since make_space sets it for both.
GXColorSpace gray_space_with(GXLcmsToneCurve curve, std::string_view name) {
    return make_space(true, srgb_primaries, std::move(curve), name);
}

} // namespace

// A function-local static is initialised once, even when several threads make the first call
// together. The accessors below follow the same pattern, so callers share one object and own
// nothing.
const GXColorSpace& srgb_colorspace() {
    static const GXColorSpace space = GXColorSpace::sRGB();
    return space;
}

const GXColorSpace& extended_srgb_colorspace() {
    static const GXColorSpace space = GXColorSpace::extendedSRGB();
    return space;
}

const GXColorSpace& linear_srgb_colorspace() {
    static const GXColorSpace space = rgb_space(srgb_primaries, linear_curve(), SharedColorSpaceName::linearSRGB);
    return space;
}

const GXColorSpace& extended_linear_srgb_colorspace() {
    static const GXColorSpace space = GXColorSpace::extendedLinearSRGB();
    return space;
}

const GXColorSpace& display_p3_colorspace() {
    static const GXColorSpace space = GXColorSpace::displayP3();
    return space;
}

const GXColorSpace& extended_display_p3_colorspace() {
    static const GXColorSpace space = rgb_space(p3_primaries, srgb_curve(), SharedColorSpaceName::extendedDisplayP3);
    return space;
}

const GXColorSpace& extended_linear_display_p3_colorspace() {
    static const GXColorSpace space =
        rgb_space(p3_primaries, linear_curve(), SharedColorSpaceName::extendedLinearDisplayP3);
    return space;
}

// Same primaries and curve as the extended linear space above; the name is what tells the two
// apart.
const GXColorSpace& linear_display_p3_colorspace() {
    static const GXColorSpace space = rgb_space(p3_primaries, linear_curve(), SharedColorSpaceName::linearDisplayP3);
    return space;
}

// The engine encodes grey with the sRGB curve (grey and sRGB share it, so a grey pixel
// reads as the sRGB value it was drawn with); its platform spaces carry that curve too,
// not the platform's 2.2 power grey, or every grey frame would read back darker.
const GXColorSpace& gray_colorspace() {
    static const GXColorSpace space = gray_space_with(srgb_curve(), SharedColorSpaceName::gray);
    return space;
}

const GXColorSpace& extended_gray_colorspace() {
    static const GXColorSpace space = gray_space_with(srgb_curve(), SharedColorSpaceName::extendedGray);
    return space;
}

const GXColorSpace& linear_gray_colorspace() {
    static const GXColorSpace space = GXColorSpace::linearGray();
    return space;
}

const GXColorSpace& extended_linear_gray_colorspace() {
    static const GXColorSpace space = gray_space_with(linear_curve(), SharedColorSpaceName::extendedLinearGray);
    return space;
}

// The curve is sampled from the engine's own PQ decoder. gx_image_required_depth looks for this
// name, and for the HLG one, so the names given here and tested there must agree.
const GXColorSpace& bt2100_pq_colorspace() {
    static const GXColorSpace space =
        rgb_space(bt2020_primaries, tabulated_curve(pq_decode), SharedColorSpaceName::bt2100PQ);
    return space;
}

const GXColorSpace& bt2100_hlg_colorspace() {
    static const GXColorSpace space =
        rgb_space(bt2020_primaries, tabulated_curve(hlg_decode), SharedColorSpaceName::bt2100HLG);
    return space;
}

const GXColorSpace* gx_color_space(ColorSpace space, bool extended) {
    const uint8_t primaries = space.primaries(), transfer = space.transfer_fn();
    if (primaries == ColorSpace::bt2020 && transfer == 2) return &bt2100_pq_colorspace();
    if (primaries == ColorSpace::bt2020 && transfer == 3) return &bt2100_hlg_colorspace();
    if (transfer > 1) return nullptr;
    const bool linear = transfer == 0;
    switch (primaries) {
    case ColorSpace::gray:
        if (linear) return extended ? &extended_linear_gray_colorspace() : &linear_gray_colorspace();
        return extended ? &extended_gray_colorspace() : &gray_colorspace();
    case ColorSpace::srgb:
        if (linear) return extended ? &extended_linear_srgb_colorspace() : &linear_srgb_colorspace();
        return extended ? &extended_srgb_colorspace() : &srgb_colorspace();
    case ColorSpace::display_p3:
        if (linear) return extended ? &extended_linear_display_p3_colorspace() : &linear_display_p3_colorspace();
        return extended ? &extended_display_p3_colorspace() : &display_p3_colorspace();
    default: return nullptr;
    }
}

std::optional<ColorSpace> color_space_from_gx_name(std::optional<std::string_view> name) {
    if (!name) return std::nullopt;
    namespace N = SharedColorSpaceName;
    const std::string_view n = *name;
    if (n == GXColorSpaceName::sRGB || n == GXColorSpaceName::extendedSRGB) return srgb_space;
    if (n == N::linearSRGB || n == GXColorSpaceName::extendedLinearSRGB) return srgb_linear_space;
    if (n == GXColorSpaceName::displayP3 || n == N::extendedDisplayP3) return display_p3_space;
    if (n == N::linearDisplayP3 || n == N::extendedLinearDisplayP3) return display_p3_linear_space;
    if (n == N::gray || n == N::extendedGray) return gray_space;
    // The platform's own grey spaces stand for the engine's grey as they always did.
    if (n == GXColorSpaceName::genericGrayGamma2_2 || n == GXColorSpaceName::extendedGray) return gray_space;
    if (n == GXColorSpaceName::linearGray || n == N::extendedLinearGray) return gray_linear_space;
    return std::nullopt;
}

// A missing space and a space without a name both count as unknown.
std::optional<ColorSpace> color_space_from_gx(const GXColorSpace* space) {
    if (!space) return std::nullopt;
    const auto name = space->name();
    if (!name) return std::nullopt;
    return color_space_from_gx_name(*name);
}

} // namespace QX
