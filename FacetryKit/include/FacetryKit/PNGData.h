#pragma once

// PNG encoding of rendered pictures.

#include <FacetryKit/FacetryKitExport.h>

#include <cstdint>
#include <optional>
#include <vector>

#include <GXGraphics/GXImage.h>

namespace facetry {

// One image as PNG data; none when encoding fails. Safe to call from several
// threads at once, each on its own image. A picture handed over as its last handle
// is encoded in its own memory (see GXImageEncodePNG).
FACETRY_KIT_EXPORT std::optional<std::vector<std::uint8_t>> pngData(GXImage image);

} // namespace facetry
