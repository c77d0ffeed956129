/*
 * Defines the names of the properties and tells which of them apply to a group, a layer or the
 * whole icon. The switch in entryFor is the one source of names: the count and the list of cases
 * are derived from it, and the raw names are what encode writes. The sets come in two forms, the
 * properties that can be copied and the wider set of all properties, the second built by adding to
 * the first.
 */
#include <FacetryModel/CopyablePropertyType.h>

#include "../support/NameChoices.h"

namespace facetry {

namespace {

using P = CopyablePropertyType;

// rawValue is the encoded name, so changing one affects data already written. displayTitle is
// independent of it and cannot be derived: "is-hidden" is titled "Visible". Both views point at
// string literals, which live as long as the program.
struct Entry {
    std::string_view rawValue;
    std::string_view displayTitle;
};

// The names of each case, as a switch that the compiler checks for every case of the enumeration:
// a new property without its names here does not build. Values past the last case have none.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
constexpr std::optional<Entry> entryFor(P::Case value) {
    // Has no default label on purpose: one would silence -Wswitch, and a new case could then be
    // missed.
    switch (value) {
    case P::opacity: return Entry{"opacity", "Opacity"};
    case P::blendMode: return Entry{"blend-mode", "Blend Mode"};
    case P::fill: return Entry{"fill", "Fill"};
    case P::isHidden: return Entry{"is-hidden", "Visible"};
    case P::position: return Entry{"position", "Layout"};
    case P::assetMirroring: return Entry{"asset-mirroring", "Mirror Assets"};
    case P::lighting: return Entry{"lighting", "Mode"};
    case P::blurMaterial: return Entry{"blur-material", "Blur"};
    case P::shadow: return Entry{"shadow", "Shadow"};
    case P::translucency: return Entry{"translucency", "Translucency"};
    case P::specular: return Entry{"specular", "Specular"};
    case P::isGlass: return Entry{"is-glass", "Effects"};
    case P::imageName: return Entry{"image-name", "Image"};
    }
    // Reached for a number past the last case, which is what stops caseCount.
    return std::nullopt;
}
#pragma GCC diagnostic pop

// The cases in declaration order: they are numbered from 0 without gaps, so they run up to the
// first value that has no names.
constexpr std::size_t caseCount() {
    // With the 13 named cases numbered 0 to 12, the loop stops at 13. A gap in the numbering would
    // end it early and hide the cases behind the gap from allCases.
    std::size_t count = 0;
    while (entryFor(static_cast<P::Case>(count))) ++count;
    return count;
}

} // namespace

const std::vector<CopyablePropertyType>& CopyablePropertyType::allCases() {
    // Built once, on the first call, so the returned reference stays valid for later callers.
    static const std::vector<CopyablePropertyType> cases = [] {
        std::vector<CopyablePropertyType> all;
        for (std::size_t index = 0; index < caseCount(); ++index) all.push_back(static_cast<Case>(index));
        return all;
    }();
    return cases;
}

// Relies on value_ being one of the named cases, since there is nothing to unwrap for any other
// number.
std::string_view CopyablePropertyType::rawValue() const { return DK_UNWRAP(entryFor(value_)).rawValue; }
std::string_view CopyablePropertyType::displayTitle() const { return DK_UNWRAP(entryFor(value_)).displayTitle; }

std::optional<CopyablePropertyType> CopyablePropertyType::fromRawValue(std::string_view rawValue) {
    return detail::caseWithRawValue<CopyablePropertyType>(rawValue);
}

// Groups and layers share five properties here. Lighting, blur, shadow, translucency and specular
// belong to groups alone, isGlass to layers alone, and the icon has just its fill.
std::set<CopyablePropertyType> CopyablePropertyType::allCopyablePropertiesForKind(SelectableIconMember::Kind kind) {
    switch (kind) {
    case SelectableIconMember::Kind::group:
        return {P::opacity,  P::blendMode,    P::fill,   P::isHidden,     P::assetMirroring,
                P::lighting, P::blurMaterial, P::shadow, P::translucency, P::specular};
    case SelectableIconMember::Kind::layer:
        return {P::opacity, P::blendMode, P::fill, P::isHidden, P::assetMirroring, P::isGlass};
    case SelectableIconMember::Kind::icon: return {P::fill};
    }
    return {};
}

// Adds the properties that exist but are not copied: position for both kinds, and imageName for
// layers. A group goes from 10 to 11, a layer from 6 to 8, and the icon stays at 1.
std::set<CopyablePropertyType> CopyablePropertyType::allPropertiesForKind(SelectableIconMember::Kind kind) {
    auto properties = allCopyablePropertiesForKind(kind);
    switch (kind) {
    case SelectableIconMember::Kind::group: properties.insert(P::position); break;
    case SelectableIconMember::Kind::layer: properties.insert({P::imageName, P::position}); break;
    case SelectableIconMember::Kind::icon: break;
    }
    return properties;
}

std::set<CopyablePropertyType> CopyablePropertyType::allCopyablePropertiesForLayersAndGroups() {
    return {P::opacity, P::isHidden, P::assetMirroring};
}

// These are the four properties that AnyLayerOrGroupBox can read and write, so the two have to
// change together.
std::set<CopyablePropertyType> CopyablePropertyType::allPropertiesForLayersAndGroups() {
    return {P::opacity, P::isHidden, P::position, P::assetMirroring};
}

CopyablePropertyType CopyablePropertyType::decode(const dk::Decoder& decoder) {
    return detail::decodeStoredName<CopyablePropertyType>(decoder, "CopyablePropertyType");
}

// Writes the name and not the number, so reordering the enumeration leaves the encoded form as it
// was.
void CopyablePropertyType::encode(dk::Encoder& encoder) const { encoder.encode(std::string(rawValue())); }

} // namespace facetry
