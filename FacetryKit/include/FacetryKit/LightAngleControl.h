#pragma once

// The toolbar's light-angle control without widgets: a small dial whose knob
// marks the light, and the angle in whole degrees beside it, scrubbed by
// dragging. Zero degrees is straight up and angles grow clockwise. The control
// works on the dial's angle; the conversions to and from the configuration's
// light angle and the text's angle live here.

#include <FacetryKit/FacetryKitExport.h>

#include <FacetryKit/ColorControls.h>
#include <FacetryKit/Scrubbing.h>

#include <DKInterface/Binding.h>

#include <string>

namespace facetry {

struct FACETRY_KIT_EXPORT LightAngleControl {
    static constexpr double knobRadius = 2.0;
    // 0.75 degree per point of drag, whole degrees written.
    static constexpr MungeScale scrubScale{0.75, 1.0, 0.0};
    // Laid invisibly under the value, so the control keeps the width of the widest one.
    static constexpr const char* widestText = "-888°";
    // The text moves down by 2 points inside padding of 4 above, 8 below and 3 at the sides.
    static constexpr double textOffsetY = 2.0;
    static constexpr double textPaddingTop = 4.0;
    static constexpr double textPaddingBottom = 8.0;
    static constexpr double textPaddingSides = 3.0;

    static double dialRadius(const CircularSliderStyle& style = CircularSliderStyle::current()) {
        return style.standardRadius;
    }

    // The toolbar's binding over the light angle L in degrees: reading gives the
    // dial's angle normalised(L + 270°) in radians; writing a' stores
    // normalised(a') - 270°, so a click straight above the dial stores -360.
    static dk::Binding<double> dialAngle(dk::Binding<double> lightAngleDegrees);
    // The text's angle over the dial's: normalised(a + 90°), which is L itself
    // taken into (-180°, 180°]; writing t' writes normalised(t') - 90° to the dial.
    static dk::Binding<double> textAngle(dk::Binding<double> dialAngle);
    // The same in degrees, for scrubbing.
    static dk::Binding<double> textDegrees(dk::Binding<double> dialAngle);
    // "45°": the text's angle in whole degrees, halves away from zero.
    static std::string text(double textAngleRadians);
};

} // namespace facetry
