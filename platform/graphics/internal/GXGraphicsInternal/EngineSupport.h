#pragma once

// What GXGraphics lends the rendering engine beyond its public interface. The engine
// builds its own platform colour spaces as matrix-shaper profiles, as GXGraphics builds
// its named ones, and flattens glyph outlines into polylines the way GXGraphics' own
// path code does, so both read the same numbers. Sibling libraries reach this folder by
// linking GXGraphicsInternal, never through an include path into GXGraphics' sources.

#include <GXGraphics/GXGraphicsExport.h>
#include <GXGraphics/GXPath.h>

#include <lcms2.h>

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

// The one owner of each lcms2 handle type a profile is built from.
struct GXLcmsProfileClose {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
struct GXLcmsToneCurveFree {
    void operator()(cmsToneCurve* curve) const { cmsFreeToneCurve(curve); }
};
using GXLcmsProfile = std::unique_ptr<std::remove_pointer_t<cmsHPROFILE>, GXLcmsProfileClose>;
using GXLcmsToneCurve = std::unique_ptr<cmsToneCurve, GXLcmsToneCurveFree>;

// Builds an RGB or grey profile from a white point, primaries (ignored for grey) and a
// tone curve, with the given description; null when lcms2 cannot build it.
GX_GRAPHICS_EXPORT GXLcmsProfile GXMakeMatrixShaperProfile(bool gray, const cmsCIExyY& white,
                                                           const cmsCIExyYTRIPLE& primaries, const cmsToneCurve* curve,
                                                           const char* description);
// The ICC bytes of a profile.
GX_GRAPHICS_EXPORT std::vector<uint8_t> GXProfileBytes(cmsHPROFILE profile);

namespace gxpath {

struct Polyline {
    std::vector<GXPoint> points;
    bool closed = false;
    // Whether the subpath had a drawing element: a lone move draws nothing, a
    // zero-length line still gets caps.
    bool drawn = false;
};

// One polyline per subpath, curves flattened so that no point of a curve lies farther
// than tolerance from its chords.
GX_GRAPHICS_EXPORT std::vector<Polyline> toPolylines(const GXPath& path, GXFloat tolerance);

} // namespace gxpath
