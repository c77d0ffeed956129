// Primitive subregions: the part of the filter region each result covers.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "draw/SVGDraw.h"
#include "draw/filters/FilterImage.h"

namespace scalvex {

// Starts from the fallback's four edges and replaces those the primitive sets itself. With none
// set the result is empty rather than the fallback, so a caller can tell the two apart.
std::optional<GXRect> PrimitiveSubregion(SVGFilterPrimitive* primitive, SVGFilter* filter, const GXRect& fallback,
                                         const GXRect& box, GXSize viewport) {
    const bool boxUnits = filter->primitiveUnits() == 0;
    double edges[4] = {fallback.origin.x, fallback.origin.y, fallback.size.width, fallback.size.height};
    const SVGAtom::Name names[4] = {atom::x, atom::y, atom::width, atom::height};
    bool written = false;
    for (int i = 0; i < 4; ++i) {
        SVGAttribute* attribute = primitive->attributes()->attribute(names[i]);
        SCXLength length{};
        // A length that is missing, unreadable or not finite leaves its fallback edge and does not
        // count as written.
        if (!attribute || !attribute->lengthValue(&length) || !std::isfinite(length.value)) continue;
        bool horizontal = i % 2 == 0;
        if (boxUnits) {
            // Against a reference of 1 a percentage becomes a fraction: x of 10% on a box 200 wide
            // starting at 20 gives 0.1 * 200 + 20 = 40. Width and height take no origin.
            double fraction = ResolveLength(length, 1);
            double extent = horizontal ? box.size.width : box.size.height;
            edges[i] = fraction * extent + (i < 2 ? (horizontal ? box.origin.x : box.origin.y) : 0);
        } else {
            edges[i] = ResolveLength(length, horizontal ? viewport.width : viewport.height);
        }
        written = true;
    }
    if (!written) return std::nullopt;
    // A negative size becomes 0, which leaves an empty subregion.
    return GXRect(edges[0], edges[1], std::max(0.0, edges[2]), std::max(0.0, edges[3]));
}

// Rows run from the region's bottom edge in user space (see FilterImage).
void CropToSubregion(FilterImage& result, const GXRect& subregion, const GXRect& region, double scale) {
    result.subregion = subregion;
    auto column = [&](double x) {
        return static_cast<long>(
            std::clamp(std::lround((x - region.origin.x) * scale), 0L, static_cast<long>(result.width)));
    };
    auto rowFromTop = [&](double y) {
        return static_cast<long>(
            std::clamp(std::lround((y - region.origin.y) * scale), 0L, static_cast<long>(result.height)));
    };
    // Both edges are clamped to the image and right never falls below left, so the byte counts
    // below cannot go negative.
    long left = column(subregion.origin.x), right = std::max(left, column(subregion.origin.x + subregion.size.width));
    // Rows are counted from the region's origin.y here and flipped for memory below: with height
    // 100, top 10 and bottom 40, rows 60 to 89 are kept.
    long top = rowFromTop(subregion.origin.y);
    long bottom = std::max(top, rowFromTop(subregion.origin.y + subregion.size.height));
    const long height = static_cast<long>(result.height), width = static_cast<long>(result.width);
    uint8_t* pixels = result.pixels.data();
    const size_t rowBytes = result.width * 4;
    // Rows below the subregion (user space) come first in memory, then the
    // rows it crosses, cleared left and right of it, then the rows above.
    const long firstKept = height - bottom, endKept = height - top;
    std::memset(pixels, 0, static_cast<size_t>(firstKept) * rowBytes);
    for (long row = firstKept; row < endKept; ++row) {
        std::memset(result.at(0, row), 0, static_cast<size_t>(left) * 4);
        std::memset(result.at(right, row), 0, static_cast<size_t>(width - right) * 4);
    }
    std::memset(pixels + static_cast<size_t>(endKept) * rowBytes, 0, static_cast<size_t>(height - endKept) * rowBytes);
}

// The input attributes a primitive reads, in order; one not listed here is taken to have a single
// input.
std::vector<const char*> PrimitiveInputNames(SVGAtom::Name primitive) {
    switch (primitive) {
    case atom::feFlood: return {};
    case atom::feBlend:
    case atom::feComposite: return {"in", "in2"};
    default: return {"in"};
    }
}

} // namespace scalvex
