/*
 * Holds a colour as a kind plus four doubles and moves it between that form, GXColor and text. The
 * kind decides how the numbers are read: RGB kinds use all four, gray kinds the first two. A
 * GXColor in one of the five shared spaces keeps its values on the way in, and others are
 * converted; on the way out gxColor rebuilds the colour, and the component getters convert from
 * that when another space is asked for. Text is split into a space name and numbers, except that
 * the "named" prefix looks up a system colour and fixes its light variant at once.
 */
#include <FacetryModel/IconColor.h>

#include <cctype>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>

#include <DKFoundation/DKError.h>

#include "color/SharedColorSpaces.h"
#include "values/ValueHashing.h"

namespace facetry {

namespace detail {

namespace {
// An unknown name counts as a programming error here, so callers get a space and have no failure
// to handle.
GXColorSpace namedSpace(std::string_view name) {
    auto space = GXColorSpace::withName(name);
    if (!space) DK_UNREACHABLE();
    return *space;
}
} // namespace

// This getter and the four below rely on the language's guarded initialisation of local statics,
// so concurrent first calls still build one space, and the returned reference stays valid.
const GXColorSpace& sharedDisplayP3Space() {
    static const GXColorSpace space = namedSpace(GXColorSpaceName::displayP3);
    return space;
}
const GXColorSpace& sharedSRGBSpace() {
    static const GXColorSpace space = namedSpace(GXColorSpaceName::sRGB);
    return space;
}
const GXColorSpace& sharedExtendedSRGBSpace() {
    static const GXColorSpace space = namedSpace(GXColorSpaceName::extendedSRGB);
    return space;
}
const GXColorSpace& sharedGenericGrayGamma22Space() {
    static const GXColorSpace space = namedSpace(GXColorSpaceName::genericGrayGamma2_2);
    return space;
}
const GXColorSpace& sharedExtendedGraySpace() {
    static const GXColorSpace space = namedSpace(GXColorSpaceName::extendedGray);
    return space;
}

} // namespace detail

using namespace detail;

namespace {

// The count of 4 is three channels plus alpha. Check this before rgbaOf, which reads four elements
// without looking at the size.
bool hasRGBComponents(const GXColor& color) {
    return color.colorSpace().model() == GXColorSpaceModel::rgb && color.numberOfComponents() == 4;
}
// Two components are white and alpha; grayOf relies on this check in the same way.
bool hasGrayComponents(const GXColor& color) {
    return color.colorSpace().model() == GXColorSpaceModel::monochrome && color.numberOfComponents() == 2;
}

IconColor::RGBAComponents rgbaOf(const GXColor& color) {
    const auto c = color.components();
    return {c[0], c[1], c[2], c[3]};
}
IconColor::GrayComponents grayOf(const GXColor& color) {
    const auto c = color.components();
    return {c[0], c[1]};
}

struct SpaceName {
    IconColor::Kind kind;
    std::string_view name;
};
// The rows must stand in the order of Kind's numeric values, because spaceName uses the kind as an
// index. fromStringRepresentation searches the same rows by name, so one table serves both
// directions.
constexpr SpaceName spaceNames[] = {
    {IconColor::Kind::extendedSRGB, "extended-srgb"},
    {IconColor::Kind::sRGB, "srgb"},
    {IconColor::Kind::gray, "gray"},
    {IconColor::Kind::displayP3, "display-p3"},
    {IconColor::Kind::extendedGray, "extended-gray"},
};

std::string_view spaceName(IconColor::Kind kind) { return spaceNames[static_cast<int>(kind)].name; }

// "%0.5f" whatever the process locale: to_chars never uses a locale.
std::string formatComponent(double value) {
    // The longest finite double has 309 digits before the point; with a sign, the point and five
    // decimals that makes 316 characters, so 400 is enough.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 5);
    if (result.ec != std::errc()) DK_UNREACHABLE();
    return std::string(buffer, result.ptr);
}

// A whole piece as a number in the C locale's syntax (decimal or hexadecimal,
// exponent, "inf", "nan"); leading blanks, which strtod would skip, are refused.
std::optional<double> parseComponent(std::string_view piece) {
    if (piece.empty() || std::isspace(static_cast<unsigned char>(piece.front()))) return std::nullopt;
    // Created on the first call and kept, since building a locale for each number would be
    // wasteful.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    // strtod_l needs a terminating null, which a string_view into a longer text does not have.
    const std::string text(piece);
    char* end = nullptr;
    const double value = strtod_l(text.c_str(), &end, cLocale);
    // The number must use up the whole piece: "0.5x" and "0.5 " stop early and are refused, as is
    // text where no number was found at all.
    if (end != text.c_str() + text.size()) return std::nullopt;
    return value;
}

// Splits at every ",", dropping empty pieces; none when a piece is not a number.
std::optional<std::vector<double>> parseComponents(std::string_view text) {
    // Empty text gives an empty list rather than nullopt, so callers must check the count as well.
    // "1,,0.5" gives the two values 1 and 0.5.
    std::vector<double> values;
    size_t position = 0;
    // The position may equal the size, as after the comma in "1,"; that last piece is empty and is
    // dropped. The step below then moves past the size and ends the loop.
    while (position <= text.size()) {
        // With no further comma, find returns npos, and min turns it into the end of the text.
        const size_t comma = std::min(text.find(',', position), text.size());
        const std::string_view piece = text.substr(position, comma - position);
        if (!piece.empty()) {
            auto value = parseComponent(piece);
            if (!value) return std::nullopt;
            values.push_back(*value);
        }
        position = comma + 1;
    }
    return values;
}

// The result holds plain components, not the name, so writing it out again gives a colour space
// prefix instead of "named". An unknown name already throws inside the lookup; the error here is
// for a resolved colour that cannot be converted.
IconColor namedColor(std::string_view name) {
    const auto systemName = IconColor::SystemColorName::fromStringRepresentation(name);
    if (auto color = IconColor::fromGXColor(systemName.resolve(Appearance::light))) return *color;
    throw DKError::make("Invalid color: \u201C" + std::string(name) + "\u201D");
}

} // namespace

size_t IconColor::RGBAComponents::hashValue() const {
    size_t seed = 0;
    for (double value : components()) hashCombineDouble(seed, value);
    return seed;
}

size_t IconColor::GrayComponents::hashValue() const {
    size_t seed = 0;
    hashCombineDouble(seed, white);
    hashCombineDouble(seed, alpha);
    return seed;
}

// The factories store the numbers as given, without clamping them or checking their range.
IconColor IconColor::sRGB(double red, double green, double blue, double alpha) {
    return IconColor(Kind::sRGB, {red, green, blue, alpha});
}
IconColor IconColor::extendedSRGB(double red, double green, double blue, double alpha) {
    return IconColor(Kind::extendedSRGB, {red, green, blue, alpha});
}
IconColor IconColor::displayP3(double red, double green, double blue, double alpha) {
    return IconColor(Kind::displayP3, {red, green, blue, alpha});
}
// Gray kinds keep white and alpha in the first two slots and fill the rest with zeros, which
// equality and hashing do not read.
IconColor IconColor::gray(double white, double alpha) { return IconColor(Kind::gray, {white, alpha, 0, 0}); }
IconColor IconColor::extendedGray(double white, double alpha) {
    return IconColor(Kind::extendedGray, {white, alpha, 0, 0});
}

// The kind and the component type must agree, since the stored array does not record which layout
// was used. The overload below asserts the opposite condition.
IconColor IconColor::make(Kind kind, RGBAComponents c) {
    DK_ASSERT(kind != Kind::gray && kind != Kind::extendedGray, "RGBA components need an RGB colour case");
    return IconColor(kind, {c.red, c.green, c.blue, c.alpha});
}
IconColor IconColor::make(Kind kind, GrayComponents c) {
    DK_ASSERT(kind == Kind::gray || kind == Kind::extendedGray, "Gray components need a gray colour case");
    return IconColor(kind, {c.white, c.alpha, 0, 0});
}

// These constants are extended gray. As equality compares kinds first, white() does not equal
// sRGB(1, 1, 1, 1).
const IconColor& IconColor::white() {
    static const IconColor color = extendedGray(1, 1);
    return color;
}
const IconColor& IconColor::black() {
    static const IconColor color = extendedGray(0, 1);
    return color;
}
const IconColor& IconColor::clear() {
    static const IconColor color = extendedGray(0, 0);
    return color;
}

// Returns the numbers as held, without conversion, and nullopt for a gray colour;
// storedGrayComponents is its counterpart. Use rgbaComponents to get values in a chosen space.
std::optional<IconColor::RGBAComponents> IconColor::storedRGBAComponents() const {
    if (!isRGB()) return std::nullopt;
    return RGBAComponents(components_[0], components_[1], components_[2], components_[3]);
}
std::optional<IconColor::GrayComponents> IconColor::storedGrayComponents() const {
    if (isRGB()) return std::nullopt;
    return GrayComponents(components_[0], components_[1]);
}

GXColor IconColor::gxColor() const {
    const auto& c = components_;
    // There is no default case, so a compiler's switch warning can point out a newly added kind.
    // Each case returns, and the line after the switch is for values outside the enumeration.
    switch (kind_) {
    case Kind::extendedSRGB: return GXColor(sharedExtendedSRGBSpace(), {c[0], c[1], c[2], c[3]});
    case Kind::sRGB: return GXColor::sRGB(c[0], c[1], c[2], c[3]);
    case Kind::gray: return GXColor::genericGray(c[0], c[1]);
    case Kind::displayP3: return GXColor(sharedDisplayP3Space(), {c[0], c[1], c[2], c[3]});
    case Kind::extendedGray: return GXColor(sharedExtendedGraySpace(), {c[0], c[1]});
    }
    DK_UNREACHABLE();
}

// Tries exact matches first, so a colour already in a shared space keeps its components without
// conversion rounding. The component checks guard the unchecked reads in rgbaOf and grayOf.
std::optional<IconColor> IconColor::fromGXColor(const GXColor& color) {
    const GXColorSpace& space = color.colorSpace();
    if (space == sharedDisplayP3Space() && hasRGBComponents(color)) return make(Kind::displayP3, rgbaOf(color));
    if (space == sharedExtendedSRGBSpace() && hasRGBComponents(color)) return make(Kind::extendedSRGB, rgbaOf(color));
    if (space == sharedSRGBSpace() && hasRGBComponents(color)) return make(Kind::sRGB, rgbaOf(color));
    if (space == sharedExtendedGraySpace() && hasGrayComponents(color)) return make(Kind::extendedGray, grayOf(color));
    if (space == sharedGenericGrayGamma22Space() && hasGrayComponents(color)) return make(Kind::gray, grayOf(color));
    // A gray in some other monochrome space stays gray by moving to extended gray. If that
    // conversion fails, control falls through to Display P3.
    if (space.model() == GXColorSpaceModel::monochrome) {
        auto matched = color.convertedTo(sharedExtendedGraySpace());
        if (matched && hasGrayComponents(*matched)) return make(Kind::extendedGray, grayOf(*matched));
    }
    // Last resort for the remaining colours, such as CMYK ones: they become Display P3. The result
    // is empty when this conversion fails too.
    auto matched = color.convertedTo(sharedDisplayP3Space());
    if (matched && hasRGBComponents(*matched)) return make(Kind::displayP3, rgbaOf(*matched));
    return std::nullopt;
}

// A DKColor can differ by appearance; the light variant is fixed here and later appearance changes
// have no effect on the result.
std::optional<IconColor> IconColor::fromResolvingInLightAppearance(const DKColor& color) {
    return fromGXColor(color.resolved(DKAppearance::light));
}

IconColor::RGBAComponents IconColor::rgbaComponents(const GXColorSpace& space) const {
    // Asking for a space of another model is a caller's mistake and ends in a fatal error, not in
    // an empty result.
    if (space.model() != GXColorSpaceModel::rgb) DK_FATAL("");
    // When the kind already lives in the requested space, the stored numbers are returned
    // untouched. A true value implies an RGB kind, which is why the optional can be dereferenced
    // below.
    const bool ownSpace = (kind_ == Kind::extendedSRGB && space == sharedExtendedSRGBSpace()) ||
                          (kind_ == Kind::sRGB && space == sharedSRGBSpace()) ||
                          (kind_ == Kind::displayP3 && space == sharedDisplayP3Space());
    if (ownSpace) return *storedRGBAComponents();
    auto matched = gxColor().convertedTo(space);
    if (!matched || !hasRGBComponents(*matched)) DK_UNREACHABLE();
    return rgbaOf(*matched);
}

// Mirrors rgbaComponents for monochrome spaces. An RGB kind matches neither shortcut and is
// converted to gray.
IconColor::GrayComponents IconColor::grayComponents(const GXColorSpace& space) const {
    if (space.model() != GXColorSpaceModel::monochrome) DK_FATAL("");
    const bool ownSpace = (kind_ == Kind::gray && space == sharedGenericGrayGamma22Space()) ||
                          (kind_ == Kind::extendedGray && space == sharedExtendedGraySpace());
    if (ownSpace) return *storedGrayComponents();
    auto matched = gxColor().convertedTo(space);
    if (!matched || !hasGrayComponents(*matched)) DK_UNREACHABLE();
    return grayOf(*matched);
}

// Goes through the conversion for each kind, Display P3 included, without the shortcut that
// rgbaComponents takes.
IconColor::RGBAComponents IconColor::displayP3Components() const {
    auto matched = gxColor().convertedTo(sharedDisplayP3Space());
    if (!matched || !hasRGBComponents(*matched)) DK_UNREACHABLE();
    return rgbaOf(*matched);
}

// sRGB(1, 0.5, 0, 1) becomes "srgb:1.00000,0.50000,0.00000,1.00000". Five decimals are kept, so
// 0.123456 is written as 0.12346 and does not compare equal after reading back.
std::string IconColor::stringRepresentation() const {
    std::string text(spaceName(kind_));
    text += ':';
    const size_t count = isRGB() ? 4 : 2;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) text += ',';
        text += formatComponent(components_[i]);
    }
    return text;
}

IconColor IconColor::fromStringRepresentation(std::string_view text) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) throw DKError::make("Invalid color encoding, missing ':' delimiter");
    const std::string_view name = text.substr(0, colon);
    const std::string_view componentText = text.substr(colon + 1);
    // Must come before the table search, because "named" is not a colour space and would be
    // rejected there.
    if (name == "named") return namedColor(componentText);

    std::optional<Kind> kind;
    for (const auto& entry : spaceNames) {
        if (entry.name == name) kind = entry.kind;
    }
    if (!kind) throw DKError::make("Invalid color space: " + std::string(name));

    const auto values = parseComponents(componentText);
    const bool rgb = *kind != Kind::gray && *kind != Kind::extendedGray;
    if (rgb) {
        // A piece that is not a number and a wrong count end in the same error. "srgb:1,0,0" has
        // three values and is refused; alpha has no default.
        if (!values || values->size() != 4) {
            throw DKError::make("Expected four comma separated color components from \"" + std::string(componentText) +
                                "\"");
        }
        const auto& v = *values;
        return make(*kind, RGBAComponents(v[0], v[1], v[2], v[3]));
    }
    if (!values || values->size() != 2) {
        throw DKError::make("Expected two comma separated color components from \"" + std::string(componentText) +
                            "\"");
    }
    return make(*kind, GrayComponents((*values)[0], (*values)[1]));
}

// Compares the stored numbers exactly, without tolerance. The same visible colour held in two
// spaces is unequal, and a NaN component makes a colour unequal even to itself.
bool IconColor::operator==(const IconColor& other) const {
    if (kind_ != other.kind_) return false;
    const size_t count = isRGB() ? 4 : 2;
    for (size_t i = 0; i < count; ++i) {
        if (components_[i] != other.components_[i]) return false;
    }
    return true;
}

// Reads the same kind and slots as operator==; change the two together, or equal colours could get
// different hashes.
size_t IconColor::hashValue() const {
    size_t seed = std::hash<int>()(static_cast<int>(kind_));
    const size_t count = isRGB() ? 4 : 2;
    for (size_t i = 0; i < count; ++i) hashCombineDouble(seed, components_[i]);
    return seed;
}

} // namespace facetry
