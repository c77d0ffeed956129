#pragma once

// ICC profiles made in the tests with lcms2 directly, so their bytes are not ours.

#include <lcms2.h>

#include <cstdint>
#include <vector>

namespace lcmstest {

// The bytes of the profile; closes it.
inline std::vector<uint8_t> takeProfileBytes(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// An RGB profile with D65 white, the given primaries and one tone curve for all channels.
inline std::vector<uint8_t> rgbProfile(const cmsCIExyYTRIPLE& primaries, cmsToneCurve* curve) {
    const cmsCIExyY white = {0.3127, 0.3290, 1};
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    return takeProfileBytes(profile);
}

} // namespace lcmstest
