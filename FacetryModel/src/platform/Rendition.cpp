/*
 * Maps the six renditions to their stored, file name and display texts and to the appearance they
 * are drawn from. One constant table holds these facts and the accessors index it directly with
 * the stored case, so the order of the cases is part of the design: both the table and the
 * light/dark switch depend on it.
 */
#include <FacetryModel/Rendition.h>

#include <array>

#include "support/NameChoices.h"

namespace facetry {

namespace {

struct RenditionInfo {
    std::string_view rawValue;
    std::string_view fileNameComponent;
    std::string_view displayName;
    Appearance::Case sourceAppearance;
};

// Row order must match the numeric values of the Case enumerators, starting at zero, because the
// accessors do no search or bounds check. The four tint and clear rows share the tinted
// appearance.
constexpr std::array<RenditionInfo, 6> renditionTable = {{
    {"light-color", "Default", "Default", Appearance::light},
    {"dark-color", "Dark", "Dark", Appearance::dark},
    {"light-tint", "TintedLight", "Tinted Light", Appearance::tinted},
    {"dark-tint", "TintedDark", "Tinted Dark", Appearance::tinted},
    {"light-clear", "ClearLight", "Clear Light", Appearance::tinted},
    {"dark-clear", "ClearDark", "Clear Dark", Appearance::tinted},
}};

} // namespace

const std::vector<Rendition>& Rendition::allCases() {
    static const std::vector<Rendition> cases = {lightColor, darkColor, lightTint, darkTint, lightClear, darkClear};
    return cases;
}

const std::vector<std::vector<Rendition>>& Rendition::displayGrouped() {
    // Display order differs from allCases(): the clear pair comes before the tint pair.
    static const std::vector<std::vector<Rendition>> groups = {{lightColor, darkColor},
                                                               {lightClear, darkClear},
                                                               {lightTint, darkTint}};
    return groups;
}

std::optional<Rendition> Rendition::fromRawValue(std::string_view rawValue) {
    return detail::caseWithRawValue<Rendition>(rawValue);
}
Rendition Rendition::decode(const dk::Decoder& decoder) {
    return detail::decodeStoredName<Rendition>(decoder, "Rendition");
}
void Rendition::encode(dk::Encoder& encoder) const { encoder.encode(std::string(rawValue())); }

std::string_view Rendition::rawValue() const { return renditionTable[value_].rawValue; }
std::string_view Rendition::fileNameComponent() const { return renditionTable[value_].fileNameComponent; }
std::string_view Rendition::displayName() const { return renditionTable[value_].displayName; }
Appearance Rendition::sourceAppearance() const { return renditionTable[value_].sourceAppearance; }

// Light and dark partners sit next to each other, light first.
void Rendition::setIsLight(bool light) {
    if (light == isLight()) return;
    // A step of one reaches the partner: dark-tint in row 3 becomes light-tint in row 2. The early
    // return above matters, since stepping from a rendition that is already light would land in
    // the neighbouring pair.
    value_ = static_cast<Case>(light ? value_ - 1 : value_ + 1);
}

std::optional<Rendition> Rendition::rendition(std::string_view fileNameComponent) {
    if (auto found = detail::caseWithFileNameComponent<Rendition>(fileNameComponent)) return found;
    // An extra spelling accepted on input. fileNameComponent() gives "Default" for this rendition,
    // so "Light" is not written back.
    if (fileNameComponent == "Light") return Rendition(lightColor);
    return std::nullopt;
}

Rendition Rendition::requiredRendition(std::string_view fileNameComponent) {
    if (auto found = rendition(fileNameComponent)) return *found;
    throw detail::unknownNameError<Rendition>("rendition", fileNameComponent);
}

} // namespace facetry
