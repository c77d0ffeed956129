// Primitive subregions: the part of the filter region each result covers.

#include <algorithm>
#include <cmath>

#include "draw/SVGDraw.h"
#include "draw/filters/FilterImage.h"

namespace scalvex {

std::optional<GXRect> PrimitiveSubregion(SVGFilterPrimitive* primitive, SVGFilter* filter, const GXRect& fallback,
                                         const GXRect& box, GXSize viewport) {
    const bool boxUnits = filter->primitiveUnits() == 0;
    double edges[4] = {fallback.origin.x, fallback.origin.y, fallback.size.width, fallback.size.height};
    const SVGAtom::Name names[4] = {atom::x, atom::y, atom::width, atom::height};
    bool written = false;
    for (int i = 0; i < 4; ++i) {
        SVGAttribute* attribute = primitive->attributes()->attribute(names[i]);
        SCXLength length{};
        if (!attribute || !attribute->lengthValue(&length) || !std::isfinite(length.value)) continue;
        bool horizontal = i % 2 == 0;
        if (boxUnits) {
            double fraction = ResolveLength(length, 1);
            double extent = horizontal ? box.size.width : box.size.height;
            edges[i] = fraction * extent + (i < 2 ? (horizontal ? box.origin.x : box.origin.y) : 0);
        } else {
            edges[i] = ResolveLength(length, horizontal ? viewport.width : viewport.height);
        }
        written = true;
    }
    if (!written) return std::nullopt;
    return GXRect(edges[0], edges[1], std::max(0.0, edges[2]), std::max(0.0, edges[3]));
}

// Rows run from the region's bottom edge in user space (see FilterImage).
FilterResult CropToSubregion(const FilterResult& result, const GXRect& subregion, const GXRect& region,
                             double scale) {
    auto cropped = std::make_shared<FilterImage>(result->width, result->height);
    cropped->subregion = subregion;
    auto column = [&](double x) {
        return static_cast<long>(std::clamp(std::lround((x - region.origin.x) * scale), 0L,
                                            static_cast<long>(result->width)));
    };
    auto rowFromTop = [&](double y) {
        return static_cast<long>(std::clamp(std::lround((y - region.origin.y) * scale), 0L,
                                            static_cast<long>(result->height)));
    };
    long left = column(subregion.origin.x), right = column(subregion.origin.x + subregion.size.width);
    long top = rowFromTop(subregion.origin.y), bottom = rowFromTop(subregion.origin.y + subregion.size.height);
    long height = static_cast<long>(result->height);
    for (long fromTop = top; fromTop < bottom; ++fromTop) {
        long row = height - 1 - fromTop;
        if (right > left)
            std::copy(result->at(left, row), result->at(left, row) + (right - left) * 4, cropped->at(left, row));
    }
    return cropped;
}

std::vector<const char*> PrimitiveInputNames(SVGAtom::Name primitive) {
    switch (primitive) {
    case atom::feFlood: return {};
    case atom::feBlend: case atom::feComposite: return {"in", "in2"};
    default: return {"in"};
    }
}

}  // namespace scalvex
