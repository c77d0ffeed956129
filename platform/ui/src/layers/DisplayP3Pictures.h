#pragma once

// Pictures drawn in Display P3 made ready for the screen without a general colour
// transform: the two spaces share their transfer curve, so matching is a 3 x 3
// matrix in linear light between two table look-ups per channel. The renderer's
// live pictures arrive this way on every edit; a general transform of a full frame
// costs several times what drawing it does.

#include <GXGraphics/GXImage.h>

#include <optional>

namespace dk {

// The picture as premultiplied sRGB in the suite's bitmap layout; none unless it
// is an 8-bit premultiplied Display P3 picture in that layout.
std::optional<GXImage> sRGBFromDisplayP3(const GXImage& image);

// An earlier picture and what it became.
struct PreparedPicture {
    const GXImage& source;
    const GXImage& prepared;
};

// The same, converting only the pixels where `image` differs from the earlier
// picture (in short runs) and copying the rest of what it became. None when the earlier picture
// is not of the same kind and size, or `image` is not one this converts.
std::optional<GXImage> sRGBFromDisplayP3(const GXImage& image, const PreparedPicture& previous);

} // namespace dk
