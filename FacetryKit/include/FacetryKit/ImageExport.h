#pragma once

// The command line's image export, over values the command's arguments have
// already parsed: the rendition rule, the stored light angle, the checks and the
// configuration they give.

#include <FacetryKit/FacetryKitExport.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <FacetryModel/RenderingConfiguration.h>
#include <FacetryModel/Rendition.h>
#include <FacetryModel/SupportedPlatforms.h>

namespace facetry {

struct FACETRY_KIT_EXPORT ImageExportRequest {
    // The words as given: "Pocketa", "Deskara" or "Wristal"; an appearance or
    // rendition word.
    std::string platform;
    std::string rendition;
    double width = 0;
    double height = 0;
    std::int64_t scale = 0;
    // Degrees; none takes the initial viewer state's.
    std::optional<double> lightAngle;
    // Position on the tint spectrum, 0 to 1; none takes 0.75.
    std::optional<double> tintColor;
    // 0 to 1; none takes the strength of the initial tint alpha (0.5).
    std::optional<double> tintStrength;
    // None: true for the tint and clear renditions, false for the colour ones.
    std::optional<bool> mitigated;
};

// The largest picture the command draws: width and height times the scale, each.
inline constexpr double maximumExportPixelSide = 10240;

// An appearance word first ("Base", "Default", "Light", "Dark", "Mono"), else a
// rendition word; throws "Unknown rendition name: ..." for anything else. "Mono"
// gives the light clear rendition.
FACETRY_KIT_EXPORT Rendition imageExportRendition(std::string_view word);

// The light angle as stored: the same direction, in the range above -450 and up
// to -90 degrees (0 gives -360, 90 gives -270).
FACETRY_KIT_EXPORT double storedLightAngle(double degrees);

// Reads the words, checks the values in order (the first failure is thrown) and
// builds the configuration from the initial viewer state.
FACETRY_KIT_EXPORT RenderingConfiguration imageExportConfiguration(const ImageExportRequest& request,
                                                                   const SupportedPlatforms& documentPlatforms);

} // namespace facetry
