/*
 * Lists the blend modes and maps each to its stored string and its readable name. Both strings
 * come from one table indexed by the mode's number, and reading a stored string back searches the
 * same table through allCases.
 */
#include <FacetryModel/IconBlendMode.h>

#include <array>

#include <FacetryModel/IconSmallValues.h>

namespace facetry {

namespace {
struct BlendModeInfo {
    std::string_view codableString;
    std::string_view name;
};
// The rows must keep the order of the mode numbers, or modes would be saved under one another's
// strings.
constexpr std::array<BlendModeInfo, 10> blendModeTable = {{
    {"normal", "Normal"},
    {"plus-lighter", "Plus Lighter"},
    {"plus-darker", "Plus Darker"},
    {"overlay", "Overlay"},
    {"multiply", "Multiply"},
    {"soft-light", "Soft Light"},
    {"hard-light", "Hard Light"},
    {"darken", "Darken"},
    {"lighten", "Lighten"},
    {"screen", "Screen"},
}};
} // namespace

const std::vector<IconBlendMode>& IconBlendMode::allCases() {
    static const std::vector<IconBlendMode> cases = {normal,    plusLighter, plusDarker, overlay, multiply,
                                                     softLight, hardLight,   darken,     lighten, screen};
    return cases;
}

// An order for display, separate from allCases. Each of the ten modes appears in exactly one
// group, so a new mode has to be added here by hand.
const std::vector<std::vector<IconBlendMode>>& IconBlendMode::displayOrderedGroups() {
    static const std::vector<std::vector<IconBlendMode>> groups = {
        {normal},
        {darken, multiply, plusDarker},
        {lighten, screen, plusLighter},
        {overlay, softLight, hardLight},
    };
    return groups;
}

std::string_view IconBlendMode::name() const { return blendModeTable[value_].name; }
std::string_view IconBlendMode::codableString() const { return blendModeTable[value_].codableString; }

// Matching is exact: "normal" is found, "Normal" is not. By the time the loop ends without a
// match, the list holds all the accepted strings for the error.
IconBlendMode IconBlendMode::fromCodableString(std::string_view text) {
    std::vector<std::string_view> names;
    for (IconBlendMode mode : allCases()) {
        if (mode.codableString() == text) return mode;
        names.push_back(mode.codableString());
    }
    throw detail::stringCodedEnumerationError("BlendMode", names);
}

} // namespace facetry
