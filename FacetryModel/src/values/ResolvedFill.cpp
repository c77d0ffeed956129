/*
 * Turns a stored fill into the concrete colours to draw for one appearance, and answers questions
 * about those colours. of() replaces the kinds without colours by gradient stops, leaving three
 * resolved kinds. The queries all start from colors(), which lists just the colours the kind
 * really uses, so placeholder fields cannot affect a result. adaptedToDarkBackground() builds on
 * the darkness query and withAlpha() to swap near-white artwork for the background it would have
 * had in light.
 */
#include <FacetryModel/ResolvedFill.h>

#include <algorithm>
#include <numeric>

namespace facetry {

namespace {
// Both limits are inclusive: a lightness of exactly 0.15 counts as dark, and exactly 0.85 as near
// white.
constexpr double darkLightness = 0.15;
constexpr double nearWhiteLightness = 0.85;

ResolvedFill fromStops(const IconFill::LinearGradientStops& stops) {
    return ResolvedFill::linearGradient(stops.primaryColor, stops.secondaryColor,
                                        IconFill::Orientation::defaultOrientation());
}
} // namespace

// White and the empty orientation are placeholders. colors() and operator== skip them for a solid
// fill.
ResolvedFill ResolvedFill::solid(const IconColor& color) { return {Kind::solid, color, IconColor::white(), {}}; }

ResolvedFill ResolvedFill::automaticGradient(const IconColor& color, IconFill::Orientation orientation) {
    return {Kind::automaticGradient, color, IconColor::white(), orientation};
}

ResolvedFill ResolvedFill::linearGradient(const IconColor& first, const IconColor& second,
                                          IconFill::Orientation orientation) {
    return {Kind::linearGradient, first, second, orientation};
}

// Only none and automatic depend on the appearance. The system light and dark kinds keep their own
// stops, so systemDark resolves to the dark stops in a light appearance as well.
ResolvedFill ResolvedFill::of(const IconFill& fill, Appearance appearance) {
    switch (fill.kind) {
    case IconFill::Kind::none:
    case IconFill::Kind::automatic:
        switch (appearance) {
        case Appearance::dark: return fromStops(IconFill::systemDarkChicletGradientStops());
        case Appearance::tinted: return fromStops(IconFill::systemMonoChicletGradientStops());
        case Appearance::base:
        case Appearance::light: return fromStops(IconFill::systemLightChicletGradientStops());
        }
        break;
    case IconFill::Kind::solid: return solid(fill.primaryColor);
    case IconFill::Kind::automaticGradient: return automaticGradient(fill.primaryColor, fill.orientation);
    case IconFill::Kind::linearGradient:
        return linearGradient(fill.primaryColor, fill.secondaryColor, fill.orientation);
    case IconFill::Kind::systemLight: return fromStops(IconFill::systemLightChicletGradientStops());
    case IconFill::Kind::systemDark: return fromStops(IconFill::systemDarkChicletGradientStops());
    }
    return fromStops(IconFill::systemLightChicletGradientStops());
}

// This does not undo of() for every fill: an automatic fill resolves to a linear gradient and
// comes back as a linear gradient with those stops, no longer automatic.
IconFill ResolvedFill::fill() const {
    switch (kind) {
    case Kind::solid:
        return IconFill(IconFill::Kind::solid, color, IconFill::defaultSecondaryColor(),
                        IconFill::Orientation::defaultOrientation());
    case Kind::automaticGradient:
        return IconFill(IconFill::Kind::automaticGradient, color, IconFill::defaultSecondaryColor(), orientation);
    case Kind::linearGradient: return IconFill(IconFill::Kind::linearGradient, color, secondColor, orientation);
    }
    return IconFill::none();
}

std::vector<IconColor> ResolvedFill::colors() const {
    if (kind == Kind::linearGradient) return {color, secondColor};
    return {color};
}

bool ResolvedFill::isFullyTransparent() const {
    const auto list = colors();
    // Comparing with == also accepts an alpha of -0.0. For a linear gradient both stops must be
    // clear.
    return std::all_of(list.begin(), list.end(), [](const IconColor& c) { return c.alpha() == 0; });
}

bool ResolvedFill::hasOnlyDarkColors() const {
    const auto list = colors();
    return std::all_of(list.begin(), list.end(), [](const IconColor& c) { return c.lightness() <= darkLightness; });
}

double ResolvedFill::averageLightness() const {
    const auto list = colors();
    // The initial value has to be 0.0: with an int 0, accumulate would cut each partial sum to a
    // whole number.
    const double sum = std::accumulate(list.begin(), list.end(), 0.0,
                                       [](double total, const IconColor& c) { return total + c.lightness(); });
    // colors() returns one or two entries, so the divisor is never zero.
    return sum / static_cast<double>(list.size());
}

// The alpha replaces the old one and is not multiplied with it: a colour at 0.5 given 0.25 ends at
// 0.25.
ResolvedFill ResolvedFill::withAlpha(double alpha) const {
    ResolvedFill result = *this;
    result.color = color.withAlpha(alpha);
    if (kind == Kind::linearGradient) result.secondColor = secondColor.withAlpha(alpha);
    return result;
}

ResolvedFill ResolvedFill::adaptedToDarkBackground(const ResolvedFill& lightBackground) const {
    // A background that is itself dark would not make the artwork stand out, so the fill is kept.
    if (lightBackground.hasOnlyDarkColors()) return *this;
    switch (kind) {
    case Kind::solid:
    case Kind::automaticGradient:
        if (color.lightness() < nearWhiteLightness) return *this;
        // The result takes the background's kind, colours and orientation, and only the alpha
        // comes from this fill. A white solid at alpha 0.5 over an opaque blue background becomes
        // blue at 0.5.
        return lightBackground.withAlpha(color.alpha());
    case Kind::linearGradient:
        // One stop below the limit keeps the whole gradient. When both pass, the first stop's
        // alpha is used for the whole replacement.
        if (color.lightness() >= nearWhiteLightness && secondColor.lightness() >= nearWhiteLightness) {
            return lightBackground.withAlpha(color.alpha());
        }
        return *this;
    }
    return *this;
}

// Fields the kind does not use are left out: the orientation for solids, and the second colour for
// all but linear gradients.
bool ResolvedFill::operator==(const ResolvedFill& other) const {
    if (kind != other.kind || !(color == other.color)) return false;
    if (kind != Kind::solid && !(orientation == other.orientation)) return false;
    return kind != Kind::linearGradient || secondColor == other.secondColor;
}

} // namespace facetry
