/*
 * Builds, reads, writes and hashes icon fills, which hold a kind, two colours and an orientation
 * whatever the kind. Kinds without data of their own are stored as a bare string, the others as an
 * object whose key names the kind. Factories and helpers put defaults into the fields a kind does
 * not use, and decoding goes through them too, so a fill read from JSON matches one built in code.
 * The shared colours, stops and fills are function-local statics: each is built on first use, so
 * one can rely on another without depending on initialisation order between source files.
 */
#include <FacetryModel/IconFill.h>

#include <array>
#include <string>

#include <DKFoundation/BuildingBlocks.h>
#include <DKFoundation/DKError.h>
#include <nlohmann/json.hpp>

#include "values/KeyedPointCoding.h"
#include "values/ValueDescription.h"
#include "values/ValueHashing.h"

namespace facetry {

namespace {

// Indexed directly by a kind's numeric value with no bounds check, so the order here must follow
// the enum's values and a new kind needs an entry at its own position.
constexpr std::array<std::string_view, 7> kindDisplayNames = {
    "None", "Automatic", "Solid", "Standard Gradient", "Custom Gradient", "System Light", "System Dark",
};

// The kinds stored as a bare string.
struct PlainKindName {
    IconFill::Kind::Case kind;
    std::string_view text;
};
// Both directions use this table: decode() searches it by text and encode() by kind. A kind listed
// here is written as a string and never reaches the switch in encode().
constexpr std::array<PlainKindName, 4> plainKindNames = {{
    {IconFill::Kind::none, "none"},
    {IconFill::Kind::automatic, "automatic"},
    {IconFill::Kind::systemLight, "system-light"},
    {IconFill::Kind::systemDark, "system-dark"},
}};

// The accepted names come from codingKeys(), so a key added there also shows up in this message.
DKError fillChoiceError() {
    std::vector<std::string> quoted;
    for (std::string_view key : IconFill::codingKeys()) quoted.push_back("\u201C" + std::string(key) + "\u201D");
    return DKError::make("A fill should be one of: " + dk::joined(quoted, ", ", " or "));
}

// These kinds have no colours of their own. Filling in the same defaults each time makes a decoded
// "automatic" carry the same fields as automatic().
IconFill namedFill(IconFill::Kind kind) {
    return IconFill(kind, IconFill::defaultPrimaryColor(), IconFill::defaultSecondaryColor(),
                    IconFill::Orientation::defaultOrientation());
}

IconFill::LinearGradientStops grayStops(double primaryWhite, double secondaryWhite) {
    return {IconColor::gray(primaryWhite, 1), IconColor::gray(secondaryWhite, 1)};
}

// The orientation is left to the default argument of linearGradient().
IconFill plateGradient(const IconFill::LinearGradientStops& stops) {
    return IconFill::linearGradient(stops.primaryColor, stops.secondaryColor);
}

// "orientation" when present and not null.
std::optional<IconFill::Orientation> decodeOrientation(const dk::KeyedDecoder& object) {
    return object.decodeIfPresent<IconFill::Orientation>("orientation");
}

// Leaving out a default orientation loses nothing, because decode() puts defaultOrientation() back
// when the key is missing. The two must keep using the same default.
void encodeOrientationIfNotDefault(const IconFill::Orientation& orientation, dk::KeyedEncoder& object) {
    if (orientation != IconFill::Orientation::defaultOrientation()) object.encode(orientation, "orientation");
}

} // namespace

const std::vector<IconFill::Kind>& IconFill::Kind::allCases() {
    static const std::vector<Kind> cases = {none,           automatic,   solid,     automaticGradient,
                                            linearGradient, systemLight, systemDark};
    return cases;
}

std::string_view IconFill::Kind::displayName() const { return kindDisplayNames[value_]; }

IconFill::Orientation IconFill::Orientation::decode(const dk::Decoder& decoder) {
    const dk::KeyedDecoder object = decoder.keyedContainer();
    const GXPoint start = detail::decodeKeyedPoint(object.decoder("start"));
    const GXPoint stop = detail::decodeKeyedPoint(object.decoder("stop"));
    return {start, stop};
}

void IconFill::Orientation::encode(dk::Encoder& encoder) const {
    dk::KeyedEncoder object = encoder.keyedContainer();
    // The child encoder needs a name because encodeKeyedPoint() takes a non-const reference, which
    // a temporary cannot bind to.
    dk::Encoder startEncoder = object.encoder("start");
    detail::encodeKeyedPoint(start, startEncoder);
    dk::Encoder stopEncoder = object.encoder("stop");
    detail::encodeKeyedPoint(stop, stopEncoder);
}

const IconColor& IconFill::defaultPrimaryColor() {
    static const IconColor color = IconColor::systemBlue();
    return color;
}
const IconColor& IconFill::defaultSecondaryColor() {
    static const IconColor color = IconColor::systemMint();
    return color;
}

// The secondary colour and orientation are not stored for a solid fill, so the defaults here are
// also what a solid fill gets after a round trip.
IconFill IconFill::solid(const IconColor& color) {
    return IconFill(Kind::solid, color, defaultSecondaryColor(), Orientation::defaultOrientation());
}
IconFill IconFill::automaticGradient(const IconColor& color, Orientation orientation) {
    return IconFill(Kind::automaticGradient, color, defaultSecondaryColor(), orientation);
}
IconFill IconFill::linearGradient(const IconColor& primary, const IconColor& secondary, Orientation orientation) {
    return IconFill(Kind::linearGradient, primary, secondary, orientation);
}

const IconFill& IconFill::none() {
    static const IconFill fill = namedFill(Kind::none);
    return fill;
}
const IconFill& IconFill::automatic() {
    static const IconFill fill = namedFill(Kind::automatic);
    return fill;
}
const IconFill& IconFill::systemLight() {
    static const IconFill fill = namedFill(Kind::systemLight);
    return fill;
}
const IconFill& IconFill::systemDark() {
    static const IconFill fill = namedFill(Kind::systemDark);
    return fill;
}

const IconFill::LinearGradientStops& IconFill::systemLightChicletGradientStops() {
    static const LinearGradientStops stops = grayStops(1.0, 0.925);
    return stops;
}
const IconFill::LinearGradientStops& IconFill::systemDarkChicletGradientStops() {
    // The divisions are in floating point, giving about 0.192 for the primary stop and 0.078 for
    // the secondary; integer operands would both yield 0.
    static const LinearGradientStops stops = grayStops(49.0 / 255.0, 20.0 / 255.0);
    return stops;
}
const IconFill::LinearGradientStops& IconFill::systemMonoChicletGradientStops() {
    static const LinearGradientStops stops = grayStops(176.0 / 255.0, 129.0 / 255.0);
    return stops;
}
const IconFill& IconFill::systemLightChicletGradient() {
    static const IconFill fill = plateGradient(systemLightChicletGradientStops());
    return fill;
}
const IconFill& IconFill::systemDarkChicletGradient() {
    static const IconFill fill = plateGradient(systemDarkChicletGradientStops());
    return fill;
}
const IconFill& IconFill::systemMonoChicletGradient() {
    static const IconFill fill = plateGradient(systemMonoChicletGradientStops());
    return fill;
}

const std::vector<std::string_view>& IconFill::codingKeys() {
    static const std::vector<std::string_view> keys = {"orientation", "solid", "linear-gradient", "automatic-gradient"};
    return keys;
}

// The shape of the JSON picks the path: an object is searched for its kind key, null gives none(),
// and other values must decode as one of the plain strings. The keys are tried in a fixed order,
// so an object holding both "solid" and "linear-gradient" becomes a solid fill and its other
// members are not read.
IconFill IconFill::decode(const dk::Decoder& decoder) {
    if (decoder.json().is_object()) {
        const dk::KeyedDecoder object = decoder.keyedContainer();
        if (object.contains("solid")) return solid(object.decode<IconColor>("solid"));
        if (object.contains("automatic-gradient")) {
            const auto orientation = decodeOrientation(object);
            const IconColor color = object.decode<IconColor>("automatic-gradient");
            return automaticGradient(color, orientation.value_or(Orientation::defaultOrientation()));
        }
        if (object.contains("linear-gradient")) {
            const auto orientation = decodeOrientation(object);
            const auto colors = object.decode<std::vector<IconColor>>("linear-gradient");
            // The count is checked before indexing, since colors[0] and colors[1] would be out of
            // bounds for a shorter array. A third colour is refused too, not dropped.
            if (colors.size() != 2) throw DKError::make("Linear gradients require exactly 2 colors");
            return linearGradient(colors[0], colors[1], orientation.value_or(Orientation::defaultOrientation()));
        }
        throw fillChoiceError();
    }
    // Null is accepted only when reading. Such a fill is written back as the string "none".
    if (decoder.decodeNil()) return none();
    const std::string text = decoder.decode<std::string>();
    // The comparison is exact, so "None" or "system_light" ends in the error below.
    for (const auto& entry : plainKindNames) {
        if (entry.text == text) return namedFill(entry.kind);
    }
    throw fillChoiceError();
}

void IconFill::encode(dk::Encoder& encoder) const {
    // The plain kinds must be handled before keyedContainer() is asked for, because their whole
    // value is a single string, not an object.
    for (const auto& entry : plainKindNames) {
        if (entry.kind == kind) {
            encoder.encode(std::string(entry.text));
            return;
        }
    }
    dk::KeyedEncoder object = encoder.keyedContainer();
    switch (kind) {
    case Kind::solid: object.encode(primaryColor, "solid"); break;
    case Kind::automaticGradient:
        // The secondary colour is not written for this kind, so it comes back as the default when
        // read.
        object.encode(primaryColor, "automatic-gradient");
        encodeOrientationIfNotDefault(orientation, object);
        break;
    case Kind::linearGradient:
        object.encode(std::vector<IconColor>{primaryColor, secondaryColor}, "linear-gradient");
        encodeOrientationIfNotDefault(orientation, object);
        break;
    default: DK_UNREACHABLE();
    }
}

// Every field is mixed in, even those the kind does not use. Two solid fills with different
// secondary colours would normally hash differently, which is why the factories set unused fields
// to fixed defaults. The points go through hashCombineDouble() so that 0 and -0 give the same
// hash.
size_t IconFill::hashValue() const {
    size_t seed = std::hash<int>()(static_cast<int>(kind));
    detail::hashCombine(seed, primaryColor.hashValue());
    detail::hashCombine(seed, secondaryColor.hashValue());
    detail::hashCombineDouble(seed, orientation.start.x);
    detail::hashCombineDouble(seed, orientation.start.y);
    detail::hashCombineDouble(seed, orientation.stop.x);
    detail::hashCombineDouble(seed, orientation.stop.y);
    return seed;
}

std::string IconFill::description() const { return detail::compactJSONDescription(*this); }

} // namespace facetry
