/*
 * Turns clicks, hovers and slider moves on a bar of platform and appearance tiles into changes of
 * one rendering configuration held behind a binding. Each handler takes a copy of the
 * configuration, edits it and hands it to write(), which sets the binding and then lets
 * configurationChanged() look at the resulting rendition. While the tint popover is open, a new
 * rendition is remembered per appearance, and the tiles later show and select that one instead of
 * their default. Hover targets and the popover flag are kept on the bar and decide which titles
 * are visible. The sliders and toggles of the popover are bindings that end in the same write().
 */
#include <FacetryKit/RenditionBar.h>

#include <FacetryModel/SupportedPlatforms.h>

#include <GXGraphics/GXColorSpace.h>

#include <algorithm>
#include <cmath>

namespace facetry {

namespace {

// The slider's gradient is drawn lighter than the spectrum, and the strength
// slider runs from a light to an almost white version of the tint.
constexpr double spectrumLightening = 0.25;
// Both stops are fractions toward white: a component of 0.4 becomes 0.75 * 0.4 + 0.25 = 0.55 at
// the light stop and 0.994 at the white one.
constexpr double strengthLightStop = 0.25;
constexpr double strengthWhiteStop = 0.99;

bool isTintOrClear(Rendition rendition) { return rendition.isTintedOrClear(); }

} // namespace

bool isTinted(Rendition rendition) { return rendition == Rendition::lightTint || rendition == Rendition::darkTint; }

// Keeps light or dark and changes only the tint. The early return means the colour and clear cases
// are reached only when switching on, the tint cases only when switching off. Switching off leads
// to clear, so lightColor switched on and off again ends as lightClear.
void setIsTinted(Rendition& rendition, bool tinted) {
    if (isTinted(rendition) == tinted) return;
    switch (rendition) {
    case Rendition::lightColor: rendition = Rendition::lightTint; break;
    case Rendition::darkColor: rendition = Rendition::darkTint; break;
    case Rendition::lightTint: rendition = Rendition::lightClear; break;
    case Rendition::darkTint: rendition = Rendition::darkClear; break;
    case Rendition::lightClear: rendition = Rendition::lightTint; break;
    case Rendition::darkClear: rendition = Rendition::darkTint; break;
    }
}

Rendition tintVariant(Rendition rendition) { return rendition.isLight() ? Rendition::lightTint : Rendition::darkTint; }

// Tint and clear renditions share the tinted slot, so remembering one replaces the other.
Appearance rememberedAppearance(Rendition rendition) {
    if (rendition == Rendition::lightColor) return Appearance::light;
    if (rendition == Rendition::darkColor) return Appearance::dark;
    return Appearance::tinted;
}

// Mixes in sRGB and keeps the alpha. A fraction of 0 leaves the components as converted, 1 gives
// white, and a colour that cannot be converted also becomes white.
GXColor mixedTowardWhite(const GXColor& color, double fraction) {
    const auto converted = color.convertedTo(GXColorSpace::sRGB());
    if (!converted) return GXColor::white();
    const auto c = converted->components();
    const auto mix = [fraction](double component) { return (1 - fraction) * component + fraction; };
    return GXColor::sRGB(mix(c[0]), mix(c[1]), mix(c[2]), converted->alpha());
}

// Positions at or beyond either end return the end stop itself, unconverted. In between, four
// stops at position 0.6 give scaled 1.8, so the result lies 0.8 of the way from stop 1 to stop 2,
// alpha included.
GXColor evenlySpacedGradientColor(const std::vector<GXColor>& stops, double position) {
    if (stops.empty()) return GXColor::clear();
    // Written as a negation so that NaN also takes the first stop instead of reaching the index
    // computation.
    if (stops.size() == 1 || !(position > 0)) return stops.front();
    // Returning here for 1 and above keeps index + 1 within the stops below.
    if (position >= 1) return stops.back();
    const double scaled = position * double(stops.size() - 1);
    const auto index = size_t(std::floor(scaled));
    const double t = scaled - double(index);
    const auto a = stops[index].convertedTo(GXColorSpace::sRGB());
    const auto b = stops[index + 1].convertedTo(GXColorSpace::sRGB());
    if (!a || !b) return GXColor::white();
    const auto ca = a->components(), cb = b->components();
    const auto at = [&](size_t i) { return ca[i] + (cb[i] - ca[i]) * t; };
    return GXColor::sRGB(at(0), at(1), at(2), at(3));
}

// The last seen rendition is read from configuration_, as the parameter has been moved from, so
// configuration_ has to be declared before it in the class. Starting from the current value keeps
// the first unchanged report from counting as a change.
RenditionBar::RenditionBar(std::shared_ptr<IconComposition> composition, RasterSize previousExplicitPreviewSize,
                           dk::Binding<RenderingConfiguration> renderingConfiguration, double iconPadding,
                           double iconSize)
    : composition_(std::move(composition)), previousExplicitPreviewSize_(previousExplicitPreviewSize),
      configuration_(std::move(renderingConfiguration)), iconPadding_(iconPadding), iconSize_(iconSize),
      lastSeenRendition_(configuration_.value().unvalidatedRendition) {}

Platform RenditionBar::currentPlatform() const { return configuration().platform(); }

std::vector<Appearance> RenditionBar::appearances() const {
    const Platform platform = currentPlatform();
    std::vector<Appearance> result;
    for (Appearance appearance : Appearance::allCases()) {
        if (appearance != Appearance::base && platform.isValidAppearance(appearance)) result.push_back(appearance);
    }
    return result;
}

std::vector<Platform> RenditionBar::platforms() const {
    auto result = composition_->supportedPlatforms().selectablePlatforms();
    std::sort(result.begin(), result.end(), [](Platform a, Platform b) { return a.displayOrder() < b.displayOrder(); });
    return result;
}

RenderingConfiguration RenditionBar::previewConfiguration(RenderingConfiguration c, double displayScale) const {
    c.previewSize = RasterSize::square(iconSize_, std::int64_t(displayScale));
    c.drawMitigatedVersion = true;
    c.background.color = IconColor::clear();
    c.background.bitmap.reset();
    return c;
}

// Platform tiles are drawn in lightColor whatever rendition is selected, so they differ only by
// platform.
RenderingConfiguration RenditionBar::platformTileConfiguration(Platform platform, double displayScale) const {
    RenderingConfiguration c = configuration();
    c.unvalidatedPlatform = platform;
    c.unvalidatedRendition = Rendition::lightColor;
    return previewConfiguration(std::move(c), displayScale);
}

std::string RenditionBar::platformTitle(Platform platform) const {
    return composition_->supportedPlatforms().displayName(platform);
}

// The popover hides all platform titles, then a hovered tile takes precedence over the selected
// one: hovering another platform hides the selected platform's title until the pointer leaves.
double RenditionBar::platformTitleOpacity(Platform platform) const {
    if (showTintedOptionsPopover_) return 0;
    if (platformHoverTarget_) return *platformHoverTarget_ == platform ? 1 : 0;
    return currentPlatform() == platform ? 1 : 0;
}

void RenditionBar::clickPlatformTile(Platform platform) {
    RenderingConfiguration c = configuration();
    c.unvalidatedPlatform = platform;
    write(c);
    // Read back after the first write, so the window's binding has its say.
    c = configuration();
    // Validated only now, because the result has to fit the platform that was just written.
    c.unvalidatedRendition = c.validatedRendition();
    write(c);
    c = configuration();
    // Starts from the remembered explicit size, not the current preview size, so a size adapted to
    // one platform is not carried on to the next.
    c.previewSize = ConstrainedPlatform(platform, composition_->supportedPlatforms())
                        .closestValidSize(previousExplicitPreviewSize_);
    write(c);
}

void RenditionBar::clickPlatformTitle(Platform platform) {
    RenderingConfiguration c = configuration();
    c.unvalidatedPlatform = platform;
    write(c);
}

void RenditionBar::platformHoverChanged(Platform platform, bool inside) {
    if (inside) {
        platformHoverTarget_ = platform;
    } else if (platformHoverTarget_ == platform) {
        // Cleared only by the tile that set it: if the next tile reports its entry before this one
        // reports its exit, the new target stays.
        platformHoverTarget_.reset();
    }
}

// A rendition remembered from the popover wins over the default, so the tinted tile stands for
// lightClear only until another one is recorded.
Rendition RenditionBar::tileRendition(Appearance appearance) const {
    if (const auto found = recentRenditions_.find(appearance); found != recentRenditions_.end()) return found->second;
    switch (appearance) {
    case Appearance::dark: return Rendition::darkColor;
    case Appearance::tinted: return Rendition::lightClear;
    default: return Rendition::lightColor;
    }
}

// Both the hovered and the selected rendition must be tint or clear, though they need not be
// equal. The tinted tile then carries the options title, and a click on it opens the popover.
bool RenditionBar::isInOptionsState(Appearance appearance) const {
    return appearance == Appearance::tinted && renditionHoverTarget_ && isTintOrClear(*renditionHoverTarget_) &&
           isTintOrClear(configuration().unvalidatedRendition);
}

RenderingConfiguration RenditionBar::appearanceTileConfiguration(Appearance appearance, double displayScale) const {
    RenderingConfiguration c = configuration();
    c.unvalidatedRendition = tileRendition(appearance);
    return previewConfiguration(std::move(c), displayScale);
}

std::string RenditionBar::appearanceTitle(Appearance appearance) const {
    return isInOptionsState(appearance) ? optionsTitle : appearance.displayName();
}

double RenditionBar::appearanceTitleOpacity(Appearance appearance) const {
    if (showTintedOptionsPopover_) return 0;
    const Rendition rendition = tileRendition(appearance);
    if (renditionHoverTarget_) return *renditionHoverTarget_ == rendition ? 1 : 0;
    return configuration().unvalidatedRendition == rendition ? 1 : 0;
}

void RenditionBar::clickAppearanceTile(Appearance appearance) {
    // Asked before the write, which changes the answer: coming from lightColor, the first click on
    // the tinted tile only selects it, and a further click opens the options.
    const bool offeredOptions = isInOptionsState(appearance);
    RenderingConfiguration c = configuration();
    c.unvalidatedRendition = tileRendition(appearance);
    write(c);
    if (offeredOptions) setShowsTintedOptionsPopover(true);
}

// Opens the options at once for the tinted appearance, without the earlier selection a tile click
// needs, and closes them for the others.
void RenditionBar::clickAppearanceTitle(Appearance appearance) {
    RenderingConfiguration c = configuration();
    c.unvalidatedRendition = tileRendition(appearance);
    write(c);
    setShowsTintedOptionsPopover(appearance == Appearance::tinted);
}

void RenditionBar::appearanceHoverChanged(Appearance appearance, bool inside) {
    const Rendition rendition = tileRendition(appearance);
    if (inside) {
        renditionHoverTarget_ = rendition;
    } else if (renditionHoverTarget_ == rendition) {
        renditionHoverTarget_.reset();
    }
}

void RenditionBar::setShowsTintedOptionsPopover(bool shows) {
    // Only the step from closed to open takes a new baseline; a repeated request to show leaves it
    // alone.
    if (shows && !showTintedOptionsPopover_) {
        // The rendition shown as the popover opens is not one reached in it.
        lastSeenRendition_ = configuration().unvalidatedRendition;
    }
    showTintedOptionsPopover_ = shows;
}

// The getter holds its own copy of the binding, but the setter keeps a plain pointer to the bar,
// so the bar must outlive any use of it. This holds for the other bindings made here too.
dk::Binding<bool> RenditionBar::isLight() {
    auto configuration = configuration_;
    RenditionBar* bar = this;
    return dk::Binding<bool>([configuration] { return configuration.value().unvalidatedRendition.isLight(); },
                             [bar](bool light) {
                                 RenderingConfiguration c = bar->configuration();
                                 c.unvalidatedRendition.setIsLight(light);
                                 bar->write(c);
                             });
}

dk::Binding<bool> RenditionBar::isTintedRendition() {
    auto configuration = configuration_;
    RenditionBar* bar = this;
    return dk::Binding<bool>([configuration] { return isTinted(configuration.value().unvalidatedRendition); },
                             [bar](bool tinted) {
                                 RenderingConfiguration c = bar->configuration();
                                 setIsTinted(c.unvalidatedRendition, tinted);
                                 bar->write(c);
                             });
}

// Common part of both sliders: it reads as no value unless the rendition is tinted, and setting it
// also selects the tint variant, so moving a slider in darkClear switches to darkTint.
dk::Binding<std::optional<double>> RenditionBar::tintSlider(
    std::function<double(const RenderingConfiguration&)> read,
    std::function<void(RenderingConfiguration&, std::optional<double>)> store) {
    auto configuration = configuration_;
    RenditionBar* bar = this;
    return dk::Binding<std::optional<double>>(
        [configuration, read]() -> std::optional<double> {
            const RenderingConfiguration c = configuration.value();
            if (!isTinted(c.unvalidatedRendition)) return std::nullopt;
            return read(c);
        },
        [bar, store](std::optional<double> value) {
            RenderingConfiguration c = bar->configuration();
            store(c, value);
            bar->write(c);
            // Read again so the change of rendition builds on what the binding kept of the first
            // write.
            c = bar->configuration();
            c.unvalidatedRendition = tintVariant(c.unvalidatedRendition);
            bar->write(c);
        });
}

dk::Binding<std::optional<double>> RenditionBar::spectrumPosition() {
    return tintSlider([](const RenderingConfiguration& c) { return c.tintSpectrumPosition; },
                      [](RenderingConfiguration& c, std::optional<double> position) {
                          c.tintSpectrumPosition = position.value_or(0.0);
                      });
}

// The slider runs against the stored strength, matching its gradient from tint to near white: a
// strength of 0.8 shows as 0.2, and setting 0.2 stores 0.8.
dk::Binding<std::optional<double>> RenditionBar::strength() {
    return tintSlider([](const RenderingConfiguration& c) { return 1 - c.tintStrength(); },
                      // No value is the full tint.
                      [](RenderingConfiguration& c, std::optional<double> value) {
                          c.setTintStrength(value ? 1 - *value : 1.0);
                      });
}

std::vector<GXColor> RenditionBar::spectrumGradient() {
    std::vector<GXColor> colors;
    for (const auto& color : RenderingConfiguration::tintLogicalSpectrumColors())
        colors.push_back(mixedTowardWhite(color, spectrumLightening));
    return colors;
}

// The tint is picked from the already lightened spectrum, so the lightening adds up: a component
// of 0 is 0.25 there, then 0.4375 at the light stop and 0.9925 at the white one.
std::vector<GXColor> RenditionBar::strengthGradient() const {
    const GXColor tint = evenlySpacedGradientColor(spectrumGradient(), configuration().tintSpectrumPosition);
    return {mixedTowardWhite(tint, strengthLightStop), mixedTowardWhite(tint, strengthWhiteStop)};
}

void RenditionBar::configurationChanged() {
    const Rendition now = configuration().unvalidatedRendition;
    if (now == lastSeenRendition_) return;
    // Updated even while the popover is closed, so a rendition chosen outside it is not recorded
    // later as one picked there.
    lastSeenRendition_ = now;
    if (showTintedOptionsPopover_) recentRenditions_.insert_or_assign(rememberedAppearance(now), now);
}

// The binding is set first because configurationChanged() reads the configuration back. Running
// that check more than once for the same rendition does nothing further.
void RenditionBar::write(RenderingConfiguration configuration) {
    configuration_.setValue(std::move(configuration));
    configurationChanged();
}

} // namespace facetry
