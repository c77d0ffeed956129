/*
 * Converts the light's direction between angles and a unit vector, and supplies the default light,
 * which has intensity 1 and elevation 0 and so lies in the xy plane.
 */
#include <Lumaform/GlobalConfiguration.h>

#include <cmath>

namespace lmf {

UnitCartesianCoordinates::UnitCartesianCoordinates(const UnitSphericalCoordinates& spherical)
    : x(std::cos(spherical.elevation) * std::cos(spherical.azimuth)),
      y(std::cos(spherical.elevation) * std::sin(spherical.azimuth)), z(std::sin(spherical.elevation)) {}

// Scales to length 1, so (0, 3, 4) becomes (0, 0.6, 0.8). A zero or non-finite length leaves the
// members at their initial values.
UnitCartesianCoordinates::UnitCartesianCoordinates(double x_, double y_, double z_) {
    const double length = std::sqrt(x_ * x_ + y_ * y_ + z_ * z_);
    if (length > 0 && std::isfinite(length)) {
        x = x_ / length;
        y = y_ / length;
        z = z_ / length;
    }
}

UnitSphericalCoordinates UnitCartesianCoordinates::spherical() const {
    // Rounding can carry z slightly past 1, where asin would return NaN, hence the clamp.
    return {std::asin(std::fmax(-1.0, std::fmin(1.0, z))), std::atan2(y, x)};
}

GlobalConfiguration::GlobalConfiguration()
    : GlobalConfiguration(1.0, UnitCartesianCoordinates(UnitSphericalCoordinates{0, defaultLightAzimuth})) {}

GlobalConfiguration::GlobalConfiguration(double lightIntensity_, UnitCartesianCoordinates lightDirection_)
    : lightIntensity(lightIntensity_), lightDirection(lightDirection_) {}

} // namespace lmf
