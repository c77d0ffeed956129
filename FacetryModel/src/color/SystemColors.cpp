/*
 * Maps the system colour names to their spellings and to the desktop's colours. A name's numeric
 * value picks its row in one table, whose strings serve text, keyed encoding and the DKColor
 * lookups. Two kinds of desktop colour are used: resolve goes through the catalogue's system
 * colour, while the ready-made IconColor constants come from the standard hue in light appearance.
 * The enumeration values, the table rows and allCases must therefore keep one common order.
 */
#include <FacetryModel/IconColor.h>

#include <array>

#include <DKFoundation/DKError.h>

namespace facetry {

namespace {

// One row per system colour. The views point at string literals, so they stay valid for the whole
// run.
struct SystemColorInfo {
    // Key used by encode and decode; changing it makes existing encoded data unreadable.
    std::string_view caseName;
    // Text matched by fromStringRepresentation, and so the part after "named:" in a colour's text
    // form.
    std::string_view stringRepresentation;
    std::string_view displayName;
    // Passed to DKColor::systemColor, so it must be a name the desktop knows.
    std::string_view catalogName;
    // Passed to DKColor::standardHue, which uses a different set of names from the catalogue.
    std::string_view standardHueName;
};

// The concrete colours are the desktop's (DKColor): the model keeps none of them.
constexpr std::array<SystemColorInfo, 13> systemColorTable = {{
    {"systemRed", "system-red", "System Red", "systemRedColor", "red"},
    {"systemGreen", "system-green", "System Green", "systemGreenColor", "green"},
    {"systemBlue", "system-blue", "System Blue", "systemBlueColor", "blue"},
    {"systemOrange", "system-orange", "System Orange", "systemOrangeColor", "orange"},
    {"systemYellow", "system-yellow", "System Yellow", "systemYellowColor", "yellow"},
    {"systemBrown", "system-brown", "System Brown", "systemBrownColor", "brown"},
    {"systemPink", "system-pink", "System Pink", "systemPinkColor", "pink"},
    {"systemPurple", "system-purple", "System Purple", "systemPurpleColor", "purple"},
    {"systemGray", "system-gray", "System Gray", "systemGrayColor", "gray"},
    {"systemTeal", "system-teal", "System Teal", "systemTealColor", "teal"},
    {"systemIndigo", "system-indigo", "System Indigo", "systemIndigoColor", "indigo"},
    {"systemMint", "system-mint", "System Mint", "systemMintColor", "mint"},
    {"systemCyan", "system-cyan", "System Cyan", "systemCyanColor", "cyan"},
}};

// Indexes without a range check, so a new colour needs its table row at the position of its
// enumeration value.
const SystemColorInfo& info(IconColor::SystemColorName name) { return systemColorTable[static_cast<int>(name)]; }

// The toolkit's standard hues resolved for the light scheme, each made once.
const IconColor& lightSchemeHue(IconColor::SystemColorName::Case name) {
    // The first request for any hue builds the whole list; later calls just index it. The
    // references handed out stay valid because the vector is const and lives as long as the
    // process.
    static const std::vector<IconColor> hues = [] {
        std::vector<IconColor> result;
        for (IconColor::SystemColorName each : IconColor::SystemColorName::allCases()) {
            auto color = IconColor::fromResolvingInLightAppearance(each.standardHue());
            if (!color) DK_UNREACHABLE();
            result.push_back(*color);
        }
        return result;
    }();
    // Correct only while allCases lists the names in the order of their numeric values, as the
    // list was filled in that order.
    return hues[name];
}

} // namespace

// This order is relied on by lightSchemeHue for its indexes, and the searches below run through
// it. A name left out here could be neither parsed, decoded nor recognised from a DKColor.
const std::vector<IconColor::SystemColorName>& IconColor::SystemColorName::allCases() {
    static const std::vector<SystemColorName> cases = {systemRed,    systemGreen, systemBlue,   systemOrange,
                                                       systemYellow, systemBrown, systemPink,   systemPurple,
                                                       systemGray,   systemTeal,  systemIndigo, systemMint,
                                                       systemCyan};
    return cases;
}

std::string_view IconColor::SystemColorName::displayName() const { return info(*this).displayName; }
std::string_view IconColor::SystemColorName::catalogName() const { return info(*this).catalogName; }
std::string_view IconColor::SystemColorName::stringRepresentation() const { return info(*this).stringRepresentation; }
std::string_view IconColor::SystemColorName::caseName() const { return info(*this).caseName; }

// The match is exact and case-sensitive: "system-red" is found, while the key form "systemRed" and
// the empty text throw.
IconColor::SystemColorName IconColor::SystemColorName::fromStringRepresentation(std::string_view text) {
    for (SystemColorName name : allCases()) {
        if (name.stringRepresentation() == text) return name;
    }
    throw DKError::make("Unknown color name: " + std::string(text));
}

GXColor IconColor::SystemColorName::resolve(Appearance appearance) const {
    // Tinted shares the dark variant; other appearances get the light one.
    const bool dark = appearance == Appearance::dark || appearance == Appearance::tinted;
    return systemColor().resolved(dark ? DKAppearance::dark : DKAppearance::light);
}

// A name missing from the desktop's hues is treated as impossible, so the table's spelling must be
// right. The same holds for systemColor below.
DKColor IconColor::SystemColorName::standardHue() const {
    auto color = DKColor::standardHue(info(*this).standardHueName);
    if (!color) DK_UNREACHABLE();
    return *color;
}

DKColor IconColor::SystemColorName::systemColor() const {
    auto color = DKColor::systemColor(catalogName());
    if (!color) DK_UNREACHABLE();
    return *color;
}

// Accepts either desktop form of a colour, the standard hue or the system colour, and returns the
// first name that matches in the order of allCases. A custom colour that equals neither form gives
// nullopt.
std::optional<IconColor::SystemColorName> IconColor::SystemColorName::fromDKColor(const DKColor& color) {
    for (SystemColorName name : allCases()) {
        if (color == name.standardHue() || color == name.systemColor()) return name;
    }
    return std::nullopt;
}

// Expects an object with one known key, such as {"systemRed": {}}. The loop looks up known names,
// so unknown keys are not counted: one beside a known key is ignored, and one on its own leaves
// the count at zero.
IconColor::SystemColorName IconColor::SystemColorName::decode(const dk::Decoder& decoder) {
    const dk::KeyedDecoder object = decoder.keyedContainer();
    std::optional<SystemColorName> found;
    int count = 0;
    for (SystemColorName name : allCases()) {
        if (object.contains(name.caseName())) {
            found = name;
            ++count;
        }
    }
    // Rejects both no match and several matches. It must stay ahead of the dereference of found
    // below, which is empty when the count is zero.
    if (count != 1) throw decoder.typeMismatchError("Invalid number of keys found, expected one.");
    // The member must be an object; what it holds is not read.
    (void)object.nestedKeyedContainer(found->caseName());
    return *found;
}

// Asking for the nested container is the whole write: the key carries the information, and decode
// requires an object under it.
void IconColor::SystemColorName::encode(dk::Encoder& encoder) const {
    dk::KeyedEncoder object = encoder.keyedContainer();
    (void)object.nestedKeyedContainer(caseName());
}

// This constant and those below are fixed light-scheme colours that do not follow the appearance.
// For a colour that depends on the appearance, call resolve on the name instead.
const IconColor& IconColor::systemRed() { return lightSchemeHue(SystemColorName::systemRed); }
const IconColor& IconColor::systemGreen() { return lightSchemeHue(SystemColorName::systemGreen); }
const IconColor& IconColor::systemBlue() { return lightSchemeHue(SystemColorName::systemBlue); }
const IconColor& IconColor::systemOrange() { return lightSchemeHue(SystemColorName::systemOrange); }
const IconColor& IconColor::systemYellow() { return lightSchemeHue(SystemColorName::systemYellow); }
const IconColor& IconColor::systemBrown() { return lightSchemeHue(SystemColorName::systemBrown); }
const IconColor& IconColor::systemPink() { return lightSchemeHue(SystemColorName::systemPink); }
const IconColor& IconColor::systemPurple() { return lightSchemeHue(SystemColorName::systemPurple); }
const IconColor& IconColor::systemGray() { return lightSchemeHue(SystemColorName::systemGray); }
const IconColor& IconColor::systemTeal() { return lightSchemeHue(SystemColorName::systemTeal); }
const IconColor& IconColor::systemIndigo() { return lightSchemeHue(SystemColorName::systemIndigo); }
const IconColor& IconColor::systemMint() { return lightSchemeHue(SystemColorName::systemMint); }
const IconColor& IconColor::systemCyan() { return lightSchemeHue(SystemColorName::systemCyan); }

} // namespace facetry
