#pragma once

// The geometry of the inspectors' colour slider, angle dial and colour chip,
// without widgets: where a pointer puts a value, where a knob sits, and which
// layers a chip draws.

#include <FacetryKit/FacetryKitExport.h>

#include <DKInterface/Binding.h>

#include <GXGraphics/GXColor.h>
#include <GXGraphics/GXGeometry.h>

#include <optional>
#include <vector>

namespace facetry {

// A horizontal slider over a colour gradient; its value runs from 0 to 1.
struct FACETRY_KIT_EXPORT ColorSliderGeometry {
    static constexpr double height = 24.0;
    static constexpr double knobDiameter = 24.0;
    static constexpr double cornerRadius = 12.0;

    double trackWidth = 0;

    // The value at a pointer x: (x - 12) / (width - 24), clamped to 0...1; a
    // result that is no number (a track too narrow) counts as 0.
    double value(double pointerX) const;
    // How far right the knob's frame moves for a value.
    double knobOffset(double value) const { return (trackWidth - knobDiameter) * value; }
};

// The pointer's angle around a centre, in radians from the positive x axis,
// clockwise on screen (y down), in [0, 2 pi); none at the centre itself.
FACETRY_KIT_EXPORT std::optional<double> angleAroundCenter(GXPoint point, GXPoint center);

// How the dial looks in each control appearance. There is no switch to the
// platform's newer look here, so the classic style is the one in use; the
// newer one stays as data, so a platform that has the switch needs no new rules.
struct FACETRY_KIT_EXPORT CircularSliderStyle {
    enum class TrackFill { controlBackground, secondarySystemFill };
    enum class Knob { accentDisc, primaryBar };

    // The radius of the light-angle control's dial.
    double standardRadius;
    TrackFill trackFill;
    // Drawn in the secondary system fill colour; 0 draws no outline.
    double trackStrokeWidth;
    Knob knob;
    // The knob's centre lies radius - (knobRadius + knobInset) from the dial's.
    double knobInset;
    // The bar knob, turned to the angle.
    GXSize barSize = {6, 2};
    double barCornerRadius = 1;

    static const CircularSliderStyle& classic();
    static const CircularSliderStyle& newer();
    // The look of the dials of this platform: the classic one.
    static const CircularSliderStyle& current() { return classic(); }
};

// The dial: a round track, and a knob at the common angle of its bindings.
struct FACETRY_KIT_EXPORT CircularSliderGeometry {
    GXPoint center;
    double radius = 10;
    double knobRadius = 2;

    // The knob's centre for an angle: the dial's centre moved outwards by
    // the style's distance.
    GXPoint knobCenter(double angle, const CircularSliderStyle& style) const;
};

// Several angle bindings edited together: the common angle (0 when they differ
// or there are none) and whether they agree; a write sets them all in order.
class FACETRY_KIT_EXPORT CombinedAngles {
public:
    explicit CombinedAngles(std::vector<dk::Binding<double>> angles) : angles_(std::move(angles)) {}

    std::optional<double> commonAngle() const;
    // The dial shows its knob only while every binding holds the same angle.
    bool showsKnob() const { return commonAngle().has_value(); }
    // A drag or click at `point`: writes the pointer's angle to every binding;
    // a point at the centre writes nothing.
    void pointerAt(GXPoint point, GXPoint center) const;

private:
    std::vector<dk::Binding<double>> angles_;
};

// What a colour chip draws, back to front.
struct FACETRY_KIT_EXPORT ColorChipLayers {
    // The black-over-white split that shows through a colour that is not opaque.
    bool transparencyBackdrop = false;
    // The chip's fill: the colour, or white when there is none.
    GXColor fill = GXColor::white();
    // The red diagonal from top right to bottom left that marks a missing colour.
    bool missingColorDiagonal = false;

    static ColorChipLayers forColor(const std::optional<GXColor>& color);
};

// A rectangle split along its diagonal from the top-right to the bottom-left
// corner: the upper-left triangle and the lower-right one, in top-left coordinates.
struct FACETRY_KIT_EXPORT DoubleHalfRectangle {
    enum class WhichHalf { upper, lower };
    static std::vector<GXPoint> halfTriangle(WhichHalf half, GXRect rect);
};

} // namespace facetry
