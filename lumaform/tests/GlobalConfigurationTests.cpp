// Light directions: spherical angles to unit vectors and back.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <Lumaform/GlobalConfiguration.h>

namespace lmf {
namespace {

// Checks that light directions convert between elevation and azimuth and unit vectors, and that a
// default configuration holds the expected light and settings. Input with no usable direction must
// fall back to the default vector, which points along y.
TEST(GlobalConfiguration, SphericalAnglesGiveUnitDirections) {
    constexpr double pi = std::numbers::pi;
    struct Case {
        UnitSphericalCoordinates spherical;
        double x, y, z;
    };
    // Each row is {elevation, azimuth}, then x, y, z: azimuth turns from x towards y, elevation
    // lifts towards z. The last row gives y = cos(pi/4) · sin(pi/2) = sqrt(0.5).
    const Case cases[] = {
        {{0, 0}, 1, 0, 0},        {{0, pi / 2}, 0, 1, 0}, {{0, pi}, -1, 0, 0},
        {{0, -pi / 2}, 0, -1, 0}, {{pi / 2, 0}, 0, 0, 1}, {{pi / 4, pi / 2}, 0, std::sqrt(0.5), std::sqrt(0.5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.spherical.elevation << ", " << c.spherical.azimuth);
        const UnitCartesianCoordinates d(c.spherical);
        EXPECT_NEAR(d.x, c.x, 1e-12);
        EXPECT_NEAR(d.y, c.y, 1e-12);
        EXPECT_NEAR(d.z, c.z, 1e-12);
        // Azimuth is not compared: at elevation pi/2, x and y nearly vanish and leave it
        // undetermined.
        const auto back = UnitCartesianCoordinates(d.spherical()).spherical();
        EXPECT_NEAR(back.elevation, d.spherical().elevation, 1e-12);
    }
}

TEST(GlobalConfiguration, DefaultLightComesFromAboveAtFullIntensity) {
    const GlobalConfiguration global;
    EXPECT_EQ(global.lightIntensity, 1);
    EXPECT_NEAR(global.lightAngles()[0], 0, 1e-12);
    EXPECT_NEAR(global.lightAngles()[1], std::numbers::pi / 2, 1e-12);
    // An empty optional would fail here too.
    EXPECT_EQ(global.relativeIconInset, std::optional<double>(0));
    EXPECT_EQ(global.chicletDropShadow, std::optional<bool>(false));
    EXPECT_TRUE(global.effectsAreEnabled);
    EXPECT_FALSE(global.drawMitigatedVersion);
}

TEST(GlobalConfiguration, VectorsAreNormalisedAndTheZeroVectorKeepsTheDefault) {
    // Length 5, so 3/5 and 4/5.
    const UnitCartesianCoordinates scaled(0, 3, 4);
    EXPECT_NEAR(scaled.y, 0.6, 1e-12);
    EXPECT_NEAR(scaled.z, 0.8, 1e-12);
    const UnitCartesianCoordinates zero(0, 0, 0);
    EXPECT_EQ(zero.y, 1);
    // The y passed in is already 1, so x reading 0 instead of NaN shows the fallback.
    const UnitCartesianCoordinates notANumber(NAN, 1, 0);
    EXPECT_EQ(notANumber.y, 1);
    EXPECT_EQ(notANumber.x, 0);
}

} // namespace
} // namespace lmf
