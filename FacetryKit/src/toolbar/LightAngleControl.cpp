#include <FacetryKit/LightAngleControl.h>

#include <FacetryKit/InterfaceAdditions.h>

#include <cmath>
#include <numbers>

namespace facetry {

namespace {

// An angle that is no number would reach the renderer and the window state; it is not written.
template <typename Write>
auto finiteOnly(Write write) {
    return [write](double value) {
        if (std::isfinite(value)) write(value);
    };
}

} // namespace

dk::Binding<double> LightAngleControl::dialAngle(dk::Binding<double> lightAngleDegrees) {
    return dk::Binding<double>(
        [lightAngleDegrees] {
            return normalizedSigned(lightAngleControlAngle(degreesToRadians(lightAngleDegrees.value())));
        },
        finiteOnly([lightAngleDegrees](double angle) {
            lightAngleDegrees.setValue(radiansToDegrees(lightAngleControlStored(normalizedSigned(angle))));
        }));
}

dk::Binding<double> LightAngleControl::textAngle(dk::Binding<double> dialAngle) {
    constexpr double quarterTurn = std::numbers::pi / 2;
    return dk::Binding<double>([dialAngle] { return normalizedSigned(dialAngle.value() + quarterTurn); },
                               finiteOnly([dialAngle](double angle) {
                                   dialAngle.setValue(normalizedSigned(angle) - quarterTurn);
                               }));
}

dk::Binding<double> LightAngleControl::textDegrees(dk::Binding<double> dialAngle) {
    return textAngle(std::move(dialAngle))
        .map<double>([](double radians) { return radiansToDegrees(radians); },
                     [](double degrees) { return degreesToRadians(degrees); });
}

std::string LightAngleControl::text(double textAngleRadians) {
    // The trip through radians leaves a stored 44.5 as 44.4999…; a billionth of
    // a degree is no angle anyone set, so it is rounded off before the halves are.
    const double degrees = std::round(radiansToDegrees(textAngleRadians) * 1e9) / 1e9;
    return std::to_string(std::llround(degrees)) + "°";
}

} // namespace facetry
