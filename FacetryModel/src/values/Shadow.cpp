/*
 * Stores an icon's shadow as an object with a kind string and an opacity. One table supplies both
 * the stored and the displayed names, and decoding searches the kinds for a matching stored name.
 */
#include <FacetryModel/IconShadow.h>

#include <array>
#include <string>

#include "values/ValueDescription.h"
#include "values/ValueHashing.h"

namespace facetry {

namespace {
struct ShadowKindInfo {
    std::string_view storedString;
    std::string_view displayName;
};
// Indexed by the kind's numeric value, so the rows must stay in enum order. The two columns differ
// on purpose in places: "layer-color" is shown as "Chromatic" and "none" as "Off". Changing a
// stored string would stop existing documents from being read.
constexpr std::array<ShadowKindInfo, 4> shadowKindTable = {{
    {"automatic", "Automatic"},
    {"neutral", "Neutral"},
    {"layer-color", "Chromatic"},
    {"none", "Off"},
}};
} // namespace

const std::vector<IconShadow::Kind>& IconShadow::Kind::allCases() {
    static const std::vector<Kind> cases = {automatic, neutral, layerColor, none};
    return cases;
}

std::string_view IconShadow::Kind::displayName() const { return shadowKindTable[value_].displayName; }
std::string_view IconShadow::Kind::storedString() const { return shadowKindTable[value_].storedString; }

IconShadow IconShadow::decode(const dk::Decoder& decoder) {
    const dk::KeyedDecoder object = decoder.keyedContainer();
    const std::string text = object.decode<std::string>("kind");
    std::optional<Kind> kind;
    // The loop runs on after a match, which is harmless because the stored strings are distinct.
    // Matching is exact, so "Neutral" with a capital is refused.
    for (Kind candidate : Kind::allCases()) {
        if (candidate.storedString() == text) kind = candidate;
    }
    // The kind is checked before the opacity is read, so a document with both wrong reports the
    // kind.
    if (!kind) throw object.dataCorruptedError("kind", "Cannot initialize Kind from invalid String value " + text);
    const double opacity = object.decode<double>("opacity");
    return {*kind, opacity};
}

void IconShadow::encode(dk::Encoder& encoder) const {
    dk::KeyedEncoder object = encoder.keyedContainer();
    object.encode(std::string(kind.storedString()), "kind");
    object.encode(opacity, "opacity");
}

size_t IconShadow::hashValue() const {
    size_t seed = std::hash<int>()(static_cast<int>(kind));
    // An opacity of -0 hashes like 0, as the two compare equal.
    detail::hashCombineDouble(seed, opacity);
    return seed;
}

std::string IconShadow::description() const { return detail::compactJSONDescription(*this); }

} // namespace facetry
