#pragma once

// The five colour spaces that colours of the model are stored in, made by their
// standard names on first use and kept for the life of the process. Every
// comparison of a colour's space with one of them uses the graphics library's
// colour-space equality.

#include <GXGraphics/GXColorSpace.h>

namespace facetry::detail {

const GXColorSpace& sharedDisplayP3Space();
const GXColorSpace& sharedSRGBSpace();
const GXColorSpace& sharedExtendedSRGBSpace();
const GXColorSpace& sharedGenericGrayGamma22Space();
const GXColorSpace& sharedExtendedGraySpace();

} // namespace facetry::detail
