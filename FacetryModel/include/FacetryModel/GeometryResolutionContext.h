#pragma once

// What every geometry computation (frames, hit testing, transforms) resolves
// values for: the specialisation slot, the platform and the localisation.

#include <FacetryModel/FacetryModelExport.h>

#include <FacetryModel/Localization.h>
#include <FacetryModel/Platform.h>
#include <FacetryModel/SpecializationSlot.h>

namespace facetry {

struct FACETRY_MODEL_EXPORT GeometryResolutionContext {
    SpecializationSlot slot;
    Platform platform;
    Localization localization;

    GeometryResolutionContext(SpecializationSlot slot_, Platform platform_, Localization localization_)
        : slot(slot_), platform(platform_), localization(std::move(localization_)) {}

    // Frames and positions do not depend on the language.
    static GeometryResolutionContext logicalGeometryLookup(SpecializationSlot slot, Platform platform) {
        return {slot, platform, Localization::base()};
    }
    // The visual extent of assets can differ per language.
    static GeometryResolutionContext visualAndLogicalGeometryLookup(SpecializationSlot slot, Platform platform,
                                                                    Localization localization) {
        return {slot, platform, std::move(localization)};
    }

    GXSize chicletOutset() const { return platform.chicletOutset(); }

    bool operator==(const GeometryResolutionContext&) const = default;
};

} // namespace facetry
