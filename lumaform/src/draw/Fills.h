#pragma once

// Painting a fill of the render model over a box of canvas points.

#include <array>

#include <GXGraphics/GXColor.h>
#include <GXGraphics/GXContext.h>
#include <Lumaform/FinalizedIcon.h>
#include <Lumaform/Icon.h>

namespace lmf {

// Display P3 components (red, green, blue, alpha) of a colour; transparent when
// the colour cannot be matched.
std::array<double, 4> displayP3Components(const GXColor& color);

// The two colours of an automatic gradient of a colour: a lighter, slightly
// hue-shifted version of it at the top, the colour itself at the bottom.
std::array<GXColor, 2> automaticGradientColors(const GXColor& color);

// The colours a fill runs between, from its start to its end; a solid fill has one
// colour at both ends. dimming darkens automatic gradients (1 leaves them as they are).
struct FillStops {
    GXColor start;
    GXColor end;
    bool solid;
};
FillStops fillStops(const Icon::Fill& fill, double dimming = 1);

// Where a gradient runs over its box (unit coordinates); top to bottom when none is given.
Icon::GradientPlacement fillPlacement(const Icon::Fill& fill);

// Fills the current clip of the context (set up in canvas points) with the fill
// laid over the box. A gradient without a placement runs from top to bottom.
// dimming darkens automatic gradients (1 leaves them as they are).
void paintFill(GXContext& context, const Icon::Fill& fill, const GXRect& box, double dimming = 1);

} // namespace lmf
