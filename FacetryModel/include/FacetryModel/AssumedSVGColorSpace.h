#pragma once

// The colour space a document assumes for SVG colours that name none. Its JSON
// form is the bare string "display-p3"; any other string is refused.

#include <FacetryModel/FacetryModelExport.h>

#include <string_view>

#include <DKFoundation/DKJSONCoding.h>
#include <FacetryModel/AssetFile.h>
#include <GXGraphics/GXColorSpace.h>

namespace facetry {

FACETRY_MODEL_EXPORT std::string_view name(AssumedSVGColorSpace space);
// The one shared colour space of the process for this case.
FACETRY_MODEL_EXPORT const GXColorSpace& colorSpace(AssumedSVGColorSpace space);
// The SVG framework's number for the space (1, Display P3).
FACETRY_MODEL_EXPORT int svgColorSpace(AssumedSVGColorSpace space);

} // namespace facetry

template <>
struct FACETRY_MODEL_EXPORT dk::JSONCoding<facetry::AssumedSVGColorSpace> {
    static facetry::AssumedSVGColorSpace decode(const dk::Decoder& decoder);
    static void encode(facetry::AssumedSVGColorSpace value, dk::Encoder& encoder);
};
