/*
 * Defines the two axes along which values are specialized, idiom and appearance: their names,
 * their order and their parent relations. Each case's number indexes a constant table of its
 * strings, and lookups from text scan the cases in order for an exact match. Idioms form a tree
 * given by the children lists, from which parents and leaves are derived, while appearances have
 * just one level below base. The derived lists are built on first use and then shared.
 */
#include <FacetryModel/SpecializationAxes.h>

#include <array>
#include <map>

#include "support/NameChoices.h"

namespace facetry {

namespace {

struct IdiomInfo {
    std::string_view rawValue;
    std::string_view fileNameComponent;
    std::string_view displayName;
    std::string_view semiQualifiedDisplayName;
    std::string_view description;
};

// Indexed directly by a case's number, so the rows must stay in the order of those numbers. A row
// put in the wrong place would shift the names of the cases after it.
constexpr std::array<IdiomInfo, 5> idiomTable = {{
    {"base", "Base", "Base", "Base Icon Shape", ".base"},
    {"square", "Pocketa-or-Deskara", "Pocketa / Deskara", "Pocketa / Deskara", ".square"},
    {"Pocketa", "Pocketa", "Pocketa", "Pocketa", ".Pocketa"},
    {"Deskara", "Deskara", "Deskara", "Deskara", ".Deskara"},
    {"Wristal", "Wristal", "Wristal", "Wristal", ".Wristal"},
}};

struct AppearanceInfo {
    std::string_view rawValue;
    std::string_view fileNameComponent;
    std::string_view displayName;
    std::string_view description;
};

// Rows follow the case numbers here too. The raw value and the file-name component can differ: the
// case stored as "tinted" appears in file names as "Mono", and "light" as "Default".
constexpr std::array<AppearanceInfo, 4> appearanceTable = {{
    {"base", "Base", "Base", ".base"},
    {"light", "Default", "Default", ".light"},
    {"dark", "Dark", "Dark", ".dark"},
    {"tinted", "Mono", "Mono", ".tinted"},
}};

// The children table defines the tree; parents are its inverse.
const std::map<Idiom::Case, Idiom>& idiomParents() {
    static const std::map<Idiom::Case, Idiom> parents = [] {
        std::map<Idiom::Case, Idiom> map;
        for (Idiom idiom : Idiom::allCases()) {
            // Gives square and Wristal the parent base, and Pocketa and Deskara the parent square.
            // Base is nobody's child and so gets no entry.
            for (Idiom child : idiom.children()) map.emplace(child, idiom);
        }
        return map;
    }();
    return parents;
}

} // namespace

// MARK: Idiom

const std::vector<Idiom>& Idiom::allCases() {
    static const std::vector<Idiom> cases = {base, square, Pocketa, Deskara, Wristal};
    return cases;
}

// The leaves of the tree, in the order of allCases: Pocketa, Deskara and Wristal. Giving a leaf
// children would remove it from this list without further changes.
const std::vector<Idiom>& Idiom::concreteCases() {
    static const std::vector<Idiom> cases = [] {
        std::vector<Idiom> leaves;
        for (Idiom idiom : allCases()) {
            if (idiom.children().empty()) leaves.push_back(idiom);
        }
        return leaves;
    }();
    return cases;
}

// Raw values are the stored form, which encode writes and decode reads back; file-name components
// are not accepted here.
std::optional<Idiom> Idiom::fromRawValue(std::string_view rawValue) {
    return detail::caseWithRawValue<Idiom>(rawValue);
}
Idiom Idiom::decode(const dk::Decoder& decoder) { return detail::decodeStoredName<Idiom>(decoder, "Idiom"); }
void Idiom::encode(dk::Encoder& encoder) const { encoder.encode(std::string(rawValue())); }

std::string_view Idiom::rawValue() const { return idiomTable[value_].rawValue; }
std::string_view Idiom::fileNameComponent() const { return idiomTable[value_].fileNameComponent; }
std::string_view Idiom::displayName() const { return idiomTable[value_].displayName; }
std::string_view Idiom::semiQualifiedDisplayName() const { return idiomTable[value_].semiQualifiedDisplayName; }
std::string Idiom::description() const { return std::string(idiomTable[value_].description); }

// Returns nothing for base, which ends any climb up the tree.
std::optional<Idiom> Idiom::parent() const {
    const auto& parents = idiomParents();
    auto found = parents.find(value_);
    if (found == parents.end()) return std::nullopt;
    return found->second;
}

// The one place where the idiom tree is written down. A new idiom must be listed here as well as
// in allCases and the name table, or it will have no parent. The lists are static, so the returned
// references stay valid.
const std::vector<Idiom>& Idiom::children() const {
    static const std::vector<Idiom> none;
    static const std::vector<Idiom> ofBase = {square, Wristal};
    static const std::vector<Idiom> ofSquare = {Pocketa, Deskara};
    switch (value_) {
    case base: return ofBase;
    case square: return ofSquare;
    default: return none;
    }
}

std::optional<Idiom> Idiom::idiom(std::string_view fileNameComponent) {
    return detail::caseWithFileNameComponent<Idiom>(fileNameComponent);
}

// The throwing form of the lookup, for names that must be right; its error lists the accepted
// file-name components.
Idiom Idiom::requiredIdiom(std::string_view fileNameComponent) {
    if (auto found = idiom(fileNameComponent)) return *found;
    throw detail::unknownNameError<Idiom>("idiom", fileNameComponent);
}

// MARK: Appearance

const std::vector<Appearance>& Appearance::allCases() {
    // This order also decides the order in which names are listed in lookup errors.
    static const std::vector<Appearance> cases = {base, light, dark, tinted};
    return cases;
}

const std::vector<Appearance>& Appearance::concreteCases() {
    static const std::vector<Appearance> cases = {light, dark, tinted};
    return cases;
}

std::optional<Appearance> Appearance::fromRawValue(std::string_view rawValue) {
    return detail::caseWithRawValue<Appearance>(rawValue);
}
Appearance Appearance::decode(const dk::Decoder& decoder) {
    return detail::decodeStoredName<Appearance>(decoder, "Appearance");
}
void Appearance::encode(dk::Encoder& encoder) const { encoder.encode(std::string(rawValue())); }

std::string_view Appearance::rawValue() const { return appearanceTable[value_].rawValue; }
std::string_view Appearance::fileNameComponent() const { return appearanceTable[value_].fileNameComponent; }
// The English text is the key of the string table; with no translations the key is the text.
std::string Appearance::displayName() const { return std::string(appearanceTable[value_].displayName); }
// Only base gets the suffix, giving "Base Appearance", because "Base" alone does not say which
// axis is meant. Dark remains "Dark".
std::string Appearance::semiQualifiedDisplayName() const {
    return value_ == base ? displayName() + " Appearance" : displayName();
}
std::string Appearance::description() const { return std::string(appearanceTable[value_].description); }

std::optional<Appearance> Appearance::parent() const {
    if (value_ == base) return std::nullopt;
    return Appearance(base);
}

// Base shares the light color rendition with light, and tinted starts from the light clear one. A
// value outside the four cases is treated as impossible.
Rendition Appearance::defaultRendition() const {
    switch (value_) {
    case base:
    case light: return Rendition::lightColor;
    case dark: return Rendition::darkColor;
    case tinted: return Rendition::lightClear;
    }
    DK_UNREACHABLE();
}

// The inverse of sourceAppearance, found by testing each rendition. Only exact matches count;
// nothing is inherited from the parent appearance.
std::set<Rendition> Appearance::renditions() const {
    std::set<Rendition> result;
    for (Rendition rendition : Rendition::allCases()) {
        if (rendition.sourceAppearance() == *this) result.insert(rendition);
    }
    return result;
}

// Light is spelled "Default" in the table, so "Light" is accepted as a second spelling. Both give
// the light case, while lowercase "light" gives nothing because the match is exact.
std::optional<Appearance> Appearance::lookup(std::string_view fileNameComponent) {
    if (auto found = detail::caseWithFileNameComponent<Appearance>(fileNameComponent)) return found;
    if (fileNameComponent == "Light") return Appearance(light);
    return std::nullopt;
}

// Goes through lookup and so accepts "Light" too, although the error text offers only the table's
// spelling "Default".
Appearance Appearance::requiredAppearance(std::string_view fileNameComponent) {
    if (auto found = lookup(fileNameComponent)) return *found;
    throw detail::unknownNameError<Appearance>("appearance", fileNameComponent);
}

} // namespace facetry
