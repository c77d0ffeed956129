/*
 * Turns the choices for an icon preview into the values needed to draw it. The requested platform
 * and rendition are stored unchecked and are validated on each read: platform() feeds
 * validatedRendition(), and both feed the specialization slots and the geometry context. The
 * inspector setters write those unchecked fields, so a change shows up through the same validating
 * reads. The background follows a similar pattern, with resolved() choosing between bitmap and
 * colour whenever a caller asks. The tint code converts between a stored alpha and a strength
 * relative to its two bounds.
 */
#include <FacetryModel/RenderingConfiguration.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace facetry {

using Configuration = RenderingConfiguration;
using TintMode = RenderingConfiguration::InspectedTintMode;

const std::vector<TintMode>& TintMode::allCases() {
    static const std::vector<TintMode> cases = {lightTint, darkTint, lightClear, darkClear};
    return cases;
}

// Holds the same four modes as allCases(), with the clear ones first. The list is built on the
// first call and lives until the program ends, so callers may keep the reference.
const std::vector<TintMode>& TintMode::displayOrdered() {
    static const std::vector<TintMode> cases = {lightClear, darkClear, lightTint, darkTint};
    return cases;
}

std::string_view TintMode::displayName() const {
    switch (value_) {
    case lightTint: return "Light Tint";
    case darkTint: return "Dark Tint";
    case lightClear: return "Light Clear";
    case darkClear: return "Dark Clear";
    }
    return {};
}

const Configuration::Background& Configuration::Background::initial() {
    static const Background background{false, IconColor::white().mix(IconColor::black(), 0.6), std::nullopt};
    return background;
}

namespace {
// Background images are read as their file type says, unmirrored, in the base variant.
AssetFile::ResolutionContext backgroundContext(const NamedAssetFile& asset) {
    return AssetFile::ResolutionContext::forAssetName(asset.name, std::nullopt, false, std::nullopt);
}
constexpr double largestBackgroundSide = 6144;
} // namespace

std::optional<GXImage> Configuration::Background::Bitmap::gxImage() const {
    const auto context = backgroundContext(namedImageAsset);
    const auto& file = namedImageAsset.assetFile;
    const auto size = file.imageSize(context);
    if (size && size->width < largestBackgroundSide) {
        const double s = 1 / std::max(size->width / largestBackgroundSide, size->height / largestBackgroundSide);
        const GXSize target(std::ceil(s * size->width), std::ceil(s * size->height));
        return file.gxThumbnail({target, 1, std::nullopt, context});
    }
    return file.gxBacktoppedImage({IconColor::black(), context});
}

std::optional<GXImage> Configuration::Background::Bitmap::thumbnail(double scale) const {
    const auto context = backgroundContext(namedImageAsset);
    const auto& file = namedImageAsset.assetFile;
    // An unreadable asset would give a transparent thumbnail, which is not the picture.
    if (!file.imageSize(context)) return std::nullopt;
    return file.gxThumbnail({thumbnailSize(), scale, GXSize(3000, 3000), context});
}

// The bitmap wins only if it is preferred, present and yields an image. If any of these fails the
// colour is returned, so a bitmap that cannot be read still leaves a usable background.
Configuration::Background::Resolved Configuration::Background::resolved() const {
    if (preferBitmap && bitmap) {
        if (auto image = bitmap->gxImage()) return ResolvedBitmap{*bitmap, std::move(*image)};
    }
    return color;
}

// Goes through resolved() so that it agrees with backstopColor() on whether the bitmap is in use.
// Each call asks the bitmap for its image again, so a caller needing it several times should keep
// the result.
std::optional<GXImage> Configuration::Background::bitmapToUse() const {
    const Resolved background = resolved();
    if (const auto* resolvedBitmap = std::get_if<ResolvedBitmap>(&background)) return resolvedBitmap->image;
    return std::nullopt;
}

IconColor Configuration::Background::backstopColor() const {
    return std::holds_alternative<ResolvedBitmap>(resolved()) ? IconColor::black() : color;
}

// Platform and rendition are taken as given, even if they do not fit supportedPlatforms or each
// other. The validating getters settle that on reading.
Configuration::RenderingConfiguration(Platform platform, SupportedPlatforms supportedPlatforms_, Rendition rendition,
                                      Localization localization_, RasterSize previewSize_, Background background_,
                                      bool shouldApplyPreRidgemoorEffects_, double lightAngle_,
                                      bool globalEffectsEnabled_, bool drawMitigatedVersion_)
    : unvalidatedPlatform(platform), localization(std::move(localization_)),
      shouldApplyPreRidgemoorEffects(shouldApplyPreRidgemoorEffects_), lightAngle(lightAngle_),
      globalEffectsEnabled(globalEffectsEnabled_), drawMitigatedVersion(drawMitigatedVersion_),
      previewSize(previewSize_), unvalidatedRendition(rendition), background(std::move(background_)),
      supportedPlatforms(supportedPlatforms_) {}

namespace {
// "RRGGBBxx" as one hexadecimal number; text that is not one gives black.
GXColor spectrumColor(std::string_view text) {
    std::uint32_t value = 0;
    // The whole text must be digits: "12G" stops at the G and "0x12" stops at the x, so both
    // become zero. Empty text and a value over 32 bits are reported through error.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc() || end != text.data() + text.size()) value = 0;
    // The top three bytes are used and the lowest is ignored, with alpha fixed at 1. All eight
    // digits are needed: "FF0000" would parse as 0x00FF0000 and come out green instead of red.
    return GXColor::sRGB(((value >> 24) & 0xFF) / 255.0, ((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0,
                         1);
}
} // namespace

std::vector<GXColor> Configuration::tintLogicalSpectrumColors() {
    // The first and last texts are equal, so the gradient ends on the colour it starts with.
    static constexpr std::string_view texts[] = {"FF0E0000", "FF9B0000", "FFD40000", "00D72100",
                                                 "0007FF00", "A100F200", "FF0E0000"};
    std::vector<GXColor> colors;
    for (auto text : texts) colors.push_back(spectrumColor(text));
    return colors;
}

const GXGradient& Configuration::tintLogicalSpectrum() {
    static const GXGradient gradient(tintLogicalSpectrumColors());
    return gradient;
}

// Maps the lower alpha bound to 0 and the upper one to 1. Nothing is clamped, so an alpha outside
// the bounds gives a strength outside 0 to 1.
double Configuration::tintStrength() const {
    return (tintAlpha - tintLogicalAlphaLowerBound) / (tintLogicalAlphaUpperBound - tintLogicalAlphaLowerBound);
}

// Exact inverse of tintStrength() apart from rounding, and likewise unclamped: 0.5 stores the
// alpha midway between the bounds.
void Configuration::setTintStrength(double strength) {
    tintAlpha = strength * (tintLogicalAlphaUpperBound - tintLogicalAlphaLowerBound) + tintLogicalAlphaLowerBound;
}

std::optional<Platform> Configuration::validPlatform() const {
    return supportedPlatforms.nearestValidPlatform(unvalidatedPlatform);
}

// Pocketa stands in when supportedPlatforms offers no valid platform, so the getters built on this
// one need no empty case.
Platform Configuration::platform() const { return validPlatform().value_or(Platform::Pocketa); }

ConstrainedPlatform Configuration::constrainedPlatform() const { return {platform(), supportedPlatforms}; }

// The stored rendition is not changed by the fallback. If a dark rendition is invalid on one
// platform, it reads as light there and as dark again once the platform allows it.
Rendition Configuration::validatedRendition() const {
    return platform().isValidAppearance(unvalidatedRendition.sourceAppearance()) ? unvalidatedRendition
                                                                                 : Rendition(Rendition::lightColor);
}

SpecializationSlot Configuration::validatedSpecializationSlot() const {
    return {platform().idiom(supportedPlatforms), validatedRendition().sourceAppearance()};
}

// Only the appearance is unvalidated here; the idiom still comes from the validated platform.
SpecializationSlot Configuration::unvalidatedSpecializationSlot() const {
    return {platform().idiom(supportedPlatforms), unvalidatedRendition.sourceAppearance()};
}

GeometryResolutionContext Configuration::geometryContext() const {
    return {validatedSpecializationSlot(), platform(), localization};
}

Appearance Configuration::inspectedValidatedAppearance() const { return validatedRendition().sourceAppearance(); }

// On Wristal every appearance becomes light. Elsewhere tinted does not name a single rendition, so
// the mode last picked through setInspectedValidatedTintMode() decides which one is used.
void Configuration::setInspectedValidatedAppearance(Appearance appearance) {
    if (platform() == Platform::Wristal) {
        unvalidatedRendition = Rendition::lightColor;
        return;
    }
    switch (appearance) {
    case Appearance::base:
    case Appearance::light: unvalidatedRendition = Rendition::lightColor; break;
    case Appearance::dark: unvalidatedRendition = Rendition::darkColor; break;
    case Appearance::tinted: unvalidatedRendition = lastTintMode.rendition(); break;
    }
}

// Unlike the tint mode setter, this leaves lastTintMode alone, so a tinted rendition set here is
// not what a later switch to the tinted appearance brings back.
void Configuration::setInspectedValidatedRendition(Rendition rendition) {
    const Appearance source = rendition.sourceAppearance();
    if (platform() == Platform::Wristal && source != Appearance::light && source != Appearance::base) {
        unvalidatedRendition = Rendition::lightColor;
    } else {
        unvalidatedRendition = rendition;
    }
}

// Empty when the validated rendition matches no tint mode, as with the light colour fallback.
std::optional<TintMode> Configuration::inspectedValidatedTintMode() const {
    const Rendition rendition = validatedRendition();
    for (auto mode : TintMode::allCases()) {
        if (mode.rendition() == rendition) return mode;
    }
    return std::nullopt;
}

// An empty mode changes nothing, so writing back the empty result of the getter is harmless. The
// platform is not checked here; validatedRendition() does that on reading.
void Configuration::setInspectedValidatedTintMode(std::optional<TintMode> mode) {
    if (!mode) return;
    lastTintMode = *mode;
    unvalidatedRendition = mode->rendition();
}

} // namespace facetry
