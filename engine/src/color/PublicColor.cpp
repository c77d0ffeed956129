#include "color/PublicColor.h"

#include "color/ColorSpace.h"
#include "color/SharedColorSpaces.h"

namespace QX {

QXColor color_from_components(const GXColorSpace& space, const double* components, QXColorSpace target) {
    float3v value;
    float alpha;
    ColorSpace source = srgb_linear_space;
    if (const auto mapped = color_space_from_gx(&space)) {
        source = *mapped;
        if (mapped->primaries() == ColorSpace::gray) {
            value = {static_cast<float>(components[0]), 0, 0};
            alpha = static_cast<float>(components[1]);
        } else {
            value = {static_cast<float>(components[0]), static_cast<float>(components[1]),
                     static_cast<float>(components[2])};
            alpha = static_cast<float>(components[3]);
        }
    } else {
        // A space the engine does not know: through the platform to extended linear sRGB.
        const size_t count = space.numberOfComponents();
        alpha = static_cast<float>(components[count]);
        value = {1, 1, 1};
        if (space.model() != GXColorSpaceModel::pattern && count > 0) {
            const GXColor color(space, std::span<const double>(components, count + 1));
            if (const auto converted = color.convertedTo(extended_linear_srgb_colorspace())) {
                const auto c = converted->components();
                value = {static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2])};
            }
        }
    }
    const ColorSpace destination = engine_color_space(target).value_or(srgb_space);
    if (!(source == destination)) value = ColorSpace::Conversion(source, 0, destination, 0)(value);
    return {value.r, value.g, value.b, alpha};
}

QXColor color_from_gx_color(const GXColor& color, QXColorSpace target) {
    return color_from_components(color.colorSpace(), color.components().data(), target);
}

} // namespace QX
