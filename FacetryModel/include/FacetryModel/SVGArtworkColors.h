#pragma once

// The colours SVG artwork paints with, for deciding whether artwork is
// near-white and so needs recolouring on a dark plate.

#include <FacetryModel/FacetryModelExport.h>

#include <memory>
#include <vector>

#include <FacetryModel/AssetFile.h>
#include <FacetryModel/IconColor.h>
#include <Scalvex/SCXBase.h>

namespace facetry {

// The colour of a colour paint, or the stop colours of a gradient paint in
// order; nothing for other paints or colours that cannot be converted.
FACETRY_MODEL_EXPORT std::vector<IconColor> colorsOfSVGPaintAttribute(SCXAttributeRef attribute);

// Whether every fill and stroke colour of the document's shapes has a lightness
// of 0.85 or more; the walk stops at the first shape with a darker colour.
// Artwork without colours counts as near-white.
FACETRY_MODEL_EXPORT bool svgDocumentHasOnlyNearWhiteColors(SCXDocumentRef document);

// The SVG document an asset shows for the context, parsed afresh: none when the
// context does not read the chosen variant as SVG or its bytes do not parse.
FACETRY_MODEL_EXPORT DKRef<SCXDocumentRef> parsedSVGDocument(const AssetFile& asset,
                                                             const AssetFile::ResolutionContext& context);

} // namespace facetry
