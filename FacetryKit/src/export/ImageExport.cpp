/*
 * Turns an export request made of words and numbers into the configuration a rendering needs.
 * Platform and rendition words are read first, values left out are taken from the initial viewer
 * state, and the numbers are then checked, each failed check throwing a DKError. Only after the
 * checks are the request's values put into the configuration, with tint strength and light angle
 * converted to their stored forms.
 */
#include <FacetryKit/ImageExport.h>

#include <cmath>
#include <numbers>

#include <DKFoundation/DKError.h>
#include <FacetryKit/LumaformConfiguration.h>

namespace facetry {

// The word is tried as an appearance first, and only a word that is none goes on to be read as a
// rendition name.
Rendition imageExportRendition(std::string_view word) {
    if (const auto appearance = Appearance::appearance(word)) {
        switch (*appearance) {
        case Appearance::base:
        case Appearance::light: return Rendition::lightColor;
        case Appearance::dark: return Rendition::darkColor;
        // The monochrome appearance is exported as the light clear rendition.
        case Appearance::tinted: return Rendition::lightClear;
        }
    }
    return Rendition::requiredRendition(word);
}

namespace {

constexpr double radiansPerDegree = 0.017453292519943295;
constexpr double degreesPerRadian = 57.29577951308232;

// An angle in radians brought into (-pi, pi] by way of degrees.
double normalizedAngle(double radians) {
    // fmod keeps the sign of its argument, so -90 degrees stays -90 here, becomes 270 in the next
    // step and returns to -90 in the last, while 180 stays 180.
    double r = std::fmod(radians * degreesPerRadian, 360.0);
    if (r < 0) r += 360;
    if (r == 0) r = 0; // no negative zero
    r = r * radiansPerDegree * degreesPerRadian;
    if (r > 180) r -= 360;
    return r * radiansPerDegree;
}

void check(bool failed, const char* message) {
    if (failed) throw DKError::make(message);
}

} // namespace

// Gives an equivalent angle in degrees, lowered by whole turns into the range above -450 up to
// -90. For 0 degrees, b is -90 degrees and the result -360; for 90, b is 0 and the result -270.
double storedLightAngle(double degrees) {
    const double a = normalizedAngle(degrees * radiansPerDegree);
    const double b = normalizedAngle(a - std::numbers::pi / 2);
    const double c = b - 3 * std::numbers::pi / 2;
    return c * degreesPerRadian;
}

RenderingConfiguration imageExportConfiguration(const ImageExportRequest& request,
                                                const SupportedPlatforms& documentPlatforms) {
    RenderingConfiguration configuration = initialViewerState();
    const Platform platform = Platform::requiredPlatform(request.platform);
    const Rendition rendition = imageExportRendition(request.rendition);
    const double lightAngle = request.lightAngle.value_or(configuration.lightAngle);
    const double tintColor = request.tintColor.value_or(configuration.tintSpectrumPosition);
    const double tintStrength = request.tintStrength.value_or(configuration.tintStrength());
    // Judged on the rendition as read, before the platform may narrow it.
    const bool mitigated = request.mitigated.value_or(rendition.isTintedOrClear());

    // "Not greater than" and "less than" both refuse NaN, so no value that is not
    // a number slips through a range check.
    check(request.scale < 1, "Scale should be a positive integer");
    check(!(request.width > 0), "Width should be a positive number");
    check(!(request.height > 0), "Height should be a positive number");
    check(!(tintColor >= 0), "Tint position should be a positive number");
    check(!(tintStrength >= 0), "Tint strength should be a positive number");
    check(tintColor > 1, "Tint position should be less than or equal to 1");
    check(tintStrength > 1, "Tint strength should be less than or equal to 1");
    // The scale is widened to double before it multiplies the sides, so a large one cannot
    // overflow an integer.
    const double scale = static_cast<double>(request.scale);
    // An infinite side passes the checks for a positive number and is refused here. A width of
    // 1024 at scale 10 just meets the limit of 10240, and scale 11 exceeds it.
    check(!(request.width * scale <= maximumExportPixelSide) || !(request.height * scale <= maximumExportPixelSide),
          "Width and height multiplied by the scale should be at most 10240 pixels");
    // The angle conversion would turn an infinite angle into NaN, so it has to be refused
    // beforehand.
    check(!std::isfinite(lightAngle), "Light angle should be a finite number");

    configuration.unvalidatedPlatform = platform;
    configuration.setInspectedValidatedRendition(rendition);
    configuration.drawMitigatedVersion = mitigated;
    configuration.previewSize = RasterSize(GXSize(request.width, request.height), request.scale);
    configuration.tintSpectrumPosition = tintColor;
    // Maps strength linearly onto the alpha range: 0 gives the lower bound, 1 the upper and 0.5
    // the middle.
    configuration.tintAlpha =
        RenderingConfiguration::tintLogicalAlphaLowerBound +
        (RenderingConfiguration::tintLogicalAlphaUpperBound - RenderingConfiguration::tintLogicalAlphaLowerBound) *
            tintStrength;
    configuration.lightAngle = storedLightAngle(lightAngle);
    configuration.supportedPlatforms = documentPlatforms;
    return configuration;
}

} // namespace facetry
