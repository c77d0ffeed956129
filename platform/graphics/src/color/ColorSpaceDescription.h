#pragma once

// What a GXColorSpace handle shares: the kind of space, its model, and for
// colour-managed spaces the lcms2 profile that describes it.

#include <GXGraphics/GXColorSpace.h>

#include "color/LcmsHandles.h"

#include <array>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

enum class GXNamedSpace {
    sRGB,
    displayP3,
    extendedSRGB,
    extendedLinearSRGB,
    genericGrayGamma2_2,
    extendedGray,
    linearGray,
    deviceGray,
    deviceRGB,
};

enum class GXTransferCurve {
    sRGB,     // the piecewise sRGB curve, mirrored for negative values
    gamma2_2, // a pure 2.2 power, mirrored for negative values
    linear,
};

enum class GXPrimaries {
    sRGB,
    displayP3,
};

// Converts between encoded components and linear light; both extend by sign.
double GXTransferDecode(GXTransferCurve curve, double encoded);
double GXTransferEncode(GXTransferCurve curve, double linear);

using GXMatrix3 = std::array<std::array<double, 3>, 3>;
// Linear RGB to CIE XYZ (D65 white, Y of white = 1) for a set of primaries.
const GXMatrix3& GXRGBToXYZ(GXPrimaries primaries);
const GXMatrix3& GXXYZToRGB(GXPrimaries primaries);

struct GXColorSpace::Description {
    enum class Kind { named, profile, pattern };

    Kind kind = Kind::named;
    GXColorSpaceModel model = GXColorSpaceModel::unknown;
    size_t components = 0;
    std::optional<std::string> name;
    bool wideGamut = false;
    bool extendedRange = false;

    // Named spaces.
    GXNamedSpace named = GXNamedSpace::sRGB;
    GXTransferCurve transfer = GXTransferCurve::sRGB;
    GXPrimaries primaries = GXPrimaries::sRGB;

    // Profile spaces: the embedded bytes, opened at creation. Named spaces
    // open theirs, from the bytes kept for them, on first use.
    std::vector<uint8_t> iccBytes;
    GXLcmsProfile profile;
    mutable std::once_flag namedProfileOnce;
    mutable std::vector<uint8_t> namedICCBytes;
    mutable GXLcmsProfile namedProfile;

    // Pattern spaces.
    std::optional<GXColorSpace> base;

    // The lcms2 profile of a named or profile space; null for pattern spaces.
    cmsHPROFILE lcmsProfile() const;
    // The profile bytes of a named or profile space; empty for pattern spaces.
    const std::vector<uint8_t>& profileBytes() const;
};

// A named space's profile: the bytes kept for it, and the same bytes built from its
// model, transfer curve, primaries and name (for the test that they still agree).
std::span<const uint8_t> GXNamedProfileBytes(GXNamedSpace space);
std::vector<uint8_t> GXBuildNamedProfileBytes(GXNamedSpace space);
std::vector<uint8_t> GXBuildProfileBytes(GXColorSpaceModel model, GXTransferCurve transfer, GXPrimaries primaries,
                                         const std::string& description);

// GXMakeMatrixShaperProfile and GXProfileBytes, used for named spaces and for PNG files
// that describe their space with gAMA and cHRM chunks, are declared in the engine's seam:
// the engine builds its own platform spaces with them.
