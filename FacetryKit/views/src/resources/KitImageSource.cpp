// The kit's named images join the desktop layer's symbol images as soon as the
// views are loaded, so every view finds "icon.grid" or "effects" the way it
// finds "chevron.down". Templates are drawn in the symbol's primary colour.

#include <FacetryKit/ImageResources.h>

#include <DKInterface/DKSymbolImages.h>

namespace facetry {
namespace {

std::optional<GXImage> drawKitImage(std::string_view name, const DKSymbolConfiguration& configuration) {
    const ImageResource* resource = ImageResource::named(name);
    if (!resource) return std::nullopt;
    return resource->image({configuration.pointSize, configuration.pointSize}, configuration.pixelRatio,
                           configuration.primary);
}

const bool registered = [] {
    // A lambda rather than the function itself: a function pointer's type would
    // leave the library among its exported names.
    DKSymbolImages::addSource({ImageResource::names(), [](std::string_view name, const DKSymbolConfiguration& c) {
                                   return drawKitImage(name, c);
                               }});
    return true;
}();

} // namespace
} // namespace facetry
