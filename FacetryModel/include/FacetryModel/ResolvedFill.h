#pragma once

// What a fill looks like for one appearance: a solid colour, an automatic
// gradient of one colour, or a linear gradient of two stops. The automatic and
// system kinds become the plates' gradients of the appearance. The colour tests
// here decide how the dark appearance is baked into a document.

#include <FacetryModel/FacetryModelExport.h>

#include <vector>

#include <FacetryModel/IconFill.h>
#include <FacetryModel/SpecializationAxes.h>

namespace facetry {

struct FACETRY_MODEL_EXPORT ResolvedFill {
    enum class Kind { solid, automaticGradient, linearGradient };

    Kind kind = Kind::solid;
    // The one colour of solid and automatic gradients, the first stop of a linear one.
    IconColor color = IconColor::white();
    // The second stop of a linear gradient; unused otherwise.
    IconColor secondColor = IconColor::white();
    // Unused by solid fills.
    IconFill::Orientation orientation;

    static ResolvedFill solid(const IconColor& color);
    static ResolvedFill automaticGradient(const IconColor& color, IconFill::Orientation orientation);
    static ResolvedFill linearGradient(const IconColor& first, const IconColor& second,
                                       IconFill::Orientation orientation);

    // The fill as drawn for the appearance: none and automatic take the plate
    // gradient of the appearance (light for base and light, dark, mono for
    // tinted), the system kinds their light or dark plate gradient.
    static ResolvedFill of(const IconFill& fill, Appearance appearance);

    // The fill that states this look explicitly; unused fields take the defaults.
    IconFill fill() const;

    // One colour for solid and automatic gradients, both stops for linear ones.
    std::vector<IconColor> colors() const;
    bool isFullyTransparent() const;
    // Every colour has a lightness of at most 0.15.
    bool hasOnlyDarkColors() const;
    double averageLightness() const;
    ResolvedFill withAlpha(double alpha) const;
    // A near-white fill (lightness 0.85 or more) takes the light background's
    // colours and shape with its own alpha, so it keeps its contrast against
    // the dark plate; over an all-dark background nothing changes.
    ResolvedFill adaptedToDarkBackground(const ResolvedFill& lightBackground) const;

    bool operator==(const ResolvedFill& other) const;
};

} // namespace facetry
