#pragma once

// The light and the switches that apply to every icon drawn at one time.
//
// Directions are unit vectors in the picture's plane and towards the viewer:
// x to the right, y up, z out of the screen. Spherical coordinates give the
// elevation out of the plane first and the angle in the plane (counter-clockwise
// from the x axis) second, both in radians; the light angle users see is that
// second angle in degrees.

#include <Lumaform/LumaformExport.h>

#include <array>
#include <numbers>
#include <optional>

namespace lmf {

struct LUMAFORM_EXPORT UnitSphericalCoordinates {
    double elevation = 0;
    double azimuth = 0;

    std::array<double, 2> angles() const { return {elevation, azimuth}; }
    bool operator==(const UnitSphericalCoordinates&) const = default;
};

struct LUMAFORM_EXPORT UnitCartesianCoordinates {
    double x = 0;
    double y = 1;
    double z = 0;

    explicit UnitCartesianCoordinates(const UnitSphericalCoordinates& spherical);
    UnitCartesianCoordinates(double x, double y, double z);
    // Back to elevation and azimuth (azimuth in -pi ... pi).
    UnitSphericalCoordinates spherical() const;
    bool operator==(const UnitCartesianCoordinates&) const = default;
};

struct LUMAFORM_EXPORT GlobalConfiguration {
    // The default light: from straight above, in the plane of the picture.
    static constexpr double defaultLightAzimuth = std::numbers::pi / 2;

    // Full intensity, the default light.
    GlobalConfiguration();
    GlobalConfiguration(double lightIntensity, UnitCartesianCoordinates lightDirection);

    // The two spherical angles of the light direction, in radians: the second is
    // the light angle in the plane.
    std::array<double, 2> lightAngles() const { return lightDirection.spherical().angles(); }

    double lightIntensity;
    // Towards the light.
    UnitCartesianCoordinates lightDirection;
    // A fraction of the canvas by which the plate shrinks about its centre on each
    // side; none asks for the legacy fixed inset.
    std::optional<double> relativeIconInset = 0;
    // A legacy drop shadow under the plate; none counts as no shadow.
    std::optional<bool> chicletDropShadow = false;
    bool effectsAreEnabled = true;
    // In the tinted and clear modes, draw the whole icon with its plate instead of
    // only the layers on a transparent background.
    bool drawMitigatedVersion = false;

    bool operator==(const GlobalConfiguration&) const = default;
};

} // namespace lmf
