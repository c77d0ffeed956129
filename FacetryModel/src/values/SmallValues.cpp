/*
 * Gives four small icon settings their JSON form, with hashes for the first three and names for
 * lighting. Mirroring and translucency are stored as objects, blur as a bare number or null, and
 * lighting as a string looked up in a table. The descriptions of the first three are their encoded
 * JSON, so a change to an encode() method also changes the text shown for that type.
 */
#include <FacetryModel/IconSmallValues.h>

#include <array>

#include <DKFoundation/BuildingBlocks.h>

#include "values/ValueDescription.h"
#include "values/ValueHashing.h"

namespace facetry {

namespace detail {

// The caller supplies the strings, and the message lists them in the order given. The type name
// follows "A ", so it should read well after that article.
DKError stringCodedEnumerationError(std::string_view typeName, const std::vector<std::string_view>& codableStrings) {
    std::vector<std::string> quoted;
    for (std::string_view text : codableStrings) quoted.push_back("\u201C" + std::string(text) + "\u201D");
    return DKError::make("A " + std::string(typeName) + " must be one of " + dk::joined(quoted, ", ", " or ") + ".");
}

} // namespace detail

// ---- Asset mirroring ----------------------------------------------------------

IconAssetMirroring IconAssetMirroring::decode(const dk::Decoder& decoder) {
    const dk::KeyedDecoder object = decoder.keyedContainer();
    // A missing key stays distinct from false, since the member is optional.
    return {object.decodeIfPresent<bool>("mirrorable")};
}

void IconAssetMirroring::encode(dk::Encoder& encoder) const {
    dk::KeyedEncoder object = encoder.keyedContainer();
    object.encodeIfPresent(mirrorable, "mirrorable");
}

size_t IconAssetMirroring::hashValue() const {
    // This tests whether a value is present, not whether it is true. The seed is 1 for both true
    // and false, and the next line mixes in the value to tell them apart.
    size_t seed = std::hash<int>()(mirrorable ? 1 : 0);
    if (mirrorable) detail::hashCombine(seed, std::hash<bool>()(*mirrorable));
    return seed;
}

// ---- Blur material --------------------------------------------------------------

IconBlurMaterial IconBlurMaterial::decode(const dk::Decoder& decoder) {
    if (decoder.decodeNil()) return initial();
    return fromFloatLiteral(decoder.decode<double>());
}

void IconBlurMaterial::encode(dk::Encoder& encoder) const {
    if (enabled) {
        // The strength is written only while enabled. A disabled material's strength is therefore
        // dropped, and reading it back gives whatever initial() holds.
        encoder.encode(explicitStrength);
    } else {
        encoder.encodeNil();
    }
}

size_t IconBlurMaterial::hashValue() const {
    size_t seed = std::hash<bool>()(enabled);
    // The strength counts even when disabled, although encode() leaves it out then.
    detail::hashCombineDouble(seed, explicitStrength);
    return seed;
}

// ---- Translucency ---------------------------------------------------------------

IconTranslucency IconTranslucency::decode(const dk::Decoder& decoder) {
    const dk::KeyedDecoder object = decoder.keyedContainer();
    const bool enabled = object.decode<bool>("enabled");
    const double value = object.decode<double>("value");
    return {enabled, value};
}

void IconTranslucency::encode(dk::Encoder& encoder) const {
    dk::KeyedEncoder object = encoder.keyedContainer();
    // Both members are written whatever the flag, so a disabled translucency keeps its value
    // through a round trip, unlike the blur material above.
    object.encode(enabled, "enabled");
    object.encode(value, "value");
}

size_t IconTranslucency::hashValue() const {
    size_t seed = std::hash<bool>()(enabled);
    detail::hashCombineDouble(seed, value);
    return seed;
}

// ---- Lighting ---------------------------------------------------------------------

namespace {
struct LightingInfo {
    std::string_view codableString;
    std::string_view displayName;
};
// Rows are picked by the enum's numeric value and must keep its order. The first column is the
// stored text, so editing it affects reading documents.
constexpr std::array<LightingInfo, 2> lightingTable = {{
    {"individual", "Individual"},
    {"combined", "Combined"},
}};
} // namespace

const std::vector<IconLighting>& IconLighting::allCases() {
    static const std::vector<IconLighting> cases = {individual, combined};
    return cases;
}

std::string_view IconLighting::displayName() const { return lightingTable[value_].displayName; }
std::string_view IconLighting::codableString() const { return lightingTable[value_].codableString; }

IconLighting IconLighting::fromCodableString(std::string_view text) {
    // The names are gathered during the search. By the time it fails the list holds every accepted
    // string, ready for the error message.
    std::vector<std::string_view> names;
    for (IconLighting value : allCases()) {
        if (value.codableString() == text) return value;
        names.push_back(value.codableString());
    }
    throw detail::stringCodedEnumerationError("Lighting", names);
}

std::string IconAssetMirroring::description() const { return detail::compactJSONDescription(*this); }
std::string IconBlurMaterial::description() const { return detail::compactJSONDescription(*this); }
std::string IconTranslucency::description() const { return detail::compactJSONDescription(*this); }

} // namespace facetry
